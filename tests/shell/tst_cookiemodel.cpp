/*
 * Plays seeded random cookie changes against a real shell window and mirrors each of them in a
 * Reference. A turn is first entered in the reference and written as one script, then run in the
 * page, so the two agree again only once the turn has ended. Checks compare the reference with the
 * jar and with the Cookie header of a new request; a restart compares it with the first request of
 * the new start. One generator supplies the draws in a fixed order, so a seed gives the same turns
 * for as long as that order stays, up to where the clock ends the run.
 */
#include "app/mainwindow.h"
#include "cookies/cookiejar.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QElapsedTimer>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

// Random turns of cookie changes from the server (Set-Cookie), the page (document.cookie) and
// the bridge (setcookie, deletecookie), each checked against a reference of what a browser
// keeps: the jar, what the engine sends and, after a restart of the window, the cookie file.
//
// Environment: OSTRELLE_COOKIE_MODEL_SEED replays a run (the seed is printed; "random" draws
// one), OSTRELLE_COOKIE_MODEL_STEPS sets the turns per run (40). A run also stops after a
// minute of turns.

namespace {

// runTurn draws an index below 4 into this array, so the two must change together.
const char *const names[] = {"a", "b", "sid", "ho"};
// The server sets this one HttpOnly.
const QByteArray httpOnlyName = "ho";
// Bounds both the paths init registers, s0 to s5 for a name, and the values runTurn asks for, so a
// turn cannot ask for a path without an answer.
const int valuesPerName = 6;
const int defaultSteps = 40;
const int runSeconds = 60;
// With 40 turns the checks come after turns 5, 10 and so on to 40, and one more ends the round.
const int checkEvery = 5;

// An unset variable, a negative number or one beyond 32 bits fails to parse and ends at the fixed
// seed, so plain runs repeat each other. The word "random" fails to parse too, which is why it is
// looked at second.
quint32 seedFromEnvironment()
{
    const QString given = qEnvironmentVariable("OSTRELLE_COOKIE_MODEL_SEED");
    bool ok = false;
    const quint32 seed = given.toUInt(&ok);
    if (ok)
        return seed;
    if (given == QLatin1String("random"))
        return QRandomGenerator::system()->generate();
    return 20270104u;
}

// Zero, a negative number or text that is no number gives the default.
int stepsFromEnvironment()
{
    bool ok = false;
    const int steps = qEnvironmentVariableIntValue("OSTRELLE_COOKIE_MODEL_STEPS", &ok);
    return ok && steps > 0 ? steps : defaultSteps;
}

struct Held
{
    QByteArray value;
    bool httpOnly = false;
};

// What a browser keeps of the one host's cookies, all on path "/".
class Reference
{
public:
    // Replaces the value and the flag together. The flag follows from the name alone, as in the
    // answers init registers.
    void serverSets(const QByteArray &name, const QByteArray &value)
    {
        m_held.insert(name, {value, name == httpOnlyName});
    }
    void serverRemoves(const QByteArray &name) { m_held.remove(name); }
    // A script cannot overwrite an HttpOnly cookie: with ho=s3 held that way, a write of ho=v7
    // leaves ho=s3. A name not held can be set from here, "ho" too, and is then a plain cookie.
    void pageSets(const QByteArray &name, const QByteArray &value)
    {
        if (!isHttpOnly(name))
            m_held.insert(name, {value, false});
    }
    void pageRemoves(const QByteArray &name)
    {
        if (!isHttpOnly(name))
            m_held.remove(name);
    }
    // The bridge is not bound by HttpOnly. Setting a cookie without the flag also clears it, after
    // which the page may write that name again.
    void bridgeSets(const QByteArray &name, const QByteArray &value, bool httpOnly)
    {
        m_held.insert(name, {value, httpOnly});
    }
    void bridgeRemoves(const QByteArray &name) { m_held.remove(name); }

