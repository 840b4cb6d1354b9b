#ifndef TESTSHELL_H
#define TESTSHELL_H

#include "app/startup.h"
#include "support/temphome.h"

#include <QApplication>
#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <QUrl>

// What every main-window test sets up the same way.
class TestShell
{
public:
    // Writes TEMPHOME/zel_config with the title "Ostrelle Test", `index` as the start page (so
    // its host is trusted), any extra lines and the [secrets] group `secrets` (fresh random
    // values when empty); returns the file's path. ShellFixture writes its files with it.
    static QString writeConfig(const TempHome &home, const QUrl &index,
                               const QByteArray &extra = QByteArray(),
                               const QByteArray &secrets = QByteArray());
    // The offscreen platform, and an X display without a tray host, have no notification area;
    // the tray icon and the main window say so once per window. Outside a test function
    // (benchmarks) there is nothing to tell.
    static void expectTrayWarning();
};

// QTEST_MAIN for tests with a main window: the process-wide browser settings and proxy are in
// place before the first window, as the program's start-up leaves them. The engine's storage and
// cache folders, chosen then for the whole process, are in a temporary home of the process's
// own (outliving the application): test programs running side by side, from other build trees
// too, share no engine files, and none go to the real home.
//
// QtWebEngine starts threads that read the environment as soon as the settings make its profile.
// Adding a variable moves glibc's environment array under such a read, which then crashes: what
// adds any (QtTest's start, qInit, and the homes' HOME and XDG folders, which later homes only
// overwrite) comes before the engine starts.
#define ZEL_SHELL_TEST_MAIN(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        TempHome processHome; \
        QApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        QTest::qInit(&tc, argc, argv); \
        Startup::applyProcessSettings(); \
        const int result = QTest::qRun(); \
        QTest::qCleanup(); \
        return result; \
    }

#endif // TESTSHELL_H
