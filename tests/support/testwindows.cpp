/*
 * Deletes the top-level web views except one; a view that goes with an earlier one leaves a null
 * QPointer.
 */
#include "testwindows.h"

#include <QApplication>
#include <QPointer>
#include <QWebView>

void TestWindows::destroyWebViewsExcept(const QWidget *keep)
{
    QList<QPointer<QWebView>> views;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *view = qobject_cast<QWebView *>(widget); view && view != keep)
            views.append(view);
    }
    qDeleteAll(views);
}
