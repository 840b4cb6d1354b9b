#ifndef PROGRAMCOPY_H
#define PROGRAMCOPY_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A copy of the real program in a temporary folder of its own, with the plugins of the build
// linked where that layout looks for them, so a test can give it a zel_config "beside the
// program" without touching the build.
class ProgramCopy
{
public:
    enum Layout {
        OwnFolder, // the program and plugins/ side by side, as in the build tree
        Installed, // bin/ostrelle and lib/ostrelle/plugins/, as the package lays it out
    };

    // `binary` is the built program (its folder holds plugins/).
    explicit ProgramCopy(const QString &binary, Layout layout = OwnFolder);

    // The folder exists and holds the program and the plugins link.
    bool isValid() const { return m_valid; }
    // The program's folder (bin/ of the installed layout).
    QString folder() const { return m_folder; }
    QString program() const { return m_folder + QStringLiteral("/ostrelle"); }
    QString configFile() const { return m_folder + QStringLiteral("/zel_config"); }
    bool writeConfig(const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    QString m_folder;
    bool m_valid = false;
};

#endif // PROGRAMCOPY_H
