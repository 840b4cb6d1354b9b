#include "app/mainwindow.h"
#include "engine/errorpage.h"
#include "engine/retryschedule.h"
#include "support/httpsserver.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#if defined(OSTRELLE_ENGINE_WEBKIT)
#include "engine/webkit/errorpagecontroller.h"
#include "engine/webkit/loadfailure.h"
#include "engine/webkit/qwebpagefirefox.h"

#include <QWebElement>
#include <QWebFrame>
#else
#include "engine/webengine/errorpagecontroller.h"
#include "engine/webengine/qwebpagefirefox.h"

#include <QWebEnginePage>

#include <signal.h>
#endif

#include <memory>

namespace {

// One of the schedule's seconds in these tests, in ms: retries come at 40, 80, 160, 300 ms.
const int testSecond = 20;
#if defined(OSTRELLE_ENGINE_WEBKIT)
// The same, where a case reads every page the window shows before the retry replaces it.
const int readSecond = testSecond;
#else
// Each look into a page is a round trip to the engine's page process, made before the retry
// replaces the page: longer seconds leave time for it.
const int readSecond = 100;
#endif
// Long enough that no automatic retry comes while a case looks.
const int stillSecond = 600000;

// The script keeps what finishRequest() is called with in a global array, which tests can empty
// and read through evaluate().
const QByteArray mainPage = "<html><body><p>service page</p><script>var reports = [];"
                            "function finishRequest(url) { reports.push(url); }</script>"
                            "</body></html>";

ErrorPageController *controllerOf(EngineBaseView *view)
{
    auto *page = qobject_cast<QWebPageFirefox *>(view->page());
    return page ? page->errorPages() : nullptr;
}

QString textOf(EngineBaseView *view)
{
#if defined(OSTRELLE_ENGINE_WEBKIT)
    return view->page()->mainFrame()->toPlainText();
#else
    return ShellFixture::evaluate(view, QStringLiteral("document.documentElement.innerText"))
            .toString();
#endif
}

// The text of the document's element `id`; empty where there is none.
QString elementText(EngineBaseView *view, const QString &id)
{
#if defined(OSTRELLE_ENGINE_WEBKIT)
    return view->page()->mainFrame()->findFirstElement(QLatin1Char('#') + id).toPlainText();
#else
    return ShellFixture::evaluate(view,
                                  QStringLiteral("(function () {"
                                                 " var e = document.getElementById('%1');"
                                                 " return e ? e.innerText : ''; })()")
                                          .arg(id))
            .toString();
#endif
}

bool hasElement(EngineBaseView *view, const QString &id)
{
    return ShellFixture::evaluate(view, QStringLiteral("!!document.getElementById('%1')").arg(id))
            .toBool();
}

// As the user's reload: the page's own action.
void reload(EngineBaseView *view)
{
#if defined(OSTRELLE_ENGINE_WEBKIT)
    view->triggerPageAction(QWebPage::Reload);
#else
    view->triggerPageAction(QWebEnginePage::Reload);
#endif
}

// Whether a finished load put the error page on screen. On QtWebEngine a failed load leaves
// the document before it, so a failure while the error page is up still shows that page: only
// its own load counts.
bool errorPageArrived(EngineBaseView *view, bool ok)
{
#if defined(OSTRELLE_ENGINE_WEBKIT)
    Q_UNUSED(ok);
    return controllerOf(view)->isShowing();
#else
    return ok && controllerOf(view)->isShowing();
#endif
}

} // namespace

// The shell's error page: in place of a failed main-frame load, never with zel, retried by
// itself in the main window only, and retried by every kind of reload.
class tst_ErrorPageController : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void retryDelays_data();
    void retryDelays();
#if defined(OSTRELLE_ENGINE_WEBKIT)
    void reasons_data();
    void reasons();
#endif
    void addressIsEscaped();

    void mainWindowFailure_data();
    void mainWindowFailure();
    void retryIntervalsGrowAndStartAgain();
    void cachedPageMeetsServerErrors_data();
    void cachedPageMeetsServerErrors();
    void retryNoteCountsDown();
    void reloadRetriesFailedAddress_data();
    void reloadRetriesFailedAddress();
    void failedRequestReportedErrorPageNot();
    void errorPageIsHandedNoReports();
    void errorPageIsHandedNoLaterReports();
    void childFrameFailureLeavesPage();
    void slowNavigationFromShownPageIsNotCut();
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    void rendererEnds_data();
    void rendererEnds();
#endif

private:
    YWebView *openSubWindow(const QByteArray &path);

    std::unique_ptr<ShellFixture> m_shell;
};

// Does not start the shell: each window test first sets up its answers, and some need their own
// window function.
void tst_ErrorPageController::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
}

