#include "mainwindow.h"

#include "app/applogging.h"
#include "app/localstorage.h"
#include "app/pagefunctions.h"
#include "app/sharednetworkmanager.h"
#include "cookies/cookiejar.h"
#include "crypt/textcrypt.h"
#include "view/qwebpagefirefox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QScriptEngine>
#include <QStandardPaths>
#include <QWebFrame>
#include <QWebSecurityOrigin>
#include <QWebSettings>

#include <cstdlib>

namespace {
const char productTitle[] = "Ostrelle";
const char cookieFileName[] = "zelcookie.ini";
} // namespace

MainWindow::MainWindow(const ZelConfig &config) : YWebView(this, config)
{
    auto *sharedManager = new SharedNetworkManager(this);
    page()->setNetworkAccessManager(sharedManager);
    m_views.insert(viewHandle(this), this);
    m_secrets = config.secrets();
    setSalts(m_secrets.innerSalt, m_secrets.outerSalt);

    scriptEngine = new QScriptEngine;
    scriptEngine->globalObject().setProperty(
            QStringLiteral("app"), scriptEngine->newQObject(this, QScriptEngine::QtOwnership));
    // The engine listens to destroyed() to forget its wrapper, and page script can emit that
    // signal on the bridge (zel.destroyed()), which corrupts the engine. The engine is never
    // used after this window is gone, so it need not hear of the real destruction either.
    disconnect(this, &QObject::destroyed, scriptEngine, nullptr);

    QNetworkProxyFactory::setUseSystemConfiguration(true);

    QNetworkAccessManager *manager = page()->networkAccessManager();
    connect(manager, &QNetworkAccessManager::sslErrors, this, &MainWindow::managerSslErrors);

    manager->setCookieJar(new CookieJar(nullptr, QString::fromLatin1(cookieFileName)));

    connect(manager, &QNetworkAccessManager::finished, this, &MainWindow::handleNetworkData);
    connect(sharedManager, &SharedNetworkManager::synchronousRequestFinished, this,
            [this](const QUrl &url) { PageFunctions::finishRequest(page()->mainFrame(), url); });

    auto *cache = new QNetworkDiskCache(this);
    cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    manager->setCache(cache);

    QWebSettings *web = QWebSettings::globalSettings();
    web->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    web->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, true);
    web->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    web->setAttribute(QWebSettings::JavascriptCanAccessClipboard, true);
    web->setAttribute(QWebSettings::JavascriptCanCloseWindows, true);
    web->setAttribute(QWebSettings::LocalStorageEnabled, true);
    web->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, true);
    web->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, true);
    LocalStorage::configure();
    web->setAttribute(QWebSettings::PluginsEnabled, true);
    web->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    QWebSecurityOrigin::addLocalScheme(QStringLiteral("http"));
    QWebSecurityOrigin::addLocalScheme(QStringLiteral("https"));

    loadmainPage();

    const QIcon brandIcon(QStringLiteral(":/res/zelvarion.ico"));
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(brandIcon);
    trayIcon->setToolTip(QString::fromLatin1(productTitle));
    trayIcon->setVisible(true);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onSystemTrayIconClicked);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this,
            &MainWindow::on_trayIcon_messageClicked);

    auto *trayMenu = new QMenu(this);
    auto *quitAction = new QAction(brandIcon, QStringLiteral("退出"), trayMenu);
    connect(quitAction, &QAction::triggered, this, &MainWindow::QuitApp);
    trayMenu->addAction(quitAction);
    trayIcon->setContextMenu(trayMenu);

    connect(page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
            &MainWindow::addJavaScriptObject);
    connect(this, &QWebView::loadFinished, this, &MainWindow::diaoyongjs);
}

MainWindow::~MainWindow()
{
    // Sub windows and script-opened windows share this window's network manager; none may
    // outlive it.
    QNetworkAccessManager *manager = page()->networkAccessManager();
    QList<QPointer<QWebView>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *view = qobject_cast<QWebView *>(widget);
        if (view && view != this && view->page()->networkAccessManager() == manager)
            windows.append(view);
    }
    for (const QPointer<QWebView> &view : qAsConst(windows))
        delete view.data();
}

quint64 MainWindow::viewHandle(const YWebView *view)
{
    return static_cast<quint64>(reinterpret_cast<quintptr>(view));
}

bool MainWindow::isTrustedUrl(const QUrl &url) const
{
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    return host == config().startUrl().host().toLower() || config().trustedHosts().contains(host);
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
    hide();
    event->ignore();
}

QSize MainWindow::desktopSize() const
{
    return QApplication::desktop()->size();
}

void MainWindow::onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        showAndActivate();
}

