// Page script calling the bridge: zel (the main window) against a bare object that does the same
// work, reached the way the engine offers. On QtWebKit that is a QObject exposed with
// addToJavaScriptWindowObject on a plain QWebView; on QtWebEngine, whose pages run in another
// process, a plain page whose javaScriptPrompt answers at once, behind a page-script zel of three
// lines.
#include "benchshell.h"
#include "benchutil.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#if defined(OSTRELLE_ENGINE_WEBKIT)
#include <QWebFrame>
#include <QWebView>
#else
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

namespace {

class BareBridge : public QObject
{
    Q_OBJECT
public slots:
    // The same double MD5 over the text and two salts, written directly.
    QString mi(const QString &text)
    {
        const QByteArray first
                = QCryptographicHash::hash((text + m_inner).toLocal8Bit(), QCryptographicHash::Md5)
                          .toHex();
        return QString::fromLatin1(
                QCryptographicHash::hash(first + m_outer.toLocal8Bit(), QCryptographicHash::Md5)
                        .toHex());
    }
    void setagent(const QString &agent) { m_agent = agent; }
    void tp_set(const QString &tip) { m_tip = tip; }

private:
    QString m_inner = QStringLiteral("abc");
    QString m_outer = QStringLiteral("abcdefghijkl");
    QString m_agent;
    QString m_tip;
};

#if defined(OSTRELLE_ENGINE_WEBKIT)
// The same slots on a QWebView: a class with the window's large inherited meta-object.
class BareViewBridge : public QWebView
{
    Q_OBJECT
public slots:
    QString mi(const QString &text) { return m_bridge.mi(text); }
    void setagent(const QString &agent) { m_bridge.setagent(agent); }
    void tp_set(const QString &tip) { m_bridge.tp_set(tip); }

private:
    BareBridge m_bridge;
};
#else
// The engine's synchronous way back from page script and nothing more: prompt(method, argument)
// answered on the spot by the bare slots.
class BarePromptPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool javaScriptPrompt(const QUrl &, const QString &method, const QString &argument,
                          QString *result) override
    {
        if (method == QLatin1String("mi"))
            *result = m_bridge.mi(argument);
        else if (method == QLatin1String("setagent"))
            m_bridge.setagent(argument);
        else if (method == QLatin1String("tp_set"))
            m_bridge.tp_set(argument);
        return true;
    }

private:
    BareBridge m_bridge;
};

const char barePage[] = "<html><head><script>var zel = {"
                        "mi: function (t) { return prompt('mi', t); },"
                        "setagent: function (a) { prompt('setagent', a); },"
                        "tp_set: function (t) { prompt('tp_set', t); } };"
                        "</script></head><body>bridge</body></html>";
#endif

struct Case
{
    const char *name;
    const char *call;
};
const Case cases[] = {
        {"zel.mi('abc')", "zel.mi('abc')"},
        {"zel.setagent(same text)", "zel.setagent('Mozilla/5.0 (bench)')"},
        {"zel.tp_set(same text)", "zel.tp_set('Ostrelle')"},
};

QByteArray rowName(const Case &c, int calls, const char *suffix = "")
{
    return QByteArray(c.name) + " x" + QByteArray::number(calls) + suffix;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!BenchShell::prepareProcess())
        return 1;
    QApplication app(argc, argv);
    const int rounds = Bench::roundsFromArgs(argc, argv, 7);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    const int calls = Bench::countFromArgs(argc, argv, "--calls", 100000);
#else
    // A call crosses to the browser process and back (some 0.1-0.4 ms): fewer of them.
    const int calls = Bench::countFromArgs(argc, argv, "--calls", 2000);
#endif

    ShellFixture fixture;
    HttpServer &server = fixture.server();
    server.setPage("/bridge.html", "<html><body>bridge</body></html>");
    MainWindow *shell = BenchShell::openMainWindow(fixture, "/bridge.html");
    if (!shell)
        return 1;