void tst_ErrorPageController::cleanup()
{
    // Ends the shell with the row, so a retry still scheduled cannot reach the server of the next
    // one.
    m_shell.reset();
}

// Opens the window from the main page's script, so that page must be loaded and have its zel
// object; the error page has none. The result can be null, and callers check it before use.
YWebView *tst_ErrorPageController::openSubWindow(const QByteArray &path)
{
    m_shell->evaluate(
            QStringLiteral("zel.newview('%1')").arg(m_shell->server().url(path).toString()));
    return m_shell->window()->subWindow();
}

// The delay doubles from 2 seconds and stops at 15: after three failures 2 * 8 would be 16, which
// is cut to 15. The rows for 40 and 1000 matter because shifting an int that far is undefined, so
// the count has to be limited before any shift.
void tst_ErrorPageController::retryDelays_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("seconds");
    QTest::newRow("first") << 0 << 2;
    QTest::newRow("second") << 1 << 4;
    QTest::newRow("third") << 2 << 8;
    QTest::newRow("fourth-capped") << 3 << 15;
    QTest::newRow("many-stays-capped") << 1000 << 15;
    QTest::newRow("beyond-int-shift") << 40 << 15;
}

void tst_ErrorPageController::retryDelays()
{
    QFETCH(int, failures);
    QFETCH(int, seconds);
    QCOMPARE(RetrySchedule::delaySeconds(failures), seconds);
}

#if defined(OSTRELLE_ENGINE_WEBKIT)
// The reasons by the engine's error domain and code; QtWebEngine reports none
// (docs/bridge.md, QtWebEngine).
void tst_ErrorPageController::reasons_data()
{
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reasonPart"); // empty: no error page at all
    QTest::addColumn<bool>("retry");

    const int net = QWebPage::QtNetwork;
    QTest::newRow("refused") << net << int(QNetworkReply::ConnectionRefusedError)
                             << QStringLiteral("拒绝连接") << true;
    QTest::newRow("host-not-found") << net << int(QNetworkReply::HostNotFoundError)
                                    << QStringLiteral("找不到服务器") << true;
    QTest::newRow("timeout") << net << int(QNetworkReply::TimeoutError) << QStringLiteral("超时")
                             << true;
    QTest::newRow("tls") << net << int(QNetworkReply::SslHandshakeFailedError)
                         << QStringLiteral("安全连接") << true;
    QTest::newRow("network-down") << net << int(QNetworkReply::TemporaryNetworkFailureError)
                                  << QStringLiteral("网络") << true;
    QTest::newRow("proxy-refused") << net << int(QNetworkReply::ProxyConnectionRefusedError)
                                   << QStringLiteral("代理服务器") << true;
    QTest::newRow("proxy-wants-login")
            << net << int(QNetworkReply::ProxyAuthenticationRequiredError)
            << QStringLiteral("身份验证") << false;
    QTest::newRow("redirect-loop")
            << net << int(QNetworkReply::TooManyRedirectsError) << QStringLiteral("转向") << false;
    QTest::newRow("file-missing") << net << int(QNetworkReply::ContentNotFoundError)
                                  << QStringLiteral("找不到") << false;
    QTest::newRow("cancelled-shows-nothing")
            << net << int(QNetworkReply::OperationCanceledError) << QString() << false;
    QTest::newRow("http-503") << int(QWebPage::Http) << 503 << QStringLiteral("HTTP 503") << true;
    QTest::newRow("http-404") << int(QWebPage::Http) << 404 << QStringLiteral("HTTP 404") << false;
    // The engine hands a response it cannot show over as a download: no failure.
    QTest::newRow("download-shows-nothing") << int(QWebPage::WebKit) << 102 << QString() << false;
    QTest::newRow("mime-type-shows-nothing") << int(QWebPage::WebKit) << 100 << QString() << false;
    QTest::newRow("restricted-port")
            << int(QWebPage::WebKit) << 103 << QStringLiteral("端口") << false;
}

void tst_ErrorPageController::reasons()
{
    QFETCH(int, domain);
    QFETCH(int, error);
    QFETCH(QString, reasonPart);
    QFETCH(bool, retry);
    const auto errorDomain = QWebPage::ErrorDomain(domain);
    const QString reason = LoadFailure::reason(errorDomain, error);
    if (reasonPart.isEmpty())
        QCOMPARE(reason, QString());
    else
        QVERIFY2(reason.contains(reasonPart), qPrintable(reason));
    QCOMPARE(LoadFailure::worthRetrying(errorDomain, error), retry);
}
#endif

