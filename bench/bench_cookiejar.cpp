// The persistent cookie jar with 3000 cookies across 300 hosts, against the base
// QNetworkCookieJar for lookups and acceptance, and against QSettings alone for one save and
// one load of the same list.
#include "benchutil.h"
#include "cookies/cookiejar.h"
#include "support/temphome.h"

#include <QApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QNetworkCookie>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// Times the persistent cookie jar in five steps: accepting cookies, looking them up, saving them,
// loading them, and loading a very large stored list. The steps build on each other: the jars
// filled in the last round of the first step serve the lookups, their list is what gets saved, and
// the file from the last save is the input of the load step. Setup lambdas give the file steps a
// fresh file name each round, so the order of the steps matters. Wrong counts go to stderr without
// stopping the run.
const int hosts = 300;
// Together with hosts this gives 300 * 10 = 3000 cookies, a figure the table titles and row names
// spell out as text.
const int perHost = 10;

// Opens the list the jar holds, as Qt's own cookie-jar tests do.
class OpenJar : public CookieJar
{
public:
    using CookieJar::CookieJar;
    using CookieJar::setAllCookies;
    using QNetworkCookieJar::allCookies;
};

// allCookies is protected in the Qt class; the using-declaration makes it public so that main()
// can count the cookies.
class OpenBaseJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::allCookies;
};

QUrl hostUrl(int host, const char *path = "/")
{
    return QUrl(QStringLiteral("http://h%1.example.com%2")
                        .arg(host, 3, 10, QLatin1Char('0'))
                        .arg(QLatin1String(path)));
}

// The value differs for each cookie: host 2, index 3 gives c3 with "value-23" and sixteen x. The
// expiry date 30 days ahead makes it a persistent cookie rather than a session cookie. No domain
// is set, so the jar takes it from the URL.
QNetworkCookie makeCookie(int host, int index)
{
    QNetworkCookie cookie(QByteArray("c") + QByteArray::number(index),
                          QByteArray("value-") + QByteArray::number(host * perHost + index)
                                  + QByteArray(16, 'x'));
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(QDateTime::currentDateTime().addDays(30));
    Q_UNUSED(host)
    return cookie;
}

// Passes one cookie per call, so filling a jar costs 3000 calls. Taking the Qt base type lets the
// same loop drive both jars through the virtual setCookiesFromUrl.
void fill(QNetworkCookieJar &jar)
{
    for (int h = 0; h < hosts; ++h) {
        const QUrl url = hostUrl(h);
        for (int i = 0; i < perHost; ++i)
            jar.setCookiesFromUrl({makeCookie(h, i)}, url);
    }
}

