#include "app/mainwindow.h"
#include "cookies/cookiejar.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTest>
#if defined(OSTRELLE_ENGINE_WEBKIT)
#include <QWebSettings>
#endif

#include <memory>

namespace {

// Turns text into a single-quoted script literal. Backslashes are doubled first; done later, that
// step would also double the ones added for quotes and line breaks. A line break becomes the two
// characters `\n`, because a raw one inside the literal would be a syntax error. For example,
// `it's` becomes `'it\'s'`.
QString quoted(const QString &text)
{
    QString out = text;
    out.replace('\\', "\\\\").replace('\'', "\\'").replace('\n', "\\n");
    return '\'' + out + '\'';
}

// Keeps the order of the list and drops path, domain and expiry, so comparisons see only
// `name=value`.
QStringList namesAndValues(const QList<QNetworkCookie> &cookies)
{
    QStringList out;
    for (const QNetworkCookie &cookie : cookies)
        out.append(QString::fromLatin1(cookie.name() + '=' + cookie.value()));
    return out;
}

} // namespace

class tst_CookieBridge : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void getcookieReadsServerCookie();
    void getcookieSeesPageWriteAtOnce();
    void getcookieFirstOfSameName();
    void getcookieNoMatch_data();
    void getcookieNoMatch();
    void setcookie_data();
    void setcookie();
    void setcookieSentOnNextRequest();
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // QtWebKit's private browsing is a switch of the whole process; QtWebEngine has none.
    void setcookieUnderPrivateBrowsing();
#endif
    void deletecookieEverything();
    void deletecookieByUrl();
    void deletecookieByUrlAndName();
    void deletecookieByNameOnly();
    void documentCookieLeavesHttpOnly_data();
    void documentCookieLeavesHttpOnly();
    void setcookieReplacesHttpOnly();
    void redirectCookiesKept();
    void namelessCookiesKeptNowhere();
    void floodOfWritesJarAsPage();

private:
    // The page asks for `path` and the answer comes back (the server runs on the test's thread:
    // no synchronous request); false after a few seconds.
    bool pageFetches(const QByteArray &path);
    // The Cookie header of a request the page makes now.
    QByteArray sentWithNextRequest();
    QString getcookie(const QString &url, const QString &name);
    bool setcookie(const QString &url, const QString &cookies);
    QNetworkCookieJar *jar() const
    {
        return window->networkAccessManager()->cookieJar();
    }
    QString pageUrl(const QByteArray &path = "/main") const
    {
        return server->url(path).toString();
    }

    std::unique_ptr<ShellFixture> shell;
    // Points into the fixture held by `shell`, so it is valid only between init() and cleanup().
    HttpServer *server = nullptr;
    // Becomes null by itself when the window is destroyed, so cleanup() need not reset it.
    QPointer<MainWindow> window;
};

void tst_CookieBridge::init()
{
    shell = std::make_unique<ShellFixture>();
    QVERIFY(shell->isValid());
    server = &shell->server();
    HttpServer::Response main;
    main.body = "<html><body><script>var ready = true;</script></body></html>";
    main.headers = {{"Set-Cookie", "srv=fromServer; Max-Age=3600; path=/"},
                    {"Set-Cookie", "srvSession=s1; path=/"}};
    server->setResponse("/main", main);
    server->setPage("/next", "<html><body>next</body></html>");
    HttpServer::Response secret;
    secret.body = "ok";
    secret.headers = {{"Set-Cookie", "ho=secret; HttpOnly; Max-Age=86400; path=/"}};
    server->setResponse("/ho", secret);
    HttpServer::Response redirect;
    redirect.status = 302;
    redirect.headers = {{"Set-Cookie", "hop=1; Max-Age=86400; path=/"}, {"Location", "/next"}};
    server->setResponse("/hop", redirect);
    HttpServer::Response nameless;
    nameless.body = "ok";
    nameless.headers = {{"Set-Cookie", "foo; path=/"}, {"Set-Cookie", "=x; path=/"}};
    server->setResponse("/nameless", nameless);
    QVERIFY(shell->start("/main"));
    window = shell->window();
    QVERIFY(ShellFixture::evaluate(window, "window.ready === true && typeof zel === 'object'")
                    .toBool());
}

