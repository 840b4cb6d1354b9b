#include "engine/localstorage.h"

#include "cookies/privatefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryFile>

// The engine-neutral half of LocalStorage: the folder's choice and its check. How pages are
// given the folder and how their data is written out is the engine folder's half.

namespace {

Q_LOGGING_CATEGORY(lcStorage, "ostrelle.app")

// The folder configure() chose, for the engine's pages made later.
QString &chosenFolder()
{
    static QString folder;
    return folder;
}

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
    qCWarning(lcStorage).noquote() << "local storage: pages' data cannot be saved:" << reason;
    emit saveFailed(reason);
}

QString LocalStorage::folderFor(const QString &workingDir, const QString &programDir,
                                const QString &dataDir)
{
    QString inWorkingDir = QDir(workingDir).absoluteFilePath(QStringLiteral("local"));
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
    QString folder = folderFor(QDir::currentPath(), QCoreApplication::applicationDirPath(), data);
    const bool inData = !data.isEmpty() && folder.startsWith(QDir(data).absolutePath());
    if (!(inData ? PrivateFolder::make(folder).isEmpty() : QDir().mkpath(folder)))
        qCWarning(lcStorage) << "local storage: cannot create" << folder;
    chosenFolder() = folder;
    return folder;
}

#if !defined(OSTRELLE_ENGINE_WEBKIT)
// QtWebKit's pages read their folder from its settings, which are the truth there.
QString LocalStorage::folder()
{
    return chosenFolder();
}
#endif