// Asks each host ten times for /page, which the cookie path "/" covers. Each lookup should find
// that host's 10 cookies, so a full jar gives 3000 * 10 = 30000.
int lookUpAll(const QNetworkCookieJar &jar)
{
    int found = 0;
    for (int h = 0; h < hosts; ++h) {
        const QUrl url = hostUrl(h, "/page");
        for (int i = 0; i < perHost; ++i)
            found += jar.cookiesForUrl(url).size();
    }
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Constructed before the application object and destroyed after it.
    TempHome home;
    QApplication app(argc, argv);
    const int rounds = Bench::roundsFromArgs(argc, argv, 9);
    const int total = hosts * perHost;
    int fileNumber = 0;
    // Counts up on each call (bench-1.ini, bench-2.ini, ...), so no two rounds share a file.
    auto freshName = [&] {
        return QStringLiteral("bench-%1.ini").arg(++fileNumber);
    };

    Bench::printHeader("Cookie jar, 3000 cookies across 300 hosts (CookieJar vs "
                       "QNetworkCookieJar / QSettings)");

    std::unique_ptr<OpenJar> jar;
    std::unique_ptr<OpenBaseJar> base;
    const Bench::Pair set = Bench::compare(
            rounds,
            [&] {
                // The old jar is destroyed before the new one is made, so the two never exist at
                // once and its destruction stays out of the timing.
                jar.reset();
                jar = std::make_unique<OpenJar>(nullptr, freshName());
                jar->cookiesForUrl(hostUrl(0)); // loads the (missing) file, untimed
            },
            [&] { fill(*jar); }, [&] { base = std::make_unique<OpenBaseJar>(); },
            [&] { fill(*base); });
    Bench::printRow("setCookiesFromUrl, 3000 calls of one cookie", set, total, rounds,
                    "QNetworkCookieJar");
    if (jar->allCookies().size() != total || base->allCookies().size() != total)
        std::fprintf(stderr, "jars hold %d and %d cookies, not %d\n", int(jar->allCookies().size()),
                     int(base->allCookies().size()), total);

    int foundJar = 0, foundBase = 0;
    // Needs no setup: lookups run on the jars left by the last round above, so both must still be
    // filled.
    const Bench::Pair lookup = Bench::compare(
            rounds, nullptr, [&] { foundJar = lookUpAll(*jar); }, nullptr,
            [&] { foundBase = lookUpAll(*base); });
    Bench::printRow("cookiesForUrl, 3000 lookups", lookup, total, rounds, "QNetworkCookieJar");
    if (foundJar != foundBase || foundJar != total * perHost)
        std::fprintf(stderr, "lookups found %d and %d cookies\n", foundJar, foundBase);

    // Both write a new file: the settings layer reads an existing file before it rewrites it.
    const QList<QNetworkCookie> list = jar->allCookies();
    std::unique_ptr<OpenJar> saving;
    QString basePath;
    const Bench::Pair save = Bench::compare(
            rounds,
            [&] {
                saving.reset();
                saving = std::make_unique<OpenJar>(nullptr, freshName());
                // This first lookup gets the load of the missing file over with before the list is
                // put in, so neither the load nor the filling is timed as part of the save.
                saving->cookiesForUrl(hostUrl(0));
                saving->setAllCookies(list);
            },
            [&] { QMetaObject::invokeMethod(saving.get(), "save"); },
            [&] { basePath = home.path() + QLatin1Char('/') + freshName(); },
            [&] {
                // The destructor writes the file at the end of this lambda, so the disk write is
                // inside the timed part.
                QSettings settings(basePath, QSettings::IniFormat);
                settings.setValue(QStringLiteral("cookies"), QVariant::fromValue(list));
            });
    Bench::printRow("one save of 3000 cookies", save, total, rounds, "QSettings setValue");

    // Each load reads a file of its own: the settings layer keeps files it has parsed.
    const QByteArray saved = [&] {
        // Taken from the last save round, so both sides of the load step read the same bytes.
        QFile file(saving->filePath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    std::unique_ptr<OpenJar> loaded;
    QString loadName;
    QList<QNetworkCookie> read;
    const Bench::Pair load = Bench::compare(
            rounds,
            [&] {
                loaded.reset();
                loadName = freshName();
                // The file object closes at the end of the setup, so all bytes are written out
                // before the timed load opens the file by name.
                QFile file(CookieJar::cookieDirectory() + QLatin1Char('/') + loadName);
                file.open(QIODevice::WriteOnly);
                file.write(saved);
            },
            [&] {
                loaded = std::make_unique<OpenJar>(nullptr, loadName);
                // Construction alone is not enough: the first lookup is what makes the jar read
                // its file.
                loaded->cookiesForUrl(hostUrl(0));
            },
            [&] {
                basePath = home.path() + QLatin1Char('/') + freshName();
                QFile file(basePath);
                file.open(QIODevice::WriteOnly);
                file.write(saved);
            },
            [&] {
                QSettings settings(basePath, QSettings::IniFormat);
                read = settings.value(QStringLiteral("cookies")).value<QList<QNetworkCookie>>();
            });
    Bench::printRow("one load of 3000 cookies (first lookup)", load, total, rounds,
                    "QSettings value");
    if (loaded->allCookies().size() != total || read.size() != total)
        std::fprintf(stderr, "loads read %d and %d cookies\n", int(loaded->allCookies().size()),
                     int(read.size()));

    // A file far beyond the limits, as a page could once leave behind: the jar locates the
    // entries and parses only the newest it keeps; the base parses every entry, as every load
    // once did.
    const int stored = 1000000;
    QByteArray payload;
    {
        // The stream holds two 32-bit numbers, the second being the entry count, then one
        // length-prefixed byte array per cookie. Entry 123456 is named c123456 and belongs to
        // d456.test, so the million entries spread over 1000 domains with 1000 each. parseEvery
        // must read in this same order.
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << quint32(23) << quint32(stored);
        for (int i = 0; i < stored; ++i)
            out << QByteArray("c" + QByteArray::number(i)
                              + "=v; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=d"
                              + QByteArray::number(i % 1000) + ".test; path=/");
    }
    const auto parseEvery = [&payload] {
        QList<QNetworkCookie> all;
        QDataStream in(payload);
        quint32 marker = 0, count = 0;
        in >> marker >> count;
        for (quint32 i = 0; i < count; ++i) {
            QByteArray raw;
            in >> raw;
            all += QNetworkCookie::parseCookies(raw);
        }
        return all;
    };
    // The file as the settings layer writes the whole list, made once.
    const QByteArray hugeFile = [&] {
        const QString path = home.path() + QStringLiteral("/huge.ini");
        {
            // The inner block destroys the settings object, which writes the file, before the file
            // is opened for reading below.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("cookies"), QVariant::fromValue(parseEvery()));
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    QList<QNetworkCookie> parsedAll;
    // Capped at three rounds because each one handles a million entries: the default 9 becomes 3,
    // while --rounds 1 stays 1. The baseline parses the payload from memory, so its time includes
    // no file access.
    const Bench::Pair big = Bench::compare(
            std::min(rounds, 3),
            [&] {
                loaded.reset();
                loadName = freshName();
                QFile file(CookieJar::cookieDirectory() + QLatin1Char('/') + loadName);
                file.open(QIODevice::WriteOnly);
                file.write(hugeFile);
            },
            [&] {
                loaded = std::make_unique<OpenJar>(nullptr, loadName);
                loaded->cookiesForUrl(hostUrl(0));
            },
            nullptr, [&] { parsedAll = parseEvery(); });
    // The per-operation figure divides by all stored entries, not by the number the jar keeps.
    Bench::printRow("first lookup with 1000000 stored cookies", big, stored, std::min(rounds, 3),
                    "parsing every entry");
    // The jar is expected to keep exactly its limit, since far more entries than that are stored.
    if (loaded->allCookies().size() != CookieJar::maxCookies)
        std::fprintf(stderr, "the large load kept %d cookies\n", int(loaded->allCookies().size()));
    return 0;
}
