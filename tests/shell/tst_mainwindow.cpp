/*
 * Drives a real main window against pages from a local HTTP server and checks what page script can
 * reach through `zel`, which URLs count as trusted, and how closing, tray, settings, clipboard and
 * failed saves behave. init() builds a new ShellFixture for each data row and cleanup() drops it.
 * A case that loads server pages registers its extra ones first, then calls start(), which also
 * sets `window`. Script goes in through evaluate(), and pages leave findings in variables such as
 * `seen` for the test to read. Expectations differ by engine at compile time.
 */
#include "app/mainwindow.h"
#include "app/shelltray.h"
#include "cookies/cookiejar.h"
#include "network/networkstack.h"
#include "support/httpserver.h"
#include "support/modalanswerer.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#if defined(OSTRELLE_ENGINE_WEBKIT)
#include <QWebFrame>
#include <QWebSecurityOrigin>
#include <QWebSettings>
#else
#include "engine/localstorage.h"
#include "engine/webengine/engineprofile.h"

#include <QFileInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#endif

#include <memory>

namespace {

// Every test page notes whether the bridge was there while its own scripts ran, and refuses to
// quit.
QByteArray page(const QByteArray &body)
{
    // The probe script stands after `body`, so scripts in the body run before it. `typeof` gives
    // "undefined" instead of throwing when there is no bridge, and as a global, `seen` keeps the
    // load-time answer for evaluate() to read later.
    return "<html><body>" + body
            + "<script>var seen = typeof zel; var quitAsked = 0;"
              "function quitapp() { quitAsked++; return false; }</script></body></html>";
}

#if defined(OSTRELLE_ENGINE_WEBKIT)
using WebAttribute = QWebSettings::WebAttribute;
#else
using WebAttribute = QWebEngineSettings::WebAttribute;

// Refuses every request that would leave this machine, before the engine looks up its host.
class LoopbackOnly : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.requestUrl().host() != QLatin1String("127.0.0.1"))
            info.block(true);
    }
};

// The engine keeps the storage folder it started with; the windows made from now on watch the
// folder chosen in `dir` instead (an existing "local" there is chosen again).
QString chooseLocalStorageIn(const QString &dir)
{
    // The working directory belongs to the whole process, so it is saved first and put back before
    // returning; relative paths used elsewhere would otherwise change their meaning.
    const QString working = QDir::currentPath();
    QDir::setCurrent(dir);
    // configure() takes no folder, so the current directory is what carries `dir` to it. This call
    // has to stay between the two setCurrent() calls.
    const QString folder = LocalStorage::configure();
    QDir::setCurrent(working);
    return folder;
}
#endif

} // namespace

// Lets the enum travel through a QVariant, which addColumn() and QFETCH in webSettings need. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(WebAttribute)

class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, not once per test function, so rows share no
    // window, server pages or configuration.
    void init();
    // Runs after each row, also when a check in it failed and returned early.
    void cleanup();

    void bridgeAcrossNavigation_data();
    void bridgeAcrossNavigation();
    void bridgeNotInChildFrames_data();
    void bridgeNotInChildFrames();
    void untrustedPopupSharesOpenerRights();
    void bridgeNotInSubWindows_data();
    void bridgeNotInSubWindows();
    void isTrustedUrl_data();
    void isTrustedUrl();
    void privateSlotsHidden_data();
    void privateSlotsHidden();
    void publicSlotsOffered_data();
    void publicSlotsOffered();
    void viewNotificationsOutOfReach_data();
    void viewNotificationsOutOfReach();
    void withoutStartPageSaysWhereItLooked();
    void closeHidesWindow();
    void deleteLaterFromScriptKeepsWindow();
    void trayIcon();
    void webSettings_data();
    void webSettings();
    void badArguments_data();
    void badArguments();
    void saveFailureNotice_data();
    void saveFailureNotice();
    void copyAndPasteDoneOnReturn_data();
    void copyAndPasteDoneOnReturn();

private:
    // The start page with these trusted hosts besides its own.
    bool start(const QByteArray &trustedHosts = QByteArray(),
               const QByteArray &startPath = "/main");
    QString url(const QByteArray &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return shell->server().url(path, host).toString();
    }
    // True when the script led to a load that finished well; the caller has to check it.
    bool navigate(const QString &script);

    // Sub windows go first in its teardown: the main window's own teardown of them is tested
    // in tst_quit, where a crash cannot take the other cases with it.
    std::unique_ptr<ShellFixture> shell;
    // Turns null by itself when the window is destroyed, so QVERIFY(window) after an action proves
    // that the window survived it.
    QPointer<MainWindow> window;
};

// Both pages registered here carry the probes of page(), so `seen` can be read on whichever of
// them a navigation ends.
void tst_MainWindow::init()
{
    shell = std::make_unique<ShellFixture>();
    QVERIFY(shell->isValid());
    shell->server().setPage("/main", page("main"));
    shell->server().setPage("/second", page("second"));
}

void tst_MainWindow::cleanup()
{
    shell.reset();
}

// Writes the configuration, opens the window and waits for the start page. `window` is set even
// when the load failed, so the returned value is what tells a test whether it can go on.
bool tst_MainWindow::start(const QByteArray &trustedHosts, const QByteArray &startPath)
{
    // The port is known only at run time, so rows write PORT in its place: with port 40123,
    // "localhost:PORT" becomes "localhost:40123". The replacement works in place, hence the copy
    // of the const argument.
    const QByteArray hosts
            = QByteArray(trustedHosts)
                      .replace("PORT", QByteArray::number(shell->server().serverPort()));
    // Without hosts the [bridge] section is left out altogether, so these cases also cover a
    // configuration that does not mention trust.
    const bool loaded = shell->start(
            startPath, hosts.isEmpty() ? QByteArray() : "[bridge]\ntrustedHosts=" + hosts + "\n");
    window = shell->window();
    return loaded;
}

// The script is passed as a callback so that the helper starts it as part of its wait. It must
// cause a load: a script that stays on the page brings none to wait for. `ok` is read after the
// helper has returned, as && evaluates from left to right, so both the wait and the load must
// succeed.
bool tst_MainWindow::navigate(const QString &script)
{
    bool ok = false;
    return ShellFixture::runAndWaitForLoad(
                   window, [this, &script] { ShellFixture::evaluate(window, script); }, &ok)
            && ok;
}

