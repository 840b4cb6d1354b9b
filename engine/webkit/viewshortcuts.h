#ifndef VIEWSHORTCUTS_H
#define VIEWSHORTCUTS_H

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWebInspector>

class FindBar;
class QKeyEvent;
class QWebView;

// The keys every program window answers, script-opened ones included: F5 reloads (retrying a
// failed address), Ctrl+F opens the find bar, Ctrl + / Ctrl − / Ctrl 0 zoom the page, and F12
// opens the web inspector where it is switched on. The page sees each key first: the shell acts
// only on a key the page did not take (a keydown handler that calls preventDefault keeps it).
class ViewShortcuts : public QObject
{
    Q_OBJECT
public:
    explicit ViewShortcuts(QWebView *view);

    FindBar *findBar();
    // Off unless called: the page gets the engine's developer extras and F12 opens the
    // inspector.
    void enableInspector();
    bool isInspectorEnabled() const { return m_inspectorEnabled; }
    // Shows the inspector on the view's page (a window of its own); nothing while it is off.
    void openInspector();
    QWebInspector *inspector() const { return m_inspector; }

    // The zoom steps, smallest to largest; 1.0 is among them.
    static QList<qreal> zoomLevels();
    // The next step from `current` up (or down); the same value at either end.
    static qreal nextZoom(qreal current, bool larger);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Handler = void (ViewShortcuts::*)();
    struct Binding
    {
        QList<QKeySequence> keys;
        Handler handler;
    };

    Handler handlerFor(const QKeyEvent *event) const;
    void reload();
    void openFindBar();
    void zoomIn();
    void zoomOut();
    void zoomReset();

    QWebView *m_view = nullptr;
    FindBar *m_findBar = nullptr;
    QPointer<QWebInspector> m_inspector;
    QList<Binding> m_bindings;
    bool m_inspectorEnabled = false;
};

#endif // VIEWSHORTCUTS_H
