#include "engine/localstorage.h"

// QtWebKit's half of LocalStorage: the flush; the folder reaches the engine in
// BrowserEngine::applyProcessSettings.

#include <QApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

QString LocalStorage::folder()
{
    return QWebSettings::globalSettings()->localStoragePath();
}

void LocalStorage::flush()
{
    QList<QPointer<QWebView>> views;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *view = qobject_cast<QWebView *>(widget))
            views.append(view);
    }
    for (const QPointer<QWebView> &view : qAsConst(views)) {
        if (!view)
            continue;
        QWebPage *page = view->page();
        // A page that someone else owns is theirs to destroy.
        if (page->parent() != view)
            continue;
        // The view gets its empty page first, so whatever runs while the old one is destroyed
        // (an unload handler calling the bridge, the view's own slots) meets a whole page, and
        // requests still go through the shared manager.
        auto *empty = new QWebPage(view);
        QNetworkAccessManager *manager = page->networkAccessManager();
        if (manager->parent() != page)
            empty->setNetworkAccessManager(manager);
        page->setParent(nullptr);
        view->setPage(empty);
        delete page;
    }
}
