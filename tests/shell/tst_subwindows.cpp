/*
 * Opens sub windows from page script and checks where they appear, when they load, what closing
 * them does and what the main page hears of it. Each case gets a main window from makeWindow(), on
 * a page of the fixture's server; zel.newview and zel.newview2 open windows there, and subWindow()
 * and subWindow2() give the test its pointers to them. Both start pages count calls of their
 * closeSubWnd function in closeCount, which is how notifications are seen. Closing and destruction
 * are separate steps, so QPointers tell when a window is really gone.
 */
#include "app/mainwindow.h"
#include "app/subwindowregistry.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include "engine/engineview.h"

#if defined(OSTRELLE_ENGINE_WEBKIT)
#include <QWebFrame>
#endif
#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <climits>

#include <memory>

namespace {

// The desktop size is the only outside input of the centring rule; tests fix it.
class SizedMainWindow : public MainWindow
{
public:
    SizedMainWindow(const ZelConfig &config, const QSize &desktop) : MainWindow(config)
    {
        // The size is captured by value, so the callback stays valid after the constructor's
        // reference parameter is gone. It is set here so that it is in place before a test runs
        // any script.
        windows()->setDesktopSize([desktop] { return desktop; });
    }
};

// Records, for each sub window, whether its page had been asked to load when it was first shown
// and whether it was visible when the engine reported the start of that load (on QtWebEngine
// always: it reports the start later, from the event loop).
class ShowOrderProbe : public QObject
{
public:
    // The filter sits on the application because a sub window is created and shown inside one
    // script call, before the test could get a pointer to it. Create the probe after the main
    // window and before the script that opens the sub window.
    explicit ShowOrderProbe(MainWindow *main) : m_main(main) { qApp->installEventFilter(this); }
    ~ShowOrderProbe() override { qApp->removeEventFilter(this); }

    bool loadRequestedAtShow = false;
    bool visibleAtLoadStarted = false;
    int shows = 0;
    // What the program asked for: the offscreen platform later nudges a window whose client
    // area starts inside its 2-pixel frame margin.
    QRect geometryAtShow;
    // Loads reported by the views seen so far. A case checks that it is at least 1 before it
    // trusts visibleAtLoadStarted, whose false could otherwise mean that no start was seen.
    int loadStarts = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Other objects give null here and are passed over. The main window is a YWebView too, so
        // it has to be excluded by address, or its own events would be counted.
        auto *view = qobject_cast<YWebView *>(watched);
        if (!view || view == m_main)
            return false;
        // One connection for each view, or loadStarts would count double. The list holds
        // QPointers, which turn null with their window, so a later window at the same address is
        // not taken for a known one.
        if (!m_watched.contains(view)) {
            m_watched.append(view);
            // Connected at the first event of any type, not at Show, so that a load started before
            // the show can be recorded. With the probe as context the connection ends with it, and
            // the lambda cannot run on a destroyed probe.
            connect(view, &EngineBaseView::loadStarted, this, [this, view] {
                ++loadStarts;
                visibleAtLoadStarted = view->isVisible();
            });
        }
        if (event->type() == QEvent::Show) {
            ++shows;
#if defined(OSTRELLE_ENGINE_WEBKIT)
            // The request itself sets this address, before any of the page has arrived, so a
            // non-empty value here means that load() was called before the show.
            loadRequestedAtShow = !view->page()->mainFrame()->requestedUrl().isEmpty();
#else
            loadRequestedAtShow = !view->page()->requestedUrl().isEmpty();
#endif
            geometryAtShow = view->geometry();
        }
        // Nothing is ever filtered out: the probe watches, and the windows behave as they would
        // without it.
        return false;
    }

private:
    MainWindow *m_main;
    QList<QPointer<YWebView>> m_watched;
};

} // namespace

