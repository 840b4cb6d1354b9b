#include "app/mainwindow.h"
#include "support/shellfixture.h"
#include "support/testshell.h"
#include "support/urlcatcher.h"
#include "view/ywebview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#if defined(OSTRELLE_ENGINE_WEBKIT)
#include "engine/webkit/qwebpagefirefox.h"

#include <QWebFrame>
#include <QWebSecurityOrigin>
#else
#include "engine/browserengine.h"
#include "engine/webengine/qwebpagefirefox.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#endif

#include <memory>

namespace {

const QByteArray firefoxAgent
        = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0";

#if defined(OSTRELLE_ENGINE_WEBKIT)
// The engine's own user agent, as a plain page reports it.
class DefaultPage : public QWebPage
{
public:
    using QWebPage::userAgentForUrl;
};
#endif

bool loadAndWait(EngineBaseView &view, const QUrl &url)
{
    QSignalSpy finished(&view, &EngineBaseView::loadFinished);
    view.load(url);
    return finished.wait(10000) && finished.first().first().toBool();
}

// One round trip to the page: what it was sent before has reached it.
void settle(EngineBaseView &view)
{
    ShellFixture::evaluate(&view, QStringLiteral("0"));
    QCoreApplication::processEvents();
}

// The menu a right click shows, closed again as soon as it is up; null when none shows.
QMenu *rightClickMenu(EngineBaseView &view, bool expectShown = true)
{
    // The offscreen platform cannot raise a popup or hand it the keyboard, and says so.
    if (expectShown && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the keyboard");
    }
    QPointer<QMenu> shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (QWidget *active = QApplication::activePopupWidget()) {
            shown = qobject_cast<QMenu *>(active);
            active->close();
        }
    });
    closer.start(20);
    const QPoint pos(50, 50);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.mapToGlobal(pos));
    QApplication::sendEvent(&view, &event);
#else
    // The engine takes no menu event from outside: a real click goes to its page, which
    // cancels it or asks for the menu a little later, as it handles the event.
    ShellFixture::evaluate(&view,
                           "window.menuEvents = 0; document.addEventListener('contextmenu',"
                           " function () { ++window.menuEvents; }, true);");
    QTest::mouseClick(view.focusProxy() ? view.focusProxy() : &view, Qt::RightButton,
                      Qt::NoModifier, pos);
    if (expectShown) {
        QTest::qWaitFor([&shown] { return !shown.isNull(); }, 5000);
    } else {
        QTest::qWaitFor(
                [&view] { return ShellFixture::evaluate(&view, "window.menuEvents").toInt() > 0; },
                5000);
        settle(view);
    }
#endif
    return shown;
}

} // namespace

// Qt Test runs the private slots as cases and pairs each one with the _data slot of the same name;
// init and cleanup run around every data row, not just every function.
class tst_YWebView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void userAgentReachesServer();
    void setagent_data();
    void setagent();
    void output_data();
    void output();
    void switchlocal_data();
    void switchlocal();
    void copyAndPaste();
    void copyWithoutSelectionKeepsClipboard();
    void pasteWithoutEditableChangesNothing();
    void contextMenuEntries();
    void contextMenuActionsWork();
    void contextMenuEvent_data();
    void contextMenuEvent();
    void openurl_data();
    void openurl();
    void windowOpenedByScript();

private:
    // Writes the config into the current fixture's folder, so it needs init to have run. Bare
    // views then load their own pages explicitly.
    ZelConfig writeConfig() { return shell->writeConfig("/main"); }

    // Most cases build a bare view on the fixture's folder and server; the main window is only
    // for what a view does as the bridge's opener.
    std::unique_ptr<ShellFixture> shell;
    // Borrowed from shell, which owns it; valid only between init and cleanup.
    HttpServer *server = nullptr;
};

void tst_YWebView::init()
{
    shell = std::make_unique<ShellFixture>();
    QVERIFY(shell->isValid());
    server = &shell->server();
}

// Views are locals of the cases, so they are gone before the server they talk to is destroyed
// here.
void tst_YWebView::cleanup()
{
    shell.reset();
    server = nullptr;
}

