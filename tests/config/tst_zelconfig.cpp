/*
 * Checks how ZelConfig reads its settings from two places, a file in the working directory and a
 * file that belongs to the program. Most tests build a Files, which points one ZelConfig at two
 * paths under a temporary home, then write bytes to either path and compare what the accessors
 * return. The title prefers the working directory's file, while the start page, the trusted hosts
 * and the inspector switch come from the program's file, so their tests also plant a
 * working-directory value that must not show up. Several tests rewrite a file under the same
 * ZelConfig and so depend on every call reading it again.
 */
#include "config/zelconfig.h"
#include "support/temphome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextCodec>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// QTest runs each slot that has a partner ending in _data once for every row that partner adds.
class tst_ZelConfig : public QObject
{
    Q_OBJECT
private slots:
    void standardLocations();
    void programFile_data();
    void programFile();
    void notRegularFilesReadAsMissing();
    void title_data();
    void title();
    void titleComesFromWorkingDirectory();
    void commaTextDecodedAsSettingsLayer_data();
    void commaTextDecodedAsSettingsLayer();
    void startUrl_data();
    void startUrl();
    void defaultStartUrl();
    void hasStartPage_data();
    void hasStartPage();
    void indexIsReadAfresh();
    void trustedHosts_data();
    void trustedHosts();
    void inspector_data();
    void inspector();
};

namespace {

// Gives empty bytes when Qt has no such codec. The rows of title_data are built before title()
// runs, so title() checks for the codec itself before it compares anything.
QByteArray gb2312(const QString &text)
{
    QTextCodec *codec = QTextCodec::codecForName("GB2312");
    return codec ? codec->fromUnicode(text) : QByteArray();
}

// Title and index deliberately in different files, as when the program is started from
// another directory.
struct Files
{
    // Members are initialised in the order they are declared: the paths are built from home, and
    // config from the paths. Moving home or config up would read members that do not exist yet.
    TempHome home;
    QString working = home.path() + QStringLiteral("/work/zel_config");
    QString program = home.path() + QStringLiteral("/prog/zel_config");
    // The order of the arguments matters: the working directory's file first, the program's
    // second.
    ZelConfig config {working, program};

    // The name must stay equal to the tail of `working`, or tests would write a file that config
    // never reads. The same holds for writeProgram and `program`.
    void writeWorking(const QByteArray &content) { home.writeFile("work/zel_config", content); }
    void writeProgram(const QByteArray &content) { home.writeFile("prog/zel_config", content); }
};

} // namespace

void tst_ZelConfig::standardLocations()
{
    // Built before the temporary home below exists, so an absolute path fixed at construction
    // could not lead to the files written there.
    const ZelConfig config;
    QCOMPARE(config.workingDirFile(), QStringLiteral("zel_config"));
    // The operators' documentation and the package name this place.
#ifdef Q_OS_WIN
    QCOMPARE(ZelConfig::systemFile(), QString());
#else
    QCOMPARE(ZelConfig::systemFile(), QStringLiteral("/etc/ostrelle/zel_config"));
#endif
    // This machine may have a system-wide file of its own.
    QCOMPARE(config.programDirFile(),
             ZelConfig::programFile(QCoreApplication::applicationDirPath()
                                            + QStringLiteral("/zel_config"),
                                    ZelConfig::systemFile()));

    // The relative name resolves against the working directory at the time of reading.
    TempHome home;
    home.writeFile("zel_config", "[zel]\ntitle=From the working directory\n");
    QCOMPARE(config.title(), QStringLiteral("From the working directory"));
    // The raw line behind an unquoted comma is found by the same relative name.
    home.writeFile("zel_config", "[zel]\ntitle=Ops, Console\n");
    // A list put together again without its blank would read "Ops,Console".
    QCOMPARE(config.title(), QStringLiteral("Ops, Console"));
}