void MainWindow::on_trayIcon_messageClicked()
{
    if (tipCallback.isEmpty())
        showAndActivate();
    else
        page()->mainFrame()->evaluateJavaScript(tipCallback);
}

void MainWindow::QuitApp()
{
    if (PageFunctions::quitappLetsQuit(page()->mainFrame()))
        quit();
}

void MainWindow::managerSslErrors(QNetworkReply *, const QList<QSslError> &)
{
    qCDebug(lcApp) << " reply ssl error";
}

void MainWindow::closeSubWnd()
{
    if (subWnd)
        subWnd->close();
}

void MainWindow::newview(const QString &url, int w, int h, int x, int y)
{
    subWnd = openSubWindow(url, w, h, x, y, false);
}

void MainWindow::closeSubWnd2()
{
    if (subWnd2)
        subWnd2->hide();
}

void MainWindow::newview2(const QString &url, int w, int h, int x, int y)
{
    subWnd2 = openSubWindow(url, w, h, x, y, true);
}

YWebView *MainWindow::openSubWindow(const QString &url, int w, int h, int x, int y, bool showFirst)
{
    const QSize desktop = desktopSize();
    // Integer division truncates toward zero, so a window wider than the desktop starts at
    // -((w - width) / 2), not one pixel further left.
    if (x < 0)
        x = int((qint64(desktop.width()) - w) / 2);
    if (y < 0)
        y = int((qint64(desktop.height()) - h) / 2);
    auto *view = new YWebView(this, config());
    m_views.insert(viewHandle(view), view);
    connect(view, &QObject::destroyed, this,
            [this, handle = viewHandle(view)] { m_views.remove(handle); });
    view->setGeometry(x, y, w, h);
    view->page()->setNetworkAccessManager(page()->networkAccessManager());
    const QUrl target(url, QUrl::TolerantMode);
    if (showFirst) {
        view->show();
        view->load(target);
    } else {
        view->load(target);
        view->show();
    }
    return view;
}

void MainWindow::js(qulonglong pv, const QString &js)
{
    const QPointer<YWebView> view = m_views.value(pv);
    if (!view) {
        qCWarning(lcApp) << "js: no view with handle" << pv;
        return;
    }
    view->page()->mainFrame()->evaluateJavaScript(js);
}

void MainWindow::tp_set(const QString &text)
{
    trayIcon->setToolTip(text);
}

void MainWindow::tp_show(const QString &title, const QString &msg, const QString &callback)
{
    tipCallback = callback;
    trayIcon->showMessage(title, msg, QSystemTrayIcon::Information, 10000);
}

void MainWindow::quit()
{
    LocalStorage::flush(); // before the jar: a closing page may still send a request
    if (QNetworkCookieJar *jar = page()->networkAccessManager()->cookieJar())
        delete jar; // writes the cookie file
    trayIcon->hide();
    // At once: the event loop must not run again with the jar gone.
    std::exit(0);
}

void MainWindow::seticon(const QString &path)
{
    trayIcon->setIcon(QIcon(path));
}

void MainWindow::handleNetworkData(QNetworkReply *reply)
{
    PageFunctions::finishRequest(page()->mainFrame(), reply->url());
}

void MainWindow::getmsg(const QString &string)
{
    setWindowTitle(string);
}

void MainWindow::addJavaScriptObject()
{
    QWebFrame *frame = page()->mainFrame();
    // Only the service's own pages may drive the shell.
    if (!isTrustedUrl(frame->url()))
        return;
    frame->addToJavaScriptWindowObject(QStringLiteral("zel"), this);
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
    page()->mainFrame()->evaluateJavaScript(injectedScript);
}

void MainWindow::relayScript(YWebView *view, const QString &text)
{
    try {
        const QString callPrefix = QStringLiteral("app.js(");
        const QString rewritten = QString(text).replace(
                callPrefix, callPrefix + QString::number(viewHandle(view)) + QLatin1Char(','));
        const QScriptValue result = scriptEngine->evaluate(rewritten, QString(), 1);
        // Inside app.eval the error would stay pending and abort the outer script as well.
        scriptEngine->clearExceptions();
        if (result.isError()) {
            const QString message
                    = QStringLiteral("%1:%2: %3")
                              .arg(QString(),
                                   QString::number(
                                           result.property(QStringLiteral("lineNumber")).toInt32()),
                                   result.toString());
            QMessageBox::critical(nullptr, QString::fromLatin1(productTitle), message,
                                  QMessageBox::Ok, QMessageBox::NoButton);
        }
    } catch (...) {
    }
}

void MainWindow::showAndActivate()
{
    showNormal();
    activateWindow();
}
