/*
 * Tests the book-keeping of sub windows: the numbers that stand for views, what becomes of a
 * number once its view is gone, who deletes which view, and where a new window is placed. Most
 * slots build a registry on the one shared network manager, add views of their own or let the
 * registry open some, and watch them through QPointer, which turns null when a view is deleted.
 * The placement slots need no window, because the calculation is a static function of plain
 * numbers.
 */
#include "app/subwindowregistry.h"
#include "view/ywebview.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <memory>

// Lets a Kind travel through a test data column and QFETCH, which store their values in the
// meta-type system.
Q_DECLARE_METATYPE(SubWindowRegistry::Kind)

// The registry alone, on a manager of the test's own: no main window, no page from a server.
class tst_SubWindowRegistry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void handlesAreCountedFromOne();
    void handlesAreNeverReused();
    void closedWindowIsNotFound();
    void openedWindowUsesTheSharedManager_data();
    void openedWindowUsesTheSharedManager();
    void destroyAllSparesOtherManagers();
    void registryTakesItsWindowsAlong();
    void placement_data();
    void placement();

private:
    // The caller owns the view; the registry does not take it over when it is added.
    YWebView *newView() { return new YWebView(ZelConfig(QString(), QString())); }
    static const QString blank;

    // A member of the test object, so it outlives each registry and view that a slot creates on
    // it.
    QNetworkAccessManager m_manager;
};

const QString tst_SubWindowRegistry::blank = QStringLiteral("about:blank");

void tst_SubWindowRegistry::initTestCase()
{
    // QSignalSpy can record a signal's argument only if its type is registered; the spy on
    // created() needs this one.
    qRegisterMetaType<YWebView *>();
}