void tst_CookieBridge::cleanup()
{
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
#endif
    shell.reset();
    server = nullptr;
}

bool tst_CookieBridge::pageFetches(const QByteArray &path)
{
    ShellFixture::evaluate(window,
                           QStringLiteral("window.fetched = false; var x = new XMLHttpRequest();"
                                          " x.onloadend = function () { window.fetched = true; };"
                                          " x.open('GET', '%1'); x.send();")
                                   .arg(QString::fromLatin1(path)));
    return QTest::qWaitFor(
            [this] { return ShellFixture::evaluate(window, "window.fetched").toBool(); });
}

QByteArray tst_CookieBridge::sentWithNextRequest()
{
    server->clearRequests();
    if (!pageFetches("/next"))
        return "<no answer>";
    const QList<HttpServer::Request> sent = server->requestsFor("/next");
    return sent.isEmpty() ? QByteArray("<no request>") : sent.constLast().header("cookie");
}

QString tst_CookieBridge::getcookie(const QString &url, const QString &name)
{
    // Both values are filled in by one arg() call, so a `%2` inside the URL is not mistaken for
    // the second placeholder.
    const QVariant result = ShellFixture::evaluate(
            window, QString("zel.getcookie(%1, %2)").arg(quoted(url), quoted(name)));
    // QString treats null and empty as equal in comparisons, so callers cannot tell a missing
    // cookie from one with an empty value.
    return result.isNull() ? QString() : result.toString();
}

bool tst_CookieBridge::setcookie(const QString &url, const QString &cookies)
{
    const QVariant result = ShellFixture::evaluate(
            window, QString("zel.setcookie(%1, %2)").arg(quoted(url), quoted(cookies)));
    return result.toBool();
}

// The page writes a cookie and reads it back through the bridge in the same script, many times
// over: the bridge must never answer from a jar the write has not reached yet.
void tst_CookieBridge::getcookieSeesPageWriteAtOnce()
{
    const QString missed
            = ShellFixture::evaluate(window,
                                     "var missed = [];"
                                     " for (var i = 0; i < 40; ++i) {"
                                     "   document.cookie = 'fresh=v' + i + '; path=/';"
                                     "   if (zel.getcookie(location.href, 'fresh') !== 'v' + i)"
                                     "     missed.push(i);"
                                     " }"
                                     " missed.join(',')")
                      .toString();
    QVERIFY2(missed.isEmpty(), qPrintable(missed));
}

void tst_CookieBridge::getcookieReadsServerCookie()
{
    // The page must be using the shell's own jar class, not Qt's plain one.
    QVERIFY(qobject_cast<CookieJar *>(jar()));
    QCOMPARE(getcookie(pageUrl(), "srv"), QStringLiteral("fromServer"));
    QCOMPARE(getcookie(pageUrl(), "srvSession"), QStringLiteral("s1"));
    QCOMPARE(getcookie(pageUrl("/other/path"), "srv"), QStringLiteral("fromServer"));
    QCOMPARE(getcookie(pageUrl(), "SRV"), QString()); // names are case-sensitive
    // Compares inside the script with `===`, which shows that the page itself receives a string,
    // without the conversion in the helper.
    QVERIFY(ShellFixture::evaluate(window, "zel.getcookie(location.href, 'srv') === 'fromServer'")
                    .toBool());
}

void tst_CookieBridge::getcookieFirstOfSameName()
{
    const QString url = "http://www.example.com/app/page";
    QVERIFY(setcookie(url, "dup=parent; domain=.example.com; path=/app"));
    QVERIFY(setcookie(url, "dup=host; path=/app"));
    // Both cookies match this URL with the same path, so which comes first is the jar's choice.
    // The test takes the jar's first one as the expected answer instead of assuming an order.
    const QList<QNetworkCookie> sent = jar()->cookiesForUrl(QUrl(url));
    QCOMPARE(sent.size(), 2);
    QCOMPARE(getcookie(url, "dup"), QString::fromLatin1(sent.first().value()));

    QVERIFY(setcookie(url, "deep=inner; path=/app/page"));
    QVERIFY(setcookie(url, "deep=outer; path=/"));
    QCOMPARE(getcookie(url, "deep"), QStringLiteral("inner")); // the more specific path first
}