void tst_MainWindow::bridgeAcrossNavigation_data()
{
    QTest::addColumn<QByteArray>("trustedHosts");
    // Each step leaves the current document: "HOST" navigates to /second there, anything
    // else is page script.
    QTest::addColumn<QStringList>("steps");
    // The type of `zel` on the last page: "object" with a bridge, "undefined" without.
    QTest::addColumn<QString>("expected");

    QTest::newRow("start-page") << QByteArray() << QStringList() << "object";
    QTest::newRow("navigation-same-host") << QByteArray() << QStringList {"127.0.0.1"} << "object";
    QTest::newRow("reload") << QByteArray() << QStringList {"location.reload();"} << "object";
    QTest::newRow("bridge-reload") << QByteArray() << QStringList {"zel.reload();"} << "object";
    // The first step moves off the start page, so the bridge's call has a different document to
    // leave.
    QTest::newRow("bridge-loadmainPage")
            << QByteArray() << QStringList {"127.0.0.1", "zel.loadmainPage();"} << "object";
    // Listing some other host must not open the bridge to localhost, which serves the same pages
    // but is neither the start host nor listed.
    QTest::newRow("untrusted-host")
            << QByteArray("other.example") << QStringList {"localhost"} << "undefined";
    // Trust is decided anew for each document: a bridge withheld from one page has to be back on
    // the next trusted one.
    QTest::newRow("untrusted-then-back")
            << QByteArray() << QStringList {"localhost", "127.0.0.1"} << "object";
    // "PORT" is the test server's port: an entry names one origin.
    QTest::newRow("listed-host") << QByteArray("other.example, localhost:PORT")
                                 << QStringList {"localhost"} << "object";
}

void tst_MainWindow::bridgeAcrossNavigation()
{
    QFETCH(QByteArray, trustedHosts);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);

    QVERIFY(start(trustedHosts));
    // The start page's own host is trusted whatever the row lists, so this holds in all rows and
    // shows that the steps begin with a bridge.
    QCOMPARE(ShellFixture::evaluate(window, "seen").toString(), QStringLiteral("object"));
    for (const QString &step : qAsConst(steps)) {
        // A parenthesis marks script. "location.reload();" runs as it is, while "localhost"
        // becomes location.href = '...' with the URL of /second on that host.
        const QString script = step.contains(QLatin1Char('('))
                ? step
                : QStringLiteral("location.href = '%1';").arg(url("/second", step));
        // Each load is awaited before the next step; otherwise the next script could run in the
        // document that is being left.
        QVERIFY2(navigate(script), qPrintable(script));
    }
    // Two moments are checked: `seen` is what the page's own script found while loading, and the
    // second line is what is there now. A bridge added too late would pass the second and fail the
    // first.
    QCOMPARE(ShellFixture::evaluate(window, "seen").toString(), expected);
    QCOMPARE(ShellFixture::evaluate(window, "typeof zel").toString(), expected);
}

void tst_MainWindow::bridgeNotInChildFrames_data()
{
    // Host the frame is loaded from; the page around it always comes from 127.0.0.1.
    QTest::addColumn<QString>("frameHost");
    QTest::addColumn<QString>("parentBridge"); // what the frame finds at parent.zel
    // Sharing the parent's origin lets the frame read parent.zel on both engines, yet it must not
    // get a `zel` of its own.
    QTest::newRow("same-host-frame") << QStringLiteral("127.0.0.1") << QStringLiteral("object");
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // Pages served over http(s) count as local content with universal access, a right the
    // service relies on; so a frame the trusted page itself embeds reaches its parent, bridge
    // included. The README tells operators to embed only content they trust.
    QTest::newRow("untrusted-frame") << QStringLiteral("localhost") << QStringLiteral("object");
#else
    // QtWebEngine gives pages over http(s) no rights of local content: the same-origin policy
    // keeps a frame of another origin from its parent.
    QTest::newRow("untrusted-frame") << QStringLiteral("localhost") << QStringLiteral("none");
#endif
}

// Separates two questions: whether the frame has its own bridge, which must be no in both rows,
// and whether it can reach the parent's, which depends on the row and the engine.
void tst_MainWindow::bridgeNotInChildFrames()
{
    QFETCH(QString, frameHost);
    QFETCH(QString, parentBridge);
    HttpServer &server = shell->server();
    // The frame also tells its parent what it found, for an engine that runs script only in
    // the main frame.
    server.setPage("/framed",
                   page("<script>var frameReport;"
                        "addEventListener('message', function (e) { frameReport = e.data; });"
                        "</script><iframe src='"
                        + url("/frame", frameHost).toLatin1() + "'></iframe>"));
    // The frame looks for `zel` twice, while parsing and again at its load event, so a bridge that
    // arrives late is noticed too. An engine that forbids reading the parent throws, and the catch
    // turns that into 'none'. The message target is '*' because the parent's origin can differ
    // from the frame's.
    server.setPage("/frame",
                   "<html><body>frame<script>var seen = typeof zel; var viaParent;"
                   "try { viaParent = typeof parent.zel === 'object' ? 'object' : 'none'; }"
                   "catch (e) { viaParent = 'none'; }"
                   "addEventListener('load', function () {"
                   " parent.postMessage([seen, typeof zel, viaParent].join(' '), '*'); });"
                   "</script></body></html>");
    // Both pages must be registered by now, since the frame is requested while the start page
    // loads.
    QVERIFY(start(QByteArray(), "/framed"));
    // If the parent had no bridge, a frame's 'none' would prove nothing.
    QCOMPARE(ShellFixture::evaluate(window, "seen").toString(), QStringLiteral("object"));
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // postMessage() delivers later, so the parent is polled until the report is there; until then
    // `frameReport` is declared but undefined.
    QTRY_COMPARE(ShellFixture::evaluate(window, "typeof frameReport").toString(),
                 QStringLiteral("string"));
    // The report is three words: `zel` while parsing, `zel` at load, and the parent's. For the
    // untrusted frame here it reads "undefined undefined none".
    QCOMPARE(ShellFixture::evaluate(window, "frameReport").toString(),
             QStringLiteral("undefined undefined ") + parentBridge);
#else
    // This engine lets the test run script inside the frame, so it is inspected directly. The
    // frame must exist first, and then its script must have set `seen`, before the values mean
    // anything.
    QTRY_COMPARE(window->page()->mainFrame()->childFrames().size(), 1);
    QWebFrame *frame = window->page()->mainFrame()->childFrames().first();
    QTRY_COMPARE(ShellFixture::evaluate(frame, "typeof seen").toString(), QStringLiteral("string"));
    QCOMPARE(ShellFixture::evaluate(frame, "seen").toString(), QStringLiteral("undefined"));
    QCOMPARE(ShellFixture::evaluate(frame, "typeof zel").toString(), QStringLiteral("undefined"));
    QCOMPARE(ShellFixture::evaluate(frame, "viaParent").toString(), parentBridge);
#endif
}

