/*
 * Tests the command-line crypt tool by running the real program and comparing its output with what
 * the browser's own classes produce. A random key and two salts are made once for the whole run;
 * each data row then gets a new ShellFixture, whose temporary folder holds the settings, input and
 * output files. Every call goes through runTool(), which feeds standard input, collects the result
 * and looks for leaked secrets. The last case closes the circle by handing the tool's cipher text
 * to a page in a real main window.
 */
#include "app/mainwindow.h"
#include "crypt/textcrypt.h"
#include "support/modalanswerer.h"
#include "support/shellfixture.h"
#include "support/testsecrets.h"
#include "support/testshell.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// What one run of the tool left behind. The defaults describe a failure, so a run that never
// starts or never finishes cannot pass for a good one.
struct Result
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// bounded(256) yields 0 to 255, so NULs and bytes that are invalid in UTF-8 turn up too. Passing a
// seeded generator makes the bytes the same in every run.
QByteArray randomBytes(int size, QRandomGenerator *generator = QRandomGenerator::global())
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator->bounded(256));
    return bytes;
}

// The digest as 32 lower-case hexadecimal digits, the form in which sign() feeds the first digest
// into the second.
QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// QtTest calls initTestCase() once, then for each test its _data() slot, and init() and cleanup()
// around every row. A _data() slot therefore runs while m_home is null: it may use the key and
// salts, but it cannot write files. Rows that need a file carry a placeholder word such as
// SETTINGS or FILE, which the test replaces with a path.
class tst_CryptTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void help();
    void roundTripRestoresBytes_data();
    void roundTripRestoresBytes();
    void modesReachTheFlagsByte_data();
    void modesReachTheFlagsByte();
    void environmentOverridesSettings();
    void sign_data();
    void sign();
    void errorsExitWithOneLine_data();
    void errorsExitWithOneLine();
    void outputAcceptedBySjs();

private:
    // The variables in `extra` are set for this run on top of the inherited environment.
    Result runTool(const QStringList &arguments, const QByteArray &input = QByteArray(),
                   const QProcessEnvironment &extra = QProcessEnvironment());
    // Leaving out the key or the salts gives the incomplete files the error cases need.
    QString writeSettings(const QString &name, bool withKey = true, bool withSalts = true);

    // The key and both salts stay the same for the whole run, so cipher texts built in a _data()
    // slot match the settings file written later by init().
    quint64 m_key = 0;
    QString m_inner;
    QString m_outer;
    // Its folder holds the tool's files; one case also opens the main window.
    std::unique_ptr<ShellFixture> m_shell;
    // Points into m_shell and is valid only between init() and cleanup().
    TempHome *m_home = nullptr;
    QString m_settings;
};

// The secrets have to exist before the first _data() slot, which already encrypts with the key.
void tst_CryptTool::initTestCase()
{
    m_key = QRandomGenerator::global()->generate64();
    // Three random letters turn up inside a long Base64 output by chance now and then; a '~',
    // which neither Base64 nor hex has, keeps the no-secret-in-output check meaningful.
    m_inner = TestSecrets::randomAscii(2) + QLatin1Char('~');
    m_outer = TestSecrets::randomAscii(12);
}

// A new fixture for each row keeps files left by one row from reaching the next. m_settings is
// rewritten with it, because the path changes with the temporary folder.
void tst_CryptTool::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    m_home = &m_shell->home();
    m_settings = writeSettings(QStringLiteral("secrets.ini"));
}

void tst_CryptTool::cleanup()
{
    // Destroys the main window, if the case opened one, along with the server and the folder;
    // m_home would dangle afterwards, so it is cleared.
    m_shell.reset();
    m_home = nullptr;
}

