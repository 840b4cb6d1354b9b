/*
 * Checks how script text that a page passes to zel.eval is rewritten, run and, when it fails,
 * reported. The text goes in through relay(), is expected to gain the main window's handle after
 * app.js(, and leaves its trace in the page's global log array, which pageLog() reads back. Error
 * boxes open while the relay is still running, so the ModalAnswerer that answers them has to be
 * set up first. The later tests call zel.js with explicit handles: the main window's, numbers that
 * name no view, and a sub window's before and after it closes.
 */
#include "app/mainwindow.h"
#include "support/modalanswerer.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

QString scriptString(const QString &text)
{
    // QJsonDocument holds an array or an object, not a bare string, so the text travels as the
    // single element of an array. JSON escapes the quotes, backslashes and line breaks: a"b
    // becomes ["a\"b"].
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    // Dropping the first and last byte removes the brackets and leaves the quoted literal, "a\"b"
    // in that example. This relies on the compact form, which puts no line break after the closing
    // bracket.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The offscreen platform (QtWebKit's tests) says so each time a dialog is shown; xcb
// (QtWebEngine's) says nothing.
void expectDialogShown()
{
    // Qt Test fails a test whose announced message never arrives, so call this once for each box
    // that is sure to appear, and not for cases without one.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so a row starts with a fresh window and
// an empty log. Within one test function the log and the page's globals carry over from relay to
// relay.
class tst_Relay : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rewrite_data();
    void rewrite();
    void errorBox_data();
    void errorBox();
    void globalScopeSurvivesBetweenRelays();
    void reentryThroughAppEval();
    void zelJsWithRelayHandleRunsInMainPage();
    void jsIgnoresNumbersThatNameNoView_data();
    void jsIgnoresNumbersThatNameNoView();
    void jsFollowsSubWindowLifetime();

private:
    // Hands text to the main window's eval from its own page, as the web application does.
    void relay(const QString &text);
    QStringList pageLog(EngineBaseView *view) const;
    QString handle() const { return QString::number(m_window->viewHandle(m_window)); }

    std::unique_ptr<ShellFixture> m_shell;
    // Borrowed from m_shell, like m_window; both are set only between init() and cleanup().
    HttpServer *m_server = nullptr;
    MainWindow *m_window = nullptr;
};

void tst_Relay::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    m_server = &m_shell->server();
    m_server->setPage("/main",
                      "<html><body><script>"
                      "var log = [];"
                      "var ready = true;"
                      "</script></body></html>");
    // subReady is assigned after subLog, so once it reads true the log can be used.
    m_server->setPage("/sub",
                      "<html><body><script>var subLog = [];"
                      "var subReady = true;</script></body></html>");
    // The pages are registered first because start() loads /main.
    QVERIFY(m_shell->start("/main"));
    m_window = m_shell->window();
}

void tst_Relay::cleanup()
{
    m_shell.reset();
    m_server = nullptr;
    m_window = nullptr;
}

void tst_Relay::relay(const QString &text)
{
    // The text is quoted twice over: scriptString() makes it a literal in the outer script, so
    // eval receives it character for character.
    ShellFixture::evaluate(m_window, QStringLiteral("zel.eval(%1)").arg(scriptString(text)));
}

