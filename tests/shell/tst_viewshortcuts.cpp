#include "app/mainwindow.h"
#include "engine/webkit/findbar.h"
#include "engine/webkit/viewshortcuts.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWebView>

#include <memory>

Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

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
    void findBar_data();
    void findBar();

private:
    QWebView *openWindow(const QString &kind);

    std::unique_ptr<ShellFixture> m_shell;
};

void tst_ViewShortcuts::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    const QByteArray page
            = "<html><body style='margin:0'><p id='p'>ab cd ab cd ab</p></body></html>";
    m_shell->server().setPage("/main", page);
    m_shell->server().setPage("/other", page);
    QVERIFY(m_shell->start("/main"));
}

void tst_ViewShortcuts::cleanup()
{
    m_shell.reset();
}

QWebView *tst_ViewShortcuts::openWindow(const QString &kind)
{
    QWebView *view = m_shell->window();
    const QString url = m_shell->server().url("/other").toString();
    if (kind == QLatin1String("sub")) {
        m_shell->evaluate(QStringLiteral("zel.newview('%1', 600, 400)").arg(url));
        view = m_shell->window()->subWindow();
    } else if (kind == QLatin1String("popup")) {
        const QList<QWebView *> before = ShellFixture::topLevelWebViews();
        m_shell->evaluate(QStringLiteral("window.open('%1')").arg(url));
        view = ShellFixture::waitForNewWindow(before);
    }
    if (!view)
        return nullptr;
    if (kind != QLatin1String("main") && !ShellFixture::waitForLoad(view))
        return nullptr;
    view->show();
    view->activateWindow();
    view->setFocus();
    return QTest::qWaitForWindowActive(view) ? view : nullptr;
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
    QCOMPARE(ViewShortcuts::nextZoom(current, larger), expected);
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

    QWebView *view = openWindow(window);
    QVERIFY2(view, "the window did not open, load or become active");
    const QByteArray path = window == QLatin1String("main") ? "/main" : "/other";
    const int before = m_shell->server().requestsFor(path).size();
    if (key == Qt::Key_0)
        view->setZoomFactor(1.5);

    if (effect == QLatin1String("reload")) {
        QSignalSpy loaded(view, &QWebView::loadFinished);
        QTest::keyClick(view, key, modifiers);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(m_shell->server().requestsFor(path).size(), before + 1);
    } else if (effect == QLatin1String("find")) {
        QTest::keyClick(view, key, modifiers);
        auto *bar = view->findChild<FindBar *>();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->edit()->hasFocus());
        QCOMPARE(bar->geometry().bottom(), view->rect().bottom());
    } else {
        QTest::keyClick(view, key, modifiers);
        QTest::keyClick(view, key, modifiers);
        // The engine keeps the factor as a float.
        QVERIFY2(qAbs(view->zoomFactor() - effect.toDouble()) < 1e-6,
                 qPrintable(QString::number(view->zoomFactor())));
        QCOMPARE(m_shell->server().requestsFor(path).size(), before);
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

    QWebView *view = openWindow(window);
    QVERIFY(view);
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    auto *bar = view->findChild<FindBar *>();
    QVERIFY(bar && bar->isVisible());
    const QString offset = QStringLiteral("window.getSelection().getRangeAt(0).startOffset");

    QTest::keyClicks(bar->edit(), QStringLiteral("ab"));
    QCOMPARE(view->selectedText(), QStringLiteral("ab"));
    QCOMPARE(ShellFixture::evaluate(view, offset).toInt(), 0);
    QCOMPARE(bar->status(), QString());
    for (int i = 0; i < enters.size(); ++i) {
        QTest::keyClick(bar->edit(), Qt::Key_Return, enters[i]);
        QCOMPARE(ShellFixture::evaluate(view, offset).toInt(), offsets[i]);
    }

    QTest::keyClicks(bar->edit(), QStringLiteral("zz"));
    QCOMPARE(bar->status(), QStringLiteral("无匹配"));
    QTest::keyClick(bar->edit(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(bar->status(), QString());
    QVERIFY(view->hasFocus());

    // Opened again, it offers the last text for typing over.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->edit()->selectedText(), QStringLiteral("abzz"));
}

ZEL_SHELL_TEST_MAIN(tst_ViewShortcuts)
#include "tst_viewshortcuts.moc"
