/*
 * Two timers run one wait: a single shot that ends in due() and a repeating one that drives
 * countdown(). next() counts a failure and gives its delay, which start() takes; a -1 makes
 * start() do nothing.
 */
#include "retryschedule.h"

RetrySchedule::RetrySchedule(QObject *parent) : QObject(parent)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        m_countdownTimer.stop();
        emit due();
    });
    connect(&m_countdownTimer, &QTimer::timeout, this, &RetrySchedule::tick);
}

int RetrySchedule::next(bool retriable)
{
    // A failure answered with -1 is not counted, so it does not lengthen later waits.
    if (!m_automatic || !retriable)
        return -1;
    return delaySeconds(m_failures++);
}

void RetrySchedule::start(int seconds)
{
    if (seconds < 0)
        return;
    m_retryTimer.start(milliseconds(seconds));
    m_countdownTimer.start(m_secondLength);
}

void RetrySchedule::stop()
{
    m_retryTimer.stop();
    m_countdownTimer.stop();
}

int RetrySchedule::delaySeconds(int failures)
{
    if (failures <= 0)
        return 2;
    // One failure gives 2 << 1 = 4, two give 2 << 2 = 8; the cap also keeps the shift small
    // however long the failures go on.
    return failures >= 3 ? 15 : 2 << failures;
}

void RetrySchedule::tick()
{
    if (!m_retryTimer.isActive()) {
        m_countdownTimer.stop();
        return;
    }
    // The tick and the retry were started together: the tick lands on a whole second.
    emit countdown(qMax(qRound(double(m_retryTimer.remainingTime()) / m_secondLength), 1));
}
