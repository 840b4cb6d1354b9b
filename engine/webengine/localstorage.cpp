#include "engine/localstorage.h"

// QtWebEngine's half of LocalStorage: the flush. The folder reaches the engine as the shared
// profile's storage path (EngineProfile).

#include "engine/webengine/engineprofile.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

void LocalStorage::flush()
{
    QWebEngineProfile *shared = EngineProfile::shared();
    // The engine writes what pages stored when their profile goes, and a profile may go only
    // after its pages. Every view gets an empty page of a profile that keeps nothing, so
    // whatever still runs meets a whole view.
    auto *empty = new QWebEngineProfile(QCoreApplication::instance());
    QList<QPointer<QWebEngineView>> views;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *view = qobject_cast<QWebEngineView *>(widget))
            views.append(view);
    }
    for (const QPointer<QWebEngineView> &view : qAsConst(views)) {
        if (!view || !view->page() || view->page()->profile() != shared)
            continue;
        QWebEnginePage *page = view->page();
        // A page that someone else owns is theirs to destroy.
        const bool owned = page->parent() == view;
        view->setPage(new QWebEnginePage(empty, view));
        if (owned)
            delete page;
    }
    delete shared;
}
