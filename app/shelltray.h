#ifndef SHELLTRAY_H
#define SHELLTRAY_H

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

// The notification-area icon with its menu and balloons. It remembers the script of the last
// balloon and says what the user asked for; acting on the window or the page is its owner's.
class ShellTray : public QObject
{
    Q_OBJECT
public:
    explicit ShellTray(QObject *parent = nullptr);
    ~ShellTray() override;

    QSystemTrayIcon *icon() const { return trayIcon; }

    void setToolTip(const QString &text);
    void setIconFile(const QString &path);
    // The callback belongs to this balloon: every message replaces it, the empty text included.
    void showMessage(const QString &title, const QString &message, const QString &callback);
    void hide();

signals:
    // "退出" in the menu.
    void quitRequested();
    // A double click, or a click on a balloon that has no callback.
    void showWindowRequested();
    // A click on a balloon that has a callback: run it in the page.
    void callbackRequested(const QString &script);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onMessageClicked();

    QSystemTrayIcon *trayIcon = nullptr;
    // A menu is a widget and cannot be the child of this object; the tray holds it.
    std::unique_ptr<QMenu> trayMenu;
    QString tipCallback;
};

#endif // SHELLTRAY_H
