/*
 * Drives CookieJar through its setters, its cookie calls and the INI file it keeps, and checks
 * results in memory and often again through a second jar that reads the file back. TestJar opens
 * what the base class hides, and the helpers build stored files from the inside out:
 * listPayload(), then cookieVariant(), then iniEscaped(), then writeFile(). Many tests end a jar's
 * scope on purpose, because the destructor of a loaded jar writes its list. init() removes the
 * cookie file and clears the settings before each test, while one temporary home serves the whole
 * run. Breakage spoils a path so that a save fails, and later restores it.
 */
#include "cookies/autosaver.h"
#include "cookies/cookiejar.h"
#include "support/httpserver.h"
#include "support/temphome.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Opens the protected list of the base class to the test.
class TestJar : public CookieJar
{
public:
    // The jar gets no parent, so the test owns it, unless it is handed on as in
    // oversizedFromServer().
    explicit TestJar(const QString &name = QStringLiteral("zelcookie.ini"))
        : CookieJar(nullptr, name)
    {
    }
    // The whole list, loading the store first as any use of the jar does.
    QList<QNetworkCookie> allCookies() const
    {
        // Called for its side effect: reading a policy makes the jar load its store. The returned
        // policy is not wanted here.
        acceptPolicy();
        return CookieJar::allCookies();
    }
    // Reads the list without triggering a load, so a test can see what an untouched jar holds.
    QList<QNetworkCookie> unloadedCookies() const { return CookieJar::allCookies(); }
    using CookieJar::setAllCookies;
    // Invokes save by name through the meta-object system, whatever its C++ access. The check only
    // says that the call could be made, not that the save worked; tests read the file or watch the
    // signals for that.
    void saveNow() { QVERIFY(QMetaObject::invokeMethod(this, "save")); }
    // The jar keeps its AutoSaver as a child object, which is how it is found here. Callers use
    // the pointer at once, so the jar must have one.
    AutoSaver *saver() const { return findChild<AutoSaver *>(); }
    // True from the change that schedules a save until that save has run. Tests flush earlier
    // changes with saveIfPending() first when they want to know whether one certain call scheduled
    // a save.
    bool savePending() const { return saver()->isPending(); }
    // The same side effect as in allCookies(), under a name that tells why a test wants it. A jar
    // that has not loaded writes nothing, so tests that set a list directly call this first.
    void load() { acceptPolicy(); }
};

// Builds one cookie from header text. A Max-Age is turned into an absolute expiry at the moment of
// parsing, so such a cookie's lifetime starts with this call.
QNetworkCookie cookie(const QByteArray &rawForm)
{
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(rawForm);
    // Text that parses to nothing gives a default cookie here, since value() does not fail on an
    // empty list; of several cookies only the first is returned.
    return parsed.value(0);
}

// Reduces cookies to "name=value" in list order, so that one comparison checks both content and
// order. Domain, path, expiry and flags are not compared this way.
QStringList valuesOf(const QList<QNetworkCookie> &cookies)
{
    QStringList values;
    for (const QNetworkCookie &c : cookies)
        values.append(QString::fromLatin1(c.name() + '=' + c.value()));
    return values;
}

// Gives an empty array both for an empty file and for one that cannot be opened. A test that must
// tell the two apart has to look for expected content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts exact bytes at a path. The file is closed when the function returns, so a jar created
// afterwards sees the whole content.
void writeFile(const QString &path, const QByteArray &content)
{
    // init() removes only the cookie file and does not create its folder, so the folder may not
    // exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed check returns from this helper only; QtTest records the failure, but the calling
    // test runs on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The settings layer's escaped text form of a value, as its INI writer produces it.
QByteArray iniEscaped(const QByteArray &text)
{
    QByteArray out;
    // Set as soon as one separator turns up. Unquoted, the settings reader would split the value
    // at a comma or end it at a semicolon.
    bool quote = false;
    bool escapeNextIfHex = false;
    for (const char c : text) {
        const uchar ch = uchar(c);
        if (c == ';' || c == ',' || c == '=')
            quote = true;
        // A numeric escape has no end mark, so a hex digit straight after one would be read as
        // part of it and must be escaped too. The entry length 97 in earlierShellFile shows it:
        // its bytes are 0, 0, 0, 0x61, and 0x61 is the letter "a", so it is written \x61 and not
        // "a" after the last \0.
        if (escapeNextIfHex && isxdigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            // Leaves the flag set, because the character just written is itself a numeric escape.
            // After \x61 the "s" of "sid" is no hex digit, so it goes out as it is and the flag is
            // cleared.
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
        case '\0':
            out += "\\0";
            escapeNextIfHex = true;
            break;
        // Letter escapes such as this one end after their letter, so a digit that follows is read
        // as itself and the flag stays clear.
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // Control bytes, 0x7f and all higher bytes go out in hex without leading zeros: 0x17
            // becomes \x17 and 0x02 becomes \x2. The varying length is why the next character has
            // to be looked at.
            if (ch <= 0x1f || ch >= 0x7f) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHex = true;
            } else {
                out += c;
            }
        }
    }
    // The quotes are added last, around text whose own quotes are already escaped.
    return quote ? '"' + out + '"' : out;
}

// A settings value of type "QList<QNetworkCookie>" holding `payload` as its data.
QByteArray cookieVariant(const QByteArray &payload)
{
    // The result still holds raw zero bytes and is not fit for an INI file until it has gone
    // through iniEscaped().
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The version is fixed so that the header comes out in the layout of the fixture, whatever Qt
    // runs the test.
    out.setVersion(QDataStream::Qt_4_0);
    out << quint32(127);
    // writeBytes() puts a 32-bit length first. The 22 counts the 21 characters of the type name
    // and the literal's closing zero byte, which gives the \x16 before the name and the \0 after
    // it in earlierShellFile.
    out.writeBytes("QList<QNetworkCookie>", 22);
    return "@Variant(" + data + payload + ')';
}

// Builds the data part of a stored list: the marker, the count, then each entry with its own
// length in front. The count is written as given and not taken from `entries`, so a test can
// announce five entries and supply two. The fixture's marker is 23, seen there as \x17.
QByteArray listPayload(quint32 marker, quint32 count, const QList<QByteArray> &entries)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << marker << count;
    for (const QByteArray &entry : entries)
        out << entry;
    return data;
}

// A cookie file as the earlier shell wrote it: two entries, the second holding two cookies.
const char earlierShellFile[] =
        R"ini([General]
cookies="@Variant(\0\0\0\x7f\0\0\0\x16QList<QNetworkCookie>\0\0\0\0\x17\0\0\0\x2\0\0\0\x61sid=s3ss10n; secure; HttpOnly; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.example.com; path=/\0\0\0\xa0pref=zh; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=www.example.com; path=/app\nlang=cn; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=www.example.com; path=/)"

[Exceptions]
block=tracker.example.net, ads.example.org
allow=@Invalid()
allowForSession=@Invalid()
)ini";

// The first entry of earlierShellFile without escaping. It is 97 bytes long, which is the \x61 in
// front of it there, and it must equal what toRawForm() gives for the loaded cookie.
const QByteArray sidRaw = "sid=s3ss10n; secure; HttpOnly; expires=Fri, 01-Jan-2100 00:00:00 GMT; "
                          "domain=.example.com; path=/";

// Filled by captureMessages() and never emptied by the handler, so a test clears it before it
// starts to capture.
QStringList capturedMessages;
// Not null exactly while captureMessages() is installed by a test; cleanup() goes by this to
// decide whether there is a handler to put back.
QtMessageHandler previousHandler = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedMessages.append(message);
    // Passing the message on keeps QtTest's own handler in the chain. Without it
    // QTest::ignoreMessage() would never see the message it waits for, and the test would fail.
    previousHandler(type, context, message);
}

} // namespace

// QtTest runs the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name without the ending, which then runs once for each row, with
// init() before and cleanup() after each run.
class tst_CookieJar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileLocation();
    void acceptPolicies_data();
    void acceptPolicies();
    void acceptAlwaysAppendsRefusedCookie();
    void oversizedCookies_data();
    void oversizedCookies();
    void oversizedFromServer();
    void timeLimit_data();
    void timeLimit();
    void keepUntilExit();
    void privateBrowsing();
    void removeCookies_data();
    void removeCookies();
    void removeCookieByIdentity_data();
    void removeCookieByIdentity();
    void storedCookiesForAMirror();
    void roundTrip();
    void earlierShellFileLoads();
    void writesTheEarlierLayout();
    void twoCookieEntry();
    void storedPathAfterSaveAndLoad_data();
    void storedPathAfterSaveAndLoad();
    void damagedFiles_data();
    void damagedFiles();
    void saveBeforeLoadWritesNothing();
    void failedSaveReportedAndRetried_data();
    void failedSaveReportedAndRetried();
    void expiredAndSessionNeverWritten();
    void policyStore_data();
    void policyStore();
    void policyThroughPropertySystem_data();
    void policyThroughPropertySystem();
    void propertiesThroughMetaObject();
    void ownerOnlyPermissions();
    void looserFileTightenedAtSave();
    void noCookieValueInLog();
    void limits_data();
    void limits();
    void floodFromManyHostsKeepsTheFew();
    void limitsAtLoad();
    void limitCountsDomainsAlike_data();
    void limitCountsDomainsAlike();
    void removalsFreePlaces_data();
    void removalsFreePlaces();
    void millionStoredCookies();
    void expiryReachesFile_data();
    void expiryReachesFile();
    void ipv6HostRoundTrip();
    void notRegularFileIsMissing();
    void staleTemporariesRemoved();
    void linkReplacedByFile_data();
    void linkReplacedByFile();
    void scriptWritesLeaveHttpOnly_data();
    void scriptWritesLeaveHttpOnly();
    void scriptWritesAfterHttpOnlyGone_data();
    void scriptWritesAfterHttpOnlyGone();
    void namelessRefused_data();
    void namelessRefused();

private:
    // Worked out at each call, because the folder depends on the standard paths, which must not be
    // asked for before the temporary home is in place.
    QString cookieFile() const { return CookieJar::cookieDirectory() + "/zelcookie.ini"; }
    // Made in initTestCase() and kept until the test object goes, so all tests share one home and
    // have to tidy up what init() does not remove.
    std::unique_ptr<TempHome> home;
};

// A failed check here makes QtTest skip all the tests, so none of them runs without a valid
// temporary home.
void tst_CookieJar::initTestCase()
{
    home = std::make_unique<TempHome>();
    QVERIFY(home->isValid());
}

// Gives each test, and each data row, a start without stored cookies or policies. Other files in
// the cookie folder are left alone, so a test that makes some removes them itself.
void tst_CookieJar::init()
{
    QFile::remove(cookieFile());
    QSettings settings;
    settings.clear();
    // Writes the cleared settings out at once instead of leaving it to the event loop.
    settings.sync();
}

// Runs after a failed test too. Tests that install captureMessages() rely on this, since a failing
// check returns before any line at their end.
void tst_CookieJar::cleanup()
{
    if (previousHandler) {
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
    }
}

// An empty jar writes a file as well, which is why it is enough to load and save here without
// setting a cookie.
void tst_CookieJar::fileLocation()
{
    TestJar jar;
#ifdef Q_OS_WIN
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
    // With an empty location the expected path would be "/zelcookie.ini", and the comparison below
    // would no longer say anything about the folder.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(jar.filePath(), expected + "/zelcookie.ini");
    // A save before the first load writes nothing, so without this line no file would appear.
    jar.load();
    jar.saveNow();
    QVERIFY(QFile::exists(expected + "/zelcookie.ini"));
}

