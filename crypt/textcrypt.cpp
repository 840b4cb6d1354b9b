/*
 * Encrypts and decrypts byte arrays with a repeating eight-byte key and an XOR chain; the text
 * overloads add UTF-8 and Base64 around the two byte-array methods. A key must be set first.
 * Encryption compresses, computes the check field, then chains noise, field and payload;
 * decryption works backwards, so the check is tested before anything is unpacked. The policy and
 * mode settings steer encryption only, as decryption follows the flags byte of its input. Both
 * directions leave their outcome for lastError().
 */
#include "textcrypt.h"

#include "cryptlogging.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

const int crcSize = 2;
const int sha1Size = 20;
const int compressionLevel = 9;
// Deflate cannot expand data by more than about 1032:1, so a stored length beyond this bound
// is not genuine; refusing it early stops a few forged bytes from reserving gigabytes.
const qint64 maxDeflateRatio = 1032;

QByteArray uncompressPayload(const QByteArray &payload)
{
    if (payload.size() > 4) {
        const quint32 claimed = (quint32(uchar(payload[0])) << 24)
                | (quint32(uchar(payload[1])) << 16) | (quint32(uchar(payload[2])) << 8)
                | quint32(uchar(payload[3]));
        // For 14 bytes, the ten after the length prefix allow a claim of up to 10 * 1032 + 1024 =
        // 11344. The product is computed in 64 bits.
        if (qint64(claimed) > (payload.size() - 4) * maxDeflateRatio + 1024)
            return QByteArray();
    }
    return qUncompress(payload);
}

} // namespace

TextCrypt::TextCrypt() = default;

TextCrypt::TextCrypt(quint64 key)
{
    setCipherKey(key);
}

void TextCrypt::setCipherKey(quint64 newKey)
{
    m_key = newKey;
    m_keyBytes.clear();
    m_keyBytes.resize(8);
    // Lowest byte first: key 0x0102 gives 02 01 and six zero bytes. A key of 0 also fills eight
    // bytes, so hasKey() is true for it.
    for (int j = 0; j < 8; ++j)
        m_keyBytes[j] = char((m_key >> (8 * j)) & 0xff);
}

quint16 TextCrypt::crc16(const QByteArray &data)
{
    return qChecksum(data.constData(), uint(data.size()), Qt::ChecksumIso3309);
}

QByteArray TextCrypt::encryptToBytes(const QByteArray &plain)
{
    if (m_keyBytes.isEmpty()) {
        qCWarning(lcCrypt, "No key set.");
        m_errorState = CipherNoKey;
        return QByteArray();
    }

    QByteArray payload = plain;
    char flags = 0;
    if (m_compressionPolicy == CompressAlways) {
        payload = qCompress(payload, compressionLevel);
        flags |= FlagCompressed;
    } else if (m_compressionPolicy == CompressIfSmaller) {
        const QByteArray compressed = qCompress(payload, compressionLevel);
        // The flag must be set only when the packed bytes are used, since decryption relies on it.
        // Empty input stays as it is, because its packed form is longer.
        if (compressed.size() < payload.size()) {
            payload = compressed;
            flags |= FlagCompressed;
        }
    }

    QByteArray field;
    if (m_integrityMode == IntegrityCrc16) {
        flags |= FlagCrc16;
        // The check covers the payload as sent, after compression. It is stored high byte first,
        // so 0x1234 becomes 12 34.
        const quint16 crc = crc16(payload);
        field.append(char(crc >> 8));
        field.append(char(crc & 0xff));
    } else if (m_integrityMode == IntegritySha1) {
        flags |= FlagSha1;
        field = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }

    QByteArray body;
    body.reserve(1 + field.size() + payload.size());
    // Each output byte feeds the next, so two encryptions of one text differ in every byte of the
    // body whenever their noise differs.
    body.append(char(QRandomGenerator::global()->generate() & 0xff));
    body.append(field);
    body.append(payload);

    char previous = 0;
    // Raw pointers: a non-const index into QByteArray or QVector checks for sharing per byte.
    char *bytes = body.data();
    const char *keyData = m_keyBytes.constData();
    for (int i = 0, size = body.size(); i < size; ++i) {
        // Noise 0x10 with key byte 0x02 gives 0x12; a following 0x41 with key byte 0x01 gives 0x41
        // ^ 0x01 ^ 0x12 = 0x52.
        bytes[i] = char(bytes[i] ^ keyData[i % 8] ^ previous);
        previous = bytes[i];
    }

    QByteArray result;
    result.reserve(2 + body.size());
    // These two bytes stay outside the chain, so decryption can read them without the key.
    result.append(version);
    result.append(flags);
    result.append(body);
    m_errorState = CipherOk;
    return result;
}

