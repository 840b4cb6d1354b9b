#include "app/singleinstance.h"
#include "app/startup.h"
#include "support/modalanswerer.h"
#include "support/programrun.h"
#include "support/xvfbdesktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/types.h>

namespace {

// With this set to "FOLDER|KEY|MODE", the test binary holds that lock instead of testing:
// MODE "lock" takes only the lock file, "shell" claims as the shell does.
const char holderVariable[] = "ZEL_LOCK_HOLDER";

int holdLock(const QByteArray &holding)
{
    const QList<QByteArray> parts = holding.split('|');
    const QString folder = QString::fromLocal8Bit(parts.value(0));
    const QString key = QString::fromLocal8Bit(parts.value(1));
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<SingleInstance> shell;
    if (parts.value(2) == "lock") {
        lock = std::make_unique<QLockFile>(folder + QStringLiteral("/ostrelle-") + key
                                           + QStringLiteral(".lock"));
        if (!lock->tryLock(0))
            return 2;
    } else {
        shell = std::make_unique<SingleInstance>(folder, key);
        if (shell->claim() != SingleInstance::First)
            return 2;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    return QCoreApplication::exec(); // until killed
}

// A claim made in a thread of its own, so this thread's event loop can answer it.
SingleInstance::Claim claimInThread(const QString &folder, const QString &key, int timeoutMs)
{
    SingleInstance::Claim result = SingleInstance::Unanswered;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        SingleInstance other(folder, key);
        result = other.claim(timeoutMs);
    }));
    thread->start();
    while (!thread->isFinished())
        QTest::qWait(10); // the claim has its own deadline
    thread->wait();
    return result;
}

} // namespace

Q_DECLARE_METATYPE(SingleInstance::Claim)

// One shell per user data folder: in one process through the class, across processes
// with lock holders that are killed, and with the real program started twice.
class tst_SingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void secondClaimHandsOver();
    void otherKeyOrFolderRunsAlongside_data();
    void otherKeyOrFolderRunsAlongside();
    void releasedWhenShellEnds();
    void holderKilled_data();
    void holderKilled();
    void dataFolderKey_data();
    void dataFolderKey();
    void secondStartOfProgram_data();
    void secondStartOfProgram();
    void unansweredSecondStartSaysSo();
    void staleLockInFullFolder();

private:
    std::unique_ptr<QProcess> startHolder(const QString &mode);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_SingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_SingleInstance::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<QProcess> tst_SingleInstance::startHolder(const QString &mode)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(holderVariable), m_dir->path() + QStringLiteral("|k|") + mode);
    process->setProcessEnvironment(env);
    process->start(QCoreApplication::applicationFilePath(), QStringList());
    if (!process->waitForStarted() || !process->waitForReadyRead(10000)
        || process->readLine() != "locked\n")
        return nullptr;
    return process;
}

void tst_SingleInstance::secondClaimHandsOver()
{
    SingleInstance first(m_dir->path(), QStringLiteral("k"));
    QCOMPARE(first.claim(), SingleInstance::First);
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    QCOMPARE(claimInThread(m_dir->path(), QStringLiteral("k"), 5000), SingleInstance::Forwarded);
    QCOMPARE(asked.count(), 1);
    // And again: the shell keeps listening.
    QCOMPARE(claimInThread(m_dir->path(), QStringLiteral("k"), 5000), SingleInstance::Forwarded);
    QCOMPARE(asked.count(), 2);
}

void tst_SingleInstance::otherKeyOrFolderRunsAlongside_data()
{
    QTest::addColumn<bool>("otherFolder");
    QTest::newRow("other-program-folder") << false; // another key in the same runtime folder
    QTest::newRow("other-user") << true; // another runtime folder
}