class tst_SubWindows : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void geometry_data();
    void geometry();
    void extremeSizesDoNotCrash_data();
    void extremeSizesDoNotCrash();
    void subWindowIsAFullViewOnTheSharedManager();
    void secondNewviewLeavesFirstOpen();
    void showAndLoadOrder_data();
    void showAndLoadOrder();
    void closeControlNotifiesMainPage_data();
    void closeControlNotifiesMainPage();
    void closeSubWnd2HidesAndKeepsAlive();
    void dismissAfterDestructionDoesNothing();
    void closedWindowTellsThePageOnce();
    // Windows that page script opens and closes, from a start page in a folder: where a sub
    // window's relative address leads, and what window.close() does in each kind of window.
    void relativeAddressFollowsCallingPage_data();
    void relativeAddressFollowsCallingPage();
    void subWindowClosesItselfOnce();
    void popupClosesItself();
    void mainPageCannotCloseMainWindow();
    // Last: a crash here would stop the cases after it.
    void mainWindowTakesLiveSubWindowsAlong();

private:
    // The main window on its start page; null (the caller fails) when the page did not load.
    SizedMainWindow *makeWindow(const QSize &desktop = QSize(1920, 1080),
                                const QByteArray &startPath = "/main");

    // Sub windows go first in its teardown, so each case tests only what it names; destroying
    // the main window with sub windows alive has a case of its own.
    std::unique_ptr<ShellFixture> m_shell;
    // Borrowed from the fixture, like m_window; both are valid only between init() and cleanup().
    HttpServer *m_server = nullptr;
    SizedMainWindow *m_window = nullptr;
};

void tst_SubWindows::init()
{
    // A new fixture for each data row, so no window, page or closeCount carries over from the row
    // before.
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    m_server = &m_shell->server();
    m_server->setPage("/main",
                      "<html><body><script>"
                      "var closeCount = 0;"
                      "function closeSubWnd() { closeCount++; }"
                      "var ready = true;"
                      "</script></body></html>");
    // The script sets subReady when it runs, so a case that waits for it knows that the page has
    // loaded and its scripts work.
    m_server->setPage("/sub",
                      "<html><head><title>sub</title></head><body>"
                      "<script>var subReady = true;</script></body></html>");
    // A start page in a folder, for addresses relative to the calling page, and a page that
    // closes itself.
    m_server->setPage("/app/main",
                      "<html><body><script>"
                      "var closeCount = 0;"
                      "function closeSubWnd() { closeCount++; }"
                      "</script></body></html>");
    // The same page is served at three addresses, so its content cannot tell them apart;
    // relativeAddressFollowsCallingPage therefore compares the path as well.
    const QByteArray sub = "<html><head><title>sub</title></head><body>sub</body></html>";
    m_server->setPage("/app/sub.html", sub);
    m_server->setPage("/app/pages/sub.html", sub);
    m_server->setPage("/sub.html", sub);
    // The close comes from a 50 ms timer, so it is a separate step after the script has run and
    // not part of loading the page.
    m_server->setPage("/app/closing.html",
                      "<html><body><script>"
                      "setTimeout(function () { window.close(); }, 50);"
                      "</script></body></html>");
}

void tst_SubWindows::cleanup()
{
    // The fixture goes first, and with it the server; the two raw pointers into it are cleared so
    // that no later case can use them by mistake.
    m_shell.reset();
    m_server = nullptr;
    m_window = nullptr;
}

SizedMainWindow *tst_SubWindows::makeWindow(const QSize &desktop, const QByteArray &startPath)
{
    // The factory makes the fixture build a SizedMainWindow in place of its usual window, which is
    // what makes the static_cast below valid. The desktop size is again captured by value.
    const bool loaded = m_shell->start(startPath, QByteArray(), [desktop](const ZelConfig &config) {
        return new SizedMainWindow(config, desktop);
    });
    m_window = loaded ? static_cast<SizedMainWindow *>(m_shell->window()) : nullptr;
    return m_window;
}