// The rows pin down which list counts under which policy: the block list under AcceptAlways and
// AcceptOnlyFromSitesNavigatedTo, the two allow lists under AcceptNever. A host has to match an
// entry exactly, including case, and a subdomain does not match its parent.
void tst_CookieJar::acceptPolicies_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QStringList>("blocked");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("allowedForSession");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("stored");

    const int always = CookieJar::AcceptAlways;
    const int never = CookieJar::AcceptNever;
    const int navigated = CookieJar::AcceptOnlyFromSitesNavigatedTo;
    const QStringList none;
    const QStringList host {"example.com"};
    // Left unsorted on purpose, since the jar hands its lists back sorted. A lookup that relied on
    // the caller's order could miss "example.com" in the middle.
    const QStringList many {"zeta.test", "example.com", "alpha.test", "m.example.com", "b.test"};
    const QString url = "http://example.com/";

    QTest::newRow("navigated-accepts") << navigated << none << none << none << url << true;
    QTest::newRow("navigated-blocked-host") << navigated << host << none << none << url << false;
    QTest::newRow("navigated-blocked-in-long-unsorted-list")
            << navigated << many << none << none << url << false;
    // Sorted, the list runs alpha.test, b.test, example.com, m.example.com, zeta.test. "c.test"
    // falls between two entries, so a search that stops at the nearest neighbour must still notice
    // that it is not equal.
    QTest::newRow("navigated-host-absent-from-long-list")
            << navigated << many << none << none << "http://c.test/" << true;
    QTest::newRow("subdomain-of-blocked-host")
            << navigated << host << none << none << "http://www.example.com/" << true;
    QTest::newRow("leading-dot-entry-never-matches")
            << navigated << QStringList {".example.com"} << none << none << url << true;
    QTest::newRow("blocked-entry-is-case-sensitive")
            << navigated << QStringList {"Example.com"} << none << none << url << true;
    QTest::newRow("navigated-ignores-allow-lists")
            << navigated << none << QStringList {"other.test"} << none << url << true;
    QTest::newRow("always-accepts") << always << none << none << none << url << true;
    QTest::newRow("always-blocked-host") << always << host << none << none << url << false;
    QTest::newRow("never-refuses") << never << none << none << none << url << false;
    QTest::newRow("never-allowed-host") << never << none << host << none << url << true;
    QTest::newRow("never-allowed-in-long-list") << never << none << many << none << url << true;
    QTest::newRow("never-allowed-for-session-host") << never << none << none << host << url << true;
    QTest::newRow("never-subdomain-of-allowed-host")
            << never << none << host << host << "http://www.example.com/" << false;
    // The host is on both lists. Under AcceptNever the allow list alone decides, so the cookie is
    // taken.
    QTest::newRow("never-ignores-block-list") << never << host << host << none << url << true;
}

// Checks one offer in three ways that have to agree: the return value, what the jar would send
// back, and whether it signalled a change.
void tst_CookieJar::acceptPolicies()
{
    QFETCH(int, policy);
    QFETCH(QStringList, blocked);
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, allowedForSession);
    QFETCH(QString, url);
    QFETCH(bool, stored);

    TestJar jar;
    jar.setAcceptPolicy(CookieJar::AcceptPolicy(policy));
    jar.setBlockedCookies(blocked);
    jar.setAllowedCookies(allowed);
    jar.setAllowForSessionCookies(allowedForSession);
    // The setter sorts the list, so what comes back is compared with a sorted copy and not with
    // what was passed in.
    QStringList sorted = blocked;
    sorted.sort();
    QCOMPARE(jar.blockedCookies(), sorted);

    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    // Given a lifetime, so that the last check can notice if the cookie had been turned into a
    // session cookie.
    const QList<QNetworkCookie> offered {cookie("a=1; Max-Age=3600")};
    QCOMPARE(jar.setCookiesFromUrl(offered, QUrl(url)), stored);
    QCOMPARE(jar.cookiesForUrl(QUrl(url)).size(), stored ? 1 : 0);
    QCOMPARE(changed.count(), stored ? 1 : 0);
    if (stored) // the allow-for-session list does not turn cookies into session cookies
        QVERIFY(!jar.allCookies().constFirst().isSessionCookie());
}

// A cookie for .other.test offered by example.com fails the standard domain check. The default
// policy then drops it, while AcceptAlways adds it to the list all the same.
void tst_CookieJar::acceptAlwaysAppendsRefusedCookie()
{
    const QUrl url("http://example.com/");
    const QNetworkCookie foreign = cookie("f=1; Max-Age=3600; domain=.other.test");

    TestJar navigated;
    navigated.load();
    QVERIFY(!navigated.setCookiesFromUrl({foreign}, url));
    QVERIFY(navigated.allCookies().isEmpty());

    TestJar always;
    always.setAcceptPolicy(CookieJar::AcceptAlways);
    QVERIFY(always.setCookiesFromUrl({foreign}, url));
    // The second offer is appended as well and does not replace the first, so the list ends up
    // with two equal cookies. Code that looks cookies up by identity has to expect such
    // duplicates.
    QVERIFY(always.setCookiesFromUrl({foreign}, url));
    QCOMPARE(always.allCookies(), (QList<QNetworkCookie> {foreign, foreign}));
}

// The limit is 4096 bytes for name and value together: 1 + 4095 is kept and 1 + 4096 is refused.
// The pairs with a long name show that the name counts just as much as the value.
void tst_CookieJar::oversizedCookies_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("nameBytes");
    QTest::addColumn<int>("valueBytes");
    QTest::addColumn<bool>("stored");

    const int navigated = CookieJar::AcceptOnlyFromSitesNavigatedTo;
    QTest::newRow("4096-mostly-value") << navigated << 1 << 4095 << true;
    QTest::newRow("4097-mostly-value") << navigated << 1 << 4096 << false;
    QTest::newRow("4096-mostly-name") << navigated << 4095 << 1 << true;
    QTest::newRow("4097-mostly-name") << navigated << 4096 << 1 << false;
    // 2048 + 2049 makes 4097 although each part alone is far below the limit, so checking them one
    // by one would let this cookie in.
    QTest::newRow("4097-evenly-split") << navigated << 2048 << 2049 << false;
    QTest::newRow("10-MB-value") << navigated << 3 << 10 * 1024 * 1024 << false;
    // Refused, not forced in as the policy forces cookies that the standard acceptance refuses.
    QTest::newRow("4097-under-accept-always") << int(CookieJar::AcceptAlways) << 1 << 4096 << false;
    QTest::newRow("4096-under-accept-always") << int(CookieJar::AcceptAlways) << 1 << 4095 << true;
}

// A refused cookie must leave no trace but one debug message: no entry, no pending save and no
// signal. The second half offers it together with a small cookie.
void tst_CookieJar::oversizedCookies()
{
    QFETCH(int, policy);
    QFETCH(int, nameBytes);
    QFETCH(int, valueBytes);
    QFETCH(bool, stored);

    TestJar jar;
    jar.setAcceptPolicy(CookieJar::AcceptPolicy(policy));
    // Setting the policy may have scheduled a save. It is flushed here so that savePending()
    // further down speaks for the cookie alone.
    jar.saver()->saveIfPending();
    QNetworkCookie big(QByteArray(nameBytes, 'n'), QByteArray(valueBytes, 'v'));
    big.setExpirationDate(QDateTime::currentDateTime().addDays(1));
    // Named, cut when the name is long, and sized; the value never appears.
    const QRegularExpression refusal(
            "^CookieJar - Refused oversized cookie \"n{1,64}(\\.\\.\\.)?\" "
            "\"example.com\" \"\" "
            + QString::number(nameBytes + valueBytes) + " bytes$");
    // Has to be registered before the call that logs. It also works as a check, since QtTest fails
    // the test if the expected message never comes.
    if (!stored)
        QTest::ignoreMessage(QtDebugMsg, refusal);
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    const QUrl url("http://example.com/");
    QCOMPARE(jar.setCookiesFromUrl({big}, url), stored);
    QCOMPARE(jar.cookiesForUrl(url).size(), stored ? 1 : 0);
    QCOMPARE(jar.savePending(), stored);
    QCOMPARE(changed.count(), stored ? 1 : 0);

    // One oversized cookie does not cost the others offered with it.
    jar.removeCookies(QString(), QString());
    // Each registration covers one message, and the first was used up above, so the second refusal
    // needs its own.
    if (!stored)
        QTest::ignoreMessage(QtDebugMsg, refusal);
    QVERIFY(jar.setCookiesFromUrl({big, cookie("small=1; Max-Age=60")}, url));
    QStringList names;
    // Names can be thousands of bytes long, so five are compared: a long one becomes "nnnnn",
    // while "small" is five letters already and stays whole.
    for (const QNetworkCookie &c : jar.cookiesForUrl(url))
        names.append(QString::fromLatin1(c.name().left(5)));
    // Sorting takes the jar's sending order out of the comparison. The expected lists are in
    // sorted order already, as "n" and "nnnnn" come before "small".
    names.sort();
    const QString bigName = QString::fromLatin1(big.name().left(5));
    QCOMPARE(names, stored ? QStringList({bigName, "small"}) : QStringList {"small"});
}

// Sends the same limit through a real network reply, where Qt hands all Set-Cookie headers of the
// response to the jar.
void tst_CookieJar::oversizedFromServer()
{
    HttpServer server;
    HttpServer::Response response;
    response.body = "ok";
    // Names count here too: "big" has 3 + 4093 = 4096 bytes and just fits, "bigger" has 6 + 4091 =
    // 4097 and is refused, and "small" has to survive its neighbour.
    response.headers = {{"Set-Cookie", "big=" + QByteArray(4093, 'v') + "; Max-Age=60"},
                        {"Set-Cookie", "bigger=" + QByteArray(4091, 'v') + "; Max-Age=60"},
                        {"Set-Cookie", "small=1; Max-Age=60"}};
    server.setResponse("/set", response);
    QNetworkAccessManager manager;
    auto *jar = new TestJar;
    // The manager takes ownership of the jar, so it is created with new and not deleted here.
    manager.setCookieJar(jar);
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^CookieJar - Refused oversized cookie \"bigger\" "));
    QNetworkReply *reply = manager.get(QNetworkRequest(server.url("/set")));
    // Created after get() without missing the signal, since the reply finishes only once the event
    // loop runs, which happens in wait().
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait());
    reply->deleteLater();
    QStringList names;
    for (const QNetworkCookie &c : jar->cookiesForUrl(server.url("/")))
        names.append(QString::fromLatin1(c.name()));
    names.sort();
    QCOMPARE(names, (QStringList {"big", "small"}));
}

// Cookies beyond 90 days are shortened under KeepUntilTimeLimit and under no other row's
// conditions: 100 days is cut, 30 days stays, a session cookie gets no expiry, and KeepUntilExpire
// leaves the 100 days alone.
void tst_CookieJar::timeLimit_data()
{
    QTest::addColumn<int>("keep");
    QTest::addColumn<QByteArray>("rawForm");
    QTest::addColumn<bool>("capped");

    const int limit = CookieJar::KeepUntilTimeLimit;
    const QByteArray days100 = "a=1; Max-Age=" + QByteArray::number(100 * 86400);
    QTest::newRow("100-days-capped-at-90") << limit << days100 << true;
    QTest::newRow("30-days-unchanged")
            << limit << "a=1; Max-Age=" + QByteArray::number(30 * 86400) << false;
    QTest::newRow("session-unchanged") << limit << QByteArray("a=1") << false;
    QTest::newRow("expire-policy-keeps-100-days")
            << int(CookieJar::KeepUntilExpire) << days100 << false;
}

