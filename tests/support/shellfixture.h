#ifndef SHELLFIXTURE_H
#define SHELLFIXTURE_H

#include "support/httpserver.h"
#include "support/temphome.h"

#include "app/mainwindow.h"
#include "config/zelconfig.h"
#include "engine/engineview.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

class QUrl;
class QWidget;

// A served page in a real main window: a temporary HOME and working directory, an HTTP server
// on 127.0.0.1, a zel_config naming the server's start page (so its origin is trusted), and the
// window. Make one per case (in init(), delete in cleanup()), or one for the whole test object
// with closeWindows() in cleanup() when data tables need the server's address; it tears down in
// the only safe order: the other browser windows, the main window, the server, the temporary
// folder.
class ShellFixture
{
public:
    using WindowFactory = std::function<MainWindow *(const ZelConfig &config)>;

    ShellFixture();
    ~ShellFixture();

    bool isValid() const { return m_home->isValid(); }
    TempHome &home() { return *m_home; }
    HttpServer &server() { return *m_server; }

    // The [secrets] group of every configuration written from now on (see TestSecrets); empty
    // (the default) gives fresh random values each time.
    void setSecrets(const QByteArray &block) { m_secrets = block; }

    // zel_config in the temporary folder (read as both the working-directory and the program
    // file): title "Ostrelle Test", `index` on this server's `startPath`, any extra lines (e.g.
    // "[bridge]\ntrustedHosts=localhost\n"), then the secrets.
    ZelConfig writeConfig(const QByteArray &startPath, const QByteArray &extra = QByteArray());
    // The same with a start page anywhere.
    ZelConfig writeConfigForUrl(const QUrl &index, const QByteArray &extra = QByteArray());

    // Builds the window on `config` (by `factory` when given) and returns at once; the fixture
    // owns it.
    MainWindow *openWindow(const ZelConfig &config, const WindowFactory &factory = WindowFactory());
    // Writes the configuration, opens the window and waits for its start page; false when the
    // page did not load.
    bool start(const QByteArray &startPath, const QByteArray &extraConfig = QByteArray(),
               const WindowFactory &factory = WindowFactory());
    bool startWith(const ZelConfig &config, const WindowFactory &factory = WindowFactory());
    MainWindow *window() const { return m_window.data(); }
    // Destroys the other browser windows, then the main window, as the teardown does.
    void closeWindows();

    // Script in the main window's main frame (or a given view's, or, on QtWebKit, a given
    // frame); invalid without one. Every test runs page script through here: on QtWebEngine,
    // whose pages run in another process, it waits for the result (10 s at most).
    QVariant evaluate(const QString &script) const;
    static QVariant evaluate(EngineBaseView *view, const QString &script);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    static QVariant evaluate(QWebFrame *frame, const QString &script);
#endif
    // Waits for the view's next finished load; false on failure or after `timeoutMs`.
    static bool waitForLoad(EngineBaseView *view, int timeoutMs = 10000);
    // Runs `action`, which starts a load of `view`, and waits for that load to end (a load that
    // ends inside `action` counts); false after `timeoutMs`. `ok` gets the load's result.
    static bool runAndWaitForLoad(EngineBaseView *view, const std::function<void()> &action,
                                  bool *ok = nullptr, int timeoutMs = 10000);
    // The browser window that opens after `before` was taken (topLevelWebViews()).
    static EngineBaseView *waitForNewWindow(const QList<EngineBaseView *> &before,
                                            int timeoutMs = 5000);
    static QList<EngineBaseView *> topLevelWebViews();

private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<HttpServer> m_server;
    QPointer<MainWindow> m_window;
    QByteArray m_secrets;
};

#endif // SHELLFIXTURE_H
