#include "cookies/cookiejar.h"
#include "engine/webengine/cookiestoresync.h"
#include "netpage.h"
#include "support/httpserver.h"
#include "support/temphome.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

class tst_CookieStoreSync : public QObject
{
    Q_OBJECT
public:
    tst_CookieStoreSync()
    {
        // A host with a registrable domain of its own, for domain cookies, on the test's server.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        flags += " --host-resolver-rules=\"MAP *.ostrelle.test 127.0.0.1\"";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    }
    enum Action { ShellSet, ShellRemove, ShellClear, ShellExpire, BridgeSet, BridgeDelete };
    Q_ENUM(Action)

private slots:
    void init();
    void cleanup();

    void attachOncePerJar();
    void jarCookiesAtStartSentOnFirstRequest();
    void responseCookiesReachJar();
    void documentCookieSeenBySynchronousRead_data();
    void documentCookieSeenBySynchronousRead();
    void documentCookieWritesMeasured();
    void jarChangesSentOnNextRequest_data();
    void jarChangesSentOnNextRequest();
    void jarPolicyRefusesEngineCookie();
    void serverChangeAfterPageWriteKept_data();
    void serverChangeAfterPageWriteKept();
    void laterJarChangeBringsNothingBack();
    void pageWriteNeverReplacesHttpOnly_data();
    void pageWriteNeverReplacesHttpOnly();
    void jarOrderSentAfterRestarts();
    void hostAndDomainCookieOrderAfterRestarts();
    void namelessCookieLeavesStore();
    void floodOfWritesLeavesJarAsStore();
    void cookieStoreRefusesStaysInJar_data();
    void cookieStoreRefusesStaysInJar();

private:
    void start();
    void makeJarAndProfile();
    // Tears down the store and the jar as the program quits, and starts anew from the file;
    // answers the Cookie header of the new start's first request.
    QByteArray restart();
    // Page script that writes document.cookie and tells the sync of it, as the shell's setter
    // does in the trusted document.
    static QString pageWrite(const QString &text);
    QString jarValue(const QString &name) const;
    // The page asks the server for /probe, after `first` (script ending in a comma).
    QString fetchProbe(const QString &first = QString());
    QByteArray lastCookieHeader(const QByteArray &path) const;
    QString answerBridge(const QString &text);

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEngineView> m_view;
    CookieJar *m_jar = nullptr;
    NetPage *m_page = nullptr;
    CookieStoreSync *m_sync = nullptr;
};

void tst_CookieStoreSync::init()
{
    m_home = std::make_unique<TempHome>();
    m_server = std::make_unique<HttpServer>();
    m_server->setPage("/page", "<p>page</p>");
    HttpServer::Response login;
    login.body = "<p>signed in</p>";
    login.headers = {{"Set-Cookie", "sid=abc; HttpOnly; Path=/"},
                     {"Set-Cookie", "theme=dark; Max-Age=3600; Path=/"}};
    m_server->setResponse("/login", login);
    HttpServer::Response probe;
    probe.contentType = "text/plain";
    probe.body = "ok";
    m_server->setResponse("/probe", probe);
    HttpServer::Response newSid;
    newSid.body = "ok";
    newSid.headers = {{"Set-Cookie", "sid=NEW; Max-Age=86400; Path=/"}};
    m_server->setResponse("/newsid", newSid);
    HttpServer::Response logout;
    logout.body = "ok";
    logout.headers = {{"Set-Cookie", "tok=server; Max-Age=86400; Path=/"},
                      {"Set-Cookie", "sid=; Max-Age=0; Path=/"}};
    m_server->setResponse("/logout", logout);
    HttpServer::Response secret;
    secret.body = "ok";
    secret.headers = {{"Set-Cookie", "ho=secret; HttpOnly; Max-Age=86400; Path=/"}};
    m_server->setResponse("/ho", secret);
    HttpServer::Response nameless;
    nameless.body = "ok";
    nameless.headers = {{"Set-Cookie", "foo; Path=/"}, {"Set-Cookie", "=x; Path=/"}};
    m_server->setResponse("/nameless", nameless);
    makeJarAndProfile();
}

void tst_CookieStoreSync::makeJarAndProfile()
{
    static int profiles = 0;
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_jar = new CookieJar(nullptr, QStringLiteral("zelcookie.ini"));
    m_manager->setCookieJar(m_jar);
    // A profile of its own for each case: its store starts empty, as the program's does.
    m_profile = std::make_unique<QWebEngineProfile>(QStringLiteral("net%1").arg(++profiles));
}

QByteArray tst_CookieStoreSync::restart()
{
    if (m_sync && !m_sync->flush())
        return "<the store did not answer>";
    m_view.reset();
    m_page = nullptr;
    m_profile.reset();
    m_manager.reset();
    m_sync = nullptr;
    m_jar = nullptr;
    m_server->clearRequests();
    makeJarAndProfile();
    start();
    if (!m_page->loadAndWait(m_server->url("/page")))
        return "<the page did not load>";
    return lastCookieHeader("/page");
}

QString tst_CookieStoreSync::pageWrite(const QString &text)
{
    return QStringLiteral("document.cookie = '%1'; prompt('write|%1');").arg(text);
}

void tst_CookieStoreSync::cleanup()
{
    m_view.reset();
    m_page = nullptr;
    // The pages go before their profile; the manager takes the jar and the sync along.
    m_profile.reset();
    m_manager.reset();
    m_sync = nullptr;
    m_jar = nullptr;
    m_server.reset();
    m_home.reset();
}

void tst_CookieStoreSync::start()
{
    m_sync = CookieStoreSync::attach(m_profile.get(), m_manager.get());
    QVERIFY(m_sync);
    m_view = std::make_unique<QWebEngineView>();
    m_page = new NetPage(m_profile.get(), m_view.get());
    m_view->setPage(m_page);
    m_page->setPromptHandler([this](const QString &text) { return answerBridge(text); });
}

// The shell's bridge calls as the page makes them: settle, getcookie|url|name,
// setcookie|url|text, deletecookie|url|name.
QString tst_CookieStoreSync::answerBridge(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('|'));
    const QString call = parts.value(0);
    // What the page half of getcookie sends first: returning from it lets the engine tell the
    // store of the page's last writes.
    if (call == QLatin1String("settle"))
        return QString();
    if (call == QLatin1String("write")) {
        m_sync->takePageWrite(QNetworkCookie::parseCookies(text.mid(6).toUtf8()), m_page->url());
        return QString();
    }
    if (call == QLatin1String("getcookie")) {
        for (const QNetworkCookie &cookie : m_jar->cookiesForUrl(QUrl(parts.value(1)))) {
            if (QString::fromLatin1(cookie.name()) == parts.value(2))
                return QString::fromLatin1(cookie.value());
        }
        return QStringLiteral("<none>");
    }
    if (call == QLatin1String("setcookie"))
        return m_jar->setCookiesFromResponse(
                       QNetworkCookie::parseCookies(parts.value(2).toLatin1()),
                       QUrl(parts.value(1)))
                ? QStringLiteral("true")
                : QStringLiteral("false");
    if (call == QLatin1String("deletecookie"))
        return m_jar->removeCookies(parts.value(2), parts.value(1)) ? QStringLiteral("true")
                                                                    : QStringLiteral("false");
    return QString();
}

