#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "view/ywebview.h"

#include <QList>
#include <QPointer>
#include <QSystemTrayIcon>

class DownloadManager;
class NetworkStack;
class QAction;
class ScriptRelay;
class ShellTray;
class SubWindowRegistry;

// The one main window and the bridge object `zel` that the trusted start page calls. Its own
// jobs are the bridge's slots; the tray, the sub windows, the shared network stack and the
// script relay are objects it owns and wires together.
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

    // Whether a document at `url` gets the bridge (TrustedOrigins, read afresh from the
    // configuration).
    bool isTrustedUrl(const QUrl &url) const;
    // Shown, raised and active, as a second start of the program asks.
    void bringForward();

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
    void closeSubWnd();
    void newview(const QString &url, int w = 487, int h = 377, int x = -1, int y = -1);
    void closeSubWnd2();
    void newview2(const QString &url, int w = 487, int h = 377, int x = -1, int y = -1);
    void js(qulonglong pv, const QString &js);
    void tp_set(const QString &);
    void tp_show(const QString &, const QString &,
                 const QString &callback = QString(QLatin1String("")));
    void quit();
    void seticon(const QString &);
    void handleNetworkData(QNetworkReply *reply);
    void getmsg(const QString &string);
    void addJavaScriptObject();
    void sjs(const QString &js);
    void diaoyongjs();
    // Hides QWidget's slot of the same name, which page script would otherwise call.
    void setWindowTitle(const QString &title);

private:
    void connectView(YWebView *view);
    void notePopup(QWebView *popup);
    void closeUntrustedPopups();
    void relayFrom(YWebView *view, const QString &text);
    void reportFinished(const QUrl &url);
    void runInPage(const QString &script);
    void showAndActivate();
    // The normal geometry and maximised state, to the per-user settings.
    void storeGeometry() const;
    void setCutWindowIconText(const QString &text);
    void setCutWindowFilePath(const QString &path);
    void setCutToolTip(const QString &text);
    void setHeldMinimumWidth(int width);
    void setHeldMinimumHeight(int height);

    NetworkStack *m_network = nullptr;
    ScriptRelay *m_relay = nullptr;
    SubWindowRegistry *m_windows = nullptr;
    ShellTray *m_tray = nullptr;
    DownloadManager *m_downloads = nullptr;
    QAction *m_quitAction = nullptr;
    QString injectedScript;
    // Set while the main frame shows a document that is not trusted; the windows it opens
    // could reach the bridge through `opener` once a trusted document is back.
    bool m_untrustedShown = false;
    QList<QPointer<QWebView>> m_untrustedPopups;
    ZelConfig::Secrets m_secrets;
};

#endif // MAINWINDOW_H
