#include "engine/popupbudget.h"

#include <QTest>

// The budget alone, on a clock of the test's own.
class tst_PopupBudget : public QObject
{
    Q_OBJECT
private slots:
    void rateWithoutGesture();
    void openAtOnce_data();
    void openAtOnce();
};

void tst_PopupBudget::rateWithoutGesture()
{
    PopupBudget budget;
    for (int i = 0; i < PopupBudget::perSecondWithoutGesture; ++i) {
        QVERIFY(budget.roomWithoutGesture(100 * i));
        QCOMPARE(budget.waitForRate(100 * i), qint64(-1));
        budget.noteOpened(100 * i);
    }
    const qint64 last = 100 * (PopupBudget::perSecondWithoutGesture - 1);
    QVERIFY(!budget.roomWithoutGesture(last));
    // Room again a second after the first of them, and the wait says when.
    QCOMPARE(budget.waitForRate(last), 1000 - last);
    QVERIFY(!budget.roomWithoutGesture(999));
    QVERIFY(budget.roomWithoutGesture(1000));
    QVERIFY(budget.roomAtAll());
}

void tst_PopupBudget::openAtOnce_data()
{
    QTest::addColumn<int>("open");
    QTest::addColumn<bool>("withoutGesture");
    QTest::addColumn<bool>("atAll");
    QTest::newRow("below-the-cap") << PopupBudget::openWithoutGesture - 1 << true << true;
    QTest::newRow("at-the-cap-without-gesture") << PopupBudget::openWithoutGesture << false << true;
    QTest::newRow("below-the-ceiling") << PopupBudget::openAtMost - 1 << false << true;
    QTest::newRow("at-the-ceiling") << PopupBudget::openAtMost << false << false;
}

void tst_PopupBudget::openAtOnce()
{
    QFETCH(int, open);
    QFETCH(bool, withoutGesture);
    QFETCH(bool, atAll);

    PopupBudget budget;
    // Far apart, so that the rate holds none of them back.
    for (int i = 0; i < open; ++i)
        budget.noteOpened(2000 * i);
    const qint64 later = 2000 * open;
    QCOMPARE(budget.roomWithoutGesture(later), withoutGesture);
    QCOMPARE(budget.roomAtAll(), atAll);
    // Only a window closing helps, not the clock.
    QCOMPARE(budget.waitForRate(later), qint64(-1));
    budget.noteClosed();
    QVERIFY(budget.roomWithoutGesture(later) || open > PopupBudget::openWithoutGesture);
    QVERIFY(budget.roomAtAll());
}

QTEST_APPLESS_MAIN(tst_PopupBudget)
#include "tst_popupbudget.moc"
