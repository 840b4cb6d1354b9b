// Saves a cookie jar over and over, alternating between two cookie sets of different sizes, until
// it is killed. Prints "begin N" before and "saved N" after each save.
#include "cookies/cookiejar.h"

#include <QApplication>
#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    CookieJar jar(nullptr, QStringLiteral("zelcookie.ini"));
    const QUrl url(QStringLiteral("http://durability.test/"));
    for (unsigned round = 0;; ++round) {
        const bool setA = round % 2 == 0;
        const int count = setA ? 170 : 120; // both within the limit for one domain
        const QByteArray value(64, setA ? 'A' : 'B');
        QList<QNetworkCookie> cookies;
        for (int i = 0; i < count; ++i) {
            QNetworkCookie cookie("c" + QByteArray::number(i), value);
            cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
            cookies.append(cookie);
        }
        jar.removeCookies(QString(), QString());
        jar.setCookiesFromUrl(cookies, url);
        std::printf("begin %u\n", round);
        std::fflush(stdout);
        QMetaObject::invokeMethod(&jar, "save");
        std::printf("saved %u\n", round);
        std::fflush(stdout);
    }
}