QString tst_CookieStoreSync::fetchProbe(const QString &first)
{
    return m_page->runAsync(first + QStringLiteral("fetch('/probe').then(r => r.text())"));
}

QString tst_CookieStoreSync::jarValue(const QString &name) const
{
    for (const QNetworkCookie &cookie : m_jar->storedCookies()) {
        if (QString::fromLatin1(cookie.name()) == name)
            return QString::fromLatin1(cookie.value());
    }
    return QString();
}

QByteArray tst_CookieStoreSync::lastCookieHeader(const QByteArray &path) const
{
    const QList<HttpServer::Request> requests = m_server->requestsFor(path);
    return requests.isEmpty() ? QByteArray("<no request>") : requests.last().header("cookie");
}

void tst_CookieStoreSync::attachOncePerJar()
{
    CookieStoreSync *first = CookieStoreSync::attach(m_profile.get(), m_manager.get());
    QVERIFY(first);
    QCOMPARE(CookieStoreSync::attach(m_profile.get(), m_manager.get()), first);
    QCOMPARE(first->parent(), m_manager.get());
    QCOMPARE(m_profile->persistentCookiesPolicy(), QWebEngineProfile::NoPersistentCookies);

    QNetworkAccessManager plain;
    QCOMPARE(CookieStoreSync::attach(m_profile.get(), &plain), nullptr);
}

