#include "app/mainwindow.h"
#include "crypt/textcrypt.h"
#include "support/modalanswerer.h"
#include "support/shellfixture.h"
#include "support/testsecrets.h"
#include "support/testshell.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

// Both are plain char arrays holding UTF-8, so the comparisons go through QString::fromUtf8; a
// Latin-1 conversion would garble the Chinese text.
const char boxTitle[] = "Zelvarion";
const char boxText[] = "注入js出错，请尝试重新刷新页面";

QString marker(EngineBaseView *view)
{
    return ShellFixture::evaluate(
                   view, QStringLiteral("document.documentElement.getAttribute('data-injected')"))
            .toString();
}

// Appends its tag to the document's marker, so a second run in one document shows as "AA".
QString markingScript(const QString &tag)
{
    // The "|| ''" turns the null of a missing attribute into an empty string; without it the first
    // mark would read "nullA". The tag lands inside a single-quoted JavaScript string, so it must
    // hold no quote or backslash.
    return QStringLiteral("var r = document.documentElement;"
                          "r.setAttribute('data-injected', (r.getAttribute('data-injected') || '')"
                          " + '%1');")
            .arg(tag);
}

} // namespace

class tst_Injection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nothingRunsBeforeSjs();
    void scriptRunsAfterEveryLoad();
    void failedLoadStillRunsScript();
    void scriptRunsOnlyInTrustedDocuments_data();
    void scriptRunsOnlyInTrustedDocuments();
    void errorPageAfterForeignPageClosesItsWindowsFirst();
    void badCipherTextShowsBoxAndKeepsScript_data();
    void badCipherTextShowsBoxAndKeepsScript();
    void withoutKeySjsShowsBox();
    void secondSjsReplacesFirst();
    void utf8ScriptArrivesIntact();
    void otherWindowsNeverRunScript_data();
    void otherWindowsNeverRunScript();

private:
    void writeConfig(bool withKey);
    MainWindow *makeWindow();
    bool loadAndWait(const std::function<void()> &start, bool *ok = nullptr);
    QString cipherText(const QString &script) const;
    void sjs(const QString &cipher);

    // Owns the server and the window; m_server and m_window are plain pointers borrowed from it
    // and are valid only between init() and cleanup().
    std::unique_ptr<ShellFixture> m_shell;
    HttpServer *m_server = nullptr;
    // Set by makeWindow(), which has to be called before sjs() or loadAndWait(), as both use this
    // pointer.
    MainWindow *m_window = nullptr;
    quint64 m_key = 0;
};

void tst_Injection::initTestCase()
{
    // Made before the data tables run, which build cipher texts with it.
    m_key = QRandomGenerator::global()->generate64();
}

void tst_Injection::init()
{
    // A new fixture for each data row, so a script stored by one row cannot show up in the next.
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    m_server = &m_shell->server();
    // The "injected" paragraph is the target of the UTF-8 case, and "ready" lets a case prove that
    // the document's own script ran.
    const QByteArray page = "<html><body><p id='injected'></p><script>"
                            "function closeSubWnd() {}"
                            "var ready = true;"
                            "</script></body></html>";
    m_server->setPage("/main", page);
    m_server->setPage("/other", page);
    m_server->setPage("/sub", "<html><body><script>var subReady = true;</script></body></html>");
    // Left behind by a foreign page: copies whatever the injected script marks in its opener.
    m_server->setPage("/peek",
                      "<html><body><script>"
                      "setInterval(function () {"
                      "  try {"
                      "    var m = opener.document.documentElement.getAttribute('data-injected');"
                      "    if (m) opener.peeked = m;"
                      "  } catch (e) {}"
                      "}, 5);"
                      "</script></body></html>");
    // The usual setup has a key. withoutKeySjsShowsBox() writes the config again before it opens
    // the window.
    writeConfig(true);
}

void tst_Injection::cleanup()
{
    m_shell.reset();
    m_server = nullptr;
    m_window = nullptr;
}

// The key is written as decimal text. Without a key the first value is empty, which the window
// later reports as a missing scriptKey. The other two values are random on each call.
void tst_Injection::writeConfig(bool withKey)
{
    m_shell->setSecrets(TestSecrets::configBlock(withKey ? QByteArray::number(m_key) : QByteArray(),
                                                 TestSecrets::randomAscii(3).toLatin1(),
                                                 TestSecrets::randomAscii(12).toLatin1()));
}

