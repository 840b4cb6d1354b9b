#include "engineview.h"

#include "bridge/bridgeshield.h"
#include "common/displaytext.h"
#include "engine/errorpage.h"
#include "engine/webkit/enginelogging.h"
#include "engine/webkit/errorpagecontroller.h"
#include "engine/webkit/pagefunctions.h"
#include "engine/webkit/pageprinter.h"
#include "engine/webkit/popuppage.h"
#include "engine/webkit/qwebpagefirefox.h"
#include "engine/webkit/viewshortcuts.h"

#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebFrame>

#include <utility>
#include <QWebSecurityOrigin>
#include <QWebSettings>

EngineView::EngineView(bool inspectorAllowed)
    : QWebView(nullptr),
      m_hooks(std::make_unique<EngineHooks>()),
      m_inspectorAllowed(inspectorAllowed)
{
    // First of all children: page script reaches a bridge object's first unnamed child.
    new BridgeShield(this);
    m_popups = new PopupGate(this);
    // Owned by the view: QWebView only takes pages that have no parent of their own.
    m_webPage = new QWebPageFirefox(this);
    setPage(m_webPage);
    m_keys = new ViewShortcuts(this);
    if (m_inspectorAllowed)
        m_keys->enableInspector();

    connect(m_webPage, &QWebPage::unsupportedContent, this,
            [this](QNetworkReply *reply) { emit m_hooks->downloadOffered(this, reply); });
    connect(m_webPage, &QWebPage::downloadRequested, this, [this](const QNetworkRequest &request) {
        emit m_hooks->downloadOffered(this, page()->networkAccessManager()->get(request));
    });
    connect(m_webPage, &QWebPage::windowCloseRequested, m_hooks.get(),
            &EngineHooks::closeRequested);
    connect(m_webPage->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
            [this] { emit m_hooks->documentStarting(m_webPage->mainFrame()->url()); });
    // The error page stands in for the failed document, so every finished load leaves one.
    connect(this, &QWebView::loadFinished, m_hooks.get(), &EngineHooks::documentReady);
    QWebFrame *frame = m_webPage->mainFrame();
    connect(frame, &QWebFrame::loadStarted, this, [this] { m_loadingDocument = true; });
    connect(frame, &QWebFrame::loadFinished, this, &EngineView::releaseDocumentReports);
    connect(m_webPage, &QWebPage::frameCreated, this, [this](QWebFrame *child) {
        connect(child, &QWebFrame::javaScriptWindowObjectCleared, this,
                [this, child] { guardFrame(child); });
    });
    connect(m_popups, &PopupGate::roomChanged, this, [this](bool room) {
        if (m_webPage)
            // Without it the engine opens a window only while it handles the user's input.
            m_webPage->settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, room);
    });
    connect(m_popups, &PopupGate::held, this, [](int open) {
        qCInfo(lcEngine) << "popups: window.open without a user gesture refused for now;" << open
                         << "windows open";
    });
}

void EngineView::guardFrame(QWebFrame *frame)
{
    // Every http page may script every other here (http counts as local content), so the
    // page cannot tell a foreign frame by what it may reach; the origins tell.
    if (!m_webPage || frame == m_webPage->mainFrame())
        return;
    const QWebSecurityOrigin own = frame->securityOrigin();
    const QWebSecurityOrigin top = m_webPage->mainFrame()->securityOrigin();
    if (own.scheme() == top.scheme() && own.host() == top.host() && own.port() == top.port())
        return;
    frame->evaluateJavaScript(PopupBudget::frameGuardScript(false));
}

EngineView::~EngineView()
{
    // The page's destructor reports a load still running as failed, after this part of the
    // object is gone.
    disconnect(this, &QWebView::loadFinished, m_hooks.get(), nullptr);
    if (m_webPage)
        disconnect(m_webPage->mainFrame(), nullptr, this, nullptr);
}

QWebPageFirefox *EngineView::firefoxPage() const
{
    return m_webPage;
}

// The calls below go to the page the view shows now: before the program ends without its
// teardown, LocalStorage::flush() gives every view an empty page of the engine's own.

QUrl EngineView::documentUrl() const
{
    return page()->mainFrame()->url();
}

void EngineView::setUserAgent(const QString &agent)
{
    if (m_webPage)
        m_webPage->setUserAgent(agent);
}

void EngineView::setConsoleLogging(bool on)
{
    if (m_webPage)
        m_webPage->setConsoleLogging(on);
}

void EngineView::setAutomaticRetry(bool on)
{
    if (m_webPage)
        m_webPage->errorPages()->setAutomaticRetry(on);
}

bool EngineView::showsErrorPage() const
{
    return m_webPage && m_webPage->errorPages()->isShowing();
}

void EngineView::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    page()->setNetworkAccessManager(manager);
}

