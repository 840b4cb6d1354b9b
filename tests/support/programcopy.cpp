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

QProcessEnvironment ProgramCopy::environment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    return env;
}