// As with frames: universal access lets a window the trusted page opens reach its opener (not
// on QtWebEngine, which keeps the same-origin policy there). The popup itself never gets a
// bridge of its own.
void tst_MainWindow::untrustedPopupSharesOpenerRights()
{
    // The popup records what it found in a variable, since the test cannot look before the page
    // has loaded. A refused access to the opener throws and counts as 'none'.
    shell->server().setPage(
            "/popup",
            "<html><body>popup<script>var viaOpener;"
            "try { viaOpener = typeof window.opener.zel === 'object' ? 'object' : 'none'; }"
            "catch (e) { viaOpener = 'none'; }</script></body></html>");
    QVERIFY(start());
    // Taken before the popup opens, so that the new window can be told from those already there.
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    // The localhost name makes the popup another origin than its opener, though the same server
    // answers.
    ShellFixture::evaluate(window,
                           QStringLiteral("window.open('%1');").arg(url("/popup", "localhost")));
    QPointer<EngineBaseView> popup = ShellFixture::waitForNewWindow(before);
    QVERIFY(popup);
    // `viaOpener` is a string once the popup's script has run, whichever result it found, so
    // waiting on its type does not favour either outcome.
    QTRY_COMPARE(ShellFixture::evaluate(popup, "typeof viaOpener").toString(),
                 QStringLiteral("string"));
    // Both answers are read while the popup lives and compared after it is closed. A failed
    // QCOMPARE returns at once and would otherwise leave the popup open.
    const QString found = ShellFixture::evaluate(popup, "viaOpener").toString();
    const QString own = ShellFixture::evaluate(popup, "typeof zel").toString();
    popup->close();
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QCOMPARE(found, QStringLiteral("object"));
#else
    QCOMPARE(found, QStringLiteral("none"));
#endif
    QCOMPARE(own, QStringLiteral("undefined"));
}

void tst_MainWindow::bridgeNotInSubWindows_data()
{
    // Name of the bridge method that opens the window; the test also uses it to choose the
    // accessor.
    QTest::addColumn<QString>("opener");
    QTest::newRow("newview") << QStringLiteral("newview");
    QTest::newRow("newview2") << QStringLiteral("newview2");
}

void tst_MainWindow::bridgeNotInSubWindows()
{
    QFETCH(QString, opener);
    QVERIFY(start());
    ShellFixture::evaluate(window, QStringLiteral("zel.%1('%2');").arg(opener, url("/second")));
    // The window is expected as soon as the script call returns, so it is fetched without waiting;
    // its page is awaited further down.
    YWebView *sub = opener == QLatin1String("newview") ? window->subWindow() : window->subWindow2();
    QVERIFY(sub);
    // Were the main window handed back here, the checks below would examine the wrong page.
    QVERIFY(sub != window);
    // Until the sub window's page has run its script, `seen` does not exist there, and reading it
    // would tell nothing about the bridge.
    QTRY_COMPARE(ShellFixture::evaluate(sub, "typeof seen").toString(), QStringLiteral("string"));
    QCOMPARE(ShellFixture::evaluate(sub, "seen").toString(), QStringLiteral("undefined"));
    // A later navigation of the sub window does not bring it either.
    QSignalSpy loaded(sub, &EngineBaseView::loadFinished);
    // The spy is already listening at this point, so even a quick reload cannot finish unnoticed.
    ShellFixture::evaluate(sub, "location.reload();");
    QVERIFY(loaded.wait(10000));
    QCOMPARE(ShellFixture::evaluate(sub, "typeof zel").toString(), QStringLiteral("undefined"));
    // The main window must keep its bridge while a sub window loads and reloads.
    QCOMPARE(ShellFixture::evaluate(window, "typeof zel").toString(), QStringLiteral("object"));
}

void tst_MainWindow::isTrustedUrl_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trusted");

    // Gives the start host without an explicit port, so the default port of the scheme applies in
    // the rows below.
    const QString index = QStringLiteral("http://ops.example/Index/run?v=1.0");
    QTest::newRow("start-host-http") << index << "http://ops.example/other" << true;
    // http and https on their default ports both count for the start host, in either direction
    // (see https-start-page).
    QTest::newRow("start-host-https") << index << "https://ops.example/" << true;
    // The host alone is not enough: port 8080 is not the one the start page uses.
    QTest::newRow("start-host-other-port") << index << "http://ops.example:8080/" << false;
    // Host names compare without regard to case.
    QTest::newRow("start-host-upper-case") << index << "http://OPS.Example/" << true;
    QTest::newRow("https-start-page")
            << QStringLiteral("https://ops.example/") << "http://ops.example/" << true;
    // The listed hosts come from the configuration written in isTrustedUrl(), so these two rows
    // and that text have to change together.
    QTest::newRow("listed-host") << index << "https://results.example/x" << true;
    QTest::newRow("second-listed-host") << index << "http://media.example/" << true;
    QTest::newRow("other-host") << index << "http://evil.example/" << false;
    // The whole host name has to match. This row puts something before it and the next puts
    // something after it.
    QTest::newRow("subdomain-of-start-host") << index << "http://x.ops.example/" << false;
    QTest::newRow("start-host-as-prefix") << index << "http://ops.example.evil.test/" << false;
    // Everything before the @ is user information, so the host here is evil.test.
    QTest::newRow("start-host-in-userinfo") << index << "http://ops.example@evil.test/" << false;
    // The host does match in this row and the next; the scheme alone makes the answer no.
    QTest::newRow("file-scheme") << index << "file://ops.example/etc/passwd" << false;
    QTest::newRow("ftp-scheme") << index << "ftp://ops.example/" << false;
    // This URL and the two after it have no host that could match.
    QTest::newRow("data-url") << index << "data:text/html,<b>x</b>" << false;
    QTest::newRow("about-blank") << index << "about:blank" << false;
    QTest::newRow("empty") << index << "" << false;
}

