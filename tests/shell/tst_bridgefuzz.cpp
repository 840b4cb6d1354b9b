#include "app/mainwindow.h"
#include "app/subwindowregistry.h"
#include "common/displaytext.h"
#include "common/scriptliteral.h"
#include "support/processmemory.h"
#include "support/shellfixture.h"
#include "support/testshell.h"
#include "support/testwindows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaMethod>
#include <QNetworkProxyFactory>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

// A seeded page calls every member the bridge exposes, documented or inherited, with random
// arguments, and after every batch the test checks that the shell is alive, answers, keeps its
// limits and stays within a memory bound.
//
// Environment: OSTRELLE_FUZZ_SEED replays a run (the seed is printed at the start; without it,
// or with "random", a seed is drawn);
// OSTRELLE_FUZZ_CALLS sets the number of calls (default 3000 on QtWebKit; 600 on QtWebEngine,
// where every call is a round trip to the page's process and every window a call opens takes
// far longer to make), OSTRELLE_FUZZ_MAX_MB the memory
// bound in megabytes of resident memory (default 3072, 5120 under ASan); OSTRELLE_FUZZ_TRACE prints
// every call before it is made, and every log line; OSTRELLE_FUZZ_SKIP=name,name leaves members out
// (to narrow down what a seed found). Seeds that once found a fault run every time, each in a
// fresh window, before the random one (randomCalls_data).
//
// What is left alone, and why:
// - quit() ends the process at once (std::exit), which would end the test: never called.
// - Every modal box a call raises (sjs with a text that does not decrypt, a relayed script
//   error, a dialog of a page) is dismissed as soon as it shows.
// - openurl() would start the desktop's browser: http, https and mailto go to a recorder here.
// - Requests to any host but the test's own go to a proxy on 127.0.0.1 that refuses them, so
//   no name is looked up and nothing leaves the machine.
// - Sub windows and windows opened by script are destroyed after each batch, and a main window
//   that navigated away from the fuzzing page (reload, loadmainPage, url, js) is sent back to
//   it; the next batch goes on with its own part of the seed's sequence.
// Everything else runs as a page would run it: close() and hide() hide the main window,
// deleteLater() is refused by the window, the inherited signals are emitted, and switchlocal,
// setagent, the cookie methods and the rest change what they change.

namespace {

const char fuzzPath[] = "/fuzz";

// Refuses every connection at once: the proxy for every host but the test server.
class RefusingProxy : public QTcpServer
{
public:
    RefusingProxy()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        listen(QHostAddress::LocalHost);
    }
};

// Dismisses every dialog as soon as it is shown, so a call that opens one returns.
class BoxCloser : public QObject
{
public:
    BoxCloser() { qApp->installEventFilter(this); }
    ~BoxCloser() override { qApp->removeEventFilter(this); }
    int closed = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QDialog *>(watched)) {
                ++closed;
                QTimer::singleShot(0, dialog, &QDialog::reject);
            }
        }
        return false;
    }
};

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    int opened = 0;
public slots:
    void open(const QUrl &) { ++opened; }
};

// The warnings a hostile page earns come by the hundred and depend on the seed: while the calls
// run they are counted, not matched one by one.
class QuietMessages
{
public:
    QuietMessages() { s_previous = qInstallMessageHandler(&QuietMessages::count); }
    ~QuietMessages() { qInstallMessageHandler(s_previous); }
    static int counted() { return s_counted; }

private:
    static void count(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        ++s_counted;
        if (qEnvironmentVariableIsSet("OSTRELLE_FUZZ_TRACE"))
            fprintf(stderr, "%s\n", qPrintable(text.left(300)));
        if (type == QtFatalMsg)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline int s_counted = 0;
};

quint32 seedFromEnvironment()
{
    bool ok = false;
    const QString given = qEnvironmentVariable("OSTRELLE_FUZZ_SEED");
    const quint32 seed = given.toUInt(&ok);
    if (ok)
        return seed;
    return QRandomGenerator::global()->generate();
}

int callsFromEnvironment()
{
    bool ok = false;
    const int given = qEnvironmentVariable("OSTRELLE_FUZZ_CALLS").toInt(&ok);
    if (ok && given > 0)
        return given;
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    return 600;
#else
    return 3000;
#endif
}

// Resident memory grows by about 0.2 MB a call inside the web engine's own allocators (its
// script heap and its malloc, which keep what they freed); the shell's own heap stays near
// 30 MB. The bound catches a call that makes the shell take gigabytes at once. (On QtWebEngine
// the page's script heap is in the engine's own processes; the bound is the shell's.)
qint64 memoryBoundMegabytes()
{
    bool ok = false;
    const qint64 given = qEnvironmentVariable("OSTRELLE_FUZZ_MAX_MB").toLongLong(&ok);
    if (ok && given > 0)
        return given;
#if defined(__SANITIZE_ADDRESS__)
    return 5120; // shadow memory and the quarantine of freed blocks on top
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 5120;
#endif
#endif
    return 3072;
}

} // namespace

