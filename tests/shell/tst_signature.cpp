/*
 * Checks that the signature the shell computes, md5(md5(text + inner salt) + outer salt) in
 * lower-case hex, agrees with a second implementation kept here and with fixed digests. The same
 * rule is asked of YWebView, of RequestSignature and, through zel.mi, of a page in a running main
 * window. Two random salts are made once per run and shared between cases, while the shell fixture
 * is rebuilt around each case or data row. Cases on a bare YWebView set its salts directly; cases
 * on the main window pass them in as configuration through start().
 */
#include "app/mainwindow.h"
#include "crypt/requestsignature.h"
#include "support/shellfixture.h"
#include "support/testsecrets.h"
#include "support/testshell.h"
#include "view/ywebview.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextCodec>

#include <memory>

namespace {

// Space, both quotes, #, comma, semicolon, equals sign, backslash and backtick are left out of the
// alphabet, so the text can go into the configuration block as it is.
QString randomAscii(int length)
{
    // Printable ASCII except the characters an INI value would need quoting for.
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789!$%&()*+-./:<>?@[]^_{|}~");
    return TestSecrets::randomText(length, alphabet);
}

QByteArray md5(const QByteArray &bytes)
{
    // The 16 digest bytes become 32 lower-case digits. The second round hashes these digits as
    // text, so their case affects the final signature.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// The service's side of the digest, written from the definition, not from the program's code.
QString serviceSignature(const QString &text, const QString &inner, const QString &outer)
{
    // With text abc, inner salt k2# and a 12-character outer salt, the first round hashes the 6
    // bytes abck2# and the second hashes 32 hex digits plus 12 salt bytes, 44 in all.
    const QByteArray first = md5(text.toLocal8Bit() + inner.toLatin1());
    return QString::fromLatin1(md5(first + outer.toLatin1()));
}

// Keeps every message text while it lives and passes each on to QtTest.
class MessageLog
{
public:
    // Qt takes a plain function pointer, so the handler and its state are static and only one log
    // may live at a time: a second would store handle as its own previous, and handle would then
    // call itself without end.
    MessageLog() { previous = qInstallMessageHandler(&MessageLog::handle); }
    ~MessageLog()
    {
        // The old handler goes back first, so that no message is added after the list is emptied.
        // Texts must be read while the log is still in scope.
        qInstallMessageHandler(previous);
        texts.clear();
    }
    static QStringList texts;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        texts.append(text);
        // QtTest has to see the message as well: a warning announced with ignoreMessage() counts
        // as received only when it reaches QtTest's own handler.
        previous(type, context, text);
    }
    static QtMessageHandler previous;
};
QStringList MessageLog::texts;
QtMessageHandler MessageLog::previous = nullptr;

const QRegularExpression lowerHex32(QStringLiteral("^[0-9a-f]{32}$"));

} // namespace

class tst_Signature : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void md5HexKnownValues_data();
    void md5HexKnownValues();
    void emptyTextHasFixedSignature();
    void signatureMatchesService_data();
    void signatureMatchesService();
    void knownServiceVectors_data();
    void knownServiceVectors();
    void withoutSaltsTheSaltIsEmpty();
    void pageGetsSignatureWithConfiguredSalts();
    void malformedSaltIsNamedNotShown_data();
    void malformedSaltIsNamedNotShown();

private:
    // The main window on a start page, with these secrets and a fresh key.
    MainWindow *start(const QString &inner, const QString &outer);

    QString m_inner;
    QString m_outer;
    std::unique_ptr<ShellFixture> m_shell;
};

// Runs once, before the first init(), so the cases share one pair of salts. Lengths 3 and 12 are
// ones the configuration accepts; the malformed rows go one over and one under.
void tst_Signature::initTestCase()
{
    m_inner = randomAscii(3);
    m_outer = randomAscii(12);
}

// Runs before each data row too. No window is started here, because the cases on a bare view need
// none and the others must set their secrets first.
void tst_Signature::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    m_shell->server().setPage("/main",
                              "<html><body><script>var ready = true;</script></body></html>");
}

void tst_Signature::cleanup()
{
    m_shell.reset();
}

