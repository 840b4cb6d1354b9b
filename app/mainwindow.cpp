#include "mainwindow.h"

#include "app/applogging.h"
#include "app/downloadmanager.h"
#include "app/localstorage.h"
#include "app/networkstack.h"
#include "app/pagefunctions.h"
#include "app/scriptrelay.h"
#include "app/shelltray.h"
#include "app/subwindowregistry.h"
#include "app/trustedorigins.h"
#include "app/windowgeometry.h"
#include "crypt/textcrypt.h"
#include "view/displaytext.h"
#include "view/errorpagecontroller.h"
#include "view/qwebpagefirefox.h"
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
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include <cstdlib>
#include <utility>

MainWindow::MainWindow(const ZelConfig &config) : YWebView(config)
{
    // Only the service's own window tells the operator why its page is blank.
    webPage->setConsoleLogging(true);
    m_secrets = config.secrets();
    setSalts(m_secrets.innerSalt, m_secrets.outerSalt);

    m_relay = new ScriptRelay(this, this);

    // Every window of the program sends its requests through this page's manager.
    m_network = new NetworkStack(this);
    page()->setNetworkAccessManager(m_network->manager());
    connect(m_network, &NetworkStack::requestFinished, this, &MainWindow::reportFinished);

    m_windows = new SubWindowRegistry(config, m_network->manager(), this);
    m_windows->add(this);
    connect(m_windows, &SubWindowRegistry::created, this, &MainWindow::connectView);
    connectView(this);

    // The main window is the one the user cannot do without: it keeps trying the service.
    firefoxPage()->errorPages()->setAutomaticRetry(true);
    loadmainPage();

    m_tray = new ShellTray(this);
    m_downloads = new DownloadManager(m_tray, this);
    connect(m_tray, &ShellTray::quitRequested, this, &MainWindow::QuitApp);
    connect(m_tray, &ShellTray::showWindowRequested, this, &MainWindow::showAndActivate);
    connect(m_tray, &ShellTray::callbackRequested, this, &MainWindow::runInPage);
    m_tray->isAvailable();
    // Without a notification area the tray menu's "退出" is out of reach; the window's own menu
    // offers it instead.
    m_quitAction = new QAction(QIcon(QStringLiteral(":/res/zelvarion.ico")), QStringLiteral("退出"),
                               contextMenu);
    connect(m_quitAction, &QAction::triggered, this, &MainWindow::QuitApp);
    contextMenu->addAction(m_quitAction);
    m_quitAction->setVisible(false);
    connect(contextMenu, &QMenu::aboutToShow, this,
            [this] { m_quitAction->setVisible(!m_tray->isAvailable()); });

    connect(page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
            &MainWindow::addJavaScriptObject);
    connect(this, &QWebView::loadFinished, this, &MainWindow::diaoyongjs);
}

MainWindow::~MainWindow()
{
    // The page reports its last load and the manager its aborted replies while they go; this
    // window is half gone by then and must hear of neither.
    disconnect(m_network, nullptr, this, nullptr);
    disconnect(this, &QWebView::loadFinished, this, nullptr);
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
    return m_windows->last(SubWindowRegistry::FirstKind);
}

YWebView *MainWindow::subWindow2() const
{
    return m_windows->last(SubWindowRegistry::SecondKind);
}

quint64 MainWindow::viewHandle(const YWebView *view) const
{
    return m_windows->handleOf(view);
}

bool MainWindow::isTrustedUrl(const QUrl &url) const
{
    return TrustedOrigins(config()).contains(url);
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
    if (m_tray->isAvailable())
        hide();
    else
        showMinimized();
}

void MainWindow::connectView(YWebView *view)
{
    ViewNotifier *notifier = view->notifier();
    connect(notifier, &ViewNotifier::relayRequested, this, &MainWindow::relayFrom);
    connect(notifier, &ViewNotifier::downloadRequested, this,
            [this](QWidget *window, QNetworkReply *reply) { m_downloads->save(window, reply); });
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
    page()->mainFrame()->evaluateJavaScript(script);
}

void MainWindow::QuitApp()
{
    if (PageFunctions::quitappLetsQuit(page()->mainFrame()))
        quit();
}

void MainWindow::closeSubWnd()
{
    if (YWebView *view = subWindow())
        view->close();
}

void MainWindow::newview(const QString &url, int w, int h, int x, int y)
{
    m_windows->open(SubWindowRegistry::FirstKind, url, w, h, x, y, page()->mainFrame()->url());
}

void MainWindow::closeSubWnd2()
{
    if (YWebView *view = subWindow2())
        view->hide();
}

void MainWindow::newview2(const QString &url, int w, int h, int x, int y)
{
    m_windows->open(SubWindowRegistry::SecondKind, url, w, h, x, y, page()->mainFrame()->url());
}

void MainWindow::js(qulonglong pv, const QString &js)
{
    YWebView *view = m_windows->find(pv);
    if (!view) {
        qCWarning(lcApp) << "js: no view with handle" << pv;
        return;
    }
    view->page()->mainFrame()->evaluateJavaScript(js);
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
    // Local storage first: a closing page may still send a request through the jar.
    LocalStorage::flush();
    storeGeometry();
    m_network->destroyCookieJar();
    m_tray->hide();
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
    PageFunctions::finishRequest(page()->mainFrame(), url);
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
    // The error page names the service's address as its URL, but it is the shell's own.
    if (firefoxPage()->errorPages()->isShowing())
        return;
    QWebFrame *frame = page()->mainFrame();
    const QUrl url = frame->url();
    // Only the service's own pages may drive the shell.
    if (!isTrustedUrl(url)) {
        // The frame's first, empty document runs no script.
        if (!url.isEmpty())
            m_untrustedShown = true;
        return;
    }
    closeUntrustedPopups();
    frame->addToJavaScriptWindowObject(QStringLiteral("zel"), this);
}

void MainWindow::notePopup(QWebView *popup)
{
    if (m_untrustedShown)
        m_untrustedPopups.append(popup);
}

void MainWindow::closeUntrustedPopups()
{
    m_untrustedShown = false;
    const QList<QPointer<QWebView>> popups = std::exchange(m_untrustedPopups, {});
    for (const QPointer<QWebView> &popup : popups) {
        if (!popup)
            continue;
        // Inert at once: the window goes with the next turn of the event loop, and none of its
        // scripts may run after the bridge is back.
        popup->page()->settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
        popup->stop();
        popup->close();
        popup->deleteLater();
    }
}

void MainWindow::sjs(const QString &js)
{
    TextCrypt crypt = m_secrets.hasScriptKey ? TextCrypt(m_secrets.scriptKey) : TextCrypt();
    const QString script = crypt.decryptToText(js);
    if (script.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Zelvarion"),
                                 QStringLiteral("注入js出错，请尝试重新刷新页面"), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return;
    }
    injectedScript = script;
}

void MainWindow::diaoyongjs()
{
    runInPage(injectedScript);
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
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::showAndActivate()
{
    showNormal();
    activateWindow();
}
