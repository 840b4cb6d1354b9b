#ifndef PROGRAMCOPY_H
#define PROGRAMCOPY_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A copy of the real program in a temporary folder of its own, with the plugins of the build
// beside it, so a test can give it a zel_config "beside the program" without touching the build.
class ProgramCopy
{
public:
    // `binary` is the built program (its folder holds plugins/).
    explicit ProgramCopy(const QString &binary);

    // The folder exists and holds the program and the plugins link.
    bool isValid() const { return m_valid; }
    QString folder() const { return m_dir.path(); }
    QString program() const { return m_dir.filePath(QStringLiteral("ostrelle")); }
    QString configFile() const { return m_dir.filePath(QStringLiteral("zel_config")); }
    bool writeConfig(const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

#endif // PROGRAMCOPY_H
