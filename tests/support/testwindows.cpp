/*
 * Deletes the top-level web views except the one to keep; guarded pointers turn null if one
 * deletion destroys another view.
 */
#include "testwindows.h"

#include "engine/engineview.h"
#include <QApplication>
#include <QPointer>

void TestWindows::destroyWebViewsExcept(const QWidget *keep)
{
    QList<QPointer<EngineBaseView>> views;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *view = qobject_cast<EngineBaseView *>(widget); view && view != keep)
            views.append(view);
    }
    qDeleteAll(views);
}
