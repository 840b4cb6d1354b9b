#ifndef TEMPHOME_H
#define TEMPHOME_H

#include <QString>
#include <QTemporaryDir>

// Points HOME, the XDG folders and the working directory at a fresh temporary folder and
// switches QStandardPaths to test mode, so a test never touches the user's real files.
class TempHome
{
public:
    TempHome();
    ~TempHome();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // Writes text to a file below the temporary folder (folders are created as needed).
    QString writeFile(const QString &relativePath, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
};

#endif // TEMPHOME_H
