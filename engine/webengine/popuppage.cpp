#include "popuppage.h"

#include "common/displaytext.h"
#include "engine/webengine/resourcereporter.h"
#include "network/networklogging.h"

PopupPage::PopupPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent), m_resources(new ResourceReporter(this, this))
{
}

PopupPage::~PopupPage()
{
    // While the window that owns the page is still whole.
    m_resources->reportPendingLoad();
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
    if (!m_resources->takeConsoleMessage(level, message))
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}