void tst_ZelConfig::programFile_data()
{
    QTest::addColumn<QString>("beside"); // "file", "folder" or empty for nothing there
    QTest::addColumn<QString>("system"); // "file", "none" (no such place) or empty
    QTest::addColumn<QString>("chosen"); // "beside" or "system"

    QTest::newRow("beside-only") << "file"
                                 << ""
                                 << "beside";
    QTest::newRow("both") << "file"
                          << "file"
                          << "beside";
    QTest::newRow("system-only") << ""
                                 << "file"
                                 << "system";
    // With no file in either place the answer is still the path beside the program, although
    // nothing exists there.
    QTest::newRow("neither") << ""
                             << ""
                             << "beside";
    // An empty system path is what systemFile() gives on Windows, so it must never be chosen.
    QTest::newRow("no-system-place") << ""
                                     << "none"
                                     << "beside";
    // Whatever the operator put beside the program is theirs to mend, not to be skipped.
    QTest::newRow("folder-beside") << "folder"
                                   << "file"
                                   << "beside";
}

void tst_ZelConfig::programFile()
{
    QFETCH(QString, beside);
    QFETCH(QString, system);
    QFETCH(QString, chosen);

    TempHome home;
    const QString besideFile = home.path() + QStringLiteral("/bin/zel_config");
    const QString systemFile = home.path() + QStringLiteral("/etc/ostrelle/zel_config");
    // The folder is made for every row, so that "nothing there" means a missing file in an
    // existing folder.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("bin")));
    if (beside == QLatin1String("file"))
        home.writeFile("bin/zel_config", "[zel]\nindex=http://beside.example/\n");
    else if (beside == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(besideFile));
    // For an empty `system` nothing is written, but the path is still passed below. Only "none"
    // passes an empty path, which keeps "no file" apart from "no such place".
    if (system == QLatin1String("file"))
        home.writeFile("etc/ostrelle/zel_config", "[zel]\nindex=http://system.example/\n");

    const QString found = ZelConfig::programFile(
            besideFile, system == QLatin1String("none") ? QString() : systemFile);
    // Only the chosen path is compared. The index lines written above are never read, they just
    // make the files real.
    QCOMPARE(found, chosen == QLatin1String("beside") ? besideFile : systemFile);
}

