#include "app/mainwindow.h"
#include "common/scriptliteral.h"
#include "support/httpsserver.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QWebFrame>
#include <QWebPage>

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

QStringList toStrings(const QVariant &value)
{
    QStringList out;
    for (const QVariant &item : value.toList())
        out.append(item.toString());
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
        for (auto it = pages.begin(); it != pages.end(); ++it)
            m_server->setPage(it.key(), it.value());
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

} // namespace

class tst_NetworkReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void quoteRoundTrip_data();
    void quoteRoundTrip();
    void quoteEveryCodeUnit();

    void urlReachesPageDecoded_data();
    void urlReachesPageDecoded();
    void subWindowRequestReportedToMainPage();
    void scriptOpenedWindowRequestReportedToMainPage();
    void synchronousRequestReportedOnce_data();
    void synchronousRequestReportedOnce();
    void failedRequestReported_data();
    void failedRequestReported();
    void untrustedCertificateFailsAndIsReported();

private:
    bool startMainWindow();
    QStringList seen(QWebFrame *frame) const;
    QStringList seenByMainPage() const { return seen(m_window->page()->mainFrame()); }
    bool injected() const;
    void requestImage(const QString &url);
    QWebView *openPopup(const QByteArray &path);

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
        // saw.
        connect(window->page()->networkAccessManager(), &QNetworkAccessManager::finished, this,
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

QStringList tst_NetworkReplies::seen(QWebFrame *frame) const
{
    return toStrings(ShellFixture::evaluate(frame, QStringLiteral("window.seen")));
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
    QWebPage page;
    QWebFrame *frame = page.mainFrame();
    ShellFixture::evaluate(frame, QString::fromLatin1(sentinelScript));

    const QString literal = ScriptLiteral::quote(text);
    QVERIFY2(literal.startsWith(QLatin1Char('"')) && literal.endsWith(QLatin1Char('"')),
             qPrintable(literal));
    const QVariant back = ShellFixture::evaluate(frame, QStringLiteral("(%1)").arg(literal));
    QVERIFY2(back.isValid(), "the literal did not evaluate");
    QCOMPARE(back.toString(), text);
    QVERIFY(!ShellFixture::evaluate(frame, QStringLiteral("window.injected")).toBool());
}

void tst_NetworkReplies::quoteEveryCodeUnit()
{
    QWebPage page;
    QWebFrame *frame = page.mainFrame();
    ShellFixture::evaluate(frame, QString::fromLatin1(sentinelScript));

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
        const QString result = ShellFixture::evaluate(frame, check).toString();
        QVERIFY2(result == QLatin1String("ok"),
                 qPrintable(QStringLiteral("chunk from U+%1: %2")
                                    .arg(start, 4, 16, QLatin1Char('0'))
                                    .arg(result.isEmpty() ? QStringLiteral("no result") : result)));
    }
    QVERIFY(!ShellFixture::evaluate(frame, QStringLiteral("window.injected")).toBool());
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

    requestImage(requested);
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
    QCOMPARE(seen(m_window->subWindow()->page()->mainFrame()), QStringList());
}

void tst_NetworkReplies::scriptOpenedWindowRequestReportedToMainPage()
{
    QVERIFY(startMainWindow());
    m_server.setPage("/popup", QByteArray(otherPage).replace("%1", "/popup-img"));
    QWebView *popup = openPopup("/popup");
    QVERIFY2(popup, "window.open made no window");
    QTRY_VERIFY(!m_server.requestsFor("/popup-img").isEmpty());

    QTRY_VERIFY2(seenByMainPage().contains(m_server.url("/popup-img").toString()),
                 qPrintable(printable(seenByMainPage())));
    QVERIFY(seenByMainPage().contains(m_server.url("/popup").toString()));
    QCOMPARE(seen(popup->page()->mainFrame()), QStringList());
}