// Joins the log in the page and splits it here. Skipping empty parts turns an empty log into an
// empty list instead of one empty string; it also means an entry must not be empty or contain a
// '|'.
QStringList tst_Relay::pageLog(EngineBaseView *view) const
{
    return ShellFixture::evaluate(view, QStringLiteral("log.join('|')"))
            .toString()
            .split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

void tst_Relay::rewrite_data()
{
    QTest::addColumn<QString>("text"); // %H: the main window's handle
    QTest::addColumn<QStringList>("log");

    // The bracket form does not contain app.js(, so no handle is inserted and the text has to
    // supply its own.
    QTest::newRow("no-call-runs-unchanged")
            << "app['js'](%H, \"log.push('app.js')\")" << QStringList {"app.js"};
    QTest::newRow("one-call") << "app.js(\"log.push('one')\")" << QStringList {"one"};
    QTest::newRow("two-calls") << "app.js(\"log.push('a')\"); app.js(\"log.push('b')\")"
                               << QStringList {"a", "b"};
    // The rewrite works on plain text, not on parsed script. With handle 1 the inner literal
    // becomes 'app.js(1,' and that is what gets logged.
    QTest::newRow("inside-string-literal-rewritten")
            << "app.js(\"log.push('app.js(')\")" << QStringList {"app.js(%H,"};
    QTest::newRow("two-in-literal-same-handle-not-searched-again")
            << "app.js(\"log.push('app.js(app.js(')\")" << QStringList {"app.js(%H,app.js(%H,"};
    // The handle also lands inside the comment, where it does no harm; the call still runs once.
    QTest::newRow("inside-comment-rewritten")
            << "app.js(\"log.push('c')\" /* app.js( */)" << QStringList {"c"};
    QTest::newRow("upper-case-text-left-alone")
            << "app.js(\"log.push('APP.JS(')\")" << QStringList {"APP.JS("};
    QTest::newRow("blank-before-parenthesis-text-left-alone")
            << "app.js(\"log.push('app.js (')\")" << QStringList {"app.js ("};
    // A rewritten call would receive two arguments.
    QTest::newRow("upper-case-call-left-alone")
            << "var APP = { JS: function() { app.js(\"log.push('\" + arguments.length + \"')\") } "
               "};"
               "APP.JS('x')"
            << QStringList {"1"};
    QTest::newRow("bracket-call-left-alone")
            << "app['js'](%H, \"log.push('bracket')\")" << QStringList {"bracket"};
}

void tst_Relay::rewrite()
{
    QFETCH(QString, text);
    QFETCH(QStringList, log);

    ModalAnswerer answerer;
    relay(text.replace(QStringLiteral("%H"), handle()));
    // The expected entries get the same handle as the text, since its value is known only at run
    // time.
    for (QString &entry : log)
        entry.replace(QStringLiteral("%H"), handle());
    QCOMPARE(pageLog(m_window), log);
    QCOMPARE(answerer.count(), 0);
}

void tst_Relay::errorBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("boxText"); // empty: no box
    QTest::addColumn<QStringList>("log");

    QTest::newRow("undefined-function-on-line-1")
            << "undefinedFn()"
            << ":1: ReferenceError: Can't find variable: undefinedFn" << QStringList();
    QTest::newRow("error-thrown-on-line-3-after-work")
            << "app.js(\"log.push('before')\");\n\nthrow new Error('boom')"
            << ":3: Error: boom" << QStringList {"before"};
    QTest::newRow("type-error") << "null.x"
                                << ":1: TypeError: Result of expression 'null' [null] "
                                   "is not an object."
                                << QStringList();
    // One argument: the call was not rewritten, so the slot's arguments do not match.
    QTest::newRow("blank-before-parenthesis-call-not-rewritten") << "app.js (\"log.push('x')\")"
                                                                 << "*" << QStringList();
    QTest::newRow("syntax-error") << "var = ;"
                                  << "*" << QStringList();
    // This row and the next two throw values that are not Error objects; these end the script
    // without a box, even when the object has a message property.
    QTest::newRow("thrown-number-no-box") << "throw 42"
                                          << "" << QStringList();
    QTest::newRow("thrown-string-no-box") << "throw 'oops'"
                                          << "" << QStringList();
    QTest::newRow("thrown-plain-object-no-box") << "throw { message: 'not an error object' }"
                                                << "" << QStringList();
    QTest::newRow("caught-error-no-box")
            << "try { undefinedFn() } catch (e) { app.js(\"log.push('caught')\") }"
            << "" << QStringList {"caught"};
}