// Asks the window for its verdict directly. start() is not used, because the start page named by
// `index` is not on the test server.
void tst_MainWindow::isTrustedUrl()
{
    QFETCH(QString, index);
    QFETCH(QString, url);
    QFETCH(bool, trusted);
    const ZelConfig config = shell->writeConfigForUrl(
            QUrl(index), "[bridge]\ntrustedHosts=results.example,media.example\n");
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // The start page goes to the local server as the proxy, so no name is looked up outside.
    qputenv("http_proxy", shell->server().url("/").toEncoded());
    // Covers the rows whose start page is https; http_proxy does not apply to them.
    qputenv("https_proxy", shell->server().url("/").toEncoded());
    window = shell->openWindow(config);
    // The verdict is about configuration, not about a loaded page, so the load is given up at
    // once.
    window->stop();
    // The variables hold for the whole process; left in place, they would send the requests of
    // later cases through this row's server.
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    QCOMPARE(window->isTrustedUrl(QUrl(url)), trusted);
#else
    // The engine's threads read the environment, which must not change under them: the start
    // page is refused before its host is looked up instead.
    QWebEngineProfile *profile = EngineProfile::shared();
    // Lives on the stack while the profile is shared by the process and outlasts this function, so
    // the profile must let go of it before the function ends.
    LoopbackOnly loopbackOnly;
    profile->setUrlRequestInterceptor(&loopbackOnly);
    window = shell->openWindow(config);
    window->stop();
    // The result is kept and compared last: a failed QCOMPARE returns at once, and would skip
    // removing the interceptor and leave the profile pointing at a dead object.
    const bool found = window->isTrustedUrl(QUrl(url));
    // The windows go before the interceptor, so none of them can send a request in between without
    // it.
    shell->closeWindows();
    profile->setUrlRequestInterceptor(nullptr);
    QCOMPARE(found, trusted);
#endif
}

void tst_MainWindow::privateSlotsHidden_data()
{
    QTest::addColumn<QString>("name");
    // The window's internal reactions (under their earlier names too) and its C++-only
    // accessors.
    for (const char *name : {"QuitApp",
                             "managerSslErrors",
                             "onSystemTrayIconClicked",
                             "on_trayIcon_messageClicked",
                             "loadResult",
                             "runInPage",
                             "relayFrom",
                             "reportFinished",
                             "showAndActivate",
                             "connectView",
                             "relayScript",
                             "tray",
                             "windows",
                             "network",
                             "relay",
                             "notifier",
                             "viewHandle",
                             "subWindow",
                             "subWindow2",
                             "systemTrayIcon"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Looks each name up and then calls it, so a member that hides from `typeof` but can still be
// called would be noticed.
void tst_MainWindow::privateSlotsHidden()
{
    QFETCH(QString, name);
    QVERIFY(start());
    QCOMPARE(ShellFixture::evaluate(window, QStringLiteral("typeof zel.%1").arg(name)).toString(),
             QStringLiteral("undefined"));
    // Calling a property that does not exist raises a TypeError. The script catches it and returns
    // its name, so a string comes back either way: "called" for a reachable method, "TypeError"
    // for an absent one.
    const QString outcome
            = ShellFixture::evaluate(
                      window,
                      QStringLiteral("(function () { try { zel.%1(); return 'called'; }"
                                     " catch (e) { return e.name; } })()")
                              .arg(name))
                      .toString();
    QCOMPARE(outcome, QStringLiteral("TypeError"));
}

void tst_MainWindow::publicSlotsOffered_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"eval",
                             "mi",
                             "loadmainPage",
                             "output",
                             "openurl",
                             "getcookie",
                             "setcookie",
                             "deletecookie",
                             "setagent",
                             "switchlocal",
                             "showtip",
                             "copy",
                             "paste",
                             "closeSubWnd",
                             "newview",
                             "closeSubWnd2",
                             "newview2",
                             "js",
                             "tp_set",
                             "tp_show",
                             "quit",
                             "seticon",
                             "handleNetworkData",
                             "getmsg",
                             "addJavaScriptObject",
                             "sjs",
                             "diaoyongjs"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Checks that the names are there without calling them: several, such as quit, would act on the
// running test.
void tst_MainWindow::publicSlotsOffered()
{
    QFETCH(QString, name);
    QVERIFY(start());
    QCOMPARE(ShellFixture::evaluate(window, QStringLiteral("typeof zel.%1").arg(name)).toString(),
             QStringLiteral("function"));
}

void tst_MainWindow::viewNotificationsOutOfReach_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"relayRequested", "tipRequested", "closed", "popupOpened"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// What the view tells its owner is the owner's to hear: a page finds it neither on zel nor on
// the unnamed child that the bridge hands out as zel[''].
void tst_MainWindow::viewNotificationsOutOfReach()
{
    QFETCH(QString, name);
    QVERIFY(start());
    QCOMPARE(ShellFixture::evaluate(window, QStringLiteral("typeof zel.%1").arg(name)).toString(),
             QStringLiteral("undefined"));
    // The unnamed child may be missing, may refuse access or may lack the name, so the script can
    // answer 'no child', 'threw' or a type such as 'undefined'. All of these are accepted;
    // 'function' alone means the page could call the notification.
    const QString viaChild
            = ShellFixture::evaluate(
                      window,
                      QStringLiteral("(function () { try { var child = zel[''];"
                                     " return child ? typeof child.%1 : 'no child'; }"
                                     " catch (e) { return 'threw'; } })()")
                              .arg(name))
                      .toString();
    QVERIFY2(viaChild != QLatin1String("function"), qPrintable(viaChild));
}

// Opens the window from a configuration with no start page and expects a built-in page that names
// the file to fill in, with warnings to match.
void tst_MainWindow::withoutStartPageSaysWhereItLooked()
{
    if (!ZelConfig::defaultHostIsPlaceholder())
        QSKIP("this build names the service's host: its default page is the start page");
    // The configuration gets two paths, one under work and one under prog. The second is the one
    // that both the warning and the page are expected to name.
    const QString program = shell->home().path() + QStringLiteral("/prog/zel_config");
    const ZelConfig config(shell->home().path() + QStringLiteral("/work/zel_config"), program);
    // ignoreMessage() does more than silence a line: the test fails if the message does not come.
    // It has to be registered before openWindow(), where these warnings are expected.
    for (const char *key : {"scriptKey is missing or is not an unsigned 64-bit decimal number",
                            "innerSalt is missing or is not 3 ASCII characters",
                            "outerSalt is missing or is not 12 ASCII characters"})
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QLatin1String("zel_config: [secrets] ") + key));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("zel_config: no start page is configured (no index in [zel] of "
                                    + program + ")"));
    window = shell->openWindow(config);
    // The element may not exist yet while the page loads. The script then gives an empty string
    // instead of an error, and the check is repeated for up to ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(
            ShellFixture::evaluate(window,
                                   "document.getElementById('files') ?"
                                   " document.getElementById('files').textContent : ''")
                    .toString(),
            program, 10000);
    QCOMPARE(ShellFixture::evaluate(window, "document.title").toString(),
             QStringLiteral("未配置起始页"));
    // The shell's own page: no failed load, so nothing to try again, and no bridge.
    QVERIFY(!window->showsErrorPage());
    QCOMPARE(ShellFixture::evaluate(window, "typeof zel").toString(), QStringLiteral("undefined"));
    // Nothing was fetched from the test server on the way to this page.
    QVERIFY(shell->server().requests().isEmpty());
}

