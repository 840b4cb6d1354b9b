// Fills the cookie file of the run's HOME as the jar itself writes it after long use, for the
// start-up bench: COUNT persistent cookies, up to 170 of them for the start page's host and the
// rest ten to a site (each site a domain of its own, as the engine counts sites).
// Usage: startupcookies COUNT HOST
#include "cookies/cookiejar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: startupcookies COUNT HOST\n");
        return 2;
    }
    // The shell's name, so the jar finds the shell's own file.
    QCoreApplication::setApplicationName(QStringLiteral("ostrelle"));
    const int count = QString::fromLocal8Bit(argv[1]).toInt();
    const QString host = QString::fromLocal8Bit(argv[2]);
    const int onHost = qMin(count, 170);
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(30);
    CookieJar jar(nullptr, QStringLiteral("zelcookie.ini"));
    for (int i = 0; i < count; ++i) {
        const bool own = i < onHost;
        const int site = own ? 0 : (i - onHost) / 10;
        QNetworkCookie cookie("c" + QByteArray::number(i),
                              "value-" + QByteArray::number(i) + QByteArray(24, 'x'));
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(expiry);
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(own ? host : QStringLiteral("site%1.test").arg(site, 3, 10, QLatin1Char('0')));
        url.setPath(QStringLiteral("/"));
        jar.setCookiesFromResponse({cookie}, url);
    }
    const int held = jar.storedCookies().size();
    if (held != count) {
        std::fprintf(stderr, "the jar holds %d cookies, not %d\n", held, count);
        return 1;
    }
    return 0; // the jar writes its file as it goes
}
