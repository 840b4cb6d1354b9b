#ifndef BENCHSHELL_H
#define BENCHSHELL_H

#include "app/mainwindow.h"
#include "app/startup.h"
#include "engine/browserengine.h"
#include "support/shellfixture.h"

#include <cstdio>

// The test fixture's served page in a real main window, sized and shown as the program does.
namespace BenchShell {

// Before the application object: what the engine asks of the process (as the program does),
// and the platform. QtWebKit runs offscreen; QtWebEngine draws nothing there and takes the
// platform the run gives it (bench/run.sh: the X display). False when the engine cannot run.
inline bool prepareProcess()
{
#if defined(OSTRELLE_ENGINE_WEBKIT)
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    return BrowserEngine::prepareProcess();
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