void tst_ZelConfig::title_data()
{
    QTest::addColumn<bool>("writeFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // "Ostrelle" is the fallback title. A missing file, group or key and an empty value all have
    // to end there.
    QTest::newRow("missing-file") << false << QByteArray() << QStringLiteral("Ostrelle");
    QTest::newRow("no-zel-group") << true << QByteArray("[other]\ntitle=Elsewhere\n")
                                  << QStringLiteral("Ostrelle");
    QTest::newRow("missing-key") << true << QByteArray("[zel]\nindex=http://a.example/\n")
                                 << QStringLiteral("Ostrelle");
    QTest::newRow("empty-key") << true << QByteArray("[zel]\ntitle=\n")
                               << QStringLiteral("Ostrelle");
    QTest::newRow("ascii") << true << QByteArray("[zel]\ntitle=Ops Console\n")
                           << QStringLiteral("Ops Console");
    const QString chinese = QStringLiteral("赛事运营平台");
    QTest::newRow("gb2312-chinese")
            << true << QByteArray("[zel]\ntitle=" + gb2312(chinese) + "\n") << chinese;
    // What Debian's editors write: UTF-8, with or without a byte-order mark.
    const QString console = QStringLiteral("运营控制台");
    QTest::newRow("utf8-chinese") << true << QByteArray("[zel]\ntitle=" + console.toUtf8() + "\n")
                                  << console;
    QTest::newRow("utf8-with-bom")
            << true << QByteArray("\xEF\xBB\xBF[zel]\ntitle=" + console.toUtf8() + "\n") << console;
    // The comma makes the title come from the raw line, so the byte-order mark and the encoding
    // have to be handled on that route too.
    QTest::newRow("utf8-with-bom-and-comma")
            << true
            << QByteArray("\xEF\xBB\xBF[zel]\ntitle=" + console.toUtf8() + ", " + console.toUtf8()
                          + "\n")
            << console + QStringLiteral(", ") + console;
    // Bytes above ASCII outside the title, here in a comment before the group, must not upset how
    // the title is decoded.
    QTest::newRow("utf8-comment-elsewhere")
            << true
            << QByteArray("; " + console.toUtf8() + "\n[zel]\ntitle=" + chinese.toUtf8() + "\n")
            << chinese;
    // Bytes that are GB2312 and valid UTF-8 at once stay GB2312, as operators' files always
    // were.
    const QString both = QStringLiteral("专业");
    // In GB2312 this text is D7 A8 D2 B5, which also forms two valid two-byte UTF-8 sequences. A
    // test for valid UTF-8 alone would therefore pick the wrong encoding.
    QTest::newRow("gb2312-that-is-valid-utf8")
            << true << QByteArray("[zel]\ntitle=" + gb2312(both) + "\n") << both;
    // The same two characters, but the byte-order mark now settles the question in favour of
    // UTF-8.
    QTest::newRow("gb2312-with-bom-reads-utf8")
            << true << QByteArray("\xEF\xBB\xBF[zel]\ntitle=" + both.toUtf8() + "\n") << both;
    // The settings layer splits unquoted commas and drops the blanks around them; the title
    // comes back as written, with the usual quoting and escapes.
    QTest::newRow("unquoted-comma")
            << true << QByteArray("[zel]\ntitle=Ops, Console\n") << QStringLiteral("Ops, Console");
    // Blanks at both ends of the value go, while those around the inner comma and the trailing
    // comma itself stay.
    QTest::newRow("blanks-around-commas")
            << true << QByteArray("[zel]\ntitle=  Ops ,  Console , \n")
            << QStringLiteral("Ops ,  Console ,");
    QTest::newRow("quoted-comma") << true << QByteArray("[zel]\ntitle=\"Ops, Console\"\n")
                                  << QStringLiteral("Ops, Console");
    // The two blanks inside the quotes survive, and the text after the closing quote is joined on.
    QTest::newRow("quoted-part-and-comma")
            << true << QByteArray("[zel]\ntitle=\"Ops  \", Console\n")
            << QStringLiteral("Ops  , Console");
    // \t is a tab, \x41 and \101 are both "A" in hex and octal, and the unknown \q vanishes whole.
    // With the literal A after the tab that makes "AAA". The carriage return must not end up in
    // the title.
    QTest::newRow("escapes-and-comma")
            << true << QByteArray("[zel]\ntitle=Ops\\tA\\x41\\101\\q, B\r\n")
            << QStringLiteral("Ops\tAAA, B");
    QTest::newRow("gb2312-with-comma")
            << true << QByteArray("[zel]\ntitle=" + gb2312(chinese + ", " + chinese) + "\n")
            << chinese + QStringLiteral(", ") + chinese;
    // The search for the raw line has to respect groups: the first title= line in this file
    // belongs to [other].
    QTest::newRow("comma-in-other-group")
            << true << QByteArray("[other]\ntitle=No, never\n[zel]\ntitle=Ops, Console\n")
            << QStringLiteral("Ops, Console");
}

void tst_ZelConfig::title()
{
    QFETCH(bool, writeFile);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    // Without the codec the GB2312 rows would hold empty titles and fail with a misleading
    // difference.
    QVERIFY2(QTextCodec::codecForName("GB2312"), "no GB2312 codec in this Qt");

    Files files;
    if (writeFile)
        files.writeWorking(content);
    QCOMPARE(files.config.title(), expected);
}

void tst_ZelConfig::titleComesFromWorkingDirectory()
{
    Files files;
    // Without a file in the working directory, the program's file names the title too: an
    // installed program has only that one. It may be UTF-8 as well.
    files.writeProgram("[zel]\ntitle=程序目录\nindex=http://a.example/x\n");
    QCOMPARE(files.config.title(), QStringLiteral("程序目录"));

    // A working directory's file, even one without a title, comes first.
    files.writeWorking("[zel]\nindex=http://b.example/y\n");
    // The existence of the file decides, not the key: the title falls back to the default although
    // the program's file still has one.
    QCOMPARE(files.config.title(), QStringLiteral("Ostrelle"));
    files.writeWorking("[zel]\ntitle=Working directory\nindex=http://b.example/y\n");
    QCOMPARE(files.config.title(), QStringLiteral("Working directory"));
    // ...while the start page still comes from beside the program.
    QCOMPARE(files.config.startUrl(), QUrl(QStringLiteral("http://a.example/x")));
}

void tst_ZelConfig::commaTextDecodedAsSettingsLayer_data()
{
    // Each side of the comma, read alone by the settings layer, must come back the same in the
    // text around the comma.
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");

    QTest::newRow("plain") << QByteArray("Ops") << QByteArray("Console");
    QTest::newRow("quoted-with-blanks") << QByteArray("\"  Ops  \"") << QByteArray("\" B \"");
    // An escaped quote is plain text and must not open or close a quoted part, outside quotes on
    // the left or inside them on the right.
    QTest::newRow("escaped-quote") << QByteArray("a \\\" b") << QByteArray("\"c \\\" d\"");
    // \x4e\x4F is "NO" and \101 is "A". The left side ends in \x with no digits, the right in the
    // one-digit octal \7.
    QTest::newRow("hex-and-octal") << QByteArray("\\x4e\\x4F\\x") << QByteArray("\\101\\7");
    QTest::newRow("named-escapes")
            << QByteArray("tab\\there\\nnew") << QByteArray("\\\\back\\?\\'");
    // The right side ends in a lone backslash, so the escape meets the end of the line.
    QTest::newRow("unknown-escape") << QByteArray("a\\qb") << QByteArray("c\\");
    QTest::newRow("quote-then-text") << QByteArray("\"q\"  tail") << QByteArray("x\"y\"z");
    // The note sits on the right because a comment runs to the end of the line: on the left it
    // would swallow the comma.
    QTest::newRow("comment-after-value") << QByteArray("Ops") << QByteArray("Console ; note");
    // Semicolons inside quotes are text. The bare one before the final e starts a comment.
    QTest::newRow("quoted-semicolon") << QByteArray("\"a;b\"") << QByteArray("c\";\"d ;e");
}

// The expected title is computed, not written down: each side is read alone, without a comma, and
// the results are joined. "Ops" and "Console" give "Ops, Console". The test thus follows the
// settings layer's own decoding, whatever that makes of an odd escape.
void tst_ZelConfig::commaTextDecodedAsSettingsLayer()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);

    Files files;
    // Each call overwrites the working directory's file before reading it, so the two calls below
    // may run in either order.
    const auto alone = [&files](const QByteArray &value) {
        files.writeWorking("[zel]\ntitle=" + value + "\n");
        return files.config.title();
    };
    const QString expected = alone(left) + QStringLiteral(", ") + alone(right);
    // Written only after both sides have been read, since they share this one file.
    files.writeWorking("[zel]\ntitle=" + left + ", " + right + "\n");
    QCOMPARE(files.config.title(), expected);
}

