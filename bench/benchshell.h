#ifndef BENCHSHELL_H
#define BENCHSHELL_H

#include "app/mainwindow.h"
#include "app/startup.h"
#include "config/zelconfig.h"
#include "support/httpserver.h"
#include "support/temphome.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <cstdio>
#include <memory>

// A real main window on a page served from 127.0.0.1, with its files in a temporary HOME.
namespace BenchShell {

inline bool waitForLoad(QWebView *view, int timeoutMs = 30000)
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(view, &QWebView::loadFinished, &loop, [&](bool success) {
        ok = success;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ok;
}

inline ZelConfig writeConfig(const TempHome &home, const QUrl &start)
{
    const QByteArray text = "[zel]\nindex=" + start.toEncoded()
            + "\ntitle=bench\n[secrets]\nscriptKey=81985529216486895\ninnerSalt=abc\n"
              "outerSalt=abcdefghijkl\n";
    return ZelConfig(home.writeFile(QStringLiteral("zel_config"), text),
                     home.writeFile(QStringLiteral("app/zel_config"), text));
}

// Builds the window and waits until its start page has loaded with the bridge in place.
inline std::unique_ptr<MainWindow> openMainWindow(const TempHome &home, const QUrl &start)
{
    Startup::applyProcessSettings();
    auto window = std::make_unique<MainWindow>(writeConfig(home, start));
    window->resize(1280, 680);
    window->show();
    if (!waitForLoad(window.get())
        || window->page()->mainFrame()->evaluateJavaScript(QStringLiteral("typeof zel")).toString()
                != QLatin1String("object")) {
        std::fprintf(stderr, "the main window did not load %s with zel\n",
                     start.toEncoded().constData());
        return nullptr;
    }
    return window;
}

} // namespace BenchShell

#endif // BENCHSHELL_H
