#include "engineview.h"

#include "common/scriptliteral.h"
#include "engine/webengine/enginelogging.h"
#include "engine/webengine/engineprofile.h"
#include "engine/webengine/errorpage.h"
#include "engine/webengine/errorpagecontroller.h"
#include "engine/webengine/popuppage.h"
#include "engine/webengine/promptbridge.h"
#include "engine/webengine/qwebpagefirefox.h"
#include "engine/webengine/viewshortcuts.h"
#include "network/urltext.h"

#include <QNetworkAccessManager>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// The names of the scripts that place a bridge, so they can be told from others.
const QString bridgeScriptPrefix = QStringLiteral("ostrelle-bridge:");

} // namespace

EngineView::EngineView(bool inspectorAllowed)
    : m_hooks(std::make_unique<EngineHooks>()), m_inspectorAllowed(inspectorAllowed)
{
    m_webPage = new QWebPageFirefox(EngineProfile::shared(), this);
    setPage(m_webPage);
    m_keys = new ViewShortcuts(this);
    if (inspectorAllowed)
        m_keys->enableInspector();
    connect(m_webPage, &QWebPageFirefox::mainFrameNavigating, this, &EngineView::announceDocument);
    connect(m_webPage, &QWebEnginePage::loadFinished, this, &EngineView::onLoadFinished);
    connect(m_webPage, &QWebEnginePage::windowCloseRequested, m_hooks.get(),
            &EngineHooks::closeRequested);
    // Here CookieStoreSync (the profile's cookie store and the program's jar in step) and
    // ResourceReporter (every frame's finished requests) attach to the page, once
    // setNetworkAccessManager has given them the manager.
}

EngineView::~EngineView()
{
    // The page goes with the view's children, after the hooks: nothing it reports may reach
    // them then.
    disconnect(m_webPage, nullptr, this, nullptr);
    disconnect(m_webPage, nullptr, m_hooks.get(), nullptr);
}

QUrl EngineView::documentUrl() const
{
    if (showsErrorPage())
        return m_webPage->errorPages()->failedUrl();
    return m_webPage->url();
}

void EngineView::setUserAgent(const QString &agent)
{
    m_webPage->setUserAgent(agent);
}

void EngineView::setConsoleLogging(bool on)
{
    m_webPage->setConsoleLogging(on);
}

void EngineView::setAutomaticRetry(bool on)
{
    m_webPage->errorPages()->setAutomaticRetry(on);
}

bool EngineView::showsErrorPage() const
{
    return m_webPage->errorPages()->isShowing();
}

void EngineView::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    m_manager = manager;
    // BrowserEngine::windowsUsing finds the windows of a manager by this.
    setProperty(EngineProfile::managerProperty, QVariant::fromValue<QObject *>(manager));
    // Here the view builds CookieStoreSync, ResourceReporter and DownloadHandover on
    // `manager` (replacing those of a manager set before).
}

QNetworkAccessManager *EngineView::networkAccessManager() const
{
    return m_manager;
}

void EngineView::runScript(const QString &script)
{
    m_webPage->runMainWorldScript(script);
}

void EngineView::callFinishRequest(const QUrl &url)
{
    try {
        runScript(QStringLiteral("finishRequest(") + ScriptLiteral::quote(UrlText::forPage(url))
                  + QStringLiteral(");"));
    } catch (...) {
        // Called from the network's signals: an exception (memory for a huge address, say)
        // must not unwind into the event loop, which cannot take it; this one report is lost.
    }
}

void EngineView::askQuitApp(const std::function<void(bool letsQuit)> &answer)
{
    // The answer is judged inside the page and only a fixed word comes back.
    const QPointer<EngineView> alive(this);
    m_webPage->runJavaScript(
            QStringLiteral("(function () {"
                           " var answer;"
                           " try { answer = quitapp(); } catch (e) { return 'quit'; }"
                           " return answer === null || answer === undefined ? 'quit' : 'stay';"
                           "})()"),
            QWebEngineScript::MainWorld, [alive, answer](const QVariant &result) {
                if (alive)
                    answer(result.toString() != QLatin1String("stay"));
            });
}