void tst_MainWindow::closeHidesWindow()
{
    QVERIFY(start());
    // As on a desktop with a notification area; without one a close minimises (tst_tray).
    window->tray()->setAvailabilityCheck([] { return true; });
    // The window has to be on screen first; otherwise finding it invisible after the close would
    // prove nothing.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));

    // close() returns false when the window refuses the close event. The window is hidden all the
    // same and stays alive behind its tray icon.
    QVERIFY(!window->close());
    QVERIFY(!window->isVisible());
    QVERIFY(window);
    QVERIFY(window->systemTrayIcon()->isVisible());

    // A close event starts out accepted, so finding it not accepted shows that the window's own
    // handler turned it down.
    QCloseEvent event;
    QApplication::sendEvent(window.data(), &event);
    QVERIFY(!event.isAccepted());

    // Page script's close() goes the same way.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    ShellFixture::evaluate(window, "zel.close();");
    // The script call has returned, so hiding has to be done by now, without waiting.
    QVERIFY(!window->isVisible());
    // Carries out any deletion that the close might have queued, so that the check of `window`
    // after it means something.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QCOMPARE(ShellFixture::evaluate(window, "typeof zel").toString(), QStringLiteral("object"));
}

void tst_MainWindow::deleteLaterFromScriptKeepsWindow()
{
    // The bridge is the main window; in the program it lives on the stack of the entry
    // function, so a script-requested deletion would end in a double destruction.
    QVERIFY(start());
    // It does not matter whether the bridge lacks deleteLater() and throws or offers it without
    // effect, hence the empty catch. What counts is that the window is still there.
    ShellFixture::evaluate(window, "try { zel.deleteLater(); } catch (e) {}");
    // Deferred deletions are asked for by type, because processEvents() alone may leave them
    // queued, and the test would pass before the deletion happened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY2(window, "page script destroyed the main window");
    QCOMPARE(ShellFixture::evaluate(window, "typeof zel").toString(), QStringLiteral("object"));
}

void tst_MainWindow::trayIcon()
{
    QVERIFY(start());
    QSystemTrayIcon *tray = window->systemTrayIcon();
    QVERIFY(tray);
    QCOMPARE(tray->toolTip(), QStringLiteral("Ostrelle"));
    QVERIFY(tray->isVisible());
    // The icon must offer this exact size; a smaller image that has to be scaled up would not do.
    QVERIFY(tray->icon().availableSizes().contains(QSize(128, 128)));

    QMenu *menu = tray->contextMenu();
    QVERIFY(menu);
    // The order matters as well: the entry that shows the window comes first and the one that
    // quits comes last.
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("显示主窗口"));
    QAction *quit = menu->actions().last();
    QCOMPARE(quit->text(), QStringLiteral("退出"));
    QVERIFY(quit->icon().availableSizes().contains(QSize(128, 128)));
    // Quitting is asked of the page; this one says no, so the test goes on.
    QCOMPARE(ShellFixture::evaluate(window, "quitAsked").toInt(), 0);
    // trigger() runs the connected code before it returns, so the page's counter can be read right
    // away. It goes from 0 to 1, so the page was asked exactly once, and its `false` keeps the
    // window.
    quit->trigger();
    QVERIFY(window);
    QCOMPARE(ShellFixture::evaluate(window, "quitAsked").toInt(), 1);
}

void tst_MainWindow::webSettings_data()
{
    // One attribute per row, so a failure names the setting that is off.
    QTest::addColumn<WebAttribute>("attribute");
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QTest::newRow("LocalContentCanAccessRemoteUrls")
            << QWebSettings::LocalContentCanAccessRemoteUrls;
    QTest::newRow("LocalContentCanAccessFileUrls") << QWebSettings::LocalContentCanAccessFileUrls;
    QTest::newRow("JavascriptCanOpenWindows") << QWebSettings::JavascriptCanOpenWindows;
    QTest::newRow("JavascriptCanAccessClipboard") << QWebSettings::JavascriptCanAccessClipboard;
    QTest::newRow("JavascriptCanCloseWindows") << QWebSettings::JavascriptCanCloseWindows;
    QTest::newRow("LocalStorageEnabled") << QWebSettings::LocalStorageEnabled;
    QTest::newRow("OfflineStorageDatabaseEnabled") << QWebSettings::OfflineStorageDatabaseEnabled;
    QTest::newRow("OfflineWebApplicationCacheEnabled")
            << QWebSettings::OfflineWebApplicationCacheEnabled;
    QTest::newRow("PluginsEnabled") << QWebSettings::PluginsEnabled;
#else
    // QtWebEngine has no switch for closing windows (always allowed), Web SQL or the
    // application cache.
    QTest::newRow("LocalContentCanAccessRemoteUrls")
            << QWebEngineSettings::LocalContentCanAccessRemoteUrls;
    QTest::newRow("LocalContentCanAccessFileUrls")
            << QWebEngineSettings::LocalContentCanAccessFileUrls;
    QTest::newRow("JavascriptCanOpenWindows") << QWebEngineSettings::JavascriptCanOpenWindows;
    QTest::newRow("JavascriptCanAccessClipboard")
            << QWebEngineSettings::JavascriptCanAccessClipboard;
    QTest::newRow("JavascriptCanPaste") << QWebEngineSettings::JavascriptCanPaste;
    QTest::newRow("LocalStorageEnabled") << QWebEngineSettings::LocalStorageEnabled;
    QTest::newRow("PluginsEnabled") << QWebEngineSettings::PluginsEnabled;
#endif
}

