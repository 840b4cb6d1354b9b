#include "engine/webengine/resourcereporter.h"
#include "netpage.h"
#include "support/httpserver.h"
#include "support/temphome.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

class tst_ResourceReporter : public QObject
{
    Q_OBJECT
public:
    enum Second { FirstLoad, Reload, SameAddress };
    Q_ENUM(Second)

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyRequestOncePerLoad_data();
    void everyRequestOncePerLoad();
    void failedDocumentReported();
    void pageCannotForgeReports();
    void beyondTheTimelineBuffer();
    void frameDocumentsOnce_data();
    void frameDocumentsOnce();

private:
    // Waits until `expected` was reported and then until a last request made after everything
    // else is (a fetch, or a document where a failed load left none to fetch from): the counts
    // are then complete.
    QHash<QString, int> reportsOf(const QStringList &expected, bool byFetch = true);

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEngineView> m_view;
    NetPage *m_page = nullptr;
    ResourceReporter *m_reporter = nullptr;
    QStringList m_reported;
    quint16 m_closedPort = 0;
};

void tst_ResourceReporter::initTestCase()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_closedPort = probe.serverPort();
}

void tst_ResourceReporter::init()
{
    m_home = std::make_unique<TempHome>();
    m_server = std::make_unique<HttpServer>();
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    pixel.save(&png, "PNG");
    const auto serve
            = [this](const QByteArray &path, const QByteArray &type, const QByteArray &body) {
                  HttpServer::Response response;
                  response.contentType = type;
                  response.body = body;
                  // Kept by the cache: the second load is answered from it.
                  response.storable = true;
                  response.headers = {{"Cache-Control", "max-age=3600"}};
                  m_server->setResponse(path, response);
              };
    // Another site's frame, with a request of its own.
    const QByteArray other = "http://localhost:" + QByteArray::number(m_server->serverPort());
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(m_closedPort);
    // The pages name an icon that needs no request: the engine asks for /favicon.ico otherwise,
    // and that request is reported too, at a moment of its own.
    serve("/res/page", "text/html",
          "<link rel=icon href='data:,'><link rel=stylesheet href='/res/style.css'>"
          "<img src='/res/a.png'><img src='/res/b.png'><img src='/res/missing.png'>"
          "<img src='"
                  + refused
                  + "/refused.png'>"
                    "<iframe src='/res/frame'></iframe><iframe src='"
                  + other
                  + "/res/other'></iframe>"
                    "<script>var x = new XMLHttpRequest(); x.open('GET', '/res/data.json'); "
                    "x.send();"
                    "fetch('/res/fetched.txt');</script>");
    serve("/res/frame", "text/html", "<link rel=icon href='data:,'><img src='/res/framed.png'>");
    serve("/res/other", "text/html", "<link rel=icon href='data:,'><img src='/res/other.png'>");
    serve("/res/other.png", "image/png", png.data());
    serve("/res/style.css", "text/css", "body { margin: 0 }");
    serve("/res/a.png", "image/png", png.data());
    serve("/res/b.png", "image/png", png.data());
    serve("/res/framed.png", "image/png", png.data());
    serve("/res/data.json", "application/json", "{}");
    serve("/res/fetched.txt", "text/plain", "fetched");
    HttpServer::Response end;
    end.body = "<link rel=icon href='data:,'>end";
    m_server->setResponse("/res/end", end);

    // Off the record: its cache is in memory, and nothing is left writing into the temporary
    // folder once the case is over.
    m_profile = std::make_unique<QWebEngineProfile>();
    m_view = std::make_unique<QWebEngineView>();
    m_page = new NetPage(m_profile.get(), m_view.get());
    m_view->setPage(m_page);
    m_reporter = new ResourceReporter(m_page, m_page);
    m_page->setReporter(m_reporter);
    m_reported.clear();
    connect(m_reporter, &ResourceReporter::finished, this,
            [this](const QUrl &url) { m_reported.append(url.toString()); });
}

void tst_ResourceReporter::cleanup()
{
    m_view.reset();
    m_page = nullptr;
    m_reporter = nullptr;
    m_profile.reset();
    m_server.reset();
    m_home.reset();
}