void tst_CookieBridge::getcookieNoMatch_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    QTest::newRow("cookie-for-another-path") << "http://www.example.com/"
                                             << "scoped";
    QTest::newRow("cookie-for-another-host") << "http://other.example.com/app/"
                                             << "scoped";
    QTest::newRow("unknown-name") << "http://www.example.com/app/"
                                  << "missing";
    QTest::newRow("empty-url") << ""
                               << "scoped";
    QTest::newRow("not-a-url") << "::::"
                               << "scoped";
}

void tst_CookieBridge::getcookieNoMatch()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QVERIFY(setcookie("http://www.example.com/app/", "scoped=1; path=/app"));
    // Proves that the cookie is there, so an empty answer below comes from the row's URL or name
    // and not from a failed store.
    QCOMPARE(getcookie("http://www.example.com/app/", "scoped"), QStringLiteral("1"));
    const QVariant result = ShellFixture::evaluate(
            window, QString("zel.getcookie(%1, %2)").arg(quoted(url), quoted(name)));
    QVERIFY2(result.toString().isEmpty(), qPrintable(result.toString()));
}

// `stored` must be listed in sorted order, since the test sorts what the jar returns before
// comparing.
void tst_CookieBridge::setcookie_data()
{
    QTest::addColumn<QString>("cookies");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("one-cookie") << "a=1; Max-Age=60" << true << QStringList {"a=1"};
    QTest::newRow("two-cookies-on-two-lines")
            << "a=1; Max-Age=60\nb=2; path=/" << true << QStringList {"a=1", "b=2"};
    QTest::newRow("empty-text") << "" << false << QStringList();
    QTest::newRow("text-without-cookie") << "just words" << false << QStringList();
    // The URL used by the test is on cookies.example.com, which lies outside this domain.
    QTest::newRow("foreign-domain-refused")
            << "a=1; domain=.elsewhere.test" << false << QStringList();
    // The date has long passed, so there is nothing to keep and the call answers false.
    QTest::newRow("expired-cookie-stores-nothing")
            << "a=1; expires=Thu, 01-Jan-1970 00:00:01 GMT" << false << QStringList();
}

void tst_CookieBridge::setcookie()
{
    QFETCH(QString, cookies);
    QFETCH(bool, result);
    QFETCH(QStringList, stored);

    const QString url = "http://cookies.example.com/";
    QCOMPARE(setcookie(url, cookies), result);
    QStringList sent = namesAndValues(jar()->cookiesForUrl(QUrl(url)));
    sent.sort();
    QCOMPARE(sent, stored);
}

void tst_CookieBridge::setcookieSentOnNextRequest()
{
    QVERIFY(setcookie(pageUrl(), "fromScript=js1; Max-Age=3600; path=/"));
    server->clearRequests();
    QSignalSpy served(server, &HttpServer::requestServed);
    ShellFixture::evaluate(window,
                           "var x = new XMLHttpRequest(); x.open('GET', '/next'); x.send();");
    QTRY_VERIFY(!server->requestsFor("/next").isEmpty());
    const QByteArray cookieHeader = server->requestsFor("/next").constFirst().header("cookie");
    QVERIFY2(cookieHeader.contains("fromScript=js1") && cookieHeader.contains("srv=fromServer"),
             cookieHeader.constData());
}

#if defined(OSTRELLE_ENGINE_WEBKIT)
void tst_CookieBridge::setcookieUnderPrivateBrowsing()
{
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, true);
    QVERIFY(!setcookie(pageUrl(), "hidden=1; Max-Age=60"));
    QCOMPARE(getcookie(pageUrl(), "srv"), QString());
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
    QCOMPARE(getcookie(pageUrl(), "hidden"), QString());
    QCOMPARE(getcookie(pageUrl(), "srv"), QStringLiteral("fromServer"));
}
#endif

