/*
 * Checks UrlText::forPage(), which turns a percent-encoded QUrl into the text handed to a page.
 * forPage_data() pairs raw URL bytes with the expected string, and forPage() parses each row
 * strictly before converting and comparing. Together the rows fix the rule: escapes are decoded
 * once, those that form valid UTF-8 become characters, and the rest stay as escapes.
 */
#include "network/urltext.h"

#include <QTest>
#include <QUrl>

class tst_UrlText : public QObject
{
    Q_OBJECT
private slots:
    void forPage_data();
    void forPage();
};

void tst_UrlText::forPage_data()
{
    // Byte-level cases that a browser would not send as they are; what pages receive over
    // real HTTP is covered in tst_networkreplies.
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QByteArray("http://h/p?q=1#f") << QStringLiteral("http://h/p?q=1#f");
    // %25 becomes a percent sign and the 41 after it stays plain text; a second pass would turn
    // %41 into the letter A.
    QTest::newRow("percent-once") << QByteArray("http://h/p?q=%2541%25")
                                  << QStringLiteral("http://h/p?q=%41%");
    QTest::newRow("delimiters-in-path")
            << QByteArray("http://h/a%2Fb%3Fc%23d") << QStringLiteral("http://h/a/b?c#d");
    QTest::newRow("user-info") << QByteArray("http://us%40er:p%3As%20s@h/")
                               << QStringLiteral("http://us@er:p:s s@h/");
    QTest::newRow("fragment") << QByteArray("http://h/#a%20%23%22b")
                              << QStringLiteral("http://h/#a #\"b");
    QTest::newRow("gb2312-kept") << QByteArray("http://h/s?k=%B0%A1")
                                 << QStringLiteral("http://h/s?k=%B0%A1");
    // B0 and A1 are continuation bytes without a lead byte, so both stay escaped, while E4 B8 AD
    // between them still decodes.
    QTest::newRow("invalid-byte-before-utf8")
            << QByteArray("http://h/?k=%B0%E4%B8%AD%A1") << QStringLiteral("http://h/?k=%B0中%A1");
    // E4 announces three bytes but x comes after two, so both escapes are kept.
    QTest::newRow("cut-off-sequence")
            << QByteArray("http://h/?k=%E4%B8x") << QStringLiteral("http://h/?k=%E4%B8x");
    QTest::newRow("overlong-slash-kept")
            << QByteArray("http://h/?k=%C0%AF") << QStringLiteral("http://h/?k=%C0%AF");
    QTest::newRow("surrogate-kept")
            << QByteArray("http://h/?k=%ED%A0%80") << QStringLiteral("http://h/?k=%ED%A0%80");
    // These four bytes would stand for U+110000, one past the last Unicode code point.
    QTest::newRow("above-unicode-kept")
            << QByteArray("http://h/?k=%F4%90%80%80") << QStringLiteral("http://h/?k=%F4%90%80%80");
    QTest::newRow("four-byte") << QByteArray("http://h/?k=%F0%9F%98%80")
                               << QStringLiteral("http://h/?k=") + QString::fromUcs4(U"\U0001F600");
    QTest::newRow("controls") << QByteArray("http://h/?k=%00%09%0A%7F")
                              << QStringLiteral("http://h/?k=") + QChar(0)
                    + QStringLiteral("\t\n\x7f");
    // Escapes that are kept come out with upper-case digits, whatever case they had: %b0 becomes
    // %B0.
    QTest::newRow("lower-case-hex")
            << QByteArray("http://h/?k=%e4%b8%ad%b0") << QStringLiteral("http://h/?k=中%B0");
}

void tst_UrlText::forPage()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QString, text);
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    QVERIFY2(url.isValid(), qPrintable(url.errorString()));
    const QString actual = UrlText::forPage(url);
    // The result is percent-encoded again for the message, so control and non-ASCII characters
    // show up as readable ASCII.
    QVERIFY2(actual == text,
             qPrintable(QStringLiteral("%1 gave %2 (from Qt's %3)")
                                .arg(QString::fromLatin1(encoded),
                                     QString::fromLatin1(
                                             actual.toUtf8().toPercentEncoding(":/?#=&@%")),
                                     url.toString())));
}

QTEST_APPLESS_MAIN(tst_UrlText)
#include "tst_urltext.moc"
