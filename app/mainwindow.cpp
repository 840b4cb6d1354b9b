#include "mainwindow.h"

#include "app/applogging.h"
#include "app/scriptrelay.h"
#include "app/shelltray.h"
#include "app/subwindowregistry.h"
#include "app/windowgeometry.h"
#include "common/displaytext.h"
#include "common/product.h"
#include "cookies/cookiejar.h"
#include "crypt/textcrypt.h"
#include "downloads/downloadmanager.h"
#include "engine/browserengine.h"
#include "engine/localstorage.h"
#include "engine/shelldialogs.h"
#include "network/filetransfer.h"
#include "network/networkstack.h"
#include "network/trustedoriginswatcher.h"
#include "view/viewnotifier.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkReply>
#include <QSettings>
#include <QWindow>

#include <cstdlib>
#include <utility>

MainWindow::MainWindow(const ZelConfig &config) : YWebView(config)
{
    // Asked on every call of the bridge: read once, and again when the file changes.
    m_trustedOrigins = new TrustedOriginsWatcher(config, this);
    // Only the service's own window tells the operator why its page is blank.
    setConsoleLogging(true);
    m_secrets = config.secrets();
    setSalts(m_secrets.innerSalt, m_secrets.outerSalt);

    m_relay = new ScriptRelay(this, this);

    // Every window of the program sends its requests through this page's manager.
    m_network = new NetworkStack(this);
    m_network->cookieJar()->setPrivateBrowsingCheck(&BrowserEngine::privateBrowsing);
    setNetworkAccessManager(m_network->manager());
    connect(m_network, &NetworkStack::requestFinished, this, &MainWindow::reportFinished);

    m_windows = new SubWindowRegistry(config, m_network->manager(), this);
    m_windows->add(this);
    connect(m_windows, &SubWindowRegistry::created, this, &MainWindow::connectView);
    connectView(this);

    // The main window is the one the user cannot do without: it keeps trying the service.
    setAutomaticRetry(true);
    loadmainPage();

    m_tray = new ShellTray(this);
    m_downloads = new DownloadManager(this);
    connect(m_downloads, &DownloadManager::statusChanged, m_tray, &ShellTray::setStatusToolTip);
    connect(m_downloads, &DownloadManager::balloonRequested, m_tray,
            [this](const QString &title, const QString &message) {
                m_tray->showMessage(title, message, QString(QLatin1String("")));
            });
    connect(m_tray, &ShellTray::quitRequested, this, &MainWindow::QuitApp);
    connect(m_tray, &ShellTray::showWindowRequested, this, &MainWindow::showAndActivate);
    connect(m_tray, &ShellTray::callbackRequested, this, &MainWindow::runInPage);
    m_tray->isAvailable();
    // Without a notification area the tray menu's "退出" is out of reach; the window's own menu
    // offers it instead.
    m_quitAction = new QAction(QIcon(Product::brandIcon()), QStringLiteral("退出"), m_contextMenu);
    connect(m_quitAction, &QAction::triggered, this, &MainWindow::QuitApp);
    m_contextMenu->addAction(m_quitAction);
    m_quitAction->setVisible(false);
    connect(m_contextMenu, &QMenu::aboutToShow, this,
            [this] { m_quitAction->setVisible(!m_tray->isAvailable()); });

    // Queued: the notice may be a box, which must not open inside the jar's save.
    if (CookieJar *jar = m_network->cookieJar()) {
        connect(
                jar, &CookieJar::saveFailed, this, [this] { noteSaveFailed(Store::Cookies); },
                Qt::QueuedConnection);
        connect(
                jar, &CookieJar::saveSucceeded, this, [this] { noteSaveSucceeded(Store::Cookies); },
                Qt::QueuedConnection);
    }
    m_localStorage = new LocalStorage(LocalStorage::folder(), this);
    connect(
            m_localStorage, &LocalStorage::saveFailed, this,
            [this] { noteSaveFailed(Store::LocalStorage); }, Qt::QueuedConnection);
    connect(
            m_localStorage, &LocalStorage::saveSucceeded, this,
            [this] { noteSaveSucceeded(Store::LocalStorage); }, Qt::QueuedConnection);
    // Pages store their data once loaded; the engine writes it within a second.
    connect(hooks(), &EngineHooks::documentReady, m_localStorage, &LocalStorage::check);

    connect(hooks(), &EngineHooks::documentStarting, this, &MainWindow::placeBridgeFor);
    connect(hooks(), &EngineHooks::documentReady, this, &MainWindow::diaoyongjs);
}

