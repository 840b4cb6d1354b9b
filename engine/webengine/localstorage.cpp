#include "engine/localstorage.h"

// QtWebEngine's half of LocalStorage: the flush. The folder reaches the engine as the shared
// profile's storage path (EngineProfile).

#include "engine/webengine/engineprofile.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QTimer>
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
    // The engine writes on a thread of its own once the profile is gone; the program ends right
    // after this. Wait until the storage files stop changing (2 s at most).
    const QString leveldb = folder() + QStringLiteral("/Local Storage/leveldb");
    const auto state = [&leveldb] {
        QString seen;
        const QFileInfoList files = QDir(leveldb).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &file : files)
            seen += file.fileName() + QString::number(file.size())
                    + QString::number(file.lastModified().toMSecsSinceEpoch());
        return seen;
    };
    QElapsedTimer timer;
    timer.start();
    QString last = state();
    qint64 steadySince = 0;
    while (timer.elapsed() < 2000) {
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
        const QString now = state();
        if (now != last) {
            last = now;
            steadySince = timer.elapsed();
        } else if (timer.elapsed() - steadySince >= 300) {
            break;
        }
    }
}
