#include "app/mainwindow.h"
#include "engine/findbar.h"
#include "engine/viewkeys.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#if defined(OSTRELLE_ENGINE_WEBKIT)
#include "engine/webkit/viewshortcuts.h"

#include <QWebInspector>
#include <QWebSettings>
#include <QWebView>
#else
#include "engine/webengine/viewshortcuts.h"

#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

#include <memory>

Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

// What the find bar found: QtWebKit answers within the call, QtWebEngine later.
#if defined(OSTRELLE_ENGINE_WEBKIT)
#define COMPARE_FOUND QCOMPARE
#else
#define COMPARE_FOUND QTRY_COMPARE
#endif

namespace {

// Where a key typed into the view goes first: QtWebEngine hands keys to a child widget of its
// own (the view's focus proxy), made once the page is drawn.
QWidget *keyTarget(EngineBaseView *view)
{
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    if (QWidget *proxy = view->focusProxy())
        return proxy;
#endif
    return view;
}

// The inspector window the view's keys opened, if any.
QWidget *inspectorOf(EngineBaseView *view)
{
    auto *keys = view->findChild<ViewShortcuts *>();
    return keys ? keys->inspector() : nullptr;
}

} // namespace

// The keys of every program window, tried in each kind of window: the main window, a sub
// window and a window opened by page script (a plain engine window).
class tst_ViewShortcuts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void nextZoom_data();
    void nextZoom();
    void keys_data();
    void keys();
    void pageTakesItsKeys_data();
    void pageTakesItsKeys();
    void keysInTheFindBar();
    void inspector_data();
    void inspector();
    void findBar_data();
    void findBar();

private:
    EngineBaseView *openWindow(const QString &kind);
    void checkMenu(EngineBaseView *view, bool optedIn);

    std::unique_ptr<ShellFixture> m_shell;
};

void tst_ViewShortcuts::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    // Every key reaches the page's keydown first; with `takeKeys` set it takes them all.
    const QByteArray page = "<html><body style='margin:0'><p id='p'>ab cd ab cd ab</p><script>"
                            "var seen = [], takeKeys = false;"
                            "document.addEventListener('keydown', function (e) {"
                            " seen.push(e.keyCode); if (takeKeys) e.preventDefault(); });"
                            "</script></body></html>";
    m_shell->server().setPage("/main", page);
    m_shell->server().setPage("/other", page);
    QVERIFY(m_shell->start("/main"));
}

void tst_ViewShortcuts::cleanup()
{
    m_shell.reset();
}

EngineBaseView *tst_ViewShortcuts::openWindow(const QString &kind)
{
    EngineBaseView *view = m_shell->window();
    const QString url = m_shell->server().url("/other").toString();
    if (kind == QLatin1String("sub")) {
        m_shell->evaluate(QStringLiteral("zel.newview('%1', 600, 400)").arg(url));
        view = m_shell->window()->subWindow();
    } else if (kind == QLatin1String("popup")) {
        const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
        m_shell->evaluate(QStringLiteral("window.open('%1')").arg(url));
        view = ShellFixture::waitForNewWindow(before, 15000);
    }
    if (!view)
        return nullptr;
    if (kind != QLatin1String("main") && !ShellFixture::waitForLoad(view))
        return nullptr;
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // Keys reach the page through the engine's own child widget, which it makes when it first
    // draws the page: before that a key goes to the view alone.
    if (!QTest::qWaitFor([view] { return view->focusProxy() != nullptr; }, 15000))
        return nullptr;
#endif
    view->show();
    view->activateWindow();
    view->setFocus();
    if (!QTest::qWaitForWindowActive(view, 15000))
        return nullptr;
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // The focus reaches the page's process later; a key before that goes nowhere.
    const auto ready = [view] {
        return ShellFixture::evaluate(view,
                                      QStringLiteral("typeof seen === 'object' && "
                                                     "document.hasFocus()"))
                .toBool();
    };
    if (!QTest::qWaitFor(ready, 15000))
        return nullptr;
    // A window that page script has just opened may lose its first key (docs/bridge.md,
    // QtWebEngine): Shift, which nothing answers, until the page has one.
    const auto keysArrive = [view] {
        QTest::keyClick(keyTarget(view), Qt::Key_Shift);
        QTest::qWait(20);
        return ShellFixture::evaluate(view, QStringLiteral("seen.length")).toInt() > 0;
    };
    if (!QTest::qWaitFor(keysArrive, 15000))
        return nullptr;
    ShellFixture::evaluate(view, QStringLiteral("seen = []"));
#endif
    return view;
}