void tst_ZelConfig::startUrl_data()
{
    QTest::addColumn<bool>("writeFile");
    QTest::addColumn<QByteArray>("content");
    // index() is the configured text and startUrl() the address made from it, so a row can expect
    // an empty index together with the default address.
    QTest::addColumn<QString>("expectedIndex");
    QTest::addColumn<QUrl>("expectedUrl");

    const QUrl byDefault(ZelConfig::defaultStartUrl());
    QTest::newRow("missing-file") << false << QByteArray() << QString() << byDefault;
    QTest::newRow("empty-file") << true << QByteArray() << QString() << byDefault;
    QTest::newRow("empty-key") << true << QByteArray("[zel]\nindex=\n") << QString() << byDefault;
    QTest::newRow("configured") << true
                                << QByteArray(
                                           "[zel]\nindex=https://ops.example:8443/Index/run?v=2\n")
                                << QStringLiteral("https://ops.example:8443/Index/run?v=2")
                                << QUrl(QStringLiteral("https://ops.example:8443/Index/run?v=2"));
    // No codec is set for this key: a byte above ASCII is one Latin-1 character.
    QTest::newRow("latin1-byte") << true << QByteArray("[zel]\nindex=http://a.example/?q=\xe9\n")
                                 << QStringLiteral("http://a.example/?q=") + QChar(0xe9)
                                 << QUrl(QStringLiteral("http://a.example/?q=") + QChar(0xe9));
    // The blank stays in the index text, but is encoded as %20 in the address.
    QTest::newRow("tolerant-parse") << true << QByteArray("[zel]\nindex=http://a.example/a b\n")
                                    << QStringLiteral("http://a.example/a b")
                                    << QUrl(QStringLiteral("http://a.example/a%20b"));
    // The settings layer reads unquoted commas as a list; the text comes back as written.
    QTest::newRow("unquoted-commas")
            << true << QByteArray("[zel]\nindex=http://a.example/p?m=keep,set,quit\n")
            << QStringLiteral("http://a.example/p?m=keep,set,quit")
            << QUrl(QStringLiteral("http://a.example/p?m=keep,set,quit"));
    // Splitting at the comma and joining again would lose the blank after it, so this row needs
    // the raw text.
    QTest::newRow("comma-and-blank")
            << true << QByteArray("[zel]\nindex=http://a.example/p?m=keep, set\n")
            << QStringLiteral("http://a.example/p?m=keep, set")
            << QUrl(QStringLiteral("http://a.example/p?m=keep, set"), QUrl::TolerantMode);
}

