#include "common/scriptliteral.h"
#include "engine/browserengine.h"
#include "engine/webengine/engineview.h"
#include "engine/webengine/promptbridge.h"
#include "engine/webengine/qwebpagefirefox.h"
#include "enginetestpage.h"
#include "support/httpserver.h"
#include "support/modalanswerer.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// What page script reaches through the bridge: slots with a default, properties, a private
// slot that must stay out of reach.
class Target : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE setLabel)
public:
    QString label() const { return m_label; }
    void setLabel(const QString &label) { m_label = label; }
    int touched = 0;

public slots:
    QString echo(const QString &text) { return text; }
    // The length and every code unit below U+0020 or in the surrogate range, with its place.
    QString units(const QString &text)
    {
        QString described = QString::number(text.size());
        for (int i = 0; i < text.size(); ++i) {
            const ushort unit = text.at(i).unicode();
            if (unit < 0x20 || (unit >= 0xd800 && unit <= 0xdfff))
                described += QStringLiteral(" %1:%2").arg(i).arg(unit, 0, 16);
        }
        return described;
    }
    QString unitsAndCount(const QString &text, const QVariantList &list)
    {
        return units(text) + QLatin1Char(' ') + QString::number(list.size());
    }
    int add(int a, int b = 10) { return a + b; }
    bool invert(bool value) { return !value; }
    void touch() { ++touched; }

private slots:
    void hidden() { ++touched; }

private:
    QString m_label = QStringLiteral("start");
};

const QByteArray servicePage = "<html><body><p>service</p>"
                               "<script>var early = typeof zel;</script></body></html>";

// The call of touch() as the page side sends it, after the marker and the object's name.
const QString touchCall = QStringLiteral("{\"member\":\"touch\",\"arguments\":[]}");

QString markerLiteral()
{
    return ScriptLiteral::quote(PromptBridge::marker());
}

} // namespace

// The synchronous bridge of a QtWebEngine view: what a trusted page's calls give, and that no
// other document reaches the object, whatever text it sends.
class tst_EngineBridge : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void calls_data();
    void calls();
    void foreignFrameImitatingACallGetsNoAnswer();
    void navigationToForeignPageRemovesBridge_data();
    void navigationToForeignPageRemovesBridge();
    void pendingUnusableAddressShowsNoBoxes();
    void exposedLaterReachesTheCurrentDocument();
    void redirectFromForeignSiteToServiceGetsBridge();
    void firstServicePageAfterForeignSiteGetsBridge();

private:
    // Runs `expression` in the page: its value as JSON text, or "throw:" and the message.
    QString outcome(const QString &expression);
    bool trusted(const QUrl &origin) const;

    std::unique_ptr<HttpServer> m_service;
    std::unique_ptr<HttpServer> m_foreign;
    std::unique_ptr<EngineView> m_view;
    std::unique_ptr<Target> m_target;
    bool m_placeOnStart = true;
};

void tst_EngineBridge::init()
{
    m_service = std::make_unique<HttpServer>();
    m_foreign = std::make_unique<HttpServer>();
    m_service->setPage("/", servicePage);
    m_foreign->setPage("/", servicePage);
    m_target = std::make_unique<Target>();
    m_view = std::make_unique<EngineView>(false);
    m_placeOnStart = true;
    // As the main window does: the bridge for trusted documents only.
    connect(m_view->hooks(), &EngineHooks::documentStarting, this, [this](const QUrl &url) {
        if (m_placeOnStart && trusted(url))
            m_view->exposeObject(QStringLiteral("zel"), m_target.get(),
                                 [this](const QUrl &origin) { return trusted(origin); });
    });
    m_view->resize(400, 300);
    m_view->show();
}

void tst_EngineBridge::cleanup()
{
    m_view.reset();
    m_target.reset();
    m_foreign.reset();
    m_service.reset();
}

bool tst_EngineBridge::trusted(const QUrl &origin) const
{
    return origin.scheme() == QLatin1String("http") && origin.host() == QLatin1String("127.0.0.1")
            && origin.port() == m_service->serverPort();
}

QString tst_EngineBridge::outcome(const QString &expression)
{
    const QString script = QStringLiteral("(function () { try { return JSON.stringify({v: (%1)}); }"
                                          " catch (e) { return 'throw:' + e.message; } })()")
                                   .arg(expression);
    return EngineTestPage::evaluate(m_view.get(), script).toString();
}

