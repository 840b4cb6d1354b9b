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
    if (delayTimer.isActive())
        qCWarning(lcCookies, "AutoSaver: still active when destroyed, changes not saved.");
}

void AutoSaver::setClock(const Clock &clock)
{
    now = clock ? clock : Clock(&AutoSaver::monotonicNow);
}

void AutoSaver::setIntervals(int delayMs, int maxWaitMs)
{
    delay = delayMs;
    maxWait = maxWaitMs;
}

void AutoSaver::changeOccurred()
{
    const qint64 t = now();
    if (pendingSince < 0)
        pendingSince = t;
    if (t - pendingSince > maxWait) {
        saveIfPending();
        return;
    }
    lastChange = t;
    delayTimer.start(delay, this);
}

void AutoSaver::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != delayTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // Coarse timers may fire a little early; the save is due only once the delay has passed.
    const qint64 remaining = delay - (now() - lastChange);
    if (remaining > 0)
        delayTimer.start(int(remaining), this);
    else
        saveIfPending();
}

void AutoSaver::saveIfPending()
{
    if (!delayTimer.isActive())
        return;
    delayTimer.stop();
    pendingSince = -1;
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
