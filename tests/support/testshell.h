#ifndef TESTSHELL_H
#define TESTSHELL_H

#include "app/startup.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTest>
#include <QUrl>

class TempHome;

// What most main-window tests set up the same way.
class TestShell
{
public:
    // Writes TEMPHOME/zel_config with the title "Ostrelle Test", `index` as the start page (so
    // its host is trusted), freshly made secrets and any extra lines; returns the file's path.
    static QString writeConfig(const TempHome &home, const QUrl &index,
                               const QByteArray &extra = QByteArray());
    // The offscreen platform has no notification area; the tray icon and the main window say
    // so once per window.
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