void tst_ViewShortcuts::nextZoom_data()
{
    QTest::addColumn<qreal>("current");
    QTest::addColumn<bool>("larger");
    QTest::addColumn<qreal>("expected");

    QTest::newRow("up-from-normal") << 1.0 << true << 1.1;
    QTest::newRow("down-from-normal") << 1.0 << false << 0.9;
    QTest::newRow("largest-stays") << 3.0 << true << 3.0;
    QTest::newRow("smallest-stays") << 0.5 << false << 0.5;
    QTest::newRow("between-steps-up") << 1.05 << true << 1.1;
    QTest::newRow("between-steps-down") << 1.05 << false << 1.0;
    QTest::newRow("almost-a-step-counts-as-it") << 1.0999999 << true << 1.25;
    QTest::newRow("beyond-largest-comes-down") << 4.0 << false << 3.0;
    QTest::newRow("beyond-largest-does-not-shrink-going-up") << 4.0 << true << 4.0;
}

void tst_ViewShortcuts::nextZoom()
{
    QFETCH(qreal, current);
    QFETCH(bool, larger);
    QFETCH(qreal, expected);
    QCOMPARE(ViewKeys::nextZoom(current, larger), expected);
}

void tst_ViewShortcuts::keys_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("effect"); // "reload", "find" or the zoom factor after two presses

    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    for (const char *window : {"main", "sub", "popup"}) {
        const QByteArray w(window);
        const QString kind = QString::fromLatin1(window);
        QTest::newRow(w + "-f5-reloads")
                << kind << Qt::Key_F5 << Qt::KeyboardModifiers() << QStringLiteral("reload");
        QTest::newRow(w + "-ctrl-f-finds") << kind << Qt::Key_F << ctrl << QStringLiteral("find");
        // As a keyboard with "+" on its own key sends it (the X server's layout turns
        // Shift+"=" into this too; the desktop suite presses that).
        QTest::newRow(w + "-ctrl-plus-zooms-in")
                << kind << Qt::Key_Plus << ctrl << QStringLiteral("1.25");
        QTest::newRow(w + "-ctrl-equal-zooms-in")
                << kind << Qt::Key_Equal << ctrl << QStringLiteral("1.25");
        QTest::newRow(w + "-ctrl-minus-zooms-out")
                << kind << Qt::Key_Minus << ctrl << QStringLiteral("0.8");
        QTest::newRow(w + "-ctrl-0-resets") << kind << Qt::Key_0 << ctrl << QStringLiteral("1");
    }
}

void tst_ViewShortcuts::keys()
{
    QFETCH(QString, window);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, effect);

    EngineBaseView *view = openWindow(window);
    QVERIFY2(view, "the window did not open, load or become active");
    const QByteArray path = window == QLatin1String("main") ? "/main" : "/other";
    const int before = m_shell->server().requestsFor(path).size();
    if (key == Qt::Key_0)
        view->setZoomFactor(1.5);

    if (effect == QLatin1String("reload")) {
        QSignalSpy started(view, &EngineBaseView::loadStarted);
        QSignalSpy loaded(view, &EngineBaseView::loadFinished);
        QTest::keyClick(keyTarget(view), key, modifiers);
#if defined(OSTRELLE_ENGINE_WEBKIT)
        // Started inside the key press: pageTakesItsKeys relies on it.
        QCOMPARE(started.count(), 1);
        QVERIFY(loaded.wait(10000));
#else
        // The engine tells of the start from the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000);
        QCOMPARE(started.count(), 1);
#endif
        QCOMPARE(m_shell->server().requestsFor(path).size(), before + 1);
    } else if (effect == QLatin1String("find")) {
        QTest::keyClick(keyTarget(view), key, modifiers);
        FindBar *bar = nullptr;
        QTRY_VERIFY((bar = view->findChild<FindBar *>()) && bar->isVisible());
        QVERIFY(bar->edit()->hasFocus());
        QCOMPARE(bar->geometry().bottom(), view->rect().bottom());
        // The page saw the key before the shell acted on it.
        QCOMPARE(ShellFixture::evaluate(view, QStringLiteral("seen.join()")).toString(),
                 QStringLiteral("17,70"));
    } else {
        QTest::keyClick(keyTarget(view), key, modifiers);
        QTest::keyClick(keyTarget(view), key, modifiers);
        // The engine keeps the factor as a float.
        QTRY_VERIFY2(qAbs(view->zoomFactor() - effect.toDouble()) < 1e-6,
                     qPrintable(QString::number(view->zoomFactor())));
        QCOMPARE(m_shell->server().requestsFor(path).size(), before);
    }
}

