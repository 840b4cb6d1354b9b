/*
 * Tests the bridge that turns a call written as JSON into a call on a QObject and gives the answer
 * back as JSON. Target offers slots, properties and a signal whose results show how an argument
 * was converted, and the small helpers write the encoded arguments. The data rows pair a call with
 * the answer expected for it, compared byte for byte where the wording matters and only by its
 * beginning for malformed input. The later slots check effects an answer cannot show, such as an
 * emitted signal, a changed property or a deleted target.
 */
#include "bridge/bridgecall.h"

#include <QObject>
#include <QTest>
#include <QVariant>

// A bridge object with a slot of each parameter and result type the bridge converts.
class Target : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level MEMBER level)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString fixed READ fixed)
public:
    int level = 0;
    QString label;
    // Records which slot ran where there is no result to tell; answers() uses it to make sure that
    // the private one did not.
    QString last;
    QString fixed() const { return QStringLiteral("fixed"); }

signals:
    void pinged(int value);

public slots:
    QString echo(const QString &text) { return text; }
    // Tells a null string from an empty one, which look the same once they are returned as text.
    bool isNull(const QString &text) { return text.isNull(); }
    int twice(int value) { return value * 2; }
    bool negate(bool value) { return !value; }
    qulonglong handle(qulonglong value) { return value; }
    double half(double value) { return value / 2; }
    QVariant same(const QVariant &value) { return value; }
    void nothing() { last = QStringLiteral("nothing"); }
    // moc lists a slot with a default argument as two methods, join(QString) and
    // join(QString,QString), so the bridge has two forms to choose from.
    QString join(const QString &a, const QString &b = QStringLiteral("d"))
    {
        return a + QLatin1Char('+') + b;
    }
    // The length and every code unit below U+0020 or in the surrogate range, with its place.
    QString units(const QString &text)
    {
        // The position is written in decimal and the unit in hexadecimal: a lone 0xd800 at place
        // 500000 adds " 500000:d800". A long text can thus be checked by a short answer.
        QString described = QString::number(text.size());
        for (int i = 0; i < text.size(); ++i) {
            const ushort unit = text.at(i).unicode();
            if (unit < 0x20 || (unit >= 0xd800 && unit <= 0xdfff))
                described += QStringLiteral(" %1:%2").arg(i).arg(unit, 0, 16);
        }
        return described;
    }
    // Two overloads that report which of them was chosen; they differ only in the parameter type.
    QString kind(int) { return QStringLiteral("int"); }
    QString kind(const QString &) { return QStringLiteral("string"); }
    // A parameter type the bridge does not convert, so the call has to be refused before the slot
    // runs.
    void pointer(QObject *) { last = QStringLiteral("pointer"); }

private slots:
    // Private slots are listed in the meta-object as well, so the bridge has to check the access
    // itself.
    void secret() { last = QStringLiteral("secret"); }
};

namespace {

// A string argument in its encoded forms: "s" as text, "n" as number, "v" as the value itself. The
// number is always written as NaN, even for digits, and the value is pasted without escaping, so
// it must not contain quotes or backslashes.
QByteArray text(const char *value)
{
    return QByteArray("{\"t\":\"string\",\"s\":\"") + value + "\",\"n\":\"NaN\",\"v\":\"" + value
            + "\"}";
}

// The value is pasted as a bare JSON number too, so it must be one: NaN and Infinity cannot go
// through here and are written out by hand with "n" as text.
QByteArray number(const char *value)
{
    return QByteArray("{\"t\":\"number\",\"s\":\"") + value + "\",\"n\":" + value
            + ",\"v\":" + value + "}";
}

QByteArray call(const char *member, const QList<QByteArray> &arguments = {})
{
    QByteArray list;
    for (const QByteArray &argument : arguments)
        list += (list.isEmpty() ? "" : ",") + argument;
    return QByteArray("{\"member\":\"") + member + "\",\"arguments\":[" + list + "]}";
}

// Null and undefined carry only their type; there are no text, number or value forms to fall back
// on.
const QByteArray nullValue = "{\"t\":\"null\"}";
const QByteArray undefinedValue = "{\"t\":\"undefined\"}";
const QByteArray nanValue = "{\"t\":\"number\",\"s\":\"NaN\",\"n\":\"NaN\"}";
const QByteArray trueValue = "{\"t\":\"boolean\",\"s\":\"true\",\"n\":1,\"v\":true}";
const QByteArray objectValue
        = "{\"t\":\"object\",\"s\":\"[object Object]\",\"n\":\"NaN\",\"v\":{\"a\":1}}";

} // namespace

