#ifndef POPUPGATE_H
#define POPUPGATE_H

#include "engine/popupbudget.h"

#include <QElapsedTimer>
#include <QObject>

class QTimer;

// Keeps one view's PopupBudget against the clock: counts the windows it is handed until they
// are gone, and says when the engine's own popup check must let windows through without a
// gesture or hold them, again by itself once the rate allows.
class PopupGate : public QObject
{
    Q_OBJECT

public:
    explicit PopupGate(QObject *parent = nullptr);

    bool roomAtAll() const { return m_budget.roomAtAll(); }
    int openCount() const { return m_budget.openCount(); }
    // A window the view's pages opened, counted until it is destroyed.
    void track(QObject *window);
    // Tells roomChanged() of the room there is now.
    void update();

signals:
    void roomChanged(bool roomWithoutGesture);
    // Once each time the room without a gesture runs out.
    void held(int openWindows);

private:
    PopupBudget m_budget;
    QElapsedTimer m_clock;
    QTimer *m_rate = nullptr;
    bool m_held = false;
};

#endif // POPUPGATE_H