QNetworkAccessManager *EngineView::networkAccessManager() const
{
    return page()->networkAccessManager();
}

void EngineView::runScript(const QString &script)
{
    page()->mainFrame()->evaluateJavaScript(script);
}

void EngineView::callFinishRequest(const QUrl &url)
{
    QWebFrame *frame = page()->mainFrame();
    // The main frame's own document finishes before its scripts have run, so the page could
    // not take that report yet (it was lost whenever the document was small): it goes to the
    // page once the document has loaded.
    if (m_loadingDocument && page() == m_webPage
        && (url == frame->requestedUrl() || url == frame->url())) {
        m_heldDocumentReports.append(url);
        return;
    }
    // The shell's own error page has no finishRequest; what finishes while it is up is told
    // nowhere. Asked of the frame: the page's error-page controller may be gone already when
    // the page's teardown reports its last requests.
    if (frame->requestedUrl() == ErrorPage::address())
        return;
    PageFunctions::finishRequest(frame, url);
}

void EngineView::releaseDocumentReports()
{
    m_loadingDocument = false;
    const QList<QUrl> held = std::exchange(m_heldDocumentReports, {});
    // A document that failed left the error page in its place.
    if (page()->mainFrame()->requestedUrl() == ErrorPage::address())
        return;
    for (const QUrl &url : held)
        PageFunctions::finishRequest(page()->mainFrame(), url);
}

void EngineView::askQuitApp(const std::function<void(bool)> &answer)
{
    answer(PageFunctions::quitappLetsQuit(page()->mainFrame()));
}

void EngineView::settleScripts()
{
    // Script runs in the page before runScript returns.
}

void EngineView::afterPageCall(const std::function<void()> &work)
{
    // QtWebKit's bridge calls the window directly: nothing waits for the call to return.
    work();
}

void EngineView::exposeObject(const QString &name, QObject *object,
                              const std::function<bool(const QUrl &)> &)
{
    page()->mainFrame()->addToJavaScriptWindowObject(name, object);
}

void EngineView::triggerCopy()
{
    QKeyEvent event(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    keyPressEvent(&event);
}

void EngineView::triggerPaste()
{
    QKeyEvent event(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    keyPressEvent(&event);
}

void EngineView::openInspector()
{
    m_keys->openInspector();
}

void EngineView::setLocalScheme(const QString &scheme, bool local)
{
    if (local)
        QWebSecurityOrigin::addLocalScheme(scheme);
    else
        QWebSecurityOrigin::removeLocalScheme(scheme);
}

void EngineView::makeInertAndClose(QWidget *window)
{
    auto *view = qobject_cast<QWebView *>(window);
    if (!view)
        return;
    // Inert at once: the window goes with the next turn of the event loop, and none of its
    // scripts may run after that.
    view->page()->settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
    view->stop();
    view->close();
    view->deleteLater();
}

QWebView *EngineView::createWindow(QWebPage::WebWindowType)
{
    // Only a gesture's window comes while the page may open none without one.
    if (!m_popups->roomAtAll()) {
        qCInfo(lcEngine) << "popups:" << m_popups->openCount()
                         << "windows of this view are open; no more until one closes";
        return nullptr;
    }
    auto *view = new QWebView(nullptr);
    view->setPage(new PopupPage(view));
    view->setAttribute(Qt::WA_DeleteOnClose);
    // A plain engine window otherwise, but the keys of every program window work in it too.
    // The engine's own menu offers "Inspect" where the inspector is switched on.
    auto *keys = new ViewShortcuts(view);
    if (m_inspectorAllowed)
        keys->enableInspector();
    new PagePrinter(view->page());
    QWebPageFirefox::refuseNotifications(view->page());
    view->page()->setForwardUnsupportedContent(true);
    connect(view->page(), &QWebPage::unsupportedContent, this, [this, view](QNetworkReply *reply) {
        // A window opened only to fetch an export stays empty: it goes, and the save dialog
        // comes over its opener.
        if (view->url().isEmpty()) {
            emit m_hooks->downloadOffered(this, reply);
            QTimer::singleShot(0, view, &QWidget::close);
        } else {
            emit m_hooks->downloadOffered(view, reply);
        }
    });
    view->page()->setNetworkAccessManager(page()->networkAccessManager());
    // Scripts may close the windows they open; closing destroys it.
    connect(view->page(), &QWebPage::windowCloseRequested, view, &QWidget::close);
    m_popups->track(view);
    // Titled by its page, as a browser's window is (cut like every title the desktop gets).
    connect(view, &QWebView::titleChanged, view,
            [view](const QString &title) { view->setWindowTitle(DisplayText::cut(title)); });
    // The shell fits it to the screen before it is shown.
    emit m_hooks->popupOpened(view);
    view->show();
    return view;
}
