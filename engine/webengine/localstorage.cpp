#include "engine/localstorage.h"

// QtWebEngine's half of LocalStorage: the flush. The folder reaches the engine as the shared
// profile's storage path (EngineProfile).

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

void LocalStorage::flush()
{
    // The engine writes a page's storage when the page goes; whatever is still pending in the
    // engine's own storage service goes with the profile, which ends with the application.
    QList<QPointer<QWebEnginePage>> pages;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *view = qobject_cast<QWebEngineView *>(widget)) {
            // A page that someone else owns is theirs to destroy.
            if (view->page() && view->page()->parent() == view)
                pages.append(view->page());
        }
    }
    for (const QPointer<QWebEnginePage> &page : qAsConst(pages))
        delete page.data();
}
