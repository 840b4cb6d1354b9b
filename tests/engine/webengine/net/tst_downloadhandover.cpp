/*
 * Runs a page against a local HTTP server and checks which of two ways each download takes. A
 * plain link must come out of DownloadHandover as a network reply made by a separate
 * QNetworkAccessManager, while content that a GET cannot repeat must end up as a file written by
 * the engine. init() builds the server, manager, profile, view and page in dependency order before
 * each case and each data row, and leaves the page loaded. The cases then only run a script in
 * that page and read the two signals, plus the requests the server recorded.
 */
#include "cookies/cookiejar.h"
#include "engine/webengine/cookiestoresync.h"
#include "engine/webengine/downloadhandover.h"
#include "netpage.h"
#include "support/httpserver.h"
#include "support/temphome.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

class tst_DownloadHandover : public QObject
{
    Q_OBJECT
private slots:
    // QSignalSpy keeps signal arguments as QVariants, so the pointer type has to be registered
    // before a spy can record it.
    void initTestCase() { qRegisterMetaType<QNetworkReply *>(); }
    void init();
    void cleanup();

    void handedOverWithLogin();
    void savedByEngine_data();
    void savedByEngine();

private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEngineView> m_view;
    // This and m_handover are not deleted here: they go with the view, and cleanup() then clears
    // the pointers.
    NetPage *m_page = nullptr;
    DownloadHandover *m_handover = nullptr;
};

void tst_DownloadHandover::init()
{
    // Gives each run of init() its own profile name (dl1, dl2 and so on), so no case starts with
    // the storage of another.
    static int profiles = 0;
    m_home = std::make_unique<TempHome>();
    m_server = std::make_unique<HttpServer>();
    HttpServer::Response login;
    login.body = "<a id=report href='/dl/report'>report</a>"
                 "<form method=post action='/dl/export'><input name=q value=all></form>";
    // HttpOnly hides the cookie from page script, so the manager can only have it through the
    // engine's cookie store.
    login.headers = {{"Set-Cookie", "sid=abc; HttpOnly; Path=/"}};
    m_server->setResponse("/dl/page", login);
    HttpServer::Response file;
    file.contentType = "text/plain";
    file.body = "the report";
    // "attachment" makes the engine treat the answer as a download instead of showing it.
    file.headers = {{"Content-Disposition", "attachment; filename=report.txt"}};
    m_server->setResponse("/dl/report", file);
    file.body = "the export";
    file.headers = {{"Content-Disposition", "attachment; filename=export.csv"}};
    m_server->setResponse("/dl/export", file);

    m_manager = std::make_unique<QNetworkAccessManager>();
    // The manager takes ownership of the jar.
    m_manager->setCookieJar(new CookieJar(nullptr, QStringLiteral("zelcookie.ini")));
    m_profile = std::make_unique<QWebEngineProfile>(QStringLiteral("dl%1").arg(++profiles));
    m_profile->setDownloadPath(m_home->path() + QStringLiteral("/Downloads"));
    // Attached before the page loads, because that load is what sets the cookie.
    QVERIFY(CookieStoreSync::attach(m_profile.get(), m_manager.get()));
    m_view = std::make_unique<QWebEngineView>();
    m_page = new NetPage(m_profile.get(), m_view.get());
    m_view->setPage(m_page);
    m_handover = new DownloadHandover(m_page, m_manager.get(), m_page);
    m_page->setFormHandler([this](const QUrl &url) { m_handover->noteFormSubmission(url); });
    QVERIFY(m_page->loadAndWait(m_server->url("/dl/page")));
}

void tst_DownloadHandover::cleanup()
{
    // The view goes first and takes the page along: a page must be gone before its profile is.
    m_view.reset();
    m_page = nullptr;
    m_handover = nullptr;
    m_profile.reset();
    m_manager.reset();
    m_server.reset();
    m_home.reset();
}

// The shell's manager asks again, with the login cookie the response gave the engine.
void tst_DownloadHandover::handedOverWithLogin()
{
    QSignalSpy offered(m_handover, &DownloadHandover::offered);
    QSignalSpy saved(m_handover, &DownloadHandover::savedByEngine);
    m_page->run(QStringLiteral("document.getElementById('report').click()"));
    QVERIFY(offered.wait(20000));
    QCOMPARE(offered.first().at(0).value<QWidget *>(), m_view.get());
    // The test owns the reply and deletes it on return, before cleanup() destroys the manager.
    std::unique_ptr<QNetworkReply> reply(offered.first().at(1).value<QNetworkReply *>());
    QVERIFY(reply);
    QCOMPARE(reply->url(), m_server->url("/dl/report"));
    // A reply that is already finished will not emit finished() again, and waiting for it would
    // run into the timeout.
    if (!reply->isFinished())
        QVERIFY(QSignalSpy(reply.get(), &QNetworkReply::finished).wait(20000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("the report"));

    // The engine asked for this address first, so the manager's request is the last one.
    const HttpServer::Request asked = m_server->requestsFor("/dl/report").last();
    QCOMPARE(asked.method, QByteArray("GET"));
    QVERIFY2(asked.header("cookie").contains("sid=abc"), asked.header("cookie").constData());
    QCOMPARE(asked.header("user-agent"), m_profile->httpUserAgent().toLatin1());
    QCOMPARE(asked.header("referer"), m_server->url("/dl/page").toEncoded());
    QCOMPARE(saved.size(), 0);
}

void tst_DownloadHandover::savedByEngine_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    // A blob address means something only inside the page that made it.
    QTest::newRow("blob-made-by-page")
            << "var a = document.createElement('a'); a.download = 'made.txt';"
               "a.href = URL.createObjectURL(new Blob(['made here'])); a.click();"
            << "made.txt" << QByteArray("made here");
    // The address carries the content itself, percent-encoded: "inline%20text" is saved as "inline
    // text".
    QTest::newRow("data-address") << "var a = document.createElement('a'); a.download = 'data.txt';"
                                     "a.href = 'data:text/plain,inline%20text'; a.click();"
                                  << "data.txt" << QByteArray("inline text");
    // No download attribute here: the name comes from the Content-Disposition header.
    QTest::newRow("answer-to-post") << "document.forms[0].submit();"
                                    << "export.csv" << QByteArray("the export");
}

// What a GET cannot fetch again, the engine saves in its folder, and the shell hears where.
void tst_DownloadHandover::savedByEngine()
{
    QFETCH(QString, script);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QSignalSpy offered(m_handover, &DownloadHandover::offered);
    QSignalSpy saved(m_handover, &DownloadHandover::savedByEngine);
    m_page->run(script);
    QVERIFY(saved.wait(20000));
    QCOMPARE(saved.first().at(0).value<QWidget *>(), m_view.get());
    const QString path = saved.first().at(1).toString();
    QCOMPARE(path, m_home->path() + QStringLiteral("/Downloads/") + fileName);
    QVERIFY(saved.first().at(2).toBool());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    QCOMPARE(offered.size(), 0);
    // The form's answer was asked for once, by the engine, as the page sent it.
    for (const HttpServer::Request &request : m_server->requestsFor("/dl/export"))
        QCOMPARE(request.method, QByteArray("POST"));
}

NET_TEST_MAIN(tst_DownloadHandover)
#include "tst_downloadhandover.moc"