// Writes a file in the layout of zel_config, with the key as an unsigned decimal number, and
// returns its path. The [zel] group in front makes the tool find [secrets] behind another group,
// as in the program's own file.
QString tst_CryptTool::writeSettings(const QString &name, bool withKey, bool withSalts)
{
    QByteArray text = "[zel]\ntitle=unused\n[secrets]\n";
    if (withKey)
        text += "scriptKey=" + QByteArray::number(m_key) + "\n";
    if (withSalts)
        text += "innerSalt=" + m_inner.toLatin1() + "\nouterSalt=" + m_outer.toLatin1() + "\n";
    return m_home->writeFile(name, text);
}

// Every run is also checked for the one rule that holds whatever it was asked: no secret
// value appears in anything the tool writes.
Result tst_CryptTool::runTool(const QStringList &arguments, const QByteArray &input,
                              const QProcessEnvironment &extra)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Secrets exported in the developer's shell would override the settings file and change the
    // results, so they are dropped before `extra` is added; the other order would remove the ones
    // a test sets on purpose.
    for (const char *name : {"OSTRELLE_SCRIPT_KEY", "OSTRELLE_INNER_SALT", "OSTRELLE_OUTER_SALT"})
        env.remove(QString::fromLatin1(name));
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(CRYPT_TOOL), arguments);
    Result result;
    // An early return hands back the default Result, with exit code -1 and CrashExit, so the
    // caller's checks fail.
    if (!process.waitForStarted(30000))
        return result;
    process.write(input);
    // Without a file argument the tool reads standard input to its end; leaving the channel open
    // would keep it waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    for (const QByteArray &secret :
         {QByteArray::number(m_key), m_inner.toLatin1(), m_outer.toLatin1()}) {
        if (result.out.contains(secret) || result.err.contains(secret)) {
            qWarning("a secret value appeared in the tool's output");
            // A leak is reported as a crash, so a test that compares exitStatus with NormalExit
            // fails even though the tool itself returned 0.
            result.exitStatus = QProcess::CrashExit;
        }
    }
    return result;
}

// Runs without settings or key, so the help text has to be available before any secret is looked
// for.
void tst_CryptTool::help()
{
    const Result result = runTool({QStringLiteral("--help")});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    for (const char *word : {"encrypt", "decrypt", "sign", "--settings", "--compression",
                             "--integrity", "OSTRELLE_SCRIPT_KEY"})
        QVERIFY2(result.out.contains(word), word);
}

// The rows pair contents that are easily damaged with the compression and integrity options. They
// set options for encrypting only.
void tst_CryptTool::roundTripRestoresBytes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("options");

    // All 256 byte values in order, then 3000 random ones: 3256 bytes in which a text conversion
    // or a stop at the first NUL would show.
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    binary += randomBytes(3000);
    const QByteArray chinese = QStringLiteral("document.title = '注入脚本：中文文本，包括标点。';\n"
                                              "// 第二行\n")
                                       .toUtf8();
    QTest::newRow("binary-file-defaults") << binary << QStringList();
    QTest::newRow("binary-file-always-sha1")
            << binary << QStringList {"--compression", "always", "--integrity", "sha1"};
    QTest::newRow("chinese-utf8-defaults") << chinese << QStringList();
    QTest::newRow("chinese-utf8-never-none")
            << chinese << QStringList {"-c", "never", "-i", "none"};
    QTest::newRow("empty-file") << QByteArray() << QStringList();
    // Packed, an empty text is a stored length of zero: a real result, not a failed unpacking.
    QTest::newRow("empty-file-always-compressed") << QByteArray() << QStringList {"-c", "always"};
    // 500 copies of a 21-byte line make 10500 bytes that pack very well, without -c being given.
    QTest::newRow("repetitive-if-smaller-sha1")
            << QByteArray("zel.output('again');\n").repeated(500)
            << QStringList {"--integrity", "sha1"};
}