// The cookie file's cookies, HttpOnly ones too, go out with the very first request.
void tst_CookieStoreSync::jarCookiesAtStartSentOnFirstRequest()
{
    {
        CookieJar previousRun(nullptr, QStringLiteral("zelcookie.ini"));
        const QUrl site = m_server->url("/");
        QVERIFY(previousRun.setCookiesFromUrl(
                QNetworkCookie::parseCookies("keep=1; Max-Age=3600; Path=/"), site));
        QVERIFY(previousRun.setCookiesFromResponse(
                QNetworkCookie::parseCookies("hidden=2; Max-Age=3600; HttpOnly; Path=/"), site));
    } // written to the file as the program quits
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/page")));
    QCOMPARE(m_server->requests().size(), 1);
    const QByteArray sent = lastCookieHeader("/page");
    QVERIFY2(sent.contains("keep=1") && sent.contains("hidden=2"), sent.constData());
}

void tst_CookieStoreSync::responseCookiesReachJar()
{
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/login")));
    QTRY_COMPARE(jarValue(QStringLiteral("sid")), QStringLiteral("abc"));
    QTRY_COMPARE(jarValue(QStringLiteral("theme")), QStringLiteral("dark"));
    for (const QNetworkCookie &cookie : m_jar->storedCookies()) {
        if (cookie.name() == "sid") {
            QVERIFY(cookie.isHttpOnly());
            QVERIFY(cookie.isSessionCookie());
            QCOMPARE(cookie.domain(), QStringLiteral("127.0.0.1"));
        } else {
            QVERIFY(!cookie.isSessionCookie());
            const qint64 left = QDateTime::currentDateTimeUtc().secsTo(cookie.expirationDate());
            QVERIFY2(left > 3000 && left <= 3600, QByteArray::number(left).constData());
        }
    }
    // Nothing came back to the store as a change of the jar's own: the page still sees one
    // cookie it can read, and the server gets each once.
    QCOMPARE(m_page->run(QStringLiteral("document.cookie")).toString(),
             QStringLiteral("theme=dark"));
    QCOMPARE(fetchProbe(), QStringLiteral("ok"));
    const QByteArray sent = lastCookieHeader("/probe");
    QCOMPARE(sent.count("sid=abc"), 1);
    QCOMPARE(sent.count("theme=dark"), 1);
}

void tst_CookieStoreSync::documentCookieSeenBySynchronousRead_data()
{
    QTest::addColumn<QString>("writes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("new-cookie") << "document.cookie = 'a=1';"
                                << "a"
                                << "1";
    QTest::newRow("replaced-value") << "document.cookie = 'a=1'; document.cookie = 'a=2';"
                                    << "a"
                                    << "2";
    QTest::newRow("removed-by-max-age")
            << "document.cookie = 'a=1'; document.cookie = 'a=; max-age=0';"
            << "a"
            << "<none>";
    QTest::newRow("persistent-with-path") << "document.cookie = 'p=3; path=/; max-age=3600';"
                                          << "p"
                                          << "3";
}

// The page writes and at once asks the shell, synchronously, for what it wrote.
void tst_CookieStoreSync::documentCookieSeenBySynchronousRead()
{
    QFETCH(QString, writes);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/page")));
    const QString answer
            = m_page->run(writes
                          + QStringLiteral("prompt('settle'); prompt('getcookie|' + location.href "
                                           "+ '|%1');")
                                    .arg(name))
                      .toString();
    QCOMPARE(answer, expected);
    QCOMPARE(jarValue(name).isEmpty(), expected == QLatin1String("<none>"));
}

// How often the store has not told of a write yet when a synchronous call runs right after it,
// and that one call that returns first (the settle call) is enough.
void tst_CookieStoreSync::documentCookieWritesMeasured()
{
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/page")));
    // Within the jar's limit for one host; each round's cookies are removed after it.
    const int writes = 80;
    const int rounds = 2;
    const auto round = [&](const QString &prefix, const QString &beforeRead) {
        const int hits = m_page->run(QStringLiteral("var hits = 0; for (var i = 0; i < %1; ++i) {"
                                                    "  document.cookie = '%2' + i + '=' + i; %3"
                                                    "  if (prompt('getcookie|' + location.href + "
                                                    "'|%2' + i) == String(i)) ++hits; } hits")
                                             .arg(writes)
                                             .arg(prefix, beforeRead))
                                 .toInt();
        m_page->run(QStringLiteral("for (var i = 0; i < %1; ++i) document.cookie = '%2' + i + "
                                   "'=; max-age=0'")
                            .arg(writes)
                            .arg(prefix));
        return hits;
    };
    int direct = 0;
    int settled = 0;
    for (int r = 0; r < rounds; ++r) {
        direct += round(QStringLiteral("d%1x").arg(r), QString());
        settled += round(QStringLiteral("s%1x").arg(r), QStringLiteral("prompt('settle');"));
    }
    qInfo("document.cookie, then at once a synchronous read through the jar: %d of %d writes "
          "there; with one synchronous call between them: %d of %d",
          direct, writes * rounds, settled, writes * rounds);
    QCOMPARE(settled, writes * rounds);
}

void tst_CookieStoreSync::jarChangesSentOnNextRequest_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<bool>("sent");

    QTest::newRow("set-by-shell") << ShellSet << QByteArray("s=1") << true;
    QTest::newRow("removed-by-shell-by-name") << ShellRemove << QByteArray("theme=dark") << false;
    QTest::newRow("removed-by-shell-httponly") << ShellRemove << QByteArray("sid=abc") << false;
    QTest::newRow("jar-cleared") << ShellClear << QByteArray("theme=dark") << false;
    QTest::newRow("replaced-by-expired") << ShellExpire << QByteArray("theme=dark") << false;
    QTest::newRow("set-from-page-bridge") << BridgeSet << QByteArray("b=2") << true;
    QTest::newRow("deleted-from-page-bridge") << BridgeDelete << QByteArray("sid=abc") << false;
}

