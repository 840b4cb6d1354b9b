#include "app/mainwindow.h"
#include "common/scriptliteral.h"
#include "engine/engineview.h"
#include "support/httpsserver.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(OSTRELLE_ENGINE_WEBKIT)
#include <QWebFrame>
#include <QWebPage>
#endif

namespace {

// Any code that escapes from the string literal ends up calling alert or setting the flag.
const char sentinelScript[] = "window.injected = false;"
                              "window.alert = function () { window.injected = true; };";

const char mainPage[] = "<html><head><script>"
                        "window.injected = false;"
                        "window.alert = function () { window.injected = true; };"
                        "window.seen = [];"
                        "function finishRequest(u) { window.seen.push(u); }"
                        "</script></head><body>main</body></html>";

// Pages in other windows have a finishRequest of their own that must never be called.
const char otherPage[] = "<html><head><script>"
                         "window.seen = [];"
                         "function finishRequest(u) { window.seen.push(u); }"
                         "</script></head><body><img src=\"%1\"></body></html>";

// Text as an ASCII script expression that owes nothing to the literal writer under test.
QString decodedExpression(const QString &text)
{
    return QStringLiteral("decodeURIComponent('%1')")
            .arg(QString::fromLatin1(text.toUtf8().toPercentEncoding()));
}

// A script expression for the code units of the text of `expression`. The page's strings come
// back to the test as these: QtWebEngine hands strings over as UTF-8, which loses a NUL and
// what follows it, a lone surrogate and a leading byte-order mark.
QString codeUnitsOf(const QString &expression)
{
    return QStringLiteral("(function (s) { var u = [];"
                          " for (var i = 0; i < s.length; ++i) u.push(s.charCodeAt(i));"
                          " return u; })(String(%1))")
            .arg(expression);
}

QString fromCodeUnits(const QVariant &units)
{
    QString text;
    for (const QVariant &unit : units.toList())
        text.append(QChar(ushort(unit.toUInt())));
    return text;
}

QStringList toStrings(const QVariant &value)
{
    QStringList out;
    for (const QVariant &item : value.toList())
        out.append(fromCodeUnits(item));
    return out;
}

// Writes what a terminal would hide (controls, line and paragraph separators) as \uXXXX in
// failure messages; a percent sign stays what it is.
QString printable(const QStringList &list)
{
    QStringList shown;
    for (const QString &text : list) {
        QString line;
        for (const QChar c : text) {
            const ushort u = c.unicode();
            if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || u == 0x5c)
                line += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                line += c;
        }
        shown.append(line);
    }
    return shown.join(QLatin1String(", "));
}

// A server on a thread of its own: a synchronous request holds the GUI thread until answered.
class ServerThread
{
public:
    explicit ServerThread(const QHash<QByteArray, QByteArray> &pages)
    {
        for (auto it = pages.begin(); it != pages.end(); ++it) {
            HttpServer::Response response;
            response.body = it.value();
            // Another port is another origin: on QtWebEngine, where pages served over http have
            // no rights of local content, the page gets the answer only when it allows that.
            response.headers = {{"Access-Control-Allow-Origin", "*"}};
            m_server->setResponse(it.key(), response);
        }
        m_server->moveToThread(&m_thread);
        m_thread.start();
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
                m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QUrl url(const QByteArray &target) const { return m_server->url(target); }

private:
    QThread m_thread;
    HttpServer *m_server = new HttpServer;
};

struct FinishedReply
{
    QString url;
    QNetworkReply::NetworkError error;
};

// A page of its own, in no window, for script alone.
class ScratchPage
{
public:
#if defined(OSTRELLE_ENGINE_WEBKIT)
    bool isReady() const
    {
        return true;
    }
    QVariant evaluate(const QString &script)
    {
        return ShellFixture::evaluate(m_page.mainFrame(), script);
    }

private:
    QWebPage m_page;
#else
    // The engine runs script only in a document it has loaded.
    ScratchPage()
    {
        m_ready = ShellFixture::runAndWaitForLoad(
                          &m_view,
                          [this] { m_view.setHtml(QStringLiteral("<html><body></body></html>")); },
                          &m_loaded)
                && m_loaded;
    }
    bool isReady() const
    {
        return m_ready;
    }
    QVariant evaluate(const QString &script)
    {
        return ShellFixture::evaluate(&m_view, script);
    }

private:
    EngineBaseView m_view;
    bool m_loaded = false;
    bool m_ready = false;
#endif
};

} // namespace

