#include "requestsignature.h"

#include <QCryptographicHash>

RequestSignature::RequestSignature(const QString &innerSalt, const QString &outerSalt)
    : m_innerSalt(innerSalt), m_outerSalt(outerSalt)
{
}

QString RequestSignature::sign(const QString &text) const
{
    // The second digest is over the first one's hex text, not its raw bytes.
    return md5Hex(md5Hex(text + m_innerSalt) + m_outerSalt);
}

QString RequestSignature::md5Hex(const QString &text)
{
    return QString::fromLatin1(
            QCryptographicHash::hash(text.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}