void MainWindow::noteSaveFailed(Store store)
{
    if (m_failedStores.contains(store))
        return;
    m_failedStores.append(store);
    const QString title = QStringLiteral("保存失败");
    const QString text = store == Store::Cookies
            ? QStringLiteral("登录信息未能保存到磁盘（磁盘可能已满或不可写）。")
            : QStringLiteral("网页数据未能保存到磁盘（磁盘可能已满或不可写）。");
    if (m_tray->isAvailable()) {
        m_tray->showMessage(title, text, QString());
        return;
    }
    // Not modal to the application: the page goes on while the box is up.
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    ShellDialogs::useShellTexts(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::noteSaveSucceeded(Store store)
{
    m_failedStores.removeAll(store);
}

MainWindow::~MainWindow()
{
    // The page reports its last load and the manager its aborted replies while they go; this
    // window is half gone by then and must hear of neither.
    disconnect(m_network, nullptr, this, nullptr);
    disconnect(hooks(), nullptr, this, nullptr);
    storeGeometry();
    // Sub windows and script-opened windows share this window's network manager; none may
    // outlive it.
    m_windows->destroyAll(this);
}

QSystemTrayIcon *MainWindow::systemTrayIcon() const
{
    return m_tray->icon();
}

YWebView *MainWindow::subWindow() const
{
    return m_windows->last(SubWindowRegistry::SubWnd);
}

YWebView *MainWindow::subWindow2() const
{
    return m_windows->last(SubWindowRegistry::SubWnd2);
}

quint64 MainWindow::viewHandle(const YWebView *view) const
{
    return m_windows->handleOf(view);
}

bool MainWindow::isTrustedUrl(const QUrl &url) const
{
    return m_trustedOrigins && m_trustedOrigins->contains(url);
}

bool MainWindow::showsTrustedDocument() const
{
    // The error page names the service's address as its URL, but it is the shell's own.
    if (showsErrorPage())
        return false;
    return isTrustedUrl(documentUrl());
}

bool MainWindow::event(QEvent *event)
{
    // Page script sees QObject's deleteLater() on the bridge, but the entry function owns this
    // window.
    if (event->type() == QEvent::DeferredDelete)
        return true;
    return YWebView::event(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    storeGeometry();
    // A hidden window comes back only through the tray; with none it must stay reachable.
    if (m_tray->isAvailable()) {
        m_placeWhenHidden = normalGeometry();
        hide();
    } else {
        showMinimized();
    }
}

void MainWindow::connectView(YWebView *view)
{
    ViewNotifier *notifier = view->notifier();
    connect(notifier, &ViewNotifier::relayRequested, this, &MainWindow::relayFrom);
    connect(notifier, &ViewNotifier::downloadRequested, this,
            [this](QWidget *window, QNetworkReply *reply) { m_downloads->save(window, reply); });
    connect(notifier, &ViewNotifier::downloadSaving, this,
            [this](FileTransfer *transfer) { m_downloads->track(transfer); });
    if (view == this)
        connect(notifier, &ViewNotifier::popupOpened, this, &MainWindow::notePopup);
    connect(notifier, &ViewNotifier::tipRequested, this,
            [this](const QString &title, const QString &message) {
                tp_show(title, message, QString(QLatin1String("")));
            });
    if (view != this) {
        connect(notifier, &ViewNotifier::closed, this,
                [this] { runInPage(QStringLiteral("closeSubWnd();")); });
    }
}

void MainWindow::relayFrom(YWebView *view, const QString &text)
{
    m_relay->relay(m_windows->handleOf(view), text);
}

void MainWindow::runInPage(const QString &script)
{
    runScript(script);
}

void MainWindow::QuitApp()
{
    askQuitApp([this](bool letsQuit) {
        if (letsQuit)
            quit();
    });
}

void MainWindow::closeSubWnd()
{
    if (YWebView *view = subWindow())
        view->close();
}

void MainWindow::newview(const QString &url, int w, int h, int x, int y)
{
    m_windows->open(SubWindowRegistry::SubWnd, url, w, h, x, y, documentUrl());
}

void MainWindow::closeSubWnd2()
{
    if (YWebView *view = subWindow2())
        view->hide();
}

void MainWindow::newview2(const QString &url, int w, int h, int x, int y)
{
    m_windows->open(SubWindowRegistry::SubWnd2, url, w, h, x, y, documentUrl());
}

void MainWindow::js(qulonglong pv, const QString &js)
{
    YWebView *view = m_windows->find(pv);
    if (!view) {
        qCWarning(lcApp) << "js: no view with handle" << pv;
        return;
    }
    view->runScript(js);
}

void MainWindow::tp_set(const QString &text)
{
    m_tray->setToolTip(text);
}

void MainWindow::tp_show(const QString &title, const QString &msg, const QString &callback)
{
    m_tray->showMessage(title, msg, callback);
}

void MainWindow::quit()
{
    // A page's last cookies and stored data reach the shell only once its call has returned.
    afterPageCall([this] { endNow(); });
}

void MainWindow::endNow()
{
    // What the shell sent the page last has run (on an engine whose pages run elsewhere).
    settleScripts();
    BrowserEngine::settleCookies(m_network->manager());
    // Local storage first: a closing page may still send a request through the jar.
    LocalStorage::flush();
    storeGeometry();
    m_network->destroyCookieJar();
    m_tray->hide();
    if (m_beforeExit)
        m_beforeExit();
    // At once: the event loop must not run again with the jar gone.
    std::exit(0);
}

void MainWindow::seticon(const QString &path)
{
    m_tray->setIconFile(path);
}

void MainWindow::handleNetworkData(QNetworkReply *reply)
{
    if (reply)
        reportFinished(reply->url());
}

void MainWindow::reportFinished(const QUrl &url)
{
    callFinishRequest(url);
}

void MainWindow::getmsg(const QString &string)
{
    setWindowTitle(string);
}

void MainWindow::setWindowTitle(const QString &title)
{
    YWebView::setWindowTitle(DisplayText::cut(title));
}

void MainWindow::setCutWindowIconText(const QString &text)
{
    setWindowIconText(DisplayText::cut(text));
}

void MainWindow::setCutWindowFilePath(const QString &path)
{
    setWindowFilePath(DisplayText::cut(path));
}

void MainWindow::setCutToolTip(const QString &text)
{
    setToolTip(DisplayText::cut(text));
}

void MainWindow::setHeldMinimumWidth(int width)
{
    const int limit = SubWindowRegistry::extentLimit(QApplication::desktop()->width());
    setMinimumWidth(qBound(0, width, limit));
}

void MainWindow::setHeldMinimumHeight(int height)
{
    const int limit = SubWindowRegistry::extentLimit(QApplication::desktop()->height());
    setMinimumHeight(qBound(0, height, limit));
}

void MainWindow::addJavaScriptObject()
{
    placeBridgeFor(documentUrl());
}

void MainWindow::placeBridgeFor(const QUrl &documentUrl)
{
    // Only the service's own pages may drive the shell.
    const bool trusted = !showsErrorPage() && isTrustedUrl(documentUrl);
    if (!trusted) {
        // The frame's first, empty document runs no script; the error page is the shell's.
        if (!documentUrl.isEmpty() && !showsErrorPage())
            m_untrustedShown = true;
        return;
    }
    closeExposedPopups();
    exposeObject(QStringLiteral("zel"), this, [this](const QUrl &origin) {
        // Asked again on every call by an engine whose bridge is page script: the calling
        // document must be the service's. (The main frame's address and the error page's
        // state may still be the previous document's while a new one asks; the error page
        // itself is never given the bridge.)
        return isTrustedUrl(origin);
    });
}

void MainWindow::notePopup(QWidget *popup)
{
    m_popups.removeAll(nullptr);
    m_popups.append(popup);
}

void MainWindow::closeExposedPopups()
{
    if (!std::exchange(m_untrustedShown, false))
        return;
    const QList<QPointer<QWidget>> popups = std::exchange(m_popups, {});
    for (const QPointer<QWidget> &popup : popups) {
        if (popup)
            makeInertAndClose(popup);
    }
}

void MainWindow::sjs(const QString &js)
{
    TextCrypt crypt = m_secrets.hasScriptKey ? TextCrypt(m_secrets.scriptKey) : TextCrypt();
    const QString script = crypt.decryptToText(js);
    if (script.isEmpty()) {
        ShellDialogs::message(this, QMessageBox::Information, QStringLiteral("Zelvarion"),
                              QStringLiteral("注入js出错，请尝试重新刷新页面"));
        return;
    }
    m_injectedScript = script;
}

void MainWindow::diaoyongjs()
{
    // The service's protected logic is for its own documents and the shell's error page; a
    // foreign document, or a window it left behind, would read it in clear.
    if (m_injectedScript.isEmpty())
        return;
    if (!showsTrustedDocument() && !showsErrorPage())
        return;
    closeExposedPopups();
    runInPage(m_injectedScript);
}

void MainWindow::storeGeometry() const
{
    // Only a window the user has seen has a place to come back to.
    if (!testAttribute(Qt::WA_WState_ExplicitShowHide) && !isVisible())
        return;
    WindowGeometry::save(this, *WindowGeometry::userSettings());
}

void MainWindow::bringForward()
{
    showWhereHidden();
    raise();
    activateWindow();
}

void MainWindow::showAndActivate()
{
    showWhereHidden();
    activateWindow();
}

void MainWindow::showWhereHidden()
{
    // A window shown anew is placed by the window manager as it sees fit, unless the program
    // names its place: where the user last left it (a move through the window manager is
    // no place the program named).
    if (!isVisible() && m_placeWhenHidden.isValid()) {
        setGeometry(m_placeWhenHidden);
        if (QWindow *handle = windowHandle())
            handle->setPosition(m_placeWhenHidden.topLeft());
    }
    m_placeWhenHidden = QRect();
    showNormal();
}