void tst_ErrorPageController::addressIsEscaped()
{
    // A plain engine view: the page as the engine shows it, nothing of the shell's around it.
    EngineBaseView view;
    view.resize(400, 300);
    view.show();
    const auto show = [&view](const QByteArray &html) {
        return ShellFixture::runAndWaitForLoad(&view, [&view, &html] {
            view.setContent(html, QStringLiteral("text/html;charset=utf-8"));
        });
    };
    // Placeholders in a value stay as they are: each value is filled in once.
    const QUrl url(
            QStringLiteral("http://127.0.0.1:1/a?q=\"><script>window.ran=1</script>&p={{reason}}"));
    const QString reason = QStringLiteral("<b>bold</b> & more {{address}} <!--next-->");
    QVERIFY(show(ErrorPage::html(url, reason, 4)));
    QCOMPARE(ShellFixture::evaluate(&view, QStringLiteral("typeof ran")).toString(),
             QStringLiteral("undefined"));
    QCOMPARE(ShellFixture::evaluate(&view, QStringLiteral("document.scripts.length")).toInt(), 0);
    QCOMPARE(elementText(&view, QStringLiteral("reason")), reason);
    QCOMPARE(elementText(&view, QStringLiteral("address")), url.toDisplayString());
    QCOMPARE(QUrl(ShellFixture::evaluate(&view,
                                         QStringLiteral("document.getElementById('retry')"
                                                        ".getAttribute('href')"))
                          .toString()),
             url);
    QCOMPARE(elementText(&view, QStringLiteral("next")), QStringLiteral("将在 4 秒后自动重试。"));

    // Never a link to script.
    QVERIFY(show(ErrorPage::html(QUrl(QStringLiteral("javascript:alert(1)")), reason, -1)));
    QVERIFY(hasElement(&view, QStringLiteral("reason")));
    QVERIFY(!hasElement(&view, QStringLiteral("retry")));
    QVERIFY(!hasElement(&view, QStringLiteral("next")));
}

void tst_ErrorPageController::mainWindowFailure_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reasonPart");
    QTest::addColumn<bool>("recovers");

#if defined(OSTRELLE_ENGINE_WEBKIT)
    const QString refused = QStringLiteral("服务器拒绝连接");
    const QString tls = QStringLiteral("无法建立安全连接");
    const QString empty503 = QStringLiteral("HTTP 503");
#else
    // The engine does not say why a load failed (docs/bridge.md, QtWebEngine): one reason for
    // all.
    const QString refused = ErrorPage::failureReason();
    const QString tls = ErrorPage::failureReason();
    const QString empty503 = ErrorPage::failureReason();
#endif
    QTest::newRow("connection-refused") << "refused" << refused << true;
    QTest::newRow("tls-failure") << "tls" << tls << false;
    QTest::newRow("server-error-empty") << "503" << empty503 << true;
    // The service's (or its proxy's) own page for the failure: shown, and retried behind it.
    QTest::newRow("server-error-with-content")
            << "502" << QStringLiteral("502 Bad Gateway") << true;
    QTest::newRow("no-answer") << "hold" << QStringLiteral("秒内没有应答") << true;
}

