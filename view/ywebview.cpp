#include "ywebview.h"

#include "common/pageaddress.h"
#include "common/product.h"
#include "cookies/cookiejar.h"
#include "crypt/requestsignature.h"
#include "network/filetransfer.h"
#include "view/unconfiguredpage.h"
#include "view/viewlogging.h"
#include "view/viewnotifier.h"
#include "view/windowfit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>

namespace {
const char firefoxUserAgent[]
        = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0";
}

YWebView::YWebView(const ZelConfig &config)
    : EngineView(config.inspector()), m_config(config), m_notifier(std::make_unique<ViewNotifier>())
{
    m_contextMenu = new QMenu(this);
    QAction *reloadAction
            = m_contextMenu->addAction(QIcon(Product::refreshIcon()), QStringLiteral("刷新"));
    reloadAction->setShortcut(QKeySequence());
    connect(reloadAction, &QAction::triggered, this, &YWebView::reload);

    auto *copyAction = new QAction(QStringLiteral("复制"), this);
    copyAction->setShortcuts(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, this, &YWebView::copy);
    m_contextMenu->addAction(copyAction);

    auto *pasteAction = new QAction(QStringLiteral("粘贴"), this);
    pasteAction->setShortcuts(QKeySequence::Paste);
    connect(pasteAction, &QAction::triggered, this, &YWebView::paste);
    m_contextMenu->addAction(pasteAction);

    setUserAgent(QString::fromLatin1(firefoxUserAgent));

    // For the service's web developers only; the menu stays as it is for everyone else.
    if (m_config.inspector()) {
        auto *inspectAction = new QAction(QStringLiteral("检查"), this);
        connect(inspectAction, &QAction::triggered, this, [this] { openInspector(); });
        m_contextMenu->addAction(inspectAction);
    }
    connect(hooks(), &EngineHooks::downloadOffered, m_notifier.get(), &ViewNotifier::offerDownload);
    connect(hooks(), &EngineHooks::downloadSaving, m_notifier.get(), &ViewNotifier::downloadSaving);
    connect(hooks(), &EngineHooks::popupOpened, m_notifier.get(), [this](QWidget *popup) {
        // At its default size it may reach past a small or scaled screen.
        new WindowFit(popup, popup);
        emit m_notifier->popupOpened(popup);
    });

    setWindowTitle(m_config.title() + QStringLiteral(" v1.0"));
    connect(this, &YWebView::loadFinished, this, &YWebView::loadResult);
}

YWebView::~YWebView()
{
    // The page's destructor reports a load still running as failed, after this part of the
    // object is gone.
    disconnect(this, &YWebView::loadFinished, this, &YWebView::loadResult);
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
    setNetworkAccessManager(manager);
    connect(hooks(), &EngineHooks::closeRequested, this, &QWidget::close);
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
    if (!m_config.hasStartPage()) {
        qCWarning(lcView).noquote()
                << QStringLiteral(
                           "zel_config: no start page is configured (no index in [zel] of %1)")
                           .arg(m_config.startPageFiles().join(QLatin1String(", ")));
        setHtml(UnconfiguredPage::html(m_config.startPageFiles()));
        return;
    }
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
    QNetworkCookieJar *jar = networkAccessManager()->cookieJar();
    const QList<QNetworkCookie> cookies = jar->cookiesForUrl(QUrl(url));
    for (const QNetworkCookie &cookie : cookies) {
        if (QString::fromLocal8Bit(cookie.name()) == name)
            return QString::fromLocal8Bit(cookie.value());
    }
    return QString();
}

bool YWebView::setcookie(const QString &url, const QString &cookies)
{
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(cookies.toLocal8Bit());
    // The service sets its cookies as its server would, HttpOnly ones included.
    if (auto *jar = qobject_cast<CookieJar *>(networkAccessManager()->cookieJar()))
        return jar->setCookiesFromResponse(parsed, QUrl(url));
    return networkAccessManager()->cookieJar()->setCookiesFromUrl(parsed, QUrl(url));
}

bool YWebView::deletecookie(const QString &url, const QString &name)
{
    auto *jar = qobject_cast<CookieJar *>(networkAccessManager()->cookieJar());
    return jar ? jar->removeCookies(name, url) : false;
}

void YWebView::setagent(const QString &useragent)
{
    setUserAgent(useragent);
}

void YWebView::switchlocal(const QString &s, bool open)
{
    // The engine dereferences a null scheme (null and undefined from script arrive as one).
    if (s.isEmpty()) {
        qCWarning(lcView) << "switchlocal: ignored an empty scheme";
        return;
    }
    setLocalScheme(s, open);
    qCDebug(lcView) << "switchlocal" << open;
}

void YWebView::showtip(const QString &title, const QString &msg)
{
    emit m_notifier->tipRequested(title, msg);
}

void YWebView::copy()
{
    triggerCopy();
}

void YWebView::paste()
{
    triggerPaste();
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
