/*
 * Runs scripts in the page that try to delete or rename whatever the bridge finds under an empty
 * name, then checks that the window still has its menu, page and bridge. Every row gets its own
 * shell, so damage done by one can't reach the next.
 */
#include "app/mainwindow.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QWebPage>

#include <memory>

// Page script reaches the bridge's children by object name (zel['']): what it finds there must
// not be a way to take the window apart.
class tst_BridgeChildren : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void unnamedChildIsInert_data();
    void unnamedChildIsInert();

private:
    std::unique_ptr<ShellFixture> m_shell;
};

void tst_BridgeChildren::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    m_shell->server().setPage("/main", "<html><body>main</body></html>");
    QVERIFY(m_shell->start("/main"));
}

void tst_BridgeChildren::cleanup()
{
    m_shell.reset();
}

void tst_BridgeChildren::unnamedChildIsInert_data()
{
    QTest::addColumn<QString>("attack");
    QTest::newRow("delete-it") << "zel[''].deleteLater()";
    // If the rename took effect, the second lookup would find the next unnamed child and delete
    // that one.
    QTest::newRow("rename-then-delete-the-next")
            << "zel[''].objectName = 'moved'; zel[''].deleteLater()";
    QTest::newRow("delete-twice") << "zel[''].deleteLater(); zel[''].deleteLater()";
}

void tst_BridgeChildren::unnamedChildIsInert()
{
    QFETCH(QString, attack);
    MainWindow *window = m_shell->window();
    const auto menuEntries = [window] {
        // Only direct children count. Anything but exactly one menu gives -1, so a deleted menu
        // fails the later comparison instead of crashing it.
        const QList<QMenu *> menus
                = window->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
        return menus.size() == 1 ? menus.first()->actions().size() : -1;
    };
    const int entries = menuEntries();
    QVERIFY(entries >= 3);
    // The wrapper turns a script error into text, so the failure message shows what was thrown.
    const QString outcome
            = m_shell->evaluate(QStringLiteral("(function () { try { %1; return 'ran'; }"
                                               " catch (e) { return 'threw ' + e; } })()")
                                        .arg(attack))
                      .toString();
    // deleteLater() only posts an event, and processEvents() alone may leave it waiting.
    // Delivering it here makes a deletion that was let through happen before the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY2(outcome == QLatin1String("ran"), qPrintable(outcome));

    // The menu, its entries and the page are all still there and work.
    QCOMPARE(menuEntries(), entries);
    QCOMPARE(window->page()->parent(), window);
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel[''].exec")).toString(),
             QStringLiteral("undefined"));
    QCOMPARE(m_shell->evaluate(QStringLiteral("zel[''].objectName")).toString(), QString());
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
}

ZEL_SHELL_TEST_MAIN(tst_BridgeChildren)

#include "tst_bridgechildren.moc"