void tst_YWebView::userAgentReachesServer()
{
    // The image makes the engine issue a subresource request, which shows that the agent is
    // applied beyond the main document.
    server->setPage("/ua", "<html><body><img src='/pixel.png'><p>agent</p></body></html>");
    HttpServer::Response pixel;
    pixel.contentType = "image/png";
    // Only the request for the image matters, so its body need not decode.
    pixel.body = "not really a png";
    server->setResponse("/pixel.png", pixel);

    YWebView view(writeConfig());
    QVERIFY(loadAndWait(view, server->url("/ua")));
    // Waits for the request to be recorded, so that first() below has an element to return.
    QTRY_COMPARE(server->requestsFor("/pixel.png").size(), 1);
    QCOMPARE(server->requestsFor("/ua").first().header("user-agent"), firefoxAgent);
    QCOMPARE(server->requestsFor("/pixel.png").first().header("user-agent"), firefoxAgent);
    QCOMPARE(ShellFixture::evaluate(&view, "navigator.userAgent").toString(),
             QString::fromLatin1(firefoxAgent));
}

void tst_YWebView::setagent_data()
{
    QTest::addColumn<QString>("agent");
    QTest::newRow("custom") << QStringLiteral("OstrelleTest/2.0 (probe)");
    QTest::newRow("empty") << QString();
}

// Two views share one config, and only the first gets a new agent before loading. With the empty
// row the page sees an empty navigator.userAgent, while the server still receives a header filled
// in lower down.
void tst_YWebView::setagent()
{
    QFETCH(QString, agent);
    server->setPage("/ua", "<html><body>agent</body></html>");
    const ZelConfig config = writeConfig();
    YWebView view(config);
    YWebView other(config);

    view.setagent(agent);
    QCOMPARE(view.firefoxPage()->currentUserAgent(), agent);
    QVERIFY(loadAndWait(view, server->url("/ua")));
    QCOMPARE(ShellFixture::evaluate(&view, "navigator.userAgent").toString(), agent);
    // Both views request /ua, so last() is used: here it is the changed view's request, and after
    // the second load it is the other view's.
    const QByteArray sent = server->requestsFor("/ua").last().header("user-agent");
    if (agent.isEmpty()) {
        // The network stack puts in a generic agent of its own when the page gives none.
        QCOMPARE(sent, QByteArray("Mozilla/5.0"));
    } else {
        QCOMPARE(sent, agent.toLatin1());
    }

    // Only the view it was called on changes.
    QVERIFY(loadAndWait(other, server->url("/ua")));
    QCOMPARE(server->requestsFor("/ua").last().header("user-agent"), firefoxAgent);
}

void tst_YWebView::output_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("plain") << QStringLiteral("page says hello")
                           << QStringLiteral("\"page says hello\"");
    // Empty text still logs the pair of surrounding quotes.
    QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
    QTest::newRow("chinese") << QStringLiteral("登录成功") << QStringLiteral("\"登录成功\"");
    // Exactly as given: the debug stream's own quoting would escape these.
    QTest::newRow("quotes-and-backslashes")
            << QStringLiteral("say \"hi\" C:\\dir\\") << QStringLiteral("\"say \"hi\" C:\\dir\\\"");
    QTest::newRow("tab-and-line-breaks")
            << QStringLiteral("a\tb\nc\r\nd") << QStringLiteral("\"a\tb\nc\r\nd\"");
    QTest::newRow("trailing-spaces") << QStringLiteral("x  ") << QStringLiteral("\"x  \"");
}

void tst_YWebView::output()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    YWebView view(writeConfig());
    // This is the assertion: the case fails unless a debug message with exactly this text is
    // emitted.
    QTest::ignoreMessage(QtDebugMsg, logged.toUtf8().constData());
    view.output(text);
}

void tst_YWebView::switchlocal_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("open");
    QTest::newRow("add-custom-scheme") << QStringLiteral("zeltest") << true;
    QTest::newRow("remove-custom-scheme") << QStringLiteral("zeltest") << false;
    QTest::newRow("remove-http") << QStringLiteral("http") << false;
    QTest::newRow("add-http") << QStringLiteral("http") << true;
}