void tst_ZelConfig::startUrl()
{
    QFETCH(bool, writeFile);
    QFETCH(QByteArray, content);
    QFETCH(QString, expectedIndex);
    QFETCH(QUrl, expectedUrl);

    Files files;
    if (writeFile)
        files.writeProgram(content);
    // A working-directory file never supplies the start page.
    files.writeWorking("[zel]\nindex=http://working.example/\n");
    // A null and an empty QString compare equal, so the rows do not tell a missing key from an
    // empty one.
    QCOMPARE(files.config.index(), expectedIndex);
    QCOMPARE(files.config.startUrl(), expectedUrl);
}

// The host is left open, since it can differ between builds. Scheme, path and query are fixed.
void tst_ZelConfig::defaultStartUrl()
{
    const QUrl url(ZelConfig::defaultStartUrl());
    QVERIFY2(url.isValid(), qPrintable(url.errorString()));
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QVERIFY(!url.host().isEmpty());
    QCOMPARE(url.path(), QStringLiteral("/Index/run"));
    QCOMPARE(url.query(), QStringLiteral("v=1.0"));
    // Rebuilding the whole text from the host also rules out parts not checked above, such as a
    // port, a user name or a fragment.
    QCOMPARE(ZelConfig::defaultStartUrl(),
             QStringLiteral("http://") + url.host() + QStringLiteral("/Index/run?v=1.0"));
}

void tst_ZelConfig::hasStartPage_data()
{
    // The marker keeps "no file" apart from a file that is there but has no content.
    QTest::addColumn<QByteArray>("content"); // "@none" for no file
    QTest::addColumn<bool>("configured");

    QTest::newRow("no-file") << QByteArray("@none") << false;
    QTest::newRow("no-index") << QByteArray("[zel]\ntitle=Ops\n") << false;
    QTest::newRow("empty-index") << QByteArray("[zel]\nindex=\n") << false;
    QTest::newRow("index") << QByteArray("[zel]\nindex=http://a.example/\n") << true;
}

void tst_ZelConfig::hasStartPage()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, configured);

    Files files;
    if (content != "@none")
        files.writeProgram(content);
    // The working directory never names the start page.
    files.writeWorking("[zel]\nindex=http://working.example/\n");
    // A build that names the service's host keeps its default as the start page.
    QCOMPARE(files.config.hasStartPage(), configured || !ZelConfig::defaultHostIsPlaceholder());
    // The list names the program's file in every row, even when that file does not exist, and
    // leaves out the working directory's.
    QCOMPARE(files.config.startPageFiles(), QStringList {files.program});
}

// One config object serves both reads, so a value kept from the first would still give
// first.example at the end.
void tst_ZelConfig::indexIsReadAfresh()
{
    Files files;
    files.writeProgram("[zel]\nindex=http://first.example/\n");
    QCOMPARE(files.config.startUrl().host(), QStringLiteral("first.example"));
    files.writeProgram("[zel]\nindex=http://second.example/\n");
    QCOMPARE(files.config.startUrl().host(), QStringLiteral("second.example"));
}