void tst_CookieStoreSync::jarChangesSentOnNextRequest()
{
    QFETCH(Action, action);
    QFETCH(QByteArray, cookie);
    QFETCH(bool, sent);
    start();
    // The response's cookies are in the jar first: the removals have something to remove.
    QVERIFY(m_page->loadAndWait(m_server->url("/login")));
    QTRY_VERIFY(!jarValue(QStringLiteral("sid")).isEmpty()
                && !jarValue(QStringLiteral("theme")).isEmpty());
    const QString site = m_server->url("/").toString();
    const QByteArray name = cookie.left(cookie.indexOf('='));
    QString script;
    switch (action) {
    case ShellSet:
        QVERIFY(m_jar->setCookiesFromUrl(QNetworkCookie::parseCookies(cookie), QUrl(site)));
        break;
    case ShellRemove:
        QVERIFY(m_jar->removeCookies(QString::fromLatin1(name), site));
        break;
    case ShellClear:
        m_jar->removeCookies(QString(), QString());
        break;
    case ShellExpire:
        m_jar->setCookiesFromUrl(QNetworkCookie::parseCookies(name + "=; Max-Age=0; Path=/"),
                                 QUrl(site));
        break;
    case BridgeSet:
        script = QStringLiteral("prompt('setcookie|%1|%2'), ")
                         .arg(site, QString::fromLatin1(cookie));
        break;
    case BridgeDelete:
        script = QStringLiteral("prompt('deletecookie|%1|%2'), ")
                         .arg(site, QString::fromLatin1(name));
        break;
    }
    // The page's request follows the change at once, in the same script for the bridge's.
    QCOMPARE(fetchProbe(script), QStringLiteral("ok"));
    QCOMPARE(jarValue(QString::fromLatin1(name)).isEmpty(), !sent);
    const QByteArray header = lastCookieHeader("/probe");
    QVERIFY2(header.contains(cookie) == sent, header.constData());
    if (!sent && action != ShellClear) {
        // Only the one cookie went.
        QVERIFY2(header.contains(name == "sid" ? "theme=dark" : "sid=abc"), header.constData());
    }
}

// The jar decides what is kept: a cookie from a host it blocks leaves the store too.
void tst_CookieStoreSync::jarPolicyRefusesEngineCookie()
{
    m_jar->setBlockedCookies({QStringLiteral("127.0.0.1")});
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/login")));
    QVERIFY(m_sync->flush());
    QVERIFY(m_jar->storedCookies().isEmpty());
    QCOMPARE(fetchProbe(), QStringLiteral("ok"));
    QCOMPARE(lastCookieHeader("/probe"), QByteArray());
}