class tst_NetworkReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void quoteRoundTrip_data();
    void quoteRoundTrip();
    void quoteEveryCodeUnit();

    void urlReachesPageDecoded_data();
    void urlReachesPageDecoded();
    void startPageDocumentReported_data();
    void startPageDocumentReported();
    void subWindowRequestReportedToMainPage();
    void scriptOpenedWindowRequestReportedToMainPage();
    void synchronousRequestReportedOnce_data();
    void synchronousRequestReportedOnce();
    void failedRequestReported_data();
    void failedRequestReported();
    void untrustedCertificateFailsAndIsReported();
    void mainDocumentNeverFromCache_data();
    void mainDocumentNeverFromCache();

private:
    bool startMainWindow();
    QStringList seen(EngineBaseView *view) const;
    QStringList seenByMainPage() const { return seen(m_window); }
    bool injected() const;
    void requestImage(const QString &url);
    EngineBaseView *openPopup(const QByteArray &path);

    // A port that refuses connections for the whole run: bound and never listening, so no
    // other test's server on this machine can take it between the table and the request.
    int m_refusingSocket = -1;
    quint16 m_refusingPort = 0;
    // One for the whole run, a window per case: the data tables name the server's address.
    ShellFixture m_shell;
    HttpServer &m_server = m_shell.server();
    MainWindow *m_window = nullptr;
    QList<FinishedReply> m_finished;
};

void tst_NetworkReplies::initTestCase()
{
    QVERIFY(m_shell.isValid());
    qRegisterMetaType<QNetworkReply *>();
    qRegisterMetaType<QList<QSslError>>();
    m_server.setPage("/main", mainPage);

    m_refusingSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(m_refusingSocket >= 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(m_refusingSocket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(m_refusingSocket, reinterpret_cast<sockaddr *>(&address), &length), 0);
    m_refusingPort = ntohs(address.sin_port);
}

void tst_NetworkReplies::cleanupTestCase()
{
    if (m_refusingSocket >= 0)
        ::close(m_refusingSocket);
}

void tst_NetworkReplies::cleanup()
{
    m_shell.closeWindows();
    m_window = nullptr;
    m_finished.clear();
    m_server.clearRequests();
}

bool tst_NetworkReplies::startMainWindow()
{
    const bool loaded = m_shell.start("/main", QByteArray(), [this](const ZelConfig &config) {
        auto *window = new MainWindow(config);
        // Recorded after the window's own handler has run, so a test can tell what the manager
        // saw (on the engine that makes its requests itself, it sees none).
        connect(window->networkAccessManager(), &QNetworkAccessManager::finished, this,
                [this](QNetworkReply *reply) {
                    m_finished.append({reply->url().toString(), reply->error()});
                });
        return window;
    });
    m_window = m_shell.window();
    return loaded
            && ShellFixture::evaluate(m_window,
                                      QStringLiteral("typeof finishRequest === 'function'"
                                                     " && typeof zel === 'object'"))
                       .toBool();
}

QStringList tst_NetworkReplies::seen(EngineBaseView *view) const
{
    return toStrings(
            ShellFixture::evaluate(view,
                                   QStringLiteral("window.seen.map(function (url) { return %1; })")
                                           .arg(codeUnitsOf(QStringLiteral("url")))));
}

bool tst_NetworkReplies::injected() const
{
    return ShellFixture::evaluate(m_window, QStringLiteral("window.injected")).toBool();
}

void tst_NetworkReplies::requestImage(const QString &url)
{
    ShellFixture::evaluate(m_window,
                           QStringLiteral("new Image().src = %1;").arg(decodedExpression(url)));
}

void tst_NetworkReplies::quoteRoundTrip_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("single-quote") << QStringLiteral("it's");
    QTest::newRow("double-quote") << QStringLiteral("say \"hi\"");
    QTest::newRow("backslash") << QStringLiteral("a\\b\\");
    QTest::newRow("backslash-before-quote") << QStringLiteral("\\\"");
    QTest::newRow("escape-lookalike") << QStringLiteral("\\u0041\\x41\\n");
    QTest::newRow("cr") << QStringLiteral("a\rb");
    QTest::newRow("lf") << QStringLiteral("a\nb");
    QTest::newRow("crlf") << QStringLiteral("a\r\nb");
    QTest::newRow("line-separator") << QString(QChar(0x2028));
    QTest::newRow("paragraph-separator")
            << QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b");
    QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("x");
    QTest::newRow("control-characters")
            << QString::fromLatin1("\x01\x07\x08\x09\x0b\x0c\x1b\x1f\x7f", 9);
    QTest::newRow("c1-controls") << QString(QChar(0x85)) + QChar(0x9f);
    QTest::newRow("script-end-tag") << QStringLiteral("</script><script>alert(1)</script>");
    QTest::newRow("single-quote-breakout") << QStringLiteral("');alert(1);//");
    QTest::newRow("double-quote-breakout") << QStringLiteral("\");alert(1);//");
    QTest::newRow("comment-breakout") << QStringLiteral("*/alert(1)/*");
    QTest::newRow("chinese") << QStringLiteral("中文 测试");
    QTest::newRow("surrogate-pair") << QString::fromUcs4(U"\U0001F600");
    QTest::newRow("lone-surrogate") << QString(QChar(0xd800)) + QStringLiteral("x");
    QTest::newRow("bom-and-nonchars") << QString(QChar(0xfeff)) + QChar(0xfffe) + QChar(0xffff);
}