QHash<QString, int> tst_ResourceReporter::reportsOf(const QStringList &expected, bool byFetch)
{
    const auto allSeen = [&] {
        for (const QString &url : expected) {
            if (!m_reported.contains(url))
                return false;
        }
        return true;
    };
    if (!QTest::qWaitFor(allSeen, 20000))
        qWarning() << "not all reported:" << expected << m_reported;
    const QString end = m_server->url("/res/end").toString();
    if (byFetch)
        m_page->runAsync(QStringLiteral("fetch('/res/end').then(r => r.text())"));
    else
        m_page->load(QUrl(end));
    if (!QTest::qWaitFor([&] { return m_reported.contains(end); }, 20000))
        qWarning("the last request was not reported");
    QHash<QString, int> counts;
    for (const QString &url : qAsConst(m_reported)) {
        if (url != end)
            ++counts[url];
    }
    m_reported.clear();
    return counts;
}

void tst_ResourceReporter::everyRequestOncePerLoad_data()
{
    QTest::addColumn<Second>("second");
    QTest::newRow("first-load") << FirstLoad;
    QTest::newRow("reload-from-cache") << Reload;
    QTest::newRow("same-address-again") << SameAddress;
}

// The document, its style sheet, images (one missing, one whose server is not there), an
// iframe of the same site and one of another, each with its own image, an XHR and a fetch: each
// once, also when answered from the cache.
void tst_ResourceReporter::everyRequestOncePerLoad()
{
    QFETCH(Second, second);
    const QUrl page = m_server->url("/res/page");
    QStringList expected;
    for (const char *path :
         {"/res/page", "/res/style.css", "/res/a.png", "/res/b.png", "/res/missing.png",
          "/res/frame", "/res/framed.png", "/res/data.json", "/res/fetched.txt"})
        expected << m_server->url(path).toString();
    expected << QStringLiteral("http://127.0.0.1:%1/refused.png").arg(m_closedPort)
             << m_server->url("/res/other", QStringLiteral("localhost")).toString()
             << m_server->url("/res/other.png", QStringLiteral("localhost")).toString();

    QVERIFY(m_page->loadAndWait(page));
    if (second != FirstLoad) {
        reportsOf(expected);
        m_server->clearRequests();
        if (second == Reload) {
            QSignalSpy loaded(m_page, &QWebEnginePage::loadFinished);
            m_page->triggerAction(QWebEnginePage::Reload);
            QVERIFY(loaded.wait(20000));
        } else {
            QVERIFY(m_page->loadAndWait(page));
        }
        // The cache answered some of them: what is reported is not only what the server saw.
        QVERIFY2(m_server->requests().size() < expected.size() - 1,
                 QByteArray::number(m_server->requests().size()).constData());
    }
    const QHash<QString, int> counts = reportsOf(expected);
    for (const QString &url : qAsConst(expected))
        QVERIFY2(
                counts.value(url) == 1,
                qPrintable(QStringLiteral("%1 reported %2 times").arg(url).arg(counts.value(url))));
    QVERIFY2(counts.size() == expected.size(), qPrintable(QStringList(counts.keys()).join(' ')));
}

// A document that never came has no timeline of its own: its address comes from the failed load.
void tst_ResourceReporter::failedDocumentReported()
{
    QVERIFY(m_page->loadAndWait(m_server->url("/res/frame")));
    m_reported.clear();
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/gone").arg(m_closedPort));
    QVERIFY(!m_page->loadAndWait(refused));
    const QHash<QString, int> counts = reportsOf({refused.toString()}, false);
    QCOMPARE(counts.value(refused.toString()), 1);
    QVERIFY2(counts.size() == 1, qPrintable(QStringList(counts.keys()).join(' ')));
}