// Encrypts a file, then decrypts the result twice, through standard input and through files with
// -o. Decrypting gets no mode options, so the cipher text itself has to tell how it was made.
void tst_CryptTool::roundTripRestoresBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, options);

    const QString plainFile = m_home->writeFile(QStringLiteral("plain.bin"), content);
    const Result encrypted = runTool(QStringList {"-s", m_settings} + options
                                     + QStringList {"encrypt", plainFile});
    QCOMPARE(encrypted.exitStatus, QProcess::NormalExit);
    QVERIFY2(encrypted.exitCode == 0, encrypted.err.constData());
    QVERIFY(encrypted.out.endsWith('\n'));
    // Together with the check before it, this pins the output to one unwrapped Base64 line, even
    // for the 3256-byte row.
    QCOMPARE(encrypted.out.count('\n'), 1);

    // Back through standard input, and once more through files.
    const Result decrypted = runTool({"-s", m_settings, "decrypt"}, encrypted.out);
    QVERIFY2(decrypted.exitCode == 0, decrypted.err.constData());
    QCOMPARE(decrypted.out, content);

    const QString cipherFile = m_home->writeFile(QStringLiteral("cipher.b64"), encrypted.out);
    const QString restored = m_home->path() + QStringLiteral("/restored.bin");
    const Result toFile = runTool({"-s", m_settings, "decrypt", cipherFile, "-o", restored});
    QVERIFY2(toFile.exitCode == 0, toFile.err.constData());
    QFile file(restored);
    // Opened without text mode, so line ends are compared as they were written.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

// Expected flags for a four-byte text. Compression adds 0x01, CRC-16 is 0x02 and SHA-1 is 0x04:
// "always" with the default check gives 0x01 + 0x02 = 0x03, and "always" with SHA-1 gives 0x01 +
// 0x04 = 0x05. With the defaults so short a text stays uncompressed, which leaves 0x02.
void tst_CryptTool::modesReachTheFlagsByte_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("flags");
    QTest::newRow("defaults-short-text") << QStringList() << 0x02;
    QTest::newRow("always-crc16") << QStringList {"-c", "always"} << 0x03;
    QTest::newRow("always-sha1") << QStringList {"-c", "always", "-i", "sha1"} << 0x05;
    QTest::newRow("never-none") << QStringList {"-c", "never", "-i", "none"} << 0x00;
}

void tst_CryptTool::modesReachTheFlagsByte()
{
    QFETCH(QStringList, options);
    QFETCH(int, flags);
    const Result result
            = runTool(QStringList {"-s", m_settings} + options + QStringList {"encrypt"}, "x=1;");
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const QByteArray cipher = QByteArray::fromBase64(result.out);
    // Byte 0 is the format version and byte 1 the flags; both are readable without the key.
    QCOMPARE(int(cipher.at(0)), 0x03);
    QCOMPARE(int(uchar(cipher.at(1))), flags);
    // Decrypting with the program's own class shows that the flags also describe the payload
    // correctly, and that the tool used the key from the file.
    QCOMPARE(TextCrypt(m_key).decryptToBytes(cipher), QByteArray("x=1;"));
}

// Covers two steps of the key lookup: the environment alone is enough, without a settings file,
// and it takes precedence when both give a key.
void tst_CryptTool::environmentOverridesSettings()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("OSTRELLE_SCRIPT_KEY"), QString::number(m_key));
    const Result encrypted = runTool({"encrypt"}, "alert(1)", env);
    QVERIFY2(encrypted.exitCode == 0, encrypted.err.constData());
    QCOMPARE(TextCrypt(m_key).decryptToText(QString::fromLatin1(encrypted.out)),
             QStringLiteral("alert(1)"));

    // A key in the environment wins over the settings file's.
    const QString other
            = m_home->writeFile(QStringLiteral("other.ini"),
                                "[secrets]\nscriptKey=" + QByteArray::number(~m_key) + "\n");
    // The file holds ~m_key, which differs from the real key in all 64 bits, so the text can come
    // back only if the environment's key was used.
    const Result decrypted = runTool({"-s", other, "decrypt"}, encrypted.out, env);
    QVERIFY2(decrypted.exitCode == 0, decrypted.err.constData());
    QCOMPARE(decrypted.out, QByteArray("alert(1)"));
}

