/*
 * Runs the script text from BridgeScript::source in a QScriptEngine, with a native function in the
 * place of the page's transport. Before each test, init wraps an Echo in a BridgeCall, points a
 * Transport record at it and evaluates the generated source, which has to define `bridge` without
 * throwing. Page code then goes through run: a call such as bridge.echo('x') reaches send, which
 * records the call text and returns either BridgeCall's answer or a fixed reply. The pieces are
 * joined by raw pointers into the test object, so they are rebuilt for each test.
 */
#include "bridge/bridgecall.h"
#include "bridge/bridgescript.h"

#include <QObject>
#include <QScriptContext>
#include <QScriptEngine>
#include <QTest>

#include <memory>

// Returns its argument unchanged, so a result shows exactly which text the script's conversion
// sent.
class Echo : public QObject
{
    Q_OBJECT
public slots:
    QString echo(const QString &text) { return text; }
};

namespace {

// The transport of the stand-in page: the call text goes to BridgeCall, or, with `reply` set,
// that fixed text comes back instead.
struct Transport
{
    BridgeCall *bridge = nullptr;
    // A default-constructed value is invalid and selects the real answer. A script null is valid,
    // so it can serve as a fixed reply.
    QScriptValue reply;
    QString lastCall;
};

// The function object carries the address of its Transport as data, and callee() gives that object
// back, so no global is needed.
QScriptValue send(QScriptContext *context, QScriptEngine *)
{
    auto *transport
            = static_cast<Transport *>(context->callee().data().toVariant().value<void *>());
    // Recorded before the reply is chosen, so tests can inspect the call in both cases.
    transport->lastCall = context->argument(0).toString();
    if (transport->reply.isValid())
        return transport->reply;
    return transport->bridge->answer(transport->lastCall);
}

} // namespace

// What the generated script does on its own side: the value it encodes for the page's own
// conversions, and what it throws when the other side fails.
class tst_BridgeScript : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pageConversions_data();
    void pageConversions();
    void brokenAnswersThrow_data();
    void brokenAnswersThrow();
    void noTransportNoObject();
    void textCrossesOnce();

private:
    QString run(const QString &script);

    Echo m_echo;
    std::unique_ptr<BridgeCall> m_bridge;
    Transport m_transport;
    std::unique_ptr<QScriptEngine> m_engine;
};

void tst_BridgeScript::init()
{
    m_bridge = std::make_unique<BridgeCall>(&m_echo);
    // Replacing the whole record also drops a fixed reply left by the previous data row.
    m_transport = Transport {m_bridge.get(), QScriptValue(), QString()};
    m_engine = std::make_unique<QScriptEngine>();
    QScriptValue function = m_engine->newFunction(&send);
    function.setData(m_engine->newVariant(QVariant::fromValue<void *>(&m_transport)));
    m_engine->globalObject().setProperty(QStringLiteral("transport"), function);
    // The transport must already be a global here: without one the script defines no object.
    m_engine->evaluate(BridgeScript::source(m_echo.metaObject(), QStringLiteral("bridge"),
                                            QStringLiteral("transport")));
    QVERIFY2(!m_engine->hasUncaughtException(),
             qPrintable(m_engine->uncaughtException().toString()));
}

void tst_BridgeScript::cleanup()
{
    m_engine.reset();
    m_bridge.reset();
}

// The argument must be an expression, since it lands inside String(...). Booleans come back as
// "true" or "false", and exceptions as "threw name: message".
QString tst_BridgeScript::run(const QString &script)
{
    return m_engine
            ->evaluate(QStringLiteral("(function () { try { return String(%1); }"
                                      " catch (e) { return 'threw ' + e.name + ': ' + e.message; }"
                                      " })()")
                               .arg(script))
            .toString();
}

void tst_BridgeScript::pageConversions_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::newRow("own-toString") << "bridge.echo({ toString: function () { return 'own'; } })"
                                  << "own";
    // JSON cannot encode a cycle, so this passes only if the object is turned into text first.
    QTest::newRow("cyclic-object")
            << "(function () { var o = {}; o.self = o; return bridge.echo(o); })()"
            << "[object Object]";
    QTest::newRow("function") << "bridge.echo(function f() {}).indexOf('function') === 0"
                              << "true";
    QTest::newRow("unicode")
            << "bridge.echo('\\u6807\\ud83d\\ude00\\u0000x') === '\\u6807\\ud83d\\ude00\\u0000x'"
            << "true";
    QTest::newRow("throwing-toString")
            << "bridge.echo({ toString: function () { throw new Error('mine'); } })"
            << "threw Error: mine";
    QTest::newRow("plain-name-not-enumerated")
            << "(Object.keys(bridge).indexOf('echo') >= 0) + ' '"
               " + (Object.keys(bridge).indexOf('echo(QString)') >= 0)"
            << "false true";
}

void tst_BridgeScript::pageConversions()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QCOMPARE(run(script), expected);
}

void tst_BridgeScript::brokenAnswersThrow_data()
{
    // Each entry is script source: null is the script value, while 'null' in quotes is a string
    // holding JSON.
    QTest::addColumn<QString>("reply");
    QTest::newRow("null") << "null";
    QTest::newRow("number") << "42";
    QTest::newRow("json-null") << "'null'";
    QTest::newRow("json-number") << "'7'";
}

// An answer that is no answer (a prompt that came back empty, a page that imitates the
// transport) throws an Error that names the member, never hands back a value.
void tst_BridgeScript::brokenAnswersThrow()
{
    QFETCH(QString, reply);
    m_transport.reply = m_engine->evaluate(reply);
    QCOMPARE(run(QStringLiteral("bridge.echo('x')")),
             QStringLiteral("threw Error: the bridge did not answer echo()"));
    QVERIFY(m_transport.lastCall.contains("\"member\":\"echo\""));
}

void tst_BridgeScript::noTransportNoObject()
{
    // A fresh engine is needed because init has already defined `bridge` in m_engine.
    QScriptEngine engine;
    engine.evaluate(BridgeScript::source(m_echo.metaObject(), QStringLiteral("bridge"),
                                         QStringLiteral("missing")));
    QVERIFY(!engine.hasUncaughtException());
    QCOMPARE(engine.evaluate(QStringLiteral("typeof bridge")).toString(),
             QStringLiteral("undefined"));
}

// A text argument is in the call text once, whatever its size, and arrives whole.
void tst_BridgeScript::textCrossesOnce()
{
    // Joining 100001 empty slots gives 100000 copies of four characters, 400000 in all.
    QCOMPARE(run(QStringLiteral("(function () { var t = new Array(100001).join('ab\\u6807\\n');"
                                " return bridge.echo(t) === t; })()")),
             QStringLiteral("true"));
    // This leaves under 200 characters for the rest of the call. Escaping each newline as two
    // characters would add 100000 and fail.
    QVERIFY2(m_transport.lastCall.size() < 400000 + 200,
             qPrintable(QString::number(m_transport.lastCall.size())));
}

QTEST_GUILESS_MAIN(tst_BridgeScript)

#include "tst_bridgescript.moc"
