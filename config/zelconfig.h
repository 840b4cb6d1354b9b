#ifndef ZELCONFIG_H
#define ZELCONFIG_H

#include "crypt/secretsparser.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// The one place that knows the groups of zel_config ([zel], [bridge], [secrets], [debug]) and their
// defaults. The title comes from the file in the working directory, everything else from the
// program's file: the one beside the program, or the system-wide one where there is none
// beside it. Each call reads the file afresh so edits take effect at once; what is asked on
// every bridge call (the trusted origins) is kept by network/TrustedOriginsWatcher instead.
class ZelConfig
{
public:
    using Secrets = SecretsParser::Secrets;

    // The standard locations: "zel_config" in the working directory, and the program's file.
    ZelConfig();
    ZelConfig(const QString &workingDirFile, const QString &programDirFile);

    QString workingDirFile() const { return m_workingDirFile; }
    QString programDirFile() const { return m_programDirFile; }

    QString title() const;
    QString index() const;
    QUrl startUrl() const;
    QStringList trustedHosts() const;
    // [debug] inspector: "true" (or 1) lets the service's web developers open the web
    // inspector; anything else, or nothing, keeps it off.
    bool inspector() const;
    // Warns once per missing or malformed key, naming the key and never its value.
    Secrets secrets() const;
    // The program's file as it is now; empty when it is missing, no regular file, unreadable
    // or empty. What is read from it can be told apart from a file caught half-written.
    QByteArray programFileContent() const;

    static QString defaultStartUrl();
    // Where an installed program's operator puts the file ("/etc/ostrelle/zel_config"); empty
    // where there is no such place (Windows keeps it beside the program).
    static QString systemFile();
    // The file beside the program when there is one, else the system-wide file if that exists.
    static QString programFile(const QString &besideProgram, const QString &systemWide);

private:
    QString m_workingDirFile;
    QString m_programDirFile;
};

#endif // ZELCONFIG_H