// Checks that an attribute is on for the main window and for an unrelated view too, and that the
// storage folder is an absolute one called "local".
void tst_MainWindow::webSettings()
{
    QFETCH(WebAttribute, attribute);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // These settings are shared by the whole process and may already be in place from earlier.
    // They are cleared first, so what is found afterwards was set by applyProcessSettings().
    QWebSettings *global = QWebSettings::globalSettings();
    global->resetAttribute(attribute);
    QWebSecurityOrigin::removeLocalScheme(QStringLiteral("http"));
    QWebSecurityOrigin::removeLocalScheme(QStringLiteral("https"));
    global->setLocalStoragePath(QString());
    global->setOfflineStoragePath(QString());

    // Set once for the process at start-up, before the first window.
    Startup::applyProcessSettings();
    QVERIFY(start());
    QVERIFY(global->testAttribute(attribute));
    // Resolved against the working directory: the engine would make a relative folder below "/".
    QCOMPARE(global->localStoragePath(), QDir::current().absoluteFilePath(QStringLiteral("local")));
    QVERIFY(QFileInfo(global->localStoragePath()).isDir());
    // Web SQL beside it: without a folder the engine makes one at "/".
    QCOMPARE(global->offlineStoragePath(),
             global->localStoragePath() + QStringLiteral("/databases"));
    QVERIFY(QWebSecurityOrigin::localSchemes().contains(QStringLiteral("http")));
    QVERIFY(QWebSecurityOrigin::localSchemes().contains(QStringLiteral("https")));
    // Global, so a page of another window sees them too.
    QWebView other;
    QVERIFY(other.settings()->testAttribute(attribute));
#else
    // Set once for the process at start-up, on the profile every window's page shares; the
    // engine takes its folders only then.
    QVERIFY(start());
    // The storage path belongs to the profile, while the attribute is read through the page, whose
    // settings fall back on those of its profile.
    QWebEngineProfile *profile = window->page()->profile();
    QVERIFY(window->page()->settings()->testAttribute(attribute));
    const QString storage = profile->persistentStoragePath();
    // An absolute path does not shift when the working directory changes later.
    QVERIFY2(QDir::isAbsolutePath(storage), qPrintable(storage));
    QCOMPARE(QFileInfo(storage).fileName(), QStringLiteral("local"));
    QVERIFY(QFileInfo(storage).isDir());
    QCOMPARE(storage, LocalStorage::folder());
    // The same profile, so a page of another window sees them too.
    QWebEngineView other;
    // With `other` as its parent the page dies together with the view; a page must not outlive its
    // profile.
    other.setPage(new QWebEnginePage(profile, &other));
    QVERIFY(other.page()->settings()->testAttribute(attribute));
#endif
}

// Each row is one call with odd or missing arguments. The table separates calls the bridge itself
// refuses, which throw in the page, from calls whose arguments are converted and reach the slot.
void tst_MainWindow::badArguments_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("fails"); // rejected by the script bridge before any slot runs
    QTest::addColumn<QString>("warning"); // pattern of a warning the call gives, or empty
    QTest::addColumn<QString>("debug"); // exact debug line the call gives, or empty

    // An empty text in the warning or debug column means that the test registers no message for
    // the row.
    const QString none;
    // Anchored at the start and open at the end, so the handle named after it does not matter.
    const QString noView = QStringLiteral("^js: no view with handle");
#if defined(OSTRELLE_ENGINE_WEBKIT)
    const QString localSchemes = none;
#else
    const QString localSchemes = QStringLiteral("^switchlocal .*QtWebEngine cannot change");
