#include "app/mainwindow.h"
#include "common/scriptliteral.h"
#include "support/bridgereference.h"
#include "support/bridgetablepage.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// The offscreen platform says so whenever a window's size limits change (the size-property
// cases); that says nothing about the bridge, so only that line is held back.
class PlatformSizeHintsQuiet
{
public:
    // A message handler is a plain function without an object, so the previous handler is kept in
    // a static. Only one instance may live at a time: a second would save pass() itself as the
    // previous handler, and pass() would then call itself without end.
    PlatformSizeHintsQuiet() { s_previous = qInstallMessageHandler(&PlatformSizeHintsQuiet::pass); }
    ~PlatformSizeHintsQuiet() { qInstallMessageHandler(s_previous); }

private:
    static void pass(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // The whole text has to match. Everything else goes on to the earlier handler, which
        // during a test is Qt Test's own, so ignoreMessage() keeps working.
        if (text != QLatin1String("This plugin does not support propagateSizeHints()"))
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

// What page script gets instead on QtWebEngine, whose `zel` is page script generated from the
// window's meta-object (docs/bridge.md, "QtWebEngine"), row by row.
QString onThisEngine(const QString &expected)
{
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    // A value of a type the generated bridge does not carry reads as null.
    if (row == QLatin1String("rect-property"))
        return QStringLiteral("object null");
    // Signals are callable, but page script cannot connect to them.
    if (row.startsWith(QLatin1String("int-argument-")))
        return QStringLiteral("threw TypeError: zel.loadProgress.connect is not a function");
#endif
    return expected;
}

} // namespace

// What page script gets from `zel`, call by call, on this engine: the shared reference cases
// (BridgeReference), then what only a page can show (its user agent, signals connected in the
// page, child frames).
class tst_BridgeTable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void reference_data();
    void reference();
    void pageOnly_data();
    void pageOnly();
    void childFrameHasNoBridge();
    void longTextsArriveWhole();

private:
    QString run(const QString &body) const;

    // Created in initTestCase() and shared by all tests; every other method relies on it being
    // set.
    std::unique_ptr<BridgeTablePage> m_page;
};

void tst_BridgeTable::initTestCase()
{
    m_page = std::make_unique<BridgeTablePage>();
    // Both pages are registered before the start, although only childFrameHasNoBridge() loads
    // them.
    m_page->shell().server().setPage("/frames",
                                     "<html><body><iframe src=\"/child\"></iframe></body></html>");
    m_page->shell().server().setPage("/child", "<html><body>child</body></html>");
    QVERIFY(m_page->start());
}

void tst_BridgeTable::cleanupTestCase()
{
    m_page.reset();
}

void tst_BridgeTable::init()
{
    QVERIFY(m_page->reload());
    // Placed late where the document's own start missed it (QtWebEngine's safety net).
    QTRY_COMPARE(m_page->shell().evaluate(QStringLiteral("typeof zel")).toString(),
                 QStringLiteral("object"));
}

void tst_BridgeTable::cleanup()
{
    m_page->tidy();
}

// The body is written like the inside of a function: it hands back its value with `return` and may
// use names the wrapping provides, such as `handle`. The answer is text in every case, for
// instance `number 1` for a returned 1, or `threw Error: ...` when the snippet throws.
QString tst_BridgeTable::run(const QString &body) const
{
    MainWindow *window = m_page->window();
    return m_page->shell()
            .evaluate(BridgeReference::describe(body, m_page->tableAddress(),
                                                window->viewHandle(window)))
            .toString();
}

void tst_BridgeTable::reference_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning");
    for (const BridgeReference::Case &entry : BridgeReference::cases())
        QTest::newRow(entry.name) << entry.body << entry.expected << entry.warning;
}

void tst_BridgeTable::reference()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    PlatformSizeHintsQuiet quiet;
    const QString outcome = run(body);
    QCOMPARE(outcome, onThisEngine(expected));
}

