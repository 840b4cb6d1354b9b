#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "view/ywebview.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>

#include <functional>
#include <utility>

class DownloadManager;
class LocalStorage;
class NetworkStack;
class QAction;
class ScriptRelay;
class ShellTray;
class SubWindowRegistry;
class TrustedOriginsWatcher;

// The one main window and the bridge object `zel` that the trusted start page calls. Its own
// jobs are the bridge's slots; the tray, the sub windows, the shared network stack and the
// script relay are objects it owns and wires together.
//
// What it asks of the engine (placing the bridge, running script, the page functions, the
// popups) goes through EngineView's members, for whichever engine the build chose.
class MainWindow : public YWebView
{
    Q_OBJECT
    // Page script reaches what the window inherits as well: its title, icon text, file path
    // and tooltip take the same cut as getmsg, its minimum size the limit of sub windows.
    Q_PROPERTY(QString windowTitle READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(QString windowIconText READ windowIconText WRITE setCutWindowIconText)
    Q_PROPERTY(QString windowFilePath READ windowFilePath WRITE setCutWindowFilePath)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setCutToolTip)
    Q_PROPERTY(int minimumWidth READ minimumWidth WRITE setHeldMinimumWidth)
    Q_PROPERTY(int minimumHeight READ minimumHeight WRITE setHeldMinimumHeight)
public:
    explicit MainWindow(const ZelConfig &config = ZelConfig());
    ~MainWindow() override;

    // Whether a document at `url` gets the bridge (TrustedOrigins, as the configuration says
    // now: read again when the file changes).
    bool isTrustedUrl(const QUrl &url) const;
    // Whether the main frame shows a trusted document (not the shell's error page): the one
    // that gets the bridge and runs the script that sjs stored.
    bool showsTrustedDocument() const;
    // Shown, raised and active, as a second start of the program asks.
    void bringForward();
    // Run by quit() after the cookies are written, just before the process ends without
    // unwinding the stack: what the entry function holds (the one-shell lock) is given up here.
    void setBeforeExit(std::function<void()> beforeExit) { m_beforeExit = std::move(beforeExit); }

    ShellTray *tray() const { return m_tray; }
    SubWindowRegistry *windows() const { return m_windows; }
    NetworkStack *network() const { return m_network; }
    DownloadManager *downloads() const { return m_downloads; }
    ScriptRelay *relay() const { return m_relay; }

    QSystemTrayIcon *systemTrayIcon() const;
    YWebView *subWindow() const;
    YWebView *subWindow2() const;
    // The handle by which relayed script names a view; 0 for a view the registry does not know.
    quint64 viewHandle(const YWebView *view) const;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void QuitApp();

public slots:
    // The second half of the page's zel.NAME(...) methods (YWebView has the first): the web
    // application calls them by these names and arguments, so neither may change. Each is
    // described in docs/bridge.md#methods.
    // Closes the window newview opened last, as the user would (docs/bridge.md#methods).
    void closeSubWnd();
    // Opens a sub window that loads, then shows (docs/bridge.md#methods).
    void newview(const QString &url, int w = 487, int h = 377, int x = -1, int y = -1);
    // Hides the window newview2 opened last (docs/bridge.md#methods).
    void closeSubWnd2();
    // Opens a sub window that shows, then loads (docs/bridge.md#methods).
    void newview2(const QString &url, int w = 487, int h = 377, int x = -1, int y = -1);
    // Runs a script in the view a relay handle names (docs/bridge.md#script-relay).
    void js(qulonglong pv, const QString &js);
    // The tray icon's tooltip (docs/bridge.md#methods).
    void tp_set(const QString &);
    // A tray balloon whose click runs `callback` in the page (docs/bridge.md#methods).
    void tp_show(const QString &, const QString &,
                 const QString &callback = QString(QLatin1String("")));
    // Writes local storage and cookies and ends at once (docs/bridge.md#when-the-program-ends).
    void quit();
    // The tray icon's image from a file or resource (docs/bridge.md#methods).
    void seticon(const QString &);
    // Reports a finished reply to the page's finishRequest (docs/bridge.md#methods).
    void handleNetworkData(QNetworkReply *reply);
    // The main window's title, exactly as given (docs/bridge.md#methods).
    void getmsg(const QString &string);
    // Places `zel` in the main frame again, when trusted (docs/bridge.md#methods).
    void addJavaScriptObject();
    // Decrypts and keeps the script run after every load (docs/bridge.md#methods, cipher.md).
    void sjs(const QString &js);
    // Runs the kept script now (docs/bridge.md#methods).
    void diaoyongjs();
    // Hides QWidget's slot of the same name, which page script would otherwise call.
    void setWindowTitle(const QString &title);

private:
    // What quit() does: cookies, local storage and the window's place written, then the end.
    [[noreturn]] void endNow();
    void connectView(YWebView *view);
    void notePopup(QWidget *popup);
    void placeBridgeFor(const QUrl &documentUrl);
    void closeExposedPopups();
    void relayFrom(YWebView *view, const QString &text);
    void reportFinished(const QUrl &url);
    void runInPage(const QString &script);
    void showAndActivate();
    // Shown in normal state; after a hide into the tray, where it was.
    void showWhereHidden();
    // The normal geometry and maximised state, to the per-user settings.
    void storeGeometry() const;
    void setCutWindowIconText(const QString &text);
    void setCutWindowFilePath(const QString &path);
    void setCutToolTip(const QString &text);
    void setHeldMinimumWidth(int width);
    void setHeldMinimumHeight(int height);
    // The user hears of a store whose save failed once, and again only after one succeeded.
    enum class Store { Cookies, LocalStorage };
    void noteSaveFailed(Store store);
    void noteSaveSucceeded(Store store);

    TrustedOriginsWatcher *m_trustedOrigins = nullptr;
    NetworkStack *m_network = nullptr;
    ScriptRelay *m_relay = nullptr;
    SubWindowRegistry *m_windows = nullptr;
    ShellTray *m_tray = nullptr;
    DownloadManager *m_downloads = nullptr;
    QAction *m_quitAction = nullptr;
    LocalStorage *m_localStorage = nullptr;
    QList<Store> m_failedStores;
    QString m_injectedScript;
    // Every window that pages of the main window opened and that is still open. Once the main
    // frame has shown an untrusted document, all of them are exposed: that document could
    // navigate them (a named window included) to pages that reach the bridge through `opener`
    // when a trusted document is back.
    QList<QPointer<QWidget>> m_popups;
    bool m_untrustedShown = false;
    // The normal geometry when the window went into the tray; invalid while it is shown.
    QRect m_placeWhenHidden;
    ZelConfig::Secrets m_secrets;
    std::function<void()> m_beforeExit;
};

#endif // MAINWINDOW_H