QWebView *tst_NetworkReplies::openPopup(const QByteArray &path)
{
    const QList<QWebView *> before = ShellFixture::topLevelWebViews();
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

    QWebView *view = m_window;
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
    const QVariant answer = ShellFixture::evaluate(
            view,
            QStringLiteral("var a = new XMLHttpRequest(); a.open('GET', %1, true); a.send();"
                           "var s = new XMLHttpRequest(); s.open('GET', %2, false); s.send();"
                           "s.responseText")
                    .arg(decodedExpression(asyncUrl), decodedExpression(syncUrl)));
    QCOMPARE(answer.toString(), QStringLiteral("sync answer"));
    // The report waits for the event loop: the page's script has long returned then.
    QVERIFY2(!seenByMainPage().contains(syncReported),
             "finishRequest ran while the page's script waited for the request");

    QTRY_VERIFY2(seenByMainPage().contains(syncReported) && seenByMainPage().contains(asyncUrl),
                 qPrintable(printable(seenByMainPage())));
    // A later request's report comes after anything still queued for the first two.
    requestImage(m_server.url("/after").toString());
    QTRY_VERIFY(seenByMainPage().contains(m_server.url("/after").toString()));
    QCOMPARE(seenByMainPage().count(syncReported), 1);
    QCOMPARE(seenByMainPage().count(asyncUrl), 1);
    QVERIFY(!injected());
    if (view != m_window)
        QCOMPARE(seen(view->page()->mainFrame()), QStringList());
}

void tst_NetworkReplies::failedRequestReported_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("byXhr");
    QTest::addColumn<int>("error");

    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const QString refused = QStringLiteral("http://127.0.0.1:%1/gone?q='x'").arg(closedPort);
    QTest::newRow("refused-connection-image")
            << refused << false << int(QNetworkReply::ConnectionRefusedError);
    QTest::newRow("not-found-image") << m_server.url("/missing.png").toString() << false
                                     << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("not-found-async-xhr") << m_server.url("/missing.json").toString() << true
                                         << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("refused-connection-async-xhr")
            << QStringLiteral("http://127.0.0.1:%1/gone.json").arg(closedPort) << true
            << int(QNetworkReply::ConnectionRefusedError);
}

void tst_NetworkReplies::failedRequestReported()
{
    QFETCH(QString, url);
    QFETCH(bool, byXhr);
    QFETCH(int, error);
    QVERIFY(startMainWindow());

    if (byXhr) {
        ShellFixture::evaluate(
                m_window,
                QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', %1, true); x.send();")
                        .arg(decodedExpression(url)));
    } else {
        requestImage(url);
    }
    QTRY_VERIFY2(seenByMainPage().contains(url), qPrintable(printable(seenByMainPage())));
    bool failedAsExpected = false;
    for (const FinishedReply &reply : qAsConst(m_finished))
        failedAsExpected = failedAsExpected || (reply.url == url && reply.error == error);
    QVERIFY2(failedAsExpected, "the request did not fail the way the row expects");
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
    QSignalSpy sslErrors(m_window->page()->networkAccessManager(),
                         &QNetworkAccessManager::sslErrors);
    QTest::ignoreMessage(QtDebugMsg, " reply ssl error");
    const QString url = tls.url("/secure?q='x'").toString();
    requestImage(url);

    QTRY_VERIFY2(seenByMainPage().contains(url), qPrintable(printable(seenByMainPage())));
    QCOMPARE(sslErrors.count(), 1);
    bool failedOnTls = false;
    for (const FinishedReply &reply : qAsConst(m_finished))
        failedOnTls = failedOnTls
                || (reply.url == url && reply.error == QNetworkReply::SslHandshakeFailedError);
    QVERIFY2(failedOnTls, "the request did not fail with an SSL error");
    QVERIFY2(tls.requests().isEmpty(), "the errors were ignored and the request was sent");
}

ZEL_SHELL_TEST_MAIN(tst_NetworkReplies)
#include "tst_networkreplies.moc"
