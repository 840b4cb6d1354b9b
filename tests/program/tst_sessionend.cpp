#include "app/mainwindow.h"
#include "app/singleinstance.h"
#include "app/startup.h"
#include "engine/browserengine.h"
#include "support/programrun.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// Each row is two runs on the same home and working directory: the first stores a cookie and a
// local-storage value and ends the way the row says, the second reports what it finds. Neither
// leaves its one-shell lock or socket behind.
namespace {

const char trayVariable[] = "ZEL_SESSIONEND_TRAY";

// The first run ended from the tray menu: this binary plays the program (same start-up, same
// data folder) and chooses "退出" once the page has run.
int runTrayQuit()
{
    QCoreApplication::setApplicationName(QStringLiteral("ostrelle"));
    Startup::configureProcess(*qApp);
    SingleInstance instance;
    if (instance.claim() != SingleInstance::First)
        return 6;
    Startup::applyProcessSettings();
    const QString config = QStringLiteral("zel_config");
    MainWindow window(ZelConfig(config, config));
    window.setBeforeExit([&instance] { instance.release(); });
    QSignalSpy loaded(&window, &MainWindow::loadFinished);
    if (!loaded.wait(30000))
        return 4;
    window.systemTrayIcon()->contextMenu()->actions().last()->trigger();
    // The page may be asked first (quitapp()), and on QtWebEngine its answer comes later.
    QTimer::singleShot(30000, qApp, &QCoreApplication::quit);
    qApp->exec();
    return 5; // quit() did not end the process
}

QByteArray reportOf(const HttpServer &server)
{
    const QList<HttpServer::Request> reports = server.requestsFor("/report");
    return reports.isEmpty() ? QByteArray("<no report>") : reports.first().target;
}

} // namespace

class tst_SessionEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingLostAtTheEnd_data();
    void nothingLostAtTheEnd();

private:
    void start(const QByteArray &script, const QString &program);
    bool ended(int *exitCode, QProcess::ExitStatus *status);
    QByteArray firstRequestCookies() const { return run.firstRequestCookies(); }

    ProgramRun run {QStringLiteral(OSTRELLE_BIN)};
    HttpServer &server = run.server();
    // A runtime folder of its own, so what the lock leaves there is seen.
    QTemporaryDir runtime;
};

void tst_SessionEnd::initTestCase()
{
    QVERIFY(run.isValid() && runtime.isValid());
    QVERIFY(run.writeConfig("/", "title=Session end\n"));
    run.environment().insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
}

void tst_SessionEnd::start(const QByteArray &script, const QString &program)
{
    server.setPage("/", "<html><body><script>" + script + "</script></body></html>");
    server.setPage("/mark", "ok");
    server.setPage("/report", "ok");
    server.setPage("/sub", "<html><body>sub</body></html>");
    QProcessEnvironment &env = run.environment();
    env.remove(QString::fromLatin1(trayVariable));
    if (program != QLatin1String("ostrelle"))
        env.insert(QString::fromLatin1(trayVariable), QStringLiteral("1"));
    QVERIFY2(run.start(program == QLatin1String("ostrelle") ? QString() : program),
             qPrintable(run.process().errorString()));
}

bool tst_SessionEnd::ended(int *exitCode, QProcess::ExitStatus *status)
{
    if (!run.waitForExit())
        return false;
    *exitCode = run.process().exitCode();
    *status = run.process().exitStatus();
    return true;
}

void tst_SessionEnd::nothingLostAtTheEnd_data()
{
    QTest::addColumn<QByteArray>("key"); // the row's cookie name and storage key
    QTest::addColumn<int>("signal"); // sent half a second after the page ran, or 0
    QTest::addColumn<QByteArray>("thenScript"); // what the page does after storing

    QTest::newRow("zel-quit") << QByteArray("byQuit") << 0 << QByteArray("zel.quit();");
    QTest::newRow("tray-quit") << QByteArray("byTray") << 0
                               << QByteArray("function quitapp() { return null; }");
    // The main window hidden, the only sub window closed: the event loop ends.
    QTest::newRow("last-window-closed")
            << QByteArray("byLastWindow") << 0
            << QByteArray("zel.hide(); zel.newview('/sub');"
                          "setTimeout(function () { zel.closeSubWnd(); }, 300);");
    QTest::newRow("sigterm") << QByteArray("byTerm") << int(SIGTERM) << QByteArray();
    QTest::newRow("sighup") << QByteArray("byHup") << int(SIGHUP) << QByteArray();
    QTest::newRow("sigint") << QByteArray("byInt") << int(SIGINT) << QByteArray();
}

void tst_SessionEnd::nothingLostAtTheEnd()
{
    QFETCH(QByteArray, key);
    QFETCH(int, signal);
    QFETCH(QByteArray, thenScript);
    if (signal) {
        // A child inherits an ignored signal, and the program leaves it ignored.
        struct sigaction current = {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            QSKIP("this signal is ignored here (nohup or a background job)");
    }

    // Well inside the cookie saver's 3 s and local storage's 1 s: only the end writes them.
    const QByteArray store = "zel.setcookie(location.href, '" + key
            + "=c1; Max-Age=86400; path=/');"
              "localStorage.setItem('"
            + key + "', 'v-" + key + "');";
    const QString program = QTest::currentDataTag() == QByteArray("tray-quit")
            ? QCoreApplication::applicationFilePath()
            : QStringLiteral("ostrelle");
    start(store + "new Image().src = '/mark';" + thenScript, program);
    if (signal) {
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor("/mark").isEmpty(), 60000);
        QTest::qWait(500);
        QCOMPARE(::kill(pid_t(run.process().processId()), signal), 0);
    }
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QVERIFY2(ended(&exitCode, &status), "the first run did not end");
    QCOMPARE(status, QProcess::NormalExit);
    QCOMPARE(exitCode, 0);
    const QDir::Filters everything
            = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(runtime.path()).entryList(everything), QStringList());

    start("var report = new Image();"
          "report.onload = report.onerror = function () { zel.quit(); };"
          "report.src = '/report?value=' + encodeURIComponent(String(localStorage.getItem('"
                  + key + "')));",
          QStringLiteral("ostrelle"));
    QVERIFY2(ended(&exitCode, &status), "the second run did not end");
    QCOMPARE(exitCode, 0);
    QCOMPARE(QDir(runtime.path()).entryList(everything), QStringList());
    QVERIFY2(firstRequestCookies().contains(key + "=c1"), firstRequestCookies().constData());
    QCOMPARE(reportOf(server), "/report?value=v-" + key);
}

int main(int argc, char *argv[])
{
    const bool trayQuit = qEnvironmentVariableIsSet(trayVariable);
    // As the program does, before the application exists.
    if (trayQuit && !BrowserEngine::prepareProcess())
        return 7;
    QApplication app(argc, argv);
    if (trayQuit)
        return runTrayQuit();
    tst_SessionEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionend.moc"
