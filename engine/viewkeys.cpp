/*
 * Turns key presses into actions and works out the zoom factor that an action leads to. The
 * constructor fills a table of key sequences for each action, and actionFor() looks a press up in
 * it. zoomAfter() takes such an action and steps through zoomLevels() by way of nextZoom(). The
 * zoom functions hold no state: the current factor comes in and the new one goes out.
 */
#include "viewkeys.h"

#include <QKeyEvent>

#include <algorithm>

ViewKeys::ViewKeys()
{
    // On most keyboards "+" needs Shift; Ctrl and the key beside it mean the same.
    QList<QKeySequence> larger = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    larger << QKeySequence(Qt::CTRL + Qt::Key_Equal);
    m_bindings = {{{QKeySequence(Qt::Key_F5)}, Reload},
                  {QKeySequence::keyBindings(QKeySequence::Find), Find},
                  {larger, ZoomIn},
                  {QKeySequence::keyBindings(QKeySequence::ZoomOut), ZoomOut},
                  {{QKeySequence(Qt::CTRL + Qt::Key_0)}, ZoomReset},
                  {{QKeySequence(Qt::Key_F12)}, Inspector}};
}

ViewKeys::Action ViewKeys::actionFor(const QKeyEvent *event, bool inspectorEnabled) const
{
    // Without the keypad flag, Ctrl and the keypad's "+" match the same binding as the main keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QList<QKeySequence> pressed {QKeySequence(event->key() | int(modifiers))};
    // A "+" typed with Shift is the "+" of the zoom keys.
    if (event->key() == Qt::Key_Plus && (modifiers & Qt::ShiftModifier))
        pressed << QKeySequence(event->key() | int(modifiers & ~Qt::ShiftModifier));
    for (const Binding &binding : m_bindings) {
        if (binding.action == Inspector && !inspectorEnabled)
            continue;
        for (const QKeySequence &sequence : pressed) {
            if (binding.keys.contains(sequence))
                return binding.action;
        }
    }
    return None;
}

QList<qreal> ViewKeys::zoomLevels()
{
    return {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
}

qreal ViewKeys::nextZoom(qreal current, bool larger)
{
    const QList<qreal> levels = zoomLevels();
    // A factor set from elsewhere (between two steps) moves to the nearest step beyond it.
    const qreal slack = 0.001;
    // The slack absorbs rounding: a 1.1 held as 1.0999999 goes up to 1.25 instead of "up" to 1.1.
    // From 1.2 the steps are 1.25 and 1.1.
    if (larger) {
        for (qreal level : levels) {
            if (level > current + slack)
                return level;
        }
        // A factor already above the last step, such as 4.0, stays put; enlarging must not shrink
        // it to 3.0.
        return std::max(current, levels.last());
    }
    for (auto it = levels.crbegin(); it != levels.crend(); ++it) {
        if (*it < current - slack)
            return *it;
    }
    return std::min(current, levels.first());
}

qreal ViewKeys::zoomAfter(Action action, qreal current)
{
    switch (action) {
    case ZoomIn:
        return nextZoom(current, true);
    case ZoomOut:
        return nextZoom(current, false);
    case ZoomReset:
        return 1.0;
    // Actions that are not about zoom leave the factor alone.
    default:
        return current;
    }
}