    // "name=value" each, sorted, HttpOnly ones marked when asked.
    QStringList text(bool withFlags) const
    {
        QStringList out;
        // The map runs in name order, while the lists compared with this one are sorted as whole
        // strings. The orders agree because no name begins with another: with "a" and "a1", the
        // text "a1=" would sort before "a=".
        for (auto it = m_held.constBegin(); it != m_held.constEnd(); ++it)
            out.append(QString::fromLatin1(it.key() + '=' + it->value)
                       + (withFlags && it->httpOnly ? QStringLiteral(" HttpOnly") : QString()));
        return out;
    }

private:
    // A name not held counts as not HttpOnly, which lets the page create it.
    bool isHttpOnly(const QByteArray &name) const
    {
        const auto found = m_held.constFind(name);
        return found != m_held.constEnd() && found->httpOnly;
    }
    // The name alone is the key, which is enough while the host and the path are the same for all
    // cookies.
    QMap<QByteArray, Held> m_held;
};

// Nothing is escaped, so the text must hold no quote, backslash or line break.
QString quoted(const QByteArray &text)
{
    return QLatin1Char('\'') + QString::fromLatin1(text) + QLatin1Char('\'');
}

// Makes the header comparable whatever order the cookies were sent in: "sid=s2; a=v1" becomes
// "a=v1", "sid=s2". An empty header gives an empty list, which matches an empty reference.
QStringList headerText(const QByteArray &header)
{
    QStringList out;
    for (const QByteArray &pair : header.split(';')) {
        if (!pair.trimmed().isEmpty())
            out.append(QString::fromLatin1(pair.trimmed()));
    }
    out.sort();
    return out;
}

} // namespace

class tst_CookieModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void randomTurnsMatchReference();

private:
    // One turn: perhaps an answer of the server, then in the same script turn a few writes of
    // the page and calls of the bridge; the reference takes them in that order.
    bool runTurn(QRandomGenerator &random, QStringList &log);
    bool check(const QStringList &log);
    bool restart(const QStringList &log);
    bool pageFetches(const QByteArray &path);
    QStringList jarText() const;
    QByteArray sentToProbe();

    std::unique_ptr<ShellFixture> shell;
    // Has to describe the cookies of the current shell, so it is emptied with a new fixture but
    // kept over a restart.
    Reference reference;
};

void tst_CookieModel::init()
{
    shell = std::make_unique<ShellFixture>();
    QVERIFY(shell->isValid());
    reference = Reference();
    HttpServer &server = shell->server();
    // QtWebKit has no fetch(); the server runs on the test's thread, so no synchronous request.
    server.setPage("/main",
                   "<html><body><script>function ask(path, then) {"
                   " var x = new XMLHttpRequest(); x.onloadend = then;"
                   " x.open('GET', path); x.send(); }</script></body></html>");
    HttpServer::Response probe;
    probe.contentType = "text/plain";
    probe.body = "ok";
    server.setResponse("/probe", probe);
    // Every answer has its own path, so the path a turn asks for selects the change: /set/sid/s3
    // sets sid to s3. The Max-Age of a day makes the cookies persistent; session cookies would
    // have no claim to outlive a restart.
    for (const char *name : names) {
        const QByteArray flags = name == httpOnlyName ? "; HttpOnly" : "";
        for (int v = 0; v < valuesPerName; ++v) {
            HttpServer::Response set = probe;
            const QByteArray value = "s" + QByteArray::number(v);
            set.headers = {{"Set-Cookie",
                            QByteArray(name) + '=' + value + "; Max-Age=86400; path=/" + flags}};
            server.setResponse("/set/" + QByteArray(name) + '/' + value, set);
        }
        HttpServer::Response removal = probe;
        // A removal only hits the cookie if its path is the one it was set with.
        removal.headers = {{"Set-Cookie", QByteArray(name) + "=; Max-Age=0; path=/"}};
        server.setResponse("/del/" + QByteArray(name), removal);
    }
    // Comes last, since the page and the answers must be registered before the window asks for
    // them.
    QVERIFY(shell->start("/main"));
}

void tst_CookieModel::cleanup()
{
    shell.reset();
}