void tst_SubWindows::geometry_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<QRect>("expected");

    const QSize full(1920, 1080);
    // Without a size the window is 487 by 377, centred with integer division: (1920 - 487) / 2 =
    // 716 and (1080 - 377) / 2 = 351.
    QTest::newRow("url-only-centred") << "newview"
                                      << "" << full << QRect(716, 351, 487, 377);
    QTest::newRow("newview2-url-only-centred") << "newview2"
                                               << "" << full << QRect(716, 351, 487, 377);
    // A given size is centred by the same rule: (1920 - 300) / 2 = 810 and (1080 - 200) / 2 = 440.
    QTest::newRow("size-only-centred") << "newview"
                                       << ", 300, 200" << full << QRect(810, 440, 300, 200);
    // Zero means the desktop's edge and must not be taken for a missing position; only negative
    // values ask for centring.
    QTest::newRow("zero-is-a-position") << "newview"
                                        << ", 487, 377, 0, 0" << full << QRect(0, 0, 487, 377);
    QTest::newRow("positive-position-kept")
            << "newview2"
            << ", 400, 300, 10, 20" << full << QRect(10, 20, 400, 300);
    // Width alone is given, so the height stays 377. The x is (800 - 881) / 2 = -81 / 2, which
    // integer division makes -40 where rounding down would give -41; the y is (600 - 377) / 2 =
    // 111.
    QTest::newRow("wider-than-desktop-truncates-toward-zero")
            << "newview"
            << ", 881" << QSize(800, 600) << QRect(-40, 111, 881, 377);
    // The amount below zero does not matter: -5 and -300 both give the centred position, not an
    // offset from an edge.
    QTest::newRow("any-negative-centres")
            << "newview"
            << ", 487, 377, -5, -300" << full << QRect(716, 351, 487, 377);
    // The axes are decided separately: x keeps its 30 while y is centred to 351.
    QTest::newRow("only-y-negative-centres-y")
            << "newview"
            << ", 487, 377, 30, -2" << full << QRect(30, 351, 487, 377);
}

void tst_SubWindows::geometry()
{
    QFETCH(QString, opener);
    QFETCH(QString, arguments);
    QFETCH(QSize, desktop);
    QFETCH(QRect, expected);

    SizedMainWindow *w = makeWindow(desktop);
    QVERIFY2(w, "the start page did not load");
    ShowOrderProbe probe(w);
    // The row's arguments begin with their own comma and follow the quoted address directly, so ',
    // 300, 200' gives zel.newview('...', 300, 200) and an empty string leaves the address alone.
    ShellFixture::evaluate(w,
                           QStringLiteral("zel.%1('%2'%3)")
                                   .arg(opener, m_server->url("/sub").toString(), arguments));
    YWebView *sub = opener == QLatin1String("newview") ? w->subWindow() : w->subWindow2();
    QVERIFY(sub);
    QVERIFY(sub->isVisible());
    QCOMPARE(probe.shows, 1);
    // Position is compared as it was at the show, and only the size is checked on the live window
    // afterwards.
    QCOMPARE(probe.geometryAtShow, expected);
    QCOMPARE(sub->size(), expected.size());
}

void tst_SubWindows::extremeSizesDoNotCrash_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    // In these rows -1 for x and y asks for centring, so the position has to be computed from the
    // extreme size.
    QTest::newRow("zero-size") << 0 << 0 << -1 << -1;
    QTest::newRow("negative-size") << -300 << -200 << -1 << -1;
    QTest::newRow("negative-size-at-position") << -1 << -1 << 5 << 5;
    QTest::newRow("larger-than-desktop") << 4000 << 3000 << -1 << -1;
    QTest::newRow("far-off-screen") << 200 << 100 << 1000000 << 1000000;
    // The position is given, so nothing is centred, but a right edge worked out as x + 200 - 1
    // would pass the largest int.
    QTest::newRow("int-max-position") << 200 << 100 << INT_MAX << INT_MAX;
    // Centring subtracts the width from the desktop width; this must not overflow.
    QTest::newRow("int-min-size-centred") << INT_MIN << INT_MIN << -1 << -1;
    // Held to four times the desktop (SubWindowRegistry::placement, tested as a table there).
    QTest::newRow("int-max-size-centred") << INT_MAX << INT_MAX << -1 << -1;
}

