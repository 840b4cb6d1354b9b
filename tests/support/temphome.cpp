/*
 * Moves the process into a temporary folder for the life of one object: the constructor redirects
 * the environment and the working directory, and the destructor returns to the earlier directory.
 */
#include "temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

TempHome::TempHome() : m_previousDir(QDir::currentPath())
{
    QStandardPaths::setTestModeEnabled(true);
    const QString home = m_dir.path();
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    QDir::setCurrent(home);
}

TempHome::~TempHome()
{
    // Runs before m_dir is destroyed, so the process has left the folder when it is removed.
    QDir::setCurrent(m_previousDir);
}

QString TempHome::writeFile(const QString &relativePath, const QByteArray &content) const
{
    const QString file = m_dir.filePath(relativePath);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(content);
    return file;
}
