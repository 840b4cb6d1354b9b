#include "engineview.h"

#include "common/displaytext.h"
#include "common/scriptliteral.h"
#include "cookies/cookiejar.h"
#include "engine/errorpage.h"
#include "engine/webengine/cookiestoresync.h"
#include "engine/webengine/downloadhandover.h"
#include "engine/webengine/enginelogging.h"
#include "engine/webengine/engineprofile.h"
#include "engine/webengine/errorpagecontroller.h"
#include "engine/webengine/pageprinter.h"
#include "engine/webengine/popuppage.h"
#include "engine/webengine/promptbridge.h"
#include "engine/webengine/qwebpagefirefox.h"
#include "engine/webengine/resourcereporter.h"
#include "engine/webengine/viewshortcuts.h"
#include "network/filetransfer.h"
#include "network/sharednetworkmanager.h"
#include "network/urltext.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>
#include <QWindowStateChangeEvent>

EngineView::EngineView(bool inspectorAllowed)
    : m_hooks(std::make_unique<EngineHooks>()), m_inspectorAllowed(inspectorAllowed)
{
    m_webPage = new QWebPageFirefox(EngineProfile::shared(), this);
    setPage(m_webPage);
    m_keys = new ViewShortcuts(this);
    if (inspectorAllowed)
        m_keys->enableInspector();
    // Registered before the first navigation, so that every renderer the engine makes for
    // this page has it; each document asks for what the shell placed for it.
    QWebEngineScript loader;
    loader.setName(QStringLiteral("ostrelle-bridge-loader"));
    loader.setInjectionPoint(QWebEngineScript::DocumentCreation);
    loader.setWorldId(QWebEngineScript::MainWorld);
    loader.setRunsOnSubFrames(false);
    loader.setSourceCode(PromptBridge::loader());
    m_webPage->scripts().insert(loader);
    QWebEngineScript popupGuard;
    popupGuard.setName(QStringLiteral("ostrelle-popup-guard"));
    popupGuard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    popupGuard.setWorldId(QWebEngineScript::MainWorld);
    popupGuard.setRunsOnSubFrames(true);
    popupGuard.setSourceCode(PopupBudget::frameGuardScript(true));
    m_webPage->scripts().insert(popupGuard);
    connect(m_popups, &PopupGate::roomChanged, this, [this](bool room) {
        if (m_webPage)
            // Taken at once by the engine's own check of the next window.open, even within the same
            // script turn.
            m_webPage->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, room);
    });
    connect(m_popups, &PopupGate::held, this, [](int open) {
        qCInfo(lcEngine) << "popups: window.open without a user gesture refused for now;" << open
                         << "windows open";
    });
    m_webPage->bridge().setCookieWritten([this](const QString &text) { takeWrittenCookie(text); });
    connect(m_webPage, &QWebPageFirefox::mainFrameNavigating, this, &EngineView::announceDocument);
    connect(m_webPage, &QWebEnginePage::loadFinished, this, &EngineView::onLoadFinished);
    connect(m_webPage->errorPages(), &ErrorPageController::serverPageShown, this,
            [this] { onLoadFinished(true); });
    connect(m_webPage, &QWebEnginePage::windowCloseRequested, m_hooks.get(),
            &EngineHooks::closeRequested);
    // The engine makes its requests itself: what finished is told to the shell's manager as
    // if it had made them.
    connect(m_webPage->resources(), &ResourceReporter::finished, this,
            [this](const QUrl &url) { reportFinished(m_manager, url); });
}

EngineView::~EngineView()
{
    // A document still loading counts as finished, told while this view is whole.
    if (m_webPage) {
        m_webPage->resources()->reportPendingLoad();
        disconnect(m_webPage->resources(), nullptr, this, nullptr);
    }
    // The page goes with the view's children, after the hooks: nothing it reports may reach
    // them then.
    if (m_webPage) {
        disconnect(m_webPage, nullptr, this, nullptr);
        disconnect(m_webPage, nullptr, m_hooks.get(), nullptr);
    }
}

QWebPageFirefox *EngineView::firefoxPage() const
{
    return m_webPage;
}

QUrl EngineView::documentUrl() const
{
    if (!m_webPage)
        return QUrl();
    if (showsErrorPage())
        return m_webPage->errorPages()->failedUrl();
    return m_webPage->url();
}

void EngineView::setUserAgent(const QString &agent)
{
    if (!m_webPage)
        return;
    m_webPage->setUserAgent(agent);
}

void EngineView::setConsoleLogging(bool on)
{
    if (!m_webPage)
        return;
    m_webPage->setConsoleLogging(on);
}

void EngineView::setAutomaticRetry(bool on)
{
    if (!m_webPage)
        return;
    m_webPage->errorPages()->setAutomaticRetry(on);
}

