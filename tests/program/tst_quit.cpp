/*
 * Tests the ways the program ends and what must not end it: the tray's last menu entry, the page's
 * zel.quit(), closing the last window, SIGTERM, hostile page script and a broken configuration.
 * For most cases a test slot calls runChild(), which starts this same binary with a scenario name
 * in its environment; main() sees the name and hands over to runScenario(). The child answers
 * through its exit code and printed lines, so it has to print its cookie file's path before it
 * quits. The bad-configuration cases start the real program through ProgramRun instead.
 */
#include "app/mainwindow.h"
#include "app/shelltray.h"
#include "config/zelconfig.h"
#include "cookies/cookiejar.h"
#include "support/httpserver.h"
#include "support/programrun.h"
#include "support/shellfixture.h"
#include "support/temphome.h"
#include "support/testsecrets.h"
#include "support/testshell.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

// quit() ends the process, so each case runs this binary again as a child: with
// ZEL_QUIT_SCENARIO set, main() plays one scenario instead of the test suite.
namespace {

const char scenarioVariable[] = "ZEL_QUIT_SCENARIO";
const char scriptVariable[] = "ZEL_QUIT_SCRIPT";

// Exit codes of a child that did not end through quit().
enum ChildExit {
    StillRunning = 3, // the tray's quit was refused and nothing ended the process later
    // Stands for a failed setup in general: runScenario() also returns it when the configuration
    // file cannot be opened or a sub window does not appear or load.
    StartPageFailed = 4,
    QuitReturned = 5,
    UnknownScenario = 6,
};

// As in the program: the main window on the stack, page script run in its main frame, then
// the event loop once more and the window's own end.
int runPageScript(const ZelConfig &config)
{
    // A stack object must not be deleted by anyone else, so a deleteLater() from script that got
    // through would free memory that is not on the heap.
    MainWindow window(config);
    if (!ShellFixture::waitForLoad(&window))
        return StartPageFailed;
    ShellFixture::evaluate(&window, QString::fromUtf8(qgetenv(scriptVariable)));
    // A deletion requested by deleteLater() is carried out by an event loop, so one has to run
    // here for it to strike. The zero timer ends that loop again.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    std::printf("survived\n");
    // Flushed before the window's destructor runs on return. A crash in there still shows in the
    // exit status, which is why the test checks both the status and this word.
    std::fflush(stdout);
    return 0;
}

int runScenario(const QByteArray &scenario)
{
    QStandardPaths::setTestModeEnabled(true);
    HttpServer server;
    HttpServer::Response main;
    main.body = "<html><body>main<script>" + qgetenv(scriptVariable) + "</script></body></html>";
    // Max-Age makes this a persistent cookie rather than a session one. Its name, lane, is what
    // verifyCookieFileWritten() looks for in the saved file.
    main.headers.append(
            qMakePair(QByteArray("Set-Cookie"), QByteArray("lane=4; Max-Age=3600; Path=/")));
    server.setResponse("/main", main);
    server.setPage("/sub", "<html><body>sub</body></html>");

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("zel_config")));
    if (!file.open(QIODevice::WriteOnly))
        return StartPageFailed;
    file.write("[zel]\nindex=" + server.url("/main").toEncoded() + "\n"
               + TestSecrets::configBlock());
    // QFile buffers what it writes, so the file is closed before ZelConfig reads it by name.
    file.close();
    if (scenario == "page-script") {
        // Replaces the page that carries the script by a plain one, so the script runs once, from
        // runPageScript(), after the load has finished.
        server.setPage("/main", "<html><body>main</body></html>");
        return runPageScript(ZelConfig(file.fileName(), file.fileName()));
    }

    // On the heap, so that each scenario decides about the window's end: two delete it themselves,
    // the quitting ones expect the process to end first.
    auto *window = new MainWindow(ZelConfig(dir.filePath(QStringLiteral("zel_config")),
                                            dir.filePath(QStringLiteral("zel_config"))));
    if (!ShellFixture::waitForLoad(window))
        return StartPageFailed;
    auto *jar = qobject_cast<CookieJar *>(window->networkAccessManager()->cookieJar());
    // Printed before anything can quit. With a jar of another class the path is empty, which the
    // parent then reports as a failure.
    std::printf("cookiefile %s\n", jar ? qPrintable(jar->filePath()) : "");
    std::fflush(stdout);

    if (scenario == "tray") {
        window->systemTrayIcon()->contextMenu()->actions().last()->trigger(); // "退出"
        // Refused: let the page end it later if it means to, else report.
        QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(StillRunning); });
        return QApplication::exec();
    }
    if (scenario == "tray-from-loop") {
        // As a click on the menu: from the event loop, with nothing to end the process but
        // the quit itself.
        QTimer::singleShot(0, window, [window] {
            window->systemTrayIcon()->contextMenu()->actions().last()->trigger();
        });
        // There is no fallback timer here: if the quit did not end the process, the child would
        // run on until runChild() kills it after 60 seconds.
        return QApplication::exec();
    }
    if (scenario == "bridge-quit") {
        ShellFixture::evaluate(window, QStringLiteral("zel.quit();"));
        // Reached only if zel.quit() came back. The test expects 0, so this code tells a quit that
        // did nothing from one that worked.
        return QuitReturned;
    }
    if (scenario == "teardown-with-sub-windows") {
        // The single arg() call fills both places marked %1, so the two sub windows open the same
        // page.
        ShellFixture::evaluate(window,
                               QStringLiteral("zel.newview('%1'); zel.newview2('%1');")
                                       .arg(server.url("/sub").toString()));
        // Only the first sub window is waited for, so the second may still be loading when the
        // main window is deleted.
        if (!window->subWindow() || !window->subWindow2()
            || !ShellFixture::waitForLoad(window->subWindow()))
            return StartPageFailed;
        delete window;
        std::printf("destroyed\n");
        return 0;
    }
    if (scenario == "last-window-closed") {
        window->show();
        // Makes the tray count as available wherever the test runs. It has to be set before
        // close(), which depends on it to hide the window.
        window->tray()->setAvailabilityCheck([] { return true; });
        window->close(); // only hides: the tray keeps the program
        ShellFixture::evaluate(
                window, QStringLiteral("zel.newview('%1');").arg(server.url("/sub").toString()));
        YWebView *sub = window->subWindow();
        if (!sub || !ShellFixture::waitForLoad(sub))
            return StartPageFailed;
        // Posted, so that the sub window closes while exec() is running. Closed before that, there
        // would be no loop yet for the last closed window to end.
        QTimer::singleShot(0, sub, &QWidget::close);
        const int result = QApplication::exec();
        // Deleted after the loop and not by it, so the main window's own teardown also leaves its
        // trace in the error output that the parent counts.
        delete window;
        std::printf("loop returned %d\n", result);
        return result;
    }
    return UnknownScenario;
}