#endif
    // A text parameter takes any value by converting it, as script would: an object becomes
    // [object Object]. The extra quotes are there because qDebug() prints a QString in quotes.
    QTest::newRow("output-object")
            << "zel.output({ a: 1 })" << false << none << "\"[object Object]\"";
    // undefined turns into an empty text, not the word "undefined", so the debug line is just a
    // pair of quotes.
    QTest::newRow("output-undefined") << "zel.output(undefined)" << false << none << "\"\"";
    QTest::newRow("output-number") << "zel.output(42)" << false << none << "\"42\"";
    // Too few arguments are refused with an exception, while too many are simply dropped, as the
    // next row shows.
    QTest::newRow("output-missing") << "zel.output()" << true << none << none;
    QTest::newRow("output-extra-arguments")
            << "zel.output('a', 'b', 3)" << false << none << "\"a\"";
    QTest::newRow("getmsg-extra-arguments") << "zel.getmsg('t', 'u')" << false << none << none;
    QTest::newRow("output-function")
            << "zel.output(function () {})" << false << none << "\"function () {}\"";
    QTest::newRow("openurl-object") << "zel.openurl({})" << false << "^openurl" << none;
    QTest::newRow("openurl-undefined") << "zel.openurl(undefined)" << false << "^openurl" << none;
    QTest::newRow("openurl-missing") << "zel.openurl()" << true << none << none;
    // Turning this object into text fails, because its toString is a number and cannot be called.
    // The error surfaces in the page before the slot runs.
    QTest::newRow("setagent-bad-object") << "zel.setagent({ toString: 5 })" << true << none << none;
    QTest::newRow("switchlocal-missing-flag")
            << "zel.switchlocal('zelbad')" << true << none << none;
    // An object counts as true, which gives "switchlocal true", and the first {} becomes the
    // scheme name "[object Object]". badArguments() takes that name off again on WebKit.
    QTest::newRow("switchlocal-objects")
            << "zel.switchlocal({}, {})" << false << localSchemes << "switchlocal true";
    QTest::newRow("getcookie-numbers") << "zel.getcookie(1, 2)" << false << none << none;
    QTest::newRow("setcookie-objects") << "zel.setcookie({}, [])" << false << none << none;
    QTest::newRow("deletecookie-missing") << "zel.deletecookie()" << true << none << none;
    QTest::newRow("mi-object") << "zel.mi({})" << false << none << none;
    // Handles that are no usable number (text, a negative, one far too large) are still let
    // through by the bridge, and the slot answers with its own warning.
    QTest::newRow("js-string-handle") << "zel.js('abc', 'x')" << false << noView << none;
    QTest::newRow("js-negative-handle") << "zel.js(-1, 'x')" << false << noView << none;
    QTest::newRow("js-huge-handle") << "zel.js(1e300, 'x')" << false << noView << none;
    QTest::newRow("js-missing-text") << "zel.js(1)" << true << none << none;
    QTest::newRow("tp_set-null") << "zel.tp_set(null)" << false << none << none;
    QTest::newRow("tp_show-missing") << "zel.tp_show()" << true << none << none;
    QTest::newRow("tp_show-objects") << "zel.tp_show({}, [], 7)" << false << none << none;
    QTest::newRow("getmsg-array") << "zel.getmsg([1, 2])" << false << none << none;
    QTest::newRow("seticon-number") << "zel.seticon(5)" << false << none << none;
    // Sizes that make no sense must not stop the window from opening or raise an error in the
    // page.
    QTest::newRow("newview-bad-sizes")
            << "zel.newview('about:blank', {}, 'tall', null, NaN)" << false << none << none;
    QTest::newRow("newview-missing") << "zel.newview()" << true << none << none;
    QTest::newRow("newview2-object-url") << "zel.newview2({ href: 'x' })" << false << none << none;
    // This parameter does not convert the way text does: null, undefined and an object of the
    // wrong kind, such as the bridge itself, are refused before the slot runs.
    QTest::newRow("handleNetworkData-null")
            << "zel.handleNetworkData(null)" << true << none << none;
    QTest::newRow("handleNetworkData-undefined")
            << "zel.handleNetworkData(undefined)" << true << none << none;
    QTest::newRow("handleNetworkData-bridge")
            << "zel.handleNetworkData(zel)" << true << none << none;
    QTest::newRow("handleNetworkData-missing") << "zel.handleNetworkData()" << true << none << none;
    QTest::newRow("eval-missing") << "zel.eval()" << true << none << none;
    // Signals the window inherits are callable too (emitting destroyed() is in tst_quit, as it
    // can take the process down).
    QTest::newRow("emit-loadFinished") << "zel.loadFinished(false)" << false << none << none;
    // The number arrives as the text "12345", which is not valid encrypted input. The pattern is
    // anchored at both ends, so the warning must be exactly this sentence.
    QTest::newRow("sjs-number") << "zel.sjs(12345)" << false
                                << "^Invalid version or not a cyphertext\\.$" << none;
}

void tst_MainWindow::badArguments()
{
    QFETCH(QString, call);
    QFETCH(bool, fails);
    QFETCH(QString, warning);
    QFETCH(QString, debug);
    QVERIFY(start());
    ModalAnswerer answerer; // sjs reports a bad script in a message box
    // A registered message must arrive or the row fails, so these lines also check that the
    // warning or debug text really came.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    if (!debug.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, debug.toUtf8().constData());
    // The script catches the exception itself, so the outcome comes back as text: zel.output(42)
    // gives one beginning with "returned", zel.output() one beginning with "threw".
    const QString outcome
            = ShellFixture::evaluate(
                      window,
                      QStringLiteral("(function () { try { var r = %1; return 'returned ' + r; }"
                                     " catch (e) { return 'threw ' + e; } })()")
                              .arg(call))
                      .toString();
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // Local schemes are kept for the whole process. This undoes switchlocal-objects before the
    // checks, since a failed check would return first.
    QWebSecurityOrigin::removeLocalScheme(QStringLiteral("[object Object]"));
#endif
    QVERIFY2(outcome.startsWith(fails ? QLatin1String("threw") : QLatin1String("returned")),
             qPrintable(outcome));
    // Still the same working bridge afterwards.
    QVERIFY(window);
    QCOMPARE(ShellFixture::evaluate(window, "typeof zel.output").toString(),
             QStringLiteral("function"));
}

void tst_MainWindow::saveFailureNotice_data()
{
    // Chooses the store to break: the cookie file, or the pages' local storage.
    QTest::addColumn<bool>("cookies");
    // Chooses where the notice should appear: in a tray message, or in a message box.
    QTest::addColumn<bool>("tray");
    QTest::newRow("cookie-file-is-a-folder-box") << true << false;
    QTest::newRow("cookie-file-is-a-folder-tray") << true << true;
    QTest::newRow("local-storage-folder-is-a-file-box") << false << false;
}