void tst_NetworkReplies::quoteRoundTrip()
{
    QFETCH(QString, text);
    ScratchPage page;
    QVERIFY(page.isReady());
    page.evaluate(QString::fromLatin1(sentinelScript));

    const QString literal = ScriptLiteral::quote(text);
    QVERIFY2(literal.startsWith(QLatin1Char('"')) && literal.endsWith(QLatin1Char('"')),
             qPrintable(literal));
    const QVariant back = page.evaluate(codeUnitsOf(QStringLiteral("(%1)").arg(literal)));
    QVERIFY2(back.isValid(), "the literal did not evaluate");
    QCOMPARE(fromCodeUnits(back), text);
    QVERIFY(!page.evaluate(QStringLiteral("window.injected")).toBool());
}

void tst_NetworkReplies::quoteEveryCodeUnit()
{
    ScratchPage page;
    QVERIFY(page.isReady());
    page.evaluate(QString::fromLatin1(sentinelScript));

    const int chunk = 0x800;
    for (int start = 0; start < 0x10000; start += chunk) {
        QString text;
        for (int u = start; u < start + chunk; ++u)
            text.append(QChar(ushort(u)));
        // Compared code unit by code unit in the page, so no conversion on the way back hides
        // a difference.
        const QString check
                = QStringLiteral("(function () { var s = %1;"
                                 " if (s.length !== %2) return 'length ' + s.length;"
                                 " for (var i = 0; i < s.length; ++i)"
                                 "   if (s.charCodeAt(i) !== %3 + i) return 'unit ' + (%3 + i);"
                                 " return 'ok'; })()")
                          .arg(ScriptLiteral::quote(text))
                          .arg(chunk)
                          .arg(start);
        const QString result = page.evaluate(check).toString();
        QVERIFY2(result == QLatin1String("ok"),
                 qPrintable(QStringLiteral("chunk from U+%1: %2")
                                    .arg(start, 4, 16, QLatin1Char('0'))
                                    .arg(result.isEmpty() ? QStringLiteral("no result") : result)));
    }
    QVERIFY(!page.evaluate(QStringLiteral("window.injected")).toBool());
}

