/*
 * Tests the cipher in both directions against small helpers that know the byte layout on their
 * own: a version byte, a flags byte, then a chained body of one noise byte, an optional CRC or
 * SHA-1 field and the payload. Bodies built by hand go to the decoder, and the encoder's output is
 * taken apart by hand, so a mistake shared by encoder and decoder can't hide behind a passing
 * round trip. Failure tests look at lastError as well as the result, because an empty result is
 * also what a valid empty text gives. They also count log messages, since some failures must warn
 * once and others must stay silent.
 */
#include "crypt/textcrypt.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Builds a cipher text straight from the byte layout, independently of the encoder:
// c[i] = b[i] ^ key byte (i mod 8, least significant first) ^ c[i-1], with c[-1] = 0.
QByteArray handMade(quint64 key, char flags, const QByteArray &plainBody)
{
    QByteArray out;
    out.append(char(0x03));
    out.append(flags);
    char previous = 0;
    for (int i = 0; i < plainBody.size(); ++i) {
        // The key index counts from the start of the body, not of the cipher, so the noise byte
        // takes key byte 0 and the ninth body byte takes it again.
        const char keyByte = char((key >> (8 * (i % 8))) & 0xff);
        previous = char(plainBody[i] ^ keyByte ^ previous);
        out.append(previous);
    }
    return out;
}

// Inverse of handMade for everything after the two header bytes. It mixes in the previous cipher
// byte, not the previous plain one: with key bytes 01 02, the cipher bytes 01 42 give 01 ^ 01 = 00
// and 42 ^ 01 ^ 02 = 41. The noise byte stays at the front of the result.
QByteArray unchained(quint64 key, const QByteArray &cipher)
{
    QByteArray body;
    char previous = 0;
    for (int i = 2; i < cipher.size(); ++i) {
        const int n = i - 2;
        body.append(char(cipher[i] ^ previous ^ char((key >> (8 * (n % 8))) & 0xff)));
        previous = cipher[i];
    }
    return body;
}

// The field is stored high byte first: "123456789" has the CRC 0x906E, so its field is 90 6e. Qt's
// own checksum is used here so that the layout tests don't depend on TextCrypt::crc16.
QByteArray crcField(const QByteArray &payload)
{
    const quint16 crc = qChecksum(payload.constData(), uint(payload.size()));
    // Starting from an empty QByteArray makes both plus signs append; two chars alone would be
    // added as integers.
    return QByteArray() + char(crc >> 8) + char(crc & 0xff);
}

// Returns the 20 raw digest bytes, not hexadecimal text.
QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// 200 copies of a 41-byte line, 8200 bytes in all, which deflate shrinks a great deal. The tests
// that expect packing to pay off rely on that.
QByteArray repetitive()
{
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += "function banner() { return 'injected'; }\n";
    return text;
}

// Since 37 is odd, i * 37 runs through all 256 values in each half, and the i >> 8 term shifts the
// second half by one. The result holds NULs and sequences that are not valid UTF-8.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 512; ++i)
        bytes.append(char(i * 37 + (i >> 8)));
    return bytes;
}

// All eight bytes differ, used in the order 11, 22, up to 88, so a wrong byte order or a skipped
// key byte shows up.
const quint64 testKey = 0x8877665544332211ULL;

// Counts every message that reaches the handler while it lives, on top of QtTest's own checks.
class MessageCounter
{
public:
    // A message handler is a plain function pointer, so the state has to be static. Only one
    // counter may live at a time: a second would save handle itself as the previous handler, and
    // handle would then call itself without end.
    MessageCounter()
    {
        count = 0;
        previous = qInstallMessageHandler(&MessageCounter::handle);
    }
    // QVERIFY and QCOMPARE leave a test by returning when they fail; restoring in the destructor
    // keeps the handler from leaking into later tests even then.
    ~MessageCounter() { qInstallMessageHandler(previous); }
    int messages() const { return count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        ++count;
        // Passing the message on lets QtTest match it against ignoreMessage. Ignored messages are
        // counted too.
        previous(type, context, text);
    }
    static int count;
    static QtMessageHandler previous;
};
int MessageCounter::count = 0;
QtMessageHandler MessageCounter::previous = nullptr;

} // namespace

