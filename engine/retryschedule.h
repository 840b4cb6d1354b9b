#ifndef RETRYSCHEDULE_H
#define RETRYSCHEDULE_H

#include <QObject>
#include <QTimer>

// When a window whose load failed tries the address again by itself: after 2, 4 and 8 seconds,
// then every 15, until a load succeeds, with a tick each second for the error page's countdown.
// Off until switched on (the main window); each engine's error-page controller starts it and
// does the retry.
class RetrySchedule : public QObject
{
    Q_OBJECT
public:
    explicit RetrySchedule(QObject *parent = nullptr);

    void setAutomatic(bool on) { m_automatic = on; }
    // Tests shorten the clock: the length of one of the schedule's seconds, in ms.
    void setSecondLength(int milliseconds) { m_secondLength = milliseconds; }
    // `seconds` of the schedule's clock, in ms.
    int milliseconds(int seconds) const { return seconds * m_secondLength; }

    // The wait before the next retry, counting this failure, or -1 for none (switched off, or
    // a failure that trying again cannot help).
    int next(bool retriable);
    // Starts the wait and the countdown; nothing for `seconds` < 0.
    void start(int seconds);
    void stop();
    bool isScheduled() const { return m_retryTimer.isActive(); }
    // A load succeeded: the next failure waits the shortest time again.
    void succeeded() { m_failures = 0; }

    // Seconds before the automatic retry after `failures` failures in a row: 2, 4, 8, then
    // every 15.
    static int delaySeconds(int failures);
    // How long a first load (or one from the error page) may go without an answer.
    static int answerTimeoutSeconds() { return 30; }

signals:
    void due();
    // Each second of the wait: the whole seconds left, at least 1.
    void countdown(int secondsLeft);

private:
    void tick();

    QTimer m_retryTimer;
    QTimer m_countdownTimer;
    int m_failures = 0;
    int m_secondLength = 1000;
    bool m_automatic = false;
};

#endif // RETRYSCHEDULE_H
