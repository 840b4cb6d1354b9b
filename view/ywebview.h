#ifndef YWEBVIEW_H
#define YWEBVIEW_H

#include "config/zelconfig.h"
#include "engine/engineview.h"

#include <memory>

class QMenu;
class QNetworkAccessManager;
class ViewNotifier;

// The browser view every program window is built on. Its public slots are the first half of
// the bridge object's methods (the main window is a YWebView and is exposed as `zel`). What
// only its owner can do (relaying, balloons, hearing of a close) it asks for through notifier().
//
// It derives from the engine's view (EngineView, of the engine the build chose), and the web
// application knows its name and slots; everything it asks of the engine goes through
// EngineView's members.
class YWebView : public EngineView
{
    Q_OBJECT
public:
    explicit YWebView(const ZelConfig &config = ZelConfig());
    ~YWebView() override;

    QString md5Hex(const QString &text) const;
    void setSalts(const QString &innerSalt, const QString &outerSalt);
    const ZelConfig &config() const { return m_config; }
    ViewNotifier *notifier() const { return m_notifier.get(); }
    // Makes this view a sub window: its requests go through `manager`, and its page's own
    // window.close() closes it the way the user would, so the main page hears of it.
    void becomeSubWindow(QNetworkAccessManager *manager);

private slots:
    // Empty by design: the view's loadFinished is connected to it and nothing more is done
    // there. Private, so page script cannot reach it (docs/bridge.md lists it as internal).
    void loadResult(bool ok);

public slots:
    // The page's zel.NAME(...) methods: the web application calls them by these names and
    // arguments, so neither may change. Each is described in docs/bridge.md#methods.
    // Runs `js` in the shell's script engine (docs/bridge.md#script-relay).
    void eval(const QString &js);
    // The request signature of a text (docs/bridge.md#signature).
    QString mi(const QString &);
    // Loads the configured start page again (docs/bridge.md#methods).
    void loadmainPage();
    // Writes a text to the debug log as it is (docs/bridge.md#methods).
    void output(const QString &s);
    // Opens an http, https or mailto address in the desktop's handler (docs/bridge.md#methods).
    void openurl(const QString &url);
    // The value of a cookie the shell would send to `url` (docs/bridge.md#methods).
    QString getcookie(const QString &url, const QString &name);
    // Stores cookies in Set-Cookie syntax as if `url` had set them (docs/bridge.md#methods).
    bool setcookie(const QString &url, const QString &cookies);
    // Removes cookies (docs/bridge.md#what-deletecookie-removes).
    bool deletecookie(const QString &url, const QString &name = QString(QLatin1String("")));
    // The User-Agent of this view's later requests (docs/bridge.md#methods).
    void setagent(const QString &useragent);
    // Adds or removes a local scheme of the engine, for every window (docs/bridge.md#methods).
    void switchlocal(const QString &s, bool open);
    // A tray balloon without callback, through the owner (docs/bridge.md#methods).
    void showtip(const QString &title, const QString &msg);
    // Copies the page's selection, as Ctrl+C (docs/bridge.md#methods).
    void copy();
    // Pastes into the focused element, as Ctrl+V (docs/bridge.md#methods).
    void paste();

protected:
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    QMenu *m_contextMenu = nullptr;

private:
    ZelConfig m_config;
    // No child of the view: the bridge hands a view's unnamed children to page script (zel['']),
    // and the notifications are its owner's alone.
    std::unique_ptr<ViewNotifier> m_notifier;
    QString m_innerSalt;
    QString m_outerSalt;
    bool m_closed = false;
};

#endif // YWEBVIEW_H
