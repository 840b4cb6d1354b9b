#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "view/ywebview.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslError>
#include <QSystemTrayIcon>

class QNetworkReply;
class QScriptEngine;

// The one main window: it owns the shared network plumbing, the tray icon and the script
// relay, and it is the bridge object `zel` that the trusted start page calls.
class MainWindow : public YWebView
{
    Q_OBJECT
public:
    explicit MainWindow(const ZelConfig &config = ZelConfig());
    ~MainWindow() override;

    void relayScript(YWebView *view, const QString &text);
    static quint64 viewHandle(const YWebView *view);
    bool isTrustedUrl(const QUrl &url) const;

    QSystemTrayIcon *systemTrayIcon() const { return trayIcon; }
    YWebView *subWindow() const { return subWnd; }
    YWebView *subWindow2() const { return subWnd2; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // The whole desktop as the toolkit reports it; tests give it a known size.
    virtual QSize desktopSize() const;

private slots:
    void onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason);
    void on_trayIcon_messageClicked();
    void QuitApp();
    void managerSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

public slots:
    void closeSubWnd();
    void newview(const QString &url, int w = 487, int h = 377, int x = -1, int y = -1);
    void closeSubWnd2();
    void newview2(const QString &url, int w = 487, int h = 377, int x = -1, int y = -1);
    void js(qulonglong pv, const QString &js);
    void tp_set(const QString &);
    void tp_show(const QString &, const QString &, const QString &callback = QString(""));
    void quit();
    void seticon(const QString &);
    void handleNetworkData(QNetworkReply *reply);
    void getmsg(const QString &string);
    void addJavaScriptObject();
    void sjs(const QString &js);
    void diaoyongjs();

private:
    YWebView *openSubWindow(const QString &url, int w, int h, int x, int y, bool showFirst);
    void showAndActivate();

    QSystemTrayIcon *trayIcon = nullptr;
    QScriptEngine *scriptEngine = nullptr;
    QString tipCallback;
    QPointer<YWebView> subWnd;
    QPointer<YWebView> subWnd2;
    QString injectedScript;

    ZelConfig::Secrets m_secrets;
    // Handles that script may name: only views that still exist are found here.
    QHash<quint64, QPointer<YWebView>> m_views;
};

#endif // MAINWINDOW_H