void tst_NetworkReplies::urlReachesPageDecoded_data()
{
    // What the page asks for and the exact text its finishRequest must be given: every
    // percent-encoded sequence that is UTF-8 decoded, whether the page wrote the character raw
    // (and the engine encoded it) or encoded; other bytes as they came. HOST stands for the
    // server's host and port.
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("reported");

    const auto row = [](const char *name, const QString &requested, const QString &reported) {
        QTest::newRow(name) << QStringLiteral("http://HOST") + requested
                            << QStringLiteral("http://HOST") + reported;
    };
    row("single-quote-raw", QStringLiteral("/img/1?q=');alert(1);//"),
        QStringLiteral("/img/1?q=');alert(1);//"));
    row("single-quote-encoded", QStringLiteral("/img/2?q=%27x%27"), QStringLiteral("/img/2?q='x'"));
    row("double-quote-raw", QStringLiteral("/img/3?q=\");alert(1);//"),
        QStringLiteral("/img/3?q=\");alert(1);//"));
    row("double-quote-encoded", QStringLiteral("/img/4?q=%22x%22"),
        QStringLiteral("/img/4?q=\"x\""));
    row("backslash-raw", QStringLiteral("/img/5?q=a\\\\b\\"), QStringLiteral("/img/5?q=a\\\\b\\"));
    row("backslash-encoded", QStringLiteral("/img/6?q=%5C%22%5C"),
        QStringLiteral("/img/6?q=\\\"\\"));
    row("line-break-encoded", QStringLiteral("/img/7?q=a%0D%0Ab%0A"),
        QStringLiteral("/img/7?q=a\r\nb\n"));
    row("controls-encoded", QStringLiteral("/img/8?q=%00%01%1F%7F"),
        QStringLiteral("/img/8?q=") + QChar(0) + QStringLiteral("\x01\x1f\x7f"));
    row("line-separator-encoded", QStringLiteral("/img/9?q=a%E2%80%A8b%E2%80%A9"),
        QStringLiteral("/img/9?q=a") + QChar(0x2028) + QLatin1Char('b') + QChar(0x2029));
    row("line-separator-raw",
        QStringLiteral("/img/10?q=a") + QChar(0x2028) + QStringLiteral("');alert(1);//"),
        QStringLiteral("/img/10?q=a") + QChar(0x2028) + QStringLiteral("');alert(1);//"));
    row("slash-hash-question-encoded", QStringLiteral("/img/11/a%2Fb%3Fc?q=%23d%26e%3Df"),
        QStringLiteral("/img/11/a/b?c?q=#d&e=f"));
    row("percent-encoded-once", QStringLiteral("/img/12?q=%25%2541"),
        QStringLiteral("/img/12?q=%%41"));
    row("plus-and-space", QStringLiteral("/img/13?q=a+b%2Bc%20d e"),
        QStringLiteral("/img/13?q=a+b+c d e"));
    row("chinese-path-and-query-raw", QStringLiteral("/img/中文/14?q=活动 运营"),
        QStringLiteral("/img/中文/14?q=活动 运营"));
    row("chinese-path-and-query-encoded", QStringLiteral("/img/%E4%B8%AD/15?q=%E6%96%87"),
        QStringLiteral("/img/中/15?q=文"));
    row("gb2312-bytes-kept", QStringLiteral("/img/%B0%A1/16?q=%B0%A1%E4%B8%AD"),
        QStringLiteral("/img/%B0%A1/16?q=%B0%A1中"));
    row("script-end-tag-raw", QStringLiteral("/img/17?q=</script><script>alert(1)</script>"),
        QStringLiteral("/img/17?q=</script><script>alert(1)</script>"));
    row("quote-in-path", QStringLiteral("/img/18/it's%22"), QStringLiteral("/img/18/it's\""));
    QTest::newRow("user-info") << QStringLiteral("http://us%40er:p%3As%20s@HOST/img/19")
                               << QStringLiteral("http://us@er:p:s s@HOST/img/19");
    QTest::newRow("fragment") << QStringLiteral("http://HOST/img/20?q=1#a%20b%23c%22d")
                              << QStringLiteral("http://HOST/img/20?q=1#a b#c\"d");
}