MainWindow *tst_Signature::start(const QString &inner, const QString &outer)
{
    // The secrets go in before the shell starts. UTF-8 keeps the é of the inner-not-ascii row
    // intact on its way to the configuration, so that it is the shell that has to reject it.
    m_shell->setSecrets(
            TestSecrets::configBlock(QByteArray::number(QRandomGenerator::global()->generate64()),
                                     inner.toUtf8(), outer.toUtf8()));
    return m_shell->start("/main") ? m_shell->window() : nullptr;
}

void tst_Signature::md5HexKnownValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    // The test suite of RFC 1321.
    QTest::newRow("empty") << ""
                           << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("a") << "a"
                       << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("abc") << "abc"
                         << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("message-digest") << "message digest"
                                    << "f96b697d7cb7938d525a2f31aaf161d0";
    QTest::newRow("alphabet") << "abcdefghijklmnopqrstuvwxyz"
                              << "c3fcd3d76192e4007dfb496cca67e13b";
    QTest::newRow("alphanumeric")
            << "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
            << "d174ab98d277d9f5a5611c2c9f419d9f";
    QTest::newRow("eighty-digits")
            << "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
            << "57edf4a22be3c955ac49da2e2107b67a";
}

// The view and the signature class are asked separately, so neither can drift from plain MD5
// unnoticed. No salts are set, as they play no part in md5Hex.
void tst_Signature::md5HexKnownValues()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    YWebView view {ZelConfig(QString(), QString())};
    QCOMPARE(view.md5Hex(text), digest);
    QCOMPARE(RequestSignature::md5Hex(text), digest);
}

void tst_Signature::emptyTextHasFixedSignature()
{
    YWebView view {ZelConfig(QString(), QString())};
    view.setSalts(m_inner, m_outer);
    // With no text the first round hashes the inner salt alone, so the result depends on nothing
    // but the two salts.
    QCOMPARE(view.mi(QString()), view.md5Hex(view.md5Hex(m_inner) + m_outer));
    QCOMPARE(view.mi(QString()), serviceSignature(QString(), m_inner, m_outer));
}

void tst_Signature::signatureMatchesService_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << "user=42&ts=1700000000";
    QTest::newRow("looks-like-a-digest") << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("uppercase-input") << "ABCDEF";
    // Both sides encode with the locale's codec, so this row proves agreement, not particular
    // bytes. The chinese-utf8 row of knownServiceVectors fixes the bytes.
    QTest::newRow("chinese-as-locale-bytes") << QStringLiteral("注入成功");
    QTest::newRow("long") << QString(5000, QLatin1Char('x'));
}

void tst_Signature::signatureMatchesService()
{
    QFETCH(QString, text);
    YWebView view {ZelConfig(QString(), QString())};
    view.setSalts(m_inner, m_outer);
    const QString signature = view.mi(text);
    QVERIFY2(lowerHex32.match(signature).hasMatch(), qPrintable(signature));
    QCOMPARE(signature, serviceSignature(text, m_inner, m_outer));
    // Signing the same text again must give the same digest, so a call may leave no state behind
    // in the view.
    QCOMPARE(view.mi(text), signature);
    QCOMPARE(RequestSignature(m_inner, m_outer).sign(text), signature);
    // Appended, never prepended: swapping the order must give another digest.
    QVERIFY(signature
            != QString::fromLatin1(
                    md5(m_outer.toLatin1() + md5(m_inner.toLatin1() + text.toLocal8Bit()))));
}

void tst_Signature::knownServiceVectors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("signature");
    // Computed by an implementation of the service's rule that shares no code with the shell,
    // with inner salt "k2#" and outer salt "Pa9-Stage-01" on a UTF-8 locale.
    QTest::newRow("ascii") << "abc"
                           << "6563ba6f1a17138e76783fcd35e935ef";
    QTest::newRow("query") << "uid=1024&ts=1766000000"
                           << "d71c7b7f3db888be8646bca3607678f8";
    QTest::newRow("chinese-utf8") << QStringLiteral("活动运营")
                                  << "1892e45a2bff28038a95a861e013c6db";
}

