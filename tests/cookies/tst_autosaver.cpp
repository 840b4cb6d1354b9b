/*
 * Checks when an AutoSaver calls its owner's save() after reported changes, and what it does when
 * idle, destroyed early or given an owner without save(). The timing cases step a millisecond
 * counter that the test loop, the saver's clock and the recording Owner share by pointer, so no
 * real time passes. The others use the real timer or call saveIfPending(). init() and cleanup()
 * wrap each case in a handler that collects warnings, so a case can assert silence too.
 */
#include "cookies/autosaver.h"

#include <QRegularExpression>
#include <QTimerEvent>
#include <QtTest>

namespace {

class Owner : public QObject
{
    Q_OBJECT
public:
    explicit Owner(const qint64 *clock = nullptr) : clock(clock) { }
    // Must stay invokable, since the saver reaches it by name. Without a clock it records -1, and
    // just the number of saves counts.
    Q_INVOKABLE void save() { saves.append(clock ? *clock : -1); }

    const qint64 *clock;
    QList<qint64> saves;
};

// Runs the saver on a clock the test moves; firing the timer lets the saver decide whether its
// delay has passed, as it does when a real timer fires.
class SteppedSaver : public AutoSaver
{
public:
    SteppedSaver(QObject *owner, const qint64 *clock) : AutoSaver(owner)
    {
        setClock([clock] { return *clock; });
    }
    void fire()
    {
        // Without a pending save there is no timer whose id could be delivered.
        if (!isPending())
            return;
        QTimerEvent event(pendingTimerId());
        timerEvent(&event);
    }
};

QStringList capturedWarnings;
QtMessageHandler previousHandler = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        capturedWarnings.append(message);
    // The replaced handler is QtTest's own; passing messages on keeps QTest::ignoreMessage()
    // working.
    previousHandler(type, context, message);
}

} // namespace

Q_DECLARE_METATYPE(QList<qint64>)

class tst_AutoSaver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void saveTimes_data();
    void saveTimes();
    void realTimerSaves();
    void saveIfPendingSavesOnce();
    void idleIsSilent();
    void destroyedWhilePendingWarns();
    void ownerWithoutSave();
};

void tst_AutoSaver::init()
{
    capturedWarnings.clear();
    previousHandler = qInstallMessageHandler(captureWarnings);
}

void tst_AutoSaver::cleanup()
{
    qInstallMessageHandler(previousHandler);
}

void tst_AutoSaver::saveTimes_data()
{
    QTest::addColumn<QList<qint64>>("changes");
    QTest::addColumn<QList<qint64>>("expectedSaves");

    QTest::newRow("single-change") << QList<qint64> {0} << QList<qint64> {3000};
    QTest::newRow("burst-0-2-4") << QList<qint64> {0, 2000, 4000} << QList<qint64> {7000};
    // Changes 2000 apart keep restarting the 3000 delay. 14000 is within 15000 of the first
    // change, 16000 is past it and saves at once; 18000 opens a new burst, saved at 21000.
    QTest::newRow("every-2s-forces-at-16s")
            << QList<qint64> {0, 2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000}
            << QList<qint64> {16000, 21000};
    // The limit is strict: at exactly 15000 the delay restarts and gives 18000, while 15001 saves
    // in that same step.
    QTest::newRow("exactly-15000-does-not-force")
            << QList<qint64> {0, 2500, 5000, 7500, 10000, 12500, 15000} << QList<qint64> {18000};
    QTest::newRow("15001-forces") << QList<qint64> {0, 2500, 5000, 7500, 10000, 12500, 15001}
                                  << QList<qint64> {15001};
    QTest::newRow("two-separate-bursts")
            << QList<qint64> {0, 1000, 10000} << QList<qint64> {4000, 13000};
}

void tst_AutoSaver::saveTimes()
{
    QFETCH(QList<qint64>, changes);
    QFETCH(QList<qint64>, expectedSaves);

    qint64 clock = 0;
    Owner owner(&clock);
    auto *saver = new SteppedSaver(&owner, &clock);
    // The change comes before the timer within a step, so a forced save bears the time of its
    // change. Running on to 40000 would expose a surplus save after 21000.
    for (clock = 0; clock <= 40000; ++clock) {
        if (changes.contains(clock))
            saver->changeOccurred();
        saver->fire();
    }
    QCOMPARE(owner.saves, expectedSaves);
    QVERIFY(!saver->isPending());
    QVERIFY2(capturedWarnings.isEmpty(), qPrintable(capturedWarnings.join(QLatin1Char('\n'))));
}

void tst_AutoSaver::realTimerSaves()
{
    Owner owner;
    AutoSaver saver(&owner);
    saver.setIntervals(20, 100);
    saver.changeOccurred();
    saver.changeOccurred();
    QVERIFY(saver.isPending());
    QTRY_COMPARE(owner.saves.size(), 1);
    QVERIFY(!saver.isPending());
}

void tst_AutoSaver::saveIfPendingSavesOnce()
{
    Owner owner;
    AutoSaver saver(&owner);
    saver.changeOccurred();
    saver.saveIfPending();
    QCOMPARE(owner.saves.size(), 1);
    QVERIFY(!saver.isPending());
    saver.saveIfPending();
    QCOMPARE(owner.saves.size(), 1);
}

void tst_AutoSaver::idleIsSilent()
{
    Owner owner;
    {
        AutoSaver saver(&owner);
        saver.saveIfPending();
    }
    QVERIFY(owner.saves.isEmpty());
    QVERIFY2(capturedWarnings.isEmpty(), qPrintable(capturedWarnings.join(QLatin1Char('\n'))));
}

void tst_AutoSaver::destroyedWhilePendingWarns()
{
    Owner owner;
    {
        AutoSaver saver(&owner);
        saver.changeOccurred();
        // Registered before the scope closes, because the destructor gives the warning.
        QTest::ignoreMessage(QtWarningMsg,
                             "AutoSaver: still active when destroyed, changes not saved.");
    }
    QVERIFY(owner.saves.isEmpty());
}

void tst_AutoSaver::ownerWithoutSave()
{
    QObject owner;
    AutoSaver saver(&owner);
    saver.changeOccurred();
    // Qt's own warning comes first, then the saver's. The pending state must clear although the
    // call failed.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("QMetaObject::invokeMethod: No such method"));
    QTest::ignoreMessage(QtWarningMsg, "AutoSaver: error invoking slot save() on parent");
    saver.saveIfPending();
    QVERIFY(!saver.isPending());
}

QTEST_GUILESS_MAIN(tst_AutoSaver)
#include "tst_autosaver.moc"
