#ifndef REQUESTSIGNATURE_H
#define REQUESTSIGNATURE_H

#include <QString>

// The salted double MD5 that page script asks for through `mi`; the service computes the same
// digest with the same two salts, so the salts never travel with the page.
class RequestSignature
{
public:
    RequestSignature() = default;
    RequestSignature(const QString &innerSalt, const QString &outerSalt);

    QString sign(const QString &text) const;

    // Lowercase hexadecimal MD5 of the text's bytes in the locale encoding.
    static QString md5Hex(const QString &text);

private:
    QString m_innerSalt;
    QString m_outerSalt;
};

#endif // REQUESTSIGNATURE_H
