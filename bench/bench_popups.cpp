#include "benchshell.h"
#include "benchutil.h"

#include "engine/popupbudget.h"
#include "support/testwindows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <vector>

namespace {

// Pss of this process and all its descendants (QtWebEngine's zygotes and renderers), in MiB.
double treePssMegabytes()
{
    QMap<qint64, qint64> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may hold spaces: the fields after its closing one count.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(pid, fields.at(1).toLongLong());
    }
    QList<qint64> tree {QCoreApplication::applicationPid()};
    for (int i = 0; i < tree.size(); ++i) {
        for (auto it = parentOf.constBegin(); it != parentOf.constEnd(); ++it) {
            if (it.value() == tree.at(i) && !tree.contains(it.key()))
                tree.append(it.key());
        }
    }
    qint64 kilobytes = 0;
    for (qint64 pid : qAsConst(tree)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                kilobytes += line.mid(4).trimmed().split(' ').first().toLongLong();
        }
    }
    return kilobytes / 1024.0;
}

int windowCount()
{
    return ShellFixture::topLevelWebViews().size() - 1;
}

} // namespace

// A page that calls window.open 300 times in one script turn without a user gesture: how many
// windows come, how long the turn takes and what all the program's processes hold once they
// have loaded, against the same main window before the flood.
int main(int argc, char *argv[])
{
    if (!BenchShell::prepareProcess())
        return 1;
    QApplication app(argc, argv);
    // One round by default: the engine keeps some of what closed windows held, so a later
    // round starts from more than a fresh main window.
    const int rounds = Bench::roundsFromArgs(argc, argv, 1);
    const int calls = Bench::countFromArgs(argc, argv, "--calls", 300);

    ShellFixture shell;
    shell.server().setPage("/main", "<html><body>main</body></html>");
    shell.server().setPage("/popup", "<html><body><p>popup</p></body></html>");
    if (!BenchShell::openMainWindow(shell, "/main"))
        return 1;
    const QString flood = QStringLiteral("(function () { var got = 0;"
                                         " for (var i = 0; i < %1; ++i)"
                                         "  if (window.open('/popup?' + i)) ++got;"
                                         " return got; })()")
                                  .arg(calls);

    std::vector<double> alone, flooded, capped, turns;
    int opened = 0;
    for (int round = 0; round < rounds; ++round) {
        QTest::qWait(2000);
        alone.push_back(treePssMegabytes());
        QElapsedTimer timer;
        timer.start();
        opened = shell.evaluate(flood).toInt();
        turns.push_back(timer.nsecsElapsed() / 1e6);
        if (!QTest::qWaitFor([&] { return windowCount() >= opened; }, 30000))
            std::fprintf(stderr, "only %d of %d windows showed\n", windowCount(), opened);
        // Until their documents have loaded and the engine's processes have settled.
        QTest::qWait(3000);
        flooded.push_back(treePssMegabytes());
        // The page keeps at it: windows come at the budget's rate up to its cap.
        for (int i = 0; i < 100 && windowCount() < PopupBudget::openWithoutGesture; ++i) {
            QTest::qWait(200);
            shell.evaluate(flood);
        }
        QTest::qWait(3000);
        capped.push_back(treePssMegabytes());
        TestWindows::destroyWebViewsExcept(shell.window());
        // The rate of the budget starts afresh.
        QTest::qWait(1100);
    }

    Bench::printHeader("### window.open flood without a user gesture");
    const double pssFlooded = Bench::median(flooded);
    const double pssAlone = Bench::median(alone);
    std::printf("| Pss of all processes after %d window.open calls in one script turn (%d windows "
                "came, budget %d a second and %d open; the turn took %.0f ms) | %.1f MiB | main "
                "window alone: %.1f MiB | %.2f | %d |\n",
                calls, opened, PopupBudget::perSecondWithoutGesture,
                PopupBudget::openWithoutGesture, Bench::median(turns), pssFlooded, pssAlone,
                pssAlone > 0 ? pssFlooded / pssAlone : 0.0, rounds);
    const double pssCapped = Bench::median(capped);
    std::printf("| Pss of all processes with %d windows open, the cap, after the page kept calling "
                "| %.1f MiB | main window alone: %.1f MiB | %.2f | %d |\n",
                PopupBudget::openWithoutGesture, pssCapped, pssAlone,
                pssAlone > 0 ? pssCapped / pssAlone : 0.0, rounds);
    std::fflush(stdout);
    return 0;
}
