#ifndef VIEWKEYS_H
#define VIEWKEYS_H

#include <QKeySequence>
#include <QList>

class QKeyEvent;

// The keys every program window answers and the zoom steps they move through: F5 reloads,
// Ctrl+F finds, Ctrl + / Ctrl − / Ctrl 0 zoom, F12 opens the inspector where it is switched
// on. Each engine's view decides when a key is the shell's and carries the action out.
class ViewKeys
{
public:
    enum Action { None, Reload, Find, ZoomIn, ZoomOut, ZoomReset, Inspector };

    ViewKeys();

    // What a pressed key asks for; None where it is no key of the shell's (F12 while the
    // inspector is off included).
    Action actionFor(const QKeyEvent *event, bool inspectorEnabled) const;

    // The zoom steps, smallest to largest; 1.0 is among them.
    static QList<qreal> zoomLevels();
    // The next step from `current` up (or down); the same value at either end.
    static qreal nextZoom(qreal current, bool larger);
    // The zoom factor after a zoom action, from `current`.
    static qreal zoomAfter(Action action, qreal current);

private:
    struct Binding
    {
        QList<QKeySequence> keys;
        Action action;
    };

    QList<Binding> m_bindings;
};

#endif // VIEWKEYS_H