void tst_BridgeTable::pageOnly_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    // Signals connected in the page hear the converted argument of a call that emits them.
    const auto heard = [](const char *argument) {
        return QStringLiteral(
                       "var got = 'none'; var f = function (v) { got = typeof v + ' ' + v; };"
                       " zel.loadProgress.connect(f); zel.loadProgress(%1);"
                       " zel.loadProgress.disconnect(f); return got")
                .arg(QLatin1String(argument));
    };
    const auto heardAs = [](const char *value) {
        return QStringLiteral("string \"number %1\"").arg(QLatin1String(value));
    };
    const QString notInt = QStringLiteral(
            "threw Error: incompatible type of argument(s) in call to loadProgress(); candidates "
            "were\n    loadProgress(int)");
    QTest::newRow("int-argument-number") << heard("7") << heardAs("7");
    QTest::newRow("int-argument-fraction-rounds") << heard("7.5") << heardAs("8");
    QTest::newRow("int-argument-negative-fraction-rounds") << heard("-7.9") << heardAs("-8");
    QTest::newRow("int-argument-string") << heard("'42'") << heardAs("42");
    QTest::newRow("int-argument-text") << heard("'abc'") << heardAs("0");
    QTest::newRow("int-argument-boolean") << heard("true") << heardAs("1");
    QTest::newRow("int-argument-object") << heard("{}") << heardAs("0");
    QTest::newRow("int-argument-wraps") << heard("4294967298") << heardAs("2");
    QTest::newRow("int-argument-infinity") << heard("Infinity") << heardAs("0");
    // A number that is NaN is refused, while a text or object that makes NaN gives 0.
    QTest::newRow("int-argument-nan-refused") << heard("NaN") << notInt;
    QTest::newRow("int-argument-null-refused") << heard("null") << notInt;
    QTest::newRow("int-argument-undefined-refused") << heard("undefined") << notInt;
    QTest::newRow("int-argument-too-few")
            << heard("")
            << QStringLiteral(
                       "threw Error: too few arguments in call to loadProgress(); candidates "
                       "are\n    loadProgress(int)");
    QTest::newRow("setagent-reaches-navigator") << QStringLiteral(
            "var before = navigator.userAgent; zel.setagent('Table/1');"
            " var after = navigator.userAgent; zel.setagent(before); return after")
                                                << "string \"Table/1\"";
    // Texts of many megabytes reach the shell whole, and the call returns.
    QTest::newRow("twenty-million-characters")
            << QStringLiteral("var t = '\\u6807'.repeat(20000000); zel.output(t.slice(0, 0));"
                              " return zel.mi(t).length")
            << "number 32";
    QTest::newRow("twenty-million-characters-property") << QStringLiteral(
            "zel.windowTitle = 'x'.repeat(20000000); return zel.windowTitle.length")
                                                        << "number 4096";
    QTest::newRow("js-runs-in-page")
            << QStringLiteral("zel.js(handle, 'window.tableHit = 1'); return window.tableHit")
            << "number 1";
}

void tst_BridgeTable::pageOnly()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    const QString outcome = run(body);
    QCOMPARE(outcome, onThisEngine(expected));
}

// A document inside the trusted page has no `zel` of its own.
void tst_BridgeTable::childFrameHasNoBridge()
{
    MainWindow *window = m_page->window();
    QVERIFY(ShellFixture::runAndWaitForLoad(
            window, [&] { window->load(m_page->shell().server().url("/frames")); }));
    // Read from the main frame: the child's document is of the same origin.
    QTRY_COMPARE(m_page->shell()
                         .evaluate(QStringLiteral("frames.length === 1 && frames[0].document.body"
                                                  " ? frames[0].document.body.textContent : ''"))
                         .toString(),
                 QStringLiteral("child"));
    QCOMPARE(m_page->shell().evaluate(QStringLiteral("typeof frames[0].zel")).toString(),
             QStringLiteral("undefined"));
    QCOMPARE(m_page->shell().evaluate(QStringLiteral("typeof zel")).toString(),
             QStringLiteral("object"));
}

// Megabytes of text, surrogate pairs across every megabyte boundary, reach the slot exactly.
void tst_BridgeTable::longTextsArriveWhole()
{
    MainWindow *window = m_page->window();
    QString text = QStringLiteral("a");
    while (text.size() < 3 * 1048576 + 7)
        text += QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600
    m_page->shell().evaluate(QStringLiteral("var longText = %1;").arg(ScriptLiteral::quote(text)));
    QCOMPARE(m_page->shell().evaluate(QStringLiteral("zel.mi(longText)")).toString(),
             window->mi(text));
}

ZEL_SHELL_TEST_MAIN(tst_BridgeTable)

#include "tst_bridgetable.moc"