void tst_Signature::knownServiceVectors()
{
    QFETCH(QString, text);
    QFETCH(QString, signature);
    // The codec is process-wide, and the fixed digests hold for UTF-8 bytes only, so it is
    // switched for the two computations whatever locale the test runs under.
    QTextCodec *previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    YWebView view {ZelConfig(QString(), QString())};
    view.setSalts(QStringLiteral("k2#"), QStringLiteral("Pa9-Stage-01"));
    const QString fromView = view.mi(text);
    const QString fromClass
            = RequestSignature(QStringLiteral("k2#"), QStringLiteral("Pa9-Stage-01")).sign(text);
    // Put back before the comparisons: a failing QCOMPARE returns from the function at once and
    // would leave the changed codec to the cases after it.
    QTextCodec::setCodecForLocale(previous);
    QCOMPARE(fromView, signature);
    QCOMPARE(fromClass, signature);
}

void tst_Signature::withoutSaltsTheSaltIsEmpty()
{
    YWebView view {ZelConfig(QString(), QString())};
    // Empty salts add no bytes, which leaves the MD5 of the 32 hex digits of md5(abc).
    QCOMPARE(view.mi(QStringLiteral("abc")), QString::fromLatin1(md5(md5("abc"))));
    QCOMPARE(RequestSignature().sign(QStringLiteral("abc")), view.mi(QStringLiteral("abc")));
}

void tst_Signature::pageGetsSignatureWithConfiguredSalts()
{
    MainWindow *window = start(m_inner, m_outer);
    QVERIFY(window);
    MainWindow *frame = window;
    QVERIFY(ShellFixture::evaluate(frame, QStringLiteral("window.ready === true")).toBool());
    QCOMPARE(ShellFixture::evaluate(frame, QStringLiteral("zel.mi('order=7')")).toString(),
             serviceSignature(QStringLiteral("order=7"), m_inner, m_outer));
    // An empty string from script must be signed like an empty QString, not refused.
    QCOMPARE(ShellFixture::evaluate(frame, QStringLiteral("zel.mi('')")).toString(),
             serviceSignature(QString(), m_inner, m_outer));
    // md5Hex is no slot, so the page cannot reach it.
    QCOMPARE(ShellFixture::evaluate(frame, QStringLiteral("typeof zel.md5Hex")).toString(),
             QStringLiteral("undefined"));
}

void tst_Signature::malformedSaltIsNamedNotShown_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<QString>("outer");
    QTest::addColumn<QString>("expectedInner");
    QTest::addColumn<QString>("expectedOuter");

    // Each row spoils one salt and keeps the other valid. The expected pair shows the outcome: the
    // spoilt salt counts as empty while the valid one still applies.
    const QString inner = randomAscii(3);
    const QString outer = randomAscii(12);
    QTest::newRow("inner-too-long")
            << "innerSalt" << inner + QLatin1Char('x') << outer << "" << outer;
    QTest::newRow("outer-too-short") << "outerSalt" << inner << outer.left(11) << inner << "";
    // Two characters and é make three, so the length is right and only the character outside ASCII
    // can cause the rejection.
    QTest::newRow("inner-not-ascii")
            << "innerSalt" << inner.left(2) + QStringLiteral("é") << outer << "" << outer;
}

void tst_Signature::malformedSaltIsNamedNotShown()
{
    QFETCH(QString, key);
    QFETCH(QString, inner);
    QFETCH(QString, outer);
    QFETCH(QString, expectedInner);
    QFETCH(QString, expectedOuter);

    // Announced before start(), since the warning comes while the window is being set up. The case
    // also fails if no warning matching this key arrives.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("\\[secrets\\] %1 ").arg(key)));
    MessageLog log;
    MainWindow *window = start(inner, outer);
    QVERIFY(window);
    MainWindow *frame = window;
    QVERIFY(ShellFixture::evaluate(frame, QStringLiteral("window.ready === true")).toBool());
    QCOMPARE(ShellFixture::evaluate(frame, QStringLiteral("zel.mi('x')")).toString(),
             serviceSignature(QStringLiteral("x"), expectedInner, expectedOuter));
    // The warning names the key; no message carries a secret value.
    QVERIFY(!MessageLog::texts.filter(key).isEmpty());
    // Both salts are searched for as they were configured, so the accepted one must stay out of
    // the messages just like the rejected one.
    for (const QString &text : qAsConst(MessageLog::texts)) {
        for (const QString &secret : {inner, outer})
            QVERIFY2(!text.contains(secret), qPrintable(text));
    }
}

ZEL_SHELL_TEST_MAIN(tst_Signature)
#include "tst_signature.moc"
