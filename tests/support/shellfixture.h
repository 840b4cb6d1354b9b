#ifndef SHELLFIXTURE_H
#define SHELLFIXTURE_H

#include "support/httpserver.h"
#include "support/temphome.h"

#include "config/zelconfig.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

class MainWindow;
class QWebView;
class QWidget;

// A served page in a real main window: a temporary HOME and working directory, an HTTP server
// on 127.0.0.1, a zel_config naming the server's start page (so its origin is trusted), and the
// window. Make one per case (in init(), delete in cleanup()); it tears down in the only safe
// order: the other browser windows, the main window, the server, the temporary folder.
class ShellFixture
{
public:
    using WindowFactory = std::function<MainWindow *(const ZelConfig &config)>;

    ShellFixture();
    ~ShellFixture();

    bool isValid() const { return m_home->isValid(); }
    TempHome &home() { return *m_home; }
    HttpServer &server() { return *m_server; }

    // zel_config in the temporary folder (read as both the working-directory and the program
    // file): title "Ostrelle Test", `index` on this server's `startPath`, fresh secrets, then
    // any extra lines (e.g. "[bridge]\ntrustedHosts=localhost\n").
    ZelConfig writeConfig(const QByteArray &startPath, const QByteArray &extra = QByteArray());

    // Writes the configuration, builds the window (by `factory` when given) and waits for its
    // start page; false when the page did not load.
    bool start(const QByteArray &startPath, const QByteArray &extraConfig = QByteArray(),
               const WindowFactory &factory = WindowFactory());
    MainWindow *window() const { return m_window.data(); }
    // Destroys the other browser windows, then the main window, as the teardown does.
    void closeWindows();

    // Script in the main window's main frame (or a given view's).
    QVariant evaluate(const QString &script) const;
    static QVariant evaluate(QWebView *view, const QString &script);
    // Waits for the view's next finished load; false on failure or after `timeoutMs`.
    static bool waitForLoad(QWebView *view, int timeoutMs = 10000);
    // The browser window that opens after `before` was taken (topLevelWebViews()).
    static QWebView *waitForNewWindow(const QList<QWebView *> &before, int timeoutMs = 5000);
    static QList<QWebView *> topLevelWebViews();

private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<HttpServer> m_server;
    QPointer<MainWindow> m_window;
};

#endif // SHELLFIXTURE_H