void tst_EngineBridge::calls_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected"); // JSON of {v: value}, or the start of "throw:…"

    QTest::newRow("placed before the page's own script") << "early"
                                                         << R"({"v":"object"})";
    QTest::newRow("text argument and result, all of Unicode")
            << R"(zel.echo('中文 "q" \\ \n \ud83d\ude00'))"
            << R"({"v":"中文 \"q\" \\ \n 😀"})";
    QTest::newRow("megabytes with lone surrogates and a NUL")
            << "zel.units('a'.repeat(10) + '\\0' + 'b'.repeat(500000) + '\\ud800'"
               " + 'c'.repeat(4194304) + '\\udc00')"
            << R"({"v":"4694317 10:0 500011:d800 4694316:dc00"})";
    QTest::newRow("a long text with lone surrogates, alone in its prompt")
            << "zel.units('\\udfff' + 'a'.repeat(5000) + '\\ud800')"
            << R"({"v":"5002 0:dfff 5001:d800"})";
    QTest::newRow("a long text beside a long list")
            << "zel.unitsAndCount('a'.repeat(5000) + '\\ud800', Array(300).fill(12345))"
            << R"({"v":"5001 5000:d800 300"})";
    QTest::newRow("NULs beside the shell's own control characters")
            << "zel.units('\\u0001\\u0000\\u0001\\u0002\\u0005\\u0001\\u0001')"
            << R"({"v":"7 0:1 1:0 2:1 3:2 4:5 5:1 6:1"})";
    QTest::newRow("default argument") << "zel.add(2)"
                                      << R"({"v":12})";
    QTest::newRow("full form") << "zel.add(2, 3)"
                               << R"({"v":5})";
    QTest::newRow("signature names one form") << "zel['add(int,int)'](1, 2)"
                                              << R"({"v":3})";
    QTest::newRow("number where text is asked") << "zel.echo(12)"
                                                << R"({"v":"12"})";
    QTest::newRow("null where text is asked") << "zel.echo(null)"
                                              << R"({"v":""})";
    QTest::newRow("boolean by truth") << "zel.invert('false')"
                                      << R"({"v":false})";
    QTest::newRow("nothing returned") << "zel.touch()"
                                      << "{}";
    QTest::newRow("property read") << "zel.label"
                                   << R"({"v":"start"})";
    QTest::newRow("property written") << "(zel.label = 'set', zel.label)"
                                      << R"({"v":"set"})";
    QTest::newRow("too few arguments throw") << "zel.add()"
                                             << "throw:too few arguments in call to add()";
    QTest::newRow("null where a number is asked throws")
            << "zel.add(null)"
            << "throw:incompatible type of argument(s) in call to add()";
    QTest::newRow("private slot out of reach") << "typeof zel.hidden"
                                               << R"({"v":"undefined"})";
    QTest::newRow("garbage call text gets an error, not an exception")
            << "typeof JSON.parse(prompt(MARKER + 'zel\\n', '{garbage')).error"
            << R"({"v":"string"})";
    QTest::newRow("the engine's functions stay out of page script's reach")
            << "(function () { var got = 'none';"
               " __ostrelleBridge('guess', function (kit) { got = typeof kit; });"
               " window.__ostrelleBridge = null;"
               " return got + ' ' + typeof __ostrelleBridge; })()"
            << R"({"v":"none function"})";
    QTest::newRow("unknown member gets an error")
            << "typeof JSON.parse(prompt(MARKER + 'zel\\n', "
               "'{\"member\":\"nothing\",\"arguments\":[]}')).error"
            << R"({"v":"string"})";
}

void tst_EngineBridge::calls()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    ModalAnswerer boxes; // none may show: every prompt here is a bridge call
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    const QString got
            = outcome(QString(expression).replace(QStringLiteral("MARKER"), markerLiteral()));
    if (expected.startsWith(QLatin1String("throw:")))
        QVERIFY2(got.startsWith(expected), qPrintable(got));
    else
        QCOMPARE(got, expected);
    QCOMPARE(boxes.count(), 0);
}

void tst_EngineBridge::foreignFrameImitatingACallGetsNoAnswer()
{
    // The foreign frame knows the marker and the call's text exactly.
    const QString imitation = QStringLiteral("prompt(%1 + 'zel\\n', %2)")
                                      .arg(markerLiteral(), ScriptLiteral::quote(touchCall));
    m_foreign->setPage("/frame",
                       QStringLiteral("<script>var answer = %1;"
                                      " parent.postMessage('answered:' + answer, '*');</script>")
                               .arg(imitation)
                               .toUtf8());
    m_service->setPage("/framed",
                       "<html><body><script>var fromFrame = '';"
                       " addEventListener('message', function (e) { fromFrame = e.data; });"
                       "</script><iframe src='"
                               + m_foreign->url("/frame").toEncoded()
                               + "'></iframe></body></html>");
    ModalAnswerer boxes;
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/framed")));
    // No box either: it would show the marker and the call.
    QTRY_COMPARE_WITH_TIMEOUT(EngineTestPage::evaluate(m_view.get(), "fromFrame").toString(),
                              QStringLiteral("answered:null"), 20000);
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(m_target->touched, 0);
    // The same text from the trusted main frame is a call.
    QCOMPARE(outcome(imitation), QStringLiteral(R"({"v":"{}"})"));
    QCOMPARE(m_target->touched, 1);
    QCOMPARE(boxes.count(), 0);
}

