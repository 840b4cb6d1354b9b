/*
 * Builds the literal unit by unit, escaping what could end or break it and copying the rest.
 */
#include "scriptliteral.h"

QString ScriptLiteral::quote(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '\\':
            out.append(QLatin1String("\\\\"));
            break;
        case '"':
            out.append(QLatin1String("\\\""));
            break;
        case '\'':
            out.append(QLatin1String("\\'"));
            break;
        case '\n':
            out.append(QLatin1String("\\n"));
            break;
        case '\r':
            out.append(QLatin1String("\\r"));
            break;
        default:
            // Older JavaScript counts U+2028 and U+2029 as line ends, which break a string as a
            // raw newline does.
            if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029) {
                out.append(QLatin1String("\\u"));
                // The escape takes exactly four digits, so 7f is padded to 007f.
                out.append(QString::number(u, 16).rightJustified(4, QLatin1Char('0')));
            } else {
                out.append(c);
            }
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}