void tst_YWebView::switchlocal()
{
    QFETCH(QString, scheme);
    QFETCH(bool, open);
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // QtWebEngine fixes its local schemes when it starts: the call says so and changes nothing.
    YWebView view(writeConfig());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^switchlocal %1 %2: QtWebEngine cannot "
                                                           "change local schemes")
                                                    .arg(scheme, open ? "true" : "false")));
    QTest::ignoreMessage(QtDebugMsg, open ? "switchlocal true" : "switchlocal false");
    view.switchlocal(scheme, open);
#else
    const QStringList before = QWebSecurityOrigin::localSchemes();
    // Start from the opposite state so the call has something to change.
    if (open)
        QWebSecurityOrigin::removeLocalScheme(scheme);
    else
        QWebSecurityOrigin::addLocalScheme(scheme);

    YWebView view(writeConfig());
    QTest::ignoreMessage(QtDebugMsg, open ? "switchlocal true" : "switchlocal false");
    view.switchlocal(scheme, open);
    const bool listed = QWebSecurityOrigin::localSchemes().contains(scheme);

    for (const QString &s : QWebSecurityOrigin::localSchemes()) {
        if (!before.contains(s))
            QWebSecurityOrigin::removeLocalScheme(s);
    }
    for (const QString &s : before)
        QWebSecurityOrigin::addLocalScheme(s);
    QCOMPARE(listed, open);
#endif
}

void tst_YWebView::copyAndPaste()
{
    server->setPage("/edit",
                    "<html><body><p id='p'>Race 7 results</p><input id='i' value=''>"
                    "</body></html>");
    YWebView view(writeConfig());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(loadAndWait(view, server->url("/edit")));
    QApplication::clipboard()->setText(QStringLiteral("before"));

    ShellFixture::evaluate(
            &view, "window.getSelection().selectAllChildren(document.getElementById('p'));");
    view.copy();
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("Race 7 results"));

    ShellFixture::evaluate(&view, "document.getElementById('i').focus();");
    view.paste();
    QTRY_COMPARE(ShellFixture::evaluate(&view, "document.getElementById('i').value").toString(),
                 QStringLiteral("Race 7 results"));
}

void tst_YWebView::copyWithoutSelectionKeepsClipboard()
{
    server->setPage("/plain", "<html><body><p>nothing selected</p></body></html>");
    YWebView view(writeConfig());
    view.show();
    QVERIFY(loadAndWait(view, server->url("/plain")));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    ShellFixture::evaluate(&view, "window.getSelection().removeAllRanges();");
    view.copy();
    settle(view);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

void tst_YWebView::pasteWithoutEditableChangesNothing()
{
    server->setPage("/plain", "<html><body><p id='p'>static text</p><input id='i'></body></html>");
    YWebView view(writeConfig());
    view.show();
    QVERIFY(loadAndWait(view, server->url("/plain")));
    QApplication::clipboard()->setText(QStringLiteral("should not land"));
    ShellFixture::evaluate(&view, "document.activeElement && document.activeElement.blur();");
    view.paste();
    settle(view);
    QCOMPARE(ShellFixture::evaluate(&view, "document.body.innerText").toString().trimmed(),
             QStringLiteral("static text"));
    QCOMPARE(ShellFixture::evaluate(&view, "document.getElementById('i').value").toString(),
             QString());
}

void tst_YWebView::contextMenuEntries()
{
    YWebView view(writeConfig());
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // The engine asks for a menu only from a page on screen.
    server->setPage("/plain", "<html><body>menu</body></html>");
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(loadAndWait(view, server->url("/plain")));
#endif
    QMenu *menu = rightClickMenu(view);
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), QStringLiteral("刷新"));
    QCOMPARE(actions[1]->text(), QStringLiteral("复制"));
    QCOMPARE(actions[2]->text(), QStringLiteral("粘贴"));
    for (QAction *action : actions)
        QVERIFY2(!action->isSeparator(), qPrintable(action->text()));

    QVERIFY(!actions[0]->icon().isNull());
    QVERIFY2(actions[0]->icon().availableSizes().contains(QSize(48, 48)),
             "the reload entry does not carry the 48x48 refresh icon");
    QVERIFY(actions[1]->icon().isNull());
    QVERIFY(actions[2]->icon().isNull());

    QVERIFY(actions[0]->shortcut().isEmpty());
    QCOMPARE(actions[1]->shortcuts(), QKeySequence::keyBindings(QKeySequence::Copy));
    QCOMPARE(actions[2]->shortcuts(), QKeySequence::keyBindings(QKeySequence::Paste));
}