void tst_CookieBridge::deletecookieEverything()
{
    QVERIFY(setcookie("http://www.example.com/", "a=1; Max-Age=60"));
    QCOMPARE(ShellFixture::evaluate(window, "zel.deletecookie('', '')").toBool(), false);
    QVERIFY(jar()->cookiesForUrl(QUrl(pageUrl())).isEmpty());
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // The engine's store may tell of the cookie it was just sent after the deletion, and then
    // of its removal: for that moment the jar holds it again.
    QTRY_VERIFY(jar()->cookiesForUrl(QUrl("http://www.example.com/")).isEmpty());
#else
    QVERIFY(jar()->cookiesForUrl(QUrl("http://www.example.com/")).isEmpty());
#endif
    QCOMPARE(ShellFixture::evaluate(window, "zel.deletecookie('')").toBool(), false);
}

void tst_CookieBridge::deletecookieByUrl()
{
    QVERIFY(setcookie("http://www.example.com/", "keep=1; Max-Age=60"));
    QCOMPARE(ShellFixture::evaluate(window, "zel.deletecookie(location.href)").toBool(), true);
    QCOMPARE(getcookie(pageUrl(), "srv"), QString());
    QCOMPARE(getcookie(pageUrl(), "srvSession"), QString());
    QCOMPARE(getcookie("http://www.example.com/", "keep"), QStringLiteral("1"));
    // The first call removed every cookie for this URL, so the second finds none and answers
    // false.
    QCOMPARE(ShellFixture::evaluate(window, "zel.deletecookie(location.href)").toBool(), false);

    // The next request of the page no longer carries them.
    ShellFixture::evaluate(window,
                           "var x = new XMLHttpRequest(); x.open('GET', '/next'); x.send();");
    // The record needs no clearing here: the server is new for this test and "/next" has not been
    // requested before.
    QTRY_VERIFY(!server->requestsFor("/next").isEmpty());
    QCOMPARE(server->requestsFor("/next").constFirst().header("cookie"), QByteArray());
}

void tst_CookieBridge::deletecookieByUrlAndName()
{
    QCOMPARE(ShellFixture::evaluate(window, "zel.deletecookie(location.href, 'srv')").toBool(),
             true);
    QCOMPARE(getcookie(pageUrl(), "srv"), QString());
    QCOMPARE(getcookie(pageUrl(), "srvSession"), QStringLiteral("s1"));
    QCOMPARE(ShellFixture::evaluate(window, "zel.deletecookie(location.href, 'srv')").toBool(),
             false);
    // `srvSession` still exists, but not for this host, so nothing matches.
    QCOMPARE(ShellFixture::evaluate(window, "zel.deletecookie('http://other.test/', 'srvSession')")
                     .toBool(),
             false);
}

void tst_CookieBridge::deletecookieByNameOnly()
{
    QVERIFY(setcookie("http://www.example.com/", "srv=elsewhere; Max-Age=60"));
    // An empty URL with a name removes that name on every host, and here the answer is true,
    // unlike the call with both arguments empty.
    QCOMPARE(ShellFixture::evaluate(window, "zel.deletecookie('', 'srv')").toBool(), true);
    QCOMPARE(getcookie(pageUrl(), "srv"), QString());
    QCOMPARE(getcookie("http://www.example.com/", "srv"), QString());
    QCOMPARE(getcookie(pageUrl(), "srvSession"), QStringLiteral("s1"));
}

void tst_CookieBridge::documentCookieLeavesHttpOnly_data()
{
    QTest::addColumn<QString>("write");

    QTest::newRow("replace") << "ho=evil; max-age=86400; path=/";
    QTest::newRow("expire") << "ho=; max-age=0; path=/";
    QTest::newRow("replace-without-path") << "ho=evil";
}