void tst_EngineBridge::navigationToForeignPageRemovesBridge_data()
{
    QTest::addColumn<QString>("host");
    // Another port of the same host shares the renderer; another host name gets a renderer of
    // its own, which the engine makes before the program hears of the navigation.
    QTest::newRow("same site, other port") << "127.0.0.1";
    QTest::newRow("other site") << "localhost";
}

void tst_EngineBridge::navigationToForeignPageRemovesBridge()
{
    QFETCH(QString, host);
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QCOMPARE(outcome("typeof zel"), QStringLiteral(R"({"v":"object"})"));

    QVERIFY(EngineTestPage::load(m_view.get(), m_foreign->url("/", host)));
    QCOMPARE(outcome("early"), QStringLiteral(R"({"v":"undefined"})"));
    QCOMPARE(outcome("typeof zel"), QStringLiteral(R"({"v":"undefined"})"));
    ModalAnswerer boxes;
    const QString imitation = QStringLiteral("prompt(%1 + 'zel\\n', %2)")
                                      .arg(markerLiteral(), ScriptLiteral::quote(touchCall));
    QCOMPARE(outcome(imitation), QStringLiteral(R"({"v":null})"));
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(m_target->touched, 0);

    // Back on the service, the bridge is there again.
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QCOMPARE(outcome("zel.echo('back')"), QStringLiteral(R"({"v":"back"})"));
}

// A relative address (as `zel.url = '/x'` hands one over) is no load the engine can make, yet
// it stays pending over the document, for which the engine names no origin from then on: the
// bridge's calls get no answer, and none shows as a box with the call in it.
void tst_EngineBridge::pendingUnusableAddressShowsNoBoxes()
{
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    ModalAnswerer boxes;
    m_view->setUrl(QUrl(QStringLiteral("/elsewhere")));
    QTRY_COMPARE(outcome("zel.touch()"), QStringLiteral("throw:the bridge did not answer touch()"));
    const int touched = m_target->touched;
    QCOMPARE(outcome("zel.touch()"), QStringLiteral("throw:the bridge did not answer touch()"));
    QCOMPARE(m_target->touched, touched);
    QCOMPARE(boxes.count(), 0);
    // The page's own prompt is still a box.
    QCOMPARE(outcome("prompt('asked')"), QStringLiteral(R"({"v":null})"));
    QCOMPARE(boxes.count(), 1);
}

void tst_EngineBridge::exposedLaterReachesTheCurrentDocument()
{
    m_placeOnStart = false;
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QCOMPARE(outcome("typeof zel"), QStringLiteral(R"({"v":"undefined"})"));
    m_view->exposeObject(QStringLiteral("zel"), m_target.get(),
                         [this](const QUrl &origin) { return trusted(origin); });
    QTRY_COMPARE(outcome("typeof zel"), QStringLiteral(R"({"v":"object"})"));
    QCOMPARE(outcome("zel.add(1, 1)"), QStringLiteral(R"({"v":2})"));
    // For this document alone: the next one is announced and gets only what is placed then.
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QCOMPARE(outcome("typeof zel"), QStringLiteral(R"({"v":"undefined"})"));
}

void tst_EngineBridge::redirectFromForeignSiteToServiceGetsBridge()
{
    // As a sign-in site sends the user back: the service's document has zel from its start.
    HttpServer::Response back;
    back.status = 302;
    back.headers = {{"Location", m_service->url("/").toEncoded()}};
    m_foreign->setResponse("/signin", back);
    QVERIFY(EngineTestPage::load(m_view.get(), m_foreign->url("/", QStringLiteral("localhost"))));
    m_view->page()->runJavaScript(QStringLiteral("location.href = '/signin'"));
    QTRY_COMPARE_WITH_TIMEOUT(m_view->url(), m_service->url("/"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(outcome("early"), QStringLiteral(R"({"v":"object"})"), 10000);
    QCOMPARE(outcome("zel.echo('in')"), QStringLiteral(R"({"v":"in"})"));
}

void tst_EngineBridge::firstServicePageAfterForeignSiteGetsBridge()
{
    // The program loads the service's address itself after another site: the engine may
    // have made the service's renderer before it heard of the navigation.
    QVERIFY(EngineTestPage::load(m_view.get(), m_foreign->url("/", QStringLiteral("localhost"))));
    QSignalSpy ready(m_view->hooks(), &EngineHooks::documentReady);
    m_view->load(m_service->url("/"));
    // Announced once, for the document that has zel from its start.
    QVERIFY(ready.wait(20000));
    QCOMPARE(outcome("early"), QStringLiteral(R"({"v":"object"})"));
    QCOMPARE(outcome("zel.echo('in')"), QStringLiteral(R"({"v":"in"})"));
    QTest::qWait(300);
    QCOMPARE(ready.size(), 1);
}

ZEL_WEBENGINE_TEST_MAIN(tst_EngineBridge)

#include "tst_enginebridge.moc"