// True means the request ended, not that it succeeded, as loadend also follows an error. The wait
// keeps the event loop running, which the server needs to answer.
bool tst_CookieModel::pageFetches(const QByteArray &path)
{
    ShellFixture::evaluate(shell->window(),
                           QStringLiteral("window.fetched = false;"
                                          " ask(%1, function () { window.fetched = true; });")
                                   .arg(quoted(path)));
    return QTest::qWaitFor(
            [this] { return ShellFixture::evaluate(shell->window(), "window.fetched").toBool(); });
}

QStringList tst_CookieModel::jarText() const
{
    QStringList out;
    auto *jar = qobject_cast<CookieJar *>(shell->window()->networkAccessManager()->cookieJar());
    // The marker has no "=", so it can never equal a reference's text, not even an empty one.
    if (!jar)
        return {QStringLiteral("<no jar>")};
    for (const QNetworkCookie &cookie : jar->storedCookies())
        out.append(QString::fromLatin1(cookie.name() + '=' + cookie.value())
                   + (cookie.isHttpOnly() ? QStringLiteral(" HttpOnly") : QString()));
    out.sort();
    return out;
}

QByteArray tst_CookieModel::sentToProbe()
{
    // Older probes are dropped first, so the last request found belongs to this call.
    shell->server().clearRequests();
    if (!pageFetches("/probe"))
        return "<no answer>";
    const QList<HttpServer::Request> sent = shell->server().requestsFor("/probe");
    return sent.isEmpty() ? QByteArray("<no request>") : sent.constLast().header("cookie");
}

// Returns false if the script threw or did not end. The reference already holds the whole turn by
// then, so the run cannot go on after a failure.
bool tst_CookieModel::runTurn(QRandomGenerator &random, QStringList &log)
{
    const auto pickName = [&random] {
        return QByteArray(names[random.bounded(4)]);
    };
    QString server;
    if (random.bounded(2) == 0) {
        const QByteArray name = pickName();
        if (random.bounded(3) == 0) {
            server = QStringLiteral("/del/") + QString::fromLatin1(name);
            reference.serverRemoves(name);
        } else {
            const QByteArray value = "s" + QByteArray::number(random.bounded(valuesPerName));
            server = QStringLiteral("/set/%1/%2")
                             .arg(QString::fromLatin1(name), QString::fromLatin1(value));
            reference.serverSets(name, value);
        }
        log.append(QStringLiteral("server ") + server);
    }
    QString ops;
    const int count = int(random.bounded(4));
    for (int i = 0; i < count; ++i) {
        const QByteArray name = pickName();
        // Drawn for removals too, so an operation takes the same draws whichever case follows. The
        // "v" tells these values from the server's "s" ones in the log.
        const QByteArray value = "v" + QByteArray::number(random.bounded(1000));
        QString op;
        switch (random.bounded(5)) {
        case 0:
            op = QStringLiteral("document.cookie = %1;")
                         .arg(quoted(name + '=' + value + "; max-age=86400; path=/"));
            reference.pageSets(name, value);
            break;
        case 1:
            op = QStringLiteral("document.cookie = %1;").arg(quoted(name + "=; max-age=0; path=/"));
            reference.pageRemoves(name);
            break;
        case 2:
            op = QStringLiteral("zel.setcookie(location.href, %1);")
                         .arg(quoted(name + '=' + value + "; Max-Age=86400; path=/"));
            reference.bridgeSets(name, value, false);
            break;
        case 3:
            op = QStringLiteral("zel.setcookie(location.href, %1);")
                         .arg(quoted(name + '=' + value + "; Max-Age=86400; HttpOnly; path=/"));
            reference.bridgeSets(name, value, true);
            break;
        default:
            op = QStringLiteral("zel.deletecookie(location.href, %1);").arg(quoted(name));
            reference.bridgeRemoves(name);
            break;
        }
        log.append(QStringLiteral("  ") + op);
        ops += op;
    }
    // The catch lets turnDone be set after a throw as well; otherwise the wait would run out and
    // the error text be lost.
    const QString body
            = QStringLiteral("function () { try { %1 } catch (e) {"
                             " window.turnError = String(e); } window.turnDone = true; }")
                      .arg(ops);
    // With a server path the body is the loadend callback, so its writes come after the answer's
    // Set-Cookie, as the reference assumes. Without one it is called at once.
    const QString script = server.isEmpty()
            ? QStringLiteral("(%1)();").arg(body)
            : QStringLiteral("ask(%1, %2);").arg(quoted(server.toLatin1()), body);
    // The flags are reset in the same evaluation, so the wait cannot end on the last turn's
    // turnDone.
    ShellFixture::evaluate(shell->window(),
                           QStringLiteral("window.turnDone = false; window.turnError = '';")
                                   + script);
    if (!QTest::qWaitFor([this] {
            return ShellFixture::evaluate(shell->window(), "window.turnDone").toBool();
        })) {
        log.append(QStringLiteral("<the turn did not end>"));
        return false;
    }
    const QString error = ShellFixture::evaluate(shell->window(), "window.turnError").toString();
    if (!error.isEmpty())
        log.append(QStringLiteral("<error: %1>").arg(error));
    return error.isEmpty();
}

