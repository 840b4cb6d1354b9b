#include "crypt/requestsignature.h"
#include "crypt/textcrypt.h"
#include "support/bridgereference.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

// Writes the bridge reference cases as JSON, each as the script a page runs, so that a runner
// outside the shell checks the stand-in against the same rows the shell's tests use; with them
// the shell's signatures of a few texts (as UTF-16 code units: lone surrogates included) under
// the salts "abc" and "abcdefghijkl", and one script as the shell's encoder writes it in each
// form (compressed or not, each integrity field) under the key of docs/cipher.md's example.
// Usage: exportreference PAGE HANDLE OUTPUT
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: exportreference PAGE HANDLE OUTPUT\n";
        return 2;
    }
    const QString page = args.at(1);
    const quint64 handle = args.at(2).toULongLong();
    QJsonArray rows;
    for (const BridgeReference::Case &entry : BridgeReference::cases()) {
        rows.append(QJsonObject {
                {QStringLiteral("name"), QString::fromLatin1(entry.name)},
                {QStringLiteral("script"), BridgeReference::describe(entry.body, page, handle)},
                {QStringLiteral("expected"), entry.expected},
                {QStringLiteral("warning"), entry.warning}});
    }
    const RequestSignature signature(QStringLiteral("abc"), QStringLiteral("abcdefghijkl"));
    const QStringList texts = {QString(),
                               QStringLiteral("order=7&ts=1700000000"),
                               QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87\xC3\xA9"),
                               QString::fromUtf8("\xF0\x9F\x98\x80"),
                               QString(QChar(0xd800)) + QLatin1Char('x'),
                               QLatin1Char('a') + QString(QChar(0xdc00))};
    QJsonArray signatures;
    for (const QString &text : texts) {
        QJsonArray units;
        for (const QChar c : text)
            units.append(c.unicode());
        signatures.append(QJsonObject {{QStringLiteral("units"), units},
                                       {QStringLiteral("mi"), signature.sign(text)}});
    }
    const quint64 key = 578437695752307201ULL;
    const QString script = QString::fromUtf8("zel.output('\xE4\xB8\xAD\xE6\x96\x87 ' + 1); "
                                             "/* a comment long enough to compress */");
    QJsonArray ciphers;
    for (const auto compression : {TextCrypt::CompressNever, TextCrypt::CompressAlways}) {
        for (const auto integrity :
             {TextCrypt::IntegrityNone, TextCrypt::IntegrityCrc16, TextCrypt::IntegritySha1}) {
            TextCrypt crypt(key);
            crypt.setCompressionPolicy(compression);
            crypt.setIntegrityMode(integrity);
            ciphers.append(QJsonObject {{QStringLiteral("key"), QString::number(key)},
                                        {QStringLiteral("script"), script},
                                        {QStringLiteral("cipher"), crypt.encryptToText(script)}});
        }
    }
    QFile out(args.at(3));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream(stderr) << "exportreference: cannot write " << args.at(3) << "\n";
        return 1;
    }
    out.write(QJsonDocument(QJsonObject {{QStringLiteral("rows"), rows},
                                         {QStringLiteral("signatures"), signatures},
                                         {QStringLiteral("ciphers"), ciphers}})
                      .toJson());
    return 0;
}
