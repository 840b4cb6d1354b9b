#ifndef YWEBVIEW_H
#define YWEBVIEW_H

#include "config/zelconfig.h"

#include <QWebView>

#include <memory>

class QMenu;
class QWebPageFirefox;
class ViewNotifier;

// The browser view every program window is built on. Its public slots are the first half of
// the bridge object's methods (the main window is a YWebView and is exposed as `zel`). What
// only its owner can do (relaying, balloons, hearing of a close) it asks for through notifier().
class YWebView : public QWebView
{
    Q_OBJECT
public:
    explicit YWebView(const ZelConfig &config = ZelConfig());
    ~YWebView() override;

    QString md5Hex(const QString &text) const;
    void setSalts(const QString &innerSalt, const QString &outerSalt);
    QWebPageFirefox *firefoxPage() const { return webPage; }
    const ZelConfig &config() const { return m_config; }
    ViewNotifier *notifier() const { return m_notifier.get(); }

private slots:
    void loadResult(bool ok);

public slots:
    void eval(const QString &js);
    QString mi(const QString &);
    void loadmainPage();
    void output(const QString &s);
    void openurl(const QString &url);
    QString getcookie(const QString &url, const QString &name);
    bool setcookie(const QString &url, const QString &cookies);
    bool deletecookie(const QString &url, const QString &name = QString(QLatin1String("")));
    void setagent(const QString &useragent);
    void switchlocal(const QString &s, bool open);
    void showtip(const QString &title, const QString &msg);
    void copy();
    void paste();

protected:
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QWebView *createWindow(QWebPage::WebWindowType type) override;

    QMenu *contextMenu = nullptr;
    QWebPageFirefox *webPage = nullptr;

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
