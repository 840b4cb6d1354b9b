/*
 * Builds a throwaway program folder in one of two layouts, linking the plugins instead of copying
 * them.
 */
#include "programcopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ProgramCopy::ProgramCopy(const QString &binary, Layout layout)
{
    const bool installed = layout == Installed;
    m_folder = installed ? m_dir.filePath(QStringLiteral("bin")) : m_dir.path();
    const QString plugins = installed ? m_dir.filePath(QStringLiteral("lib/ostrelle/plugins"))
                                      : m_dir.filePath(QStringLiteral("plugins"));
    // Each step needs the one before, and the first failure leaves the copy invalid. Only the
    // parent of the plugins path is created, as the link itself must not exist yet.
    m_valid = m_dir.isValid() && QDir().mkpath(m_folder)
            && QDir().mkpath(QFileInfo(plugins).absolutePath()) && QFile::copy(binary, program())
            && QFile::setPermissions(program(),
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && QFile::link(QFileInfo(binary).absolutePath() + QStringLiteral("/plugins"), plugins);
}

bool ProgramCopy::writeConfig(const QByteArray &content) const
{
    QFile file(configFile());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(content) == content.size();
}