void tst_Relay::errorBox()
{
    QFETCH(QString, text);
    QFETCH(QString, boxText);
    QFETCH(QStringList, log);

    ModalAnswerer answerer;
    answerer.pressEnter();
    if (!boxText.isEmpty())
        expectDialogShown();
    relay(text);
    // The relay is synchronous: any box was shown and answered inside eval.
    QCOMPARE(pageLog(m_window), log);
    if (boxText.isEmpty()) {
        QCOMPARE(answerer.count(), 0);
        return;
    }
    QCOMPARE(answerer.count(), 1);
    const ModalAnswerer::Seen box = answerer.last();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("Ostrelle"));
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    QVERIFY(!box.parented);
    QCOMPARE(box.buttons.size(), 1);
    QCOMPARE(box.buttons.first(), QStringLiteral("确 定"));
    if (boxText == QLatin1String("*")) {
        QVERIFY2(box.text.startsWith(QLatin1String(":1: ")), qPrintable(box.text));
        QVERIFY2(box.text.size() > 4, qPrintable(box.text));
    } else {
        QCOMPARE(box.text, boxText);
    }
}

void tst_Relay::globalScopeSurvivesBetweenRelays()
{
    relay(QStringLiteral("var kept = 41; function twice(n) { return 2 * n; }"));
    relay(QStringLiteral("app.js('log.push(' + (kept + 1) + ')'); app.js('log.push(' + twice(kept) "
                         "+ ')')"));
    // kept is 41, so the second relay logs 41 + 1 = 42 and 2 * 41 = 82; both need the variable and
    // the function declared by the first.
    QCOMPARE(pageLog(m_window), (QStringList {"42", "82"}));
}

void tst_Relay::reentryThroughAppEval()
{
    ModalAnswerer answerer;
    // The inner text is assembled so the outer rewrite does not see its call.
    relay(QStringLiteral("var depth = 1;"
                         "app.eval('depth++');"
                         "app.eval('app.' + 'js(\"log.push(\\'inner \\' + ' + depth + ')\")');"
                         "app.js('log.push(\"outer ' + depth + '\")')"));
    // The first inner eval raises depth from 1 to 2 before the next lines read it, so both entries
    // show 2: inner relays share the outer script's globals and finish before it goes on.
    QCOMPARE(pageLog(m_window), (QStringList {"inner 2", "outer 2"}));
    QCOMPARE(answerer.count(), 0);

    // An error in the inner relay is shown once, by the inner relay; for the outer script the
    // call of eval returns normally, like any other eval.
    answerer.pressEnter();
    expectDialogShown();
    relay(QStringLiteral("app.eval('innerMissing()'); app.js('log.push(\"after error\")')"));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().text,
             QStringLiteral(":1: ReferenceError: Can't find variable: innerMissing"));
    QCOMPARE(pageLog(m_window), (QStringList {"inner 2", "outer 2", "after error"}));

    relay(QStringLiteral("app.eval('throw 42'); app.js('log.push(\"after throw\")')"));
    // Still 1, the box from the previous step: a thrown number shows none, and the outer script
    // carries on after it.
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(pageLog(m_window), (QStringList {"inner 2", "outer 2", "after error", "after throw"}));
}

void tst_Relay::zelJsWithRelayHandleRunsInMainPage()
{
    // Makes the rewrite reveal the handle. With handle 1 the literal becomes 'app.js(1,'; slice(7,
    // -1) skips the seven characters of app.js( and the final comma, leaving '1'.
    relay(QStringLiteral("app.js(\"relayHandle = 'app.js('.slice(7, -1)\")"));
    QCOMPARE(ShellFixture::evaluate(m_window, QStringLiteral("relayHandle")).toString(), handle());
    ShellFixture::evaluate(m_window,
                           QStringLiteral("zel.js(Number(relayHandle), \"log.push('direct')\")"));
    QCOMPARE(pageLog(m_window), QStringList {"direct"});
}

void tst_Relay::jsIgnoresNumbersThatNameNoView_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("number"); // as the warning shows it

    // 2^32 in the next row does not fit in 32 bits; the warning must show it in full, so a handle
    // cut short on the way would fail the row.
    QTest::newRow("zel-zero") << "zel.js(0, \"log.push('bad')\")"
                              << "0";
    // Handles are counted from 1 in the order windows open; this one was never handed out.
    QTest::newRow("zel-never-issued") << "zel.js(4294967296, \"log.push('bad')\")"
                                      << "4294967296";
    // QtWebKit's bridge delivers 2^53 - 1 as 2^53, QtWebEngine's generated one exactly; real
    // handles lie far below 2^52, where every integer arrives exactly on both.
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    const char *largestExact = "9007199254740991";
#else
    const char *largestExact = "9007199254740992";
