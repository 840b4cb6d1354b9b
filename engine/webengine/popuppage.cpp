#include "popuppage.h"

#include "common/displaytext.h"
#include "engine/webengine/engineprofile.h"
#include "engine/webengine/keyreporter.h"
#include "engine/webengine/resourcereporter.h"
#include "engine/webengine/useragentinterceptor.h"
#include "network/networklogging.h"

PopupPage::PopupPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent), m_resources(new ResourceReporter(this, this))
{
    // The profile's agent is the shell's; this page sends and shows the engine's own, in the
    // header through its own interceptor and to script from each document's start.
    const QString agent = EngineProfile::engineUserAgent();
    m_agent = new UserAgentInterceptor(this);
    m_agent->keepCachedDocuments();
    m_agent->setAgent(agent);
    setUrlRequestInterceptor(m_agent);
    // The engine hands the page the new window's contents after createWindow has returned,
    // and the interceptor stays with the contents it was given to: each load gets it again,
    // before its requests start.
    connect(this, &QWebEnginePage::loadStarted, this,
            [this] { setUrlRequestInterceptor(m_agent); });
    UserAgentInterceptor::showInEveryDocument(this, agent);
}

PopupPage::~PopupPage()
{
    // While the window that owns the page is still whole.
    m_resources->reportPendingLoad();
    setUrlRequestInterceptor(nullptr);
}

void PopupPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    QWebEnginePage::javaScriptAlert(securityOrigin, DisplayText::cut(msg));
}

bool PopupPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    return QWebEnginePage::javaScriptConfirm(securityOrigin, DisplayText::cut(msg));
}

bool PopupPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                                 const QString &defaultValue, QString *result)
{
    return QWebEnginePage::javaScriptPrompt(securityOrigin, DisplayText::cut(msg),
                                            DisplayText::cut(defaultValue), result);
}

bool PopupPage::certificateError(const QWebEngineCertificateError &)
{
    qCDebug(lcNetwork) << " reply ssl error";
    return false;
}

void PopupPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                         const QString &message, int lineNumber,
                                         const QString &sourceID)
{
    if (m_resources->takeConsoleMessage(level, message))
        return;
    if (KeyReporter *keys = KeyReporter::find(this);
        keys && keys->takeConsoleMessage(level, message))
        return;
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}