// Takes the first line with the prefix and cuts its 11 characters: "cookiefile /tmp/c" gives
// "/tmp/c". The result is empty both when the line is missing and when the child had no path to
// print.
QByteArray cookieFileOf(const QByteArray &output)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("cookiefile "))
            return line.mid(11);
    }
    return QByteArray();
}

} // namespace

class tst_Quit : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void quitFromTray_data();
    void quitFromTray();
    void quitFromTrayConfirmsTheSave();
    void quitFromPage();
    void teardownWithSubWindows();
    void lastWindowClosedEndsLoop();
    void pageScriptCannotEndTheWindow_data();
    void pageScriptCannotEndTheWindow();
    void realProgramSurvivesBadConfig_data();
    void realProgramSurvivesBadConfig();

private:
    struct Child
    {
        // The defaults describe a failure, so a child that timed out fails the callers' check for
        // NormalExit without a special case.
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QByteArray out;
        QByteArray err;
    };
    Child runChild(const QByteArray &scenario, const QByteArray &script = QByteArray());
    void verifyCookieFileWritten(const Child &child);

    // QTest calls init() and cleanup() around every data row, so no two rows share one TempHome.
    std::unique_ptr<TempHome> home;
};

void tst_Quit::init()
{
    home = std::make_unique<TempHome>();
    QVERIFY(home->isValid());
}

void tst_Quit::cleanup()
{
    home.reset();
}