void tst_ViewShortcuts::pageTakesItsKeys_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("keyCode"); // as the page's keydown sees it

    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    for (const char *window : {"main", "sub", "popup"}) {
        const QByteArray w(window);
        const QString kind = QString::fromLatin1(window);
        QTest::newRow(w + "-f5") << kind << Qt::Key_F5 << Qt::KeyboardModifiers() << 116;
        QTest::newRow(w + "-ctrl-f") << kind << Qt::Key_F << ctrl << 70;
        QTest::newRow(w + "-ctrl-0") << kind << Qt::Key_0 << ctrl << 48;
        QTest::newRow(w + "-ctrl-minus") << kind << Qt::Key_Minus << ctrl << 189;
    }
}

// A page that handles the shell's keys itself (preventDefault) keeps them: no reload under
// its feet, no find bar, no zoom.
void tst_ViewShortcuts::pageTakesItsKeys()
{
    QFETCH(QString, window);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, keyCode);
    EngineBaseView *view = openWindow(window);
    QVERIFY2(view, "the window did not open, load or become active");
    view->setZoomFactor(1.5);
    ShellFixture::evaluate(view, QStringLiteral("takeKeys = true; window.marker = 1;"));
    QSignalSpy started(view, &EngineBaseView::loadStarted);

    QTest::keyClick(keyTarget(view), key, modifiers);
    QTRY_VERIFY2(
            ShellFixture::evaluate(view, QStringLiteral("seen")).toList().contains(keyCode),
            qPrintable(ShellFixture::evaluate(view, QStringLiteral("seen.join()")).toString()));
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // The shell hears from the page after the page's handlers; give a wrong answer time.
    QTest::qWait(200);
#endif
    QCOMPARE(started.count(), 0);
    QCOMPARE(ShellFixture::evaluate(view, QStringLiteral("window.marker")).toInt(), 1);
    auto *bar = view->findChild<FindBar *>();
    QVERIFY(!bar || !bar->isVisible());
    QVERIFY2(qAbs(view->zoomFactor() - 1.5) < 1e-6,
             qPrintable(QString::number(view->zoomFactor())));

    // The same page letting the key pass gets the shell's answer.
    ShellFixture::evaluate(view, QStringLiteral("takeKeys = false;"));
    QTest::keyClick(keyTarget(view), key, modifiers);
    if (key == Qt::Key_F5)
        QTRY_COMPARE(started.count(), 1);
    else if (key == Qt::Key_F)
        QTRY_VERIFY(view->findChild<FindBar *>() && view->findChild<FindBar *>()->isVisible());
    else
        QTRY_VERIFY2(qAbs(view->zoomFactor() - 1.5) > 1e-6,
                     qPrintable(QString::number(view->zoomFactor())));
}