void tst_YWebView::contextMenuActionsWork()
{
    server->setPage("/edit",
                    "<html><body><p id='p'>Lane 4</p><input id='i' value=''></body></html>");
    YWebView view(writeConfig());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(loadAndWait(view, server->url("/edit")));
    QMenu *menu = rightClickMenu(view);
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 3);

    QSignalSpy reloaded(&view, &EngineBaseView::loadFinished);
    actions[0]->trigger();
    QVERIFY(reloaded.wait(10000));
    QCOMPARE(server->requestsFor("/edit").size(), 2);

    QApplication::clipboard()->setText(QStringLiteral("before"));
    ShellFixture::evaluate(
            &view, "window.getSelection().selectAllChildren(document.getElementById('p'));");
    actions[1]->trigger();
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("Lane 4"));
    ShellFixture::evaluate(&view, "document.getElementById('i').focus();");
    actions[2]->trigger();
    QTRY_COMPARE(ShellFixture::evaluate(&view, "document.getElementById('i').value").toString(),
                 QStringLiteral("Lane 4"));
}

// Both handlers set window.seen, which separates a page that cancelled the event from one that
// never received it.
void tst_YWebView::contextMenuEvent_data()
{
    QTest::addColumn<QByteArray>("handler");
    QTest::addColumn<bool>("menuShown");
    QTest::newRow("page-lets-it-through")
            << QByteArray("document.oncontextmenu = function () { window.seen = 1; };") << true;
    QTest::newRow("page-cancels") << QByteArray(
            "document.oncontextmenu = function (e) { window.seen = 1; "
            "e.preventDefault(); return false; };")
                                  << false;
}

void tst_YWebView::contextMenuEvent()
{
    QFETCH(QByteArray, handler);
    QFETCH(bool, menuShown);
    server->setPage("/menu",
                    "<html><body style='margin:0'><div style='width:400px;height:300px'>x</div>"
                    "<script>"
                            + handler + "</script></body></html>");
    YWebView view(writeConfig());
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(loadAndWait(view, server->url("/menu")));

    // Passing menuShown keeps the cancelled row from expecting popup warnings that would never
    // come.
    QMenu *popup = rightClickMenu(view, menuShown);
    QCOMPARE(ShellFixture::evaluate(&view, "window.seen").toInt(), 1);
    if (menuShown) {
        QVERIFY2(popup, "no menu was shown");
        // The shell's own entries, not the engine's default menu.
        QStringList seenTexts;
        for (QAction *action : popup->actions())
            seenTexts << action->text();
        QCOMPARE(seenTexts,
                 (QStringList {QStringLiteral("刷新"), QStringLiteral("复制"),
                               QStringLiteral("粘贴")}));
    } else {
        QVERIFY2(!popup, "a menu was shown although the page cancelled the event");
    }
}

void tst_YWebView::openurl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("http") << QStringLiteral("http://results.example/race?id=7") << true << "http";
    QTest::newRow("https") << QStringLiteral("https://results.example/") << true << "https";
    QTest::newRow("mailto") << QStringLiteral("mailto:ops@results.example") << true << "mailto";
    QTest::newRow("upper-case-http") << QStringLiteral("HTTP://results.example/") << true << "http";
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false << "file";
    QTest::newRow("smb") << QStringLiteral("smb://server/share/run.exe") << false << "smb";
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false << "javascript";
    QTest::newRow("custom-handler")
            << QStringLiteral("ms-settings:privacy") << false << "ms-settings";
}

