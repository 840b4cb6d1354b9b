#ifndef TESTSECRETS_H
#define TESTSECRETS_H

#include <QByteArray>
#include <QString>

// Throwaway key and salt material made at run time, so no test carries a fixed secret.
class TestSecrets
{
public:
    // Letters and digits.
    static QString randomAscii(int length);
    // `length` characters drawn from `alphabet`.
    static QString randomText(int length, const QString &alphabet);
    // A [secrets] group for zel_config with a fresh key and salts of the right form.
    static QByteArray configBlock();
    // A [secrets] group with exactly these values (malformed ones included); an empty key leaves
    // scriptKey out.
    static QByteArray configBlock(const QByteArray &scriptKey, const QByteArray &innerSalt,
                                  const QByteArray &outerSalt);
};

#endif // TESTSECRETS_H
