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
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#if defined(BENCH_HAVE_WEBCHANNEL)
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QWebChannel>
#endif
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
    // As the shell's output() with its log category off, and diaoyongjs() with no script.
    void output(const QString &) { }
    void diaoyongjs() { }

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
    void output(const QString &text) { m_bridge.output(text); }
    void diaoyongjs() { m_bridge.diaoyongjs(); }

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
        else if (method == QLatin1String("output"))
            m_bridge.output(argument);
        else if (method == QLatin1String("diaoyongjs"))
            m_bridge.diaoyongjs();
        return true;
    }

private:
    BareBridge m_bridge;
};

const char barePage[] = "<html><head><script>var zel = {"
                        "mi: function (t) { return prompt('mi', t); },"
                        "setagent: function (a) { prompt('setagent', a); },"
                        "tp_set: function (t) { prompt('tp_set', t); },"
                        "output: function (t) { prompt('output', t); },"
                        "diaoyongjs: function () { prompt('diaoyongjs'); } };"
                        "</script></head><body>bridge</body></html>";

#if defined(BENCH_HAVE_WEBCHANNEL)
// The engine's asynchronous bridge: the same slot through QWebChannel, a call timed from the
// page until its answer's callback runs.
class ChannelBridge : public QObject
{
    Q_OBJECT
public slots:
    void output(const QString &text) { m_bridge.output(text); }
    void done(const QString &times)
    {
        m_times = times;
        emit finished();
    }

signals:
    void finished();

public:
    QString takeTimes() { return std::exchange(m_times, QString()); }

private:
    BareBridge m_bridge;
    QString m_times;
};

const char channelPage[]
        = "<html><head><script>var zel = null;"
          "new QWebChannel(qt.webChannelTransport,"
          " function (c) { zel = c.objects.zel; });"
          "function timeCalls(text, count) { var t = [], i = 0;"
          " (function next() {"
          "  if (i++ === count) { zel.done(JSON.stringify(t)); return; }"
          "  var s = performance.now();"
          "  zel.output(text, function () { t.push(performance.now() - s); next(); });"
          " })(); }"
          "</script></head><body>channel</body></html>";
#endif

// Page script that makes window.benchText, `length` characters of mostly ASCII with some CJK,
// as the service's data texts are.
QString makeText(int length)
{
    return QStringLiteral("window.benchText = '0123456789abcd\\u6807\\n'.repeat(%1).slice(0, %2);"
                          " benchText.length")
            .arg(length / 16 + 1)
            .arg(length);
}

// Page script that makes `call` `count` times and returns each call's milliseconds as JSON
// text.
QString timedLoop(int count, const QString &call)
{
    return QStringLiteral("(function () { var t = [];"
                          " for (var i = 0; i < %1; ++i) {"
                          " var s = performance.now(); %2;"
                          " t.push(performance.now() - s); }"
                          " return JSON.stringify(t); })()")
            .arg(count)
            .arg(call);
}

void collectTimes(const QString &json, std::vector<double> &into)
{
    const QJsonArray times = QJsonDocument::fromJson(json.toUtf8()).array();
    if (times.isEmpty())
        std::fprintf(stderr, "a round returned no call times\n");
    for (const QJsonValue &t : times)
        into.push_back(t.toDouble());
}

// A single call's row, in microseconds' steps: a small call takes a fifth of a millisecond.
void printSingle(const QByteArray &name, const Bench::Pair &p, int rounds, const char *baseName)
{
    std::printf("| %s | %.3f ms | %s: %.3f ms | %.2f | %d |\n", name.constData(), p.shell, baseName,
                p.base, p.base > 0 ? p.shell / p.base : 0.0, rounds);
    std::fflush(stdout);
}

// A goal met or missed, printed with the row: at most `limit`, or below it.
QByteArray goal(double ratio, double limit, bool below = false)
{
    const bool met = below ? ratio < limit : ratio <= limit;
    return QByteArray(" (goal: ") + (below ? "below " : "at most ")
            + QByteArray::number(limit, 'f', 2) + ", " + (met ? "met" : "MISSED") + ")";
}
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
        {"zel.diaoyongjs() (no argument)", "zel.diaoyongjs()"},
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
        const QString loop = timedLoop(calls, QLatin1String(c.call));
        std::vector<double> shellCalls, bareCalls;
        const Bench::Pair p = Bench::compare(
                rounds, nullptr,
                [&] { collectTimes(fixture.evaluate(loop).toString(), shellCalls); }, nullptr,
                [&] { collectTimes(ShellFixture::evaluate(&bare, loop).toString(), bareCalls); });
        Bench::printRow(rowName(c, calls).constData(), p, calls, rounds, "bare page");
        singles.emplace_back(QByteArray(c.name) + ", one call (median of "
                                     + QByteArray::number(calls * rounds) + ")",
                             Bench::Pair {Bench::median(shellCalls), Bench::median(bareCalls)});
    }
    for (const auto &single : singles) {
        QByteArray name = single.first;
        if (name.contains("no argument"))
            name += goal(single.second.shell / single.second.base, 1.3);
        printSingle(name, single.second, rounds, "bare page");
    }

    // One text argument of each size, against a bare prompt carrying the same text and against
    // QWebChannel: the median single call of `rounds` rounds, all three in turn in each round.