// These must stand at global scope, outside the unnamed namespace. addColumn and QFETCH need the
// enums as metatypes.
Q_DECLARE_METATYPE(TextCrypt::CipherError)
Q_DECLARE_METATYPE(TextCrypt::CompressionPolicy)
Q_DECLARE_METATYPE(TextCrypt::IntegrityMode)

class tst_TextCrypt : public QObject
{
    Q_OBJECT
private slots:
    void crc16_data();
    void crc16();
    void decryptFixed_data();
    void decryptFixed();
    void emptyPlaintextIsFiveBytes();
    void failures_data();
    void failures();
    void undecompressablePayload_data();
    void undecompressablePayload();
    void noKeyBothDirections();
    void shortInputReportedSilently_data();
    void shortInputReportedSilently();
    void everySingleByteChangeRefused_data();
    void everySingleByteChangeRefused();
    void encryptionFollowsLayout_data();
    void encryptionFollowsLayout();
    void roundTrip_data();
    void roundTrip();
    void allZeroKey();
    void keyBytesLeastSignificantFirst();
    void base64TextForm();
    void base64Lenient();
    void twoEncryptionsDifferInEveryBodyByte();
};

// The expected values are literals, so this table checks the CRC without leaning on crcField.
void tst_TextCrypt::crc16_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("check-string-123456789") << QByteArray("123456789") << 0x906E;
    QTest::newRow("no-bytes") << QByteArray() << 0x0000;
}

void tst_TextCrypt::crc16()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(TextCrypt::crc16(data)), crc);
}

// Every row must decrypt with CipherOk. In the documented example the flags are 02, so a CRC
// follows the noise: with key bytes 01 02 03 04, the cipher bytes 5b f7 45 3b open to noise 5a,
// CRC ae b1 and 7a, the 'z' that starts the text.
void tst_TextCrypt::decryptFixed_data()
{
    QTest::addColumn<quint64>("key");
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<QByteArray>("plain");

    // Worked out on paper: key bytes 01 02 ..., noise 00, payload 'A'.
    QTest::newRow("literal-vector-0300")
            << quint64(0x0807060504030201ULL) << QByteArray::fromHex("03000142") << QByteArray("A");
    // Key byte 0 = 0x11, byte 1 = 0x22: noise 0x7f -> 0x6e; 'h' 0x68 ^ 0x22 ^ 0x6e = 0x24.
    QTest::newRow("literal-vector-key-order")
            << testKey << QByteArray::fromHex("03006e24") << QByteArray("h");

    // The worked example of docs/cipher.md.
    QTest::newRow("documented-example")
            << quint64(0x0807060504030201ULL)
            << QByteArray::fromHex("03025bf7453b5b31187f0b7d0e7f0e200060082d0738")
            << QByteArray("zel.output('hi');");
    // Three bytes is the shortest cipher text that is not too short: the header and the noise,
    // with an empty payload.
    QTest::newRow("header-0300-one-byte-body")
            << testKey << handMade(testKey, 0x00, QByteArray(1, '\x5c')) << QByteArray();
    const QByteArray longer = "document.title = 'x'; // more than eight bytes of body";
    QTest::newRow("header-0300-longer-body")
            << testKey << handMade(testKey, 0x00, '\x9e' + longer) << longer;

    const QByteArray payload = "payload that is longer than a SHA-1 digest";
    QTest::newRow("flags-06-checks-only-the-crc")
            << testKey << handMade(testKey, 0x06, '\x01' + crcField(payload) + payload) << payload;
    // With both check bits set only the CRC field is read. The digest after it counts as payload
    // and comes back in front of the text.
    const QByteArray withDigest = sha1(payload) + payload;
    QTest::newRow("flags-06-digest-belongs-to-payload")
            << testKey << handMade(testKey, 0x06, '\x02' + crcField(withDigest) + withDigest)
            << withDigest;
    QTest::newRow("crc16") << testKey << handMade(testKey, 0x02, 'N' + crcField(payload) + payload)
                           << payload;
    QTest::newRow("sha1") << testKey << handMade(testKey, 0x04, '\xff' + sha1(payload) + payload)
                          << payload;
    // 0xfa is 1111 1010 in binary: of the three low bits only 0x02 is set, so this reads as a
    // plain CRC text.
    QTest::newRow("high-flag-bits-ignored")
            << testKey << handMade(testKey, char(0xfa), '\x00' + crcField(payload) + payload)
            << payload;

    // In packed texts the CRC or digest covers the compressed bytes, not the text they unpack to.
    const QByteArray packed = qCompress(repetitive(), 9);
    QTest::newRow("compressed-crc16")
            << testKey << handMade(testKey, 0x03, '\x33' + crcField(packed) + packed)
            << repetitive();
    QTest::newRow("compressed-sha1")
            << testKey << handMade(testKey, 0x05, '\x44' + sha1(packed) + packed) << repetitive();
    QTest::newRow("compressed-unchecked")
            << testKey << handMade(testKey, 0x01, '\x55' + packed) << repetitive();
    // qUncompress returns an empty array both for an empty text and on failure, so the decoder has
    // to tell the two apart: this row must end in CipherOk.
    const QByteArray packedEmpty = qCompress(QByteArray(), 9);
    QTest::newRow("compressed-empty")
            << testKey << handMade(testKey, 0x03, '\x66' + crcField(packedEmpty) + packedEmpty)
            << QByteArray();
}

