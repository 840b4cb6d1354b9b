/*
 * Tracking a window and losing it both change the budget and end in update(), which announces the
 * room and, while only the rate stands in the way, arms a one-shot timer to run again.
 */
#include "popupgate.h"

#include <QTimer>

PopupGate::PopupGate(QObject *parent) : QObject(parent), m_rate(new QTimer(this))
{
    m_clock.start();
    m_rate->setSingleShot(true);
    connect(m_rate, &QTimer::timeout, this, &PopupGate::update);
}

void PopupGate::track(QObject *window)
{
    m_budget.noteOpened(m_clock.elapsed());
    connect(window, &QObject::destroyed, this, [this] {
        m_budget.noteClosed();
        update();
    });
    update();
}

void PopupGate::update()
{
    const qint64 now = m_clock.elapsed();
    const bool room = m_budget.roomWithoutGesture(now);
    emit roomChanged(room);
    // m_held still carries the previous answer here, so held() marks only the change from room to
    // none.
    if (!room && !m_held)
        emit held(m_budget.openCount());
    m_held = !room;
    const qint64 wait = m_budget.waitForRate(now);
    if (wait >= 0)
        m_rate->start(int(wait) + 1);
}