void tst_YWebView::openurl()
{
    QFETCH(QString, url);
    QFETCH(bool, handedOver);
    QFETCH(QString, scheme);

    UrlCatcher catcher;
    // Covers the schemes of all rows, including the refused ones, so a URL wrongly let through
    // reaches the catcher instead of starting a program on the test machine.
    const QStringList schemes {"http", "https",      "mailto",     "file",
                               "smb",  "javascript", "ms-settings"};
    for (const QString &s : schemes)
        QDesktopServices::setUrlHandler(s, &catcher, "open");

    YWebView view(writeConfig());
    if (!handedOver) {
        // A refused URL must also be reported: the row fails without a warning that contains
        // openurl and, later on, the scheme as a whole word.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("openurl.*\\b%1\\b")
                                                        .arg(QRegularExpression::escape(scheme))));
    }
    view.openurl(url);

    // Handlers are removed before the checks, because a failing check returns early and would
    // leave them pointing at the destroyed catcher.
    for (const QString &s : schemes)
        QDesktopServices::unsetUrlHandler(s);

    if (handedOver) {
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.first(), QUrl(url, QUrl::TolerantMode));
        QCOMPARE(catcher.urls.first().scheme(), scheme);
    } else {
        QVERIFY2(catcher.urls.isEmpty(), qPrintable(catcher.urls.value(0).toString()));
    }
}

void tst_YWebView::windowOpenedByScript()
{
    HttpServer::Response mainPage;
    mainPage.body = "<html><body>main</body></html>";
    mainPage.headers.append(
            qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=opener; Path=/; HttpOnly")));
    server->setResponse("/main", mainPage);
    server->setPage("/popup",
                    "<html><body>popup<script>var seen = typeof zel;</script></body></html>");
    QVERIFY(shell->start("/main"));
    MainWindow &main = *shell->window();
    QCOMPARE(ShellFixture::evaluate(&main, "typeof zel").toString(), QStringLiteral("object"));
    ShellFixture::evaluate(&main, "document.cookie = 'lane=4; path=/'");

    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    ShellFixture::evaluate(
            &main, QStringLiteral("window.open('%1');").arg(server->url("/popup").toString()));
    QPointer<EngineBaseView> popup = ShellFixture::waitForNewWindow(before);
    QVERIFY(popup);
    // A plain browser window: none of the view's own menu, agent or bridge slots.
    QVERIFY(!qobject_cast<YWebView *>(popup));
    QVERIFY(popup->isVisible());
    QVERIFY(popup->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!qobject_cast<QWebPageFirefox *>(popup->page()));
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QCOMPARE(popup->page()->networkAccessManager(), main.page()->networkAccessManager());
#else
    QVERIFY(BrowserEngine::windowsUsing(main.networkAccessManager(), &main)
                    .contains(QPointer<QWidget>(popup.data())));
#endif

    QTRY_COMPARE(server->requestsFor("/popup").size(), 1);
    QTRY_COMPARE(ShellFixture::evaluate(popup, "typeof seen").toString(), QStringLiteral("string"));
    QCOMPARE(ShellFixture::evaluate(popup, "seen").toString(), QStringLiteral("undefined"));
    QCOMPARE(ShellFixture::evaluate(popup, "typeof zel").toString(), QStringLiteral("undefined"));

    // The engine's own agent, in the header and to script, with the opener's cookies.
    const HttpServer::Request request = server->requestsFor("/popup").first();
    const QByteArray sent = request.header("user-agent");
    QVERIFY2(sent != firefoxAgent, sent.constData());
#if defined(OSTRELLE_ENGINE_WEBKIT)
    DefaultPage defaultPage;
    const QString engineAgent = defaultPage.userAgentForUrl(server->url("/popup"));
#else
    const QString engineAgent = QWebEngineProfile().httpUserAgent();
    QVERIFY2(engineAgent.contains(QLatin1String("QtWebEngine")), qPrintable(engineAgent));
#endif
    QCOMPARE(QString::fromLatin1(sent), engineAgent);
    QCOMPARE(ShellFixture::evaluate(popup, "navigator.userAgent").toString(), engineAgent);
    const QByteArray cookies = request.header("cookie");
    QVERIFY2(cookies.contains("sid=opener") && cookies.contains("lane=4"), cookies.constData());

    popup->close();
    QTRY_VERIFY(popup.isNull());
    // The opener carries on with its bridge.
    QCOMPARE(ShellFixture::evaluate(&main, "typeof zel").toString(), QStringLiteral("object"));
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
ZEL_SHELL_TEST_MAIN(tst_YWebView)
#include "tst_ywebview.moc"
