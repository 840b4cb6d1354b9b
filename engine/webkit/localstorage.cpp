#include "engine/localstorage.h"

#include "cookies/privatefolder.h"
#include "engine/webkit/enginelogging.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace {

// About one page of the engine's database: enough to meet a full disk.
const int probeBytes = 4096;

} // namespace

LocalStorage::LocalStorage(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(folder)
{
}

void LocalStorage::check()
{
    // A folder not there yet is the engine's to make; only one that cannot be used is told.
    const QFileInfo folder(m_folder);
    if (m_folder.isEmpty() || !folder.exists())
        return;
    QString reason;
    if (!folder.isDir()) {
        reason = QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(m_folder));
    } else {
        QTemporaryFile probe(m_folder + QStringLiteral("/.probe-XXXXXX"));
        if (!probe.open())
            reason = QStringLiteral("cannot write in %1 (%2)")
                             .arg(QDir::toNativeSeparators(m_folder), probe.errorString());
        else if (probe.write(QByteArray(probeBytes, '\0')) != probeBytes || !probe.flush())
            reason = QStringLiteral("cannot write in %1 (is the disk full?)")
                             .arg(QDir::toNativeSeparators(m_folder));
    }
    if (reason.isEmpty()) {
        emit saveSucceeded();
        return;
    }
    qCWarning(lcEngine).noquote() << "local storage: pages' data cannot be saved:" << reason;
    emit saveFailed(reason);
}

QString LocalStorage::folderFor(const QString &workingDir, const QString &programDir,
                                const QString &dataDir)
{
    const QString inWorkingDir = QDir(workingDir).absoluteFilePath(QStringLiteral("local"));
    // What an earlier run stored there stays where it is.
    if (QFileInfo(inWorkingDir).isDir())
        return inWorkingDir;
    const bool installed = QFileInfo(programDir).fileName() == QLatin1String("bin")
            && QFileInfo(programDir + QStringLiteral("/../lib/ostrelle")).isDir();
    if (installed && !dataDir.isEmpty())
        return QDir(dataDir).absoluteFilePath(QStringLiteral("local"));
    return inWorkingDir;
}

QString LocalStorage::configure()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString folder
            = folderFor(QDir::currentPath(), QCoreApplication::applicationDirPath(), data);
    const bool inData = !data.isEmpty() && folder.startsWith(QDir(data).absolutePath());
    if (!(inData ? PrivateFolder::make(folder).isEmpty() : QDir().mkpath(folder)))
        qCWarning(lcEngine) << "local storage: cannot create" << folder;
    QWebSettings::globalSettings()->setLocalStoragePath(folder);
    return folder;
}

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
