#include "support/programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QByteArray afterLoad = "<html><body><script>";
const QByteArray pageEnd = "</script></body></html>";

} // namespace

// Each case is one run of the program on the same home folder, in order.
class tst_CookiePersistence : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstRunSetsCookies();
    void cookiesSentOnFirstRequestOfNextRun();
    void deletionSavedByNormalQuit();
    void deletionBackWhenKilledAtOnce();
    void deletionSavedBeforeKill();
    void cookieFileIsPrivate();
    void logoutSurvivesKill_data();
    void logoutSurvivesKill();
    void serverWordAfterPageWriteSurvivesQuit_data();
    void serverWordAfterPageWriteSurvivesQuit();

private:
    // Starts the program; the page served at "/" is `script` wrapped in a document.
    void start(const QByteArray &script, const QList<QPair<QByteArray, QByteArray>> &headers = {});
    // A failed check in this helper returns from the helper only; the calling test function
    // carries on with its next line.
    void expectNormalQuit();
    void kill();
    QByteArray cookieFileText() const;
    QByteArray firstRequestCookies() const { return run.firstRequestCookies(); }
    QString cookieFile() const { return dataHome() + "/ostrelle/zelcookie.ini"; }
    QString dataHome() const { return run.home() + "/.local/share"; }

    // Must stay declared before server, which is a reference bound from it, because members are
    // initialised in the order of declaration.
    ProgramRun run {QStringLiteral(OSTRELLE_BIN)};
    HttpServer &server = run.server();
};

void tst_CookiePersistence::initTestCase()
{
    QVERIFY(run.isValid());
    QVERIFY(run.writeConfig("/", "title=Persistence\n"));
}

void tst_CookiePersistence::start(const QByteArray &script,
                                  const QList<QPair<QByteArray, QByteArray>> &headers)
{
    HttpServer::Response page;
    page.body = afterLoad + script + pageEnd;
    page.headers = headers;
    server.setResponse("/", page);
    server.setPage("/mark", "ok");
    QVERIFY2(run.start(), qPrintable(run.process().errorString()));
}

void tst_CookiePersistence::expectNormalQuit()
{
    QVERIFY(run.waitForExit());
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
}

void tst_CookiePersistence::kill()
{
    QProcess &process = run.process();
    process.kill(); // SIGKILL: no handler runs, the jar is not saved on the way out
    QVERIFY(process.waitForFinished(30000));
    // QProcess reports a process ended by a signal as CrashExit, so this also shows that the
    // program had not already quit by itself.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
}

QByteArray tst_CookiePersistence::cookieFileText() const
{
    QFile file(cookieFile());
    // A missing file gives a marker text without any cookie name. A check that a cookie is gone
    // would pass on it, so deletionSavedBeforeKill() also asks for a cookie that must still be
    // there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no cookie file>");
}

void tst_CookiePersistence::firstRunSetsCookies()
{
    // Cookies come from both sources, page script and response header. Only session lacks a
    // Max-Age, which makes it a session cookie that the next run must not send.
    start("zel.setcookie(location.href, 'fromScript=js1; Max-Age=86400; path=/');"
          "zel.setcookie(location.href, 'fromScript2=js2; Max-Age=86400; path=/');"
          "zel.quit();",
          {{"Set-Cookie", "fromServer=srv1; Max-Age=86400; path=/"},
           {"Set-Cookie", "session=s1; path=/"}});
    expectNormalQuit();
    // The first request leaves before the page could set anything, so a cookie here would mean
    // that the home folder was not fresh.
    QCOMPARE(firstRequestCookies(), QByteArray());
    QVERIFY(QFile::exists(cookieFile()));
}

void tst_CookiePersistence::cookiesSentOnFirstRequestOfNextRun()
{
    start("zel.quit();");
    expectNormalQuit();
    const QByteArray cookies = firstRequestCookies();
    QVERIFY2(cookies.contains("fromServer=srv1") && cookies.contains("fromScript=js1"),
             cookies.constData());
    QVERIFY2(!cookies.contains("session="), cookies.constData());
}

void tst_CookiePersistence::deletionSavedByNormalQuit()
{
    start("zel.deletecookie(location.href, 'fromServer'); zel.quit();");
    expectNormalQuit();
    // What was saved shows only in a new run, whose first request carries the cookies loaded from
    // the file.
    start("zel.quit();");
    expectNormalQuit();
    const QByteArray cookies = firstRequestCookies();
    QVERIFY2(!cookies.contains("fromServer=") && cookies.contains("fromScript=js1"),
             cookies.constData());
}

