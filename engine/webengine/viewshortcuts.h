#ifndef VIEWSHORTCUTS_H
#define VIEWSHORTCUTS_H

#include "engine/viewkeys.h"

#include <QObject>
#include <QPointer>

class FindBar;
class QWebEngineView;

// The keys every program window answers, script-opened ones included: F5 reloads (retrying a
// failed address), Ctrl+F opens the find bar, Ctrl + / Ctrl − / Ctrl 0 zoom the page, and F12
// opens the developer tools where they are switched on.
//
// As on QtWebKit, the page's own key handlers come first: a key typed into the page goes to
// it, and the shell acts on what the page's handlers left alone (no preventDefault), as its
// KeyReporter tells. Keys typed into the view itself, with no page to hand them to, are the
// shell's at once.
class ViewShortcuts : public QObject
{
    Q_OBJECT
public:
    explicit ViewShortcuts(QWebEngineView *view);

    FindBar *findBar();
    // Off unless called: F12 opens the developer tools.
    void enableInspector() { m_inspectorEnabled = true; }
    bool isInspectorEnabled() const { return m_inspectorEnabled; }
    // Shows the developer tools of the view's page in a window of their own; nothing while
    // they are off. They are reached through the page alone, never through a debugging port.
    void openInspector();
    QWebEngineView *inspector() const { return m_inspector; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QObject *object);
    void act(ViewKeys::Action action);

    QWebEngineView *m_view = nullptr;
    FindBar *m_findBar = nullptr;
    QPointer<QWebEngineView> m_inspector;
    ViewKeys m_keys;
    bool m_inspectorEnabled = false;
};

#endif // VIEWSHORTCUTS_H
