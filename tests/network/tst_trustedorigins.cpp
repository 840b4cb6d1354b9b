#include "network/trustedorigins.h"

#include <QRegularExpression>
#include <QTest>

class tst_TrustedOrigins : public QObject
{
    Q_OBJECT
private slots:
    void contains_data();
    void contains();
    void malformedEntriesAreSkipped_data();
    void malformedEntriesAreSkipped();
};

void tst_TrustedOrigins::contains_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trusted");

    const QString plain = QStringLiteral("http://ops.example/Index/run?v=1.0");
    const QString ported = QStringLiteral("http://127.0.0.1:8765/index.html");
    const QStringList none;
    const QStringList listed {QStringLiteral("results.example"),
                              QStringLiteral("media.example:8443")};

    // The start page: its host on its port, over either scheme.
    QTest::newRow("start-origin") << ported << none << "http://127.0.0.1:8765/other" << true;
    QTest::newRow("start-origin-over-https") << ported << none << "https://127.0.0.1:8765/" << true;
    QTest::newRow("start-host-other-port") << ported << none << "http://127.0.0.1:8766/" << false;
    QTest::newRow("start-port-is-no-default") << ported << none << "http://127.0.0.1/" << false;
    QTest::newRow("start-without-port-http") << plain << none << "http://ops.example/x" << true;
    QTest::newRow("start-without-port-https") << plain << none << "https://ops.example/" << true;
    QTest::newRow("start-without-port-explicit-80")
            << plain << none << "http://ops.example:80/" << true;
    QTest::newRow("start-without-port-other-port")
            << plain << none << "http://ops.example:8080/" << false;
    QTest::newRow("https-start-page")
            << "https://ops.example/" << none << "http://ops.example/" << true;
    QTest::newRow("upper-case-host") << plain << none << "HTTP://OPS.Example/" << true;
    QTest::newRow("upper-case-start")
            << "http://OPS.EXAMPLE/" << none << "http://ops.example/" << true;

    // Whole hosts only.
    QTest::newRow("subdomain") << plain << none << "http://x.ops.example/" << false;
    QTest::newRow("host-as-prefix") << plain << none << "http://ops.example.evil.test/" << false;
    QTest::newRow("host-as-suffix") << plain << none << "http://evilops.example/" << false;
    QTest::newRow("trailing-dot") << plain << none << "http://ops.example./" << false;
    QTest::newRow("trusted-host-in-userinfo")
            << plain << none << "http://ops.example@evil.test/" << false;
    QTest::newRow("trusted-host-and-port-in-userinfo")
            << ported << none << "http://127.0.0.1:8765@evil.test/" << false;
    QTest::newRow("userinfo-on-trusted-host")
            << plain << none << "http://someone@ops.example/" << true;
    QTest::newRow("ipv4-in-another-spelling")
            << ported << none << "http://2130706433:8765/" << true;

    // Schemes.
    QTest::newRow("file") << plain << none << "file://ops.example/etc/passwd" << false;
    QTest::newRow("ftp") << plain << none << "ftp://ops.example/" << false;
    QTest::newRow("ws") << plain << none << "ws://ops.example/" << false;
    QTest::newRow("data") << plain << none << "data:text/html,<b>x</b>" << false;
    QTest::newRow("about-blank") << plain << none << "about:blank" << false;
    QTest::newRow("empty") << plain << none << "" << false;
    QTest::newRow("no-host") << plain << none << "http:///Index/run" << false;
    QTest::newRow("file-start-page-trusts-nothing")
            << "file:///opt/app/index.html" << none << "http://opt/" << false;

    // Listed entries: `host` is ports 80 and 443, `host:port` that port alone.
    QTest::newRow("listed-host-http") << plain << listed << "http://results.example/x" << true;
    QTest::newRow("listed-host-https") << plain << listed << "https://results.example/" << true;
    QTest::newRow("listed-host-other-port")
            << plain << listed << "http://results.example:8080/" << false;
    QTest::newRow("listed-host-port") << plain << listed << "https://media.example:8443/" << true;
    QTest::newRow("listed-host-port-default-refused")
            << plain << listed << "https://media.example/" << false;
    QTest::newRow("listed-host-in-userinfo")
            << plain << listed << "http://results.example@evil.test/" << false;
    QTest::newRow("listed-upper-case") << plain << QStringList {QStringLiteral("Results.EXAMPLE")}
                                       << "http://results.example/" << true;
    QTest::newRow("listed-trailing-dot-is-its-own-host")
            << plain << QStringList {QStringLiteral("results.example.")}
            << "http://results.example/" << false;
    QTest::newRow("listed-ipv6-with-port")
            << plain << QStringList {QStringLiteral("[::1]:8080")} << "http://[::1]:8080/" << true;

    // Internationalised names compare in their ASCII form, whichever form either side uses.
    const QStringList idn {QStringLiteral("bücher.example")};
    QTest::newRow("idn-unicode") << plain << idn << "http://bücher.example/" << true;
    QTest::newRow("idn-upper-case") << plain << idn << "http://BÜCHER.example/" << true;
    QTest::newRow("idn-ascii-form") << plain << idn << "http://xn--bcher-kva.example/" << true;
    QTest::newRow("idn-lookalike") << plain << idn << "http://bucher.example/" << false;
    QTest::newRow("idn-start-page")
            << "http://xn--bcher-kva.example/" << none << "http://bücher.example/" << true;
}

void tst_TrustedOrigins::contains()
{
    QFETCH(QString, start);
    QFETCH(QStringList, entries);
    QFETCH(QString, url);
    QFETCH(bool, trusted);

    const TrustedOrigins origins(QUrl(start, QUrl::TolerantMode), entries);
    QCOMPARE(origins.contains(QUrl(url)), trusted);
}

void tst_TrustedOrigins::malformedEntriesAreSkipped_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("path") << "results.example/x";
    QTest::newRow("userinfo") << "someone@results.example";
    QTest::newRow("port-not-a-number") << "results.example:http";
    QTest::newRow("port-out-of-range") << "results.example:99999";
    QTest::newRow("port-only") << ":8080";
    QTest::newRow("blank-inside") << "results example";
}

void tst_TrustedOrigins::malformedEntriesAreSkipped()
{
    QFETCH(QString, entry);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("trustedHosts entry .* is not host")));
    const TrustedOrigins origins(QUrl(QStringLiteral("http://ops.example/")),
                                 {entry, QStringLiteral("media.example")});
    QVERIFY(!origins.contains(QUrl(QStringLiteral("http://results.example/"))));
    QVERIFY(!origins.contains(QUrl(QStringLiteral("http://someone@results.example/"))));
    // The other entries still count.
    QVERIFY(origins.contains(QUrl(QStringLiteral("http://media.example/"))));
    QVERIFY(origins.contains(QUrl(QStringLiteral("http://ops.example/"))));
}

QTEST_GUILESS_MAIN(tst_TrustedOrigins)
#include "tst_trustedorigins.moc"