void tst_CookiePersistence::deletionBackWhenKilledAtOnce()
{
    // The cookie must be on disk beforehand, as its return after the kill can only come from the
    // file.
    QVERIFY2(cookieFileText().contains("fromScript=js1"), cookieFileText().constData());
    // The page holds the event loop after reporting, so the kill comes before the saver's
    // countdown can end: this is the window in which a removal is still lost.
    start("zel.deletecookie(location.href, 'fromScript');"
          "var gone = zel.getcookie(location.href, 'fromScript') === '';"
          "var x = new XMLHttpRequest(); x.open('GET', '/mark?gone=' + gone, false); x.send();"
          "for (;;) {}");
    QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor("/mark").isEmpty(), 60000);
    // The script reads the cookie back after removing it, so gone=true shows that the removal had
    // taken effect in memory before the kill.
    QCOMPARE(server.requestsFor("/mark").constFirst().target, QByteArray("/mark?gone=true"));
    kill();

    start("zel.quit();");
    expectNormalQuit();
    QVERIFY2(firstRequestCookies().contains("fromScript=js1"), firstRequestCookies().constData());
}

void tst_CookiePersistence::deletionSavedBeforeKill()
{
    // Without this starting point the wait below could succeed although no removal was ever saved.
    QVERIFY2(cookieFileText().contains("fromScript=js1"), cookieFileText().constData());
    start("zel.deletecookie(location.href, 'fromScript');");
    // The removal alone schedules the save.
    QTRY_VERIFY_WITH_TIMEOUT(!cookieFileText().contains("fromScript=")
                                     && cookieFileText().contains("fromScript2=js2"),
                             60000);
    kill();

    start("zel.quit();");
    expectNormalQuit();
    const QByteArray cookies = firstRequestCookies();
    // The equals sign matters: "fromScript=" does not match "fromScript2=js2", so the two cookies
    // can be told apart.
    QVERIFY2(!cookies.contains("fromScript=") && cookies.contains("fromScript2=js2"),
             cookies.constData());
}

void tst_CookiePersistence::cookieFileIsPrivate()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX modes only");
#else
    struct stat info;
    QVERIFY(::stat(QFile::encodeName(cookieFile()).constData(), &info) == 0);
    // The mask drops the file type bits: a regular file's mode 0100600 becomes 0600, read and
    // write for the owner alone.
    QCOMPARE(int(info.st_mode & 0777), 0600);
    // The folder that holds the file is checked too; 0700 keeps other users from listing or
    // entering it.
    QVERIFY(::stat(QFile::encodeName(QFileInfo(cookieFile()).path()).constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 0777), 0700);
#endif
}

void tst_CookiePersistence::logoutSurvivesKill_data()
{
    QTest::addColumn<QByteArray>("logout"); // page script
    QTest::addColumn<QByteArray>("setCookie"); // header of /logout, for a server logout

    // The request is synchronous, so the answer with its Set-Cookie header has arrived before the
    // script goes on to report at /mark.
    const QByteArray byServer = "var l = new XMLHttpRequest(); l.open('GET', '/logout', false);"
                                "l.send();";
    QTest::newRow("set-cookie-max-age-0") << byServer << QByteArray("sid=; Max-Age=0; path=/");
    QTest::newRow("set-cookie-expires-in-the-past")
            << byServer << QByteArray("sid=; expires=Thu, 01 Jan 1970 00:00:01 GMT; path=/");
    QTest::newRow("document-cookie") << QByteArray(
            "document.cookie = 'sid=; expires=Thu, 01 Jan 1970 00:00:01 GMT; path=/';")
                                     << QByteArray();
    QTest::newRow("zel-setcookie")
            << QByteArray("zel.setcookie(location.href, 'sid=; Max-Age=0; path=/');")
            << QByteArray();
}

