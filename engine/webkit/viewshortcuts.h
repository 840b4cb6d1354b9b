#ifndef VIEWSHORTCUTS_H
#define VIEWSHORTCUTS_H

#include "engine/viewkeys.h"

#include <QObject>
#include <QPointer>
#include <QWebInspector>

class FindBar;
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void act(ViewKeys::Action action);

    QWebView *m_view = nullptr;
    FindBar *m_findBar = nullptr;
    QPointer<QWebInspector> m_inspector;
    ViewKeys m_keys;
    bool m_inspectorEnabled = false;
};

#endif // VIEWSHORTCUTS_H