// Runs one scenario to its end and collects the exit code, status and both outputs. It never fails
// the test itself: after a timeout it returns the failing defaults with a short text in err, and
// the caller judges.
tst_Quit::Child tst_Quit::runChild(const QByteArray &scenario, const QByteArray &script)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(scenarioVariable), QString::fromLatin1(scenario));
    env.insert(QString::fromLatin1(scriptVariable), QString::fromUtf8(script));
    process.setProcessEnvironment(env);
    // Started without arguments, so a test selection or output option given to this process does
    // not reach the child.
    process.start(QCoreApplication::applicationFilePath(), QStringList());
    Child child;
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to be gone, since a QProcess should not be destroyed while
        // its process still runs.
        process.waitForFinished();
        child.err = "child did not finish";
        return child;
    }
    child.exitCode = process.exitCode();
    child.status = process.exitStatus();
    child.out = process.readAllStandardOutput();
    child.err = process.readAllStandardError();
    return child;
}

// A failing QVERIFY2 here leaves only this helper. The test is marked as failed, but the calling
// slot carries on with its next statement.
void tst_Quit::verifyCookieFileWritten(const Child &child)
{
    const QByteArray path = cookieFileOf(child.out);
    QVERIFY2(!path.isEmpty(), child.out.constData());
    // Turns the bytes back with the local encoding, the counterpart of the qPrintable() the child
    // printed the path with.
    QFile file(QString::fromLocal8Bit(path));
    QVERIFY2(file.open(QIODevice::ReadOnly), path.constData());
    QVERIFY2(file.readAll().contains("lane"), "the cookie set by the start page was not saved");
}

void tst_Quit::quitFromTray_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("expected");

    // In this group quitapp() is absent, cannot be called, throws, or gives null or undefined.
    // None of these counts as a refusal, so the child ends with 0.
    QTest::newRow("no-quitapp") << QByteArray() << 0;
    QTest::newRow("returns-nothing") << QByteArray("function quitapp() {}") << 0;
    QTest::newRow("returns-null") << QByteArray("function quitapp() { return null; }") << 0;
    QTest::newRow("returns-undefined")
            << QByteArray("function quitapp() { return undefined; }") << 0;
    QTest::newRow("throws") << QByteArray("function quitapp() { throw new Error('busy'); }") << 0;
    QTest::newRow("not-a-function") << QByteArray("var quitapp = 5;") << 0;
    // Any other returned value keeps the program running, true as much as false, and empty values
    // such as 0 or '' too. The child then reports StillRunning after its 300 ms timer.
    QTest::newRow("returns-false")
            << QByteArray("function quitapp() { return false; }") << int(StillRunning);
    QTest::newRow("returns-true") << QByteArray("function quitapp() { return true; }")
                                  << int(StillRunning);
    QTest::newRow("returns-zero") << QByteArray("function quitapp() { return 0; }")
                                  << int(StillRunning);
    QTest::newRow("returns-string")
            << QByteArray("function quitapp() { return 'later'; }") << int(StillRunning);
    QTest::newRow("returns-object")
            << QByteArray("function quitapp() { return {}; }") << int(StillRunning);
    // The engine hands NaN back as the same invalid value as undefined.
    QTest::newRow("returns-nan") << QByteArray("function quitapp() { return NaN; }")
                                 << int(StillRunning);
    QTest::newRow("returns-empty-string")
            << QByteArray("function quitapp() { return ''; }") << int(StillRunning);
    QTest::newRow("returns-empty-array")
            << QByteArray("function quitapp() { return []; }") << int(StillRunning);
    // The refusal holds for the tray's quit only. The page's own timer calls zel.quit() as soon as
    // the loop runs, well before the 300 ms are over, so the code is 0 and not StillRunning.
    QTest::newRow("refuses-then-quits-itself")
            << QByteArray("function quitapp() { setTimeout(function () { zel.quit(); }, 0);"
                          " return false; }")
            << 0;
}

void tst_Quit::quitFromTray()
{
    QFETCH(QByteArray, script);
    QFETCH(int, expected);
    const Child child = runChild("tray", script);
    // Checked before the exit code, because after a crash that number is a signal and comparing it
    // with the expected code would mislead.
    QVERIFY2(child.status == QProcess::NormalExit,
             qPrintable(QStringLiteral("child crashed (signal %1): %2")
                                .arg(child.exitCode)
                                .arg(QString::fromLocal8Bit(child.err.right(2000)))));
    QCOMPARE(child.exitCode, expected);
    if (expected == 0)
        verifyCookieFileWritten(child);
}