void tst_SingleInstance::otherKeyOrFolderRunsAlongside()
{
    QFETCH(bool, otherFolder);
    QTemporaryDir second;
    SingleInstance first(m_dir->path(), QStringLiteral("k"));
    QCOMPARE(first.claim(), SingleInstance::First);
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    const QString folder = otherFolder ? second.path() : m_dir->path();
    const QString key = otherFolder ? QStringLiteral("k") : QStringLiteral("other");
    QCOMPARE(claimInThread(folder, key, 2000), SingleInstance::First);
    QCOMPARE(asked.count(), 0);
}

void tst_SingleInstance::releasedWhenShellEnds()
{
    {
        SingleInstance first(m_dir->path(), QStringLiteral("k"));
        QCOMPARE(first.claim(), SingleInstance::First);
    }
    SingleInstance next(m_dir->path(), QStringLiteral("k"));
    QCOMPARE(next.claim(1000), SingleInstance::First);
}

void tst_SingleInstance::holderKilled_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<SingleInstance::Claim>("whileAlive");
    // A live holder that never answers is not taken over; a shell answers.
    QTest::newRow("lock-only") << "lock" << SingleInstance::Unanswered;
    // Killed, it leaves its socket file behind as well.
    QTest::newRow("shell") << "shell" << SingleInstance::Forwarded;
}

void tst_SingleInstance::holderKilled()
{
    QFETCH(QString, mode);
    QFETCH(SingleInstance::Claim, whileAlive);

    std::unique_ptr<QProcess> holder = startHolder(mode);
    QVERIFY2(holder, "the lock holder did not start");
    QCOMPARE(claimInThread(m_dir->path(), QStringLiteral("k"), 500), whileAlive);

    holder->kill();
    QVERIFY(holder->waitForFinished(10000));
    SingleInstance next(m_dir->path(), QStringLiteral("k"));
    QCOMPARE(next.claim(5000), SingleInstance::First);
    // The new shell answers where the killed one listened.
    QSignalSpy asked(&next, &SingleInstance::activationRequested);
    QCOMPARE(claimInThread(m_dir->path(), QStringLiteral("k"), 5000), SingleInstance::Forwarded);
    QCOMPARE(asked.count(), 1);
}

void tst_SingleInstance::dataFolderKey_data()
{
    QTest::addColumn<QString>("first"); // below the temporary folder
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");

    QTest::newRow("same-path") << "data/ostrelle"
                               << "data/ostrelle" << true;
    QTest::newRow("dot-dot-and-slashes") << "data/ostrelle"
                                         << "data/x/..//ostrelle/" << true;
    QTest::newRow("through-a-link") << "data/ostrelle"
                                    << "link/ostrelle" << true;
    QTest::newRow("not-made-yet-through-a-link") << "data/new/ostrelle"
                                                 << "link/new/ostrelle" << true;
    QTest::newRow("other-folder") << "data/ostrelle"
                                  << "other/ostrelle" << false;
}

void tst_SingleInstance::dataFolderKey()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);

    const QString root = m_dir->path() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(root + QStringLiteral("data/ostrelle")));
    QVERIFY(QFile::link(root + QStringLiteral("data"), root + QStringLiteral("link")));
    const QString a = SingleInstance::dataFolderKey(root + first);
    const QString b = SingleInstance::dataFolderKey(root + second);
    QCOMPARE(a == b, same);
    QCOMPARE(a.size(), 16);
}

void tst_SingleInstance::secondStartOfProgram_data()
{
    QTest::addColumn<bool>("otherCopy");
    QTest::newRow("same-program") << false;
    // Another build in another folder (the other engine's, say) for the same user.
    QTest::newRow("other-program-folder") << true;
}