// Page script does not know the marker: a message that looks like a report is the page's own.
void tst_ResourceReporter::pageCannotForgeReports()
{
    QVERIFY(m_page->loadAndWait(m_server->url("/res/frame")));
    reportsOf({m_server->url("/res/framed.png").toString()});
    m_page->run(QStringLiteral("console.log('ostrelle-finished-0123456789abcdef0123456789abcdef\\n"
                               "http://forged.example/'); console.log('ostrelle-finished-\\n"
                               "http://forged.example/');"));
    QTRY_COMPARE(m_page->consoleMessages().size(), 2);
    const QHash<QString, int> counts = reportsOf({});
    QVERIFY2(counts.isEmpty(), qPrintable(QStringList(counts.keys()).join(' ')));
}

void tst_ResourceReporter::frameDocumentsOnce_data()
{
    QTest::addColumn<QString>("navigation");
    QTest::addColumn<QByteArray>("expected");

    const QString frame = QStringLiteral("document.querySelector('iframe')");
    QTest::newRow("first-documents") << QString() << QByteArray();
    QTest::newRow("link-inside-frame")
            << frame + QStringLiteral(".contentDocument.getElementById('next').click()")
            << QByteArray("/res/next");
    QTest::newRow("frame-source-changed")
            << frame + QStringLiteral(".src = '/res/next'") << QByteArray("/res/next");
    QTest::newRow("frame-location-set")
            << frame + QStringLiteral(".contentWindow.location = '/res/next'")
            << QByteArray("/res/next");
}

// Each document a frame holds, its first and later ones, one that is missing and one whose
// server is not there: once each.
void tst_ResourceReporter::frameDocumentsOnce()
{
    QFETCH(QString, navigation);
    QFETCH(QByteArray, expected);
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(m_closedPort) + "/frame";
    m_server->setPage("/res/frames",
                      "<link rel=icon href='data:,'><iframe src='/res/inner'></iframe>"
                      "<iframe src='/res/missing-frame'></iframe><iframe src='"
                              + refused + "'></iframe>");
    m_server->setPage("/res/inner",
                      "<link rel=icon href='data:,'><a id=next href='/res/next'>n</a>");
    m_server->setPage("/res/next", "<link rel=icon href='data:,'>next");
    QVERIFY(m_page->loadAndWait(m_server->url("/res/frames")));
    QStringList first {
            m_server->url("/res/frames").toString(), m_server->url("/res/inner").toString(),
            m_server->url("/res/missing-frame").toString(), QString::fromLatin1(refused)};
    QHash<QString, int> counts = reportsOf(first);
    QStringList wanted = first;
    if (!navigation.isEmpty()) {
        m_page->run(navigation);
        wanted = QStringList {m_server->url(expected).toString()};
        counts = reportsOf(wanted);
    }
    for (const QString &url : qAsConst(wanted))
        QVERIFY2(
                counts.value(url) == 1,
                qPrintable(QStringLiteral("%1 reported %2 times").arg(url).arg(counts.value(url))));
    QVERIFY2(counts.size() == wanted.size(), qPrintable(QStringList(counts.keys()).join(' ')));
}

// The timeline keeps 250 resource entries; a long-lived page makes many more requests. (The
// bodies are read: Chromium counts an answer that may not be stored finished only once the
// page has taken its body.)
void tst_ResourceReporter::beyondTheTimelineBuffer()
{
    HttpServer::Response counted;
    counted.contentType = "text/plain";
    counted.body = "n";
    m_server->setResponse("/res/n", counted);
    QVERIFY(m_page->loadAndWait(m_server->url("/res/frame")));
    reportsOf({m_server->url("/res/framed.png").toString()});
    const int requests = 260;
    const QString done
            = m_page->runAsync(QStringLiteral("Promise.all(Array.from({ length: %1 }, (_, i) => "
                                              "fetch('/res/n?' + i).then(r => r.text())))"
                                              ".then(() => 'done')")
                                       .arg(requests));
    QCOMPARE(done, QStringLiteral("done"));
    QStringList expected;
    for (int i = 0; i < requests; ++i)
        expected << m_server->url("/res/n?" + QByteArray::number(i)).toString();
    const QHash<QString, int> counts = reportsOf(expected);
    QCOMPARE(counts.size(), requests);
    for (const QString &url : qAsConst(expected))
        QVERIFY2(counts.value(url) == 1, qPrintable(url));
}

NET_TEST_MAIN(tst_ResourceReporter)
#include "tst_resourcereporter.moc"