void tst_TextCrypt::decryptFixed()
{
    QFETCH(quint64, key);
    QFETCH(QByteArray, cipher);
    QFETCH(QByteArray, plain);

    TextCrypt crypt(key);
    QCOMPARE(crypt.decryptToBytes(cipher), plain);
    QCOMPARE(crypt.lastError(), TextCrypt::CipherOk);
    // Some rows hold raw digest bytes that are not UTF-8. The expected text goes through fromUtf8
    // as well, so both sides get the same replacement characters.
    QCOMPARE(crypt.decryptToText(QString::fromLatin1(cipher.toBase64())), QString::fromUtf8(plain));
}

void tst_TextCrypt::emptyPlaintextIsFiveBytes()
{
    TextCrypt crypt(testKey);
    const QByteArray cipher = crypt.encryptToBytes(QByteArray());
    // Two header bytes, one noise byte and two CRC bytes.
    QCOMPARE(cipher.size(), 5);
    // Flags 02 also pin the defaults: a CRC is written, and an empty text is not packed.
    QCOMPARE(cipher.left(2), QByteArray::fromHex("0302"));
    // The noise byte differs from run to run, so it is cut off before comparing.
    QCOMPARE(unchained(testKey, cipher).mid(1), QByteArray::fromHex("0000"));

    // And one made by hand, with the CRC 0x0000 of nothing.
    const QByteArray byHand = handMade(testKey, 0x02, QByteArray::fromHex("a70000"));
    QCOMPARE(byHand.size(), 5);
    for (const QByteArray &text : {cipher, byHand}) {
        QVERIFY(crypt.decryptToBytes(text).isEmpty());
        QCOMPARE(crypt.lastError(), TextCrypt::CipherOk);
    }
}