// `input` is what the tool is given, by file or standard input, and `text` is what it is expected
// to sign. The "line\n" row keeps its line break, since dropping it would give another signature.
void tst_CryptTool::sign_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("text-option") << QStringList {"sign", "--text", "user=42"} << QByteArray()
                                 << QByteArray("user=42");
    QTest::newRow("empty-text-option")
            << QStringList {"sign", "--text", ""} << QByteArray() << QByteArray();
    QTest::newRow("standard-input-kept-whole")
            << QStringList {"sign"} << QByteArray("line\n") << QByteArray("line\n");
    QTest::newRow("file") << QStringList {"sign", "FILE"} << QByteArray("order=7&ts=1")
                          << QByteArray("order=7&ts=1");
    // zel.mi('a\u0000b') signs all three characters.
    QTest::newRow("standard-input-with-nul")
            << QStringList {"sign"} << QByteArray("a\0b", 3) << QByteArray("a\0b", 3);
    // The length 7 is passed because the one-argument constructor would stop at the first NUL and
    // leave the text empty.
    QTest::newRow("file-with-nuls") << QStringList {"sign", "FILE"} << QByteArray("\0x=1\0\0y", 7)
                                    << QByteArray("\0x=1\0\0y", 7);
}

// Checks the tool's signature against the program's mi(), and mi() against the formula worked out
// here, so that the tool and the program cannot agree on a wrong result.
void tst_CryptTool::sign()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, text);

    QByteArray stdinData = input;
    const int fileIndex = arguments.indexOf(QStringLiteral("FILE"));
    if (fileIndex >= 0) {
        arguments[fileIndex] = m_home->writeFile(QStringLiteral("signed.txt"), input);
        // With standard input empty, the right signature can come only from the file.
        stdinData.clear();
    }
    const Result result = runTool(QStringList {"-s", m_settings} + arguments, stdinData);
    QVERIFY2(result.exitCode == 0, result.err.constData());

    // The program's own signature for the same text and salts.
    YWebView view {ZelConfig(QString(), QString())};
    view.setSalts(m_inner, m_outer);
    // The explicit size carries embedded NULs into the string; without it the conversion would end
    // at the first one.
    const QString expected = view.mi(QString::fromLocal8Bit(text.constData(), text.size()));
    QCOMPARE(result.out, expected.toLatin1() + '\n');
    // The first digest enters the second as hexadecimal text, not as 16 raw bytes, and the inner
    // salt and then the outer salt are each appended at the end.
    QCOMPARE(expected, md5Hex(md5Hex(text + m_inner.toLatin1()).toLatin1() + m_outer.toLatin1()));
}