void tst_CookieJar::timeLimit()
{
    QFETCH(int, keep);
    QFETCH(QByteArray, rawForm);
    QFETCH(bool, capped);

    TestJar jar;
    jar.setKeepPolicy(CookieJar::KeepPolicy(keep));
    const QNetworkCookie offered = cookie(rawForm);
    // The jar works out "now plus 90 days" somewhere between this line and the same sum after the
    // call. The two values bracket its result, so the check needs no guessed tolerance.
    const QDateTime before = QDateTime::currentDateTime().addDays(90);
    QVERIFY(jar.setCookiesFromUrl({offered}, QUrl("http://example.com/")));
    const QDateTime after = QDateTime::currentDateTime().addDays(90);

    // With an empty list value() yields a default cookie, so a lost cookie shows up as a failed
    // comparison and not as an access past the end.
    const QNetworkCookie kept = jar.allCookies().value(0);
    if (capped) {
        QVERIFY2(kept.expirationDate() >= before && kept.expirationDate() <= after,
                 qPrintable(kept.expirationDate().toString(Qt::ISODateWithMs)));
    } else {
        QCOMPARE(kept.expirationDate(), offered.expirationDate());
        // Compared separately for the session row: the jar must not give a lifetime to a cookie
        // that came without one.
        QCOMPARE(kept.isSessionCookie(), offered.isSessionCookie());
    }
}

// Follows KeepUntilExit through a run: cookies from an earlier run are dropped at load, those set
// during the run can be saved, and those left at the end are gone from the file.
void tst_CookieJar::keepUntilExit()
{
    {
        TestJar jar;
        jar.load();
        QVERIFY(jar.setCookiesFromUrl({cookie("a=1; Max-Age=3600")}, QUrl("http://x.test/")));
    }
    // Policies are stored by the name of the enum value. The setting must be written before the
    // next jar is first used, because the jar reads it when it loads.
    QSettings().setValue("cookies/keepCookiesUntil", "KeepUntilExit");

    TestJar jar;
    // The first use of this jar, so the load happens here, and with it the dropping of the stored
    // a=1.
    QCOMPARE(jar.keepPolicy(), CookieJar::KeepUntilExit);
    QVERIFY2(jar.allCookies().isEmpty(), "the loaded list is dropped");
    QVERIFY(jar.setCookiesFromUrl({cookie("b=2; Max-Age=3600")}, QUrl("http://x.test/")));
    jar.saveNow(); // a save during the run still writes persistent cookies
    // The reader must not run under KeepUntilExit, since it would drop the list it loads and the
    // check could not tell what the file held.
    QSettings().setValue("cookies/keepCookiesUntil", "KeepUntilExpire");
    {
        TestJar reader;
        QCOMPARE(valuesOf(reader.allCookies()), QStringList {"b=2"});
    }
    QSettings().setValue("cookies/keepCookiesUntil", "KeepUntilExit");

    // Held by pointer so that the end of the run can be staged with reset() at a chosen moment,
    // before the file is read again.
    std::unique_ptr<TestJar> quitting(new TestJar);
    QCOMPARE(quitting->keepPolicy(), CookieJar::KeepUntilExit);
    QVERIFY(quitting->setCookiesFromUrl({cookie("c=3; Max-Age=3600")}, QUrl("http://x.test/")));
    // The destructor stands for quitting. It has to leave the file without c=3, although that
    // cookie still had an hour to live.
    quitting.reset();
    QSettings().setValue("cookies/keepCookiesUntil", "KeepUntilExpire");
    TestJar reader;
    QVERIFY2(reader.allCookies().isEmpty(), qPrintable(valuesOf(reader.allCookies()).join(',')));
}

// Private browsing hides the stored cookies and refuses new ones, but does not remove anything:
// the cookie from before is back once the mode ends.
void tst_CookieJar::privateBrowsing()
{
    const QUrl url("http://example.com/");
    {
        TestJar jar;
        QVERIFY(jar.setCookiesFromUrl({cookie("a=1; Max-Age=3600")}, url));
    }
    bool privateBrowsing = true;
    TestJar jar;
    // The jar asks this function again at each use. It captures the variable by reference, so
    // changing the variable later is enough and the jar is not told.
    jar.setPrivateBrowsingCheck([&privateBrowsing] { return privateBrowsing; });
    QVERIFY(jar.cookiesForUrl(url).isEmpty());
    QCOMPARE(valuesOf(jar.allCookies()), QStringList {"a=1"}); // loaded all the same
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    QVERIFY(!jar.setCookiesFromUrl({cookie("b=2; Max-Age=3600")}, url));
    QCOMPARE(changed.count(), 0);
    // Removal by URL picks from the cookies that would be sent there. None are sent in this mode,
    // so it finds nothing and a=1 stays.
    QVERIFY2(!jar.removeCookies(QString(), url.toString()), "no candidates under private browsing");
    privateBrowsing = false;
    QCOMPARE(valuesOf(jar.cookiesForUrl(url)), QStringList {"a=1"});
}

// The six cookies are set in removeCookies(). Name and URL each narrow the choice, both empty
// clears the jar, and both given remove a single cookie.
void tst_CookieJar::removeCookies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("result");

    const QString www = "http://www.example.com/";
    // Clearing empties the jar yet returns false, so the result cannot be used to learn whether
    // cookies were removed.
    QTest::newRow("no-name-no-url-clears") << ""
                                           << "" << QStringList() << false;
    QTest::newRow("name-only-every-domain-and-path") << "a"
                                                     << "" << QStringList {"b=4", "c=6"} << true;
    QTest::newRow("name-only-unknown-name")
            << "z"
            << "" << QStringList {"a=1", "a=2", "a=3", "b=4", "a=5", "c=6"} << false;
    QTest::newRow("url-only-everything-sent-there")
            << "" << www << QStringList {"a=3", "a=5", "c=6"} << true;
    QTest::newRow("url-only-nothing-sent-there")
            << ""
            << "http://unrelated.test/" << QStringList {"a=1", "a=2", "a=3", "b=4", "a=5", "c=6"}
            << false;
    // Both a=1 and a=2 would be sent there, but only the later of the two, a=2, is removed.
    QTest::newRow("name-and-url-removes-only-the-last")
            << "a" << www << QStringList {"a=1", "a=3", "b=4", "a=5", "c=6"} << true;
    // Here a=1, a=2 and a=3 all match. Sending order puts the longest path first, so a=3 would
    // lead there; it is removed because the last one in the jar's own order is meant.
    QTest::newRow("name-and-url-last-in-jar-order")
            << "a"
            << "http://www.example.com/other/x" << QStringList {"a=1", "a=2", "b=4", "a=5", "c=6"}
            << true;
    QTest::newRow("name-and-url-no-such-name")
            << "q" << www << QStringList {"a=1", "a=2", "a=3", "b=4", "a=5", "c=6"} << false;
}

void tst_CookieJar::removeCookies()
{
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(QStringList, remaining);
    QFETCH(bool, result);

    TestJar jar;
    jar.load();
    // Sets the list directly, without acceptance and without scheduling a save. The rows that
    // remove nothing depend on this, as they expect no pending save afterwards.
    jar.setAllCookies({
            cookie("a=1; Max-Age=3600; domain=.example.com; path=/"),
            cookie("a=2; Max-Age=3600; domain=www.example.com; path=/"),
            cookie("a=3; Max-Age=3600; domain=www.example.com; path=/other"),
            cookie("b=4; domain=.example.com; path=/"),
            cookie("a=5; Max-Age=3600; domain=other.test; path=/"),
            cookie("c=6; Max-Age=3600; domain=www.example.com; path=/elsewhere"),
    });

    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    QCOMPARE(jar.removeCookies(name, url), result);
    QCOMPARE(valuesOf(jar.allCookies()), remaining);
    // Every removal that changed the jar is saved soon after, not only with a later change.
    const bool removedAny = remaining.size() < 6;
    QCOMPARE(jar.savePending(), removedAny);
    // One signal for the whole call, however many cookies went: clearing six gives one, just as
    // removing a single cookie does.
    QCOMPARE(changed.count(), removedAny ? 1 : 0);
}

// Identity is name, domain and path. The first row's value differs from the stored a=2 and it is
// still removed; the other two rows change only the domain or the path and so pick another cookie
// or none.
void tst_CookieJar::removeCookieByIdentity_data()
{
    QTest::addColumn<QByteArray>("removed");
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("same-name-domain-path")
            << QByteArray("a=other; domain=www.example.com; path=/") << QStringList {"a=1", "a=3"};
    QTest::newRow("domain-cookie-not-host-cookie")
            << QByteArray("a=1; domain=.example.com; path=/") << QStringList {"a=2", "a=3"};
    QTest::newRow("other-path-untouched")
            << QByteArray("a=3; domain=www.example.com; path=/elsewhere")
            << QStringList {"a=1", "a=2", "a=3"};
}

// A second store that mirrors the jar drops one cookie exactly, whatever its value now.
void tst_CookieJar::removeCookieByIdentity()
{
    QFETCH(QByteArray, removed);
    QFETCH(QStringList, remaining);
    TestJar jar;
    jar.load();
    jar.setAllCookies({
            cookie("a=1; Max-Age=3600; domain=.example.com; path=/"),
            cookie("a=2; Max-Age=3600; domain=www.example.com; path=/"),
            cookie("a=3; Max-Age=3600; domain=www.example.com; path=/other"),
    });
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    const bool removedOne = remaining.size() < 3;
    // The result tells whether a matching cookie was held, and the pending save and the signal
    // have to agree with it.
    QCOMPARE(jar.removeCookie(cookie(removed)), removedOne);
    QCOMPARE(valuesOf(jar.allCookies()), remaining);
    QCOMPARE(jar.savePending(), removedOne);
    QCOMPARE(changed.count(), removedOne ? 1 : 0);
}

// What a mirror is handed: the whole list, loaded from the file first, private browsing or not.
void tst_CookieJar::storedCookiesForAMirror()
{
    const QUrl url("http://example.com/");
    {
        TestJar jar;
        QVERIFY(jar.setCookiesFromUrl({cookie("a=1; Max-Age=3600")}, url));
    }
    TestJar jar;
    // With the mode on, cookiesForUrl() would return nothing. storedCookies() has to ignore the
    // mode and, as the first use of this jar, load the file by itself.
    jar.setPrivateBrowsingCheck([] { return true; });
    QCOMPARE(valuesOf(jar.storedCookies()), QStringList {"a=1"});
}

// Everything the jar stores must come back in a new jar: cookies with all their attributes from
// the cookie file, both policies and the three host lists.
void tst_CookieJar::roundTrip()
{
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(10).addMSecs(0);
    QNetworkCookie full = cookie("full=v; secure; HttpOnly; domain=.example.com; path=/app");
    // Cut to whole seconds because the stored text form has no finer unit. With milliseconds left
    // in, the cookie read back would not equal this one.
    full.setExpirationDate(QDateTime::fromSecsSinceEpoch(expiry.toSecsSinceEpoch(), Qt::UTC));
    QNetworkCookie host = cookie("host=w");
    // Without a leading dot the cookie belongs to this host alone. The difference to
    // ".example.com" has to survive the file as well.
    host.setDomain("www.example.com");
    host.setPath("/");
    host.setExpirationDate(full.expirationDate());
    {
        TestJar jar;
        jar.load();
        jar.setAllCookies({full, host});
        // Given out of order, so the comparison below also shows that the sorted form is what gets
        // stored.
        jar.setBlockedCookies({"z.test", "a.test"});
        jar.setAllowedCookies({"allowed.test"});
        // An empty list must come back empty and not, for example, as a list holding one empty
        // string.
        jar.setAllowForSessionCookies({});
        jar.setAcceptPolicy(CookieJar::AcceptNever);
        jar.setKeepPolicy(CookieJar::KeepUntilTimeLimit);
    }
    TestJar jar;
    QCOMPARE(jar.allCookies(), (QList<QNetworkCookie> {full, host}));
    QCOMPARE(jar.blockedCookies(), (QStringList {"a.test", "z.test"}));
    QCOMPARE(jar.allowedCookies(), QStringList {"allowed.test"});
    QCOMPARE(jar.allowForSessionCookies(), QStringList());
    QCOMPARE(jar.acceptPolicy(), CookieJar::AcceptNever);
    QCOMPARE(jar.keepPolicy(), CookieJar::KeepUntilTimeLimit);
}

