#include "crypt/textcrypt.h"

#include <QCryptographicHash>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

const quint64 fuzzKey = 0x0123456789abcdefULL;

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &)
{
}

QByteArray chain(char flags, const QByteArray &plainBody)
{
    QByteArray out;
    out.append(char(0x03));
    out.append(flags);
    char previous = 0;
    for (int i = 0; i < plainBody.size(); ++i) {
        previous = char(plainBody[i] ^ char((fuzzKey >> (8 * (i % 8))) & 0xff) ^ previous);
        out.append(previous);
    }
    return out;
}

void check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

// The first input byte picks how the rest reaches the decoder: as raw cipher bytes, as Base64
// text, or as a plain body that the harness chains (and, if asked, gives a correct CRC or
// digest), so the fuzzer also reaches the decompression of payloads that pass the checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler(discardMessages);
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const int mode = data[0] % 4;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), int(size - 1));

    TextCrypt crypt(fuzzKey);
    QByteArray cipher;
    QByteArray plain;
    switch (mode) {
    case 0:
        cipher = rest;
        plain = crypt.decryptToBytes(cipher);
        break;
    case 1:
        plain = crypt.decryptToBytes(QString::fromLatin1(rest));
        cipher = QByteArray::fromBase64(rest);
        break;
    default: {
        if (rest.isEmpty())
            return 0;
        const char flags = rest[0];
        QByteArray payload = rest.mid(1);
        QByteArray field;
        if (mode == 2 && (flags & TextCrypt::FlagCrc16)) {
            const quint16 crc = TextCrypt::crc16(payload);
            field = QByteArray() + char(crc >> 8) + char(crc & 0xff);
        } else if (mode == 2 && (flags & TextCrypt::FlagSha1)) {
            field = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
        }
        cipher = chain(flags, '\x5a' + field + payload);
        plain = crypt.decryptToBytes(cipher);
        // With a valid integrity field only a payload that does not decompress can fail.
        if (mode == 2)
            check(crypt.lastError() == TextCrypt::CipherOk
                  || ((flags & TextCrypt::FlagCompressed)
                      && crypt.lastError() == TextCrypt::CipherDecompressFailed));
        break;
    }
    }

    if (cipher.size() < 3 || crypt.lastError() != TextCrypt::CipherOk)
        check(plain.isEmpty());
    // The bytes the decoder saw (text input is decoded its own way, so only for bytes): it says
    // "too short" exactly for fewer than three, "does not decompress" only for packed ones.
    if (mode != 1) {
        check((cipher.size() < 3) == (crypt.lastError() == TextCrypt::CipherTooShort));
        if (crypt.lastError() == TextCrypt::CipherDecompressFailed)
            check(cipher.at(1) & TextCrypt::FlagCompressed);
    }
    // Deflate expands at most about 1032 times; anything larger came from nowhere.
    check(qint64(plain.size()) <= qint64(size) * 1032 + 1024);

    // Whatever decrypts must survive a trip through the encoder unchanged.
    if (!plain.isEmpty()) {
        TextCrypt again(fuzzKey);
        const int compressed = (cipher.at(1) & TextCrypt::FlagCompressed) ? 1 : 0;
        again.setCompressionPolicy(compressed ? TextCrypt::CompressAlways
                                              : TextCrypt::CompressNever);
        again.setIntegrityMode(TextCrypt::IntegritySha1);
        check(again.decryptToBytes(again.encryptToBytes(plain)) == plain);
        check(again.lastError() == TextCrypt::CipherOk);
    }
    return 0;
}