void tst_TextCrypt::failures_data()
{
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<TextCrypt::CipherError>("error");
    QTest::addColumn<QString>("warning");

    // The version row changes one byte of an otherwise valid cipher text, so no other check can be
    // the cause of its failure.
    const QByteArray payload = "some payload bytes for the integrity checks";
    const QByteArray good = handMade(testKey, 0x02, 'n' + crcField(payload) + payload);
    QByteArray wrongVersion = good;
    wrongVersion[0] = 0x02;
    QTest::newRow("version-02") << wrongVersion << TextCrypt::CipherBadVersion
                                << "Invalid version or not a cyphertext.";
    // Just long enough to pass the length check, so the version byte decides.
    QTest::newRow("version-00-three-bytes") << QByteArray(3, '\0') << TextCrypt::CipherBadVersion
                                            << "Invalid version or not a cyphertext.";
    QTest::newRow("plain-text-not-cipher")
            << QByteArray("alert('x')") << TextCrypt::CipherBadVersion
            << "Invalid version or not a cyphertext.";

    QTest::newRow("crc-field-missing")
            << handMade(testKey, 0x02, "n") << TextCrypt::CipherCheckFailed << QString();
    QTest::newRow("crc-field-one-byte")
            << handMade(testKey, 0x02, "n\x01") << TextCrypt::CipherCheckFailed << QString();
    QTest::newRow("crc-mismatch") << handMade(testKey, 0x02,
                                              'n' + crcField(payload + 'x') + payload)
                                  << TextCrypt::CipherCheckFailed << QString();
    // The explicit size keeps the NULs. The stored CRC 0000 is right for an empty payload, but
    // here an 'x' follows it.
    QTest::newRow("crc-of-empty-but-payload") << handMade(testKey, 0x02, QByteArray("n\0\0x", 4))
                                              << TextCrypt::CipherCheckFailed << QString();
    QTest::newRow("sha1-field-missing")
            << handMade(testKey, 0x04, "n") << TextCrypt::CipherCheckFailed << QString();
    // One byte short of a digest. The 19 bytes are the correct start of the digest of nothing, so
    // only the missing byte makes it fail.
    QTest::newRow("sha1-field-19-bytes")
            << handMade(testKey, 0x04, 'n' + sha1(QByteArray()).left(19))
            << TextCrypt::CipherCheckFailed << QString();
    QTest::newRow("sha1-mismatch") << handMade(testKey, 0x04, 'n' + sha1(payload.left(5)) + payload)
                                   << TextCrypt::CipherCheckFailed << QString();
    // The digest matches the payload, but with both bits set its first two bytes are read as the
    // CRC, which does not match.
    QTest::newRow("crc-check-wins-over-sha1")
            << handMade(testKey, 0x06, 'n' + sha1(payload) + payload)
            << TextCrypt::CipherCheckFailed << QString();
    // Adding 1 turns key byte 0 from 0x11 into 0x12, so only body positions 0, 8, 16 and so on
    // open wrongly. Position 0 is the noise, which the CRC does not cover; the payload starts at
    // position 3, so it must have at least six bytes for this row to fail as expected.
    QTest::newRow("wrong-key") << handMade(testKey + 1, 0x02, 'n' + crcField(payload) + payload)
                               << TextCrypt::CipherCheckFailed << QString();
}

void tst_TextCrypt::failures()
{
    QFETCH(QByteArray, cipher);
    QFETCH(TextCrypt::CipherError, error);
    QFETCH(QString, warning);

    TextCrypt crypt(testKey);
    // The expectation has to be registered before the call that warns. QtTest fails the test if
    // the message never arrives.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    MessageCounter counter;
    QVERIFY(crypt.decryptToBytes(cipher).isEmpty());
    QCOMPARE(crypt.lastError(), error);
    // A bad version warns exactly once, while a failed integrity check reports through lastError
    // alone.
    QCOMPARE(counter.messages(), warning.isEmpty() ? 0 : 1);
}

void tst_TextCrypt::undecompressablePayload_data()
{
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<bool>("toolkitWarns");

    // The four leading bytes announce 16 unpacked bytes in the form qCompress uses; what follows
    // is not deflate data. The CRC in the first row is correct, so the failure comes from
    // unpacking.
    const QByteArray corrupt = QByteArray::fromHex("00000010") + "not a zlib stream";
    QTest::newRow("corrupt-stream-crc16")
            << handMade(testKey, 0x03, 'z' + crcField(corrupt) + corrupt) << true;
    QTest::newRow("corrupt-stream-unchecked") << handMade(testKey, 0x01, 'z' + corrupt) << true;
    QTest::newRow("length-field-cut") << handMade(testKey, 0x01, "z\x00\x01") << true;
    const QByteArray packed = qCompress(repetitive(), 9);
    // The CRC below is computed over the cut stream, so the integrity check passes and the missing
    // half is noticed only while unpacking.
    const QByteArray cut = packed.left(packed.size() / 2);
    QTest::newRow("stream-cut-in-half")
            << handMade(testKey, 0x03, 'z' + crcField(cut) + cut) << true;
    // A length no deflate stream of this size can reach is refused before any allocation.
    QByteArray forged = packed;
    // This is the top byte of the big-endian length: 00002008, which is 8200, becomes 7f002008,
    // more than two billion bytes. The row expects no qUncompress message.
    forged[0] = char(0x7f);
    QTest::newRow("impossible-length")
            << handMade(testKey, 0x03, 'z' + crcField(forged) + forged) << false;
}

