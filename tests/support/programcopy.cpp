#include "programcopy.h"

#include <QFile>
#include <QFileInfo>

ProgramCopy::ProgramCopy(const QString &binary)
{
    m_valid = m_dir.isValid() && QFile::copy(binary, program())
            && QFile::setPermissions(program(),
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && QFile::link(QFileInfo(binary).absolutePath() + QStringLiteral("/plugins"),
                           m_dir.filePath(QStringLiteral("plugins")));
}

bool ProgramCopy::writeConfig(const QByteArray &content) const
{
    QFile file(configFile());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(content) == content.size();
}