void tst_ErrorPageController::mainWindowFailure()
{
    QFETCH(QString, failure);
    QFETCH(QString, reasonPart);
    QFETCH(bool, recovers);

    HttpServer &server = m_shell->server();
    const quint16 port = server.serverPort();
    HttpsServer tls;
    QUrl start = server.url("/main");
    if (failure == QLatin1String("tls")) {
        if (!tls.isReady())
            QSKIP(qPrintable(tls.why()));
        tls.setPage("/main", mainPage);
        start = tls.url("/main");
    } else if (failure == QLatin1String("503")) {
        HttpServer::Response down;
        down.status = 503;
        server.setResponse("/main", down);
    } else if (failure == QLatin1String("502")) {
        HttpServer::Response proxy;
        proxy.status = 502;
        proxy.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
        server.setResponse("/main", proxy);
    } else if (failure == QLatin1String("hold")) {
        HttpServer::Response hang;
        hang.hold = true;
        server.setResponse("/main", hang);
    }

#if defined(OSTRELLE_ENGINE_WEBKIT)
    if (failure == QLatin1String("tls"))
        QTest::ignoreMessage(QtDebugMsg, " reply ssl error");
#endif
    int errorPages = 0;
    m_shell->start("/main", QByteArray(), [&](const ZelConfig &written) {
        ZelConfig config = written;
        if (failure == QLatin1String("tls")) {
            const QString file = TestShell::writeConfig(m_shell->home(), start);
            config = ZelConfig(file, file);
        }
        if (failure == QLatin1String("refused"))
            server.close();
        auto *window = new MainWindow(config);
        controllerOf(window)->setSecondLength(testSecond);
        connect(window, &EngineBaseView::loadFinished, window,
                [&errorPages, window](bool ok) { errorPages += errorPageArrived(window, ok); });
        // The first load began in the constructor, on the longer clock.
        if (failure == QLatin1String("hold"))
            window->loadmainPage();
        return window;
    });
    MainWindow *window = m_shell->window();
    ErrorPageController *errors = controllerOf(window);
    if (failure == QLatin1String("502")) {
        QTRY_VERIFY_WITH_TIMEOUT(server.requestsFor("/main").size() >= 3, 10000);
#if defined(OSTRELLE_ENGINE_WEBKIT)
        QVERIFY2(textOf(window).contains(reasonPart), qPrintable(textOf(window)));
#else
        // The third answer is still on its way to the page (seconds on a loaded machine).
        QTRY_VERIFY2_WITH_TIMEOUT(textOf(window).contains(reasonPart), qPrintable(textOf(window)),
                                  15000);
#endif
        QVERIFY(!errors->isShowing());
        QCOMPARE(errorPages, 0);
        server.setPage("/main", mainPage);
        QTRY_VERIFY_WITH_TIMEOUT(textOf(window).contains(QStringLiteral("service page")), 10000);
        QTRY_VERIFY(!errors->isRetryScheduled());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(errors->isShowing(), 10000);

    const QString text = textOf(window);
    QVERIFY2(text.contains(QStringLiteral("无法打开页面")), qPrintable(text));
    QVERIFY2(text.contains(start.toDisplayString()), qPrintable(text));
    QVERIFY2(text.contains(reasonPart), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("秒后自动重试")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("重试")), qPrintable(text));
    QCOMPARE(errors->failedUrl(), start);
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(),
             QStringLiteral("undefined"));
    if (!recovers)
        return;

    // Retried, and failing the same way, until the service answers again; then the next
    // automatic retry loads the real page, with zel.
    QTRY_VERIFY_WITH_TIMEOUT(errorPages >= 3, 10000);
    QVERIFY(errors->isShowing());
    server.setPage("/main", mainPage);
    if (failure == QLatin1String("refused"))
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(textOf(window).contains(QStringLiteral("service page")), 10000);
    QVERIFY(!errors->isShowing());
    QTRY_COMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(),
                 QStringLiteral("object"));
    QVERIFY(!errors->isRetryScheduled());
}

void tst_ErrorPageController::retryIntervalsGrowAndStartAgain()
{
    HttpServer &server = m_shell->server();
    HttpServer::Response down;
    down.status = 503;
    server.setResponse("/main", down);
    QStringList notes;
    int failures = 0;
    m_shell->start("/main", QByteArray(), [&](const ZelConfig &config) {
        auto *window = new MainWindow(config);
        controllerOf(window)->setSecondLength(readSecond);
        // Read every error page before the next retry replaces it.
        connect(window, &EngineBaseView::loadFinished, window, [&, window](bool ok) {
            if (!errorPageArrived(window, ok))
                return;
            notes << elementText(window, QStringLiteral("next"));
            if (++failures == 5)
                server.setPage("/main", mainPage);
        });
        return window;
    });
    MainWindow *window = m_shell->window();
    QTRY_VERIFY_WITH_TIMEOUT(textOf(window).contains(QStringLiteral("service page")), 10000);
    const QString note = QStringLiteral("将在 %1 秒后自动重试。");
    QCOMPARE(notes,
             (QStringList {note.arg(2), note.arg(4), note.arg(8), note.arg(15), note.arg(15)}));

    // After a success the schedule starts from the beginning.
    server.setResponse("/main", down);
    m_shell->evaluate(QStringLiteral("zel.loadmainPage()"));
    QTRY_COMPARE(notes.size(), 6);
    QCOMPARE(notes.last(), note.arg(2));
}

void tst_ErrorPageController::cachedPageMeetsServerErrors_data()
{
    QTest::addColumn<bool>("refusedFirst");
    QTest::newRow("reload-meets-503") << false;
    QTest::newRow("retry-after-refused-meets-503") << true;
}

