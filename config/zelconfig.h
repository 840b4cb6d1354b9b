#ifndef ZELCONFIG_H
#define ZELCONFIG_H

#include "crypt/secretsparser.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// The one place that knows the groups of zel_config ([zel], [bridge], [secrets], [debug]) and their
// defaults. The title comes from the file in the working directory (from the program's file
// where the working directory has none), everything else from the program's file: the one
// beside the program, or the system-wide one where there is none beside it. Each call reads
// the file afresh so edits take effect at once; what is asked on every bridge call (the
// trusted origins) is kept by network/TrustedOriginsWatcher instead.
//
// The title's text is GB2312, as operators have always written it, unless the file says it is
// UTF-8: it starts with a UTF-8 byte-order mark, or its bytes are valid UTF-8 and cannot be
// GB2312 text (outside ASCII, GB2312 has only pairs of a byte 0xA1-0xF7 and one 0xA1-0xFE).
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
    // Whether there is a start page to load: an `index`, or a built-in default on a real host
    // (a build that names none has the reserved placeholder host, which never answers).
    bool hasStartPage() const;
    // The files `index` is looked for in, in that order.
    QStringList startPageFiles() const { return m_startPageFiles; }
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
    // Whether the default start page's host is a placeholder (a reserved ".example" name).
    static bool defaultHostIsPlaceholder();
    // The codec of the title in a file of these bytes: "UTF-8" or "GB2312".
    static QByteArray titleCodec(const QByteArray &fileContent);
    // Where an installed program's operator puts the file ("/etc/ostrelle/zel_config"); empty
    // where there is no such place (Windows keeps it beside the program).
    static QString systemFile();
    // The file beside the program when there is one, else the system-wide file if that exists.
    static QString programFile(const QString &besideProgram, const QString &systemWide);

private:
    QString titleFile() const;

    QString m_workingDirFile;
    QString m_programDirFile;
    QStringList m_startPageFiles;
};

#endif // ZELCONFIG_H