void tst_ZelConfig::trustedHosts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no-bridge-group")
            << QByteArray("[zel]\nindex=http://a.example/\n") << QStringList();
    QTest::newRow("empty") << QByteArray("[bridge]\ntrustedHosts=\n") << QStringList();
    QTest::newRow("single") << QByteArray("[bridge]\ntrustedHosts=b.example\n")
                            << QStringList {"b.example"};
    // Without quotes the settings layer delivers a list, with quotes (see "quoted-list") a single
    // string. Both forms have to give the same two hosts.
    QTest::newRow("comma-list") << QByteArray("[bridge]\ntrustedHosts=b.example,c.example\n")
                                << QStringList {"b.example", "c.example"};
    // Entries are trimmed and put in lower case, so hosts can be compared without regard to how
    // they were typed.
    QTest::newRow("spaces-and-case")
            << QByteArray("[bridge]\ntrustedHosts= B.Example ,  C.EXAMPLE\n")
            << QStringList {"b.example", "c.example"};
    QTest::newRow("quoted-list") << QByteArray("[bridge]\ntrustedHosts=\"b.example, c.example\"\n")
                                 << QStringList {"b.example", "c.example"};
    // Splitting ",b.example,," gives four entries, three of them empty. Those are dropped, so no
    // empty host gets into the list.
    QTest::newRow("empty-entries")
            << QByteArray("[bridge]\ntrustedHosts=,b.example,,\n") << QStringList {"b.example"};
    QTest::newRow("other-group-ignored")
            << QByteArray("[zel]\ntrustedHosts=b.example\n[bridge]\ntitle=x\n") << QStringList();
}

void tst_ZelConfig::trustedHosts()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    Files files;
    files.writeProgram(content);
    // Only the file beside the program may widen the bridge's reach.
    files.writeWorking("[bridge]\ntrustedHosts=working.example\n");
    // In the rows without hosts of their own, an empty list also shows that working.example was
    // not used as a fallback.
    QCOMPARE(files.config.trustedHosts(), expected);
}

void tst_ZelConfig::inspector_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("expected");

    // Empty content means that inspector() writes no program file at all.
    QTest::newRow("no-file") << QByteArray() << false;
    QTest::newRow("no-debug-group") << QByteArray("[zel]\ntitle=x\n") << false;
    QTest::newRow("true") << QByteArray("[debug]\ninspector=true\n") << true;
    // Blanks around the value and its case do not matter.
    QTest::newRow("true-any-case") << QByteArray("[debug]\ninspector= TRUE \n") << true;
    QTest::newRow("one") << QByteArray("[debug]\ninspector=1\n") << true;
    QTest::newRow("false") << QByteArray("[debug]\ninspector=false\n") << false;
    QTest::newRow("empty") << QByteArray("[debug]\ninspector=\n") << false;
    // Anything but an explicit yes keeps it off ("off" would be true to QVariant).
    QTest::newRow("off") << QByteArray("[debug]\ninspector=off\n") << false;
    QTest::newRow("other-group") << QByteArray("[zel]\ninspector=true\n") << false;
}

void tst_ZelConfig::inspector()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, expected);

    Files files;
    if (!content.isEmpty())
        files.writeProgram(content);
    // The working directory's file names the title only.
    files.writeWorking("[debug]\ninspector=true\n");
    // The planted file says true, so each row that expects false would fail if the working
    // directory were consulted.
    QCOMPARE(files.config.inspector(), expected);
}

void tst_ZelConfig::notRegularFilesReadAsMissing()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs are POSIX");
#else
    Files files;
    // mkfifo does not create parent folders, and this test never calls the write helpers.
    QVERIFY(QDir().mkpath(QFileInfo(files.working).path()));
    QVERIFY(QDir().mkpath(QFileInfo(files.program).path()));
    // A FIFO would block a reader until someone writes to it.
    QVERIFY(::mkfifo(QFile::encodeName(files.working).constData(), 0600) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(files.program).constData(), 0600) == 0);
    // The message must match to the letter, and QTest fails the test if it never arrives. Both
    // expectations are set before the first read, because that read may already warn.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("zel_config: " + files.working
                                    + " is not a regular file; it is treated as missing"));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("zel_config: " + files.program
                                    + " is not a regular file; it is treated as missing"));
    // Both paths are FIFOs, so the title finds no file in either place and falls back to the
    // default. A reader that opened one would hang here.
    QCOMPARE(files.config.title(), QStringLiteral("Ostrelle"));
    QCOMPARE(files.config.index(), QString());
    // One warning for each path, however often it is read.
    QCOMPARE(files.config.trustedHosts(), QStringList());
    // Reads the title a second time, to show that the paths still count as missing after their
    // warnings are out.
    QCOMPARE(files.config.title(), QStringLiteral("Ostrelle"));

#endif
}

// Creates a QCoreApplication, which applicationDirPath() in standardLocations needs, and does
// without a display.
QTEST_GUILESS_MAIN(tst_ZelConfig)
#include "tst_zelconfig.moc"
