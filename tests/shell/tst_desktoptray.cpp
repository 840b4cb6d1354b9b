/*
 * Checks how the user can get back to the window and quit, through the tray menu, the window's own
 * menu and closing the window. Each test starts a new shell whose page counts calls to `quitapp`
 * in `asked` and refuses by returning false, so a test can see whether the page was consulted.
 * Where the notification area matters, the tests replace the tray's availability check with a
 * lambda of their own. The close test also swaps in a message handler that collects warnings.
 */
#include "app/mainwindow.h"
#include "app/shelltray.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

namespace {

// Counted by exact comparison, so it must stay the same as the text the shell prints.
const char missingTrayWarning[]
        = "No notification area: closing the main window minimises it instead of hiding it";

// Filled by recordWarnings(), a plain function that has no test object to write to. It must be
// cleared before each recording, as it lives on between rows.
QStringList warnings;

// Passes nothing on: while it is installed, messages of other types are dropped.
void recordWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings << message;
}

} // namespace

// What the desktop offers the user to reach and end the shell: the tray menu, and closing the
// main window with and without a notification area (the tray's availability stands in for the
// desktop's).
class tst_DesktopTray : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void trayMenuEntries();
    void showEntryRestores_data();
    void showEntryRestores();
    void closeWithAndWithoutTray_data();
    void closeWithAndWithoutTray();
    void windowMenuOffersQuitWithoutTray_data();
    void windowMenuOffersQuitWithoutTray();

private:
    ShellFixture *m_shell = nullptr;
    MainWindow *m_window = nullptr;
};

void tst_DesktopTray::init()
{
    m_shell = new ShellFixture;
    QVERIFY(m_shell->isValid());
    // Must be set before start() loads it. `asked` begins at 0 with each new page.
    m_shell->server().setPage("/main",
                              "<html><body><script>var asked = 0;"
                              "function quitapp() { asked++; return false; }</script>"
                              "</body></html>");
    QVERIFY(m_shell->start("/main"));
    m_window = m_shell->window();
}

void tst_DesktopTray::cleanup()
{
    delete m_shell;
    m_shell = nullptr;
    m_window = nullptr;
}

void tst_DesktopTray::trayMenuEntries()
{
    QMenu *menu = m_window->systemTrayIcon()->contextMenu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    // The entries read "show main window" and "quit". Their order matters too, since
    // showEntryRestores() takes the first one.
    QCOMPARE(texts, (QStringList {QStringLiteral("显示主窗口"), QStringLiteral("退出")}));
}

void tst_DesktopTray::showEntryRestores_data()
{
    QTest::addColumn<bool>("minimise");
    QTest::newRow("hidden") << false;
    QTest::newRow("minimised") << true;
}

void tst_DesktopTray::showEntryRestores()
{
    // Without `minimise` the window stays as start() left it.
    QFETCH(bool, minimise);
    if (minimise) {
        m_window->showMinimized();
        QVERIFY(m_window->isMinimized());
    }
    // value(0) gives a null pointer for an empty menu, which the next check reports, where first()
    // would be invalid.
    QAction *show = m_window->systemTrayIcon()->contextMenu()->actions().value(0);
    QVERIFY(show);
    show->trigger();
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    // Activation reaches the application through events, so it is polled for.
    QTRY_COMPARE(QApplication::activeWindow(), m_window);
    // Showing is all it does: the page is not asked to quit.
    QCOMPARE(m_shell->evaluate(QStringLiteral("asked")).toInt(), 0);
}

void tst_DesktopTray::closeWithAndWithoutTray_data()
{
    // Whether the desktop has a notification area at each close, in order; the window is shown
    // again before every close but the first.
    QTest::addColumn<QList<bool>>("trayAtClose");
    QTest::addColumn<bool>("minimisedAtEnd");
    QTest::addColumn<int>("newWarnings"); // beyond the one at start, offscreen having no tray

    QTest::newRow("tray-hides") << QList<bool> {true} << false << 0;
    QTest::newRow("no-tray-minimises") << QList<bool> {false} << true << 0;
    QTest::newRow("no-tray-twice-no-new-warning") << QList<bool> {false, false} << true << 0;
    // The first close hides the window silently; the second finds the area gone, minimises and
    // warns once. A warning marks the change from available to missing, so {false, false} adds
    // none, and {true, false, true, false} warns at its second and fourth close, giving 2.
    QTest::newRow("tray-lost-while-running") << QList<bool> {true, false} << true << 1;
    QTest::newRow("tray-back-hides-again") << QList<bool> {false, true} << false << 0;
    QTest::newRow("tray-lost-twice-warns-twice")
            << QList<bool> {true, false, true, false} << true << 2;
}

void tst_DesktopTray::closeWithAndWithoutTray()
{
    QFETCH(QList<bool>, trayAtClose);
    QFETCH(bool, minimisedAtEnd);
    QFETCH(int, newWarnings);

    bool available = true;
    // Captured by reference, so each pass of the loop can change the answer without setting a new
    // check.
    m_window->tray()->setAvailabilityCheck([&available] { return available; });
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarnings);
    for (bool tray : trayAtClose) {
        // Undoes the hiding or minimising of the previous close, so that each one starts from a
        // normal, exposed window.
        m_window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        available = tray;
        // close() returns false when the window declines to close, which it must do with and
        // without a tray.
        QVERIFY(!m_window->close());
        // Qt still counts a minimised window as visible, so visibility tells hiding from
        // minimising, and isMinimized() below confirms it.
        QVERIFY2(m_window->isVisible() == !tray,
                 qPrintable(QStringLiteral("tray %1, visible %2")
                                    .arg(tray)
                                    .arg(m_window->isVisible())));
        QCOMPARE(m_window->isMinimized(), !tray);
    }
    qInstallMessageHandler(previous);
    QCOMPARE(m_window->isMinimized(), minimisedAtEnd);
    QCOMPARE(warnings.count(QString::fromLatin1(missingTrayWarning)), newWarnings);
    // Together with the count above, this shows that no other warning was printed.
    QCOMPARE(warnings.size(), newWarnings);
    // Never closed for good: the window and its page live on.
    QVERIFY(m_window);
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
}

void tst_DesktopTray::windowMenuOffersQuitWithoutTray_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("with-tray") << true;
    QTest::newRow("without-tray") << false;
}

void tst_DesktopTray::windowMenuOffersQuitWithoutTray()
{
    QFETCH(bool, tray);
    m_window->tray()->setAvailabilityCheck([tray] { return tray; });
    auto *menu = m_window->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(menu);
    // Emitting the signal lets the menu bring its entries up to date without opening a popup.
    emit menu->aboutToShow();
    QStringList visible;
    // Looked for among all entries, hidden ones included, because the entry must exist in both
    // rows and only its visibility changes.
    QAction *quit = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->isVisible())
            visible << action->text();
        if (action->text() == QStringLiteral("退出"))
            quit = action;
    }
    // The entries read "refresh", "copy" and "paste"; "quit" joins them at the end only when there
    // is no tray.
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

ZEL_SHELL_TEST_MAIN(tst_DesktopTray)
#include "tst_desktoptray.moc"
