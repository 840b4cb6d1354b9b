#include "shelltray.h"

#include "app/applogging.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

namespace {
const char productTitle[] = "Ostrelle";
const int balloonMilliseconds = 10000;
} // namespace

ShellTray::ShellTray(QObject *parent)
    : QObject(parent), m_available([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    const QIcon brandIcon(QStringLiteral(":/res/zelvarion.ico"));
    m_pageToolTip = QString::fromLatin1(productTitle);
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(brandIcon);
    trayIcon->setToolTip(m_pageToolTip);
    trayIcon->setVisible(true);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &ShellTray::onActivated);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &ShellTray::onMessageClicked);

    trayMenu = std::make_unique<QMenu>();
    auto *showAction = new QAction(QStringLiteral("显示主窗口"), trayMenu.get());
    connect(showAction, &QAction::triggered, this, &ShellTray::showWindowRequested);
    trayMenu->addAction(showAction);
    auto *quitAction = new QAction(brandIcon, QStringLiteral("退出"), trayMenu.get());
    connect(quitAction, &QAction::triggered, this, &ShellTray::quitRequested);
    trayMenu->addAction(quitAction);
    trayIcon->setContextMenu(trayMenu.get());
}

ShellTray::~ShellTray()
{
    // The icon goes first: it must not point at a menu that is already gone.
    delete trayIcon;
}

bool ShellTray::isAvailable()
{
    const bool available = m_available();
    if (!available && !m_reportedMissing) {
        qCWarning(lcApp) << "No notification area: closing the main window minimises it instead "
                            "of hiding it";
    }
    m_reportedMissing = !available;
    return available;
}

void ShellTray::setToolTip(const QString &text)
{
    m_pageToolTip = text;
    updateToolTip();
}

void ShellTray::setStatusToolTip(const QString &text)
{
    m_statusToolTip = text;
    updateToolTip();
}

void ShellTray::updateToolTip()
{
    trayIcon->setToolTip(m_statusToolTip.isEmpty() ? m_pageToolTip : m_statusToolTip);
}

void ShellTray::setIconFile(const QString &path)
{
    trayIcon->setIcon(QIcon(path));
}

void ShellTray::showMessage(const QString &title, const QString &message, const QString &callback)
{
    tipCallback = callback;
    m_lastMessage = QStringList {title, message};
    trayIcon->showMessage(title, message, QSystemTrayIcon::Information, balloonMilliseconds);
}

void ShellTray::hide()
{
    trayIcon->hide();
}

void ShellTray::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        emit showWindowRequested();
}

void ShellTray::onMessageClicked()
{
    if (tipCallback.isEmpty())
        emit showWindowRequested();
    else
        emit callbackRequested(tipCallback);
}
