#ifndef AUTOSAVER_H
#define AUTOSAVER_H

#include <QBasicTimer>
#include <QObject>

#include <functional>

// Turns a stream of change notifications into few writes: the parent's invokable save() runs
// a short delay after the last change of a burst, or at once when a change arrives long after
// the first one that is still unsaved.
class AutoSaver : public QObject
{
    Q_OBJECT
public:
    // Milliseconds on a monotonic clock; only differences are used.
    using Clock = std::function<qint64()>;

    static constexpr int defaultDelay = 3000;
    static constexpr int defaultMaxWait = 15000;

    explicit AutoSaver(QObject *parent);
    ~AutoSaver() override;

    // Tests run the saver on their own clock and intervals.
    void setClock(const Clock &clock);
    void setIntervals(int delayMs, int maxWaitMs);

    bool isPending() const { return m_delayTimer.isActive(); }
    void saveIfPending();

public slots:
    void changeOccurred();

protected:
    void timerEvent(QTimerEvent *event) override;
    int pendingTimerId() const { return m_delayTimer.timerId(); }

private:
    static qint64 monotonicNow();

    QBasicTimer m_delayTimer;
    // A monotonic clock, not the time of day: a clock change or midnight must not shift saves.
    qint64 m_pendingSince = -1;
    qint64 m_lastChange = 0;
    int m_delay = defaultDelay;
    int m_maxWait = defaultMaxWait;
    Clock m_now = &AutoSaver::monotonicNow;
};

#endif // AUTOSAVER_H