void tst_SingleInstance::secondStartOfProgram()
{
    QFETCH(bool, otherCopy);
    // The page closes its window (minimised: the offscreen platform has no tray; the desktop
    // suite has one and hides it), then keeps telling the server how the window is.
    ProgramRun run(QStringLiteral(OSTRELLE_BIN));
    QVERIFY(run.isValid());
    HttpServer &server = run.server();
    server.setPage("/main",
                   "<html><body><script>zel.close(); setInterval(function () {"
                   "var x = new XMLHttpRequest();"
                   "x.open('GET', '/state?' + zel.visible + ',' + zel.minimized + ','"
                   " + zel.isActiveWindow); x.send(); }, 50);</script></body></html>");
    server.setPage("/state", "");
    QVERIFY(run.writeConfig("/main"));

    QVERIFY2(run.start(), qPrintable(run.process().errorString()));
    QProcess &first = run.process();
    const auto lastState = [&server] {
        const QList<HttpServer::Request> states = server.requestsFor("/state");
        return states.isEmpty() ? QByteArray() : states.last().target.mid(7);
    };
    QTRY_VERIFY_WITH_TIMEOUT(lastState().startsWith("true,true,"), 20000);

    // Started again the same way, from another working directory.
    ProgramCopy other(QStringLiteral(OSTRELLE_BIN));
    QVERIFY(other.isValid());
    QProcess second;
    run.prepare(second, otherCopy ? other.program() : QString());
    second.setWorkingDirectory(run.home());
    second.start();
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // The first one's window is back, and nothing else started.
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // On the X display the QtWebEngine tests share, the input focus is whichever test's window
    // took it last: the window is back, shown and not minimised; its activation is checked on
    // QtWebKit's offscreen platform.
    QTRY_VERIFY_WITH_TIMEOUT(lastState().startsWith("true,false,"), 10000);
#else
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), QByteArray("true,false,true"), 10000);
#endif
    QCOMPARE(server.requestsFor("/main").size(), 1);
    QVERIFY2(!QFileInfo::exists(run.home() + QStringLiteral("/.local/share/ostrelle")),
             "a cookie folder appeared");
    QCOMPARE(first.state(), QProcess::Running);
}