void EngineView::exposeObject(const QString &name, QObject *object,
                              const std::function<bool(const QUrl &)> &trusted)
{
    if (!object || name.isEmpty() || name.contains(QLatin1Char('\n'))) {
        qCWarning(lcEngine) << "exposeObject: refused the name" << name;
        return;
    }
    m_webPage->bridge().expose(name, object, trusted);
    m_exposedInDocument = true;
    const QString source = PromptBridge::script(name, object->metaObject());
    // For every later document of the main frame: its first line asks whether it is one the
    // object is for, and the answer judges that document's own origin. The script stays in
    // place because the engine hands a new document the scripts the page had when the
    // navigation began, which for a load the shell starts itself is before the shell hears of
    // it: neither a removal nor an insertion then would reach the right document.
    const QString scriptName = bridgeScriptPrefix + name;
    if (m_webPage->scripts().findScripts(scriptName).isEmpty()) {
        QWebEngineScript script;
        script.setName(scriptName);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(source);
        m_webPage->scripts().insert(script);
    }
    // The document on screen, whose own script is already running, gets it now.
    if (!m_announcing)
        runScript(source);
}

void EngineView::triggerCopy()
{
    m_webPage->triggerAction(QWebEnginePage::Copy);
}

void EngineView::triggerPaste()
{
    m_webPage->triggerAction(QWebEnginePage::Paste);
}

void EngineView::openInspector()
{
    m_keys->openInspector();
}

void EngineView::setLocalScheme(const QString &scheme, bool local)
{
    // QtWebEngine takes its schemes' rights only before it starts
    // (QWebEngineUrlScheme::registerScheme), and never for http or https.
    qCWarning(lcEngine).noquote()
            << QStringLiteral("switchlocal %1 %2: QtWebEngine cannot change local schemes after "
                              "start; ignored")
                       .arg(scheme, local ? QStringLiteral("true") : QStringLiteral("false"));
}

void EngineView::makeInertAndClose(QWidget *window)
{
    if (!window)
        return;
    if (auto *view = qobject_cast<QWebEngineView *>(window)) {
        view->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        view->stop();
    }
    window->close();
    window->deleteLater();
}

QWebEngineView *EngineView::createWindow(QWebEnginePage::WebWindowType)
{
    // A plain engine window on the shared profile, its boxes' texts cut; every kind of new
    // window alike.
    auto *popup = new QWebEngineView;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *page = new PopupPage(m_webPage->profile(), popup);
    popup->setPage(page);
    connect(page, &QWebEnginePage::windowCloseRequested, popup, &QWidget::close);
    auto *keys = new ViewShortcuts(popup);
    if (m_inspectorAllowed)
        keys->enableInspector();
    popup->setProperty(EngineProfile::managerProperty, QVariant::fromValue<QObject *>(m_manager));
    QWebPageFirefox::refuseNotifications(page);
    // Here the popup's page gets ResourceReporter and DownloadHandover on the view's manager.
    popup->show();
    emit m_hooks->popupOpened(popup);
    return popup;
}

void EngineView::announceDocument(const QUrl &url)
{
    // The next document gets only what the shell places for it now: its question is answered
    // from what is exposed from here on (the leaving document's calls too, while it lasts).
    m_webPage->bridge().clear();
    m_exposedInDocument = false;
    const bool errorPage = m_webPage->errorPages()->isLoadingErrorPage();
    m_announcing = true;
    emit m_hooks->documentStarting(errorPage ? ErrorPage::address() : url);
    m_announcing = false;
}

void EngineView::onLoadFinished(bool ok)
{
    // The document that was starting never came; the one on screen stays as it was.
    if (!ok)
        return;
    // A document that got nothing has no calls to answer.
    if (!m_exposedInDocument)
        m_webPage->bridge().clear();
    emit m_hooks->documentReady();
}
