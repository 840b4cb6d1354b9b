#include "ywebview.h"

#include "common/pageaddress.h"
#include "common/product.h"
#include "cookies/cookiejar.h"
#include "crypt/requestsignature.h"
#include "engine/webkit/pageprinter.h"
#include "engine/webkit/popuppage.h"
#include "engine/webkit/qwebpagefirefox.h"
#include "engine/webkit/viewshortcuts.h"
#include "view/bridgeshield.h"
#include "view/viewlogging.h"
#include "view/viewnotifier.h"
#include "view/windowfit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QTimer>
#include <QWebFrame>
#include <QWebSecurityOrigin>

namespace {
const char firefoxUserAgent[]
        = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0";
}

YWebView::YWebView(const ZelConfig &config)
    : QWebView(nullptr), m_config(config), m_notifier(std::make_unique<ViewNotifier>())
{
    // First of all children, before the menu.
    new BridgeShield(this);
    m_contextMenu = new QMenu(this);
    QAction *reloadAction
            = m_contextMenu->addAction(QIcon(Product::refreshIcon()), QStringLiteral("刷新"));
    reloadAction->setShortcut(QKeySequence());
    connect(reloadAction, &QAction::triggered, this, &QWebView::reload);

    auto *copyAction = new QAction(QStringLiteral("复制"), this);
    copyAction->setShortcuts(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, this, &YWebView::copy);
    m_contextMenu->addAction(copyAction);

    auto *pasteAction = new QAction(QStringLiteral("粘贴"), this);
    pasteAction->setShortcuts(QKeySequence::Paste);
    connect(pasteAction, &QAction::triggered, this, &YWebView::paste);
    m_contextMenu->addAction(pasteAction);

    // Owned by the view: QWebView only takes pages that have no parent of their own.
    m_webPage = new QWebPageFirefox(this);
    m_webPage->setUserAgent(QString::fromLatin1(firefoxUserAgent));
    setPage(m_webPage);

    auto *keys = new ViewShortcuts(this);
    // For the service's web developers only; the menu stays as it is for everyone else.
    if (m_config.inspector()) {
        keys->enableInspector();
        auto *inspectAction = new QAction(QStringLiteral("检查"), this);
        connect(inspectAction, &QAction::triggered, keys, &ViewShortcuts::openInspector);
        m_contextMenu->addAction(inspectAction);
    }
    connect(m_webPage, &QWebPage::unsupportedContent, this,
            [this](QNetworkReply *reply) { m_notifier->offerDownload(this, reply); });
    connect(m_webPage, &QWebPage::downloadRequested, this, [this](const QNetworkRequest &request) {
        m_notifier->offerDownload(this, page()->networkAccessManager()->get(request));
    });

    setWindowTitle(m_config.title() + QStringLiteral(" v1.0"));
    connect(this, &QWebView::loadFinished, this, &YWebView::loadResult);
}

YWebView::~YWebView()
{
    // The page's destructor reports a load still running as failed, after this part of the
    // object is gone.
    disconnect(this, &QWebView::loadFinished, this, &YWebView::loadResult);
    qCDebug(lcView) << "end view";
}

QString YWebView::md5Hex(const QString &text) const
{
    return RequestSignature::md5Hex(text);
}

void YWebView::setSalts(const QString &innerSalt, const QString &outerSalt)
{
    m_innerSalt = innerSalt;
    m_outerSalt = outerSalt;
}

void YWebView::becomeSubWindow(QNetworkAccessManager *manager)
{
    page()->setNetworkAccessManager(manager);
    connect(page(), &QWebPage::windowCloseRequested, this, &QWidget::close);
}

void YWebView::loadResult(bool)
{
}

void YWebView::eval(const QString &js)
{
    emit m_notifier->relayRequested(this, js);
}

QString YWebView::mi(const QString &text)
{
    return RequestSignature(m_innerSalt, m_outerSalt).sign(text);
}

void YWebView::loadmainPage()
{
    load(m_config.startUrl());
}

void YWebView::output(const QString &s)
{
    qCDebug(lcView).noquote() << QLatin1Char('"') + s + QLatin1Char('"');
}

