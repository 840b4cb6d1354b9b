#ifndef TEXTCRYPT_H
#define TEXTCRYPT_H

#include <QByteArray>
#include <QString>
#include <QVector>

// Symmetric cipher for the encrypted scripts the service sends. The byte format is shared with
// the service's encoder: version 0x03, flags, then an XOR chain over a noise byte, an optional
// CRC-16 or SHA-1 field and the (optionally compressed) payload. docs/cipher.md describes it.
class TextCrypt
{
public:
    // Of a fixed type, so a caller's unknown value is a value (treated as the default) and not
    // undefined behaviour.
    enum CompressionPolicy : int { CompressIfSmaller = 0, CompressAlways = 1, CompressNever = 2 };
    enum IntegrityMode : int { IntegrityNone = 0, IntegrityCrc16 = 1, IntegritySha1 = 2 };
    // Every failed decryption says why; the shell's sjs still treats them all alike.
    enum CipherError {
        CipherOk = 0,
        CipherNoKey = 1,
        CipherBadVersion = 2,
        CipherCheckFailed = 3,
        CipherTooShort = 4,
        CipherDecompressFailed = 5
    };
    enum CipherFlag { FlagCompressed = 0x01, FlagCrc16 = 0x02, FlagSha1 = 0x04 };

    static constexpr char version = 0x03;

    TextCrypt();
    explicit TextCrypt(quint64 key);

    void setCipherKey(quint64 key);
    bool hasKey() const { return !m_keyBytes.isEmpty(); }

    CompressionPolicy compressionPolicy() const { return m_compressionPolicy; }
    void setCompressionPolicy(CompressionPolicy policy) { m_compressionPolicy = policy; }
    IntegrityMode integrityMode() const { return m_integrityMode; }
    void setIntegrityMode(IntegrityMode mode) { m_integrityMode = mode; }
    CipherError lastError() const { return m_errorState; }

    QByteArray encryptToBytes(const QByteArray &plain);
    QByteArray encryptToBytes(const QString &plain);
    QString encryptToText(const QString &plain);
    QString encryptToText(const QByteArray &plain);

    QByteArray decryptToBytes(const QByteArray &cipher);
    QByteArray decryptToBytes(const QString &cipher);
    QString decryptToText(const QString &cipher);
    QString decryptToText(const QByteArray &cipher);

    // CRC-16 of ISO 3309 / ITU-T X.25, as the integrity field holds it.
    static quint16 crc16(const QByteArray &data);

private:
    quint64 m_key = 0;
    QVector<char> m_keyBytes;
    CompressionPolicy m_compressionPolicy = CompressIfSmaller;
    IntegrityMode m_integrityMode = IntegrityCrc16;
    CipherError m_errorState = CipherOk;
};

#endif // TEXTCRYPT_H