void tst_TextCrypt::undecompressablePayload()
{
    QFETCH(QByteArray, cipher);
    QFETCH(bool, toolkitWarns);

    TextCrypt crypt(testKey);
    // Qt words its message differently for different kinds of damage, so only the prefix is
    // matched.
    if (toolkitWarns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^qUncompress: ")));
    MessageCounter counter;
    QVERIFY(crypt.decryptToBytes(cipher).isEmpty());
    QCOMPARE(crypt.lastError(), TextCrypt::CipherDecompressFailed);
    QCOMPARE(counter.messages(), toolkitWarns ? 1 : 0);
}

void tst_TextCrypt::noKeyBothDirections()
{
    TextCrypt crypt;
    QVERIFY(!crypt.hasKey());
    const QByteArray cipher = TextCrypt(testKey).encryptToBytes(QByteArray("x"));

    // Each ignoreMessage covers a single message, so it is repeated before every call that warns.
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(crypt.encryptToBytes(QByteArray("x")).isEmpty());
    QCOMPARE(crypt.lastError(), TextCrypt::CipherNoKey);

    // A key set later takes effect on the same object, and the next success replaces the old
    // CipherNoKey.
    crypt.setCipherKey(testKey);
    QCOMPARE(crypt.decryptToBytes(cipher), QByteArray("x"));
    QCOMPARE(crypt.lastError(), TextCrypt::CipherOk);

    // A fresh object is needed, because the first one now has a key.
    TextCrypt keyless;
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(keyless.decryptToBytes(cipher).isEmpty());
    QCOMPARE(keyless.lastError(), TextCrypt::CipherNoKey);
    // The key check comes before the length check.
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(keyless.decryptToText(QString()).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    // With a key even an empty text encrypts to five bytes, so an empty result here can only mean
    // that the call was refused.
    QVERIFY(keyless.encryptToText(QString()).isEmpty());
}

void tst_TextCrypt::shortInputReportedSilently_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    // "Aw==" is the Base64 form of the byte 03, and "AwI=" of 03 02.
    QTest::newRow("one-byte") << QStringLiteral("Aw==") << QByteArray("\x03", 1);
    QTest::newRow("two-bytes") << QStringLiteral("AwI=") << QByteArray("\x03\x02", 2);
    // Blanks and padding hold no Base64 digits, so the text decodes to nothing. The bytes ff ff
    // would also fail as a version, so CipherTooShort shows that the length is checked first.
    QTest::newRow("blanks-only") << QStringLiteral(" \r\n= ") << QByteArray("\xff\xff", 2);
}

void tst_TextCrypt::shortInputReportedSilently()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    TextCrypt crypt(testKey);
    // Leaves another error behind first, so that CipherTooShort has to be set by the next call and
    // can't be left over. The same is done again before the byte form.
    QVERIFY(crypt.decryptToBytes(handMade(testKey, 0x02, "n")).isEmpty());
    QCOMPARE(crypt.lastError(), TextCrypt::CipherCheckFailed);

    MessageCounter counter;
    QVERIFY(crypt.decryptToText(text).isEmpty());
    QCOMPARE(crypt.lastError(), TextCrypt::CipherTooShort);
    QVERIFY(crypt.decryptToBytes(handMade(testKey, 0x02, "n")).isEmpty());
    QVERIFY(crypt.decryptToBytes(bytes).isEmpty());
    QCOMPARE(crypt.lastError(), TextCrypt::CipherTooShort);
    QCOMPARE(counter.messages(), 0);
}

void tst_TextCrypt::everySingleByteChangeRefused_data()
{
    QTest::addColumn<TextCrypt::IntegrityMode>("mode");
    QTest::addColumn<TextCrypt::CompressionPolicy>("policy");
    QTest::addColumn<int>("firstProtected");

    // Behind a CRC the payload starts at offset 5; behind a digest every body byte counts.
    QTest::newRow("crc16-payload") << TextCrypt::IntegrityCrc16 << TextCrypt::CompressNever << 5;
    QTest::newRow("crc16-compressed-payload")
            << TextCrypt::IntegrityCrc16 << TextCrypt::CompressAlways << 5;
    // The digest does not cover the noise byte, yet offset 2 is protected: through the chain, a
    // change there also alters the first digest byte.
    QTest::newRow("sha1-body") << TextCrypt::IntegritySha1 << TextCrypt::CompressNever << 2;
    QTest::newRow("sha1-compressed-body")
            << TextCrypt::IntegritySha1 << TextCrypt::CompressAlways << 2;
}

