#ifndef CRYPTTOOL_H
#define CRYPTTOOL_H

#include "crypt/secretsparser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// The operator's side of the protected content: encrypts scripts into the Base64 text that the
// main window's `sjs` accepts, decrypts them back, and computes `mi` signatures. Secrets come
// from a settings file's [secrets] group or the environment, never from the command line, and
// are never written anywhere.
class CryptTool
{
public:
    CryptTool(QIODevice *input, QIODevice *output, QIODevice *errors);

    // Returns the process exit status; every failure writes one line to the error device.
    int run(const QStringList &arguments);

private:
    using Secrets = SecretsParser::Secrets;

    bool readSecrets(const QString &settingsFile, Secrets *secrets);
    bool readInput(const QString &file, QByteArray *data);
    bool writeOutput(const QString &file, const QByteArray &data);
    int fail(const QString &message);

    QIODevice *m_input = nullptr;
    QIODevice *m_output = nullptr;
    QIODevice *m_errors = nullptr;
};

#endif // CRYPTTOOL_H
