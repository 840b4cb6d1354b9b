/*
 * Checks the form of a script key and of the salts, and reports a mismatch only through the return
 * value.
 */
#include "secretsparser.h"

bool SecretsParser::parseScriptKey(const QString &text, quint64 *key)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    // A number beyond 64 bits, such as 18446744073709551616, clears ok, and *key keeps its old
    // value.
    const quint64 value = trimmed.toULongLong(&ok, 10);
    if (ok && key)
        *key = value;
    return ok;
}

bool SecretsParser::isValidSalt(const QString &salt, int length)
{
    if (salt.size() != length)
        return false;
    for (const QChar c : salt) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}