void tst_SubWindows::extremeSizesDoNotCrash()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, x);
    QFETCH(int, y);

    SizedMainWindow *w = makeWindow();
    QVERIFY2(w, "the start page did not load");
    ShellFixture::evaluate(w,
                           QStringLiteral("zel.newview('%1', %2, %3, %4, %5)")
                                   .arg(m_server->url("/sub").toString())
                                   .arg(width)
                                   .arg(height)
                                   .arg(x)
                                   .arg(y));
    // A QPointer, because the case ends by waiting for this window's destruction.
    QPointer<YWebView> sub = w->subWindow();
    QVERIFY(sub);
    QVERIFY(sub->isVisible());
    // Surviving the opening is not enough: the page must also load and run its script in a window
    // of this size.
    QTRY_VERIFY(ShellFixture::evaluate(sub, QStringLiteral("window.subReady === true")).toBool());
    QVERIFY2(sub->width() >= 0 && sub->height() >= 0,
             qPrintable(QStringLiteral("%1x%2").arg(sub->width()).arg(sub->height())));
    ShellFixture::evaluate(w, QStringLiteral("zel.closeSubWnd()"));
    QTRY_VERIFY(sub.isNull());
}

void tst_SubWindows::subWindowIsAFullViewOnTheSharedManager()
{
    SizedMainWindow *w = makeWindow();
    QVERIFY2(w, "the start page did not load");
    // The page changes its title before the sub window opens, so the title comparison further down
    // has a different text to tell apart from the configured one.
    ShellFixture::evaluate(
            w, QStringLiteral("document.title = 'changed'; zel.getmsg('page-set title')"));
    ShellFixture::evaluate(
            w, QStringLiteral("zel.newview('%1')").arg(m_server->url("/sub").toString()));
    YWebView *sub = w->subWindow();
    QVERIFY(sub);
    QVERIFY(sub != w);
    QVERIFY(sub->isWindow());
    // With no parent widget the window is independent on the desktop, so its lifetime cannot rest
    // on Qt's parent and child rule; mainWindowTakesLiveSubWindowsAlong checks what happens to it
    // instead.
    QVERIFY(!sub->parentWidget());
    QCOMPARE(sub->networkAccessManager(), w->networkAccessManager());
    QTRY_VERIFY(ShellFixture::evaluate(sub, QStringLiteral("window.subReady === true")).toBool());
    QCOMPARE(sub->url(), m_server->url("/sub"));
    // The title comes from the configuration, not from the main window's current title.
    QCOMPARE(sub->windowTitle(), QStringLiteral("Ostrelle Test v1.0"));
    // The zel object belongs to the main page. A sub window's page does not get it and so cannot
    // open or dismiss windows through it.
    QCOMPARE(ShellFixture::evaluate(sub, QStringLiteral("typeof zel")).toString(),
             QStringLiteral("undefined"));
}

void tst_SubWindows::secondNewviewLeavesFirstOpen()
{
    SizedMainWindow *w = makeWindow();
    QVERIFY2(w, "the start page did not load");
    const QString open = QStringLiteral("zel.newview('%1')").arg(m_server->url("/sub").toString());
    ShellFixture::evaluate(w, open);
    // Taken before the second call, because subWindow() returns the latest window only and the
    // first can no longer be reached through it afterwards.
    QPointer<YWebView> first = w->subWindow();
    ShellFixture::evaluate(w, open);
    QPointer<YWebView> second = w->subWindow();
    QVERIFY(first);
    QVERIFY(second);
    QVERIFY(first != second);
    QVERIFY(first->isVisible());
    QVERIFY(second->isVisible());

    ShellFixture::evaluate(w, QStringLiteral("zel.closeSubWnd()"));
    QTRY_VERIFY(second.isNull());
    QVERIFY(first);
    QVERIFY(first->isVisible());
    // Closing through zel.closeSubWnd notifies the main page as well, not just a close by the
    // user.
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 1);

    // The first window is no longer reachable through closeSubWnd.
    ShellFixture::evaluate(w, QStringLiteral("zel.closeSubWnd()"));
    // Carries out deletions already queued. Without this a first window closed by mistake would
    // still exist at the next check, and the check would pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first);
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 1);
}

void tst_SubWindows::showAndLoadOrder_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("loadBeforeShow");

    QTest::newRow("newview-loads-then-shows") << "newview" << true;
    QTest::newRow("newview2-shows-then-loads") << "newview2" << false;
}