bool tst_CookieModel::check(const QStringList &log)
{
    const QStringList wanted = reference.text(true);
    // The engine's store tells of its changes late; they must all arrive.
    const bool jarAgrees = QTest::qWaitFor([&] { return jarText() == wanted; }, 10000);
    // Read again after the wait for the report, and the probe is sent even if the jar disagrees,
    // so a failure shows both sides.
    const QStringList held = jarText();
    const QStringList sent = headerText(sentToProbe());
    // A Cookie header carries no attributes, so this side is compared without the flags.
    const QStringList wantedSent = reference.text(false);
    if (jarAgrees && sent == wantedSent)
        return true;
    qWarning().noquote() << "turns so far:\n" + log.join('\n');
    qWarning().noquote() << "reference:" << wanted.join(", ") << "\njar:" << held.join(", ")
                         << "\nsent:" << sent.join(", ");
    return false;
}

bool tst_CookieModel::restart(const QStringList &log)
{
    shell->closeWindows();
    shell->server().clearRequests();
    if (!shell->start("/main"))
        return false;
    // The very first request counts: cookies restored too late would be absent here though later
    // requests carried them. The check that follows adds the jar and its flags.
    const QList<HttpServer::Request> first = shell->server().requestsFor("/main");
    const QStringList sent = headerText(first.isEmpty() ? QByteArray("<no request>")
                                                        : first.first().header("cookie"));
    if (sent == reference.text(false))
        return check(log);
    qWarning().noquote() << "turns so far:\n" + log.join('\n');
    qWarning().noquote() << "reference:" << reference.text(false).join(", ")
                         << "\nsent at the new start:" << sent.join(", ");
    return false;
}

void tst_CookieModel::randomTurnsMatchReference()
{
    const quint32 seed = seedFromEnvironment();
    const int steps = stepsFromEnvironment();
    qInfo("cookie model seed: %u (OSTRELLE_COOKIE_MODEL_SEED=%u replays it), %d turns", seed, seed,
          steps);
    QRandomGenerator random(seed);
    QStringList log;
    QElapsedTimer clock;
    clock.start();
    // The second round starts from the cookies the first one left behind. The clock covers both
    // rounds together; once it has run out, a round still does its closing check and its restart.
    for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < steps && clock.elapsed() < runSeconds * 1000; ++step) {
            QVERIFY2(runTurn(random, log), qPrintable(log.join('\n')));
            if ((step + 1) % checkEvery == 0)
                QVERIFY2(check(log),
                         qPrintable(QStringLiteral("seed %1, turn %2").arg(seed).arg(step)));
        }
        QVERIFY2(check(log),
                 qPrintable(QStringLiteral("seed %1, end of round %2").arg(seed).arg(round)));
        log.append(QStringLiteral("restart"));
        QVERIFY2(restart(log),
                 qPrintable(QStringLiteral("seed %1, restart %2").arg(seed).arg(round)));
    }
}

ZEL_SHELL_TEST_MAIN(tst_CookieModel)
#include "tst_cookiemodel.moc"