// Reads the file text above exactly as it stands, which guards the users' existing files against
// changes to the reader.
void tst_CookieJar::earlierShellFileLoads()
{
    writeFile(cookieFile(), earlierShellFile);
    TestJar jar;
    const QList<QNetworkCookie> cookies = jar.allCookies();
    // The file holds two entries but three cookies: the second entry has two, parted by a newline,
    // and they are kept in the order of the text.
    QCOMPARE(valuesOf(cookies), (QStringList {"sid=s3ss10n", "pref=zh", "lang=cn"}));
    QCOMPARE(cookies.at(0).toRawForm(), sidRaw);
    QVERIFY(cookies.at(0).isSecure() && cookies.at(0).isHttpOnly());
    QCOMPARE(cookies.at(1).path(), QStringLiteral("/app"));
    QCOMPARE(cookies.at(2).domain(), QStringLiteral("www.example.com"));
    QCOMPARE(cookies.at(2).expirationDate(), QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(jar.blockedCookies(), (QStringList {"ads.example.org", "tracker.example.net"}));
    QVERIFY(jar.allowedCookies().isEmpty());
    // Cookies with longer paths are sent first, so pref with "/app" moves ahead of sid. The two
    // with path "/" keep their order in the list.
    QCOMPARE(valuesOf(jar.cookiesForUrl(QUrl("https://www.example.com/app/x"))),
             (QStringList {"pref=zh", "sid=s3ss10n", "lang=cn"}));

    // The escaping used for the damaged-file cases reproduces the fixture byte for byte.
    const QByteArray payload = listPayload(
            23, 2,
            {sidRaw,
             "pref=zh; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=www.example.com; "
             "path=/app\nlang=cn; expires=Fri, 01-Jan-2100 00:00:00 GMT; "
             "domain=www.example.com; path=/"});
    // The newline at the end makes sure that the value stops there, so the built text is not
    // merely a beginning of the stored one.
    QVERIFY(QByteArray(earlierShellFile)
                    .contains("cookies=" + iniEscaped(cookieVariant(payload)) + '\n'));
}

// The other direction of earlierShellFileLoads(): what the jar writes now must match the earlier
// layout byte for byte, so that the older reader can go on using the file.
void tst_CookieJar::writesTheEarlierLayout()
{
    {
        TestJar jar;
        jar.load();
        // No save is asked for. The jar has been loaded, so its destructor writes the list when
        // the scope ends.
        jar.setAllCookies({cookie(sidRaw)});
    }
    const QByteArray expected
            = R"ini(cookies="@Variant(\0\0\0\x7f\0\0\0\x16QList<QNetworkCookie>\0\0\0\0\x17\0\0\0\x1\0\0\0\x61sid=s3ss10n; secure; HttpOnly; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.example.com; path=/)")ini";
    const QByteArray written = readAll(cookieFile());
    QVERIFY2(written.contains(expected + '\n'), written.constData());
}

// Works on the stream operators alone, without a jar or a file.
void tst_CookieJar::twoCookieEntry()
{
    const QByteArray payload = listPayload(23, 1,
                                           {"a=1; expires=Fri, 01-Jan-2100 00:00:00 GMT\nb=2; "
                                            "expires=Fri, 01-Jan-2100 00:00:00 GMT"});
    QDataStream in(payload);
    // The entry put in beforehand must vanish: reading replaces the content of the list and does
    // not add to it.
    QList<QNetworkCookie> list {cookie("stale=1")};
    in >> list;
    QCOMPARE(valuesOf(list), (QStringList {"a=1", "b=2"}));

    QByteArray written;
    QDataStream out(&written, QIODevice::WriteOnly);
    out << list;
    // Writing gives each cookie an entry of its own, so the one entry read above becomes two and
    // the count changes from 1 to 2.
    QCOMPARE(written,
             listPayload(23, 2,
                         {list.at(0).toRawForm(QNetworkCookie::Full),
                          list.at(1).toRawForm(QNetworkCookie::Full)}));
}

// Each row gives a stored entry, the path the first read yields, and the path left after one save
// and load.
void tst_CookieJar::storedPathAfterSaveAndLoad_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("readPath");
    QTest::addColumn<QString>("savedPath");

    // Whitespace that a NUL kept from the end of the field is trimmed once the path is a
    // field's end in its own raw form; the header syntax has no way to keep it.
    QTest::newRow("space-before-nul")
            << QByteArray("a=b; path=/x \0y", 16) << QStringLiteral("/x ") << QStringLiteral("/x");
    // The text holds a NUL, so its length has to be given. The 15 bytes are 13 up to and including
    // the vertical tab, the written NUL, and the literal's own closing zero.
    QTest::newRow("vertical-tab-before-nul")
            << QByteArray("a=b; path=/x\v\0", 15) << QStringLiteral("/x\v") << QStringLiteral("/x");
    // 0x1f and 0x7f stand at the end of the path but do not count as whitespace, so nothing is
    // trimmed and the path is stable from the start.
    QTest::newRow("control-characters-inside")
            << QByteArray("a=b; path=/\x01x\x1f\x7f") << QStringLiteral("/\x01x\x1f\x7f")
            << QStringLiteral("/\x01x\x1f\x7f");
    QTest::newRow("tab-inside") << QByteArray("a=b; path=/a\tb") << QStringLiteral("/a\tb")
                                << QStringLiteral("/a\tb");
}

// Traces a path such as "/x " through the cycles: the first read gives "/x ", the first rewrite
// stores "path=/x " without the NUL, and the second read trims it to "/x". From then on the bytes
// no longer change.
void tst_CookieJar::storedPathAfterSaveAndLoad()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, readPath);
    QFETCH(QString, savedPath);

    // One load and save: returns the list as it was read and leaves its stored form in
    // `rewritten`. Chaining calls feeds each result to the next.
    auto cycle = [](const QByteArray &stored, QByteArray *rewritten) {
        QDataStream in(stored);
        QList<QNetworkCookie> list;
        in >> list;
        QDataStream out(rewritten, QIODevice::WriteOnly);
        out << list;
        return list;
    };
    QByteArray first;
    const QList<QNetworkCookie> read = cycle(listPayload(23, 1, {entry}), &first);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.constFirst().path(), readPath);
    QByteArray second;
    const QList<QNetworkCookie> saved = cycle(first, &second);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.constFirst().path(), savedPath);
    // Only the path may change in the first cycle, so the name and the value are compared with the
    // first read.
    QCOMPARE(saved.constFirst().name(), read.constFirst().name());
    QCOMPARE(saved.constFirst().value(), read.constFirst().value());
    QByteArray third;
    cycle(second, &third);
    QCOMPARE(third, second); // settled after one save and load
}

// Each row gives the whole file, the cookies still to be had from it, and the number of parse
// warnings on the way. Where data breaks off, the entries read before that point are kept.
void tst_CookieJar::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("parseWarnings");

    const QByteArray a = "a=1; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.x.test; path=/";
    const QByteArray b = "b=2; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.x.test; path=/";
    auto file = [](const QByteArray &payload) {
        return "[General]\ncookies=" + iniEscaped(cookieVariant(payload)) + '\n';
    };
    QByteArray lengthBeyondData;
    {
        QDataStream out(&lengthBeyondData, QIODevice::WriteOnly);
        // Announces an entry of almost 2 GB with only 14 bytes behind it. The reader has to treat
        // the length as a claim and give up on the entry when the data ends.
        out << quint32(23) << quint32(1) << quint32(0x7ffffff0);
        lengthBeyondData += "a=1; Max-Age=5";
    }

    // The marker is checked before anything else: with 22 in place of 23, two good entries are
    // ignored.
    QTest::newRow("wrong-marker") << file(listPayload(22, 2, {a, b})) << QStringList() << 0;
    QTest::newRow("count-larger-than-data")
            << file(listPayload(23, 5, {a, b})) << QStringList {"a=1", "b=2"} << 0;
    // The count is also just a claim. It may end the reading early but must not decide how much
    // memory is set aside.
    QTest::newRow("huge-count") << file(listPayload(23, 0xffffffff, {a})) << QStringList {"a=1"}
                                << 0;
    QTest::newRow("count-smaller-than-data")
            << file(listPayload(23, 1, {a, b})) << QStringList {"a=1"} << 0;
    QTest::newRow("entry-length-beyond-data") << file(lengthBeyondData) << QStringList() << 0;
    // Six bytes hold the four of the marker and two of the four of the count.
    QTest::newRow("truncated-in-count")
            << file(listPayload(23, 1, {a}).left(6)) << QStringList() << 0;
    // The missing 20 bytes all belong to the second entry, so the first is still complete and is
    // kept.
    QTest::newRow("truncated-in-entry")
            << file(listPayload(23, 2, {a, b}).chopped(20)) << QStringList {"a=1"} << 0;
    // Of the two entries without a cookie only "garbage" causes a warning; the empty one is
    // skipped silently. The good entry behind them must still be reached.
    QTest::newRow("unparsable-entry-skipped")
            << file(listPayload(23, 3, {"garbage", QByteArray(), b})) << QStringList {"b=2"} << 1;
    QTest::newRow("empty-payload") << file(QByteArray()) << QStringList() << 0;
    QTest::newRow("not-a-variant")
            << QByteArray("[General]\ncookies=hello\n") << QStringList() << 0;
    QTest::newRow("byte-array-value")
            << QByteArray("[General]\ncookies=@ByteArray(abc)\n") << QStringList() << 0;
    // Given with its length, as the bytes include zeros that would otherwise end the text early.
    QTest::newRow("garbage-file") << QByteArray("\x01\xff[=\n\\\"@Variant(\0\0\0\x7f", 19)
                                  << QStringList() << 0;
    QTest::newRow("empty-file") << QByteArray() << QStringList() << 0;
}

void tst_CookieJar::damagedFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    QFETCH(int, parseWarnings);

    writeFile(cookieFile(), file);
    // The text is matched in full, so a warning that went on to quote the damaged entry would not
    // pass as this one.
    for (int i = 0; i < parseWarnings; ++i)
        QTest::ignoreMessage(QtWarningMsg, "CookieJar: Unable to parse saved cookie:");
    TestJar jar;
    QCOMPARE(valuesOf(jar.allCookies()), expected);
    // A damaged file is replaced by a sound one at the next save.
    jar.saveNow();
    // Reads what the save just wrote. The same cookies must come back, now from a file the jar has
    // written itself.
    TestJar reader;
    QCOMPARE(valuesOf(reader.allCookies()), expected);
}

// A jar that was never loaded does not know what the file holds. Writing its empty list would wipe
// the stored cookies, so neither save nor destructor may touch the file.
void tst_CookieJar::saveBeforeLoadWritesNothing()
{
    writeFile(cookieFile(), earlierShellFile);
    {
        TestJar jar;
        // Called on the unloaded jar, so the save that follows has a clear behind it and still
        // must not write.
        jar.clear();
        jar.saveNow();
        QCOMPARE(readAll(cookieFile()), QByteArray(earlierShellFile));
        QCOMPARE(jar.unloadedCookies().size(), 0);
    }
    QCOMPARE(readAll(cookieFile()), QByteArray(earlierShellFile)); // nor does the destructor
    TestJar jar;
    QCOMPARE(jar.allCookies().size(), 3);
}