// An empty result may be a genuine empty text or a failure; only lastError() tells them apart.
QByteArray TextCrypt::decryptToBytes(const QByteArray &cipher)
{
    if (m_keyBytes.isEmpty()) {
        qCWarning(lcCrypt, "No key set.");
        m_errorState = CipherNoKey;
        return QByteArray();
    }
    // Version, flags and noise make three bytes, which is an empty text without a check field.
    if (cipher.size() < 3) {
        m_errorState = CipherTooShort;
        return QByteArray();
    }
    if (cipher[0] != version) {
        m_errorState = CipherBadVersion;
        qCWarning(lcCrypt, "Invalid version or not a cyphertext.");
        return QByteArray();
    }

    const char flags = cipher[1];
    QByteArray data = cipher.mid(2);
    char previous = 0;
    char *bytes = data.data();
    const char *keyData = m_keyBytes.constData();
    for (int i = 0, size = data.size(); i < size; ++i) {
        // The chain runs over encrypted bytes, so the received one is saved before it is
        // overwritten in place: 0x52 ^ 0x12 ^ 0x01 gives back 0x41.
        const char received = bytes[i];
        bytes[i] = char(received ^ previous ^ keyData[i % 8]);
        previous = received;
    }
    // The noise byte can go only now, as decoding the byte after it needed its encrypted value.
    data.remove(0, 1);

    bool intact = true;
    if (flags & FlagCrc16) {
        if (data.size() < crcSize) {
            m_errorState = CipherCheckFailed;
            return QByteArray();
        }
        // The uchar casts keep bytes from 0x80 up from being sign-extended into the other half.
        const quint16 stored = quint16((uchar(data[0]) << 8) | uchar(data[1]));
        data.remove(0, crcSize);
        intact = stored == crc16(data);
    } else if (flags & FlagSha1) {
        if (data.size() < sha1Size) {
            m_errorState = CipherCheckFailed;
            return QByteArray();
        }
        const QByteArray stored = data.left(sha1Size);
        data.remove(0, sha1Size);
        intact = stored == QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    }
    if (!intact) {
        m_errorState = CipherCheckFailed;
        return QByteArray();
    }

    if (flags & FlagCompressed) {
        const QByteArray packed = data;
        data = uncompressPayload(packed);
        // qCompress stores the length first; only a stored length of zero stands for an
        // empty text, so an empty result from anything else did not decompress.
        if (data.isEmpty() && (packed.size() < 4 || packed.left(4) != QByteArray(4, '\0'))) {
            m_errorState = CipherDecompressFailed;
            return QByteArray();
        }
    }
    m_errorState = CipherOk;
    return data;
}

QByteArray TextCrypt::encryptToBytes(const QString &plain)
{
    return encryptToBytes(plain.toUtf8());
}

QString TextCrypt::encryptToText(const QString &plain)
{
    return QString::fromLatin1(encryptToBytes(plain.toUtf8()).toBase64());
}

QString TextCrypt::encryptToText(const QByteArray &plain)
{
    return QString::fromLatin1(encryptToBytes(plain).toBase64());
}

QByteArray TextCrypt::decryptToBytes(const QString &cipher)
{
    return decryptToBytes(QByteArray::fromBase64(cipher.toLocal8Bit()));
}

QString TextCrypt::decryptToText(const QString &cipher)
{
    return QString::fromUtf8(decryptToBytes(QByteArray::fromBase64(cipher.toLocal8Bit())));
}

QString TextCrypt::decryptToText(const QByteArray &cipher)
{
    return QString::fromUtf8(decryptToBytes(cipher));
}