void tst_SingleInstance::unansweredSecondStartSaysSo()
{
    // The box itself, in this process.
    ModalAnswerer answerer;
    answerer.clickButton(QStringLiteral("确 定"));
    QTest::ignoreMessage(QtWarningMsg,
                         "Another shell runs for this user's data folder but does not answer");
    QCOMPARE(Startup::reportUnanswered(), 1);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Ostrelle"));
    QCOMPARE(answerer.last().text,
             QStringLiteral("程序已经在运行，但没有响应。请结束正在运行的程序后再启动。"));
    QCOMPARE(answerer.last().icon, int(QMessageBox::Warning));

    // The real program against a shell that is stopped: it holds the lock and its socket takes
    // connections, but nothing answers.
    ProgramRun run(QStringLiteral(OSTRELLE_BIN));
    QVERIFY(run.isValid());
    HttpServer &server = run.server();
    server.setPage("/main", "<html><body onload=\"new Image().src = '/loaded';\"></body></html>");
    QVERIFY(run.writeConfig("/main"));
    QVERIFY2(run.start(), qPrintable(run.process().errorString()));
    QProcess &first = run.process();
    const auto resumeFirst = qScopeGuard([&first] { ::kill(pid_t(first.processId()), SIGCONT); });
    QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor("/loaded").isEmpty(), 20000);
    QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);

    QProcess second;
    run.prepare(second);
    // Its error output is read here, not passed on.
    second.setProcessChannelMode(QProcess::SeparateChannels);
    second.start();
    QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
    const auto stopSecond = qScopeGuard([&second] {
        second.kill();
        second.waitForFinished(5000);
    });
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += second.readAllStandardError()).contains("does not answer")
                                     || second.state() == QProcess::NotRunning,
                             30000);
    // Ending here would tell nobody: the box is up, waiting for the user.
    QVERIFY2(second.state() == QProcess::Running,
             qPrintable(QStringLiteral("ended with %1: %2")
                                .arg(second.exitCode())
                                .arg(QString::fromLocal8Bit(err))));
    QVERIFY2(err.contains("does not answer"), err.constData());
    QCOMPARE(server.requestsFor("/main").size(), 1);
    second.kill();
    second.waitForFinished(5000);

    // On an X display of its own the box can be found and answered: then status 1.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty())
        QSKIP("no Xvfb or xdotool here to answer the box on a display");
    XvfbDesktop desktop;
    QString why;
    QVERIFY2(desktop.startScreen(&why), qPrintable(why));
    const QString display = desktop.display();
    QProcessEnvironment xEnv = run.environment();
    xEnv.remove(QStringLiteral("QT_QPA_PLATFORM"));
    xEnv.insert(QStringLiteral("DISPLAY"), display);
    second.setProcessEnvironment(xEnv);
    second.start();
    QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
    const auto findBox = [&] {
        QProcess search;
        search.setProcessEnvironment(xEnv);
        search.start(
                xdotool,
                {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Ostrelle$")});
        search.waitForFinished(10000);
        return search.readAllStandardOutput().split('\n').value(0);
    };
    QByteArray box;
    QTRY_VERIFY_WITH_TIMEOUT(!(box = findBox()).isEmpty() || second.state() != QProcess::Running,
                             30000);
    QVERIFY2(!box.isEmpty(), second.readAllStandardError().constData());
    QProcess press;
    press.setProcessEnvironment(xEnv);
    press.start(xdotool,
                {QStringLiteral("key"), QStringLiteral("--window"), QString::fromLatin1(box),
                 QStringLiteral("Return")});
    QVERIFY(press.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(server.requestsFor("/main").size(), 1);
}

void tst_SingleInstance::staleLockInFullFolder()
{
    // A shell killed at once leaves its lock and socket; with nothing writable any more (a full
    // runtime folder, here a file-size limit of 0), QLockFile cannot take the lock over.
    ProgramRun run(QStringLiteral(OSTRELLE_BIN));
    QVERIFY(run.isValid());
    HttpServer &server = run.server();
    server.setPage("/main", "<html><body onload=\"new Image().src = '/loaded';\"></body></html>");
    QVERIFY(run.writeConfig("/main"));
    QVERIFY2(run.start(), qPrintable(run.process().errorString()));
    QProcess &first = run.process();
    QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor("/loaded").isEmpty(), 20000);
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    const QStringList left = QDir(run.home()).entryList({QStringLiteral("ostrelle-*")});
    QVERIFY2(left.filter(QStringLiteral(".lock")).size() == 1,
             qPrintable(left.join(QLatin1Char(' '))));

    server.clearRequests();
    QProcess second;
    run.prepare(second, QStringLiteral("/bin/sh"));
    second.setProcessChannelMode(QProcess::SeparateChannels);
    second.setArguments({QStringLiteral("-c"),
                         QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\""),
                         run.copy().program()});
    second.start();
    QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
    const auto stopSecond = qScopeGuard([&second] {
        second.kill();
        second.waitForFinished(5000);
    });
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // Under a file-size limit of 0 QtWebEngine's processes write nothing and load no page: the
    // shell is started when it has said why it runs without the lock.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT(
            (err += second.readAllStandardError()).contains("Cannot take over the stale lock")
                    || second.state() == QProcess::NotRunning,
            30000);
#else
    QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor("/loaded").isEmpty()
                                     || second.state() == QProcess::NotRunning,
                             30000);
    const QByteArray err = second.readAllStandardError();
#endif
    QVERIFY2(second.state() == QProcess::Running,
             qPrintable(QStringLiteral("ended with %1: %2")
                                .arg(second.exitCode())
                                .arg(QString::fromLocal8Bit(err))));
    QVERIFY2(err.contains("Cannot take over the stale lock"), err.constData());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QByteArray holder = qgetenv(holderVariable);
    if (!holder.isEmpty())
        return holdLock(holder);
    tst_SingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