#if defined(OSTRELLE_ENGINE_WEBKIT)
    QWebView bare;
    BareBridge bridge;
    QObject::connect(bare.page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, &bridge,
                     [&] {
                         bare.page()->mainFrame()->addToJavaScriptWindowObject(
                                 QStringLiteral("zel"), &bridge);
                     });
    bare.load(server.url("/bridge.html"));
    if (!ShellFixture::waitForLoad(&bare, 30000))
        return 1;

    BareViewBridge viewBridge;
    QWebView bareForView;
    QObject::connect(bareForView.page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared,
                     &viewBridge, [&] {
                         bareForView.page()->mainFrame()->addToJavaScriptWindowObject(
                                 QStringLiteral("zel"), &viewBridge);
                     });
    bareForView.load(server.url("/bridge.html"));
    if (!ShellFixture::waitForLoad(&bareForView, 30000))
        return 1;

    Bench::printHeader("Bridge calls from page script (zel = main window vs a bare QObject "
                       "exposed with addToJavaScriptWindowObject)");
    for (const Case &c : cases) {
        const QString loop = QStringLiteral("for (var i = 0; i < %1; ++i) %2;")
                                     .arg(calls)
                                     .arg(QLatin1String(c.call));
        const Bench::Pair p = Bench::compare(
                rounds, nullptr, [&] { fixture.evaluate(loop); }, nullptr,
                [&] { ShellFixture::evaluate(&bare, loop); });
        Bench::printRow(rowName(c, calls).constData(), p, calls, rounds, "bare QObject");
    }
    // Where the difference comes from: the same slots on an object with QWebView's methods.
    for (const Case &c : cases) {
        const QString loop = QStringLiteral("for (var i = 0; i < %1; ++i) %2;")
                                     .arg(calls)
                                     .arg(QLatin1String(c.call));
        const Bench::Pair p = Bench::compare(
                rounds, nullptr, [&] { ShellFixture::evaluate(&bareForView, loop); }, nullptr,
                [&] { ShellFixture::evaluate(&bare, loop); });
        Bench::printRow(rowName(c, calls, " on a bare QWebView subclass").constData(), p, calls,
                        rounds, "bare QObject");
    }
#else
    server.setPage("/bare.html", barePage);
    // The profile outlives its page, and the page its view.
    QWebEngineProfile profile;
    BarePromptPage page(&profile);
    QWebEngineView bare;
    bare.setPage(&page);
    // Shown like the main window: the engine slows the renderers of hidden pages.
    bare.resize(1280, 680);
    bare.show();
    if (!ShellFixture::runAndWaitForLoad(
                &bare, [&] { bare.load(server.url("/bare.html")); }, nullptr, 30000)
        || ShellFixture::evaluate(&bare, QStringLiteral("typeof zel")).toString()
                != QLatin1String("object"))
        return 1;

    // Each round times the whole loop and every call in it (performance.now(), 5 us steps
    // here), so the table gives both the mean of a round and the median single call.
    Bench::printHeader("Bridge calls from page script (zel = main window vs a bare "
                       "QWebEnginePage whose javaScriptPrompt answers at once)");
    std::vector<std::pair<QByteArray, Bench::Pair>> singles;
    for (const Case &c : cases) {
        const QString loop = QStringLiteral("(function () { var t = [];"
                                            " for (var i = 0; i < %1; ++i) {"
                                            " var s = performance.now(); %2;"
                                            " t.push(performance.now() - s); }"
                                            " return JSON.stringify(t); })()")
                                     .arg(calls)
                                     .arg(QLatin1String(c.call));
        std::vector<double> shellCalls, bareCalls;
        auto collect = [](const QVariant &result, std::vector<double> &into) {
            const QJsonArray times = QJsonDocument::fromJson(result.toString().toUtf8()).array();
            if (times.isEmpty())
                std::fprintf(stderr, "a round returned no call times\n");
            for (const QJsonValue &t : times)
                into.push_back(t.toDouble());
        };
        const Bench::Pair p = Bench::compare(
                rounds, nullptr, [&] { collect(fixture.evaluate(loop), shellCalls); }, nullptr,
                [&] { collect(ShellFixture::evaluate(&bare, loop), bareCalls); });
        Bench::printRow(rowName(c, calls).constData(), p, calls, rounds, "bare page");
        singles.emplace_back(QByteArray(c.name) + ", one call (median of "
                                     + QByteArray::number(calls * rounds) + ")",
                             Bench::Pair {Bench::median(shellCalls), Bench::median(bareCalls)});
    }
    for (const auto &single : singles)
        Bench::printRow(single.first.constData(), single.second, 1, rounds, "bare page");
#endif
    return 0;
}

#include "bench_bridge.moc"
