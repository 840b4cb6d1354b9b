#ifndef SECRETSPARSER_H
#define SECRETSPARSER_H

#include <QString>

// The forms of the values the service shares with the shell: the script key and the two salts
// of the request signature. Both the shell's configuration reader and ostrelle-crypt judge
// them here, so a value one accepts the other accepts too.
class SecretsParser
{
public:
    // What a reader found; a value that is missing or malformed stays at its empty default.
    struct Secrets
    {
        bool hasScriptKey = false;
        quint64 scriptKey = 0;
        QString innerSalt;
        QString outerSalt;
    };

    static constexpr int innerSaltLength = 3;
    static constexpr int outerSaltLength = 12;

    // The names of the keys in a [secrets] group.
    static QString scriptKeyName() { return QStringLiteral("scriptKey"); }
    static QString innerSaltName() { return QStringLiteral("innerSalt"); }
    static QString outerSaltName() { return QStringLiteral("outerSalt"); }

    // An unsigned 64-bit decimal number: digits only, surrounding blanks allowed.
    static bool parseScriptKey(const QString &text, quint64 *key);
    // Exactly `length` printable ASCII characters.
    static bool isValidSalt(const QString &salt, int length);
};

#endif // SECRETSPARSER_H
