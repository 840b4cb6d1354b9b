// Decrypting a 1 MiB script: TextCrypt against the library calls it is built on.
#include "benchutil.h"
#include "crypt/textcrypt.h"

#include <QCoreApplication>
#include <QRandomGenerator>

// Measures how long TextCrypt takes to decrypt a generated script, with and without compression
// and from Base64 text, next to plain Qt calls that do comparable work on the same data. The
// ciphertexts and the baseline payloads are all prepared first, so the timed lambdas only decrypt,
// uncompress, checksum or copy. After the timing, each ciphertext is decrypted once more and
// compared with the script; a difference is reported on stderr and the run goes on.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = Bench::roundsFromArgs(argc, argv, 15);
    const int size = 1024 * 1024;

    // Script-like text with varied identifiers, so it compresses about as well as real code.
    QRandomGenerator random(42);
    // A generated line is at most 61 bytes long, so the last one overshoots the size by less than
    // the 128 spare bytes and the buffer never regrows. truncate() then cuts the script to exactly
    // 1048576 bytes.
    QByteArray script;
    script.reserve(size + 128);
    while (script.size() < size) {
        script += "function f" + QByteArray::number(random.bounded(100000)) + "(a, b) { return a"
                + QByteArray::number(random.bounded(1000)) + " + '"
                + QByteArray::number(random.generate64(), 36) + "' * b; }\n";
    }
    script.truncate(size);

    TextCrypt crypt(0x0123456789abcdefULL);
    crypt.setCompressionPolicy(TextCrypt::CompressAlways);
    const QByteArray compressedCipher = crypt.encryptToBytes(script);
    const QString compressedText = QString::fromLatin1(compressedCipher.toBase64());
    const QByteArray payload = qCompress(script, 9);
    const QString payloadText = QString::fromLatin1(payload.toBase64());
    // From here on the policy stays at CompressNever, yet compressedCipher is still decrypted
    // below with the same object: the policy matters for encrypting, and the round-trip check
    // would show if decrypting came to depend on it.
    crypt.setCompressionPolicy(TextCrypt::CompressNever);
    const QByteArray plainCipher = crypt.encryptToBytes(script);

    Bench::printHeader(QStringLiteral("Script cipher, 1 MiB script compressing to %1 bytes "
                                      "(TextCrypt vs the library calls alone)")
                               .arg(payload.size())
                               .toUtf8()
                               .constData());

    QByteArray out;
    // Collects the baseline checksums by XOR; the return statement reads it, so their results are
    // used.
    quint16 sum = 0;
    const Bench::Pair compressed = Bench::compare(
            rounds, nullptr, [&] { out = crypt.decryptToBytes(compressedCipher); }, nullptr,
            [&] {
                sum ^= qChecksum(payload.constData(), uint(payload.size()));
                out = qUncompress(payload);
            });
    Bench::printRow("decryptToBytes, compressed + CRC-16", compressed, 1, rounds,
                    "qChecksum + qUncompress");
    if (crypt.decryptToBytes(compressedCipher) != script)
        std::fprintf(stderr, "compressed round trip differs\n");

    QString text;
    const Bench::Pair asText = Bench::compare(
            rounds, nullptr, [&] { text = crypt.decryptToText(compressedText); }, nullptr,
            [&] {
                // Repeats the conversions a text argument needs, from QString to bytes and from
                // Base64 to binary, so that both sides start from a QString and end with one.
                const QByteArray bytes = QByteArray::fromBase64(payloadText.toLocal8Bit());
                sum ^= qChecksum(bytes.constData(), uint(bytes.size()));
                text = QString::fromUtf8(qUncompress(bytes));
            });
    Bench::printRow("decryptToText (Base64, as sjs receives it)", asText, 1, rounds,
                    "toLocal8Bit + fromBase64 + qChecksum + qUncompress + fromUtf8");

    // This QByteArray constructor makes a deep copy, so the baseline pays for one allocation and
    // one pass over the bytes.
    const Bench::Pair plain = Bench::compare(
            rounds, nullptr, [&] { out = crypt.decryptToBytes(plainCipher); }, nullptr,
            [&] { out = QByteArray(plainCipher.constData() + 5, plainCipher.size() - 5); });
    Bench::printRow("decryptToBytes, uncompressed + CRC-16", plain, 1, rounds, "copy of the bytes");
    // How much of that the integrity check alone takes: the rest is the cipher's own loop.
    const Bench::Pair crc = Bench::compare(
            rounds, nullptr, [&] { out = crypt.decryptToBytes(plainCipher); }, nullptr,
            [&] {
                // The checksum runs over the copied bytes. If decrypting took 6 ms and this 4 ms,
                // about 2 ms would be left for the cipher's loop.
                out = QByteArray(plainCipher.constData() + 5, plainCipher.size() - 5);
                sum ^= qChecksum(out.constData(), uint(out.size()));
            });
    Bench::printRow("decryptToBytes, uncompressed + CRC-16 (split)", crc, 1, rounds,
                    "copy + qChecksum");
    if (crypt.decryptToBytes(plainCipher) != script)
        std::fprintf(stderr, "uncompressed round trip differs\n");
    return sum == 0xffff ? 1 : 0;
}