void tst_CookieStoreSync::serverChangeAfterPageWriteKept_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("live");
    QTest::addColumn<QByteArray>("sentAfterRestart");

    const QString sync = QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', '%1', false);"
                                        " x.send();");
    QTest::newRow("page-clears-then-server-sets")
            << pageWrite("sid=OLD; max-age=86400; path=/") + QStringLiteral("prompt('settle');")
                    + pageWrite("sid=; max-age=0; path=/") + sync.arg("/newsid")
            << QStringList {"sid=NEW"} << QByteArray("sid=NEW");
    QTest::newRow("page-writes-then-server-logs-out")
            << pageWrite("tok=client; max-age=86400; path=/")
                    + pageWrite("sid=abc; max-age=86400; path=/") + sync.arg("/logout")
            << QStringList {"tok=server"} << QByteArray("tok=server");
    QTest::newRow("server-sets-right-after-page-write")
            << pageWrite("sid=page; max-age=86400; path=/") + sync.arg("/newsid")
            << QStringList {"sid=NEW"} << QByteArray("sid=NEW");
}

// What the server sets after a page's write is the newest word, in the jar, in the store and in
// the file, however late the store tells of the write.
void tst_CookieStoreSync::serverChangeAfterPageWriteKept()
{
    QFETCH(QString, script);
    QFETCH(QStringList, live);
    QFETCH(QByteArray, sentAfterRestart);
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/page")));
    m_page->run(script);
    QVERIFY(m_sync->flush());
    QStringList held;
    for (const QNetworkCookie &cookie : m_jar->storedCookies())
        held.append(QString::fromLatin1(cookie.name() + '=' + cookie.value()));
    QCOMPARE(held, live);
    QCOMPARE(fetchProbe(), QStringLiteral("ok"));
    QCOMPARE(lastCookieHeader("/probe"), sentAfterRestart);
    QCOMPARE(restart(), sentAfterRestart);
}

// A jar change long after a page's write and the server's answer to it sends the server's value,
// not the page's.
void tst_CookieStoreSync::laterJarChangeBringsNothingBack()
{
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/page")));
    m_page->run(pageWrite("tok=client; max-age=86400; path=/")
                + QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', '/logout', false);"
                                 " x.send();"));
    QVERIFY(m_sync->flush());
    QCOMPARE(jarValue("tok"), QStringLiteral("server"));
    // Past any time the sync may keep the page's write in mind.
    QTest::qWait(6000);
    QVERIFY(m_jar->setCookiesFromResponse(QNetworkCookie::parseCookies("other=1; Path=/"),
                                          m_server->url("/")));
    QCOMPARE(fetchProbe(), QStringLiteral("ok"));
    QCOMPARE(lastCookieHeader("/probe"), QByteArray("tok=server; other=1"));
    QCOMPARE(jarValue("tok"), QStringLiteral("server"));
}

void tst_CookieStoreSync::pageWriteNeverReplacesHttpOnly_data()
{
    QTest::addColumn<QString>("write");

    QTest::newRow("replace") << "ho=evil; max-age=86400; path=/";
    QTest::newRow("expire") << "ho=; max-age=0; path=/";
    QTest::newRow("replace-without-path") << "ho=evil";
}

// The server's HttpOnly cookie stays the server's, in the jar, in the store and in the file,
// also once the jar sends its next change to the store.
void tst_CookieStoreSync::pageWriteNeverReplacesHttpOnly()
{
    QFETCH(QString, write);
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/ho")));
    QTRY_COMPARE(jarValue("ho"), QStringLiteral("secret"));
    m_page->run(pageWrite(write));
    QVERIFY(m_sync->flush());
    QVERIFY(m_jar->setCookiesFromResponse(QNetworkCookie::parseCookies("other=1; Path=/"),
                                          m_server->url("/")));
    QCOMPARE(jarValue("ho"), QStringLiteral("secret"));
    QCOMPARE(fetchProbe(), QStringLiteral("ok"));
    QCOMPARE(lastCookieHeader("/probe"), QByteArray("ho=secret; other=1"));
    QCOMPARE(restart(), QByteArray("ho=secret"));
}

// The store gets the jar's cookies in the jar's order, and sends those of one path in it.
void tst_CookieStoreSync::jarOrderSentAfterRestarts()
{
    const QByteArray order = "z=1; a=2; m=3; b=4; y=5; c=6";
    {
        CookieJar previousRun(nullptr, QStringLiteral("zelcookie.ini"));
        for (const QByteArray &pair : order.split(';'))
            QVERIFY(previousRun.setCookiesFromResponse(
                    QNetworkCookie::parseCookies(pair.trimmed() + "; Max-Age=3600; Path=/"),
                    m_server->url("/")));
    }
    for (int run = 0; run < 3; ++run)
        QCOMPARE(restart(), order);
}