void tst_TextCrypt::everySingleByteChangeRefused()
{
    QFETCH(TextCrypt::IntegrityMode, mode);
    QFETCH(TextCrypt::CompressionPolicy, policy);
    QFETCH(int, firstProtected);

    TextCrypt crypt(testKey);
    crypt.setIntegrityMode(mode);
    crypt.setCompressionPolicy(policy);
    const QByteArray cipher = crypt.encryptToBytes(QByteArray("zel.output('tamper test');"));
    // Guards against an empty or short cipher text, with which the loops would check nothing and
    // still pass.
    QVERIFY(cipher.size() > firstProtected);

    // Changing one cipher byte alters two neighbouring plain bytes, its own and the next. Within
    // the payload that is a burst of at most 16 bits, which a CRC-16 detects without exception, so
    // no delta can slip through by chance.
    for (int pos = firstProtected; pos < cipher.size(); ++pos) {
        for (int delta = 1; delta < 256; ++delta) {
            QByteArray changed = cipher;
            changed[pos] = char(changed[pos] ^ delta);
            const QByteArray plain = crypt.decryptToBytes(changed);
            // Asking for CipherCheckFailed in the compressed rows too means the check must run
            // before unpacking; otherwise some changes would end in CipherDecompressFailed.
            QVERIFY2(plain.isEmpty() && crypt.lastError() == TextCrypt::CipherCheckFailed,
                     qPrintable(QStringLiteral("byte %1 xor %2 accepted").arg(pos).arg(delta)));
        }
    }
}

void tst_TextCrypt::encryptionFollowsLayout_data()
{
    QTest::addColumn<TextCrypt::CompressionPolicy>("policy");
    QTest::addColumn<TextCrypt::IntegrityMode>("mode");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("payload");

    const QByteArray shortText = "hi";
    // The packed payloads are compared byte for byte, so the encoder must also use level 9. For
    // "hi" the four length bytes alone are longer than the text, which is why the if-smaller
    // policy leaves it plain.
    const QByteArray packedShort = qCompress(shortText, 9);
    const QByteArray packedLong = qCompress(repetitive(), 9);
    QTest::newRow("if-smaller-keeps-short-text-plain")
            << TextCrypt::CompressIfSmaller << TextCrypt::IntegrityCrc16 << shortText << 0x02
            << shortText;
    QTest::newRow("if-smaller-packs-repetitive-text")
            << TextCrypt::CompressIfSmaller << TextCrypt::IntegrityCrc16 << repetitive() << 0x03
            << packedLong;
    QTest::newRow("always-packs-short-text")
            << TextCrypt::CompressAlways << TextCrypt::IntegritySha1 << shortText << 0x05
            << packedShort;
    QTest::newRow("never-packs") << TextCrypt::CompressNever << TextCrypt::IntegrityNone
                                 << repetitive() << 0x00 << repetitive();
    // Policy 7 and mode -1 are none of the named values; the encoder must fall back to no packing
    // and no check field, not fail.
    QTest::newRow("unknown-policy-acts-as-never")
            << TextCrypt::CompressionPolicy(7) << TextCrypt::IntegrityCrc16 << repetitive() << 0x02
            << repetitive();
    QTest::newRow("unknown-mode-acts-as-none")
            << TextCrypt::CompressAlways << TextCrypt::IntegrityMode(-1) << shortText << 0x01
            << packedShort;
}

void tst_TextCrypt::encryptionFollowsLayout()
{
    QFETCH(TextCrypt::CompressionPolicy, policy);
    QFETCH(TextCrypt::IntegrityMode, mode);
    QFETCH(QByteArray, plain);
    QFETCH(int, flags);
    QFETCH(QByteArray, payload);

    TextCrypt crypt(testKey);
    crypt.setCompressionPolicy(policy);
    crypt.setIntegrityMode(mode);
    const QByteArray cipher = crypt.encryptToBytes(plain);
    QCOMPARE(crypt.lastError(), TextCrypt::CipherOk);
    QCOMPARE(cipher.at(0), char(0x03));
    QCOMPARE(int(uchar(cipher.at(1))), flags);

    // Expected field, computed over the payload as stored, so over the packed bytes when bit 0x01
    // is set.
    QByteArray field;
    if (flags & 0x02)
        field = crcField(payload);
    else if (flags & 0x04)
        field = sha1(payload);
    const QByteArray body = unchained(testKey, cipher);
    // Everything after the random noise byte is fixed by the input, so it can be compared exactly.
    QCOMPARE(body.mid(1), field + payload);
}

