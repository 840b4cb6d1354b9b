#include "shelltray.h"

#include "app/applogging.h"
#include "app/iconfile.h"
#include "view/displaytext.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

namespace {
const char productTitle[] = "Ostrelle";
const int balloonMilliseconds = 10000;
} // namespace

ShellTray::ShellTray(QObject *parent) : QObject(parent)
{
    const QIcon brandIcon(QStringLiteral(":/res/zelvarion.ico"));
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(brandIcon);
    trayIcon->setToolTip(QString::fromLatin1(productTitle));
    trayIcon->setVisible(true);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &ShellTray::onActivated);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &ShellTray::onMessageClicked);

    trayMenu = std::make_unique<QMenu>();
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

void ShellTray::setToolTip(const QString &text)
{
    trayIcon->setToolTip(DisplayText::cut(text));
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
    trayIcon->setIcon(icon);
}

void ShellTray::showMessage(const QString &title, const QString &message, const QString &callback)
{
    tipCallback = callback;
    trayIcon->showMessage(DisplayText::cut(title), DisplayText::cut(message),
                          QSystemTrayIcon::Information, balloonMilliseconds);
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
