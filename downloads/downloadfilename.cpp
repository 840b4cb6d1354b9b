/*
 * Tries the names a download could take in turn: the filename* parameter, the plain filename, the
 * URL's last segment, then a fixed word. The header is split into raw bytes by parameter(),
 * decoded, and cleaned by sanitized(). An empty result at one step moves on to the next, which is
 * why the decoders answer failure with a null string.
 */
#include "downloadfilename.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <QTextCodec>
#include <QUrl>

namespace {

const int longestName = 200;

// Decodes `bytes` with `codecName`; null when the codec is missing or the bytes are not valid
// in it.
QString decodeStrictly(const QByteArray &bytes, const char *codecName)
{
    QTextCodec *codec = QTextCodec::codecForName(codecName);
    if (!codec)
        return QString();
    // The state counts invalid sequences, which is how a wrong guess at the encoding is told from
    // a good one.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 ? text : QString();
}

} // namespace

QString DownloadFileName::fromReply(const QNetworkReply *reply)
{
    return fromHeader(reply->rawHeader("Content-Disposition"), reply->url());
}

QString DownloadFileName::fromHeader(const QByteArray &disposition, const QUrl &url)
{
    QString name = sanitized(decodeExtended(parameter(disposition, "filename*")));
    // Emptiness is tested after cleaning, so a filename* of nothing but dots falls through just as
    // a missing one does.
    if (name.isEmpty())
        name = sanitized(decodePlain(parameter(disposition, "filename")));
    if (name.isEmpty())
        name = sanitized(url.fileName());
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString DownloadFileName::sanitized(const QString &name)
{
    // With no separator both searches give -1 and the whole name stays; in "a/b\c.txt" they give 1
    // and 3, leaving "c.txt".
    QString result = name.mid(
            std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    for (QChar &c : result) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("<>:\"|?*").contains(c))
            c = QLatin1Char('_');
    }
    // Leading dots hide a file; trailing dots and spaces vanish on Windows.
    while (!result.isEmpty() && (result.front() == QLatin1Char('.') || result.front().isSpace()))
        result.remove(0, 1);
    while (!result.isEmpty() && (result.back() == QLatin1Char('.') || result.back().isSpace()))
        result.chop(1);
    // Trimming has to come first, as "con " would not match with its space. "con.txt" becomes
    // "_con.txt"; "console.txt" stays.
    static const QRegularExpression device(
            QStringLiteral("^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\\..*)?$"),
            QRegularExpression::CaseInsensitiveOption);
    if (device.match(result).hasMatch())
        result.prepend(QLatin1Char('_'));
    if (result.size() > longestName) {
        const int dot = result.lastIndexOf(QLatin1Char('.'));
        // An extension of up to 16 characters, dot included, survives: 250 characters ending in
        // ".xlsx" keep their first 195 plus these 5.
        const QString extension
                = dot > 0 && result.size() - dot <= 16 ? result.mid(dot) : QString();
        result = result.left(longestName - extension.size()) + extension;
    }
    return result;
}

// `name` must be lower case, because keys are lowered before comparing. The first match wins.
QByteArray DownloadFileName::parameter(const QByteArray &disposition, const QByteArray &name)
{
    // disposition-type *( ";" name "=" ( token | quoted-string ) )
    int at = disposition.indexOf(';');
    while (at >= 0 && at < disposition.size()) {
        ++at;
        const int equals = disposition.indexOf('=', at);
        if (equals < 0)
            return QByteArray();
        const QByteArray key = disposition.mid(at, equals - at).trimmed().toLower();
        int pos = equals + 1;
        while (pos < disposition.size() && disposition[pos] == ' ')
            ++pos;
        QByteArray value;
        if (pos < disposition.size() && disposition[pos] == '"') {
            for (++pos; pos < disposition.size() && disposition[pos] != '"'; ++pos) {
                if (disposition[pos] == '\\' && pos + 1 < disposition.size())
                    ++pos;
                value += disposition[pos];
            }
            // The search resumes at the closing quote, so the semicolon in a quoted "a;b.txt" does
            // not end the parameter.
            at = disposition.indexOf(';', pos);
        } else {
            at = disposition.indexOf(';', pos);
            value = disposition.mid(pos, at < 0 ? -1 : at - pos).trimmed();
        }
        if (key == name)
            return value;
    }
    return QByteArray();
}

QString DownloadFileName::decodeExtended(const QByteArray &value)
{
    // charset'language'percent-encoded-bytes
    const int first = value.indexOf('\'');
    const int second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return QString();
    // In UTF-8''%E2%82%AC.txt the quotes are at 5 and 6, so the bytes from 7 on give "€.txt".
    const QByteArray charset = value.left(first).trimmed().toLower();
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.mid(second + 1));
    if (charset == "utf-8" || charset.isEmpty())
        return decodeStrictly(bytes, "UTF-8");
    return decodeStrictly(bytes, charset.constData());
}

QString DownloadFileName::decodePlain(const QByteArray &value)
{
    // Servers put raw UTF-8, percent-encoded UTF-8 or the local code page (GBK) here.
    if (value.contains('%')) {
        QString decoded = decodeStrictly(QByteArray::fromPercentEncoding(value), "UTF-8");
        if (!decoded.isEmpty())
            return decoded;
    }
    // UTF-8 goes before GB18030 because its strict byte patterns seldom fit GBK text, while
    // GB18030 accepts many UTF-8 sequences. Latin-1 comes last since it maps every byte.
    QString utf8 = decodeStrictly(value, "UTF-8");
    if (!utf8.isNull())
        return utf8;
    const QString gb = decodeStrictly(value, "GB18030");
    return gb.isNull() ? QString::fromLatin1(value) : gb;
}