// One login cookie for the host alone and one of the same name for its whole domain: the server
// gets them in the order they were set, at every start.
void tst_CookieStoreSync::hostAndDomainCookieOrderAfterRestarts()
{
    const QUrl site = m_server->url("/", QStringLiteral("app.ostrelle.test"));
    {
        CookieJar previousRun(nullptr, QStringLiteral("zelcookie.ini"));
        QVERIFY(previousRun.setCookiesFromResponse(
                QNetworkCookie::parseCookies("sid=host; Max-Age=3600; Path=/"), site));
        QVERIFY(previousRun.setCookiesFromResponse(
                QNetworkCookie::parseCookies("sid=domain; Domain=ostrelle.test; Max-Age=3600; "
                                             "Path=/"),
                site));
        QCOMPARE(previousRun.storedCookies().size(), 2);
    }
    for (int run = 0; run < 4; ++run) {
        restart();
        m_server->clearRequests();
        QVERIFY(m_page->loadAndWait(m_server->url("/page", QStringLiteral("app.ostrelle.test"))));
        QCOMPARE(lastCookieHeader("/page"), QByteArray("sid=host; sid=domain"));
    }
}

// Qt reads no cookie without a name back from the file: the jar refuses them, and the store
// gives them up again, so the page keeps only what the next start has too.
void tst_CookieStoreSync::namelessCookieLeavesStore()
{
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/nameless")));
    m_page->run(pageWrite("bare") + pageWrite("=y") + pageWrite("named=1"));
    QVERIFY(m_sync->flush());
    QTRY_COMPARE(m_page->run(QStringLiteral("document.cookie")).toString(),
                 QStringLiteral("named=1"));
    QCOMPARE(m_jar->storedCookies().size(), 1);
}

// Chromium keeps 180 cookies of a site and then trims to 150, on top of the jar's limits: after
// a flood of writes the jar holds what the store holds, no more and no fewer.
void tst_CookieStoreSync::floodOfWritesLeavesJarAsStore()
{
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/page")));
    m_page->run(QStringLiteral("for (var i = 0; i < 200; ++i) {"
                               " var text = 'f' + i + '=' + i + '; max-age=86400; path=/';"
                               " document.cookie = text; prompt('write|' + text); }"));
    QVERIFY(m_sync->flush());
    const auto names = [](QStringList list) {
        list.sort();
        return list;
    };
    QStringList held;
    for (const QNetworkCookie &cookie : m_jar->storedCookies())
        held.append(QString::fromLatin1(cookie.name() + '=' + cookie.value()));
    QStringList seen = m_page->run(QStringLiteral("document.cookie")).toString().split("; ");
    qInfo("200 document.cookie writes of one host: the jar holds %d, the page sees %d",
          int(held.size()), int(seen.size()));
    QCOMPARE(names(held), names(seen));
    QVERIFY2(held.size() >= 150 && held.size() <= CookieJar::maxCookiesPerDomain,
             qPrintable(QString::number(held.size())));
    QCOMPARE(restart().split(';').size(), held.size());
}

void tst_CookieStoreSync::cookieStoreRefusesStaysInJar_data()
{
    QTest::addColumn<QByteArray>("refused");

    QTest::newRow("control-character") << QByteArray("ctl=a\x01b; Max-Age=3600; Path=/");
    QTest::newRow("secure-prefix-without-secure")
            << QByteArray("__Secure-x=1; Max-Age=3600; Path=/");
}

// A cookie the jar takes and Chromium refuses stays in the jar (nothing is lost), and the sync
// does not send it again and again.
void tst_CookieStoreSync::cookieStoreRefusesStaysInJar()
{
    QFETCH(QByteArray, refused);
    start();
    QVERIFY(m_page->loadAndWait(m_server->url("/page")));
    QVERIFY(m_jar->setCookiesFromResponse(QNetworkCookie::parseCookies(refused),
                                          m_server->url("/")));
    QVERIFY(m_sync->flush());
    QSignalSpy added(m_profile->cookieStore(), &QWebEngineCookieStore::cookieAdded);
    QVERIFY(m_sync->flush());
    QTest::qWait(300);
    QVERIFY2(added.count() <= 2, QByteArray::number(added.count()).constData());
    QCOMPARE(m_jar->storedCookies().size(), 1);
    QCOMPARE(fetchProbe(), QStringLiteral("ok"));
    QCOMPARE(lastCookieHeader("/probe"), QByteArray());
}

NET_TEST_MAIN(tst_CookieStoreSync)
#include "tst_cookiestoresync.moc"
