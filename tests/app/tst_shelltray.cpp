/*
 * Plays the user's part on a ShellTray by triggering its menu entries and emitting its icon's
 * signals, then counts the requests that come out. init() builds a new tray for each test function
 * and each data row, so a balloon callback remembered in one row cannot reach the next. The spies
 * are attached after that setup and before the click, and so see only what the click causes.
 */
#include "app/shelltray.h"
#include "support/testshell.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// A type has to be known to the meta-type system before addColumn() accepts it and QFETCH can read
// it back.
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

// The tray alone: what the user does to the icon becomes one of its three requests. There is no
// notification area under the offscreen platform, so the icon's own signals stand in for the
// platform's.
class tst_ShellTray : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startsWithBrandIconAndTooltip();
    void quitEntryRequestsQuit();
    void activation_data();
    void activation();
    void balloonClick_data();
    void balloonClick();

private:
    std::unique_ptr<ShellTray> m_tray;
};

// The warning must be announced before the tray is built, since building it sets the warning off.
// An announced message that does not come fails the test, hence the platform check around it.
void tst_ShellTray::init()
{
    // Only the platform's own word on the missing notification area: the tray itself says
    // nothing until someone asks whether it is there.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTest::ignoreMessage(QtWarningMsg,
                             "QObject::connect: No such signal "
                             "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    m_tray = std::make_unique<ShellTray>();
}

// QTest calls this after a failed test too, so no icon is left over for the next row.
void tst_ShellTray::cleanup()
{
    m_tray.reset();
}

void tst_ShellTray::startsWithBrandIconAndTooltip()
{
    QSystemTrayIcon *icon = m_tray->icon();
    QVERIFY(icon->isVisible());
    QCOMPARE(icon->toolTip(), QStringLiteral("Ostrelle"));
    // availableSizes() lists what the icon really holds, so a picture scaled up to 128 would not
    // pass.
    QVERIFY(icon->icon().availableSizes().contains(QSize(128, 128)));
    m_tray->hide();
    QVERIFY(!icon->isVisible());
}

void tst_ShellTray::quitEntryRequestsQuit()
{
    QMenu *menu = m_tray->icon()->contextMenu();
    QVERIFY(menu);
    // A failed compare returns, so first() and last() below are two different entries and not
    // called on an empty list.
    QCOMPARE(menu->actions().size(), 2);
    QAction *show = menu->actions().first();
    QAction *quit = menu->actions().last();
    QCOMPARE(show->text(), QStringLiteral("显示主窗口"));
    QCOMPARE(quit->text(), QStringLiteral("退出"));
    QVERIFY(quit->icon().availableSizes().contains(QSize(128, 128)));

    // Both spies stay on through both triggers: quitRequested still at 1 after the second shows
    // that the first entry does not quit as well.
    QSignalSpy quitRequested(m_tray.get(), &ShellTray::quitRequested);
    QSignalSpy shown(m_tray.get(), &ShellTray::showWindowRequested);
    quit->trigger();
    QCOMPARE(quitRequested.count(), 1);
    QCOMPARE(shown.count(), 0);
    show->trigger();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(quitRequested.count(), 1);
}

void tst_ShellTray::activation_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<int>("shows");

    QTest::newRow("double-click") << QSystemTrayIcon::DoubleClick << 1;
    QTest::newRow("single-click") << QSystemTrayIcon::Trigger << 0;
    QTest::newRow("middle-click") << QSystemTrayIcon::MiddleClick << 0;
    // The toolkit shows the menu on a context request by itself.
    QTest::newRow("context") << QSystemTrayIcon::Context << 0;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown << 0;
}

void tst_ShellTray::activation()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(int, shows);

    // With all three requests watched, a reason that leads to the wrong one fails too: a single
    // click must leave every count at 0.
    QSignalSpy shown(m_tray.get(), &ShellTray::showWindowRequested);
    QSignalSpy callbacks(m_tray.get(), &ShellTray::callbackRequested);
    QSignalSpy quitRequested(m_tray.get(), &ShellTray::quitRequested);
    emit m_tray->icon()->activated(reason);
    QCOMPARE(shown.count(), shows);
    QCOMPARE(callbacks.count(), 0);
    QCOMPARE(quitRequested.count(), 0);
}

void tst_ShellTray::balloonClick_data()
{
    // The callbacks of the balloons shown before the click, in order.
    QTest::addColumn<QStringList>("balloons");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("shows");
    QTest::addColumn<QStringList>("callbacks"); // as requested, in order

    QTest::newRow("no-balloon-yet-shows") << QStringList() << 1 << 1 << QStringList();
    // A null string is a balloon without a callback: the click asks for the window instead.
    QTest::newRow("without-callback-shows") << QStringList {QString()} << 1 << 1 << QStringList();
    QTest::newRow("with-callback-runs-it")
            << QStringList {QStringLiteral("calls++")} << 1 << 0 << QStringList {"calls++"};
    QTest::newRow("callback-kept-after-it-ran") << QStringList {QStringLiteral("calls++")} << 2 << 0
                                                << QStringList {"calls++", "calls++"};
    // The second balloon wipes out the first one's script, so the click counts one show and no
    // callback.
    QTest::newRow("empty-callback-replaces-earlier")
            << QStringList {QStringLiteral("calls++"), QString()} << 1 << 1 << QStringList();
    QTest::newRow("latest-callback-wins")
            << QStringList {QStringLiteral("a()"), QStringLiteral("b()")} << 1 << 0
            << QStringList {"b()"};
}

void tst_ShellTray::balloonClick()
{
    QFETCH(QStringList, balloons);
    QFETCH(int, clicks);
    QFETCH(int, shows);
    QFETCH(QStringList, callbacks);

    for (const QString &callback : qAsConst(balloons))
        m_tray->showMessage(QStringLiteral("title"), QStringLiteral("message"), callback);
    QSignalSpy shown(m_tray.get(), &ShellTray::showWindowRequested);
    QSignalSpy requested(m_tray.get(), &ShellTray::callbackRequested);
    for (int i = 0; i < clicks; ++i)
        emit m_tray->icon()->messageClicked();
    QCOMPARE(shown.count(), shows);
    QStringList scripts;
    // An entry of the spy holds the arguments of one emission, the script first. Comparing the
    // whole list checks number and order at once.
    for (const QList<QVariant> &arguments : qAsConst(requested))
        scripts.append(arguments.first().toString());
    QCOMPARE(scripts, callbacks);
}

QTEST_MAIN(tst_ShellTray)
#include "tst_shelltray.moc"
