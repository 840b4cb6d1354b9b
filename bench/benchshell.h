#ifndef BENCHSHELL_H
#define BENCHSHELL_H

#include "app/mainwindow.h"
#include "app/startup.h"
#include "support/shellfixture.h"

#include <QCoreApplication>

#include <cstdio>

// The test fixture's served page in a real main window, sized and shown as the program does.
namespace BenchShell {

// Before the application object. QtWebKit runs offscreen; QtWebEngine draws nothing there and
// takes the platform the run gives it (bench/run.sh: the X display), and wants its contexts
// shared before the application exists.
inline void preparePlatform()
{
#if defined(OSTRELLE_ENGINE_WEBKIT)
    qputenv("QT_QPA_PLATFORM", "offscreen");
#else
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
}

// Waits until the start page has loaded with the bridge in place; null when it did not.
inline MainWindow *openMainWindow(ShellFixture &shell, const QByteArray &startPath)
{
    Startup::applyProcessSettings();
    const bool loaded = shell.start(startPath, QByteArray(), [](const ZelConfig &config) {
        auto *window = new MainWindow(config);
        window->resize(1280, 680);
        window->show();
        return window;
    });
    if (!loaded
        || shell.evaluate(QStringLiteral("typeof zel")).toString() != QLatin1String("object")) {
        std::fprintf(stderr, "the main window did not load %s with zel\n",
                     shell.server().url(startPath).toEncoded().constData());
        return nullptr;
    }
    return shell.window();
}

} // namespace BenchShell

#endif // BENCHSHELL_H