// One row for each way a run can be refused, with a part of the expected message. The damaged
// cipher texts start from a valid one made with the run's key, so each differs in one respect and
// reaches the check it is meant for.
void tst_CryptTool::errorsExitWithOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    TextCrypt crypt(m_key);
    const QByteArray good = crypt.encryptToBytes(QByteArray("zel.output('x');"));
    QByteArray tampered = good;
    // Flipping one bit of the last byte leaves version, flags and length valid, so only the
    // integrity check can notice.
    tampered[good.size() - 1] = char(tampered[good.size() - 1] ^ 0x01);
    QByteArray version = good;
    version[0] = 0x02;
    crypt.setCompressionPolicy(TextCrypt::CompressNever);
    // The flags byte is in the clear: claiming compression for a plain payload keeps the CRC
    // right and leaves a payload that does not decompress.
    QByteArray notPacked = crypt.encryptToBytes(QByteArray("this was never compressed"));
    notPacked[1] = char(notPacked[1] | TextCrypt::FlagCompressed);

    QTest::newRow("no-settings-encrypt") << QStringList {"encrypt"} << QByteArray("x") << "no key";
    // The cipher text is valid and the file has its salts, so the missing key is the only reason
    // to refuse.
    QTest::newRow("no-key-in-settings-decrypt")
            << QStringList {"-s", "NOKEY", "decrypt"} << good.toBase64() << "no key";
    QTest::newRow("key-not-a-number") << QStringList {"-s", "BADKEY", "encrypt"} << QByteArray("x")
                                      << "scriptKey is not an unsigned 64-bit decimal number";
    // The file holds 18446744073709551616, which is 2 to the power of 64 and one more than the
    // largest unsigned 64-bit number. Wrapping round would turn it into key 0 without an error.
    QTest::newRow("key-overflows") << QStringList {"-s", "BIGKEY", "encrypt"} << QByteArray("x")
                                   << "scriptKey is not an unsigned 64-bit decimal number";
    QTest::newRow("not-base64-cipher") << QStringList {"-s", "SETTINGS", "decrypt"}
                                       << QByteArray("alert('plain script');") << "not a cipher";
    QTest::newRow("wrong-version") << QStringList {"-s", "SETTINGS", "decrypt"}
                                   << version.toBase64() << "not a cipher text";
    // Four Base64 characters, one of them padding, hold two bytes: room for the version and flags
    // and nothing else.
    QTest::newRow("too-short") << QStringList {"-s", "SETTINGS", "decrypt"} << QByteArray("AwI=")
                               << "not a cipher text";
    QTest::newRow("empty-input") << QStringList {"-s", "SETTINGS", "decrypt"} << QByteArray()
                                 << "not a cipher text";
    QTest::newRow("integrity-failure") << QStringList {"-s", "SETTINGS", "decrypt"}
                                       << tampered.toBase64() << "integrity check failed";
    // A fixed seed: some random inputs would decode to a valid cipher text by chance.
    QRandomGenerator seeded(20240611);
    QTest::newRow("binary-garbage")
            << QStringList {"-s", "SETTINGS", "decrypt"} << randomBytes(4096, &seeded) << "";
    QTest::newRow("payload-does-not-decompress") << QStringList {"-s", "SETTINGS", "decrypt"}
                                                 << notPacked.toBase64() << "does not decompress";
    QTest::newRow("unreadable-input-file") << QStringList {"-s", "SETTINGS", "encrypt", "MISSING"}
                                           << QByteArray() << "cannot read";
    QTest::newRow("unreadable-settings-file")
            << QStringList {"-s", "MISSING", "encrypt"} << QByteArray("x") << "cannot read";
    // This file does have the key, which signing does not make up for: the message has to name the
    // missing salt.
    QTest::newRow("sign-without-salts")
            << QStringList {"-s", "NOSALTS", "sign", "--text", "x"} << QByteArray() << "innerSalt";
    QTest::newRow("no-command") << QStringList {"-s", "SETTINGS"} << QByteArray() << "no command";
    QTest::newRow("unknown-command")
            << QStringList {"-s", "SETTINGS", "scramble"} << QByteArray() << "unknown command";
    // No settings are given in this row and the next, so a bad option value has to be reported
    // before the missing key.
    QTest::newRow("unknown-policy") << QStringList {"-c", "sometimes", "encrypt"} << QByteArray("x")
                                    << "unknown compression policy";
    QTest::newRow("unknown-mode") << QStringList {"-i", "md5", "encrypt"} << QByteArray("x")
                                  << "unknown integrity mode";
    QTest::newRow("unknown-option")
            << QStringList {"--key", "1", "encrypt"} << QByteArray("x") << "Unknown option";
}