class tst_BridgeFuzz : public QObject
{
    Q_OBJECT
public:
    tst_BridgeFuzz();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void pageSeesEveryPublicMember();
    void randomCalls_data();
    void randomCalls();

private:
    bool loadFuzzPage();
    QString checkLimits() const;
    QString fuzzPaths() const;

    std::unique_ptr<ShellFixture> m_shell;
    RefusingProxy m_proxy;
    UrlRecorder m_urls;
};

// The proxy goes into the environment before the browser engine starts (the test's main starts
// it right after making this object): QtWebEngine reads the environment from threads of its
// own, which a variable added under such a read crashes, and takes the system proxy only then.
tst_BridgeFuzz::tst_BridgeFuzz()
{
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(m_proxy.serverPort());
    for (const char *name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy"})
        qputenv(name, proxy);
    qputenv("no_proxy", "127.0.0.1");
}

void tst_BridgeFuzz::initTestCase()
{
    QVERIFY(m_proxy.isListening());
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
}

void tst_BridgeFuzz::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    QFile script(QStringLiteral(":/bridgefuzz.js"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    m_shell->server().setPage(fuzzPath,
                              "<html><head><script>" + script.readAll()
                                      + "</script></head><body>fuzz</body></html>");
    m_shell->server().setPage("/sub", "<html><body>sub</body></html>");
    // Files a page may name to seticon: a FIFO would block a plain open for good.
    const QString dir = m_shell->home().path();
    QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo")).constData(), 0600), 0);
    QVERIFY(QFile::copy(QStringLiteral(":/res/zelvarion.ico"), dir + QStringLiteral("/icon.ico")));
    m_shell->home().writeFile(QStringLiteral("big"), QByteArray(5 * 1024 * 1024, 'x'));
    QVERIFY(m_shell->start(fuzzPath));
}

void tst_BridgeFuzz::cleanup()
{
    m_shell.reset();
}

void tst_BridgeFuzz::cleanupTestCase()
{
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

QString tst_BridgeFuzz::fuzzPaths() const
{
    const QString dir = m_shell->home().path();
    QStringList quoted;
    for (const QString &name : {QStringLiteral("fifo"), QStringLiteral("icon.ico"),
                                QStringLiteral("big"), QString(), QStringLiteral("missing")})
        quoted << ScriptLiteral::quote(dir + QLatin1Char('/') + name);
    return QLatin1Char('[') + quoted.join(QLatin1Char(',')) + QLatin1Char(']');
}

bool tst_BridgeFuzz::loadFuzzPage()
{
    MainWindow *window = m_shell->window();
    const auto fuzzing = [this] {
        return m_shell->evaluate(QStringLiteral("typeof zel === 'object' && typeof fuzz"))
                       .toString()
                == QLatin1String("object");
    };
#if defined(OSTRELLE_ENGINE_WEBKIT)
    window->load(m_shell->server().url(fuzzPath));
    return ShellFixture::waitForLoad(window) && fuzzing();
#else
    // A load the last batch started ends after this one began, as failed or with another page,
    // and the bridge may come a moment after the load: what counts is the fuzzing page with the
    // bridge after a finished load, within 10 s.
    QSignalSpy finished(window, &EngineBaseView::loadFinished);
    window->load(m_shell->server().url(fuzzPath));
    QElapsedTimer timer;
    timer.start();
    for (; timer.elapsed() < 10000; finished.wait(100)) {
        const bool loaded
                = std::any_of(finished.cbegin(), finished.cend(),
                              [](const QList<QVariant> &load) { return load.first().toBool(); });
        if (loaded && fuzzing())
            return true;
    }
    return false;
#endif
}

// The page finds every public slot and signal of the window, its own and inherited, and no
// private one.
void tst_BridgeFuzz::pageSeesEveryPublicMember()
{
    const QStringList seen = m_shell->evaluate(QStringLiteral("fuzz.enumerate()")).toStringList();
    const QSet<QString> members(seen.begin(), seen.end());
    const QMetaObject *meta = m_shell->window()->metaObject();
    QStringList missing;
    QStringList exposedPrivate;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString signature = QString::fromLatin1(method.methodSignature());
        if (method.access() == QMetaMethod::Public
            && method.methodType() != QMetaMethod::Constructor && !members.contains(signature)
            && signature != QLatin1String("quit()"))
            missing << signature;
        if (method.access() == QMetaMethod::Private && members.contains(signature))
            exposedPrivate << signature;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    QVERIFY2(exposedPrivate.isEmpty(), qPrintable(exposedPrivate.join(QLatin1Char(' '))));
    for (const char *name : {"getmsg(QString)", "newview(QString,int,int,int,int)",
                             "newview(QString)", "setWindowTitle(QString)", "deleteLater()",
                             "destroyed(QObject*)", "windowTitle", "minimumWidth"})
        QVERIFY2(members.contains(QString::fromLatin1(name)), name);
}

// What a page must never get past, whatever it called.
QString tst_BridgeFuzz::checkLimits() const
{
    MainWindow *window = m_shell->window();
    QStringList broken;
    // A title made from the file path ends in "[*]", the placeholder of the modified mark.
    if (window->windowTitle().size() > DisplayText::maxLength + 3)
        broken << QStringLiteral("title of %1 characters").arg(window->windowTitle().size());
    if (window->windowIconText().size() > DisplayText::maxLength)
        broken << QStringLiteral("icon text of %1").arg(window->windowIconText().size());
    if (window->windowFilePath().size() > DisplayText::maxLength)
        broken << QStringLiteral("file path of %1").arg(window->windowFilePath().size());
    if (window->toolTip().size() > DisplayText::maxLength)
        broken << QStringLiteral("window tooltip of %1").arg(window->toolTip().size());
    if (window->systemTrayIcon()->toolTip().size() > DisplayText::maxLength)
        broken << QStringLiteral("tray tooltip of %1")
                          .arg(window->systemTrayIcon()->toolTip().size());
    const QSize desktop = QApplication::desktop()->size();
    const QSize limit(SubWindowRegistry::extentLimit(desktop.width()),
                      SubWindowRegistry::extentLimit(desktop.height()));
    for (EngineBaseView *view : ShellFixture::topLevelWebViews()) {
        const QSize size = view == window ? window->minimumSize() : view->size();
        if (size.width() > limit.width() || size.height() > limit.height())
            broken << QStringLiteral("%1 of %2 x %3")
                              .arg(view == window ? QStringLiteral("main window minimum")
                                                  : QStringLiteral("window"))
                              .arg(size.width())
                              .arg(size.height());
    }
    return broken.join(QStringLiteral("; "));
}

void tst_BridgeFuzz::randomCalls_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("total");
    // Kept: each ran into a fault once, within the calls given.
    QTest::newRow("reload-then-stop-showed-the-error-page") << 1442579942u << 250;
    QTest::newRow("relative-url-made-calls-prompt-boxes") << 4115647174u << 200;
    QTest::newRow("nul-in-the-agent-held-every-load") << 798471517u << 75;
    // A main window without area, hidden, given a new document and shown full screen: the
    // next modal box's expose read the engine's deleted drawing widget (QtWebEngine).
    QTest::newRow("hidden-window-without-area-shown-full-screen-ended-the-program")
            << 1243231491u << 300;
    QTest::newRow("random") << seedFromEnvironment() << callsFromEnvironment();
}

void tst_BridgeFuzz::randomCalls()
{
    QFETCH(quint32, seed);
    QFETCH(int, total);
    qInfo("bridge fuzzer seed: %u (OSTRELLE_FUZZ_SEED=%u replays it)", seed, seed);
    const int perBatch = 25;
    // Every call goes to the log before it is made.
    const bool trace = qEnvironmentVariableIsSet("OSTRELLE_FUZZ_TRACE");
    // Names to leave out, to narrow down what a seed found.
    QStringList skipNames;
    for (const QString &name :
         qEnvironmentVariable("OSTRELLE_FUZZ_SKIP").split(QLatin1Char(','), Qt::SkipEmptyParts))
        skipNames << ScriptLiteral::quote(name.trimmed());
    const QString without = QLatin1Char('[') + skipNames.join(QLatin1Char(',')) + QLatin1Char(']');
    const QString paths = fuzzPaths();
    BoxCloser boxes;
    const qint64 startMegabytes = ProcessMemory::residentMegabytes();
    const qint64 boundMegabytes = memoryBoundMegabytes();
    qint64 peakMegabytes = startMegabytes;
    int reloads = 0;
    int thrown = 0;

    std::unique_ptr<QuietMessages> quiet = std::make_unique<QuietMessages>();
    for (int batch = 0; batch * perBatch < total; ++batch) {
        if (m_shell->evaluate(QStringLiteral("typeof fuzz")).toString() != QLatin1String("object")
            || m_shell->evaluate(QStringLiteral("typeof zel")).toString()
                    != QLatin1String("object")) {
            ++reloads;
            QVERIFY2(
                    loadFuzzPage(),
                    qPrintable(QStringLiteral("seed %1, batch %2: the fuzzing page did not load "
                                              "again (%3 on screen, after %4)")
                                       .arg(seed)
                                       .arg(batch)
                                       .arg(m_shell->window()->showsErrorPage()
                                                    ? QStringLiteral("the error page")
                                                    : m_shell->window()->url().toString().left(200),
                                            m_shell->evaluate(QStringLiteral("fuzz.last()"))
                                                    .toString())));
        }
        thrown += m_shell->evaluate(QStringLiteral("fuzz.run(%1, %2, %3, %4, %5, %6)")
                                            .arg(seed)
                                            .arg(batch)
                                            .arg(qMin(perBatch, total - batch * perBatch))
                                            .arg(paths)
                                            .arg(trace ? QStringLiteral("true")
                                                       : QStringLiteral("false"))
                                            .arg(without))
                          .toInt();
        const QString last = m_shell->evaluate(QStringLiteral("fuzz.last()")).toString();

        // Responsive: the event loop turns and the page answers.
        bool turned = false;
        QTimer::singleShot(0, this, [&turned] { turned = true; });
        QTest::qWait(1);
        QTRY_VERIFY2_WITH_TIMEOUT(turned, qPrintable(QStringLiteral("after %1").arg(last)), 10000);
        const QString broken = checkLimits();
        TestWindows::destroyWebViewsExcept(m_shell->window());
        const qint64 megabytes = ProcessMemory::residentMegabytes();
        peakMegabytes = qMax(peakMegabytes, megabytes);
        if (trace)
            fprintf(stderr, "batch %d: %lld MB resident\n", batch, megabytes);
        QVERIFY2(broken.isEmpty(),
                 qPrintable(QStringLiteral("seed %1, after %2: %3").arg(seed).arg(last, broken)));
        QVERIFY2(megabytes <= boundMegabytes,
                 qPrintable(QStringLiteral("seed %1, after %2: %3 MB resident")
                                    .arg(seed)
                                    .arg(last)
                                    .arg(megabytes)));
    }
    quiet.reset();

    // The page still drives the shell.
#if defined(OSTRELLE_ENGINE_WEBKIT)
    if (m_shell->evaluate(QStringLiteral("typeof fuzz")).toString() != QLatin1String("object"))
        QVERIFY(loadFuzzPage());
#else
    // A navigation the last batch started may replace the document still: a load of its own.
    QVERIFY(loadFuzzPage());
#endif
    QCOMPARE(m_shell->evaluate(QStringLiteral("fuzz.ping()")).toString(), QStringLiteral("pong"));
    m_shell->evaluate(QStringLiteral("zel.getmsg('after the fuzzer')"));
    QCOMPARE(m_shell->window()->windowTitle(), QStringLiteral("after the fuzzer"));
    qInfo("seed %u: %d calls in %d batches (%d refused with a script error), %d boxes dismissed, "
          "%d "
          "reloads, %d URLs handed to the desktop, %d log lines, resident %lld MB at start, "
          "%lld MB at peak",
          seed, total, (total + perBatch - 1) / perBatch, thrown, boxes.closed, reloads,
          m_urls.opened, QuietMessages::counted(), startMegabytes, peakMegabytes);
}

ZEL_SHELL_TEST_MAIN(tst_BridgeFuzz)
#include "tst_bridgefuzz.moc"
