/*
 * Creates a folder together with its missing parents and reports the outcome as text, where an
 * empty string means success.
 */
#include "privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

QString PrivateFolder::make(const QString &directory)
{
#ifdef Q_OS_UNIX
    QStringList missing;
    QString path = QDir::cleanPath(QDir(directory).absolutePath());
    // Climbs to the nearest existing ancestor. Prepending puts parents first, as mkdir makes one
    // level at a time: with only /a present, /a/b/c yields /a/b, then /a/b/c.
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString &dir : qAsConst(missing)) {
        // EEXIST is tolerated because the folder may have appeared since the check; if it is a
        // file, the isDir() test below catches that.
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
            return QStringLiteral("cannot create the folder %1 (%2)")
                    .arg(QDir::toNativeSeparators(dir), qt_error_string(errno));
        }
    }
#else
    QDir().mkpath(directory);
#endif
    if (!QFileInfo(directory).isDir())
        return QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(directory));
    return QString();
}
