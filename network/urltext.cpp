#include "urltext.h"

#include <QByteArray>
#include <QUrl>

namespace {

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

bool isEscapeAt(const QString &text, int i)
{
    return i + 2 < text.size() && text.at(i) == QLatin1Char('%') && hexDigit(text.at(i + 1)) >= 0
            && hexDigit(text.at(i + 2)) >= 0;
}

bool isContinuation(uchar byte)
{
    return (byte & 0xc0) == 0x80;
}

// The code point of the well-formed UTF-8 sequence at bytes[i] and its length, or a length of
// 0: overlong forms, surrogates, values above U+10FFFF and cut-off sequences are not UTF-8.
int utf8SequenceAt(const QByteArray &bytes, int i, char32_t *codePoint)
{
    const auto byte = [&bytes](int at) {
        return uchar(bytes.at(at));
    };
    const uchar lead = byte(i);
    const int left = bytes.size() - i;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (left < length || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if (!isContinuation(byte(i + k)))
            return 0;
    }
    char32_t value = lead & (0xff >> (length + 1));
    for (int k = 1; k < length; ++k)
        value = (value << 6) | (byte(i + k) & 0x3f);
    *codePoint = value;
    return length;
}

void appendCodePoint(QString &out, char32_t codePoint)
{
    if (QChar::requiresSurrogates(codePoint)) {
        out.append(QChar(QChar::highSurrogate(codePoint)));
        out.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        out.append(QChar(ushort(codePoint)));
    }
}

} // namespace

QString UrlText::forPage(const QUrl &url)
{
    // Qt's readable form already decodes most text; what it keeps encoded (delimiters,
    // controls, %25, bytes that are not UTF-8) is decoded here in one pass, so a decoded "%"
    // never starts another escape.
    const QString text = url.toString();
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        if (!isEscapeAt(text, i)) {
            out.append(text.at(i));
            ++i;
            continue;
        }
        // A run of escapes is decoded as one byte string: a character's UTF-8 bytes are
        // consecutive escapes.
        const int runStart = i;
        QByteArray bytes;
        while (isEscapeAt(text, i)) {
            bytes.append(char(hexDigit(text.at(i + 1)) * 16 + hexDigit(text.at(i + 2))));
            i += 3;
        }
        int at = 0;
        while (at < bytes.size()) {
            char32_t codePoint = 0;
            const int length = utf8SequenceAt(bytes, at, &codePoint);
            if (length > 0) {
                appendCodePoint(out, codePoint);
                at += length;
            } else {
                out.append(text.midRef(runStart + 3 * at, 3));
                ++at;
            }
        }
    }
    return out;
}
