#include "benchshell.h"
#include "benchutil.h"

#include "app/shelltray.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <cstdio>

// How long the program takes from the user's quit to its end. A quit ends the process, so every
// measured end is a child of this program: it loads the page, prints the moment it quits (the
// monotonic clock, which both processes share) and quits; the parent takes the moment it sees
// the child gone.
namespace {

const char caseVariable[] = "OSTRELLE_BENCH_QUIT";

// Microseconds of the monotonic clock, the same in every process of the machine.
qint64 nowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

int runChild(const QByteArray &which)
{
    ShellFixture fixture;
    // A page with a cookie of the server's and one of its own script, as the service's have.
    HttpServer::Response page;
    page.body = "<html><body>main<script>document.cookie = 'seen=1; max-age=3600';"
                "</script></body></html>";
    page.headers.append(qMakePair(QByteArray("Set-Cookie"),
                                  QByteArray("sid=4; Max-Age=3600; Path=/; HttpOnly")));
    fixture.server().setResponse("/start.html", page);
    std::function<void()> quit;
    if (which == "bare") {
        // The engine alone: its one window closed, the event loop's end and the teardown.
        auto *bare = new EngineBaseView;
        bare->setAttribute(Qt::WA_DeleteOnClose);
        bare->resize(1280, 680);
        bare->show();
        QEventLoop loaded;
        QObject::connect(bare, &EngineBaseView::loadFinished, &loaded, &QEventLoop::quit);
        QTimer::singleShot(30000, &loaded, &QEventLoop::quit);
        bare->setUrl(fixture.server().url("/start.html"));
        loaded.exec();
        quit = [bare] {
            bare->close();
        };
    } else {
        MainWindow *window = BenchShell::openMainWindow(fixture, "/start.html");
        if (!window)
            return 1;
        // The process ends inside the quit: the fixture's folder goes just before.
        const QString home = fixture.home().path();
        window->setBeforeExit([home] { QDir(home).removeRecursively(); });
        if (which == "tray") {
            // As a click on the tray menu's "退出", whose quitapp() lets the program end.
            quit = [window] {
                window->systemTrayIcon()->contextMenu()->actions().last()->trigger();
            };
        } else {
            quit = [window] {
                window->runScript(QStringLiteral("zel.quit();"));
            };
        }
    }
    QTimer::singleShot(0, qApp, [quit] {
        std::printf("quitting %lld\n", nowMicroseconds());
        std::fflush(stdout);
        quit();
    });
    return QApplication::exec();
}

// Milliseconds from the child's quit to its end; negative when it did not end within 30 s.
double measureOnce(const QByteArray &which)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(caseVariable), QString::fromLatin1(which));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    const qint64 ended = nowMicroseconds();
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("quitting "))
            return (ended - line.mid(9).toLongLong()) / 1000.0;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!BenchShell::prepareProcess())
        return 1;
    QApplication app(argc, argv);
    const QByteArray which = qgetenv(caseVariable);
    if (!which.isEmpty())
        return runChild(which);
    const int rounds = Bench::roundsFromArgs(argc, argv, 9);

    Bench::printHeader("Quit to the process's end, the cookies saved (each a program of its own)");
    const char *baseName = "bare view, its window closed";
    for (const char *shellCase : {"tray", "bridge"}) {
        std::vector<double> shell, base;
        for (int round = 0; round < rounds; ++round) {
            const bool shellFirst = round % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == shellFirst)
                    shell.push_back(measureOnce(shellCase));
                else
                    base.push_back(measureOnce("bare"));
            }
        }
        const Bench::Pair pair {Bench::median(shell), Bench::median(base)};
        Bench::printRow(qstrcmp(shellCase, "tray") == 0 ? "tray menu's 退出 to the process's end"
                                                        : "zel.quit() to the process's end",
                        pair, 1, rounds, baseName);
    }
    return 0;
}