// Makes a path unusable for a save, in ways that hold for root too but the read-only folder,
// and undoes it. The file size limit stands in for a full disk: writes are cut short the same way.
class Breakage
{
public:
    // The first two put the wrong kind of thing at the path: a file where a folder is needed, or a
    // folder where a file is needed. The other two leave the path as it is and restrict writing.
    enum Kind { FileInPlace, FolderInPlace, ReadOnlyFolder, FullDisk };
    // Nothing is changed until apply() is called, and only undo() puts things back; there is no
    // clean-up at destruction.
    Breakage(const QString &path, Kind kind) : path(path), kind(kind) { }
    bool apply()
    {
        switch (kind) {
        case ReadOnlyFolder:
            // Reading and searching stay allowed, so the file inside can still be read, but no new
            // entry can be created in the folder.
            return QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        case FullDisk:
#ifdef Q_OS_UNIX
        {
            // Anything larger than the file there now is cut short.
            ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &previousLimit);
            // Only the soft limit in the copy is lowered. The hard limit stays as it was, which is
            // what lets undo() raise the soft one again without special rights.
            struct rlimit limit = previousLimit;
            // The present size becomes the limit for any file. The next save holds one more cookie
            // and is longer, so its end is cut off.
            limit.rlim_cur = rlim_t(QFileInfo(path).size());
            // A missing or empty file has size 0. That is reported as a failure to apply, since
            // the limit would then stop every write and not just a longer one.
            return limit.rlim_cur > 0 && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
#else
            return false;
#endif
        case FileInPlace:
        case FolderInPlace:
            break;
        }
        // What was there is moved aside and not deleted, so undo() can bring the last good file or
        // folder back unchanged. A path that does not exist is simply filled.
        if (QFileInfo::exists(path) && !QFile::rename(path, path + ".away"))
            return false;
        if (kind == FolderInPlace)
            return QDir().mkdir(path);
        QFile file(path);
        // Opening for writing creates the file, and it is closed, empty, when the function
        // returns.
        return file.open(QIODevice::WriteOnly);
    }
    bool undo()
    {
        switch (kind) {
        case ReadOnlyFolder:
            return QFile::setPermissions(path,
                                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        case FullDisk:
#ifdef Q_OS_UNIX
            return ::setrlimit(RLIMIT_FSIZE, &previousLimit) == 0;
#else
            return false;
#endif
        case FileInPlace:
        case FolderInPlace:
            break;
        }
        // rmdir() succeeds only on an empty folder, so a save that had written something into the
        // substitute folder would show up as a failed undo.
        const bool removed = kind == FolderInPlace ? QDir().rmdir(path) : QFile::remove(path);
        // Nothing was moved aside if the path was free before, so a missing ".away" is not an
        // error.
        return removed
                && (!QFileInfo::exists(path + ".away") || QFile::rename(path + ".away", path));
    }

private:
    QString path;
    Kind kind;
#ifdef Q_OS_UNIX
    // Filled by apply() and put back by undo(), so the two must be called in that order; before
    // apply() it holds zeros.
    struct rlimit previousLimit = {};
#endif
};

// The paths are asked for here, when the temporary home is already in place. The policyStore
// column tells which of the two stores is hit: the cookie file or the settings file.
void tst_CookieJar::failedSaveReportedAndRetried_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("policyStore");
    QTest::addColumn<QString>("reason");

    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString cookieDir = CookieJar::cookieDirectory();
    const QString policyDir = QFileInfo(QSettings().fileName()).path();
    QTest::newRow("cookie-folder-is-a-file")
            << cookieDir << int(Breakage::FileInPlace) << false << "is not a folder";
    // Replaces the data root, a folder further up, so the cookie folder cannot even be created.
    QTest::newRow("cookie-folder-below-a-file")
            << data << int(Breakage::FileInPlace) << false << "cannot create the folder";
    QTest::newRow("cookie-file-is-a-folder")
            << cookieDir + "/zelcookie.ini" << int(Breakage::FolderInPlace) << false
            << "not a regular file";
    QTest::newRow("cookie-folder-read-only")
            << cookieDir << int(Breakage::ReadOnlyFolder) << false << "cannot create";
    QTest::newRow("disk-full") << cookieDir + "/zelcookie.ini" << int(Breakage::FullDisk) << false
                               << "cut short";
    // The cookie file is untouched by this one, so its save goes through while the policies cannot
    // be written.
    QTest::newRow("policy-folder-is-a-file")
            << policyDir << int(Breakage::FileInPlace) << true << "could not write";
}

// Breaks one store twice. After the first failure the next change has to save everything, and
// after the second the destructor has to.
void tst_CookieJar::failedSaveReportedAndRetried()
{
    QFETCH(QString, broken);
    QFETCH(int, kind);
    QFETCH(bool, policyStore);
    QFETCH(QString, reason);
#ifdef Q_OS_UNIX
    if (kind == Breakage::ReadOnlyFolder && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder");
#else
    if (kind == Breakage::FullDisk)
        QSKIP("POSIX file size limits only");
#endif
    const QUrl url("http://x.test/");
    const QString warnedFile = policyStore ? QSettings().fileName() : cookieFile();
    // The path is escaped since its dots would otherwise match any character. The warning has to
    // name the file that failed and a reason that fits the row.
    const QRegularExpression warning("^CookieJar: Unable to save "
                                     + QRegularExpression::escape(warnedFile) + ": .*" + reason);
    // Held by pointer so that the save at quit can be triggered with reset() while the test goes
    // on.
    std::unique_ptr<TestJar> jar(new TestJar);
    QVERIFY(jar->setCookiesFromUrl({cookie("a=1; Max-Age=3600")}, url));
    // Leaves a good file with a=1 before anything is broken, and keeps this first save out of the
    // spies created below.
    jar->saver()->saveIfPending();
    Breakage breakage(broken, Breakage::Kind(kind));
    QSignalSpy failed(jar.get(), &CookieJar::saveFailed);
    QSignalSpy succeeded(jar.get(), &CookieJar::saveSucceeded);

    // A failing save warns, keeps everything in memory and leaves the last good file.
    QVERIFY(breakage.apply());
    QVERIFY(jar->setCookiesFromUrl({cookie("b=2; Max-Age=3600")}, url));
    // Together with the new cookie this gives both stores something to write, so the row's
    // breakage is met whichever of them it hits.
    jar->setAcceptPolicy(CookieJar::AcceptAlways);
    QTest::ignoreMessage(QtWarningMsg, warning);
    jar->saver()->saveIfPending();
    // Only the cookie file's save is the user's concern.
    QCOMPARE(failed.count(), policyStore ? 0 : 1);
    QCOMPARE(succeeded.count(), policyStore ? 1 : 0);
    QVERIFY(breakage.undo());
    QCOMPARE(valuesOf(jar->allCookies()), (QStringList {"a=1", "b=2"}));
    QCOMPARE(jar->acceptPolicy(), CookieJar::AcceptAlways);
    // A separate jar reads the disk. With the cookie file broken it still holds a=1 alone; with
    // only the policies broken b=2 has been written too.
    QCOMPARE(valuesOf(TestJar().allCookies()),
             policyStore ? QStringList({"a=1", "b=2"}) : QStringList {"a=1"});

    // The next change saves all of it.
    QVERIFY(jar->setCookiesFromUrl({cookie("c=3; Max-Age=3600")}, url));
    QVERIFY(jar->savePending());
    jar->saver()->saveIfPending();
    // In the policy row the cookie file was also saved during the breakage, so this is its second
    // success. In the others it is the first.
    QCOMPARE(succeeded.count(), policyStore ? 2 : 1);
    QCOMPARE(valuesOf(TestJar().allCookies()), (QStringList {"a=1", "b=2", "c=3"}));
    // The policy was not changed again after the failed save, so it can only be here because it
    // stayed marked for writing.
    QCOMPARE(QSettings().value("cookies/acceptCookies").toString(), QString("AcceptAlways"));

    // So does the save at quit, after a failed one.
    QVERIFY(breakage.apply());
    QVERIFY(jar->setCookiesFromUrl({cookie("d=4; Max-Age=3600")}, url));
    jar->setAcceptPolicy(CookieJar::AcceptNever);
    QTest::ignoreMessage(QtWarningMsg, warning);
    jar->saver()->saveIfPending();
    // The path must work again before the jar goes, since the save in its destructor is the one
    // under test.
    QVERIFY(breakage.undo());
    jar.reset();
    QCOMPARE(valuesOf(TestJar().allCookies()), (QStringList {"a=1", "b=2", "c=3", "d=4"}));
    QCOMPARE(QSettings().value("cookies/acceptCookies").toString(), QString("AcceptNever"));
}

// Separates two reasons for not writing a cookie: an expired one leaves the jar for good, while a
// session cookie stays in memory and is just kept out of the file.
void tst_CookieJar::expiredAndSessionNeverWritten()
{
    TestJar jar;
    jar.load();
    QNetworkCookie expired = cookie("gone=1; domain=.x.test; path=/");
    expired.setExpirationDate(QDateTime::currentDateTime().addSecs(-60));
    // Set directly, because setCookiesFromUrl() takes an expired cookie as an order to delete and
    // would never store it.
    jar.setAllCookies({cookie("kept=1; Max-Age=3600; domain=.x.test; path=/"),
                       cookie("session=1; domain=.x.test; path=/"), expired});
    QCOMPARE(jar.allCookies().size(), 3); // the purge waits for a save

    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    jar.saveNow();
    QCOMPARE(valuesOf(jar.allCookies()), (QStringList {"kept=1", "session=1"}));
    // The purge changes what callers see in the jar, so it has to be signalled, once.
    QCOMPARE(changed.count(), 1);

    TestJar reader;
    QCOMPARE(valuesOf(reader.allCookies()), QStringList {"kept=1"});
}

// An invalid QVariant stands for a key that is not there at all, as opposed to the row with empty
// text.
void tst_CookieJar::policyStore_data()
{
    QTest::addColumn<QVariant>("accept");
    QTest::addColumn<QVariant>("keep");
    QTest::addColumn<int>("expectedAccept");
    QTest::addColumn<int>("expectedKeep");

    QTest::newRow("absent-gives-defaults")
            << QVariant() << QVariant() << int(CookieJar::AcceptOnlyFromSitesNavigatedTo)
            << int(CookieJar::KeepUntilExpire);
    QTest::newRow("named-values") << QVariant("AcceptAlways") << QVariant("KeepUntilTimeLimit")
                                  << int(CookieJar::AcceptAlways)
                                  << int(CookieJar::KeepUntilTimeLimit);
    QTest::newRow("empty-text-gives-defaults")
            << QVariant("") << QVariant("") << int(CookieJar::AcceptOnlyFromSitesNavigatedTo)
            << int(CookieJar::KeepUntilExpire);
    // "acceptalways" differs from a real name only in case, which is enough to make it unknown and
    // give the default.
    QTest::newRow("unknown-names-give-defaults")
            << QVariant("acceptalways") << QVariant("Forever")
            << int(CookieJar::AcceptOnlyFromSitesNavigatedTo) << int(CookieJar::KeepUntilExpire);
}

void tst_CookieJar::policyStore()
{
    QFETCH(QVariant, accept);
    QFETCH(QVariant, keep);
    QFETCH(int, expectedAccept);
    QFETCH(int, expectedKeep);
    {
        QSettings settings;
        // Storing an invalid value would still create the key, and the row is meant to test its
        // absence.
        if (accept.isValid())
            settings.setValue("cookies/acceptCookies", accept);
        if (keep.isValid())
            settings.setValue("cookies/keepCookiesUntil", keep);
    }
    TestJar jar;
    QCOMPARE(int(jar.acceptPolicy()), expectedAccept);
    QCOMPARE(int(jar.keepPolicy()), expectedKeep);
}

// Values arrive as plain integers here, which the type system does not hold to the names of the
// enum, so the jar itself has to check the range.
void tst_CookieJar::policyThroughPropertySystem_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("refused");

    // Both start as AcceptAlways and KeepUntilTimeLimit, neither of them the default.
    QTest::newRow("accept-in-range") << QByteArray("acceptPolicy") << 1 << "AcceptNever" << false;
    // AcceptPolicy has three names, so 3 is the first number past them.
    QTest::newRow("accept-just-above") << QByteArray("acceptPolicy") << 3 << "AcceptAlways" << true;
    QTest::newRow("accept-negative") << QByteArray("acceptPolicy") << -1 << "AcceptAlways" << true;
    QTest::newRow("keep-in-range") << QByteArray("keepPolicy") << 1 << "KeepUntilExit" << false;
    QTest::newRow("keep-just-above")
            << QByteArray("keepPolicy") << 3 << "KeepUntilTimeLimit" << true;
    QTest::newRow("keep-int-max") << QByteArray("keepPolicy") << std::numeric_limits<int>::max()
                                  << "KeepUntilTimeLimit" << true;
}

