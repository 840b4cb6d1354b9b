#ifndef TESTSHELL_H
#define TESTSHELL_H

#include "app/startup.h"

#include <QApplication>
#include <QTest>

// What every main-window test sets up the same way.
class TestShell
{
public:
    // The offscreen platform has no notification area; the tray icon says so once per window.
    // Outside a test function (benchmarks) there is nothing to tell.
    static void expectTrayWarning();
};

// QTEST_MAIN for tests with a main window: the process-wide browser settings and proxy are in
// place before the first window, as the program's start-up leaves them.
#define ZEL_SHELL_TEST_MAIN(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        QApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        Startup::applyProcessSettings(); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    }

#endif // TESTSHELL_H