MainWindow *tst_Injection::makeWindow()
{
    // QVERIFY expands to a plain return on failure, which would not compile in a function that
    // returns a pointer, so it sits in a void lambda. A failed start is recorded, but the code
    // below still runs.
    [&] {
        QVERIFY(m_shell->start("/main"));
    }();
    m_window = m_shell->window();
    return m_window;
}

// Starts a load of the main window and waits until its view reports the end, which is when
// the window runs the stored script.
bool tst_Injection::loadAndWait(const std::function<void()> &start, bool *ok)
{
    // The return value tells whether the load ended within 20 seconds, and "ok" tells whether it
    // succeeded. A refused connection therefore gives true here with ok set to false.
    return ShellFixture::runAndWaitForLoad(m_window, start, ok, 20000);
}

QString tst_Injection::cipherText(const QString &script) const
{
    // Uses the same key that writeConfig() stores, so the window can decrypt the result. The
    // bad-cipher table uses the inverted key to get the opposite.
    return TextCrypt(m_key).encryptToText(script);
}

// The cipher goes into a single-quoted JavaScript literal unescaped, which works because base64
// text contains no quotes. An empty cipher becomes zel.sjs('').
void tst_Injection::sjs(const QString &cipher)
{
    ShellFixture::evaluate(m_window, QStringLiteral("zel.sjs('%1')").arg(cipher));
}

// Tries both triggers, a finished load and a direct diaoyongjs call, with nothing stored. Neither
// may leave a mark, and neither may report an error box.
void tst_Injection::nothingRunsBeforeSjs()
{
    ModalAnswerer answerer;
    MainWindow *w = makeWindow();
    QVERIFY(loadAndWait([w] { w->reload(); }));
    QVERIFY(marker(w).isEmpty());
    ShellFixture::evaluate(w, QStringLiteral("zel.diaoyongjs()"));
    QVERIFY(marker(w).isEmpty());
    QCOMPARE(answerer.count(), 0);
}

void tst_Injection::scriptRunsAfterEveryLoad()
{
    ModalAnswerer answerer;
    MainWindow *w = makeWindow();
    sjs(cipherText(markingScript(QStringLiteral("A"))));
    QCOMPARE(answerer.count(), 0);
    // Stored, not run: the first run comes with the next finished load.
    QVERIFY(marker(w).isEmpty());

    // The load is started in three ways: reload from C++, load from C++ and location.reload() from
    // the page. The mark has to be exactly "A" each time, since a second run in the same document
    // would give "AA".
    QVERIFY(loadAndWait([w] { w->reload(); }));
    QCOMPARE(marker(w), QStringLiteral("A"));
    QVERIFY(loadAndWait([w, this] { w->load(m_server->url("/other")); }));
    QCOMPARE(w->url(), m_server->url("/other"));
    QCOMPARE(marker(w), QStringLiteral("A"));
    QVERIFY(loadAndWait([w] { ShellFixture::evaluate(w, QStringLiteral("location.reload()")); }));
    QCOMPARE(marker(w), QStringLiteral("A"));

    // Page script may run the stored script at once.
    ShellFixture::evaluate(w, QStringLiteral("zel.diaoyongjs()"));
    QCOMPARE(marker(w), QStringLiteral("AA"));
    QCOMPARE(answerer.count(), 0);
}

void tst_Injection::failedLoadStillRunsScript()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QUrl unreachable(QStringLiteral("http://127.0.0.1:%1/gone").arg(closed.serverPort()));
    closed.close();

    MainWindow *w = makeWindow();
    sjs(cipherText(markingScript(QStringLiteral("F"))));
    ShellFixture::evaluate(
            w, QStringLiteral("document.documentElement.removeAttribute('data-injected')"));
    bool ok = true;
    QVERIFY(loadAndWait([w, unreachable] { w->load(unreachable); }, &ok));
    QVERIFY(!ok);
    // QtWebEngine shows the error page as a load of its own after the failed one.
    QTRY_VERIFY2(marker(w).endsWith(QLatin1Char('F')), qPrintable(marker(w)));
}

void tst_Injection::scriptRunsOnlyInTrustedDocuments_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("foreign-page-by-link") << "link";
    QTest::newRow("foreign-page-by-location") << "location";
    QTest::newRow("foreign-page-by-shell-load") << "load";
}

