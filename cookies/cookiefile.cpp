#include "cookiefile.h"

#include "privatefolder.h"

#include "cookies/cookieslogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Creates an empty owner-only file; the settings layer writes it through a temporary of its own
// that takes over those permissions.
QString makePrivateFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot create %1 (%2)")
                .arg(QDir::toNativeSeparators(path), qt_error_string(errno));
    ::close(fd);
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("cannot create %1 (%2)")
                .arg(QDir::toNativeSeparators(path), file.errorString());
#endif
    return QString();
}

// The settings layer neither reports a write cut short (a full disk) nor keeps such a file from
// replacing the one before, so what reached the disk is checked. INI lines end in a line break
// and values never hold one: a cut loses the end of a line or every line after it, the last of
// which is one of the keys.
QString checkComplete(const QString &path, const QList<QByteArray> &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read back what was written (%1)").arg(file.errorString());
    const QByteArray text = '\n' + file.readAll();
    bool complete = text.endsWith('\n');
    for (const QByteArray &key : keys)
        complete = complete && text.contains('\n' + key + '=');
    if (!complete)
        return QStringLiteral("the write was cut short (is the disk full?)");
    return QString();
}

// Puts the new file in place of the old one in one step, so a reader never sees half of it.
QString replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    if (!::MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QStringLiteral("cannot replace it (%1)").arg(qt_error_string(int(::GetLastError())));
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return QStringLiteral("cannot replace it (%1)").arg(qt_error_string(errno));
#endif
    return QString();
}

} // namespace

CookieFile::CookieFile(const QString &path) : m_path(path)
{
}

QString CookieFile::write(const Contents &contents) const
{
    QString failure = PrivateFolder::make(QFileInfo(m_path).path());
    if (!failure.isEmpty())
        return failure;
    const QFileInfo existing(m_path);
    // A link is never written through: whoever could place it would have the logins written
    // wherever it points. The new file takes the link's place, and what it named stays as it was.
    const bool link = existing.isSymLink();
    if (link)
        qCWarning(lcCookies).noquote()
                << QStringLiteral("CookieJar: %1 is a symbolic link; it is replaced by a file of "
                                  "its own, and the file it names is left alone")
                           .arg(QDir::toNativeSeparators(m_path));
    if (!link && existing.exists() && !existing.isFile())
        return QStringLiteral("it is not a regular file");
    // A file made read-only on purpose is not replaced behind the user's back.
    if (!link && existing.exists() && !existing.isWritable())
        return QStringLiteral("the file is not writable");
    const QString target = m_path;
    const QString temporary = target + QStringLiteral(".new");
    removeStaleTemporaries(target);
    failure = makePrivateFile(temporary);
    if (!failure.isEmpty())
        return failure;

    clearAbandonedLock(temporary);
    {
        QSettings settings(temporary, QSettings::IniFormat);
        settings.setValue(QStringLiteral("cookies"), QVariant::fromValue(contents.cookies));
        settings.beginGroup(QStringLiteral("Exceptions"));
        settings.setValue(QStringLiteral("block"), contents.blocked);
        settings.setValue(QStringLiteral("allow"), contents.allowed);
        settings.setValue(QStringLiteral("allowForSession"), contents.allowedForSession);
        failure = flush(settings);
    }
    if (failure.isEmpty())
        failure = checkComplete(temporary, {"cookies", "block", "allow", "allowForSession"});
    if (failure.isEmpty())
        failure = replaceFile(temporary, target);
    if (!failure.isEmpty())
        QFile::remove(temporary);
    return failure;
}

void CookieFile::removeStaleTemporaries(const QString &path)
{
    // The new file itself, and the settings layer's own temporary beside it ("<name>.new.XXXXXX").
    const QFileInfo file(path);
    const QString newName = file.fileName() + QStringLiteral(".new");
    QDir folder = file.dir();
    QStringList stale = folder.entryList({newName + QStringLiteral(".??????")},
                                         QDir::Files | QDir::System | QDir::Hidden);
    if (folder.exists(newName))
        stale.append(newName);
    for (const QString &name : qAsConst(stale))
        folder.remove(name);
}

QString CookieFile::flush(QSettings &settings)
{
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return QString();
    case QSettings::AccessError: {
        const QFileInfo file(settings.fileName());
        const QFileInfo folder(file.path());
        if (folder.exists() && !folder.isWritable())
            return QStringLiteral("its folder is not writable");
        if (file.exists() && !file.isWritable())
            return QStringLiteral("the file is not writable");
        return QStringLiteral("the settings layer could not write it (is the disk full?)");
    }
    case QSettings::FormatError:
        break;
    }
    return QStringLiteral("the settings layer could not read it back");
}

// The settings layer locks a file while it reads or writes it. A process killed just after creating
// that lock leaves it empty, and the layer then waits 30 seconds before it takes such a lock as
// abandoned, with the window frozen on the first request; an empty lock this old already is.
void CookieFile::clearAbandonedLock(const QString &settingsFile)
{
    const QString lockFile = settingsFile + QStringLiteral(".lock");
    // A lock that names its process is judged by the settings layer itself (a dead process's
    // lock is taken at once); only an empty one needs help, and a live lock is left alone.
    const QFileInfo info(lockFile);
    if (!info.exists() || info.size() != 0)
        return;
    QLockFile lock(lockFile);
    lock.setStaleLockTime(100);
    if (lock.tryLock(500))
        lock.unlock();
}