void tst_NetworkReplies::urlReachesPageDecoded()
{
    QFETCH(QString, requested);
    QFETCH(QString, reported);
    QVERIFY(startMainWindow());
    const QString host = m_server.url("").authority();
    requested.replace(QLatin1String("HOST"), host);
    reported.replace(QLatin1String("HOST"), host);

    bool byXhr = false;
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // Chromium blocks images (every sub-resource but XHR) whose address holds user info.
    byXhr = !QUrl(requested).userInfo().isEmpty();
#endif
    if (byXhr) {
        ShellFixture::evaluate(
                m_window,
                QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', %1); x.send();")
                        .arg(decodedExpression(requested)));
    } else {
        requestImage(requested);
    }
    const auto reports = [this] {
        QStringList images;
        for (const QString &url : seenByMainPage()) {
            if (url.contains(QLatin1String("/img/")))
                images.append(url);
        }
        return images;
    };
    QTRY_VERIFY2(!reports().isEmpty(), "the image request was not reported");
    QVERIFY2(!injected(), "the URL ran script in the main page");
    QVERIFY2(reports() == QStringList {reported},
             qPrintable(QStringLiteral("finishRequest got %1, the table says %2")
                                .arg(printable(reports()), printable({reported}))));
}

void tst_NetworkReplies::startPageDocumentReported_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("handler-in-head") << QByteArray(mainPage);
    // The handler comes only after the body: the document's own report must not reach the page
    // before the page could take it.
    QTest::newRow("handler-after-body")
            << QByteArray("<html><body><p>" + QByteArray(64 * 1024, 'x')
                          + "</p><script>window.seen = [];"
                            "function finishRequest(u) { window.seen.push(u); }</script>"
                            "</body></html>");
}

void tst_NetworkReplies::startPageDocumentReported()
{
    QFETCH(QByteArray, page);
    m_server.setPage("/start", page);
    QVERIFY(m_shell.start("/start"));
    m_window = m_shell.window();
    const QString start = m_server.url("/start").toString();
    QTRY_VERIFY2(seenByMainPage().contains(start), qPrintable(printable(seenByMainPage())));
    QCOMPARE(seenByMainPage().count(start), 1);
}

void tst_NetworkReplies::subWindowRequestReportedToMainPage()
{
    QVERIFY(startMainWindow());
    m_server.setPage("/sub", QByteArray(otherPage).replace("%1", "/sub-img"));
    ShellFixture::evaluate(m_window,
                           QStringLiteral("zel.newview(%1);")
                                   .arg(decodedExpression(m_server.url("/sub").toString())));
    QTRY_VERIFY(!m_server.requestsFor("/sub-img").isEmpty());

    QTRY_VERIFY2(seenByMainPage().contains(m_server.url("/sub-img").toString()),
                 qPrintable(printable(seenByMainPage())));
    QVERIFY(seenByMainPage().contains(m_server.url("/sub").toString()));
    QVERIFY(m_window->subWindow());
    QCOMPARE(seen(m_window->subWindow()), QStringList());
}

void tst_NetworkReplies::scriptOpenedWindowRequestReportedToMainPage()
{
    QVERIFY(startMainWindow());
    m_server.setPage("/popup", QByteArray(otherPage).replace("%1", "/popup-img"));
    EngineBaseView *popup = openPopup("/popup");
    QVERIFY2(popup, "window.open made no window");
    QTRY_VERIFY(!m_server.requestsFor("/popup-img").isEmpty());

    QTRY_VERIFY2(seenByMainPage().contains(m_server.url("/popup-img").toString()),
                 qPrintable(printable(seenByMainPage())));
    QVERIFY(seenByMainPage().contains(m_server.url("/popup").toString()));
    QCOMPARE(seen(popup), QStringList());
}

EngineBaseView *tst_NetworkReplies::openPopup(const QByteArray &path)
{
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    ShellFixture::evaluate(m_window,
                           QStringLiteral("window.open(%1);")
                                   .arg(decodedExpression(m_server.url(path).toString())));
    return ShellFixture::waitForNewWindow(before);
}