void tst_TextCrypt::roundTrip_data()
{
    QTest::addColumn<TextCrypt::CompressionPolicy>("policy");
    QTest::addColumn<TextCrypt::IntegrityMode>("mode");
    QTest::addColumn<QByteArray>("plain");

    const QList<QPair<const char *, TextCrypt::CompressionPolicy>> policies
            = {{"if-smaller", TextCrypt::CompressIfSmaller},
               {"always", TextCrypt::CompressAlways},
               {"never", TextCrypt::CompressNever}};
    const QList<QPair<const char *, TextCrypt::IntegrityMode>> modes
            = {{"none", TextCrypt::IntegrityNone},
               {"crc16", TextCrypt::IntegrityCrc16},
               {"sha1", TextCrypt::IntegritySha1}};
    // The texts cover a single byte, multi-byte UTF-8, data that packs well, and bytes that are
    // not valid text. With three policies and three modes this makes 36 rows.
    const QList<QPair<const char *, QByteArray>> texts
            = {{"one-char", "x"},
               {"chinese", QStringLiteral("注入js出错，请尝试重新刷新页面").toUtf8()},
               {"repetitive", repetitive()},
               {"binary", allByteValues()}};
    for (const auto &p : policies) {
        for (const auto &m : modes) {
            for (const auto &t : texts) {
                QTest::addRow("%s-%s-%s", p.first, m.first, t.first)
                        << p.second << m.second << t.second;
            }
        }
    }
}

void tst_TextCrypt::roundTrip()
{
    QFETCH(TextCrypt::CompressionPolicy, policy);
    QFETCH(TextCrypt::IntegrityMode, mode);
    QFETCH(QByteArray, plain);

    TextCrypt encoder(testKey);
    encoder.setCompressionPolicy(policy);
    encoder.setIntegrityMode(mode);
    // The decoder needs no modes: the flags byte carries them.
    TextCrypt decoder(testKey);
    QCOMPARE(decoder.decryptToBytes(encoder.encryptToBytes(plain)), plain);
    QCOMPARE(decoder.lastError(), TextCrypt::CipherOk);
    // The QString overload of decryptToBytes reads its argument as Base64.
    QCOMPARE(decoder.decryptToBytes(encoder.encryptToText(plain)), plain);

    // For the binary row this conversion loses bytes, so the text calls are compared with the
    // converted text and not with plain.
    const QString text = QString::fromUtf8(plain);
    QCOMPARE(decoder.decryptToText(encoder.encryptToText(text)), text);
    QCOMPARE(decoder.decryptToText(encoder.encryptToBytes(text)), text);
}

void tst_TextCrypt::allZeroKey()
{
    TextCrypt crypt(0);
    // Zero is a key like any other, so whether a key is set can't be read off its value.
    QVERIFY(crypt.hasKey());
    crypt.setIntegrityMode(TextCrypt::IntegrityNone);
    crypt.setCompressionPolicy(TextCrypt::CompressNever);
    const QByteArray plain = "zero key still chains";
    const QByteArray cipher = crypt.encryptToBytes(plain);
    QCOMPARE(crypt.lastError(), TextCrypt::CipherOk);
    // With no key bytes each cipher byte is the plain byte mixed with the one before.
    const char noise = cipher.at(2);
    // The first body byte has no predecessor and a zero key byte, so it is the noise itself.
    // Feeding it to handMade rebuilds the entire cipher text for an exact comparison.
    QCOMPARE(cipher, handMade(0, 0x00, noise + plain));
    QCOMPARE(TextCrypt(0).decryptToBytes(cipher), plain);

    TextCrypt defaults(0);
    QCOMPARE(defaults.decryptToText(defaults.encryptToText(QString::fromLatin1(plain))),
             QString::fromLatin1(plain));
}

