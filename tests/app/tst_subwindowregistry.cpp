#include "app/subwindowregistry.h"

#include <QRect>
#include <QTest>

#include <climits>

class tst_SubWindowRegistry : public QObject
{
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
};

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
    QTest::newRow("position-kept") << full << 400 << 300 << 10 << 20 << QRect(10, 20, 400, 300);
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
    QTest::newRow("int-max-position")
            << full << 200 << 100 << INT_MAX << INT_MAX << QRect(7680, 4320, 200, 100);
    QTest::newRow("negative-size-is-empty") << full << -300 << -200 << 5 << 5 << QRect(5, 5, 0, 0);
    QTest::newRow("int-min-size-centred")
            << full << INT_MIN << INT_MIN << -1 << -1 << QRect(960, 540, 0, 0);
    QTest::newRow("never-beyond-16384")
            << QSize(11520, 2160) << 100000 << 100000 << 0 << 100000 << QRect(0, 8640, 16384, 8640);
    QTest::newRow("huge-desktop-centres-within-limit")
            << QSize(40000, 40000) << 487 << 377 << -1 << -1 << QRect(16384, 16384, 487, 377);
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

QTEST_GUILESS_MAIN(tst_SubWindowRegistry)
#include "tst_subwindowregistry.moc"