#if defined(BENCH_HAVE_WEBCHANNEL)
    ChannelBridge channelBridge;
    QWebChannel channel;
    channel.registerObject(QStringLiteral("zel"), &channelBridge);
    QWebEnginePage channelPageObject(&profile);
    QWebEngineView channelView;
    channelView.setPage(&channelPageObject);
    {
        QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!library.open(QIODevice::ReadOnly))
            return 1;
        QWebEngineScript script;
        script.setSourceCode(QString::fromUtf8(library.readAll()));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        channelPageObject.scripts().insert(script);
    }
    channelPageObject.setWebChannel(&channel);
    server.setPage("/channel.html", channelPage);
    channelView.resize(1280, 680);
    channelView.show();
    if (!ShellFixture::runAndWaitForLoad(
                &channelView, [&] { channelView.load(server.url("/channel.html")); }, nullptr,
                30000))
        return 1;
    for (int wait = 0;
         !ShellFixture::evaluate(&channelView, QStringLiteral("zel !== null")).toBool(); ++wait) {
        if (wait == 300)
            return 1;
        QTest::qWait(100);
    }
#endif
    struct Size
    {
        const char *name;
        int length;
        int calls;
    };
    const Size sizes[] = {{"1 KB", 1024, 200}, {"1 MB", 1 << 20, 8}, {"4 MB", 4 << 20, 4}};
    Bench::printHeader("Bridge call with one text argument (zel.output(text)) against the same "
                       "text through a bare prompt and through QWebChannel)");
    for (const Size &size : sizes) {
        const QString make = makeText(size.length);
        if (fixture.evaluate(make).toInt() != size.length
            || ShellFixture::evaluate(&bare, make).toInt() != size.length)
            return 1;
        const QString shellLoop = timedLoop(size.calls, QStringLiteral("zel.output(benchText)"));
        std::vector<double> shellCalls, bareCalls, channelCalls;
#if defined(BENCH_HAVE_WEBCHANNEL)
        if (ShellFixture::evaluate(&channelView, make).toInt() != size.length)
            return 1;
        const QString channelRun = QStringLiteral("timeCalls(benchText, %1)").arg(size.calls);
        auto runChannel = [&] {
            QEventLoop loop;
            QObject::connect(&channelBridge, &ChannelBridge::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            channelView.page()->runJavaScript(channelRun);
            loop.exec();
            collectTimes(channelBridge.takeTimes(), channelCalls);
        };
#endif
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 3; ++turn) {
                switch ((round + turn) % 3) {
                case 0:
                    collectTimes(fixture.evaluate(shellLoop).toString(), shellCalls);
                    break;
                case 1:
                    collectTimes(ShellFixture::evaluate(&bare, shellLoop).toString(), bareCalls);
                    break;
                default:
#if defined(BENCH_HAVE_WEBCHANNEL)
                    runChannel();
#endif
                    break;
                }
            }
        }
        const Bench::Pair againstPrompt {Bench::median(shellCalls), Bench::median(bareCalls)};
        const QByteArray sample
                = ", one call (median of " + QByteArray::number(rounds * size.calls) + ")";
        QByteArray name = QByteArray("text of ") + size.name + sample + ", against a bare prompt";
        if (size.length == 1 << 20)
            name += goal(againstPrompt.shell / againstPrompt.base, 1.2);
        printSingle(name, againstPrompt, rounds, "bare prompt");
#if defined(BENCH_HAVE_WEBCHANNEL)
        const Bench::Pair againstChannel {Bench::median(shellCalls), Bench::median(channelCalls)};
        name = QByteArray("text of ") + size.name + sample + ", against QWebChannel"
                + goal(againstChannel.shell / againstChannel.base, 1.0, true);
        printSingle(name, againstChannel, rounds, "QWebChannel");
#else
        std::printf("| text of %s, against QWebChannel | not measured: this build has no "
                    "Qt5::WebChannel | | | |\n",
                    size.name);
#endif
        fixture.evaluate(QStringLiteral("delete window.benchText"));
        ShellFixture::evaluate(&bare, QStringLiteral("delete window.benchText"));
#if defined(BENCH_HAVE_WEBCHANNEL)
        ShellFixture::evaluate(&channelView, QStringLiteral("delete window.benchText"));
#endif
    }
#endif
    return 0;
}

#include "bench_bridge.moc"