#endif
    QTest::newRow("zel-largest-exact-double")
            << "zel.js(9007199254740991, \"log.push('bad')\")" << largestExact;
    // The relay rows use the bracket form so that the rewrite does not put the main window's valid
    // handle in front of the number under test.
    QTest::newRow("relay-zero") << "zel.eval(\"app['js'](0, 'log.push(1)')\")"
                                << "0";
    // Through the relay the number is expected exactly on both engines, so largestExact is not
    // used here.
    QTest::newRow("relay-largest-exact-double")
            << "zel.eval(\"app['js'](9007199254740991, 'log.push(1)')\")"
            << "9007199254740991";
}

void tst_Relay::jsIgnoresNumbersThatNameNoView()
{
    QFETCH(QString, call);
    QFETCH(QString, number);

    ModalAnswerer answerer;
    // This also demands the warning: the row fails if it is missing or shows another number.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("js: no view with handle ") + number));
    ShellFixture::evaluate(m_window, call);
    // An unknown handle must not fall back to the main page, where the script would have added an
    // entry.
    QCOMPARE(pageLog(m_window), QStringList());
    QCOMPARE(answerer.count(), 0);
}

void tst_Relay::jsFollowsSubWindowLifetime()
{
    ShellFixture::evaluate(
            m_window, QStringLiteral("zel.newview('%1')").arg(m_server->url("/sub").toString()));
    // A QPointer becomes null when the window is deleted, which is how the end of the close is
    // detected below.
    QPointer<YWebView> sub = m_window->subWindow();
    QVERIFY(sub);
    // The window exists already, but its page may still be loading; subLog cannot be used before
    // this.
    QTRY_VERIFY(ShellFixture::evaluate(sub, QStringLiteral("window.subReady === true")).toBool());
    // Kept as text because the handle is still needed after the window is gone.
    const QString subHandle = QString::number(m_window->viewHandle(sub));

    ShellFixture::evaluate(m_window,
                           QStringLiteral("zel.js(%1, \"subLog.push('hit')\")").arg(subHandle));
    QCOMPARE(ShellFixture::evaluate(sub, QStringLiteral("subLog.join()")).toString(),
             QStringLiteral("hit"));
    QCOMPARE(pageLog(m_window), QStringList());

    sub->close();
    QTRY_VERIFY(sub.isNull());
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("js: no view with handle ") + subHandle));
    ShellFixture::evaluate(m_window,
                           QStringLiteral("zel.js(%1, \"log.push('freed')\")").arg(subHandle));
    QCOMPARE(pageLog(m_window), QStringList());

    // A later window gets a handle of its own; the old one still names nothing.
    ShellFixture::evaluate(
            m_window, QStringLiteral("zel.newview('%1')").arg(m_server->url("/sub").toString()));
    QPointer<YWebView> later = m_window->subWindow();
    QVERIFY(later);
    QTRY_VERIFY(ShellFixture::evaluate(later, QStringLiteral("window.subReady === true")).toBool());
    // Handles are not reused. Otherwise a script holding the old number would run in the wrong
    // window.
    QVERIFY(QString::number(m_window->viewHandle(later)) != subHandle);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("js: no view with handle ") + subHandle));
    ShellFixture::evaluate(m_window,
                           QStringLiteral("zel.js(%1, \"subLog.push('stale')\")").arg(subHandle));
    // Joining an empty array gives an empty string, which compares equal to a null QString, so the
    // stale call left nothing in the new window.
    QCOMPARE(ShellFixture::evaluate(later, QStringLiteral("subLog.join()")).toString(), QString());
}

ZEL_SHELL_TEST_MAIN(tst_Relay)
#include "tst_relay.moc"