// Told once when a store's save fails, and again only after one of its saves succeeded.
void tst_MainWindow::saveFailureNotice()
{
    QFETCH(bool, cookies);
    QFETCH(bool, tray);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // The path is global, so it points to a folder of this case just while the window starts and
    // is put back before the result is checked. Breaking the folder later therefore does not touch
    // the storage of other cases.
    QWebSettings *global = QWebSettings::globalSettings();
    const QString previousStorage = global->localStoragePath();
    const QString storage = shell->home().path() + "/storage";
    QVERIFY(QDir().mkpath(storage));
    global->setLocalStoragePath(storage);
    const bool started = start();
    global->setLocalStoragePath(previousStorage);
#else
    const QString previousStorage = LocalStorage::folder();
    const QString storage = chooseLocalStorageIn(shell->home().path());
    QVERIFY(QFileInfo(storage).isDir());
    const bool started = start();
    // Puts the old folder back the same way it was chosen: for /x/local the working directory
    // becomes /x, and the result must be /x/local again.
    QCOMPARE(chooseLocalStorageIn(QFileInfo(previousStorage).absolutePath()), previousStorage);
#endif
    QVERIFY(started);
    if (tray)
        window->tray()->setAvailabilityCheck([] { return true; });
    auto *jar = window->network()->cookieJar();
    QVERIFY(jar);
    // The path that setBroken() swaps between a file and a folder.
    const QString broken = cookies ? jar->filePath() : storage;
    const QString title = QStringLiteral("保存失败");

    // Lambdas answer, and the test checks: a failed check inside one would not end the case.
    const auto setBroken = [&](bool on) {
        // A folder in place of the cookie file makes saving fail. remove() needs an existing file,
        // so a good save has to come before each break. rmdir() mends it by leaving nothing there,
        // and the next good save writes the file again.
        if (cookies)
            return on ? QFile::remove(broken) && QDir().mkpath(broken) : QDir().rmdir(broken);
        // Local storage is the other way round: a folder is what works, and a plain file in its
        // place is the fault.
        if (!on)
            return QFile::remove(broken) && QDir().mkpath(broken);
        QFile file(broken);
        // The folder has to be gone before a file of the same name can be created, and && keeps
        // that order. The empty file stays behind when `file` closes at the end of the lambda.
        return QDir(broken).removeRecursively() && file.open(QIODevice::WriteOnly);
    };
    const QRegularExpression warning(cookies ? "^CookieJar: Unable to save .*not a regular file"
                                             : "^local storage: pages' data cannot be saved");
    // One save of the store, then the notices it brought.
    const auto save = [&](bool failing) {
        // Expected for each failing save, including the second in a row: the warning is logged
        // every time, while the user's notice is not repeated.
        if (failing)
            QTest::ignoreMessage(QtWarningMsg, warning);
        // The jar's save() is called by name and runs at once on this thread. For local storage, a
        // page reload is what brings the check.
        const bool done
                = cookies ? QMetaObject::invokeMethod(jar, "save") : navigate("location.reload()");
        QCoreApplication::processEvents(); // the notice is queued
        return done;
    };
    // Counts the notices since the last call and clears them, so each call reports just what the
    // latest save brought.
    const auto notices = [&]() -> int {
        if (tray) {
            // The tray remembers its last message alone, so the count here is 0 or 1. The dummy
            // message then overwrites it, or the same notice would be counted again next time.
            const int shown = window->tray()->lastMessage().value(0) == title ? 1 : 0;
            window->tray()->showMessage("other", "other", QString());
            return shown;
        }
        int shown = 0;
        // Closed boxes can remain as children of the window, so the visible ones are counted, and
        // each is closed once it has been.
        for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
            if (box->isVisible() && box->windowTitle() == title) {
                ++shown;
                box->close();
            }
        }
        return shown;
    };

    // The order of steps is the test. Good, failing, failing, mended and good, failing again must
    // give 0, 1, 0, 0 and 1 notices. The good save in the middle is what allows the last notice;
    // mending the path alone is not tested as enough.
    QVERIFY(save(false));
    QCOMPARE(notices(), 0);
    QVERIFY(setBroken(true));
    QVERIFY(save(true));
    QCOMPARE(notices(), 1);
    QVERIFY(save(true));
    QCOMPARE(notices(), 0);
    QVERIFY(setBroken(false));
    QVERIFY(save(false));
    QCOMPARE(notices(), 0);
    QVERIFY(setBroken(true));
    QVERIFY(save(true));
    QCOMPARE(notices(), 1);
    // Leaves the store usable, so that a save during teardown does not fail.
    QVERIFY(setBroken(false));
}

// The .moc file is included here because a class with Q_OBJECT is defined in this source file. It
// has to come after the class definition; member functions may still follow it.
ZEL_SHELL_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"

void tst_MainWindow::copyAndPasteDoneOnReturn_data()
{
    // The value of the script's last expression is compared with `result`; `clipboard` is what the
    // desktop clipboard must hold afterwards.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("clipboard");

    // Copy and paste happen within one script, with no return to the event loop between them. The
    // field's "Lane 4 clear" must already be on the clipboard when the next statement pastes it.
    QTest::newRow("input-to-textarea-in-one-turn")
            << "inp.select(); zel.copy(); ta.focus(); zel.paste(); ta.value"
            << "Lane 4 clear"
            << "Lane 4 clear";
    // The input is emptied first, so its value at the end is the pasted text alone and not "Lane 4
    // clear" with something added.
    QTest::newRow("paragraph-to-input-in-one-turn")
            << "getSelection().selectAllChildren(p); zel.copy(); inp.value = ''; inp.focus();"
               " zel.paste(); inp.value"
            << "Race 7 results"
            << "Race 7 results";
    // Nothing is copied here, so the text the test placed on the clipboard has to arrive in the
    // page and also stay on the clipboard.
    QTest::newRow("desktop-clipboard-pasted") << "ta.focus(); zel.paste(); ta.value"
                                              << "from the desktop"
                                              << "from the desktop";
    // The word 'copied' merely shows that the script ran to its end; the clipboard column holds
    // the real check.
    QTest::newRow("copy-then-clipboard-read-in-the-same-call")
            << "inp.select(); zel.copy(); 'copied'"
            << "copied"
            << "Lane 4 clear";
}

void tst_MainWindow::copyAndPasteDoneOnReturn()
{
    QFETCH(QString, script);
    QFETCH(QString, result);
    QFETCH(QString, clipboard);
    // The page gives its three elements to global variables, so the rows can use p, inp and ta
    // directly.
    shell->server().setPage("/edit",
                            "<html><body><p id='p'>Race 7 results</p>"
                            "<input id='inp' value='Lane 4 clear'><textarea id='ta'></textarea>"
                            "<script>var p = document.getElementById('p'),"
                            " inp = document.getElementById('inp'),"
                            " ta = document.getElementById('ta');</script></body></html>");
    QVERIFY(start(QByteArray(), "/edit"));
    // With the input focus in the page, as when the user works in it.
    window->show();
    // Focus and clipboard work can depend on the active window, so the test waits until the window
    // really is active.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // A view may hand its focus to an inner widget that does the drawing. If there is one, it gets
    // the focus; without a proxy nothing more is needed.
    if (QWidget *drawing = window->focusProxy())
        drawing->setFocus();
    // A known text that differs from both texts in the page, so a copy that did nothing would show
    // up as the old text.
    QApplication::clipboard()->setText(QStringLiteral("from the desktop"));
    QCOMPARE(shell->evaluate(script).toString(), result);
    // The page sees the copy at once; on QtWebEngine the desktop's clipboard hears of it from
    // the page's process a moment later.
    QTRY_COMPARE(QApplication::clipboard()->text(), clipboard);
}
