#include "testsecrets.h"

#include <QRandomGenerator>

QString TestSecrets::randomAscii(int length)
{
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789");
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet.at(QRandomGenerator::global()->bounded(alphabet.size()));
    return text;
}

QByteArray TestSecrets::configBlock()
{
    return "[secrets]\nscriptKey=" + QByteArray::number(QRandomGenerator::global()->generate64())
            + "\ninnerSalt=" + randomAscii(3).toLatin1()
            + "\nouterSalt=" + randomAscii(12).toLatin1() + "\n";
}