// Keys typed into the find bar that it does not use are the shell's, not the page's.
void tst_ViewShortcuts::keysInTheFindBar()
{
    EngineBaseView *view = openWindow(QStringLiteral("main"));
    QVERIFY(view);
    ShellFixture::evaluate(view, QStringLiteral("takeKeys = true;"));
    ViewShortcuts *keys = view->findChild<ViewShortcuts *>();
    QVERIFY(keys);
    keys->findBar()->open();
    QTRY_VERIFY(keys->findBar()->edit()->hasFocus());

    QTest::keyClick(keys->findBar()->edit(), Qt::Key_Equal, Qt::ControlModifier);
    QVERIFY2(qAbs(view->zoomFactor() - 1.1) < 1e-6,
             qPrintable(QString::number(view->zoomFactor())));
    QVERIFY(!ShellFixture::evaluate(view, QStringLiteral("seen")).toList().contains(187));
}

void tst_ViewShortcuts::inspector_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("optedIn");

    for (const char *window : {"main", "sub", "popup"}) {
        const QByteArray w(window);
        QTest::newRow(w + "-opted-in") << QString::fromLatin1(window) << true;
        QTest::newRow(w + "-by-default") << QString::fromLatin1(window) << false;
    }
}

void tst_ViewShortcuts::inspector()
{
    QFETCH(QString, window);
    QFETCH(bool, optedIn);

    if (optedIn) {
        m_shell->closeWindows();
        QVERIFY(m_shell->start("/main", "[debug]\ninspector=true\n"));
    }
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QVERIFY(!QWebSettings::globalSettings()->testAttribute(QWebSettings::DeveloperExtrasEnabled));
#endif
    EngineBaseView *view = openWindow(window);
    QVERIFY2(view, "the window did not open, load or become active");
    QCOMPARE(view->findChild<ViewShortcuts *>()->isInspectorEnabled(), optedIn);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // The engine's extras (its own "Inspect" entry in a script-opened window) only where asked;
    // the main window's page has them for its console log, behind its own menu.
    if (window != QLatin1String("main"))
        QCOMPARE(view->page()->settings()->testAttribute(QWebSettings::DeveloperExtrasEnabled),
                 optedIn);
#endif

    const int windows = ShellFixture::topLevelWebViews().size();
    QTest::keyClick(keyTarget(view), Qt::Key_F12);
    // The page has the key first; the shell acts once the page has let it pass.
    if (optedIn)
        QTRY_VERIFY(inspectorOf(view));
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    else
        QTest::qWait(200);
#endif
    QWidget *inspector = inspectorOf(view);
    QCOMPARE(bool(inspector), optedIn);
    if (inspector) {
        QVERIFY(inspector->isVisible());
        QVERIFY(inspector->isWindow());
#if defined(OSTRELLE_ENGINE_WEBKIT)
        QCOMPARE(static_cast<QWebInspector *>(inspector)->page(), view->page());
        inspector->close();
        // Closed, the engine leaves its inspector's own view behind as a hidden window until
        // the event loop deletes it.
        QTRY_COMPARE(ShellFixture::topLevelWebViews().size(), windows);
#else
        QCOMPARE(view->page()->devToolsPage(), static_cast<QWebEngineView *>(inspector)->page());
        // Closed, it stays hidden for the next F12, and goes with its view.
        inspector->close();
        QVERIFY(!inspector->isVisible());
#endif
    }
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // F12 still reaches the page, taken or not.
    QVERIFY(ShellFixture::evaluate(view, QStringLiteral("seen")).toList().contains(123));
#else
    // Where F12 is the shell's, it takes it before the page sees it (docs/bridge.md,
    // QtWebEngine); elsewhere the page has it.
    if (!optedIn)
        QTRY_VERIFY(ShellFixture::evaluate(view, QStringLiteral("seen")).toList().contains(123));
#endif

    if (window != QLatin1String("popup")) // a popup has the engine's own menu
        checkMenu(view, optedIn);
    if (QTest::currentTestFailed())
        return;
    if (window != QLatin1String("main")) {
        // Nor may it stay behind (with a dead page) when the window goes: the teardown of
        // the other windows walks them at once.
        delete view;
        QCOMPARE(ShellFixture::topLevelWebViews().size(), windows - 1);
    }
}