// Log in, let the save happen, log out, let the deferred save happen, crash: the login is gone
// at the next start.
void tst_CookiePersistence::logoutSurvivesKill()
{
    QFETCH(QByteArray, logout);
    QFETCH(QByteArray, setCookie);
    HttpServer::Response logoutPage;
    logoutPage.body = "bye";
    // Rows that log out in script leave this empty, and /logout then carries no cookie header.
    if (!setCookie.isEmpty())
        logoutPage.headers = {{"Set-Cookie", setCookie}};
    server.setResponse("/logout", logoutPage);
    // The page asks again 100 ms after each answer other than "logout", which leaves the test in
    // control of the moment of logout.
    server.setPage("/go", "wait");
    // The page asks the test when to log out.
    start("function poll() {"
          "  var x = new XMLHttpRequest(); x.open('GET', '/go?' + Date.now(), true);"
          "  x.onload = function () {"
          "    if (x.responseText !== 'logout') { setTimeout(poll, 100); return; }"
                  + logout
                  + "    var d = new XMLHttpRequest(); d.open('GET', '/mark', false); d.send();"
                    "  };"
                    "  x.send();"
                    "}"
                    "poll();",
          {{"Set-Cookie", "sid=login; Max-Age=86400; path=/"}});
    // The login must have reached the file first; otherwise its absence later would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(cookieFileText().contains("sid=login"), 60000);
    server.setPage("/go", "logout");
    // The page requests /mark only after the logout statement in the same handler, so the logout
    // has run by now. It also stops polling from here on.
    QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor("/mark").isEmpty(), 60000);
    // The logout alone schedules the save.
    QTRY_VERIFY_WITH_TIMEOUT(!cookieFileText().contains("sid="), 60000);
    kill();

    // Called without headers, start() replaces the "/" response that set sid=login, so this run is
    // not logged in anew.
    start("zel.quit();");
    expectNormalQuit();
    QVERIFY2(!firstRequestCookies().contains("sid="), firstRequestCookies().constData());
    // An unrelated cookie must still be sent; this rules out that sid is gone merely because the
    // whole jar was lost.
    QVERIFY2(firstRequestCookies().contains("fromScript2=js2"), firstRequestCookies().constData());
}

void tst_CookiePersistence::serverWordAfterPageWriteSurvivesQuit_data()
{
    QTest::addColumn<QByteArray>("pageWrites");
    QTest::addColumn<QList<QByteArray>>("serverSets");
    QTest::addColumn<QList<QByteArray>>("sentNext");
    QTest::addColumn<QList<QByteArray>>("notSentNext");

    QTest::newRow("page-clears-then-server-logs-in")
            << QByteArray("document.cookie = 'sid=; max-age=0; path=/';")
            << QList<QByteArray> {"sid=NEW; Max-Age=86400; path=/"} << QList<QByteArray> {"sid=NEW"}
            << QList<QByteArray> {"sid=old"};
    QTest::newRow("page-writes-then-server-logs-out")
            << QByteArray("document.cookie = 'tok=client; max-age=86400; path=/';"
                          "document.cookie = 'sid=abc; max-age=86400; path=/';")
            << QList<QByteArray> {"tok=server; Max-Age=86400; path=/", "sid=; Max-Age=0; path=/"}
            << QList<QByteArray> {"tok=server"} << QList<QByteArray> {"tok=client", "sid="};
}

// The page writes a cookie, the server's answer right after it changes the same cookie, and the
// page quits: the next start sends the server's word.
void tst_CookiePersistence::serverWordAfterPageWriteSurvivesQuit()
{
    QFETCH(QByteArray, pageWrites);
    QFETCH(QList<QByteArray>, serverSets);
    QFETCH(QList<QByteArray>, sentNext);
    QFETCH(QList<QByteArray>, notSentNext);
    HttpServer::Response answer;
    answer.body = "ok";
    for (const QByteArray &header : serverSets)
        answer.headers.append({"Set-Cookie", header});
    server.setResponse("/answer", answer);
    start(pageWrites
                  + "var x = new XMLHttpRequest(); x.open('GET', '/answer', false); x.send();"
                    "zel.quit();",
          {{"Set-Cookie", "sid=old; Max-Age=86400; path=/"}});
    expectNormalQuit();

    start("zel.quit();");
    expectNormalQuit();
    const QByteArray sent = firstRequestCookies();
    for (const QByteArray &cookie : sentNext)
        QVERIFY2(sent.contains(cookie), sent.constData());
    for (const QByteArray &cookie : notSentNext)
        QVERIFY2(!sent.contains(cookie), sent.constData());
}

// The test needs an event loop for its server and the child process, but no GUI of its own.
QTEST_GUILESS_MAIN(tst_CookiePersistence)
#include "tst_cookiepersistence.moc"