void tst_TextCrypt::keyBytesLeastSignificantFirst()
{
    const quint64 lowest = 0x5a;
    TextCrypt crypt(lowest);
    crypt.setIntegrityMode(TextCrypt::IntegrityNone);
    crypt.setCompressionPolicy(TextCrypt::CompressNever);
    const QByteArray plain(20, 'a');
    const QByteArray cipher = crypt.encryptToBytes(plain);
    // Header, noise and payload only, since both the check field and packing are switched off.
    QCOMPARE(cipher.size(), 2 + 1 + plain.size());

    // Undoing only the chain leaves b[i] ^ key byte: 0x5a at positions 0, 8, 16, zero elsewhere.
    const QByteArray body = cipher.mid(2);
    // Starts at 1 because position 0 is the random noise. At position 8 the expected value is 61 ^
    // 5a = 3b; at 1 to 7 it is a plain 61.
    for (int i = 1; i < body.size(); ++i) {
        const char mixed = char(body[i] ^ body[i - 1]);
        const char expected = i % 8 == 0 ? char('a' ^ 0x5a) : 'a';
        QVERIFY2(mixed == expected, qPrintable(QStringLiteral("body position %1").arg(i)));
    }
    QCOMPARE(TextCrypt(lowest).decryptToBytes(cipher), plain);
    // The shift moves the byte from key position 0 to position 7, so a decoder that ignored byte
    // order would wrongly succeed here.
    QVERIFY(TextCrypt(lowest << 56).decryptToBytes(cipher) != plain);
}

void tst_TextCrypt::base64TextForm()
{
    TextCrypt crypt(testKey);
    // The cipher text is five bytes longer than these short plain texts, so lengths 0, 1 and 2
    // give 5, 6 and 7 bytes, which need one, no and two padding signs.
    for (int length : {0, 1, 2, 3, 50}) {
        const QString text = crypt.encryptToText(QByteArray(length, 'q'));
        const QRegularExpression standard(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
        QVERIFY2(standard.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(text.size() % 4, 0);
        QCOMPARE(crypt.decryptToBytes(text), QByteArray(length, 'q'));
    }
}

void tst_TextCrypt::base64Lenient()
{
    TextCrypt crypt(testKey);
    const QString plain
            = QStringLiteral("document.getElementById('injected').textContent = '注入';");
    const QString text = crypt.encryptToText(plain);
    QString spaced;
    for (int i = 0; i < text.size(); ++i) {
        // 7 and 11 share no factor with 4, so the breaks and blanks fall at different places
        // inside the four-character groups, not just between them.
        if (i % 7 == 3)
            spaced += QStringLiteral("\r\n");
        if (i % 11 == 5)
            spaced += QStringLiteral(" \t");
        spaced += text.at(i);
    }
    spaced += QStringLiteral("\n");
    QVERIFY(spaced != text);
    QCOMPARE(crypt.decryptToText(spaced), plain);
    QCOMPARE(crypt.lastError(), TextCrypt::CipherOk);
}

void tst_TextCrypt::twoEncryptionsDifferInEveryBodyByte()
{
    TextCrypt crypt(testKey);
    const QByteArray plain = "the same text twice, long enough to span several key rounds";
    // Both calls use the same object and settings, so only the noise byte can make the results
    // differ.
    const QByteArray first = crypt.encryptToBytes(plain);
    QByteArray second = crypt.encryptToBytes(plain);
    // One noise byte in 256 repeats; draw again until it does not.
    for (int attempt = 0; attempt < 100 && second.at(2) == first.at(2); ++attempt)
        second = crypt.encryptToBytes(plain);
    QCOMPARE(first.size(), second.size());
    // The noise changes neither the size nor the two header bytes, which stay outside the chain.
    QCOMPARE(first.left(2), second.left(2));
    // Both bodies hold the same bytes after the noise, so the chain carries the difference of the
    // two noise bytes unchanged to every later offset: noise 10 and 13 make each pair of cipher
    // bytes differ by 03.
    for (int i = 2; i < first.size(); ++i)
        QVERIFY2(first[i] != second[i], qPrintable(QStringLiteral("offset %1 equal").arg(i)));
    QCOMPARE(crypt.decryptToBytes(first), plain);
    QCOMPARE(crypt.decryptToBytes(second), plain);
}

// No application object is created, as nothing here needs an event loop. The include below brings
// in the moc output for the Q_OBJECT class defined in this source.
QTEST_APPLESS_MAIN(tst_TextCrypt)
#include "tst_textcrypt.moc"