void tst_Quit::quitFromTrayConfirmsTheSave()
{
    const Child child = runChild("tray-from-loop");
    QVERIFY2(child.status == QProcess::NormalExit, child.err.right(2000).constData());
    QCOMPARE(child.exitCode, 0);
    verifyCookieFileWritten(child);
    // An exit code of 0 and a written file would not show that a wait had been given up, so the
    // error output is searched for that message as well.
    QVERIFY2(!child.err.contains("did not answer"), child.err.right(2000).constData());
}

void tst_Quit::quitFromPage()
{
    // quitapp() would refuse; the bridge's quit does not ask it.
    const Child child = runChild("bridge-quit", "function quitapp() { return false; }");
    QVERIFY2(child.status == QProcess::NormalExit, child.err.right(2000).constData());
    QCOMPARE(child.exitCode, 0);
    verifyCookieFileWritten(child);
}

void tst_Quit::teardownWithSubWindows()
{
    const Child child = runChild("teardown-with-sub-windows");
    QVERIFY2(child.status == QProcess::NormalExit,
             qPrintable(QStringLiteral("destroying the main window with sub windows open "
                                       "crashed (signal %1)")
                                .arg(child.exitCode)));
    QCOMPARE(child.exitCode, 0);
    // The word is printed after the delete, so it shows that the destructor returned.
    QVERIFY(child.out.contains("destroyed"));
}

void tst_Quit::lastWindowClosedEndsLoop()
{
    const Child child = runChild("last-window-closed");
    QVERIFY2(child.status == QProcess::NormalExit, child.err.right(2000).constData());
    QCOMPARE(child.exitCode, 0);
    QVERIFY2(child.out.contains("loop returned 0"), child.out.constData());
    // Both the sub window and the main window went through the view teardown.
    QVERIFY2(child.err.count("end view") >= 2, child.err.constData());
}

void tst_Quit::pageScriptCannotEndTheWindow_data()
{
    // The bridge is the window itself, so QObject's own slots and signals reach script too.
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("deleteLater") << QByteArray("zel.deleteLater();");
    // The signal's argument has a null default, so script can emit it in two forms: with no object
    // here, and with the window itself in the next row.
    QTest::newRow("emit-destroyed") << QByteArray("zel.destroyed();");
    QTest::newRow("emit-destroyed-with-self") << QByteArray("zel.destroyed(zel);");
}

void tst_Quit::pageScriptCannotEndTheWindow()
{
    QFETCH(QByteArray, script);
    const Child child = runChild("page-script", script);
    QVERIFY2(child.status == QProcess::NormalExit,
             qPrintable(QStringLiteral("the process crashed (signal %1)").arg(child.exitCode)));
    QCOMPARE(child.exitCode, 0);
    QVERIFY2(child.out.contains("survived"), child.out.constData());
}

void tst_Quit::realProgramSurvivesBadConfig_data()
{
    QTest::addColumn<QByteArray>("config"); // "@none", "@dir", "@unreadable" or the content
    QTest::addColumn<QByteArray>("firstTarget"); // request that shows the start page came, or ""

    // Asked of the proxy: the whole URL stands in the request line (the query aside). A build
    // whose default host is the placeholder shows its page saying that nothing is configured
    // and asks for nothing.
    const QByteArray defaultTarget = ZelConfig::defaultHostIsPlaceholder()
            ? QByteArray()
            : QByteArray("http://" OSTRELLE_SERVICE_HOST "/Index/run");
    // None of these four configurations yields an index, so the program falls back to its default
    // address.
    QTest::newRow("missing-config") << QByteArray("@none") << defaultTarget;
    QTest::newRow("empty-config") << QByteArray() << defaultTarget;
    QTest::newRow("config-is-a-directory") << QByteArray("@dir") << defaultTarget;
    QTest::newRow("unreadable-config") << QByteArray("@unreadable") << defaultTarget;
    QTest::newRow("binary-garbage")
            << QByteArray("\x00\xff\xfe[zel\x00]\n=\n\x01index", 16) << defaultTarget;
    // The space becomes %20 and the stray percent sign %25, so "/ma in%zz" is requested as
    // "/ma%20in%25zz". PORT is replaced by the test server's port before the file is written.
    QTest::newRow("index-needs-mending")
            << QByteArray("[zel]\nindex=http://127.0.0.1:PORT/ma in%zz\n")
            << QByteArray("/ma%20in%25zz");
    // 99999 is above the highest port, 65535. The empty target in this and the following rows
    // means that no request is awaited, only that the program stays alive.
    QTest::newRow("index-port-out-of-range")
            << QByteArray("[zel]\nindex=http://127.0.0.1:99999/main\n") << QByteArray();
    QTest::newRow("index-not-a-url")
            << QByteArray("[zel]\nindex=::%%not a url[]::\n") << QByteArray();
    QTest::newRow("index-bad-ipv6")
            << QByteArray("[zel]\nindex=http://[::1/main\n") << QByteArray();
}

