// Page script calling the bridge: zel (the main window) against a bare QObject exposed the same
// way on a plain QWebView, with slots that do the same work.
#include "benchshell.h"
#include "benchutil.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QWebFrame>
#include <QWebView>

namespace {

// Times page script calling three bridge slots, first on the real main window and then on a
// QWebView subclass, each time against a small QObject whose slots do the same work. main() loads
// one served page in three views: the shell, a plain view exposing BareBridge and a plain view
// exposing BareViewBridge. Each case becomes a script loop that Bench::compare runs in two of
// those frames. BareViewBridge only forwards to a BareBridge, so its rows show what a large
// meta-object adds to a call.
class BareBridge : public QObject
{
    Q_OBJECT
public slots:
    // The same double MD5 over the text and two salts, written directly.
    QString mi(const QString &text)
    {
        // For zel.mi('abc') the first pass hashes the six bytes "abcabc". Its 32 hex digits, not
        // the 16 raw bytes, go into the second pass, which therefore hashes 32 + 12 = 44 bytes.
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

} // namespace

int main(int argc, char *argv[])
{
    // Must come before QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = Bench::roundsFromArgs(argc, argv, 7);
    // The row names below spell out x100000, so a change here needs the same change there.
    const int calls = 100000;

    ShellFixture fixture;
    HttpServer &server = fixture.server();
    server.setPage("/bridge.html", "<html><body>bridge</body></html>");
    MainWindow *shell = BenchShell::openMainWindow(fixture, "/bridge.html");
    if (!shell)
        return 1;

    QWebView bare;
    BareBridge bridge;
    // The window object is cleared for each page load, so the bridge is added from this signal,
    // connected before load(). Added just once up front, it would be gone when the page arrives.
    QObject::connect(bare.page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, &bridge,
                     [&] {
                         bare.page()->mainFrame()->addToJavaScriptWindowObject(
                                 QStringLiteral("zel"), &bridge);
                     });
    bare.load(server.url("/bridge.html"));
    if (!ShellFixture::waitForLoad(&bare, 30000))
        return 1;

    // Declared before its view, so the view and its page are destroyed first, while the exposed
    // object still exists.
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

    const struct
    {
        const char *name;
        const char *call;
    } cases[] = {
            {"zel.mi('abc') x100000", "zel.mi('abc')"},
            {"zel.setagent(same text) x100000", "zel.setagent('Mozilla/5.0 (bench)')"},
            {"zel.tp_set(same text) x100000", "zel.tp_set('Ostrelle')"},
    };
    Bench::printHeader("Bridge calls from page script (zel = main window vs a bare QObject "
                       "exposed with addToJavaScriptWindowObject)");
    for (const auto &c : cases) {
        // The first case becomes "for (var i = 0; i < 100000; ++i) zel.mi('abc');". The loop runs
        // inside one evaluateJavaScript call, which spreads the cost of entering the engine over
        // all its iterations.
        const QString loop = QStringLiteral("for (var i = 0; i < %1; ++i) %2;")
                                     .arg(calls)
                                     .arg(QLatin1String(c.call));
        QWebFrame *shellFrame = shell->page()->mainFrame();
        QWebFrame *bareFrame = bare.page()->mainFrame();
        const Bench::Pair p = Bench::compare(
                rounds, nullptr, [&] { shellFrame->evaluateJavaScript(loop); }, nullptr,
                [&] { bareFrame->evaluateJavaScript(loop); });
        Bench::printRow(c.name, p, calls, rounds, "bare QObject");
    }
    // Where the difference comes from: the same slots on an object with QWebView's methods.
    for (const auto &c : cases) {
        const QString loop = QStringLiteral("for (var i = 0; i < %1; ++i) %2;")
                                     .arg(calls)
                                     .arg(QLatin1String(c.call));
        QWebFrame *viewFrame = bareForView.page()->mainFrame();
        QWebFrame *bareFrame = bare.page()->mainFrame();
        // The shell side of this pair holds the view subclass, so the printed ratio is subclass /
        // bare QObject.
        const Bench::Pair p = Bench::compare(
                rounds, nullptr, [&] { viewFrame->evaluateJavaScript(loop); }, nullptr,
                [&] { bareFrame->evaluateJavaScript(loop); });
        Bench::printRow((QByteArray(c.name) + " on a bare QWebView subclass").constData(), p, calls,
                        rounds, "bare QObject");
    }
    return 0;
}

#include "bench_bridge.moc"