void tst_SubWindows::showAndLoadOrder()
{
    QFETCH(QString, opener);
    QFETCH(bool, loadBeforeShow);

    SizedMainWindow *w = makeWindow();
    QVERIFY2(w, "the start page did not load");
    // Created after the main window is up and before the script runs, so that it sees the sub
    // window's first events.
    ShowOrderProbe probe(w);
    ShellFixture::evaluate(
            w, QStringLiteral("zel.%1('%2')").arg(opener, m_server->url("/sub").toString()));
    YWebView *sub = opener == QLatin1String("newview") ? w->subWindow() : w->subWindow2();
    QVERIFY(sub);
    QTRY_VERIFY(ShellFixture::evaluate(sub, QStringLiteral("window.subReady === true")).toBool());
    // Exactly one show, as a second one would overwrite what the probe recorded at the first.
    QCOMPARE(probe.shows, 1);
    QVERIFY(probe.loadStarts >= 1);
    QCOMPARE(probe.loadRequestedAtShow, loadBeforeShow);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // QtWebKit reports the start inside load(), so the report tells the order as well.
    QCOMPARE(probe.visibleAtLoadStarted, !loadBeforeShow);
#else
    // QtWebEngine reports it from the event loop, after open() has shown either kind: only
    // the request at the show tells the two orders apart.
#endif
}

// Crosses both kinds of window with both ways of closing, since all four must end alike: one
// notification and a destroyed window.
void tst_SubWindows::closeControlNotifiesMainPage_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("fromWindowSystem");

    QTest::newRow("newview-close") << "newview" << false;
    QTest::newRow("newview2-close") << "newview2" << false;
    QTest::newRow("newview-title-bar") << "newview" << true;
    QTest::newRow("newview2-title-bar") << "newview2" << true;
}

void tst_SubWindows::closeControlNotifiesMainPage()
{
    QFETCH(QString, opener);
    QFETCH(bool, fromWindowSystem);

    SizedMainWindow *w = makeWindow();
    QVERIFY2(w, "the start page did not load");
    ShellFixture::evaluate(
            w, QStringLiteral("zel.%1('%2')").arg(opener, m_server->url("/sub").toString()));
    QPointer<YWebView> sub = opener == QLatin1String("newview") ? w->subWindow() : w->subWindow2();
    QVERIFY(sub);
    QTRY_VERIFY(ShellFixture::evaluate(sub, QStringLiteral("window.subReady === true")).toBool());

    if (fromWindowSystem) {
        // The path a title-bar close takes: a close event delivered to the native window.
        QVERIFY(sub->windowHandle());
        QCloseEvent event;
        // Sent to the native window and not to the widget, so the event takes Qt's own route from
        // there to the view. The handle exists because the window has been shown.
        QCoreApplication::sendEvent(sub->windowHandle(), &event);
    } else {
        QVERIFY(sub->close());
    }
    // Checked before the event loop deletes the window: the page hears of the close itself. The
    // same count after the deletion shows that destruction does not notify again.
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 1);
    QTRY_VERIFY(sub.isNull());
    // Once the window is gone both accessors must give null, so that no caller is handed a pointer
    // to a destroyed window.
    QVERIFY(!w->subWindow());
    QVERIFY(!w->subWindow2());
    // The main page learns it once, and the main window is untouched.
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 1);
    QVERIFY(!w->isVisible());
}

void tst_SubWindows::closeSubWnd2HidesAndKeepsAlive()
{
    SizedMainWindow *w = makeWindow();
    QVERIFY2(w, "the start page did not load");
    const QString open = QStringLiteral("zel.newview2('%1')").arg(m_server->url("/sub").toString());
    ShellFixture::evaluate(w, open);
    QPointer<YWebView> first = w->subWindow2();
    QVERIFY(first);
    QTRY_VERIFY(ShellFixture::evaluate(first, QStringLiteral("window.subReady === true")).toBool());
    // A variable set by hand exists only in this loaded page, so finding it again after the
    // dismissal proves that the page was neither reloaded nor replaced.
    ShellFixture::evaluate(first, QStringLiteral("var kept = 'alive'"));

    ShellFixture::evaluate(w, QStringLiteral("zel.closeSubWnd2()"));
    // A queued deletion would be carried out here, so the window's survival is real and not just a
    // matter of timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first);
    QVERIFY(!first->isVisible());
    // Hiding is not closing: zel.closeSubWnd2 leaves the count at 0, where zel.closeSubWnd would
    // have raised it to 1.
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 0);
    QCOMPARE(ShellFixture::evaluate(first, QStringLiteral("kept")).toString(),
             QStringLiteral("alive"));

    // A later newview2 makes a new window; the hidden one stays hidden.
    ShellFixture::evaluate(w, open);
    QPointer<YWebView> second = w->subWindow2();
    QVERIFY(second);
    QVERIFY(second != first);
    QVERIFY(second->isVisible());
    QVERIFY(first);
    QVERIFY(!first->isVisible());
}