void tst_Quit::realProgramSurvivesBadConfig()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, firstTarget);
    if (config == "@unreadable" && geteuid() == 0)
        QSKIP("running as root: a mode-000 file is still readable");

    ProgramRun run(QStringLiteral(OSTRELLE_BIN));
    QVERIFY(run.isValid());
    HttpServer &server
            = run.server(); // the start page and, as the proxy, the service's default host
    const QByteArray page = "<html><body onload=\"new Image().src = '/loaded';\">start</body>"
                            "</html>";
    server.setPage("/main", page);
    server.setPage("/ma%20in%25zz", page);
    server.setPage("http://" OSTRELLE_SERVICE_HOST "/Index/run?v=1.0", page);
    config.replace("PORT", QByteArray::number(server.serverPort()));

    // The program reads index from beside itself: the copy is a folder of its own.
    const ProgramCopy &copy = run.copy();
    if (config == "@dir") {
        QVERIFY(QDir().mkdir(copy.configFile()));
    } else if (config == "@unreadable") {
        // The content is valid but must not be read: with this index the program would go to port
        // 1 and the expected default request would never arrive.
        QVERIFY(copy.writeConfig("[zel]\nindex=http://127.0.0.1:1/never\n"));
        QVERIFY(QFile::setPermissions(copy.configFile(), QFileDevice::Permissions()));
    } else if (config != "@none") {
        QVERIFY(copy.writeConfig(config));
    }

    QProcessEnvironment &env = run.environment();
    // The server also plays the proxy, so a request for the default host arrives here and not on
    // the network.
    env.insert(QStringLiteral("http_proxy"), server.url("/").toString());
    env.insert(QStringLiteral("https_proxy"), server.url("/").toString());
    // Local addresses bypass the proxy, so their request line holds the path alone, as the
    // expected targets do.
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    QProcess &program = run.process();
    program.setProcessChannelMode(QProcess::SeparateChannels); // its errors go in the message
    QVERIFY2(run.start(), qPrintable(program.errorString()));

    if (!firstTarget.isEmpty()) {
        // Also stops waiting once the program has ended, so an early exit is reported at once. The
        // check after it then tells which of the two happened.
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor(firstTarget).isEmpty()
                                         || program.state() == QProcess::NotRunning,
                                 10000);
        QVERIFY2(!server.requestsFor(firstTarget).isEmpty(), "the start page was never asked for");
        // The page's onload has run once its image is asked for.
        QTRY_VERIFY_WITH_TIMEOUT(
                server.requests().size() >= 2 || program.state() == QProcess::NotRunning, 10000);
    }
    // A moment more for whatever follows the first load.
    QVERIFY2(!program.waitForFinished(1000),
             qPrintable(QStringLiteral("the program ended by itself (status %1, code %2): %3")
                                .arg(program.exitStatus())
                                .arg(program.exitCode())
                                .arg(QString::fromLocal8Bit(
                                        program.readAllStandardError().right(2000)))));
    // SIGTERM is a session end: the program saves and ends with status 0.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    // A program without a handler would be killed by SIGTERM and show up as CrashExit, so
    // NormalExit proves that it ended by its own code.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

int main(int argc, char *argv[])
{
    const QByteArray scenario = qgetenv(scenarioVariable);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Startup::applyProcessSettings();
    // Has to come before the tests: a child that ran the suite would start children of its own.
    if (!scenario.isEmpty())
        return runScenario(scenario);
    tst_Quit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit.moc"
