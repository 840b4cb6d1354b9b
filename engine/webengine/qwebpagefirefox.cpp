#include "qwebpagefirefox.h"

#include "bridge/bridgecall.h"

#include "common/displaytext.h"
#include "common/product.h"
#include "common/scriptliteral.h"
#include "engine/shelldialogs.h"
#include "engine/webengine/enginelogging.h"
#include "engine/webengine/errorpagecontroller.h"
#include "engine/webengine/keyreporter.h"
#include "engine/webengine/pageprinter.h"
#include "engine/webengine/resourcereporter.h"
#include "engine/webengine/useragentinterceptor.h"
#include "network/networklogging.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <utility>

QWebPageFirefox::QWebPageFirefox(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    m_agent = new UserAgentInterceptor(this);
    setUrlRequestInterceptor(m_agent);
    // The shell's own error page stands in for the engine's.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    new PagePrinter(this);
    m_errorPages = new ErrorPageController(this);
    refuseNotifications(this);
    m_resources = new ResourceReporter(this, this);
}

QWebPageFirefox::~QWebPageFirefox()
{
    // The engine's teardown may still report the load in progress; the controller must not
    // hear it from a page that is half gone.
    delete m_errorPages;
    m_errorPages = nullptr;
    setUrlRequestInterceptor(nullptr);
}

QString QWebPageFirefox::currentUserAgent() const
{
    return m_agent->agent();
}

QUrl QWebPageFirefox::mainFrameInitiator() const
{
    return m_agent->mainFrameInitiator();
}

void QWebPageFirefox::setUserAgent(const QString &agent)
{
    m_agent->setAgent(agent);
    // navigator.userAgent follows the profile; every document of this page reads this
    // page's agent instead: the one on screen now, and each one after it, in every frame.
    UserAgentInterceptor::showInEveryDocument(this, agent);
    runMainWorldScript(UserAgentInterceptor::navigatorScript(agent));
}

void QWebPageFirefox::refuseNotifications(QWebEnginePage *page)
{
    // Other features (the camera, the location) keep the engine's answer: none is granted
    // without a handler.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                if (feature == QWebEnginePage::Notifications)
                    page->setFeaturePermission(origin, feature,
                                               QWebEnginePage::PermissionDeniedByUser);
            });
}

void QWebPageFirefox::triggerAction(WebAction action, bool checked)
{
    if ((action == Reload || action == ReloadAndBypassCache) && m_errorPages
        && m_errorPages->isShowing()) {
        m_errorPages->retry();
        return;
    }
    if (action == Stop && m_errorPages)
        m_errorPages->noteStopped();
    QWebEnginePage::triggerAction(action, checked);
}

bool QWebPageFirefox::acceptNavigationRequest(const QUrl &url, NavigationType type,
                                              bool isMainFrame)
{
    if (type == NavigationTypeBackForward)
        return false;
    if (type == NavigationTypeFormSubmitted)
        emit formSubmitted(url);
    if (isMainFrame)
        emit mainFrameNavigating(url);
    return true;
}

QStringList QWebPageFirefox::chooseFiles(FileSelectionMode mode, const QStringList &,
                                         const QStringList &)
{
    const QString startFolder = prepareLastDirectory();
    QWidget *parent = view();
    QStringList files;
    if (mode == FileSelectOpenMultiple) {
        files = QFileDialog::getOpenFileNames(parent, QString(), startFolder, QString(), nullptr);
    } else {
        const QString file
                = QFileDialog::getOpenFileName(parent, QString(), startFolder, QString(), nullptr);
        if (!file.isEmpty())
            files << file;
    }
    if (!files.isEmpty())
        m_lastDirectory = QFileInfo(files.first()).absolutePath();
    return files;
}

void QWebPageFirefox::javaScriptAlert(const QUrl &, const QString &msg)
{
    ShellDialogs::alert(msg);
}

bool QWebPageFirefox::javaScriptConfirm(const QUrl &, const QString &msg)
{
    return ShellDialogs::confirm(msg);
}

void QWebPageFirefox::afterCalls(const std::function<void()> &work)
{
    if (m_answeringCalls == 0) {
        work();
        return;
    }
    m_afterCalls.append(work);
}

void QWebPageFirefox::runMainWorldScript(const QString &script)
{
    if (m_answeringCalls > 0)
        m_queuedScripts.append(script);
    else
        runJavaScript(script, QWebEngineScript::MainWorld);
}

bool QWebPageFirefox::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                                       const QString &defaultValue, QString *result)
{
    ++m_answeringCalls;
    const bool answered = m_bridge.answer(securityOrigin, msg, defaultValue, result);
    --m_answeringCalls;
    if (m_answeringCalls == 0 && !m_queuedScripts.isEmpty()) {
        const QStringList queued = std::exchange(m_queuedScripts, {});
        if (answered) {
            *result = BridgeCall::withScripts(result->toUtf8(), queued);
        } else {
            for (const QString &script : queued)
                runJavaScript(script, QWebEngineScript::MainWorld);
        }
    }
    if (m_answeringCalls == 0 && !m_afterCalls.isEmpty()) {
        // From the event loop, once the page has its answer and runs again.
        const QList<std::function<void()>> work = std::exchange(m_afterCalls, {});
        QTimer::singleShot(0, this, [work] {
            for (const std::function<void()> &item : work)
                item();
        });
    }
    if (answered)
        return true;
    // A call the shell does not answer (a document with no bridge, an origin the engine does
    // not name while a load it cannot use is pending) comes back null, and the page side
    // throws: a box would show the marker and the call.
    if (msg.startsWith(PromptBridge::marker()))
        return false;
    return ShellDialogs::prompt(view(),
                                QStringLiteral("JavaScript Prompt - ") + securityOrigin.host(), msg,
                                defaultValue, result);
}

void QWebPageFirefox::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                               const QString &message, int lineNumber,
                                               const QString &sourceID)
{
    if (m_resources->takeConsoleMessage(level, message))
        return;
    if (KeyReporter *keys = KeyReporter::find(this);
        keys && keys->takeConsoleMessage(level, message))
        return;
    if (!m_consoleLogging || !lcPageConsole().isDebugEnabled())
        return;
    // Queries and user info of page and script addresses can carry session tokens; the path
    // is enough to find the script.
    const QString source
            = QUrl(sourceID)
                      .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                      .toString();
    const QString location
            = source + QLatin1Char(':') + QString::number(lineNumber) + QLatin1String(": ");
    // The message is quoted and escaped, so it cannot forge log lines of its own.
    qCDebug(lcPageConsole).nospace() << qUtf8Printable(location) << message;
}

bool QWebPageFirefox::certificateError(const QWebEngineCertificateError &)
{
    qCDebug(lcNetwork) << " reply ssl error";
    return false;
}

QString QWebPageFirefox::prepareLastDirectory()
{
    // Tried at every chooser, so a Pictures folder that appears later is still found.
    if (m_lastDirectory.isEmpty())
        m_lastDirectory = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return ShellDialogs::startFolder(m_lastDirectory);
}