void tst_SubWindows::dismissAfterDestructionDoesNothing()
{
    SizedMainWindow *w = makeWindow();
    QVERIFY2(w, "the start page did not load");
    // Nothing opened yet.
    ShellFixture::evaluate(w, QStringLiteral("zel.closeSubWnd(); zel.closeSubWnd2()"));
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 0);

    const QString url = m_server->url("/sub").toString();
    ShellFixture::evaluate(w, QStringLiteral("zel.newview('%1'); zel.newview2('%1')").arg(url));
    QPointer<YWebView> sub = w->subWindow();
    QPointer<YWebView> sub2 = w->subWindow2();
    QVERIFY(sub);
    QVERIFY(sub2);
    // Each window is closed directly and notifies once, which makes 2. The dismissals after the
    // destruction must leave it at 2.
    sub->close();
    sub2->close();
    QTRY_VERIFY(sub.isNull() && sub2.isNull());
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 2);

    ShellFixture::evaluate(w, QStringLiteral("zel.closeSubWnd(); zel.closeSubWnd2()"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 2);
    QVERIFY(!w->subWindow());
    QVERIFY(!w->subWindow2());
}

// The page's handler calls back into the shell while the close that triggered it is still running.
// A close that did not mark its window as closed first would notify again from inside and never
// settle.
void tst_SubWindows::closedWindowTellsThePageOnce()
{
    SizedMainWindow *w = makeWindow();
    QVERIFY2(w, "the start page did not load");
    // A page that answers the notification by dismissing its windows again.
    ShellFixture::evaluate(
            w,
            QStringLiteral("closeSubWnd = function () {"
                           "  closeCount++; zel.closeSubWnd(); zel.closeSubWnd2(); }"));
    const QString url = m_server->url("/sub").toString();
    ShellFixture::evaluate(w, QStringLiteral("zel.newview('%1'); zel.newview2('%1')").arg(url));
    QPointer<YWebView> sub = w->subWindow();
    QPointer<YWebView> sub2 = w->subWindow2();
    QVERIFY(sub);
    QVERIFY(sub2);

    ShellFixture::evaluate(w, QStringLiteral("zel.closeSubWnd()"));
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 1);
    // Asked again before the closed window's deferred deletion: it has closed already.
    ShellFixture::evaluate(w, QStringLiteral("zel.closeSubWnd()"));
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 1);
    // The page's handler has also called zel.closeSubWnd2, which hid this window. It is shown
    // again so that a visible window is closed.
    sub2->show();
    sub2->close();
    // The event loop does not run between the two calls, so the window still exists and really is
    // closed twice. Only the first may count, which takes closeCount from 1 to 2.
    sub2->close();
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 2);
    QTRY_VERIFY(sub.isNull() && sub2.isNull());
    QCOMPARE(ShellFixture::evaluate(w, QStringLiteral("closeCount")).toInt(), 2);
}

void tst_SubWindows::relativeAddressFollowsCallingPage_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("expectedPath");
    QTest::newRow("newview-same-folder") << "newview"
                                         << "sub.html" << QByteArray("/app/sub.html");
    QTest::newRow("newview-subfolder") << "newview"
                                       << "pages/sub.html" << QByteArray("/app/pages/sub.html");
    QTest::newRow("newview-root-relative") << "newview"
                                           << "/sub.html" << QByteArray("/sub.html");
    // Seen from /app/main the parent folder is the root, so ../sub.html leads to /sub.html.
    QTest::newRow("newview2-parent-folder") << "newview2"
                                            << "../sub.html" << QByteArray("/sub.html");
    QTest::newRow("newview2-same-folder") << "newview2"
                                          << "sub.html" << QByteArray("/app/sub.html");
}

