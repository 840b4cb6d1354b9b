#ifndef BENCHUTIL_H
#define BENCHUTIL_H

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// Side-by-side timing: both contenders run in every round, in alternating order, and the
// medians of all rounds are compared, so a noisy moment hits both alike.
namespace Bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

struct Pair
{
    double shell = 0; // median milliseconds of the shell's own code path
    double base = 0; // median milliseconds of the engine or library alone
};

// setup runs untimed before each timed call of its contender.
inline Pair compare(int rounds, const std::function<void()> &shellSetup,
                    const std::function<void()> &shell, const std::function<void()> &baseSetup,
                    const std::function<void()> &base)
{
    std::vector<double> a, b;
    for (int round = 0; round < rounds; ++round) {
        const bool shellFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == shellFirst) {
                if (shellSetup)
                    shellSetup();
                a.push_back(millisecondsOf(shell));
            } else {
                if (baseSetup)
                    baseSetup();
                b.push_back(millisecondsOf(base));
            }
        }
    }
    return {median(a), median(b)};
}

// One table row: what ran, the two medians with a per-operation figure, and shell / base.
inline void printRow(const char *name, const Pair &p, double operations, int rounds,
                     const char *baseName)
{
    const double ratio = p.base > 0 ? p.shell / p.base : 0.0;
    if (operations > 1) {
        std::printf("| %s | %.2f ms (%.3f us/op) | %s: %.2f ms (%.3f us/op) | %.2f | %d |\n", name,
                    p.shell, p.shell * 1000.0 / operations, baseName, p.base,
                    p.base * 1000.0 / operations, ratio, rounds);
    } else {
        std::printf("| %s | %.2f ms | %s: %.2f ms | %.2f | %d |\n", name, p.shell, baseName, p.base,
                    ratio, rounds);
    }
    std::fflush(stdout);
}

inline void printHeader(const char *title)
{
    std::printf("\n%s\n\n| case | shell (median) | baseline (median) | ratio | rounds |\n"
                "|---|---|---|---|---|\n",
                title);
    std::fflush(stdout);
}

// The positive number after `option` on the command line (e.g. --rounds 9), or `fallback`.
inline int countFromArgs(int argc, char **argv, const char *option, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String(option))
            return std::max(1, QString::fromLocal8Bit(argv[i + 1]).toInt());
    }
    return fallback;
}

inline int roundsFromArgs(int argc, char **argv, int fallback)
{
    return countFromArgs(argc, argv, "--rounds", fallback);
}

} // namespace Bench

#endif // BENCHUTIL_H