// A refused number must change nothing: the property keeps its value, no save is scheduled and the
// stored name stays the same.
void tst_CookieJar::policyThroughPropertySystem()
{
    QFETCH(QByteArray, property);
    QFETCH(int, value);
    QFETCH(QString, expected);
    QFETCH(bool, refused);

    const QString key
            = property == "acceptPolicy" ? "cookies/acceptCookies" : "cookies/keepCookiesUntil";
    const QMetaEnum meta = property == "acceptPolicy"
            ? QMetaEnum::fromType<CookieJar::AcceptPolicy>()
            : QMetaEnum::fromType<CookieJar::KeepPolicy>();
    {
        TestJar jar;
        jar.setAcceptPolicy(CookieJar::AcceptAlways);
        jar.setKeepPolicy(CookieJar::KeepUntilTimeLimit);
        // Flushes the two policies set above, so that a pending save further down can come only
        // from setProperty().
        jar.saver()->saveIfPending();
        if (refused) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^CookieJar: Ignoring (accept|keep) policy "
                                                    + QString::number(value) + ", "));
        }
        // True for the refused rows as well: Qt reports whether the property could be written with
        // this type, not whether the setter liked the value. The refusal shows in the warning and
        // in the value read back.
        QVERIFY(jar.setProperty(property.constData(), value));
        QCOMPARE(QString::fromLatin1(meta.valueToKey(jar.property(property.constData()).toInt())),
                 expected);
        QCOMPARE(jar.savePending(), !refused);
    }
    // Read after the jar has gone, so a change that waited for the destructor to be written would
    // be seen too.
    QCOMPARE(QSettings().value(key).toString(), expected);
}

void tst_CookieJar::propertiesThroughMetaObject()
{
    TestJar jar;
    const QMetaObject *meta = jar.metaObject();
    const QStringList names {"acceptPolicy", "keepPolicy", "blockedCookies", "allowedCookies",
                             "allowForSessionCookies"};
    for (const QString &name : names) {
        // An unknown name gives index -1 and an invalid property, for which isReadable() is false,
        // so a renamed property fails the next check under its old name.
        const QMetaProperty property = meta->property(meta->indexOfProperty(name.toLatin1()));
        QVERIFY2(property.isReadable() && property.isWritable() && property.isStored()
                         && property.isScriptable() && property.isDesignable(),
                 qPrintable(name));
    }
    // Qt turns the text into the enum value by its name, so the names are part of the interface
    // and not only the numbers.
    QVERIFY(jar.setProperty("acceptPolicy", "AcceptNever"));
    QCOMPARE(jar.acceptPolicy(), CookieJar::AcceptNever);
    QVERIFY(jar.setProperty("keepPolicy", "KeepUntilExit"));
    QCOMPARE(jar.keepPolicy(), CookieJar::KeepUntilExit);
    QVERIFY(jar.setProperty("blockedCookies", QStringList {"b.test", "a.test"}));
    QCOMPARE(jar.property("blockedCookies").toStringList(), (QStringList {"a.test", "b.test"}));
    const QMetaEnum keep = QMetaEnum::fromType<CookieJar::KeepPolicy>();
    QCOMPARE(keep.valueToKey(CookieJar::KeepUntilTimeLimit), "KeepUntilTimeLimit");
    QCOMPARE(QMetaEnum::fromType<CookieJar::AcceptPolicy>().keyCount(), 3);
    // The stored value names its type as text. Unless this name leads to the same type id, the
    // cookie list cannot be read back from the file.
    QCOMPARE(QMetaType::type("QList<QNetworkCookie>"), qMetaTypeId<QList<QNetworkCookie>>());
}

// Cookies may log a user in, so the file and each folder the jar creates for it must be closed to
// everyone but the owner, whatever the process allows by default.
void tst_CookieJar::ownerOnlyPermissions()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX modes only");
#else
    // Every folder from the data root down is made by the jar here.
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Deletes the whole data root, which rests on the standard paths pointing into the temporary
    // home. Folders left by earlier tests would keep the modes they already had.
    QDir(root).removeRecursively();
    // With an empty mask the system takes nothing away from the modes asked for, so 0700 and 0600
    // can only come from the jar. The old mask is put back before the checks, which may return
    // early.
    const mode_t previousMask = ::umask(0);
    {
        TestJar jar;
        jar.load();
        jar.setAllCookies({cookie("s=1; Max-Age=3600; domain=.x.test; path=/")});
        jar.saveNow();
    }
    ::umask(previousMask);
    // Qt reports the rights of the owner and of the current user separately, and here the two are
    // the same person, so both pairs appear.
    QCOMPARE(QFileInfo(cookieFile()).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser);
    // Climbs from the cookie folder to the data root and includes it. Each parent's path is
    // shorter, so the loop stops with the first folder above the root.
    for (QString dir = CookieJar::cookieDirectory(); dir.size() >= root.size();
         dir = QFileInfo(dir).path()) {
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(dir).constData(), &info) == 0);
        QVERIFY2((info.st_mode & 0777) == 0700,
                 qPrintable(dir + ' ' + QString::number(info.st_mode & 0777, 8)));
    }
    // Hidden files are listed too, so a temporary file left by the save would be found whatever
    // its name.
    const QStringList leftovers
            = QDir(CookieJar::cookieDirectory()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(leftovers, QStringList {"zelcookie.ini"});
#endif
}

void tst_CookieJar::looserFileTightenedAtSave()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX modes only");
#else
    writeFile(cookieFile(), earlierShellFile);
    // Readable by group and others, as a file made by other means might be. The save has to narrow
    // this and must not carry the old mode over.
    QVERIFY(QFile::setPermissions(cookieFile(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                          | QFile::ReadOther));
    TestJar jar;
    QCOMPARE(jar.allCookies().size(), 3);
    jar.saveNow();
    struct stat info;
    QVERIFY(::stat(QFile::encodeName(cookieFile()).constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);
#endif
}

// Leads a marked value down each path that logs: an unreadable entry, an accepted cookie, a
// refused one, and deletion by name and by URL. None of the marks may turn up in the log.
void tst_CookieJar::noCookieValueInLog()
{
    // Turns the debug messages on. Without them the log would be nearly empty and the search for
    // the values would prove nothing.
    QLoggingCategory::setFilterRules(QStringLiteral("ostrelle.cookies.debug=true"));
    capturedMessages.clear();
    previousHandler = qInstallMessageHandler(captureMessages);

    // The first entry has no "=", so it cannot be parsed and goes through the warning. The second
    // is a good cookie that is deleted by name later.
    writeFile(cookieFile(),
              "[General]\ncookies="
                      + iniEscaped(cookieVariant(listPayload(
                              23, 2,
                              {"secretvalue1",
                               "k=secretvalue2; Max-Age=3600; domain=.x.test; path=/"})))
                      + '\n');
    QTest::ignoreMessage(QtWarningMsg, "CookieJar: Unable to parse saved cookie:");
    {
        TestJar jar;
        jar.load();
        QVERIFY(jar.setCookiesFromUrl({cookie("n=secretvalue3; Max-Age=3600")},
                                      QUrl("http://x.test/")));
        QVERIFY(!jar.setCookiesFromUrl({cookie("o=secretvalue4" + QByteArray(5000, 'x'))},
                                       QUrl("http://x.test/")));
        QVERIFY(jar.removeCookies("k", QString()));
        QVERIFY(jar.removeCookies("n", "http://x.test/"));
    }
    // Put back before the checks, since a failing one returns at once and the filter would stay on
    // for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
    const QString log = capturedMessages.join('\n');
    // Shows first that the interesting messages were really logged; only then does the absence of
    // the values mean something.
    QVERIFY2(log.contains("CookieJar - Deleted") && log.contains("startcookie()")
                     && log.contains("Refused oversized cookie"),
             qPrintable(log.left(2000)));
    QVERIFY2(!log.contains("secretvalue"), qPrintable(log.left(2000)));
}

// 181 and 200 cookies meet the limit of 180 for one domain. In the last row 20 hosts with 151 each
// make 3020; no host passes 180, so only the limit of 3000 in all takes effect.
void tst_CookieJar::limits_data()
{
    QTest::addColumn<int>("hosts");
    QTest::addColumn<int>("perHost");
    QTest::addColumn<bool>("oneCall");
    QTest::addColumn<int>("kept");

    QTest::newRow("one-domain-one-call") << 1 << 181 << true << 180;
    QTest::newRow("one-domain-many-calls") << 1 << 200 << false << 180;
    QTest::newRow("in-all-across-domains") << 20 << 151 << false << 3000;
}

// Whatever path sets them (Set-Cookie, document.cookie, zel.setcookie all end here).
void tst_CookieJar::limits()
{
    QFETCH(int, hosts);
    QFETCH(int, perHost);
    QFETCH(bool, oneCall);
    QFETCH(int, kept);
    TestJar jar;
    jar.load();
    // Over the limit in all, every host here holds as many: each keeps its newest share.
    const int share = kept / hosts;
    QStringList expected;
    for (int h = 0; h < hosts; ++h) {
        const QUrl url(QStringLiteral("http://h%1.test/").arg(h));
        QList<QNetworkCookie> batch;
        for (int i = 0; i < perHost; ++i) {
            // Host and number are both in the name, so the final list shows exactly which cookies
            // were dropped. With 151 per host and a share of 150, only number 0 of each is missing
            // from the expected list.
            batch.append(cookie(QStringLiteral("c%1_%2=v; Max-Age=3600").arg(h).arg(i).toLatin1()));
            if (i >= perHost - share)
                expected.append(QStringLiteral("c%1_%2=v").arg(h).arg(i));
            // The rows with many calls offer one cookie at a time, so the limit is met over and
            // over and not once at the end of a batch.
            if (!oneCall) {
                QVERIFY(jar.setCookiesFromUrl(batch, url));
                batch.clear();
            }
        }
        if (oneCall)
            QVERIFY(jar.setCookiesFromUrl(batch, url));
    }
    // The newest stay, in the order they were set.
    QCOMPARE(valuesOf(jar.allCookies()), expected);
    QVERIFY(jar.savePending());

    // A replaced cookie counts as new: the next one evicts the cookie set after it.
    if (hosts == 1) {
        const QUrl url("http://h0.test/");
        const QString oldest = valuesOf(jar.allCookies()).first();
        const QString second = valuesOf(jar.allCookies()).at(1);
        // Setting the same name again moves the cookie to the end of the list, which leaves the
        // former second one as the oldest.
        QVERIFY(jar.setCookiesFromUrl({cookie(oldest.toLatin1() + "; Max-Age=3600")}, url));
        QVERIFY(jar.setCookiesFromUrl({cookie("newest=v; Max-Age=3600")}, url));
        const QStringList now = valuesOf(jar.allCookies());
        QCOMPARE(now.size(), 180);
        QVERIFY2(now.contains(oldest) && !now.contains(second),
                 qPrintable(now.mid(0, 3).join(',')));
    }
}

// The service's few cookies, set first, survive a page that fills the jar from many hosts.
void tst_CookieJar::floodFromManyHostsKeepsTheFew()
{
    // 17 hosts with 180 cookies make 3060, and with the two set first 3062, so 62 have to go.
    // Those two are the oldest of all and would be the first to go by age alone; the places must
    // come from the crowded hosts.
    TestJar jar;
    jar.load();
    const QUrl service("http://ops.test/");
    QVERIFY(jar.setCookiesFromUrl(
            {cookie("sid=login; Max-Age=3600"), cookie("lang=zh; Max-Age=3600")}, service));
    for (int h = 0; h < 17; ++h) {
        QList<QNetworkCookie> batch;
        for (int i = 0; i < CookieJar::maxCookiesPerDomain; ++i)
            batch.append(cookie(QStringLiteral("f%1=v; Max-Age=3600").arg(i).toLatin1()));
        QVERIFY(jar.setCookiesFromUrl(batch,
                                      QUrl(QStringLiteral("http://a%1.flood.test/").arg(h))));
    }
    QCOMPARE(jar.allCookies().size(), CookieJar::maxCookies);
    QCOMPARE(valuesOf(jar.cookiesForUrl(service)), QStringList({"sid=login", "lang=zh"}));
}

// 201 cookies are stored, 200 of them for one domain. Loading keeps the newest 180 of those and
// the single one of the other domain, so the first 20 entries are gone and the rest keep their
// order.
void tst_CookieJar::limitsAtLoad()
{
    QList<QNetworkCookie> stored;
    for (int i = 0; i < 200; ++i)
        stored.append(
                cookie("c" + QByteArray::number(i)
                       + "=v; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.a.test; path=/"));
    stored.append(cookie("other=v; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=b.test; path=/"));
    {
        TestJar jar;
        jar.load();
        jar.setAllCookies(stored); // past the acceptance, as an old file would hold them
        jar.saveNow();
    }
    QTest::ignoreMessage(QtWarningMsg,
                         "CookieJar: The cookie file holds more cookies than kept (180 for one "
                         "domain, 3000 in all); 20 of the oldest were dropped");
    TestJar jar;
    QCOMPARE(jar.allCookies(), stored.mid(20));
    // The trimmed list is written back, in the same format.
    QVERIFY(jar.savePending());
    jar.saver()->saveIfPending();
    QVERIFY(readAll(cookieFile())
                    .contains("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x16QList<QNetworkCookie>"));
    QCOMPARE(TestJar().allCookies(), stored.mid(20));
}

// `held` is the domain of the 180 cookies that fill the limit, `domain` that of one more. The last
// column says whether the two count as the same domain.
void tst_CookieJar::limitCountsDomainsAlike_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("evicts");

    // An empty domain: the cookies of the host itself.
    QTest::newRow("other-case") << QString() << "A.Test" << true;
    QTest::newRow("leading-dot-other-case") << QString() << ".A.TEST" << true;
    QTest::newRow("non-ascii-other-case")
            << QString::fromUtf8("\xc3\xa4.test") << QString::fromUtf8(".\xc3\x84.TEST") << true;
    // The Kelvin sign is a letter of its own that folds to a plain "k", so the comparison must
    // fold case by the Unicode rules and not just map A to Z.
    QTest::newRow("kelvin-sign-folds-to-k")
            << "k.test" << QString::fromUtf8("\xe2\x84\xaa.test") << true;
    QTest::newRow("other-domain") << QString() << "b.test" << false;
    // Begins with the held domain but is longer, so comparing only the beginning would wrongly
    // count it in.
    QTest::newRow("longer-domain") << QString() << "a.test.x" << false;
}