bool EngineView::showsErrorPage() const
{
    // While a document is announced, the one on screen is leaving: what counts is whether the
    // one coming is the error page.
    if (m_announcing)
        return m_announcingErrorPage;
    return m_webPage && m_webPage->errorPages()->isShowing();
}

void EngineView::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    m_manager = manager;
    // BrowserEngine::windowsUsing finds the windows of a manager by this.
    setProperty(EngineProfile::managerProperty, QVariant::fromValue<QObject *>(manager));
    // The profile's cookie store and the manager's jar in step, once for the manager.
    if (manager)
        CookieStoreSync::attach(m_webPage->profile(), manager);
    // The engine's downloads go to the shell's manager for the download manager to save.
    delete m_downloads.data();
    if (manager) {
        m_downloads = new DownloadHandover(m_webPage, manager, this);
        connect(m_downloads, &DownloadHandover::offered, m_hooks.get(),
                &EngineHooks::downloadOffered);
        connect(m_downloads, &DownloadHandover::savingByEngine, m_hooks.get(),
                &EngineHooks::downloadSaving);
        connect(m_downloads, &DownloadHandover::savedByEngine, this, &EngineView::noteSaved);
        connect(m_webPage, &QWebPageFirefox::formSubmitted, m_downloads,
                &DownloadHandover::noteFormSubmission, Qt::UniqueConnection);
    }
}

void EngineView::noteSaved(QWidget *, const QString &path, bool ok)
{
    // What the page made itself (blob:, data:) or a form's answer: the engine saved it.
    if (ok)
        qCInfo(lcEngine) << "download: saved by the engine as" << path;
    else
        qCWarning(lcEngine) << "download: the engine could not save" << path;
}

void EngineView::takeWrittenCookie(const QString &text)
{
    auto *jar = m_manager ? qobject_cast<CookieJar *>(m_manager->cookieJar()) : nullptr;
    if (!jar || !m_webPage)
        return;
    const QUrl url = m_webPage->url();
    QList<QNetworkCookie> cookies;
    for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(text.toUtf8())) {
        // What document.cookie cannot set, the engine refuses as well.
        if (cookie.isHttpOnly() || (cookie.isSecure() && url.scheme() != QLatin1String("https")))
            continue;
        cookies.append(cookie);
    }
    // The jar's rules apply; the store's own reports of the cookie follow and change nothing.
    if (auto *sync = m_manager->findChild<CookieStoreSync *>(QString(), Qt::FindDirectChildrenOnly))
        sync->takePageWrite(cookies, url);
    else
        jar->setCookiesFromUrl(cookies, url);
}

