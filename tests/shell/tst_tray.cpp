/*
 * Drives a real shell window through Qt Test and checks what the tray icon, its menu and the
 * window's close button do to it. Before each data row a new shell is started on a small page
 * whose script counts callbacks and quit requests, and it is torn down afterwards, so no row sees
 * another's state. Tests call the page's `zel` bridge by script or emit Qt signals by hand, then
 * read the result back from the window, the icon or the page's counters. The closing tests also
 * replace the tray's availability check, and one of them collects warnings in a file-level list.
 */
#include "app/mainwindow.h"
#include "app/shelltray.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

// Lets the enum travel in a QVariant, which QTest::addColumn and QFETCH need in the activation
// test. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace {

// Compared as a whole string with each recorded warning, so a change of wording in the shell has
// to be made here too.
const char missingTrayWarning[]
        = "No notification area: closing the main window minimises it instead of hiding it";

// At file level because a Qt message handler is a plain function and cannot carry a test object
// with it.
QStringList warnings;

void recordWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Other message types are dropped, and warnings are kept here without being passed on to the
    // handler that was installed before.
    if (type == QtWarningMsg)
        warnings << message;
}

} // namespace

// The tray icon as the page sets it and the user clicks it, its menu, and closing the main
// window with and without a notification area (the tray's availability stands in for the
// desktop's). There is no notification area under the offscreen platform, so the tray handlers
// are driven by emitting the icon's own signals, as the platform would.
class tst_Tray : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void balloonClick_data();
    void balloonClick();
    void activation_data();
    void activation();
    void tooltip();
    void seticon_data();
    void seticon();
    void getmsgReplacesWholeTitle_data();
    void getmsgReplacesWholeTitle();
    void trayMenuEntries();
    void showEntryRestores_data();
    void showEntryRestores();
    void closeWithAndWithoutTray_data();
    void closeWithAndWithoutTray();
    void windowMenuOffersQuitWithoutTray_data();
    void windowMenuOffersQuitWithoutTray();

private:
    std::unique_ptr<ShellFixture> m_shell;
    // Borrowed from the fixture and never deleted here; set again by init() for each row.
    MainWindow *m_window = nullptr;
};

void tst_Tray::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    // `calls` is raised by the balloon callbacks and `asked` by each quit request. quitapp()
    // returns false, which refuses the quit, so a test can trigger a quit entry and still use the
    // window afterwards.
    m_shell->server().setPage("/main",
                              "<html><body><script>"
                              "var calls = 0;"
                              "var ready = true;"
                              "var asked = 0;"
                              "function quitapp() { asked++; return false; }"
                              "</script></body></html>");
    QVERIFY(m_shell->start("/main"));
    m_window = m_shell->window();
    QVERIFY(m_window->systemTrayIcon());
    // The starting point the tests rely on: the window is hidden, so if it is visible later, the
    // tested action showed it.
    QVERIFY(!m_window->isVisible());
}

void tst_Tray::cleanup()
{
    m_shell.reset();
    m_window = nullptr;
}

void tst_Tray::balloonClick_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<int>("calls");

    QTest::newRow("no-callback-restores") << "zel.tp_show('title', 'message')" << 1 << true << 0;
    QTest::newRow("empty-callback-restores")
            << "zel.tp_show('title', 'message', '')" << 1 << true << 0;
    QTest::newRow("callback-runs-and-window-stays-hidden")
            << "zel.tp_show('title', 'message', 'calls++')" << 1 << false << 1;
    // Two clicks on one balloon give calls == 2: the callback is not used up by its first run.
    QTest::newRow("callback-kept-after-it-ran")
            << "zel.tp_show('title', 'message', 'calls++')" << 2 << false << 2;
    // The later showtip replaces the balloon and its callback, so the click restores the window
    // and calls stays 0.
    QTest::newRow("showtip-after-callback-restores")
            << "zel.tp_show('title', 'message', 'calls++'); zel.showtip('tip', 'text')" << 1 << true
            << 0;
    QTest::newRow("callback-after-showtip-runs")
            << "zel.showtip('tip', 'text'); zel.tp_show('title', 'message', 'calls++')" << 1
            << false << 1;
    // The script throws because the function does not exist. The window must stay hidden: a
    // callback that fails does not fall back to restoring.
    QTest::newRow("failing-callback-is-dropped")
            << "zel.tp_show('title', 'message', 'noSuchFunction()')" << 1 << false << 0;
}

void tst_Tray::balloonClick()
{
    QFETCH(QString, script);
    QFETCH(int, clicks);
    QFETCH(bool, restored);
    QFETCH(int, calls);

    ShellFixture::evaluate(m_window, script);
    for (int i = 0; i < clicks; ++i)
        emit m_window->systemTrayIcon()->messageClicked();
    QCOMPARE(ShellFixture::evaluate(m_window, QStringLiteral("calls")).toInt(), calls);
    QCOMPARE(m_window->isVisible(), restored);
    if (restored) {
        QVERIFY(!m_window->isMinimized());
        // Retried because the window system grants activation through the event loop, after the
        // signal handler has returned. Visibility changes at once and is compared directly.
        QTRY_COMPARE(QApplication::activeWindow(), m_window);
    }
}