// The decrypted script is the service's own logic: a foreign document in the main window never
// gets to read it, and it is kept for the next trusted one.
void tst_Injection::scriptRunsOnlyInTrustedDocuments()
{
    QFETCH(QString, how);

    MainWindow *w = makeWindow();
    sjs(cipherText(markingScript(QStringLiteral("T"))));
    QVERIFY(loadAndWait([w] { w->reload(); }));
    QCOMPARE(marker(w), QStringLiteral("T"));

    // The same server and port under another host name, which makes it a different origin from the
    // start page.
    const QUrl foreign = m_server->url("/main", QStringLiteral("localhost"));
    QVERIFY(loadAndWait([&] {
        if (how == QLatin1String("link")) {
            ShellFixture::evaluate(
                    w,
                    QStringLiteral("var a = document.createElement('a'); a.href = '%1';"
                                   "document.body.appendChild(a); a.click();")
                            .arg(foreign.toString()));
        } else if (how == QLatin1String("location")) {
            ShellFixture::evaluate(w,
                                   QStringLiteral("location.href = '%1'").arg(foreign.toString()));
        } else {
            w->load(foreign);
        }
    }));
    QCOMPARE(w->url(), foreign);
    // Proves that the document arrived and ran its own script; otherwise the empty mark below
    // could simply mean that nothing had loaded.
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("window.ready === true")).toBool(), true);
    QVERIFY2(marker(w).isEmpty(), qPrintable(marker(w)));
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("typeof zel")).toString(),
             QStringLiteral("undefined"));

    // The foreign page itself leads back.
    QVERIFY(loadAndWait([&] {
        // sjs is not called again, so the "T" found on /other has to come from the script stored
        // before the detour.
        ShellFixture::evaluate(
                w, QStringLiteral("location.href = '%1'").arg(m_server->url("/other").toString()));
    }));
    QCOMPARE(w->url(), m_server->url("/other"));
    QCOMPARE(marker(w), QStringLiteral("T"));
}

// The error page runs the script too; a window that a foreign document left open could read it
// there, so such windows go first, as they do before the bridge comes back.
void tst_Injection::errorPageAfterForeignPageClosesItsWindowsFirst()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QUrl unreachable(QStringLiteral("http://127.0.0.1:%1/gone").arg(closed.serverPort()));
    closed.close();

    MainWindow *w = makeWindow();
    sjs(cipherText(markingScript(QStringLiteral("E"))));
    QVERIFY(loadAndWait([&] { w->load(m_server->url("/main", QStringLiteral("localhost"))); }));
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    ShellFixture::evaluate(
            w,
            QStringLiteral("window.open('%1')")
                    .arg(m_server->url("/peek", QStringLiteral("localhost")).toString()));
    QPointer<EngineBaseView> popup = ShellFixture::waitForNewWindow(before);
    QVERIFY(popup);
    QVERIFY(ShellFixture::waitForLoad(popup));

    bool ok = true;
    QVERIFY(loadAndWait(
            [&] {
                ShellFixture::evaluate(
                        w, QStringLiteral("location.href = '%1'").arg(unreachable.toString()));
            },
            &ok));
    QVERIFY(!ok);
    QTRY_COMPARE(marker(w), QStringLiteral("E"));
    QTRY_VERIFY(popup.isNull());
    QVERIFY2(ShellFixture::evaluate(w, QStringLiteral("typeof peeked")).toString()
                     == QLatin1String("undefined"),
             qPrintable(ShellFixture::evaluate(w, QStringLiteral("String(peeked)")).toString()));
}

void tst_Injection::badCipherTextShowsBoxAndKeepsScript_data()
{
    QTest::addColumn<QString>("cipher");
    // An empty value means that no particular warning is awaited; it does not assert that none is
    // printed.
    QTest::addColumn<QString>("warning");

    TextCrypt crypt(m_key);
    // One intact cipher text serves as the base. The rows that damage it work on copies, so each
    // differs from a valid one in a single byte.
    QByteArray bytes = crypt.encryptToBytes(markingScript(QStringLiteral("B")));
    QTest::newRow("empty-string") << QString() << QString();
    QTest::newRow("not-base64-at-all") << QStringLiteral("!!!") << QString();
    QByteArray version = bytes;
    version[0] = 0x04;
    QTest::newRow("wrong-version") << QString::fromLatin1(version.toBase64())
                                   << QStringLiteral("Invalid version or not a cyphertext.");
    QByteArray changed = bytes;
    changed[6] = char(changed[6] ^ 0x20);
    QTest::newRow("crc-payload-byte-changed")
            << QString::fromLatin1(changed.toBase64()) << QString();
    // Inverting every bit gives a key that can never equal m_key, whatever the random value was.
    QTest::newRow("wrong-key") << TextCrypt(~m_key).encryptToText(QStringLiteral("x=1;"))
                               << QString();
    // The cipher text itself is valid here, but an empty script is reported like an undecipherable
    // one.
    QTest::newRow("empty-script") << crypt.encryptToText(QString()) << QString();
}