void tst_NetworkReplies::synchronousRequestReportedOnce_data()
{
    QTest::addColumn<QString>("window"); // where the requests are made

    QTest::newRow("main-window") << QStringLiteral("main");
    QTest::newRow("sub-window") << QStringLiteral("sub");
    QTest::newRow("popup") << QStringLiteral("popup");
}

void tst_NetworkReplies::synchronousRequestReportedOnce()
{
    QFETCH(QString, window);
    QVERIFY(startMainWindow());
    m_server.setPage("/other", QByteArray(otherPage).replace("%1", "/other-img"));
    m_server.setPage("/async", "async answer");
    const ServerThread syncServer({{"/sync", "sync answer"}});
    m_server.setPage("/after", "later");

    EngineBaseView *view = m_window;
    if (window == QLatin1String("sub")) {
        ShellFixture::evaluate(m_window,
                               QStringLiteral("zel.newview(%1);")
                                       .arg(decodedExpression(m_server.url("/other").toString())));
        view = m_window->subWindow();
    } else if (window == QLatin1String("popup")) {
        view = openPopup("/other");
    }
    QVERIFY2(view, "no window to make the requests in");
    if (view != m_window)
        QTRY_VERIFY(seenByMainPage().contains(m_server.url("/other-img").toString()));

    const QString syncUrl = syncServer.url("/sync?q=%22x%22").toString();
    const QString syncReported = syncServer.url("/sync").toString() + QStringLiteral("?q=\"x\"");
    const QString asyncUrl = m_server.url("/async").toString();
    // The main page notes, right after the request has returned, whether it was told of it
    // meanwhile.
    ShellFixture::evaluate(
            m_window,
            QStringLiteral("window.syncTarget = %1;").arg(ScriptLiteral::quote(syncReported)));
    const QString noteEarlyReport = view == m_window
            ? QStringLiteral("window.reportedWhileWaiting"
                             " = window.seen.indexOf(window.syncTarget) >= 0;")
            : QString();
    const QVariant answer = ShellFixture::evaluate(
            view,
            QStringLiteral("var a = new XMLHttpRequest(); a.open('GET', %1, true); a.send();"
                           "var s = new XMLHttpRequest(); s.open('GET', %2, false); s.send();"
                           "%3 s.responseText")
                    .arg(decodedExpression(asyncUrl), decodedExpression(syncUrl), noteEarlyReport));
    QCOMPARE(answer.toString(), QStringLiteral("sync answer"));
    QVERIFY2(!ShellFixture::evaluate(m_window, QStringLiteral("window.reportedWhileWaiting"))
                      .toBool(),
             "finishRequest ran while the page's script waited for the request");
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // The report waits for the event loop: the page's script has long returned then. (The
    // other engine's page runs apart, and the report may come any time after.)
    QVERIFY2(!seenByMainPage().contains(syncReported),
             "finishRequest ran while the page's script waited for the request");
#endif

    QTRY_VERIFY2(seenByMainPage().contains(syncReported) && seenByMainPage().contains(asyncUrl),
                 qPrintable(printable(seenByMainPage())));
    // A later request's report comes after anything still queued for the first two.
    requestImage(m_server.url("/after").toString());
    QTRY_VERIFY(seenByMainPage().contains(m_server.url("/after").toString()));
    QCOMPARE(seenByMainPage().count(syncReported), 1);
    QCOMPARE(seenByMainPage().count(asyncUrl), 1);
    QVERIFY(!injected());
    if (view != m_window)
        QCOMPARE(seen(view), QStringList());
}

void tst_NetworkReplies::failedRequestReported_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("byXhr");
    QTest::addColumn<int>("error");
    // How the request ended for the page: the image's event, the request's status.
    QTest::addColumn<QString>("pageSaw");

    const quint16 closedPort = m_refusingPort;
    const QString refused = QStringLiteral("http://127.0.0.1:%1/gone?q='x'").arg(closedPort);
    QTest::newRow("refused-connection-image")
            << refused << false << int(QNetworkReply::ConnectionRefusedError) << "error";
    QTest::newRow("not-found-image") << m_server.url("/missing.png").toString() << false
                                     << int(QNetworkReply::ContentNotFoundError) << "error";
    QTest::newRow("not-found-async-xhr") << m_server.url("/missing.json").toString() << true
                                         << int(QNetworkReply::ContentNotFoundError) << "404";
    QTest::newRow("refused-connection-async-xhr")
            << QStringLiteral("http://127.0.0.1:%1/gone.json").arg(closedPort) << true
            << int(QNetworkReply::ConnectionRefusedError) << "0";
}

