/*
 * Builds [secrets] groups from the global random generator: configBlock() without arguments draws
 * a 64-bit key in decimal and salts of 3 and 12 characters, then leaves the layout to the other
 * overload.
 */
#include "testsecrets.h"

#include <QRandomGenerator>

QString TestSecrets::randomAscii(int length)
{
    return randomText(length,
                      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789"));
}

QString TestSecrets::randomText(int length, const QString &alphabet)
{
    QString text;
    // bounded(n) gives 0 to n - 1, so each index is valid as long as the alphabet is not empty.
    for (int i = 0; i < length; ++i)
        text += alphabet.at(QRandomGenerator::global()->bounded(alphabet.size()));
    return text;
}

QByteArray TestSecrets::configBlock()
{
    return configBlock(QByteArray::number(QRandomGenerator::global()->generate64()),
                       randomAscii(3).toLatin1(), randomAscii(12).toLatin1());
}

QByteArray TestSecrets::configBlock(const QByteArray &scriptKey, const QByteArray &innerSalt,
                                    const QByteArray &outerSalt)
{
    QByteArray block = "[secrets]\n";
    if (!scriptKey.isEmpty())
        block += "scriptKey=" + scriptKey + "\n";
    return block + "innerSalt=" + innerSalt + "\nouterSalt=" + outerSalt + "\n";
}
