/*
 * Each change restarts one timer; its expiry, or a change past the maximum wait, leads to
 * saveIfPending(), which ends the burst and calls the parent's save() synchronously. The running
 * timer itself marks unsaved changes.
 */
#include "autosaver.h"

#include "cookies/cookieslogging.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimerEvent>

AutoSaver::AutoSaver(QObject *parent) : QObject(parent)
{
}

AutoSaver::~AutoSaver()
{
    // Too late to save here: a parent deleting its children has already run its own destructor
    // body.
    if (m_delayTimer.isActive())
        qCWarning(lcCookies, "AutoSaver: still active when destroyed, changes not saved.");
}

void AutoSaver::setClock(const Clock &clock)
{
    m_now = clock ? clock : Clock(&AutoSaver::monotonicNow);
}

void AutoSaver::setIntervals(int delayMs, int maxWaitMs)
{
    m_delay = delayMs;
    m_maxWait = maxWaitMs;
}

void AutoSaver::changeOccurred()
{
    const qint64 t = m_now();
    if (m_pendingSince < 0)
        m_pendingSince = t;
    // With the defaults, changes every 2000 ms from 0 postpone the save until the one at 16000,
    // which runs it at once.
    if (t - m_pendingSince > m_maxWait) {
        saveIfPending();
        return;
    }
    m_lastChange = t;
    m_delayTimer.start(m_delay, this);
}

void AutoSaver::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_delayTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // Coarse timers may fire a little early; the save is due only once the delay has passed.
    const qint64 remaining = m_delay - (m_now() - m_lastChange);
    if (remaining > 0)
        m_delayTimer.start(int(remaining), this);
    else
        saveIfPending();
}

void AutoSaver::saveIfPending()
{
    if (!m_delayTimer.isActive())
        return;
    // Reset before the call, so a change reported during save() starts a new burst.
    m_delayTimer.stop();
    m_pendingSince = -1;
    if (!parent() || !QMetaObject::invokeMethod(parent(), "save", Qt::DirectConnection))
        qCWarning(lcCookies, "AutoSaver: error invoking slot save() on parent");
}

qint64 AutoSaver::monotonicNow()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}