void tst_ViewShortcuts::checkMenu(EngineBaseView *view, bool optedIn)
{
    QStringList entries;
    QAction *inspect = nullptr;
    for (QAction *action :
         view->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly)->actions()) {
        // The main window's own "退出" (for a desktop without a tray) is no view entry.
        if (action->text() == QStringLiteral("退出"))
            continue;
        entries << action->text();
        if (action->text() == QStringLiteral("检查"))
            inspect = action;
    }
    QStringList expected {QStringLiteral("刷新"), QStringLiteral("复制"), QStringLiteral("粘贴")};
    if (optedIn)
        expected << QStringLiteral("检查");
    QVERIFY2(entries == expected, qPrintable(entries.join(QLatin1Char(','))));
    if (inspect) {
        inspect->trigger();
        QVERIFY(inspectorOf(view) && inspectorOf(view)->isVisible());
    }
}

void tst_ViewShortcuts::findBar_data()
{
    // Keys typed into the bar after "ab"; the offsets of the selected match after each.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QList<Qt::KeyboardModifiers>>("enters"); // Shift means backward
    QTest::addColumn<QList<int>>("offsets");

    const QList<Qt::KeyboardModifiers> forward {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier};
    const QList<Qt::KeyboardModifiers> backward {Qt::ShiftModifier, Qt::ShiftModifier};
    QTest::newRow("main-next-wraps") << QStringLiteral("main") << forward << QList<int> {6, 12, 0};
    QTest::newRow("main-previous-wraps")
            << QStringLiteral("main") << backward << QList<int> {12, 6};
    QTest::newRow("sub-next-wraps") << QStringLiteral("sub") << forward << QList<int> {6, 12, 0};
    QTest::newRow("popup-previous-wraps")
            << QStringLiteral("popup") << backward << QList<int> {12, 6};
}

void tst_ViewShortcuts::findBar()
{
    QFETCH(QString, window);
    QFETCH(QList<Qt::KeyboardModifiers>, enters);
    QFETCH(QList<int>, offsets);

    EngineBaseView *view = openWindow(window);
    QVERIFY(view);
    QTest::keyClick(keyTarget(view), Qt::Key_F, Qt::ControlModifier);
    FindBar *bar = nullptr;
    QTRY_VERIFY((bar = view->findChild<FindBar *>()) && bar->isVisible());
#if defined(OSTRELLE_ENGINE_WEBKIT)
    const QString offset = QStringLiteral("window.getSelection().getRangeAt(0).startOffset");
    const auto selectedOffset = [&] {
        return ShellFixture::evaluate(view, offset).toInt();
    };
#else
    // The engine marks the match it is at without selecting it; it tells which of the page's
    // matches that is, and each "ab" of the page stands 6 characters after the one before.
    QWebEngineFindTextResult last;
    connect(view->page(), &QWebEnginePage::findTextFinished, bar,
            [&last](const QWebEngineFindTextResult &result) { last = result; });
    const auto selectedOffset = [&last] {
        return last.numberOfMatches() == 3 ? (last.activeMatch() - 1) * 6 : -1;
    };
#endif

    QTest::keyClicks(bar->edit(), QStringLiteral("ab"));
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QCOMPARE(view->selectedText(), QStringLiteral("ab"));
#endif
    COMPARE_FOUND(selectedOffset(), 0);
    QCOMPARE(bar->status(), QString());
    for (int i = 0; i < enters.size(); ++i) {
        QTest::keyClick(bar->edit(), Qt::Key_Return, enters[i]);
        COMPARE_FOUND(selectedOffset(), offsets[i]);
    }

    QTest::keyClicks(bar->edit(), QStringLiteral("zz"));
    COMPARE_FOUND(bar->status(), QStringLiteral("无匹配"));
    QTest::keyClick(bar->edit(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(bar->status(), QString());
    QVERIFY(view->hasFocus());

    // Opened again, it offers the last text for typing over.
    QTest::keyClick(keyTarget(view), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->edit()->selectedText(), QStringLiteral("abzz"));
}

ZEL_SHELL_TEST_MAIN(tst_ViewShortcuts)
#include "tst_viewshortcuts.moc"