void YWebView::openurl(const QString &url)
{
    if (PageAddress::isTooLong(url)) {
        qCWarning(lcView) << "openurl: refused an address of" << url.size()
                          << "characters, more than" << PageAddress::maxLength;
        return;
    }
    const QUrl target(url, QUrl::TolerantMode);
    const QString scheme = target.scheme().toLower();
    // Only what a browser or mail client opens; file:, smb: and custom handlers could run
    // programs or reach the user's files on behalf of a page.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")
        && scheme != QLatin1String("mailto")) {
        qCWarning(lcView) << "openurl: refused scheme" << scheme;
        return;
    }
    QDesktopServices::openUrl(target);
}

QString YWebView::getcookie(const QString &url, const QString &name)
{
    QNetworkCookieJar *jar = page()->networkAccessManager()->cookieJar();
    const QList<QNetworkCookie> cookies = jar->cookiesForUrl(QUrl(url));
    for (const QNetworkCookie &cookie : cookies) {
        if (QString::fromLocal8Bit(cookie.name()) == name)
            return QString::fromLocal8Bit(cookie.value());
    }
    return QString();
}

bool YWebView::setcookie(const QString &url, const QString &cookies)
{
    QNetworkCookieJar *jar = page()->networkAccessManager()->cookieJar();
    return jar->setCookiesFromUrl(QNetworkCookie::parseCookies(cookies.toLocal8Bit()), QUrl(url));
}

bool YWebView::deletecookie(const QString &url, const QString &name)
{
    auto *jar = qobject_cast<CookieJar *>(page()->networkAccessManager()->cookieJar());
    return jar ? jar->removeCookies(name, url) : false;
}

void YWebView::setagent(const QString &useragent)
{
    m_webPage->setUserAgent(useragent);
}

void YWebView::switchlocal(const QString &s, bool open)
{
    // The engine dereferences a null scheme (null and undefined from script arrive as one).
    if (s.isEmpty()) {
        qCWarning(lcView) << "switchlocal: ignored an empty scheme";
        return;
    }
    if (open)
        QWebSecurityOrigin::addLocalScheme(s);
    else
        QWebSecurityOrigin::removeLocalScheme(s);
    qCDebug(lcView) << "switchlocal" << open;
}

void YWebView::showtip(const QString &title, const QString &msg)
{
    emit m_notifier->tipRequested(title, msg);
}

void YWebView::copy()
{
    QKeyEvent event(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    keyPressEvent(&event);
}

void YWebView::paste()
{
    QKeyEvent event(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    keyPressEvent(&event);
}

void YWebView::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Deletion is deferred: a second close before it must not tell the page again.
    if (m_closed)
        return;
    m_closed = true;
    emit m_notifier->closed(this);
    deleteLater();
}

void YWebView::contextMenuEvent(QContextMenuEvent *)
{
    // At the cursor, not the event position, as the earlier shell did.
    m_contextMenu->exec(QCursor::pos());
    clearFocus();
    setFocus();
}

QWebView *YWebView::createWindow(QWebPage::WebWindowType)
{
    auto *view = new QWebView(nullptr);
    view->setPage(new PopupPage(view));
    view->setAttribute(Qt::WA_DeleteOnClose);
    // A plain engine window otherwise, but the keys of every program window work in it too.
    // The engine's own menu offers "Inspect" where the inspector is switched on.
    auto *keys = new ViewShortcuts(view);
    if (m_config.inspector())
        keys->enableInspector();
    new PagePrinter(view->page());
    QWebPageFirefox::refuseNotifications(view->page());
    view->page()->setForwardUnsupportedContent(true);
    connect(view->page(), &QWebPage::unsupportedContent, this, [this, view](QNetworkReply *reply) {
        // A window opened only to fetch an export stays empty: it goes, and the save dialog
        // comes over its opener.
        if (view->url().isEmpty()) {
            m_notifier->offerDownload(this, reply);
            QTimer::singleShot(0, view, &QWidget::close);
        } else {
            m_notifier->offerDownload(view, reply);
        }
    });
    view->page()->setNetworkAccessManager(page()->networkAccessManager());
    // Scripts may close the windows they open; closing destroys it.
    connect(view->page(), &QWebPage::windowCloseRequested, view, &QWidget::close);
    // At its default size it may reach past a small or scaled screen.
    new WindowFit(view, view);
    view->show();
    emit m_notifier->popupOpened(view);
    return view;
}
