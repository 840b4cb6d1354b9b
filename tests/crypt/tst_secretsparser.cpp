/*
 * Checks two input rules: which texts count as a 64-bit decimal key, and which strings count as a
 * salt of a given length. Each slot ending in _data fills a table of named rows, and Qt Test then
 * calls the slot of the same name once per row. A new case therefore needs only a new row.
 */
#include "crypt/secretsparser.h"

#include <QTest>

// The one judge of the shared values, for the shell's configuration reader and ostrelle-crypt.
class tst_SecretsParser : public QObject
{
    Q_OBJECT
private slots:
    void parseScriptKey_data();
    void parseScriptKey();
    void isValidSalt_data();
    void isValidSalt();
};

void tst_SecretsParser::parseScriptKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint64>("key");

    QTest::newRow("zero") << "0" << true << quint64(0);
    QTest::newRow("decimal") << "81985529216486895" << true << quint64(81985529216486895ULL);
    QTest::newRow("largest") << "18446744073709551615" << true << quint64(18446744073709551615ULL);
    QTest::newRow("leading-zeros") << "007" << true << quint64(7);
    // Blanks are dropped at both ends only; the row with a blank between digits is refused.
    QTest::newRow("surrounding-blanks") << " \t42\r\n" << true << quint64(42);
    QTest::newRow("empty") << "" << false << quint64(0);
    QTest::newRow("blanks-only") << "   " << false << quint64(0);
    QTest::newRow("one-past-largest") << "18446744073709551616" << false << quint64(0);
    QTest::newRow("plus-sign") << "+42" << false << quint64(0);
    QTest::newRow("minus-sign") << "-1" << false << quint64(0);
    QTest::newRow("hexadecimal") << "0x2a" << false << quint64(0);
    QTest::newRow("blank-inside") << "4 2" << false << quint64(0);
    QTest::newRow("digit-group-separator") << "1,000" << false << quint64(0);
    QTest::newRow("exponent") << "1e3" << false << quint64(0);
    QTest::newRow("trailing-letter") << "42k" << false << quint64(0);
    // QChar::isDigit accepts these digits too, so a parser built on it alone would fail this row
    // and the next.
    QTest::newRow("full-width-digits") << QStringLiteral("４２") << false << quint64(0);
    QTest::newRow("arabic-indic-digits") << QStringLiteral("٤٢") << false << quint64(0);
}

void tst_SecretsParser::parseScriptKey()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint64, key);

    // A refused text leaves the key as it was.
    quint64 parsed = 99;
    QCOMPARE(SecretsParser::parseScriptKey(text, &parsed), ok);
    QCOMPARE(parsed, ok ? key : quint64(99));
    // The output pointer may be null when only the verdict is wanted.
    QCOMPARE(SecretsParser::parseScriptKey(text, nullptr), ok);
}

void tst_SecretsParser::isValidSalt_data()
{
    QTest::addColumn<QString>("salt");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("valid");

    const int inner = SecretsParser::innerSaltLength;
    const int outer = SecretsParser::outerSaltLength;
    // The literals pin the constants: three characters for the inner salt, twelve for the outer.
    QTest::newRow("inner-letters") << "aZ9" << inner << true;
    QTest::newRow("outer-punctuation") << "!$%&()*+-./:" << outer << true;
    // Space (0x20) and tilde (0x7e) are the ends of printable ASCII; the delete row (0x7f) lies
    // just past them.
    QTest::newRow("blank-and-tilde-are-printable") << " ~ " << inner << true;
    QTest::newRow("one-short") << "ab" << inner << false;
    QTest::newRow("one-long") << "abcd" << inner << false;
    QTest::newRow("inner-length-for-outer") << "abc" << outer << false;
    QTest::newRow("empty") << "" << inner << false;
    QTest::newRow("tab") << "a\tb" << inner << false;
    QTest::newRow("delete") << "ab\x7f" << inner << false;
    // The explicit length keeps the NUL in the string; without it the text would end at "ab" and
    // fail for its length instead.
    QTest::newRow("nul") << QString(QLatin1String("ab\0", 3)) << inner << false;
    QTest::newRow("latin-1") << QStringLiteral("abé") << inner << false;
    // Four characters against a length of 4, so only the non-ASCII one can cause the refusal.
    QTest::newRow("chinese") << QStringLiteral("盐abc") << 4 << false;
}

void tst_SecretsParser::isValidSalt()
{
    QFETCH(QString, salt);
    QFETCH(int, length);
    QFETCH(bool, valid);

    QCOMPARE(SecretsParser::isValidSalt(salt, length), valid);
}

QTEST_APPLESS_MAIN(tst_SecretsParser)
#include "tst_secretsparser.moc"
