#ifndef POPUPBUDGET_H
#define POPUPBUDGET_H

#include <QString>
#include <QtGlobal>

#include <deque>

// How many windows one view's pages may open. Without a user gesture: 5 in any second and 20
// open at once; with one, any number a second, but never more than 40 open at once. A flood of
// window.open calls otherwise made a window each (on QtWebEngine some 30 MB apiece). Times are
// the caller's monotonic clock in milliseconds.
class PopupBudget
{
public:
    static constexpr int perSecondWithoutGesture = 5;
    static constexpr int openWithoutGesture = 20;
    static constexpr int openAtMost = 40;

    void noteOpened(qint64 now);
    void noteClosed();
    int openCount() const { return m_open; }

    // Whether a window opened without a gesture may come now.
    bool roomWithoutGesture(qint64 now) const;
    // Whether any window may come now, a gesture's included.
    bool roomAtAll() const { return m_open < openAtMost; }
    // How long until the rate lets another window come without a gesture; -1 when the rate is
    // not what holds it (there is room, or too many are open).
    qint64 waitForRate(qint64 now) const;

    // Page script for a frame of another origin than its top document: its window.open (and
    // document.open with a window's arguments) opens nothing without a user gesture in that
    // frame. `checkOrigin`: the script itself finds out whether it runs in such a frame.
    static QString frameGuardScript(bool checkOrigin);

private:
    void forget(qint64 now) const;

    int m_open = 0;
    // When the windows of the last second opened, oldest first.
    mutable std::deque<qint64> m_recent;
};

#endif // POPUPBUDGET_H