void tst_Injection::badCipherTextShowsBoxAndKeepsScript()
{
    QFETCH(QString, cipher);
    QFETCH(QString, warning);

    ModalAnswerer answerer;
    answerer.clickButton(QStringLiteral("确 定"));
    MainWindow *w = makeWindow();
    sjs(cipherText(markingScript(QStringLiteral("A"))));
    QCOMPARE(answerer.count(), 0);

    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    sjs(cipher);
    // sjs returns only once the box is answered, so the page's call waited for it.
    QCOMPARE(answerer.count(), 1);
    const ModalAnswerer::Seen seen = answerer.last();
    QCOMPARE(seen.className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen.title, QString::fromUtf8(boxTitle));
    QCOMPARE(seen.text, QString::fromUtf8(boxText));
    QCOMPARE(seen.buttons, QStringList {QStringLiteral("确 定")});

    QVERIFY(loadAndWait([w] { w->reload(); }));
    QCOMPARE(marker(w), QStringLiteral("A"));
}

void tst_Injection::withoutKeySjsShowsBox()
{
    // Replaces the config from init() and has to come before makeWindow(), because the missing key
    // is reported when the window starts.
    writeConfig(false);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("\\[secrets\\] scriptKey is missing")));
    ModalAnswerer answerer;
    MainWindow *w = makeWindow();
    // A second, separate warning that belongs to the sjs call, not to the start of the window.
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    sjs(cipherText(markingScript(QStringLiteral("K"))));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().text, QString::fromUtf8(boxText));
    QVERIFY(loadAndWait([w] { w->reload(); }));
    QVERIFY(marker(w).isEmpty());
}

void tst_Injection::secondSjsReplacesFirst()
{
    MainWindow *w = makeWindow();
    sjs(cipherText(markingScript(QStringLiteral("A"))));
    sjs(cipherText(markingScript(QStringLiteral("B"))));
    QVERIFY(loadAndWait([w] { w->reload(); }));
    // Exactly "B": had the second script been added to the first, the mark would read "AB".
    QCOMPARE(marker(w), QStringLiteral("B"));
}

void tst_Injection::utf8ScriptArrivesIntact()
{
    MainWindow *w = makeWindow();
    // Contains characters outside Latin-1, so a narrowing conversion anywhere between encryption
    // and the page would change the text.
    const QString text = QStringLiteral("注入成功 ✓");
    sjs(cipherText(
            QStringLiteral("document.getElementById('injected').textContent = '%1';").arg(text)));
    QVERIFY(loadAndWait([w] { w->reload(); }));
    QCOMPARE(ShellFixture::evaluate(
                     w, QStringLiteral("document.getElementById('injected').textContent"))
                     .toString(),
             text);
}

void tst_Injection::otherWindowsNeverRunScript_data()
{
    // Data functions run before init(), when there is no server yet, so the URL stays as %1 and is
    // filled in by the test.
    QTest::addColumn<QString>("opener");
    QTest::newRow("newview") << "zel.newview('%1')";
    QTest::newRow("newview2") << "zel.newview2('%1')";
    QTest::newRow("window-open") << "window.open('%1')";
}

void tst_Injection::otherWindowsNeverRunScript()
{
    QFETCH(QString, opener);

    MainWindow *w = makeWindow();
    sjs(cipherText(markingScript(QStringLiteral("S"))));
    QVERIFY(loadAndWait([w] { w->reload(); }));
    QCOMPARE(marker(w), QStringLiteral("S"));

    QSignalSpy mainFinished(w, &EngineBaseView::loadFinished);
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    ShellFixture::evaluate(w, opener.arg(m_server->url("/sub").toString()));
    QPointer<EngineBaseView> other = ShellFixture::waitForNewWindow(before);
    QVERIFY(other);
    QTRY_VERIFY(ShellFixture::evaluate(other, QStringLiteral("window.subReady === true")).toBool());
    QTRY_COMPARE(other->url(), m_server->url("/sub"));
    QSignalSpy otherFinished(other.data(), &EngineBaseView::loadFinished);
    other->reload();
    QVERIFY(otherFinished.wait(20000));

    QVERIFY(marker(other).isEmpty());
    QCOMPARE(mainFinished.count(), 0);
    QCOMPARE(marker(w), QStringLiteral("S"));
}

ZEL_SHELL_TEST_MAIN(tst_Injection)
#include "tst_injection.moc"