void tst_Tray::activation_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("minimizedFirst");
    QTest::addColumn<bool>("restored");

    QTest::newRow("single-click-does-nothing") << QSystemTrayIcon::Trigger << false << false;
    QTest::newRow("middle-click-does-nothing") << QSystemTrayIcon::MiddleClick << false << false;
    QTest::newRow("context-does-nothing") << QSystemTrayIcon::Context << false << false;
    QTest::newRow("unknown-does-nothing") << QSystemTrayIcon::Unknown << false << false;
    // Starts from a minimised window, to show that a single click leaves that state alone as well
    // as the hidden one.
    QTest::newRow("single-click-leaves-minimized") << QSystemTrayIcon::Trigger << true << false;
    QTest::newRow("double-click-restores-hidden") << QSystemTrayIcon::DoubleClick << false << true;
    QTest::newRow("double-click-restores-minimized")
            << QSystemTrayIcon::DoubleClick << true << true;
}

void tst_Tray::activation()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, minimizedFirst);
    QFETCH(bool, restored);

    if (minimizedFirst) {
        m_window->showMinimized();
        QVERIFY(m_window->isMinimized());
    }
    emit m_window->systemTrayIcon()->activated(reason);
    if (restored) {
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->isMinimized());
        QTRY_COMPARE(QApplication::activeWindow(), m_window);
    } else if (minimizedFirst) {
        // Qt counts a minimised window as visible, so isVisible() could not tell it from a
        // restored one here.
        QVERIFY(m_window->isMinimized());
    } else {
        QVERIFY(!m_window->isVisible());
    }
}

void tst_Tray::tooltip()
{
    QSystemTrayIcon *tray = m_window->systemTrayIcon();
    QCOMPARE(tray->toolTip(), QStringLiteral("Ostrelle"));
    ShellFixture::evaluate(m_window, QStringLiteral("zel.tp_set('3 条新消息')"));
    QCOMPARE(tray->toolTip(), QStringLiteral("3 条新消息"));
    // An empty text clears the tooltip; it does not bring back the name shown at start.
    ShellFixture::evaluate(m_window, QStringLiteral("zel.tp_set('')"));
    QCOMPARE(tray->toolTip(), QString());
}

void tst_Tray::seticon_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size"); // empty: no image

    QTest::newRow("brand-resource") << ":/res/zelvarion.ico" << QSize(128, 128);
    QTest::newRow("refresh-resource") << ":/res/refresh.ico" << QSize(48, 48);
    // QSize() is -1 by -1, so isValid() is false and seticon() takes the branch that expects an
    // empty icon.
    QTest::newRow("missing-file") << "/no/such/folder/icon.ico" << QSize();
    QTest::newRow("missing-resource") << ":/res/none.ico" << QSize();
    QTest::newRow("empty-path") << "" << QSize();
}

void tst_Tray::seticon()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    QSystemTrayIcon *tray = m_window->systemTrayIcon();
    // The icon has an image beforehand, so an empty one at the end is the work of the call.
    QVERIFY(!tray->icon().pixmap(32).isNull());
    // Has to be registered before the script runs, and the test fails if no such warning comes.
    // The empty path clears the icon without one being expected.
    if (!size.isValid() && !path.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^seticon: ")));
    // The path is pasted between single quotes, so a row with a quote or a backslash in it would
    // need escaping first.
    ShellFixture::evaluate(m_window, QStringLiteral("zel.seticon('%1')").arg(path));
    const QIcon icon = tray->icon();
    if (size.isValid()) {
        QVERIFY2(icon.availableSizes().contains(size),
                 qPrintable(QStringLiteral("sizes: %1").arg(icon.availableSizes().size())));
        QVERIFY(!icon.pixmap(size).isNull());
    } else {
        QVERIFY(icon.availableSizes().isEmpty());
        QVERIFY(icon.pixmap(32).isNull());
    }
}

void tst_Tray::getmsgReplacesWholeTitle_data()
{
    QTest::addColumn<QString>("title");

    QTest::newRow("ascii") << "Orders (3)";
    QTest::newRow("chinese") << "新订单提醒";
    QTest::newRow("with-version-text") << "Ostrelle v2.0";
}

void tst_Tray::getmsgReplacesWholeTitle()
{
    QFETCH(QString, title);

    // The old title holds a version, so a change that swapped only part of it would leave some of
    // this text behind and fail the comparison below.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Ostrelle Test v1.0"));
    ShellFixture::evaluate(m_window, QStringLiteral("zel.getmsg('%1')").arg(title));
    QCOMPARE(m_window->windowTitle(), title);
}