void tst_ErrorPageController::cachedPageMeetsServerErrors()
{
    QFETCH(bool, refusedFirst);
    // A plain file server: Last-Modified and nothing that keeps the disk cache from storing it.
    HttpServer &server = m_shell->server();
    QList<HttpServer::Response> answers;
    HttpServer::Response page;
    page.body = mainPage;
    page.storable = true;
    page.headers = {{"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}};
    answers << page;
    HttpServer::Response maintenance;
    maintenance.status = 503;
    maintenance.storable = true;
    maintenance.body = "<html><body><p>down for maintenance</p></body></html>";
    answers << maintenance;
    HttpServer::Response empty;
    empty.status = 503;
    empty.storable = true;
    answers << empty;
    HttpServer::Response back = page;
    back.body = "<html><body><p>service page again</p></body></html>";
    answers << back;
    server.setResponse("/main", answers.takeFirst());
    connect(&server, &HttpServer::requestServed, this, [&](const QByteArray &path) {
        if (path == "/main" && !answers.isEmpty())
            server.setResponse("/main", answers.takeFirst());
    });

    QVERIFY(m_shell->start("/main", QByteArray(), [](const ZelConfig &config) {
        auto *main = new MainWindow(config);
        controllerOf(main)->setSecondLength(readSecond);
        return main;
    }));
    MainWindow *window = m_shell->window();
    ErrorPageController *errors = controllerOf(window);
    QVERIFY(textOf(window).contains(QStringLiteral("service page")));
    QVERIFY2(!QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                      .entryList(QDir::AllDirs | QDir::NoDotAndDotDot)
                      .isEmpty(),
             "the start page is in the disk cache");

    // What each finished load showed, read before the next retry replaces it; whether a retry
    // is due once the shell has heard of the load too.
    const quint16 port = server.serverPort();
    bool listening = !refusedFirst;
    QStringList shown;
#if defined(OSTRELLE_ENGINE_WEBKIT)
    connect(window, &EngineBaseView::loadFinished, window, [&, window, errors] {
        const QString text = textOf(window);
        QString what;
        if (errors->isShowing() && text.contains(QStringLiteral("拒绝连接"))) {
            what = QStringLiteral("refused");
            // The service comes back before the first retry, still failing.
            listening = server.listen(QHostAddress::LocalHost, port);
        } else if (errors->isShowing()) {
            what = text.contains(QStringLiteral("HTTP 503")) ? QStringLiteral("error") : text;
        } else if (text.contains(QStringLiteral("down for maintenance")))
            what = QStringLiteral("service-503");
        else if (text.contains(QStringLiteral("service page again")))
            what = QStringLiteral("back");
        else
            return; // the page from before, while the reload starts
        QTimer::singleShot(0, window, [&shown, what, errors] {
            shown << what + (errors->isRetryScheduled() ? QStringLiteral("+retry") : QString());
        });
    });
#else
    // The engine calls the service's page for a 5xx a failed load; the shell tells it apart
    // later and then says the document is ready, its retry already due. Which page it is, the
    // answer the server gave last says: a look into the page right then can take the engine
    // seconds. The failures' reason is one for all (docs/bridge.md, QtWebEngine).
    connect(window->hooks(), &EngineHooks::documentReady, window, [&, errors] {
        const int answer = server.requestsFor("/main").size();
        QString what;
        if (errors->isShowing() && !listening) {
            what = QStringLiteral("refused");
            listening = server.listen(QHostAddress::LocalHost, port);
        } else if (errors->isShowing()) {
            what = answer == 3 ? QStringLiteral("error") : QStringLiteral("error-%1").arg(answer);
        } else if (answer == 2) {
            what = QStringLiteral("service-503");
        } else if (answer == 4) {
            what = QStringLiteral("back");
        } else {
            what = QStringLiteral("page-without-request-%1").arg(answer);
        }
        shown << what + (errors->isRetryScheduled() ? QStringLiteral("+retry") : QString());
    });
#endif
    if (refusedFirst)
        server.close();
    // The user reloads the stored page while the service is down.
    reload(window);
    QTRY_VERIFY2_WITH_TIMEOUT(shown.contains(QStringLiteral("back")), qPrintable(shown.join(',')),
                              10000);
    QVERIFY2(listening, "listening again on the same port");
    QVERIFY(textOf(window).contains(QStringLiteral("service page again")));
    // The service's own words first, the shell trying behind them; then, with nothing usable,
    // the shell's page; then the service again, and no more retries.
    QStringList expected {QStringLiteral("service-503+retry"), QStringLiteral("error+retry"),
                          QStringLiteral("back")};
    if (refusedFirst)
        expected.prepend(QStringLiteral("refused+retry"));
    QCOMPARE(shown, expected);
    QVERIFY(!errors->isRetryScheduled());
    QCOMPARE(server.requestsFor("/main").size(), 4);
}

void tst_ErrorPageController::retryNoteCountsDown()
{
    HttpServer::Response down;
    down.status = 503;
    m_shell->server().setResponse("/main", down);
    m_shell->start("/main", QByteArray(), [](const ZelConfig &config) {
        auto *main = new MainWindow(config);
        // Long enough to read every second of the first wait (2 s).
        controllerOf(main)->setSecondLength(500);
        return main;
    });
    MainWindow *window = m_shell->window();
    QTRY_VERIFY_WITH_TIMEOUT(controllerOf(window)->isShowing(), 10000);
    const auto note = [window] {
        return elementText(window, QStringLiteral("next"));
    };
    QCOMPARE(note(), QStringLiteral("将在 2 秒后自动重试。"));
    QTRY_COMPARE_WITH_TIMEOUT(note(), QStringLiteral("将在 1 秒后自动重试。"), 5000);
    // The retry comes and fails again: the next wait counts from its own start.
    QTRY_COMPARE_WITH_TIMEOUT(note(), QStringLiteral("将在 4 秒后自动重试。"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(note(), QStringLiteral("将在 3 秒后自动重试。"), 5000);
}

// Crosses both windows with both statuses and the three ways to reload. Leaving out the button for
// 502 gives five rows for each window, ten in all, with names such as "main-503-f5".
void tst_ErrorPageController::reloadRetriesFailedAddress_data()
{
    QTest::addColumn<QString>("window");
    // 503 empty (the shell's page) or 502 with content (the service's page stays)
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("trigger");

    for (const char *window : {"main", "sub"}) {
        for (int status : {503, 502}) {
            for (const char *trigger : {"f5", "menu", "button"}) {
                // The service's own page has no button of the shell's.
                if (status == 502 && QByteArray(trigger) == "button")
                    continue;
                QTest::newRow(QByteArray(window) + "-" + QByteArray::number(status) + "-" + trigger)
                        << QString::fromLatin1(window) << status << QString::fromLatin1(trigger);
            }
        }
    }
}

void tst_ErrorPageController::reloadRetriesFailedAddress()
{
    QFETCH(QString, window);
    QFETCH(int, status);
    QFETCH(QString, trigger);

    HttpServer &server = m_shell->server();
    HttpServer::Response down;
    down.status = status;
    if (status == 502)
        down.body = "<html><body>Bad Gateway</body></html>";
    const bool inMain = window == QLatin1String("main");
    const QByteArray path = inMain ? "/main" : "/sub";
    server.setPage("/main", mainPage);
    server.setResponse(path, down);
    m_shell->start("/main", QByteArray(), [](const ZelConfig &config) {
        auto *main = new MainWindow(config);
        controllerOf(main)->setSecondLength(stillSecond);
        return main;
    });
    EngineBaseView *view
            = inMain ? static_cast<EngineBaseView *>(m_shell->window()) : openSubWindow(path);
    QVERIFY(view);
    ErrorPageController *errors = controllerOf(view);
    if (status == 502) {
        QTRY_VERIFY_WITH_TIMEOUT(textOf(view).contains(QStringLiteral("Bad Gateway")), 10000);
        QVERIFY(!errors->isShowing());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(errors->isShowing(), 10000);
        QCOMPARE(textOf(view).contains(QStringLiteral("自动重试")), inMain);
    }
    // Sub windows never try again by themselves.
    QTRY_COMPARE(errors->isRetryScheduled(), inMain);

    server.setPage(path, "<html><body>back again</body></html>");
    const int before = server.requestsFor(path).size();
    if (trigger == QLatin1String("f5")) {
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
        QTest::keyClick(view, Qt::Key_F5);
    } else if (trigger == QLatin1String("menu")) {
        auto *menu = view->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(menu);
        QAction *reload = menu->actions().value(0);
        QCOMPARE(reload->text(), QStringLiteral("刷新"));
        reload->trigger();
    } else {
        ShellFixture::evaluate(view, QStringLiteral("document.getElementById('retry').click()"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(textOf(view).contains(QStringLiteral("back again")), 10000);
    QCOMPARE(server.requestsFor(path).size(), before + 1);
    QVERIFY(!errors->isShowing());
}

void tst_ErrorPageController::failedRequestReportedErrorPageNot()
{
    HttpServer &server = m_shell->server();
    server.setPage("/main", mainPage);
    HttpServer::Response down;
    down.status = 503;
    server.setResponse("/sub", down);
    QVERIFY(m_shell->start("/main"));
    m_shell->evaluate(QStringLiteral("reports = []"));
    YWebView *sub = openSubWindow("/sub");
    QVERIFY(sub);
    QTRY_VERIFY_WITH_TIMEOUT(controllerOf(sub)->isShowing(), 10000);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    const QString reports = QStringLiteral("reports");
#else
    // The engine's own requests for the pages' icons are told like theirs (docs/bridge.md,
    // QtWebEngine).
    const QString reports = QStringLiteral(
            "reports.filter(function (url) { return !/\\/favicon\\.ico$/.test(url); })");
#endif
    QTRY_COMPARE(m_shell->evaluate(reports + QStringLiteral(".length")).toInt(), 1);
    // Once more through the engine's event loop: nothing else arrives.
    QTest::qWait(100);
    QCOMPARE(m_shell->evaluate(reports + QStringLiteral(".join(' ')")).toString(),
             server.url("/sub").toString());
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
}

namespace {
QStringList *pageFunctionMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

void notePageFunctionMessages(QtMsgType type, const QMessageLogContext &context,
                              const QString &message)
{
    if (pageFunctionMessages && message.contains(QLatin1String("finishRequest")))
        pageFunctionMessages->append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

// The failed main-frame load and each of its retries finish while the shell's own page is up:
// none of them is handed to a page, neither to the error page (which has no finishRequest) nor
// to the service's page once it is back.
void tst_ErrorPageController::errorPageIsHandedNoReports()
{
    HttpServer &server = m_shell->server();
    // The leaving page tells the server of every report it still gets.
    server.setPage("/main",
                   "<html><body><p>service page</p><script>var reports = [];"
                   "function finishRequest(url) { reports.push(url);"
                   " if (!/\\/(told|favicon\\.ico)/.test(url)) {"
                   " var x = new XMLHttpRequest();"
                   " x.open('GET', '/told?' + encodeURIComponent(url), false); x.send(); } }"
                   "</script></body></html>");
    server.setPage("/told", "");
    int errorPages = 0;
    QVERIFY(m_shell->start("/main", QByteArray(), [&](const ZelConfig &config) {
        auto *window = new MainWindow(config);
        controllerOf(window)->setSecondLength(testSecond);
        connect(window, &EngineBaseView::loadFinished, window,
                [&errorPages, window](bool ok) { errorPages += errorPageArrived(window, ok); });
        return window;
    }));
    MainWindow *window = m_shell->window();
    QStringList messages;
    pageFunctionMessages = &messages;
    previousHandler = qInstallMessageHandler(notePageFunctionMessages);
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(previousHandler);
        pageFunctionMessages = nullptr;
    });

    HttpServer::Response down;
    down.status = 503;
    server.setResponse("/main", down);
    QTRY_VERIFY(!server.requestsFor("/told").isEmpty());
    server.clearRequests();
    m_shell->evaluate(QStringLiteral("zel.loadmainPage()"));
    QTRY_VERIFY_WITH_TIMEOUT(errorPages >= 4, 10000);
    QList<QByteArray> told;
    for (const HttpServer::Request &request : server.requestsFor("/told"))
        told << request.target;
    QVERIFY2(told.isEmpty(), told.join(' ').constData());
    server.setPage("/main", mainPage);
    QTRY_VERIFY_WITH_TIMEOUT(textOf(window).contains(QStringLiteral("service page")), 10000);
    // The service page's own document is reported to it, and nothing of the failures.
    const QString reports = QStringLiteral("reports.filter(function (url) {"
                                           " return !/\\/(told|favicon\\.ico)/.test(url); })");
    QTRY_COMPARE(m_shell->evaluate(reports + QStringLiteral(".length")).toInt(), 1);
    QTest::qWait(100);
    QCOMPARE(m_shell->evaluate(reports + QStringLiteral(".join(' ')")).toString(),
             server.url("/main").toString());
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

// Requests of other windows that finish while the main window shows the error page are not
// handed to it either.
void tst_ErrorPageController::errorPageIsHandedNoLaterReports()
{
    HttpServer &server = m_shell->server();
    HttpServer::Response down;
    down.status = 503;
    server.setResponse("/main", down);
    server.setPage("/sub", "<html><body>sub</body></html>");
    QVERIFY(!m_shell->start("/main", QByteArray(), [&](const ZelConfig &config) {
        auto *window = new MainWindow(config);
        controllerOf(window)->setSecondLength(stillSecond);
        return window;
    }));
    MainWindow *window = m_shell->window();
    QTRY_VERIFY_WITH_TIMEOUT(controllerOf(window)->isShowing(), 10000);
    QTRY_VERIFY(textOf(window).contains(QStringLiteral("无法打开页面")));
    // A stand-in for the function the error page does not have, to see what it is handed.
    m_shell->evaluate(QStringLiteral("window.handed = [];"
                                     " window.finishRequest = function (url) { handed.push(url); };"
                                     " window.handed.length"));
    window->newview(server.url("/sub").toString());
    QVERIFY(window->subWindow());
    QVERIFY(ShellFixture::waitForLoad(window->subWindow()));
    QTest::qWait(200);
    QVERIFY(controllerOf(window)->isShowing());
    QCOMPARE(m_shell->evaluate(QStringLiteral("window.handed.join(' ')")).toString(), QString());
}

void tst_ErrorPageController::childFrameFailureLeavesPage()
{
    // This server lends its port and is closed at once, which leaves an address where nobody
    // listens.
    HttpServer other;
    const QUrl gone = other.url("/frame");
    other.close();
    m_shell->server().setPage("/main",
                              "<html><body><p>service page</p><iframe src='" + gone.toEncoded()
                                      + "'></iframe></body></html>");
    QVERIFY(m_shell->start("/main"));
    MainWindow *window = m_shell->window();
    // The frame's failure must neither bring up the error page nor start the retry schedule for
    // the whole window.
    QVERIFY(!controllerOf(window)->isShowing());
    QVERIFY(!controllerOf(window)->isRetryScheduled());
    QVERIFY(textOf(window).contains(QStringLiteral("service page")));
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
}

void tst_ErrorPageController::slowNavigationFromShownPageIsNotCut()
{
    // An export that takes its time must not be cut off: only a blank window or the error
    // page is watched for an answer.
    HttpServer &server = m_shell->server();
    server.setPage("/main", mainPage);
    HttpServer::Response slow;
    slow.hold = true;
    server.setResponse("/export", slow);
    m_shell->start("/main", QByteArray(), [](const ZelConfig &config) {
        auto *main = new MainWindow(config);
        controllerOf(main)->setSecondLength(testSecond);
        return main;
    });
    MainWindow *window = m_shell->window();
    QTRY_VERIFY(textOf(window).contains(QStringLiteral("service page")));
    m_shell->evaluate(QStringLiteral("location.href = '/export'"));
    QTRY_COMPARE(server.requestsFor("/export").size(), 1);
    QTest::qWait(RetrySchedule::answerTimeoutSeconds() * testSecond * 2);
    QVERIFY(!controllerOf(window)->isShowing());
    QVERIFY(textOf(window).contains(QStringLiteral("service page")));
}

#if defined(OSTRELLE_ENGINE_WEBENGINE)
void tst_ErrorPageController::rendererEnds_data()
{
    QTest::addColumn<bool>("subWindow");
    QTest::newRow("main-window-comes-back") << false;
    QTest::newRow("sub-window-shows-error-page") << true;
}

// The page's renderer killed under it: the window shows the error page instead of staying grey,
// and the main window's page comes back by itself, with a working zel.
void tst_ErrorPageController::rendererEnds()
{
    QFETCH(bool, subWindow);

    m_shell->server().setPage("/main", mainPage);
    QStringList shown;
    QVERIFY(m_shell->start("/main", QByteArray(), [&](const ZelConfig &config) {
        auto *window = new MainWindow(config);
        controllerOf(window)->setSecondLength(readSecond);
        connect(window, &EngineBaseView::loadFinished, window, [&, window](bool ok) {
            if (errorPageArrived(window, ok))
                shown << textOf(window);
        });
        return window;
    }));
    MainWindow *window = m_shell->window();
    EngineBaseView *view = window;
    if (subWindow) {
        view = openSubWindow("/main");
        QVERIFY(view);
        QVERIFY(ShellFixture::waitForLoad(view));
    }
    const qint64 pid = view->page()->renderProcessPid();
    QVERIFY(pid > 0);
    const bool shared = subWindow && window->page()->renderProcessPid() == pid;
    const QRegularExpression line(
            QStringLiteral("^the page's renderer process was killed \\(exit code \\d+\\); "
                           "showing the error page$"));
    QTest::ignoreMessage(QtWarningMsg, line);
    if (shared)
        QTest::ignoreMessage(QtWarningMsg, line);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);

    if (subWindow) {
        QTRY_VERIFY_WITH_TIMEOUT(controllerOf(view)->isShowing(), 10000);
        QVERIFY(textOf(view).contains(ErrorPage::pageProcessEndedReason()));
        QVERIFY(!controllerOf(view)->isRetryScheduled());
        if (!shared)
            return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
    QVERIFY2(shown.first().contains(ErrorPage::pageProcessEndedReason()),
             qPrintable(shown.first()));
    QTRY_VERIFY_WITH_TIMEOUT(!controllerOf(window)->isShowing()
                                     && textOf(window).contains(QStringLiteral("service page")),
                             10000);
    QCOMPARE(m_shell->evaluate(QStringLiteral("zel.mi('abc').length")).toInt(), 32);
    QTRY_VERIFY(m_shell->evaluate(QStringLiteral("reports.length")).toInt() > 0);
}
#endif

ZEL_SHELL_TEST_MAIN(tst_ErrorPageController)
#include "tst_errorpagecontroller.moc"
