/*
 * Wraps the notification-area icon, its menu and its balloons, and turns what the user does with
 * them into signals for the owner. Two tooltip texts are kept apart, and updateToolTip() picks the
 * one to show. showMessage() stores the balloon's callback, which a later click reads to choose
 * between running it in the page and showing the window.
 */
#include "shelltray.h"

#include "app/applogging.h"
#include "app/iconfile.h"
#include "common/displaytext.h"
#include "common/product.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

namespace {
const int balloonMilliseconds = 10000;
} // namespace

ShellTray::ShellTray(QObject *parent)
    : QObject(parent), m_available([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    const QIcon brandIcon(Product::brandIcon());
    // The product title stands in until the page sets a tooltip, so clearing the status text has
    // something to fall back to.
    m_pageToolTip = Product::title();
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setIcon(brandIcon);
    m_trayIcon->setToolTip(m_pageToolTip);
    m_trayIcon->setVisible(true);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &ShellTray::onActivated);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &ShellTray::onMessageClicked);

    m_trayMenu = std::make_unique<QMenu>();
    auto *showAction = new QAction(QStringLiteral("显示主窗口"), m_trayMenu.get());
    connect(showAction, &QAction::triggered, this, &ShellTray::showWindowRequested);
    m_trayMenu->addAction(showAction);
    auto *quitAction = new QAction(brandIcon, QStringLiteral("退出"), m_trayMenu.get());
    connect(quitAction, &QAction::triggered, this, &ShellTray::quitRequested);
    m_trayMenu->addAction(quitAction);
    // setContextMenu() takes no ownership; m_trayMenu keeps the menu alive.
    m_trayIcon->setContextMenu(m_trayMenu.get());
}

// Members are destroyed before QObject deletes its children, so without this delete the icon would
// outlive m_trayMenu.
ShellTray::~ShellTray()
{
    // The icon goes first: it must not point at a menu that is already gone.
    delete m_trayIcon;
}

bool ShellTray::isAvailable()
{
    const bool available = m_available();
    if (!available && !m_reportedMissing) {
        qCWarning(lcApp) << "No notification area: closing the main window minimises it instead "
                            "of hiding it";
    }
    // A "yes" rearms the warning: the answers no, no, yes, no log two lines.
    m_reportedMissing = !available;
    return available;
}

void ShellTray::setToolTip(const QString &text)
{
    m_pageToolTip = DisplayText::cut(text);
    updateToolTip();
}

void ShellTray::setStatusToolTip(const QString &text)
{
    m_statusToolTip = text;
    updateToolTip();
}

void ShellTray::updateToolTip()
{
    // A page tooltip set while a status text is showing is kept and appears once the status is
    // cleared.
    m_trayIcon->setToolTip(m_statusToolTip.isEmpty() ? m_pageToolTip : m_statusToolTip);
}

void ShellTray::setIconFile(const QString &path)
{
    QIcon icon;
    // An empty path is the page's way to blank the icon (a flashing tray icon), not a mistake.
    if (!path.isEmpty()) {
        QString reason;
        icon = IconFile::read(path, &reason);
        if (icon.isNull())
            qCWarning(lcApp, "seticon: icon not used: %s", qPrintable(reason));
    }
    // Also reached with a null icon when the file could not be read, so the previous icon does not
    // stay.
    m_trayIcon->setIcon(icon);
}

void ShellTray::showMessage(const QString &title, const QString &message, const QString &callback)
{
    m_tipCallback = callback;
    // The full texts are remembered; only what the balloon shows is cut.
    m_lastMessage = QStringList {title, message};
    m_trayIcon->showMessage(DisplayText::cut(title), DisplayText::cut(message),
                            QSystemTrayIcon::Information, balloonMilliseconds);
}

void ShellTray::hide()
{
    m_trayIcon->hide();
}

void ShellTray::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        emit showWindowRequested();
}

void ShellTray::onMessageClicked()
{
    if (m_tipCallback.isEmpty())
        emit showWindowRequested();
    else
        emit callbackRequested(m_tipCallback);
}