// Two domains are one for the per-domain limit when they differ only in case or a leading dot.
// Under AcceptAlways a cookie the standard acceptance refuses reaches the list as it came.
void tst_CookieJar::limitCountsDomainsAlike()
{
    QFETCH(QString, held);
    QFETCH(QString, domain);
    QFETCH(bool, evicts);
    TestJar jar;
    jar.setAcceptPolicy(CookieJar::AcceptAlways);
    const QUrl url("http://a.test/");
    for (int i = 0; i < CookieJar::maxCookiesPerDomain; ++i) {
        QNetworkCookie one = cookie("c" + QByteArray::number(i) + "=v; Max-Age=3600; path=/");
        // An empty domain is filled in by the jar from the URL, giving a.test. The other held
        // domains do not fit this URL and get in through AcceptAlways.
        one.setDomain(held);
        QVERIFY(jar.setCookiesFromUrl({one}, url));
    }
    QCOMPARE(jar.allCookies().size(), CookieJar::maxCookiesPerDomain);
    QNetworkCookie other = cookie("other=v; Max-Age=3600; path=/");
    other.setDomain(domain);
    QVERIFY(jar.setCookiesFromUrl({other}, url));
    const QStringList values = valuesOf(jar.allCookies());
    // For the same domain the count stays at 180 and c0, the oldest, makes room. For another one
    // the list grows to 181 and c0 stays.
    QCOMPARE(values.size(), CookieJar::maxCookiesPerDomain + (evicts ? 0 : 1));
    QCOMPARE(values.contains("c0=v"), !evicts);
    QCOMPARE(values.last(), QString("other=v"));
}

void tst_CookieJar::removalsFreePlaces_data()
{
    QTest::addColumn<QString>("removal");

    QTest::newRow("expired-by-script") << "expired-by-script";
    QTest::newRow("expired-by-response") << "expired-by-response";
    QTest::newRow("removed-by-identity") << "removed-by-identity";
    QTest::newRow("removed-by-name") << "removed-by-name";
    QTest::newRow("removed-by-url") << "removed-by-url";
    QTest::newRow("list-replaced-by-one-less") << "list-replaced-by-one-less";
}

// A domain at its limit that loses a cookie takes the next one without evicting any.
void tst_CookieJar::removalsFreePlaces()
{
    // Whatever way a cookie leaves, the jar must notice that the domain has a free place. If it
    // kept counting the lost one, the next cookie would push out c0.
    QFETCH(QString, removal);
    TestJar jar;
    const QUrl url("http://a.test/");
    for (int i = 0; i < CookieJar::maxCookiesPerDomain; ++i)
        QVERIFY(jar.setCookiesFromUrl(
                {cookie("c" + QByteArray::number(i) + "=v; Max-Age=3600; path=/")}, url));
    // The list keeps the order of setting, so index 5 is c5, which the next line makes sure of.
    const QNetworkCookie gone = jar.allCookies().at(5);
    QCOMPARE(gone.name(), QByteArray("c5"));
    if (removal == "expired-by-script") {
        // The result is not checked: a call that only deletes returns false even though the jar
        // has changed.
        jar.setCookiesFromUrl({cookie("c5=; Max-Age=0; path=/")}, url);
    } else if (removal == "expired-by-response") {
        jar.setCookiesFromResponse({cookie("c5=; Max-Age=0; path=/")}, url);
    } else if (removal == "removed-by-identity") {
        QVERIFY(jar.removeCookie(gone));
    } else if (removal == "removed-by-name") {
        QVERIFY(jar.removeCookies("c5", QString()));
    } else if (removal == "removed-by-url") {
        QVERIFY(jar.removeCookies("c5", "http://a.test/"));
    } else {
        // Replaces the list from outside with one cookie less, so the jar learns of the loss only
        // by the new list.
        QList<QNetworkCookie> fewer = jar.allCookies();
        fewer.removeAt(5);
        jar.setAllCookies(fewer);
    }
    QCOMPARE(jar.allCookies().size(), CookieJar::maxCookiesPerDomain - 1);
    QVERIFY(jar.setCookiesFromUrl({cookie("new=v; Max-Age=3600; path=/")}, url));
    const QStringList values = valuesOf(jar.allCookies());
    QCOMPARE(values.size(), CookieJar::maxCookiesPerDomain);
    // c0 is still there and the new cookie is last, so the place of c5 was used and nothing was
    // evicted.
    QVERIFY2(values.first() == "c0=v" && !values.contains("c5=v") && values.last() == "new=v",
             qPrintable(values.mid(0, 6).join(',')));
}

// Read for correctness only; the figure is in the benchmark.
void tst_CookieJar::millionStoredCookies()
{
    // Spread over 1000 domains this makes 1000 cookies for each, far over the limit of 180, and
    // the total is far over 3000.
    const int count = 1000000;
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << quint32(23) << quint32(count);
        for (int i = 0; i < count; ++i)
            out << QByteArray("c" + QByteArray::number(i)
                              + "=v; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=d"
                              + QByteArray::number(i % 1000) + ".test; path=/");
    }
    writeFile(cookieFile(), "[General]\ncookies=" + iniEscaped(cookieVariant(payload)) + '\n');
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^CookieJar: The cookie file holds more"));
    TestJar jar;
    const QList<QNetworkCookie> cookies = jar.allCookies();
    // All domains hold equally many, so the newest 3000 stay, which is three for each domain. They
    // run from c997000 to c999999.
    QCOMPARE(cookies.size(), 3000);
    QCOMPARE(cookies.first().name(), QByteArray("c" + QByteArray::number(count - 3000)));
    QCOMPARE(cookies.last().name(), QByteArray("c" + QByteArray::number(count - 1)));
    // The last digits pick the domain, so d999.test is left with c997999, c998999 and c999999.
    QCOMPARE(jar.cookiesForUrl(QUrl("http://d999.test/")).size(), 3);
}

// The two ways a server ends a login. The value is empty in both, so the cookie has to be found by
// name and path and not by value.
void tst_CookieJar::expiryReachesFile_data()
{
    QTest::addColumn<QByteArray>("logout");
    QTest::newRow("max-age-zero") << QByteArray("sid=; Max-Age=0; path=/");
    QTest::newRow("expires-in-the-past")
            << QByteArray("sid=; expires=Thu, 01-Jan-1970 00:00:01 GMT; path=/");
}

void tst_CookieJar::expiryReachesFile()
{
    QFETCH(QByteArray, logout);
    const QUrl url("http://login.test/");
    TestJar jar;
    QVERIFY(jar.setCookiesFromUrl({cookie("sid=login; Max-Age=3600; path=/")}, url));
    // Puts the login into the file first; otherwise its absence later on would show nothing.
    jar.saver()->saveIfPending();
    QVERIFY(readAll(cookieFile()).contains("sid=login"));

    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    // The result is false because no cookie was added, although one was deleted. The signal and
    // the pending save are what tell of the change.
    QVERIFY(!jar.setCookiesFromUrl(QNetworkCookie::parseCookies(logout), url));
    QVERIFY(jar.allCookies().isEmpty());
    QVERIFY(jar.savePending());
    QCOMPARE(changed.count(), 1);
    jar.saver()->saveIfPending();
    // The deletion must reach the disk too, or the next start would bring the login back.
    QVERIFY(!readAll(cookieFile()).contains("sid=login"));
    QVERIFY(TestJar().allCookies().isEmpty());

    // Expiring a cookie the jar does not hold changes nothing and saves nothing.
    QVERIFY(!jar.setCookiesFromUrl(QNetworkCookie::parseCookies(logout), url));
    QVERIFY(!jar.savePending());
}