class tst_BridgeCall : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void textsAfterTheJson_data();
    void textsAfterTheJson();
    void malformedCallsGetAnError_data();
    void malformedCallsGetAnError();
    void emitsSignals();
    void writesProperties();
    void goneTarget();
};

void tst_BridgeCall::answers_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("string") << call("echo", {text("abc")}) << QByteArray(R"j({"result":"abc"})j");
    // A string parameter takes the text form, so 1.5 arrives as "1.5" and an object as "[object
    // Object]".
    QTest::newRow("string-from-number")
            << call("echo", {number("1.5")}) << QByteArray(R"j({"result":"1.5"})j");
    QTest::newRow("string-from-object")
            << call("echo", {objectValue}) << QByteArray(R"j({"result":"[object Object]"})j");
    // Null becomes a null string, whereas undefined in the next row gives an empty text.
    QTest::newRow("string-from-null-is-null")
            << call("isNull", {nullValue}) << QByteArray(R"j({"result":true})j");
    QTest::newRow("string-from-undefined")
            << call("echo", {undefinedValue}) << QByteArray(R"j({"result":""})j");
    QTest::newRow("int") << call("twice", {number("21")}) << QByteArray(R"j({"result":42})j");
    // Numbers are rounded, not cut: 7.5 becomes 8 and doubles to 16. In the next row -7.9 becomes
    // -8 and gives -16.
    QTest::newRow("int-rounds") << call("twice", {number("7.5")})
                                << QByteArray(R"j({"result":16})j");
    QTest::newRow("int-negative-rounds")
            << call("twice", {number("-7.9")}) << QByteArray(R"j({"result":-16})j");
    // 4294967298 is 2^32 + 2, so 2 is left in 32 bits and the result is 4.
    QTest::newRow("int-wraps") << call("twice", {number("4294967298")})
                               << QByteArray(R"j({"result":4})j");
    // The number form of this text is NaN, and yet it converts to 0. A NaN that is itself a number
    // is refused further down.
    QTest::newRow("int-from-text")
            << call("twice", {text("abc")}) << QByteArray(R"j({"result":0})j");
    QTest::newRow("int-from-infinity")
            << call("twice", {"{\"t\":\"number\",\"s\":\"Infinity\",\"n\":\"Infinity\"}"})
            << QByteArray(R"j({"result":0})j");
    QTest::newRow("int-from-boolean")
            << call("twice", {trueValue}) << QByteArray(R"j({"result":2})j");
    // In a raw string the backslash and n stay two characters, which is how the answer must carry
    // a line break inside JSON text.
    const QByteArray notInt
            = R"j({"error":"incompatible type of argument(s) in call to twice(); candidates were\n    twice(int)"})j";
    QTest::newRow("int-from-null-refused") << call("twice", {nullValue}) << notInt;
    QTest::newRow("int-from-undefined-refused") << call("twice", {undefinedValue}) << notInt;
    QTest::newRow("int-from-nan-refused") << call("twice", {nanValue}) << notInt;
    QTest::newRow("bool") << call("negate", {trueValue}) << QByteArray(R"j({"result":false})j");
    // A text is true when it is not empty, whatever it says, so "false" is negated to false.
    QTest::newRow("bool-from-text")
            << call("negate", {text("false")}) << QByteArray(R"j({"result":false})j");
    QTest::newRow("bool-from-empty-text")
            << call("negate", {text("")}) << QByteArray(R"j({"result":true})j");
    QTest::newRow("bool-from-zero")
            << call("negate", {number("0")}) << QByteArray(R"j({"result":true})j");
    QTest::newRow("bool-from-object")
            << call("negate", {objectValue}) << QByteArray(R"j({"result":false})j");
    QTest::newRow("bool-from-null-refused")
            << call("negate", {nullValue})
            << QByteArray(
                       R"j({"error":"incompatible type of argument(s) in call to negate(); candidates were\n    negate(bool)"})j");
    // 2^53 - 1, the largest whole number up to which a JavaScript number is exact. It must come
    // back digit for digit, not rounded or with an exponent.
    QTest::newRow("qulonglong") << call("handle", {number("9007199254740991")})
                                << QByteArray(R"j({"result":9007199254740991})j");
    // Written by hand because text() always gives NaN as the number form, and this row needs 12.
    QTest::newRow("qulonglong-from-text")
            << call("handle", {R"j({"t":"string","s":"12","n":12,"v":"12"})j"})
            << QByteArray(R"j({"result":12})j");
    QTest::newRow("double") << call("half", {number("3")}) << QByteArray(R"j({"result":1.5})j");
    QTest::newRow("variant-object")
            << call("same", {objectValue}) << QByteArray(R"j({"result":{"a":1}})j");
    QTest::newRow("variant-null") << call("same", {nullValue})
                                  << QByteArray(R"j({"result":null})j");
    QTest::newRow("void-has-no-result") << call("nothing") << QByteArray("{}");
    QTest::newRow("extra-arguments-ignored")
            << call("nothing", {number("1"), text("x")}) << QByteArray("{}");
    // Too few arguments and arguments of a wrong type have different messages: "candidates are"
    // here, "candidates were" there.
    QTest::newRow("too-few")
            << call("echo")
            << QByteArray(
                       R"j({"error":"too few arguments in call to echo(); candidates are\n    echo(QString)"})j");
    QTest::newRow("default-form") << call("join", {text("a")})
                                  << QByteArray(R"j({"result":"a+d"})j");
    QTest::newRow("full-form") << call("join", {text("a"), text("b")})
                               << QByteArray(R"j({"result":"a+b"})j");
    QTest::newRow("too-few-lists-shortest-first")
            << call("join")
            << QByteArray(
                       R"j({"error":"too few arguments in call to join(); candidates are\n    join(QString)\n    join(QString,QString)"})j");
    // Three arguments for at most two parameters: the two-parameter form is used, null becomes an
    // empty second part and the 3 is dropped.
    QTest::newRow("longest-form-that-converts") << call("join", {text("a"), nullValue, number("3")})
                                                << QByteArray(R"j({"result":"a+"})j");
    QTest::newRow("overload-by-type-int")
            << call("kind", {number("1")}) << QByteArray(R"j({"result":"int"})j");
    QTest::newRow("overload-by-type-string")
            << call("kind", {text("1")}) << QByteArray(R"j({"result":"string"})j");
    // A boolean converts equally well to int and to string, so neither overload wins and the
    // bridge must not pick one.
    QTest::newRow("overload-tie-is-ambiguous")
            << call("kind", {trueValue})
            << QByteArray(
                       R"j({"error":"ambiguous call of overloaded function kind(); candidates were\n    kind(int)\n    kind(QString)"})j");
    QTest::newRow("by-signature") << call("join(QString,QString)", {text("a"), text("b")})
                                  << QByteArray(R"j({"result":"a+b"})j");
    // A full signature names one form only, so the call does not fall back to join(QString),
    // although one argument would fit it. The message adds its own brackets after the signature.
    QTest::newRow("by-signature-too-few")
            << call("join(QString,QString)", {text("a")})
            << QByteArray(
                       R"j({"error":"too few arguments in call to join(QString,QString)(); candidates are\n    join(QString,QString)"})j");
    QTest::newRow("unknown-parameter-type")
            << call("pointer", {nullValue})
            << QByteArray(R"j({"error":"cannot call pointer(): unknown type `QObject*'"})j");
    // Gives the same message as a name that does not exist, so the answer does not tell that the
    // slot is there.
    QTest::newRow("private-slot-unreachable")
            << call("secret")
            << QByteArray(R"j({"error":"no member secret on the bridge object"})j");
    QTest::newRow("private-slot-by-signature")
            << call("secret()")
            << QByteArray(R"j({"error":"no member secret() on the bridge object"})j");
    // The length counts UTF-16 units, not bytes: two Chinese characters, a zero and an x are 4
    // units but 8 bytes. The call's own size of 71 is given because a plain conversion would end
    // at the zero byte.
    QTest::newRow("text-after-the-json-in-utf8")
            << QByteArray("{\"member\":\"echo\",\"arguments\":[{\"t\":\"string\",\"x\":4,"
                          "\"n\":\"NaN\"}]}\n\xe4\xb8\xad\xe6\x96\x87\0x",
                          71)
            << QByteArray("{\"result\":\"\xe4\xb8\xad\xe6\x96\x87\\u0000x\"}");
    // objectName comes from QObject and is empty here, as the target was never given a name.
    QTest::newRow("inherited-slot") << call("objectName") << QByteArray(R"j({"result":""})j");
    QTest::newRow("property-read") << call("fixed") << QByteArray(R"j({"result":"fixed"})j");
    // A write to a property without a setter is answered like a successful one, with no error.
    QTest::newRow("read-only-property-write-dropped")
            << call("fixed", {text("x")}) << QByteArray("{}");
}

void tst_BridgeCall::answers()
{
    // This local hides the helper function of the same name, so call(...) cannot be used below it
    // in this slot.
    QFETCH(QByteArray, call);
    QFETCH(QByteArray, answer);
    Target target;
    QCOMPARE(BridgeCall(&target).answer(call), answer);
    QVERIFY2(target.last != QLatin1String("secret"), "a private slot ran");
}

// String arguments that follow the call's JSON as they are, each taken by its length.
void tst_BridgeCall::textsAfterTheJson_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("answer");
    // Puts the JSON, one line break and then the raw texts together. The lengths are passed as
    // text so that the rows below can also write ones that are not valid.
    const auto called = [](const char *member, const QStringList &lengths, const QString &texts) {
        QStringList list;
        for (const QString &length : lengths)
            list << QStringLiteral(R"j({"t":"string","x":%1,"n":"NaN"})j").arg(length);
        return QStringLiteral(R"j({"member":"%1","arguments":[%2]})j")
                       .arg(QLatin1String(member), list.join(QLatin1Char(',')))
                + QLatin1Char('\n') + texts;
    };
    QTest::newRow("one-text") << called("echo", {"3"}, "abc") << R"j({"result":"abc"})j";
    // The texts follow each other without a separator: lengths 1 and 2 split "abc" into "a" and
    // "bc".
    QTest::newRow("texts-in-argument-order")
            << called("join", {"1", "2"}, "abc") << R"j({"result":"a+bc"})j";
    QTest::newRow("empty-text-is-not-null")
            << called("isNull", {"0"}, QString()) << R"j({"result":false})j";
    // Only the first line break after the JSON separates; this later one belongs to the text and
    // is returned escaped.
    QTest::newRow("line-breaks-in-a-text")
            << called("echo", {"3"}, "a\nb") << R"j({"result":"a\nb"})j";
    // The number form in the JSON is used for an int parameter, so 21 doubles to 42 without the
    // text being parsed.
    QTest::newRow("text-as-number")
            << QStringLiteral(R"j({"member":"twice","arguments":[{"t":"string","x":2,"n":21}]})j"
                              "\n21")
            << R"j({"result":42})j";
    // 1 << 20 units with a zero at 10 and halves of surrogate pairs at 500000 and at the very end.
    // Such halves have no valid UTF-8 form, so the call is handed over as a QString.
    QString megabyte(1 << 20, QLatin1Char('a'));
    megabyte[10] = QChar(0);
    megabyte[500000] = QChar(0xd800);
    megabyte[(1 << 20) - 1] = QChar(0xdc00);
    QTest::newRow("megabyte-with-lone-surrogates-and-a-nul")
            << called("units", {QString::number(megabyte.size())}, megabyte)
            << R"j({"result":"1048576 10:0 500000:d800 1048575:dc00"})j";
    const QString malformed = QStringLiteral(R"j({"error":"malformed bridge call"})j");
    QTest::newRow("length-beyond-the-texts") << called("echo", {"4"}, "abc") << malformed;
    // The first text takes two units, which leaves one for a second length of 2.
    QTest::newRow("second-length-beyond-the-texts")
            << called("join", {"2", "2"}, "abc") << malformed;
    // chopped(1) also removes the line break, so the call ends with its JSON.
    QTest::newRow("no-texts-at-all") << called("echo", {"1"}, QString()).chopped(1) << malformed;
    QTest::newRow("negative-length") << called("echo", {"-1"}, "abc") << malformed;
    QTest::newRow("fractional-length") << called("echo", {"1.5"}, "abc") << malformed;
    QTest::newRow("length-as-text") << called("echo", {"\"1\""}, "abc") << malformed;
    // Far outside the range of an int, so the length has to be checked as a double; converting it
    // first would be undefined in C++.
    QTest::newRow("huge-length") << called("echo", {"1e300"}, "abc") << malformed;
}

void tst_BridgeCall::textsAfterTheJson()
{
    QFETCH(QString, call);
    QFETCH(QString, answer);
    Target target;
    QCOMPARE(BridgeCall(&target).answer(call), answer);
}

void tst_BridgeCall::malformedCallsGetAnError_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not-json") << QByteArray("zel.quit()");
    QTest::newRow("cut-short") << QByteArray(R"j({"member":"echo","argum)");
        QTest::newRow("array") << QByteArray(R"j(["echo"])");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("no-member") << QByteArray(R"j({"arguments":[]})j");
    QTest::newRow("member-not-text") << QByteArray(R"j({"member":7,"arguments":[]})j");
    QTest::newRow("arguments-not-list") << QByteArray(R"j({"member":"echo","arguments":"abc"})j");
    QTest::newRow("unknown-member") << QByteArray(R"j({"member":"nosuch","arguments":[]})j");
    QTest::newRow("empty-member") << QByteArray(R"j({"member":"","arguments":[]})j");
    QTest::newRow("bad-signature") << QByteArray(R"j({"member":"echo(QString","arguments":[]})j");
    // The JSON escape puts a zero character after "echo". The name must not be cut there, or the
    // call would reach the real slot.
    QTest::newRow("nul-in-member") << QByteArray("{\"member\":\"echo\\u0000\",\"arguments\":[]}");
    QTest::newRow("non-latin-member")
            << QByteArray(R"j({"member":"\u6807\u9898","arguments":[]})j");
    // Opens 100000 arrays and closes none; the parser has to give up with an error instead of
    // running out of stack.
    QTest::newRow("deep-nesting") << QByteArray(100000, '[');
    // The bytes 0xff and 0xfe do not occur in valid UTF-8.
    QTest::newRow("invalid-utf8") << QByteArray("{\"member\":\"\xff\xfe\",\"arguments\":[]}");
}

void tst_BridgeCall::malformedCallsGetAnError()
{
    QFETCH(QByteArray, call);
    Target target;
    const QByteArray answer = BridgeCall(&target).answer(call);
    // Only the beginning is compared, so any message will do as long as the answer is an error.
    QVERIFY2(answer.startsWith("{\"error\":\""), answer.constData());
}

// A signal is called like a slot and emitted; arguments that are no encoded values at all, or
// far more than any form takes, still get an answer.
void tst_BridgeCall::emitsSignals()
{
    Target target;
    int heard = -1;
    // Sender and receiver live in one thread, so the lambda runs during the emission and heard is
    // set before answer() returns.
    connect(&target, &Target::pinged, this, [&heard](int value) { heard = value; });
    QCOMPARE(BridgeCall(&target).answer(call("pinged", {number("7")})), QByteArray("{}"));
    QCOMPARE(heard, 7);
    // Bare JSON values without the type wrapper: the first one cannot be converted to int, so the
    // call is refused like a wrong type.
    QCOMPARE(
            BridgeCall(&target).answer(call("twice", {"[]", "7", "null"})),
            QByteArray(
                    R"j({"error":"incompatible type of argument(s) in call to twice(); candidates were\n    twice(int)"})j"));
    // Fifty arguments for a slot that takes one: the first is used and 1 doubles to 2.
    QList<QByteArray> many;
    for (int i = 0; i < 50; ++i)
        many.append(number("1"));
    QCOMPARE(BridgeCall(&target).answer(call("twice", many)), QByteArray(R"j({"result":2})j"));
}

// A property takes what a parameter refuses (null as 0), and converts as a parameter does.
void tst_BridgeCall::writesProperties()
{
    Target target;
    // One bridge serves several calls in a row; what changes between them is the target.
    const BridgeCall bridge(&target);
    // One argument writes the property and is answered with an empty object; no argument reads it.
    // 12.5 is rounded to 13, as for an int parameter.
    QCOMPARE(bridge.answer(call("level", {number("12.5")})), QByteArray("{}"));
    QCOMPARE(target.level, 13);
    QCOMPARE(bridge.answer(call("level")), QByteArray(R"j({"result":13})j"));
    QCOMPARE(bridge.answer(call("level", {nullValue})), QByteArray("{}"));
    QCOMPARE(target.level, 0);
    QCOMPARE(bridge.answer(call("label", {number("7")})), QByteArray("{}"));
    QCOMPARE(target.label, QStringLiteral("7"));
}

void tst_BridgeCall::goneTarget()
{
    auto *target = new Target;
    const BridgeCall bridge(target);
    // The bridge was made while the target was alive and is not told of the deletion, so it has to
    // find out for itself and answer with an error.
    delete target;
    QVERIFY(bridge.answer(call("nothing")).startsWith("{\"error\":\""));
}

// The bridge needs no windows, so the test runs with a plain core application and without a
// display.
QTEST_GUILESS_MAIN(tst_BridgeCall)

#include "tst_bridgecall.moc"