void EngineView::settleScripts()
{
    if (!m_webPage || m_webPage->isAnsweringCall())
        return;
    // The page runs scripts in the order it was sent them: once this one has answered, every
    // one before it has run.
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    const QPointer<QEventLoop> waiting(&loop);
    m_webPage->runJavaScript(QStringLiteral("0"), QWebEngineScript::MainWorld,
                             [waiting](const QVariant &) {
                                 if (waiting)
                                     waiting->quit();
                             });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void EngineView::afterPageCall(const std::function<void()> &work)
{
    if (!m_webPage) {
        work();
        return;
    }
    m_webPage->afterCalls(work);
}

void EngineView::reportFinished(QNetworkAccessManager *manager, const QUrl &url)
{
    if (auto *shared = qobject_cast<SharedNetworkManager *>(manager))
        shared->noteEngineRequestFinished(url);
}

QNetworkAccessManager *EngineView::networkAccessManager() const
{
    return m_manager;
}

void EngineView::runScript(const QString &script)
{
    if (!m_webPage)
        return;
    m_webPage->runMainWorldScript(script);
}

void EngineView::callFinishRequest(const QUrl &url)
{
    try {
        // Judged where it runs: the document there may be the shell's own error page by then,
        // which has no finishRequest and is the only main-frame document with a data: address.
        runScript(QStringLiteral("if (location.protocol !== 'data:') finishRequest(")
                  + ScriptLiteral::quote(UrlText::forPage(url)) + QStringLiteral(");"));
    } catch (...) {
        // Called from the network's signals: an exception (memory for a huge address, say)
        // must not unwind into the event loop, which cannot take it; this one report is lost.
    }
}

void EngineView::askQuitApp(const std::function<void(bool letsQuit)> &answer)
{
    if (!m_webPage) {
        answer(true);
        return;
    }
    // The answer is judged inside the page and only a fixed word comes back.
    const QPointer<EngineView> alive(this);
    m_webPage->runJavaScript(
            QStringLiteral("(function () {"
                           " var answer;"
                           " try { answer = quitapp(); } catch (e) { return 'quit'; }"
                           " return answer === null || answer === undefined ? 'quit' : 'stay';"
                           "})()"),
            QWebEngineScript::MainWorld, [alive, answer](const QVariant &result) {
                if (!alive)
                    return;
                // The engine hands the result over from inside a task of its own, during which
                // it runs none of its other tasks: a quit that waits there for the cookie store
                // or the page would wait until its timeouts. The answer goes from the event
                // loop instead.
                const bool letsQuit = result.toString() != QLatin1String("stay");
                QTimer::singleShot(0, alive.data(), [alive, answer, letsQuit] {
                    if (alive)
                        answer(letsQuit);
                });
            });
}

void EngineView::exposeObject(const QString &name, QObject *object,
                              const std::function<bool(const QUrl &)> &trusted)
{
    if (!object || name.isEmpty() || name.contains(QLatin1Char('\n'))) {
        qCWarning(lcEngine) << "exposeObject: refused the name" << name;
        return;
    }
    if (!m_webPage)
        return;
    m_webPage->bridge().expose(name, object, trusted, m_announcing);
    // A starting document asks for it itself (PromptBridge::loader); the document on screen,
    // whose own script is already running, gets it now.
    if (!m_announcing) {
        runScript(PromptBridge::script(name, object->metaObject()));
        return;
    }
    m_exposedInDocument = true;
    m_documentBridges.insert(name, PromptBridge::script(name, object->metaObject()));
}

void EngineView::setLoadableUrl(const QUrl &url)
{
    setUrl(url.isValid() && !url.isRelative() ? url : QUrl(QStringLiteral("about:blank")));
}

void EngineView::triggerCopy()
{
    editInPage(QWebEnginePage::Copy, QStringLiteral("copy"));
}

void EngineView::triggerPaste()
{
    editInPage(QWebEnginePage::Paste, QStringLiteral("paste"));
}

void EngineView::editInPage(QWebEnginePage::WebAction action, const QString &command)
{
    if (!m_webPage)
        return;
    // The engine's action goes to the frame that has the input focus, and nowhere while the
    // window has none (not yet activated, or a page calling from a timer); asked inside a
    // bridge call (zel.copy()), it would run only after the caller's script turn. The page's
    // own command acts at once, before the call returns, in the focused frame of its origin or
    // the main frame, as QtWebKit does without the focus too.
    if (!m_webPage->isAnsweringCall() && focusProxy() && focusProxy()->hasFocus()) {
        m_webPage->triggerAction(action);
        return;
    }
    runScript(QStringLiteral("(function () { var d = document;"
                             " try { while (d.activeElement && d.activeElement.contentDocument)"
                             " d = d.activeElement.contentDocument; } catch (e) { }"
                             " d.execCommand('%1'); })();")
                      .arg(command));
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
    // Only a gesture's window comes while the page may open none without one.
    if (!m_popups->roomAtAll()) {
        qCInfo(lcEngine) << "popups:" << m_popups->openCount()
                         << "windows of this view are open; no more until one closes";
        return nullptr;
    }
    // A plain engine window on the shared profile, its boxes' texts cut; every kind of new
    // window alike.
    auto *popup = new QWebEngineView;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *page = new PopupPage(m_webPage->profile(), popup);
    popup->setPage(page);
    // window.print() there gets the print dialog too.
    new PagePrinter(page);
    connect(page, &QWebEnginePage::windowCloseRequested, popup, &QWidget::close);
    auto *keys = new ViewShortcuts(popup);
    if (m_inspectorAllowed)
        keys->enableInspector();
    popup->setProperty(EngineProfile::managerProperty, QVariant::fromValue<QObject *>(m_manager));
    QWebPageFirefox::refuseNotifications(page);
    const QPointer<QNetworkAccessManager> manager(m_manager);
    connect(page->resources(), &ResourceReporter::finished, popup,
            [manager](const QUrl &url) { reportFinished(manager, url); });
    if (manager) {
        auto *downloads = new DownloadHandover(page, manager, popup);
        // A window opened only to fetch an export stays empty: it goes, and the save dialog
        // comes over its opener. The engine names the download's address as the window's
        // before any document came: such a window has no history entry yet.
        connect(downloads, &DownloadHandover::offered, this,
                [this, popup](QWidget *, QNetworkReply *reply) {
                    if (popup->url().isEmpty() || popup->page()->history()->count() == 0
                        || popup->url() == QUrl(QStringLiteral("about:blank"))) {
                        emit m_hooks->downloadOffered(this, reply);
                        QTimer::singleShot(0, popup, &QWidget::close);
                    } else {
                        emit m_hooks->downloadOffered(popup, reply);
                    }
                });
        connect(downloads, &DownloadHandover::savingByEngine, m_hooks.get(),
                &EngineHooks::downloadSaving);
        connect(downloads, &DownloadHandover::savedByEngine, this, &EngineView::noteSaved);
    }
    // The engine's view suggests no size of its own (0 x 0) and a window.open() without
    // features asks for none: QtWebKit's size for its windows.
    popup->resize(800, 600);
    m_popups->track(popup);
    // Titled by its page, as a browser's window is (cut like every title the desktop gets).
    connect(popup, &QWebEngineView::titleChanged, popup,
            [popup](const QString &title) { popup->setWindowTitle(DisplayText::cut(title)); });
    // The shell fits it to the screen before it is shown.
    emit m_hooks->popupOpened(popup);
    popup->show();
    return popup;
}

void EngineView::announceDocument(const QUrl &url)
{
    // The next document gets only what the shell places for it now; the one on screen keeps
    // its bridge until the next has replaced it, which a navigation may never do.
    m_webPage->bridge().beginDocument();
    ++m_documentCount;
    m_exposedInDocument = false;
    m_documentBridges.clear();
    const bool errorPage = m_webPage->errorPages()->isLoadingErrorPage();
    m_announcedUrl = errorPage ? ErrorPage::address() : url;
    m_announcingErrorPage = errorPage;
    m_announcing = true;
    emit m_hooks->documentStarting(m_announcedUrl);
    m_announcing = false;
}

void EngineView::onLoadFinished(bool ok)
{
    // The document that was starting never came; the one on screen stays as it was.
    if (!ok)
        return;
    // The announced document (or the error page) is on screen, whether or not it asked.
    if (m_webPage->url() == m_announcedUrl || m_webPage->errorPages()->isShowing())
        m_webPage->bridge().documentReplaced();
    if (!m_exposedInDocument) {
        emit m_hooks->documentReady();
        return;
    }
    emit m_hooks->documentReady();
    // A safety net: a document that was placed an object but whose loader got no answer (the
    // engine may refuse a document's dialogs while navigations overlap) gets it now, late.
    QString list;
    for (auto it = m_documentBridges.constBegin(); it != m_documentBridges.constEnd(); ++it)
        list += (list.isEmpty() ? QString() : QStringLiteral(", "))
                + ScriptLiteral::quote(it.key());
    const QPointer<EngineView> alive(this);
    const int document = m_documentCount;
    m_webPage->runJavaScript(
            QStringLiteral("[%1].filter(function (name) { return !(name in window); })").arg(list),
            QWebEngineScript::MainWorld, [alive, document](const QVariant &missing) {
                if (!alive || !alive->m_webPage || alive->m_documentCount != document)
                    return;
                const QStringList names = missing.toStringList();
                // Whatever the document has is the shell's: it is the one announced.
                if (!names.isEmpty())
                    alive->m_webPage->bridge().documentReplaced();
                for (const QString &name : names) {
                    qCInfo(lcEngine) << "bridge: the document did not get" << name
                                     << "at its start; placed late";
                    alive->runScript(alive->m_documentBridges.value(name));
                }
            });
}

void EngineView::changeEvent(QEvent *event)
{
    EngineBaseView::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    if (!(change->oldState() & Qt::WindowMinimized) || (windowState() & Qt::WindowMinimized))
        return;
    // Minimised by the program (showMinimized(), as a close without a tray does) and shown
    // again, the engine's view stays blank until its drawing widget is shown anew; minimised
    // by the window manager it does not. Once the window is back, the widget is shown again.
    QTimer::singleShot(0, this, [this] {
        QWidget *drawing = focusProxy();
        if (!drawing || isMinimized() || !isVisible())
            return;
        const bool hadFocus = drawing->hasFocus();
        drawing->hide();
        drawing->show();
        if (hadFocus)
            drawing->setFocus();
    });
}

void EngineView::showEvent(QShowEvent *event)
{
    EngineBaseView::showEvent(event);
    QWindow *window = windowHandle();
    if (isWindow() && window && window != m_exposeWatched) {
        window->installEventFilter(this);
        m_exposeWatched = window;
    }
}

bool EngineView::eventFilter(QObject *watched, QEvent *event)
{
    // Qt Widgets flushes an expose with nothing to repaint from the window's list of drawing
    // widgets made at its last paint. A window without area (a page can set its size to 0)
    // never paints again, so once the engine has replaced its drawing widget (as it does for
    // some new documents, also while the window is hidden) the list names a deleted widget,
    // and such an expose ends the program. A window without area has nothing to show: its
    // exposes are dropped.
    if (watched == m_exposeWatched && event->type() == QEvent::Expose && size().isEmpty())
        return true;
    return EngineBaseView::eventFilter(watched, event);
}