// The server's HttpOnly cookie is the server's alone: a page's script neither replaces nor
// removes it, in the jar or in what is sent, also after the next change of the jar.
void tst_CookieBridge::documentCookieLeavesHttpOnly()
{
    QFETCH(QString, write);
    QVERIFY(pageFetches("/ho"));
    QTRY_COMPARE(getcookie(pageUrl(), "ho"), QStringLiteral("secret"));
    ShellFixture::evaluate(window, QStringLiteral("document.cookie = %1").arg(quoted(write)));
    QVERIFY(setcookie(pageUrl(), "other=1; path=/"));
    QCOMPARE(getcookie(pageUrl(), "ho"), QStringLiteral("secret"));
    const QByteArray sent = sentWithNextRequest();
    QVERIFY2(sent.contains("ho=secret") && !sent.contains("ho=evil"), sent.constData());
    for (const QNetworkCookie &cookie : jar()->cookiesForUrl(QUrl(pageUrl()))) {
        if (cookie.name() == "ho")
            QVERIFY(cookie.isHttpOnly());
    }
}

// setcookie sets cookies as the server would: it may replace an HttpOnly cookie.
void tst_CookieBridge::setcookieReplacesHttpOnly()
{
    QVERIFY(pageFetches("/ho"));
    QTRY_COMPARE(getcookie(pageUrl(), "ho"), QStringLiteral("secret"));
    QVERIFY(setcookie(pageUrl(), "ho=service; HttpOnly; path=/"));
    QCOMPARE(getcookie(pageUrl(), "ho"), QStringLiteral("service"));
    const QByteArray sent = sentWithNextRequest();
    QVERIFY2(sent.contains("ho=service") && !sent.contains("ho=secret"), sent.constData());
}

// The cookies of an answer that sends the page on (a redirect) are kept like any answer's.
void tst_CookieBridge::redirectCookiesKept()
{
    QVERIFY(pageFetches("/hop"));
    QTRY_COMPARE(getcookie(pageUrl(), "hop"), QStringLiteral("1"));
}

// A cookie without a name (Set-Cookie: foo, =x) is kept by neither engine: the page does not
// see it once the shell has, and no request carries it.
void tst_CookieBridge::namelessCookiesKeptNowhere()
{
    QVERIFY(pageFetches("/nameless"));
    ShellFixture::evaluate(window, "document.cookie = 'bare'; document.cookie = '=y';");
    QVERIFY(setcookie(pageUrl(), "named=1; path=/"));
    QTRY_COMPARE(ShellFixture::evaluate(window, "document.cookie").toString(),
                 QStringLiteral("srv=fromServer; srvSession=s1; named=1"));
    const QByteArray sent = sentWithNextRequest();
    QCOMPARE(sent, QByteArray("srv=fromServer; srvSession=s1; named=1"));
    for (const QNetworkCookie &cookie : jar()->cookiesForUrl(QUrl(pageUrl())))
        QVERIFY2(!cookie.name().isEmpty(), cookie.value().constData());
}

// 200 writes of one host: QtWebKit keeps the newest 180 (the jar's limit), Chromium trims to
// 150 on top of it; either way the jar, and so the file, holds what the page sees.
void tst_CookieBridge::floodOfWritesJarAsPage()
{
    ShellFixture::evaluate(window,
                           "for (var i = 0; i < 200; ++i)"
                           " document.cookie = 'f' + i + '=' + i + '; max-age=86400; path=/';");
    const auto jarNames = [this] {
        QStringList names = namesAndValues(jar()->cookiesForUrl(QUrl(pageUrl())));
        names.sort();
        return names;
    };
    const auto pageNames = [this] {
        QStringList names
                = ShellFixture::evaluate(window, "document.cookie").toString().split("; ");
        names.sort();
        return names;
    };
    QTRY_COMPARE(jarNames(), pageNames());
    const QStringList held = jarNames();
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QCOMPARE(held.size(), CookieJar::maxCookiesPerDomain);
    QVERIFY(held.contains("f20=20") && !held.contains("f19=19"));
#else
    QVERIFY2(held.size() >= 150 && held.size() <= CookieJar::maxCookiesPerDomain,
             qPrintable(QString::number(held.size())));
#endif
}

ZEL_SHELL_TEST_MAIN(tst_CookieBridge)
#include "tst_cookiebridge.moc"
