#ifndef PRODUCT_H
#define PRODUCT_H

#include <QString>

// The product's name and the resource paths of its icons, written once: the boxes' titles, the
// tray's tooltip, the default window title, the window, tray and menu icons.
class Product
{
public:
    static QString title() { return QStringLiteral("Ostrelle"); }
    // The window, tray and quit-entry icon.
    static QString brandIcon() { return QStringLiteral(":/res/zelvarion.ico"); }
    // The "刷新" entry of every view's menu.
    static QString refreshIcon() { return QStringLiteral(":/res/refresh.ico"); }
};

#endif // PRODUCT_H