// Holds each refusal to the same contract: a normal exit with a non-zero code, nothing on standard
// output, and a single prefixed line on standard error.
void tst_CryptTool::errorsExitWithOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    // Maps the placeholder words of the rows to real paths. All the files are written for every
    // row, whichever it uses; MISSING lies in a folder that does not exist, so it cannot be
    // opened.
    const QHash<QString, QString> files = {
            {QStringLiteral("SETTINGS"), m_settings},
            {QStringLiteral("NOKEY"), writeSettings(QStringLiteral("nokey.ini"), false, true)},
            {QStringLiteral("NOSALTS"), writeSettings(QStringLiteral("nosalts.ini"), true, false)},
            {QStringLiteral("BADKEY"),
             m_home->writeFile(QStringLiteral("badkey.ini"), "[secrets]\nscriptKey=12ab\n")},
            {QStringLiteral("BIGKEY"),
             m_home->writeFile(QStringLiteral("bigkey.ini"),
                               "[secrets]\nscriptKey=18446744073709551616\n")},
            {QStringLiteral("MISSING"), m_home->path() + QStringLiteral("/no/such/file")}};
    // An argument that is not a placeholder is its own default value and stays as it is.
    for (QString &argument : arguments)
        argument = files.value(argument, argument);

    const Result result = runTool(arguments, input);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(result.exitCode != 0, result.out.constData());
    // Output that is piped onward must not contain a partial result when the run fails.
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.startsWith("ostrelle-crypt: ") && result.err.endsWith('\n')
                     && result.err.count('\n') == 1,
             result.err.constData());
    QVERIFY2(result.err.contains(message.toLatin1()), result.err.constData());
}

// Follows a script from the tool into the browser: the tool encrypts it, the page passes the
// cipher text to zel.sjs(), and the script's effect is looked for after a reload. The signature is
// then compared with the one the page gets from zel.mi().
void tst_CryptTool::outputAcceptedBySjs()
{
    m_shell->server().setPage("/main",
                              "<html><body><p id='injected'></p><script>var ready = true;</script>"
                              "</body></html>");
    // The program's own zel_config serves as the tool's settings file: one [secrets] layout.
    m_shell->setSecrets(TestSecrets::configBlock(QByteArray::number(m_key), m_inner.toLatin1(),
                                                 m_outer.toLatin1()));
    // The secrets have to be set before this call, as they are written into the file here; the
    // window and the tool then read the same key and salts.
    const ZelConfig zelConfig = m_shell->writeConfig("/main");
    const QString config = zelConfig.programDirFile();
    const QString script = m_home->writeFile(
            QStringLiteral("injected.js"),
            QStringLiteral("document.getElementById('injected').textContent = '已注入';").toUtf8());
    const Result encrypted = runTool({"--settings", config, "encrypt", script});
    QVERIFY2(encrypted.exitCode == 0, encrypted.err.constData());

    ModalAnswerer answerer;
    QVERIFY(m_shell->startWith(zelConfig));
    MainWindow &window = *m_shell->window();
    MainWindow *frame = &window;
    // Confirms that the page's own script ran and that evaluate() reaches this page before
    // anything is injected.
    QVERIFY(ShellFixture::evaluate(frame, QStringLiteral("window.ready === true")).toBool());
    // The trailing line break of the tool's output is skipped like any stray character.
    ShellFixture::evaluate(
            frame,
            QStringLiteral("zel.sjs('%1\\n')").arg(QString::fromLatin1(encrypted.out.trimmed())));
    QCOMPARE(answerer.count(), 0);
    // The spy is connected before reload(), so a load that ends early is still counted.
    QSignalSpy finished(&window, &MainWindow::loadFinished);
    window.reload();
    QVERIFY(finished.wait(20000));
    // The served page leaves this paragraph empty, so the text can only have come from the
    // injected script. Its Chinese characters also show that UTF-8 survives the whole way.
    QCOMPARE(ShellFixture::evaluate(
                     frame, QStringLiteral("document.getElementById('injected').textContent"))
                     .toString(),
             QStringLiteral("已注入"));

    // Both sides take their salts from the same file; trimming removes the line break that the
    // tool adds to its output.
    const Result signature = runTool({"--settings", config, "sign", "--text", "order=7"});
    QCOMPARE(signature.out.trimmed(),
             ShellFixture::evaluate(frame, QStringLiteral("zel.mi('order=7')"))
                     .toString()
                     .toLatin1());
}

// Supplies main(), which applies the process-wide settings before the first window. The moc output
// is included below it because the Q_OBJECT class is defined in a .cpp file.
ZEL_SHELL_TEST_MAIN(tst_CryptTool)
#include "tst_cryptool.moc"