void tst_SubWindowRegistry::cleanup()
{
    // Runs after each test and each data row. Deletions put off with deleteLater are carried out
    // here, so a closed window of one test is not still around in the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_SubWindowRegistry::handlesAreCountedFromOne()
{
    SubWindowRegistry registry(ZelConfig(QString(), QString()), &m_manager);
    // Declared after the registry and therefore destroyed before it, so the views go while the
    // registry still exists.
    std::unique_ptr<YWebView> first(newView());
    std::unique_ptr<YWebView> second(newView());
    QCOMPARE(registry.add(first.get()), quint64(1));
    QCOMPARE(registry.add(second.get()), quint64(2));
    // Added and opened views draw on the same count, so this one gets 3 after the two added above.
    // The registry owns it, and nothing here deletes it.
    YWebView *opened = registry.open(SubWindowRegistry::SubWnd, blank, 100, 100, 0, 0);
    QCOMPARE(registry.handleOf(opened), quint64(3));

    QCOMPARE(registry.find(1), first.get());
    QCOMPARE(registry.find(2), second.get());
    QCOMPARE(registry.handleOf(second.get()), quint64(2));
    // 0 is never handed out: it is the answer for a view the registry does not know.
    std::unique_ptr<YWebView> stranger(newView());
    QCOMPARE(registry.handleOf(stranger.get()), quint64(0));
    QCOMPARE(registry.find(0), nullptr);
    QCOMPARE(registry.find(4), nullptr);
}

void tst_SubWindowRegistry::handlesAreNeverReused()
{
    SubWindowRegistry registry(ZelConfig(QString(), QString()), &m_manager);
    QList<quint64> handles;
    for (int i = 0; i < 5; ++i) {
        // One window at a time: a freed view's memory is the likeliest place for the next.
        YWebView *view = registry.open(SubWindowRegistry::SubWnd2, blank, 100, 100, 0, 0);
        const quint64 handle = registry.handleOf(view);
        QVERIFY2(!handles.contains(handle), qPrintable(QString::number(handle)));
        handles.append(handle);
        // Deleted directly, without close(): the registry has to notice the destruction itself,
        // and at once, as no event loop runs before the lookup.
        delete view;
        QCOMPARE(registry.find(handle), nullptr);
    }
    // Asked again after the last round: an old number must not have come to mean a later window.
    for (const quint64 handle : qAsConst(handles))
        QCOMPARE(registry.find(handle), nullptr);
}

void tst_SubWindowRegistry::closedWindowIsNotFound()
{
    SubWindowRegistry registry(ZelConfig(QString(), QString()), &m_manager);
    QPointer<YWebView> view = registry.open(SubWindowRegistry::SubWnd, blank, 100, 100, 0, 0);
    const quint64 handle = registry.handleOf(view);
    QCOMPARE(registry.find(handle), view.data());
    QCOMPARE(registry.last(SubWindowRegistry::SubWnd), view.data());

    QVERIFY(view->close());
    // Closing puts the deletion off to the event loop, so the test polls until the view is gone
    // instead of checking once.
    QTRY_VERIFY(view.isNull());
    QCOMPARE(registry.find(handle), nullptr);
    QCOMPARE(registry.last(SubWindowRegistry::SubWnd), nullptr);
    QCOMPARE(registry.handleOf(nullptr), quint64(0));
}

void tst_SubWindowRegistry::openedWindowUsesTheSharedManager_data()
{
    QTest::addColumn<SubWindowRegistry::Kind>("kind");
    QTest::newRow("first-kind") << SubWindowRegistry::SubWnd;
    QTest::newRow("second-kind") << SubWindowRegistry::SubWnd2;
}

void tst_SubWindowRegistry::openedWindowUsesTheSharedManager()
{
    QFETCH(SubWindowRegistry::Kind, kind);
    const SubWindowRegistry::Kind other = kind == SubWindowRegistry::SubWnd
            ? SubWindowRegistry::SubWnd2
            : SubWindowRegistry::SubWnd;

    SubWindowRegistry registry(ZelConfig(QString(), QString()), &m_manager);
    registry.setDesktopSize([] { return QSize(1000, 800); });
    // Set up before open(), because the signal is sent during that call and a later spy would miss
    // it.
    QSignalSpy created(&registry, &SubWindowRegistry::created);
    // Negative positions ask for centring, which gives 350,300 on this desktop of 1000 by 800.
    // Only the size is compared here; the placement rows cover the position.
    YWebView *view = registry.open(kind, blank, 300, 200, -1, -1);
    QCOMPARE(created.count(), 1);
    QCOMPARE(created.first().first().value<YWebView *>(), view);
    QCOMPARE(view->networkAccessManager(), &m_manager);
    QVERIFY(view->isWindow());
    QVERIFY(view->isVisible());
    QCOMPARE(view->size(), QSize(300, 200));
    QCOMPARE(registry.last(kind), view);
    QCOMPARE(registry.last(other), nullptr);
}

void tst_SubWindowRegistry::destroyAllSparesOtherManagers()
{
    SubWindowRegistry registry(ZelConfig(QString(), QString()), &m_manager);
    QPointer<YWebView> kept(newView());
    // This view is registered and shares the manager, so only its being passed to destroyAll below
    // can spare it.
    registry.add(kept);
    kept->setNetworkAccessManager(&m_manager);
    QPointer<YWebView> sub = registry.open(SubWindowRegistry::SubWnd, blank, 100, 100, 0, 0);
    // A window page script opened is not registered, but shares the manager all the same.
    QPointer<YWebView> popup(newView());
    popup->setNetworkAccessManager(&m_manager);
    popup->show();
    QNetworkAccessManager otherManager;
    QPointer<YWebView> stranger(newView());
    stranger->setNetworkAccessManager(&otherManager);
    stranger->show();

    // The pointers are checked right after the call, so the views must be deleted directly and not
    // through the event loop. The popup was never added and can be recognised only by its manager;
    // the stranger has another manager and stays.
    registry.destroyAll(kept);
    QVERIFY(sub.isNull());
    QVERIFY(popup.isNull());
    QVERIFY(kept);
    QVERIFY(stranger);
    delete stranger.data();
    delete kept.data();
}

void tst_SubWindowRegistry::registryTakesItsWindowsAlong()
{
    auto registry
            = std::make_unique<SubWindowRegistry>(ZelConfig(QString(), QString()), &m_manager);
    QPointer<YWebView> maker = newView();
    registry->add(maker);
    QPointer<YWebView> first = registry->open(SubWindowRegistry::SubWnd, blank, 100, 100, 0, 0);
    QPointer<YWebView> second = registry->open(SubWindowRegistry::SubWnd2, blank, 100, 100, 0, 0);
    second->hide(); // what closeSubWnd2 leaves behind
    QPointer<YWebView> closed = registry->open(SubWindowRegistry::SubWnd, blank, 100, 100, 0, 0);
    // No event loop runs between this close and the reset, so a deletion left to it is still
    // pending. The view must be gone after the reset all the same.
    closed->close();

    registry.reset();
    QVERIFY(first.isNull());
    QVERIFY(second.isNull());
    QVERIFY(closed.isNull());
    // A registered view stays its maker's.
    QVERIFY(maker);
    delete maker.data();
}

// A negative position centres with (desktop - size) / 2 in whole numbers; zero and above is taken
// as it is. For the default row that is (1920 - 487) / 2 = 716 and (1080 - 377) / 2 = 351. Sizes
// below zero become 0, and sizes and positions are held to a limit derived from the desktop.
void tst_SubWindowRegistry::placement_data()
{
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QRect>("expected");

    const QSize full(1920, 1080);
    // Every real value keeps the centring arithmetic.
    QTest::newRow("defaults-centred")
            << full << 487 << 377 << -1 << -1 << QRect(716, 351, 487, 377);
    QTest::newRow("zero-is-a-position") << full << 487 << 377 << 0 << 0 << QRect(0, 0, 487, 377);
    QTest::newRow("odd-difference-rounds-down")
            << QSize(101, 101) << 10 << 10 << -1 << -1 << QRect(45, 45, 10, 10);
    QTest::newRow("only-x-centred") << full << 20 << 10 << -7 << 5 << QRect(950, 5, 20, 10);
    QTest::newRow("only-y-centred") << full << 20 << 10 << 5 << INT_MIN << QRect(5, 535, 20, 10);
    // A desktop of size zero does not make the limit zero: the size stays 10 by 4, and centring
    // gives -5 and -2.
    QTest::newRow("empty-desktop") << QSize(0, 0) << 10 << 4 << -1 << -1 << QRect(-5, -2, 10, 4);
    QTest::newRow("position-kept") << full << 400 << 300 << 10 << 20 << QRect(10, 20, 400, 300);
    // (800 - 881) / 2 is -40.5 and becomes -40, not -41, as integer division in C++ drops the
    // fraction.
    QTest::newRow("wider-than-desktop-truncates-toward-zero")
            << QSize(800, 600) << 881 << 377 << -1 << -1 << QRect(-40, 111, 881, 377);
    QTest::newRow("any-negative-centres")
            << full << 487 << 377 << -5 << -300 << QRect(716, 351, 487, 377);
    QTest::newRow("off-screen-position-kept")
            << full << 200 << 100 << 5000 << 3000 << QRect(5000, 3000, 200, 100);
    QTest::newRow("four-desktops-wide-kept")
            << full << 7680 << 4320 << -1 << -1 << QRect(-2880, -1620, 7680, 4320);

    // Beyond: four times the desktop, never more than 16384.
    QTest::newRow("huge-size-held-to-four-desktops")
            << full << 100000 << 100000 << -1 << -1 << QRect(-2880, -1620, 7680, 4320);
    QTest::newRow("int-max-size") << full << INT_MAX << INT_MAX << 0 << 0
                                  << QRect(0, 0, 7680, 4320);
    // Positions have the same limit as sizes: 4 * 1920 = 7680 and 4 * 1080 = 4320.
    QTest::newRow("int-max-position")
            << full << 200 << 100 << INT_MAX << INT_MAX << QRect(7680, 4320, 200, 100);
    QTest::newRow("negative-size-is-empty") << full << -300 << -200 << 5 << 5 << QRect(5, 5, 0, 0);
    QTest::newRow("int-min-size-centred")
            << full << INT_MIN << INT_MIN << -1 << -1 << QRect(960, 540, 0, 0);
    // Each direction has its own limit: 4 * 11520 = 46080 is cut to 16384, while 4 * 2160 = 8640
    // stays and also holds the y of 100000.
    QTest::newRow("never-beyond-16384")
            << QSize(11520, 2160) << 100000 << 100000 << 0 << 100000 << QRect(0, 8640, 16384, 8640);
    // The limit applies after centring too: (40000 - 487) / 2 = 19756 is held to 16384.
    QTest::newRow("huge-desktop-centres-within-limit")
            << QSize(40000, 40000) << 487 << 377 << -1 << -1 << QRect(16384, 16384, 487, 377);
    // With no desktop to multiply, 16384 is the limit: the width is cut to it first, then centred
    // as (0 - 16384) / 2 = -8192.
    QTest::newRow("no-desktop") << QSize(0, 0) << 100000 << 300 << -1 << 7
                                << QRect(-8192, 7, 16384, 300);
}

void tst_SubWindowRegistry::placement()
{
    QFETCH(QSize, desktop);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QRect, expected);

    QCOMPARE(SubWindowRegistry::placement(desktop, w, h, x, y), expected);
}

QTEST_MAIN(tst_SubWindowRegistry)
#include "tst_subwindowregistry.moc"
