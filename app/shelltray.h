#ifndef SHELLTRAY_H
#define SHELLTRAY_H

#include <QObject>
#include <QStringList>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QMenu;

// The notification-area icon with its menu and balloons. It remembers the script of the last
// balloon and says what the user asked for; acting on the window or the page is its owner's.
class ShellTray : public QObject
{
    Q_OBJECT
public:
    using Availability = std::function<bool()>;

    explicit ShellTray(QObject *parent = nullptr);
    ~ShellTray() override;

    QSystemTrayIcon *icon() const { return m_trayIcon; }

    // Whether the desktop has a notification area now. It can come and go while the shell
    // runs, so it is asked each time it matters; the first answer "none" (after a "yes", or at
    // start) logs one warning.
    bool isAvailable();
    // Tests stand in for the desktop here: the offscreen platform never has a notification area.
    void setAvailabilityCheck(const Availability &check) { m_available = check; }

    // The page's tooltip.
    void setToolTip(const QString &text);
    // A tooltip of the shell's own (download progress) shown over the page's until cleared.
    void setStatusToolTip(const QString &text);
    void setIconFile(const QString &path);
    // The callback belongs to this balloon: every message replaces it, the empty text included.
    void showMessage(const QString &title, const QString &message, const QString &callback);
    // Title and text of the balloon shown last.
    QStringList lastMessage() const { return m_lastMessage; }
    void hide();

signals:
    // "退出" in the menu.
    void quitRequested();
    // "显示主窗口" in the menu, a double click, or a click on a balloon that has no callback.
    void showWindowRequested();
    // A click on a balloon that has a callback: run it in the page.
    void callbackRequested(const QString &script);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onMessageClicked();
    void updateToolTip();

    QSystemTrayIcon *m_trayIcon = nullptr;
    // A menu is a widget and cannot be the child of this object; the tray holds it.
    std::unique_ptr<QMenu> m_trayMenu;
    QString m_tipCallback;
    QString m_pageToolTip;
    QString m_statusToolTip;
    QStringList m_lastMessage;
    Availability m_available;
    bool m_reportedMissing = false;
};

#endif // SHELLTRAY_H