void tst_CookieJar::ipv6HostRoundTrip()
{
    // The URL needs brackets around the address, while the jar holds the domain without them. The
    // file has the bracketed form, so reading has to take the brackets off again.
    const QUrl url("http://[::1]:8080/app");
    {
        TestJar jar;
        QVERIFY(jar.setCookiesFromUrl({cookie("v6=yes; Max-Age=3600; path=/")}, url));
        jar.saver()->saveIfPending();
    }
    // Written as Qt writes it; only the reading knows the bracketed form.
    QVERIFY2(readAll(cookieFile()).contains("domain=[::1]"), readAll(cookieFile()).constData());
    // Captures from here on, so that only messages from reading the file back are searched.
    // cleanup() takes the handler out again.
    capturedMessages.clear();
    previousHandler = qInstallMessageHandler(captureMessages);
    TestJar jar;
    QCOMPARE(valuesOf(jar.cookiesForUrl(url)), QStringList {"v6=yes"});
    QCOMPARE(jar.allCookies().first().domain(), QString("::1"));
    QVERIFY2(!capturedMessages.join('\n').contains("Unable to parse"),
             qPrintable(capturedMessages.join('\n')));
    // A different address must not match, so taking the brackets off may not end in a loose
    // comparison.
    QVERIFY(valuesOf(jar.cookiesForUrl(QUrl("http://[::2]:8080/app"))).isEmpty());
}

void tst_CookieJar::notRegularFileIsMissing()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs are POSIX");
#else
    // The folder has to exist before the FIFO can be made, and init() does not create it.
    QVERIFY(QDir().mkpath(CookieJar::cookieDirectory()));
    // Opening a FIFO for reading waits until someone writes to it, so a jar that simply opened the
    // path would hang at its start.
    QVERIFY(::mkfifo(QFile::encodeName(cookieFile()).constData(), 0600) == 0);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("CookieJar: " + cookieFile()
                                    + " is not a regular file; starting without it"));
    TestJar jar;
    QVERIFY(jar.allCookies().isEmpty()); // returns instead of waiting for a writer
    QSignalSpy failed(&jar, &CookieJar::saveFailed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to save .*not a regular file"));
    jar.saveNow();
    QCOMPARE(failed.count(), 1);
    // Removed while the jar still exists, so that the save in its destructor no longer finds the
    // FIFO in the way.
    QVERIFY(QFile::remove(cookieFile()));
#endif
}

void tst_CookieJar::staleTemporariesRemoved()
{
    // One name ends in ".new" and the other goes on with a dot and more letters. Both are names
    // the jar clears away as leftovers of its own saves.
    const QStringList stale {"zelcookie.ini.new", "zelcookie.ini.new.Ab12Cd"};
    const QString dir = CookieJar::cookieDirectory();
    // Begins like the leftovers but has no dot after "new", so it is someone else's file and must
    // stay.
    const QString unrelated = dir + "/zelcookie.ini.newer";
    writeFile(unrelated, "keep");
    for (const QString &name : stale)
        writeFile(dir + '/' + name, "cookies=\"secret\"\n");
    TestJar jar;
    jar.load();
    for (const QString &name : stale)
        QVERIFY2(!QFile::exists(dir + '/' + name), qPrintable(name));
    // Loading has just cleared them, so they are made again to show that a save clears them as
    // well.
    for (const QString &name : stale)
        writeFile(dir + '/' + name, "cookies=\"secret\"\n");
    QVERIFY(jar.setCookiesFromUrl({cookie("a=1; Max-Age=3600")}, QUrl("http://x.test/")));
    jar.saver()->saveIfPending();
    // The pattern takes in the unrelated file too, so the list shows both that it is still there
    // and that nothing else is.
    QCOMPARE(QDir(dir).entryList({"zelcookie.ini.new*"}, QDir::Files),
             QStringList {"zelcookie.ini.newer"});
    // init() would leave this file lying in the shared home for the tests that follow.
    QVERIFY(QFile::remove(unrelated));
}

void tst_CookieJar::linkReplacedByFile_data()
{
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("link-to-a-file") << true;
    QTest::newRow("dangling-link") << false;
}

// A link at the cookie file is neither read through nor written through: the save puts a file of
// its own in the link's place, and what the link names stays as it was (or missing).
void tst_CookieJar::linkReplacedByFile()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links are POSIX here");
#else
    QFETCH(bool, targetExists);
    // The target lies outside the cookie folder, so changes to it cannot be mistaken for the jar's
    // normal writing.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath("other.ini");
    const QByteArray targetText = earlierShellFile;
    if (targetExists) {
        writeFile(target, targetText);
        // Given wider rights than the jar uses, so that a save which tightened the target through
        // the link would be noticed.
        QVERIFY(QFile::setPermissions(target,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                              | QFile::ReadOther));
    }
    QVERIFY(QDir().mkpath(CookieJar::cookieDirectory()));
    QVERIFY(QFile::link(target, cookieFile()));
    // Compared again at the end: a save that went wrong with the link's path could leave a file in
    // the working directory.
    const QStringList before = QDir::current().entryList(QDir::AllEntries | QDir::Hidden);
    {
        TestJar jar;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^CookieJar: .*zelcookie.ini is a symbolic link; "
                                                "starting without it$"));
        // The target holds three cookies in the existing case, so an empty list shows that the
        // link was not followed.
        QVERIFY(jar.allCookies().isEmpty());
        QVERIFY(jar.setCookiesFromUrl({cookie("sid=kept; Max-Age=3600")}, QUrl("http://x.test/")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^CookieJar: .*zelcookie.ini is a symbolic link; "
                                                "it is replaced by a file of its own"));
        QSignalSpy failed(&jar, &CookieJar::saveFailed);
        jar.saveNow();
        // Replacing the link counts as a successful save; the warning is all that is said about
        // it.
        QCOMPARE(failed.count(), 0);
    }
    const QFileInfo saved(cookieFile());
    QVERIFY(!saved.isSymLink());
    QVERIFY(saved.isFile());
    // The mask drops the separate owner bits and leaves those of the current user, the group and
    // others, so this also shows that group and others have no rights.
    QCOMPARE(saved.permissions() & 0x0FFF, QFile::ReadUser | QFile::WriteUser);
    // A dangling link must still dangle: the save may not create the file it names.
    QCOMPARE(QFileInfo::exists(target), targetExists);
    if (targetExists) {
        QCOMPARE(readAll(target), targetText);
        QCOMPARE(QFileInfo(target).permissions() & QFile::ReadOther, QFile::ReadOther);
    }
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::Hidden), before);
    TestJar again;
    QCOMPARE(valuesOf(again.cookiesForUrl(QUrl("http://x.test/"))), QStringList {"sid=kept"});
#endif
}

// `write` is one cookie offered either as a script or as a response, and `after` is the whole list
// that follows, in order.
void tst_CookieJar::scriptWritesLeaveHttpOnly_data()
{
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<bool>("fromScript");
    QTest::addColumn<QStringList>("after");

    const QStringList untouched {"ho=secret", "plain=1"};
    QTest::newRow("script-replaces") << QByteArray("ho=evil; path=/") << true << untouched;
    QTest::newRow("script-expires") << QByteArray("ho=; Max-Age=0; path=/") << true << untouched;
    QTest::newRow("script-creates-httponly")
            << QByteArray("new=1; HttpOnly; path=/") << true << untouched;
    // The path is part of a cookie's identity, so this is a new cookie beside the protected one
    // and the script may set it.
    QTest::newRow("script-other-path") << QByteArray("ho=mine; path=/sub") << true
                                       << QStringList {"ho=secret", "plain=1", "ho=mine"};
    QTest::newRow("script-replaces-plain")
            << QByteArray("plain=2; path=/") << true << QStringList {"ho=secret", "plain=2"};
    // A replaced cookie goes to the end of the list, which is why plain comes first now.
    QTest::newRow("response-replaces")
            << QByteArray("ho=new; HttpOnly; path=/") << false << QStringList {"plain=1", "ho=new"};
    QTest::newRow("response-expires")
            << QByteArray("ho=; Max-Age=0; path=/") << false << QStringList {"plain=1"};
}

// A page's script (setCookiesFromUrl) never creates, replaces or expires an HttpOnly cookie; a
// response may.
void tst_CookieJar::scriptWritesLeaveHttpOnly()
{
    QFETCH(QByteArray, write);
    QFETCH(bool, fromScript);
    QFETCH(QStringList, after);
    const QUrl url("http://example.com/page");
    TestJar jar;
    // The protected cookie has to come in as a response, since a script's attempt to create it
    // would be refused.
    QVERIFY(jar.setCookiesFromResponse({cookie("ho=secret; HttpOnly; Max-Age=3600; path=/")}, url));
    QVERIFY(jar.setCookiesFromUrl({cookie("plain=1; Max-Age=3600; path=/")}, url));
    if (fromScript)
        jar.setCookiesFromUrl({cookie(write)}, url);
    else
        jar.setCookiesFromResponse({cookie(write)}, url);
    QCOMPARE(valuesOf(jar.allCookies()), after);
    // Only the cookie at "/" is HttpOnly. The one a script set under "/sub" has the same name but
    // must not have gained the flag.
    for (const QNetworkCookie &held : jar.allCookies())
        QCOMPARE(held.isHttpOnly(), held.name() == "ho" && held.path() == "/");
}

// The first row is the counter-check, where the protected cookie stays and the script fails. In
// the others it has left, so the script's cookie is appended behind plain.
void tst_CookieJar::scriptWritesAfterHttpOnlyGone_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after");

    const QStringList written {"plain=1", "ho=script"};
    QTest::newRow("still-held") << "none" << QStringList {"ho=secret", "plain=1"};
    QTest::newRow("replaced-by-response-without-httponly") << "response-plain" << written;
    QTest::newRow("expired-by-response") << "response-expires" << written;
    QTest::newRow("removed-by-identity") << "remove" << written;
    QTest::newRow("list-replaced") << "replace-list" << written;
}

// Once the HttpOnly cookie has left the jar, a script may write that name again.
void tst_CookieJar::scriptWritesAfterHttpOnlyGone()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    const QUrl url("http://example.com/page");
    TestJar jar;
    QVERIFY(jar.setCookiesFromResponse({cookie("ho=secret; HttpOnly; Max-Age=3600; path=/")}, url));
    // A script's write first, so that the jar has looked at what it holds before the change.
    QVERIFY(jar.setCookiesFromUrl({cookie("plain=1; Max-Age=3600; path=/")}, url));
    // "none" matches no branch and changes nothing. The removal takes the first cookie in the
    // list, which is ho because it was set first.
    if (change == "response-plain")
        QVERIFY(jar.setCookiesFromResponse({cookie("ho=plain; Max-Age=3600; path=/")}, url));
    else if (change == "response-expires")
        jar.setCookiesFromResponse({cookie("ho=; Max-Age=0; path=/")}, url);
    else if (change == "remove")
        QVERIFY(jar.removeCookie(jar.allCookies().constFirst()));
    else if (change == "replace-list")
        jar.setAllCookies({cookie("plain=1; Max-Age=3600; domain=example.com; path=/")});
    // The result differs from row to row, so it is the list that is checked.
    jar.setCookiesFromUrl({cookie("ho=script; Max-Age=3600; path=/")}, url);
    QCOMPARE(valuesOf(jar.allCookies()), after);
}

void tst_CookieJar::namelessRefused_data()
{
    QTest::addColumn<bool>("fromScript");

    QTest::newRow("from-script") << true;
    QTest::newRow("from-response") << false;
}

// Qt reads a cookie without a name back neither from a header nor from the file: kept, it would
// be lost at the next start.
void tst_CookieJar::namelessRefused()
{
    QFETCH(bool, fromScript);
    // Put together by hand, because parsing header text would not yield a cookie without a name.
    QNetworkCookie nameless;
    nameless.setValue("x");
    nameless.setPath("/");
    const QUrl url("http://example.com/");
    TestJar jar;
    // Both ways in have to refuse it, although a response is otherwise allowed more than a script.
    QCOMPARE(fromScript ? jar.setCookiesFromUrl({nameless}, url)
                        : jar.setCookiesFromResponse({nameless}, url),
             false);
    QVERIFY(jar.allCookies().isEmpty());
}

// Supplies main() with an application object and runs the slots. The moc output is included below
// it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(tst_CookieJar)
#include "tst_cookiejar.moc"