void tst_NetworkReplies::failedRequestReported()
{
    QFETCH(QString, url);
    QFETCH(bool, byXhr);
    QFETCH(int, error);
    QFETCH(QString, pageSaw);
    QVERIFY(startMainWindow());

    if (byXhr) {
        ShellFixture::evaluate(
                m_window,
                QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', %1, true);"
                               " x.onloadend = function () { window.ended = String(x.status); };"
                               " x.send();")
                        .arg(decodedExpression(url)));
    } else {
        ShellFixture::evaluate(
                m_window,
                QStringLiteral("var i = new Image();"
                               " i.onload = function () { window.ended = 'load'; };"
                               " i.onerror = function () { window.ended = 'error'; };"
                               " i.src = %1;")
                        .arg(decodedExpression(url)));
    }
    QTRY_VERIFY2(seenByMainPage().contains(url), qPrintable(printable(seenByMainPage())));
    QTRY_COMPARE(ShellFixture::evaluate(m_window, QStringLiteral("window.ended")).toString(),
                 pageSaw);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // Only the engine that makes its requests through the manager says why one failed.
    bool failedAsExpected = false;
    for (const FinishedReply &reply : qAsConst(m_finished))
        failedAsExpected = failedAsExpected || (reply.url == url && reply.error == error);
    QVERIFY2(failedAsExpected, "the request did not fail the way the row expects");
#else
    Q_UNUSED(error);
#endif
}

void tst_NetworkReplies::untrustedCertificateFailsAndIsReported()
{
    HttpsServer tls;
    if (!tls.isReady())
        QSKIP(qPrintable(tls.why()));
    tls.setPage("/secure", "<html><body>secret</body></html>");

    // The server itself works for a client that accepts exactly this certificate.
    {
        QNetworkAccessManager control;
        QNetworkReply *reply = control.get(QNetworkRequest(tls.url("/secure")));
        reply->ignoreSslErrors({QSslError(QSslError::SelfSignedCertificate, tls.certificate())});
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(20000));
        QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
        QCOMPARE(reply->readAll(), QByteArray("<html><body>secret</body></html>"));
        delete reply;
        tls.clearRequests();
    }

    QVERIFY(startMainWindow());
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QSignalSpy sslErrors(m_window->networkAccessManager(), &QNetworkAccessManager::sslErrors);
    QTest::ignoreMessage(QtDebugMsg, " reply ssl error");
#endif
    const QString url = tls.url("/secure?q='x'").toString();
    requestImage(url);

    QTRY_VERIFY2(seenByMainPage().contains(url), qPrintable(printable(seenByMainPage())));
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QCOMPARE(sslErrors.count(), 1);
    bool failedOnTls = false;
    for (const FinishedReply &reply : qAsConst(m_finished))
        failedOnTls = failedOnTls
                || (reply.url == url && reply.error == QNetworkReply::SslHandshakeFailedError);
    QVERIFY2(failedOnTls, "the request did not fail with an SSL error");
#endif
    QVERIFY2(tls.requests().isEmpty(), "the errors were ignored and the request was sent");

    // A document of that site, in a sub window: its error is logged on either engine (QtWebEngine
    // tells of certificate errors of documents only), and the window shows the error page.
    QTest::ignoreMessage(QtDebugMsg, " reply ssl error");
    ShellFixture::evaluate(m_window,
                           QStringLiteral("zel.newview(%1);")
                                   .arg(decodedExpression(tls.url("/secure").toString())));
    QVERIFY(m_window->subWindow());
    QTRY_VERIFY_WITH_TIMEOUT(m_window->subWindow()->showsErrorPage(), 10000);
    QVERIFY2(tls.requests().isEmpty(), "the errors were ignored and the document was asked for");
}

