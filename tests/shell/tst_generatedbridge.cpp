#include "app/mainwindow.h"
#include "bridge/bridgecall.h"
#include "bridge/bridgescript.h"
#include "support/bridgereference.h"
#include "support/bridgetablepage.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

const char transportName[] = "__zelTransport";

// The one native function of the stand-in page: hands the call text to the window's BridgeCall.
QScriptValue transport(QScriptContext *context, QScriptEngine *)
{
    auto *bridge = static_cast<BridgeCall *>(context->callee().data().toVariant().value<void *>());
    return bridge->answer(context->argument(0).toString());
}

// Cases whose answer the generated bridge cannot give as QtWebKit does, and why.
const QHash<QString, QString> knownDifferences = {
        {QStringLiteral("rect-property"),
         QStringLiteral(
                 "a value of a type it does not know reads as null, never as an empty text")},
#if defined(OSTRELLE_ENGINE_WEBENGINE)
        // The stand-in is not the window's page: on QtWebEngine, script that a call queues for
        // the window's page goes to that page, where it runs before the call returns
        // (tst_bridgetable), and never reaches the stand-in.
        {QStringLiteral("js-full"), QStringLiteral("runs in the window's page")},
        {QStringLiteral("js-handle-as-text"), QStringLiteral("runs in the window's page")},
#endif
};

} // namespace

// The script side that BridgeScript writes for the real main window, run in a JavaScript
// engine that stands in for the page (QtScript), against BridgeCall on that window: it has to
// give what page script gets from QtWebKit's own bridge (BridgeReference).
class tst_GeneratedBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void reference_data();
    void reference();
    void laterTransportChangesNothing();

private:
    QString run(const QString &body);

    std::unique_ptr<BridgeTablePage> m_page;
    std::unique_ptr<BridgeCall> m_bridge;
    std::unique_ptr<QScriptEngine> m_engine;
};

void tst_GeneratedBridge::initTestCase()
{
    m_page = std::make_unique<BridgeTablePage>();
    QVERIFY(m_page->start());

    m_bridge = std::make_unique<BridgeCall>(m_page->window());
    m_engine = std::make_unique<QScriptEngine>();
    QScriptValue send = m_engine->newFunction(&transport);
    send.setData(m_engine->newVariant(QVariant::fromValue<void *>(m_bridge.get())));
    m_engine->globalObject().setProperty(QLatin1String(transportName), send);
    m_engine->evaluate(BridgeScript::source(m_page->window()->metaObject(), QStringLiteral("zel"),
                                            QLatin1String(transportName)));
    QVERIFY2(!m_engine->hasUncaughtException(),
             qPrintable(m_engine->uncaughtException().toString()));
    QCOMPARE(m_engine->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
}

void tst_GeneratedBridge::cleanupTestCase()
{
    m_engine.reset();
    m_bridge.reset();
    m_page.reset();
}

void tst_GeneratedBridge::init()
{
    QVERIFY(m_page->reload());
}

void tst_GeneratedBridge::cleanup()
{
    m_page->tidy();
}

QString tst_GeneratedBridge::run(const QString &body)
{
    MainWindow *window = m_page->window();
    return m_engine
            ->evaluate(BridgeReference::describe(body, m_page->tableAddress(),
                                                 window->viewHandle(window)))
            .toString();
}

void tst_GeneratedBridge::reference_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning");
    for (const BridgeReference::Case &entry : BridgeReference::cases()) {
        if (!knownDifferences.contains(QLatin1String(entry.name)))
            QTest::newRow(entry.name) << entry.body << entry.expected << entry.warning;
    }
}

void tst_GeneratedBridge::reference()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(run(body), expected);
}

// The bridge keeps the transport it was defined with: a page that puts its own function under
// that name later neither sees the calls nor answers them.
void tst_GeneratedBridge::laterTransportChangesNothing()
{
    const QScriptValue original = m_engine->globalObject().property(QLatin1String(transportName));
    m_engine->evaluate(QStringLiteral("var heard = 0; %1 = function () { ++heard; return '{}'; };")
                               .arg(QLatin1String(transportName)));
    QCOMPARE(run(QStringLiteral("zel.getmsg('kept'); return zel.windowTitle + ' ' + heard")),
             QStringLiteral("string \"kept 0\""));
    m_engine->globalObject().setProperty(QLatin1String(transportName), original);
}

ZEL_SHELL_TEST_MAIN(tst_GeneratedBridge)

#include "tst_generatedbridge.moc"