void tst_Tray::trayMenuEntries()
{
    QMenu *menu = m_window->systemTrayIcon()->contextMenu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    // Compares order as well as text, and a separator would show up as an empty entry.
    // showEntryRestores() depends on the first place.
    QCOMPARE(texts, (QStringList {QStringLiteral("显示主窗口"), QStringLiteral("退出")}));
}

void tst_Tray::showEntryRestores_data()
{
    QTest::addColumn<bool>("minimise");
    QTest::newRow("hidden") << false;
    QTest::newRow("minimised") << true;
}

void tst_Tray::showEntryRestores()
{
    QFETCH(bool, minimise);
    if (minimise) {
        m_window->showMinimized();
        QVERIFY(m_window->isMinimized());
    }
    // value(0) gives a null pointer for an empty menu, which the next check reports, where at(0)
    // would assert.
    QAction *show = m_window->systemTrayIcon()->contextMenu()->actions().value(0);
    QVERIFY(show);
    show->trigger();
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), m_window);
    // Showing is all it does: the page is not asked to quit.
    QCOMPARE(m_shell->evaluate(QStringLiteral("asked")).toInt(), 0);
}

void tst_Tray::closeWithAndWithoutTray_data()
{
    // Whether the desktop has a notification area at each close, in order; the window is shown
    // again before every close but the first.
    QTest::addColumn<QList<bool>>("trayAtClose");
    QTest::addColumn<bool>("minimisedAtEnd");
    QTest::addColumn<int>("newWarnings"); // beyond the one at start, offscreen having no tray

    QTest::newRow("tray-hides") << QList<bool> {true} << false << 0;
    QTest::newRow("no-tray-minimises") << QList<bool> {false} << true << 0;
    // The missing tray was already reported at start and none has been seen since, so neither
    // close warns again.
    QTest::newRow("no-tray-twice-no-new-warning") << QList<bool> {false, false} << true << 0;
    QTest::newRow("tray-lost-while-running") << QList<bool> {true, false} << true << 1;
    QTest::newRow("tray-back-hides-again") << QList<bool> {false, true} << false << 0;
    // A close that finds the tray makes the next loss worth a warning again: true, false warns
    // once, and the second true, false once more, which makes 2.
    QTest::newRow("tray-lost-twice-warns-twice")
            << QList<bool> {true, false, true, false} << true << 2;
}

void tst_Tray::closeWithAndWithoutTray()
{
    QFETCH(QList<bool>, trayAtClose);
    QFETCH(bool, minimisedAtEnd);
    QFETCH(int, newWarnings);

    bool available = true;
    m_window->tray()->setAvailabilityCheck([&available] { return available; });
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarnings);
    for (bool tray : trayAtClose) {
        // Clears the minimised state a round without a tray leaves behind; otherwise the
        // isMinimized() check of the next round could pass or fail on old state.
        m_window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        available = tray;
        // close() returns false when the window refuses the close event, which it must do both
        // when it hides and when it minimises.
        QVERIFY(!m_window->close());
        QVERIFY2(m_window->isVisible() == !tray,
                 qPrintable(QStringLiteral("tray %1, visible %2")
                                    .arg(tray)
                                    .arg(m_window->isVisible())));
        QCOMPARE(m_window->isMinimized(), !tray);
    }
    qInstallMessageHandler(previous);
    QCOMPARE(m_window->isMinimized(), minimisedAtEnd);
    QCOMPARE(warnings.count(QString::fromLatin1(missingTrayWarning)), newWarnings);
    // Together with the count above, this shows that no other warning was recorded during the
    // closes.
    QCOMPARE(warnings.size(), newWarnings);
    // Never closed for good: the window and its page live on.
    QVERIFY(m_window);
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
}

void tst_Tray::windowMenuOffersQuitWithoutTray_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("with-tray") << true;
    QTest::newRow("without-tray") << false;
}

void tst_Tray::windowMenuOffersQuitWithoutTray()
{
    QFETCH(bool, tray);
    m_window->tray()->setAvailabilityCheck([tray] { return tray; });
    auto *menu = m_window->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(menu);
    // Emitted by hand, after the check is replaced, so the menu brings its entries up to date
    // without being popped up.
    emit menu->aboutToShow();
    QStringList visible;
    QAction *quit = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->isVisible())
            visible << action->text();
        // Looked for among hidden entries too: with a tray the quit entry must still exist, only
        // not be visible.
        if (action->text() == QStringLiteral("退出"))
            quit = action;
    }
    QStringList expected {QStringLiteral("刷新"), QStringLiteral("复制"), QStringLiteral("粘贴")};
    if (!tray)
        expected << QStringLiteral("退出");
    QCOMPARE(visible, expected);
    QVERIFY(quit);
    if (!tray) {
        // As the tray's entry: the page is asked first, and this one says no.
        quit->trigger();
        QCOMPARE(m_shell->evaluate(QStringLiteral("asked")).toInt(), 1);
    }
}

ZEL_SHELL_TEST_MAIN(tst_Tray)
#include "tst_tray.moc"