void tst_NetworkReplies::mainDocumentNeverFromCache_data()
{
    // Where the start page is asked for again: on itself, on another page of the service, in
    // the next main window.
    QTest::addColumn<QString>("from");
    QTest::newRow("loadmainPage-on-start-page") << QStringLiteral("start-page");
    QTest::newRow("loadmainPage-from-another-page") << QStringLiteral("elsewhere");
    QTest::newRow("next-main-window") << QStringLiteral("new-window");
}

// The service lets everything be kept for an hour. The main page's document still comes from
// the service at every load, so that once the service is gone the error page says so instead
// of the stored copy; what the document loads comes from the cache.
void tst_NetworkReplies::mainDocumentNeverFromCache()
{
    QFETCH(QString, from);
    const bool newWindow = from == QLatin1String("new-window");
    HttpServer service;
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    pixel.save(&png, "PNG");
    const auto keep
            = [&service](const QByteArray &path, const QByteArray &type, const QByteArray &body) {
                  HttpServer::Response response;
                  response.contentType = type;
                  response.body = body;
                  response.storable = true;
                  response.headers = {{"Cache-Control", "max-age=3600"}};
                  service.setResponse(path, response);
              };
    keep("/kept", "text/html; charset=utf-8",
         "<html><body><img src='/kept.png'><p>service page</p></body></html>");
    keep("/kept.png", "image/png", png.data());
    keep("/elsewhere", "text/html; charset=utf-8", "<html><body>elsewhere</body></html>");
    const QUrl startUrl = service.url("/kept");
    const ZelConfig config = m_shell.writeConfigForUrl(startUrl);
    QVERIFY(m_shell.startWith(config));
    m_window = m_shell.window();
    const QString imageShown = QStringLiteral("document.images.length === 1"
                                              " && document.images[0].complete"
                                              " && document.images[0].naturalWidth === 1");
    QTRY_VERIFY(ShellFixture::evaluate(m_window, imageShown).toBool());

    // Another page of the service, for the row that asks for the start page from there.
    const auto leaveStartPage = [&] {
        if (from != QLatin1String("elsewhere"))
            return true;
        ShellFixture::runAndWaitForLoad(m_window, [this] {
            m_shell.evaluate(QStringLiteral("location.href = '/elsewhere';"));
        });
        return ShellFixture::evaluate(m_window, QStringLiteral("document.body.textContent"))
                       .toString()
                == QLatin1String("elsewhere");
    };
    // False when the start page did not load.
    const auto startPageAgain = [&] {
        if (newWindow) {
            m_shell.closeWindows();
            const bool ok = m_shell.startWith(config);
            m_window = m_shell.window();
            return ok;
        }
        bool ok = false;
        ShellFixture::runAndWaitForLoad(
                m_window, [this] { m_shell.evaluate(QStringLiteral("zel.loadmainPage()")); }, &ok);
        return ok;
    };

    QVERIFY(leaveStartPage());
    service.clearRequests();
    QVERIFY(startPageAgain());
    QTRY_VERIFY(ShellFixture::evaluate(m_window, imageShown).toBool());
    QVERIFY2(service.requestsFor("/kept").size() == 1,
             "the document did not come from the service");
    QVERIFY2(service.requestsFor("/kept.png").isEmpty(), "the image did not come from the cache");

    QVERIFY(leaveStartPage());
    service.close();
    QVERIFY2(!startPageAgain(), "the stored copy stood in for the service");
    QTRY_VERIFY_WITH_TIMEOUT(m_window->showsErrorPage(), 10000);
    QCOMPARE(m_window->documentUrl(), startUrl);
    const QString text
            = ShellFixture::evaluate(m_window, QStringLiteral("document.body.textContent"))
                      .toString();
    QVERIFY2(text.contains(QStringLiteral("无法打开页面"))
                     && !text.contains(QStringLiteral("service page")),
             qPrintable(text));
}

ZEL_SHELL_TEST_MAIN(tst_NetworkReplies)
#include "tst_networkreplies.moc"