void tst_SubWindows::relativeAddressFollowsCallingPage()
{
    QFETCH(QString, opener);
    QFETCH(QString, address);
    QFETCH(QByteArray, expectedPath);
    QVERIFY2(makeWindow(QSize(1920, 1080), "/app/main"), "the start page did not load");

    m_shell->evaluate(QStringLiteral("zel.%1('%2')").arg(opener, address));
    MainWindow *window = m_shell->window();
    YWebView *sub = opener == QLatin1String("newview") ? window->subWindow() : window->subWindow2();
    QVERIFY(sub);
    // Waited for, as the address changes only when the load gets there. The title then shows that
    // the page itself arrived and not just its address.
    QTRY_COMPARE(sub->documentUrl().path().toUtf8(), expectedPath);
    QTRY_COMPARE(sub->title(), QStringLiteral("sub"));
}

void tst_SubWindows::subWindowClosesItselfOnce()
{
    QVERIFY2(makeWindow(QSize(1920, 1080), "/app/main"), "the start page did not load");
    m_shell->evaluate(QStringLiteral("zel.newview('closing.html')"));
    QPointer<YWebView> sub = m_shell->window()->subWindow();
    QVERIFY(sub);
    // The page's own window.close() must destroy the window like a close by the user, and the main
    // page must hear of it exactly once.
    QTRY_VERIFY(!sub);
    QCOMPARE(m_shell->evaluate(QStringLiteral("closeCount")).toInt(), 1);
}

void tst_SubWindows::popupClosesItself()
{
    QVERIFY2(makeWindow(QSize(1920, 1080), "/app/main"), "the start page did not load");
    // Listed before the popup opens, so that waitForNewWindow() can tell the new window from those
    // already there.
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    m_shell->evaluate(QStringLiteral("window.open('closing.html')"));
    QPointer<EngineBaseView> popup = ShellFixture::waitForNewWindow(before);
    QVERIFY(popup);
    QTRY_VERIFY(!popup);
    // A window made by window.open() is not one of the zel sub windows, so its closing must not
    // reach the main page's closeSubWnd.
    QCOMPARE(m_shell->evaluate(QStringLiteral("closeCount")).toInt(), 0);
}

void tst_SubWindows::mainPageCannotCloseMainWindow()
{
    QVERIFY2(makeWindow(QSize(1920, 1080), "/app/main"), "the start page did not load");
    MainWindow *window = m_shell->window();
    // The other cases leave the main window hidden. Here it has to be visible first, or the
    // visibility check below could not show that the close was refused.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    m_shell->evaluate(QStringLiteral("window.close()"));
    // Something that must not happen cannot be waited for, so a fixed time is given in which a
    // delayed close would take effect.
    QTest::qWait(200);
    QVERIFY(window->isVisible());
    // The page must still be there with its zel object, not only the window around it.
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
}

void tst_SubWindows::mainWindowTakesLiveSubWindowsAlong()
{
    SizedMainWindow *w = makeWindow();
    QVERIFY2(w, "the start page did not load");
    const QString url = m_server->url("/sub").toString();
    // A hidden newview2 window is what is left when the last visible window closes.
    ShellFixture::evaluate(
            w,
            QStringLiteral("zel.newview('%1'); zel.newview('%1'); zel.newview2('%1');"
                           "zel.closeSubWnd2()")
                    .arg(url));
    QList<QPointer<YWebView>> subs;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The first newview window is no longer reachable through subWindow(), so the views are
        // collected from the application's top-level widgets. The main window is one of them and
        // is skipped.
        if (auto *view = qobject_cast<YWebView *>(widget); view && view != w)
            subs.append(view);
    }
    // Two newview windows and the hidden newview2 one. Without this count an empty list would let
    // the final loop pass with nothing checked.
    QCOMPARE(subs.size(), 3);
    // The event loop does not run between this line and the checks, so the main window's
    // destructor has to destroy the sub windows itself; a deletion left for later would fail.
    delete w;
    m_window = nullptr;
    for (const QPointer<YWebView> &sub : qAsConst(subs))
        QVERIFY(sub.isNull());
}

ZEL_SHELL_TEST_MAIN(tst_SubWindows)
#include "tst_subwindows.moc"
