#ifndef VIEWSHORTCUTS_H
#define VIEWSHORTCUTS_H

#include <QObject>

class FindBar;
class QWebView;

// The keys every program window answers, script-opened ones included: F5 reloads (retrying a
// failed address), Ctrl+F opens the find bar, Ctrl + / Ctrl − / Ctrl 0 zoom the page.
class ViewShortcuts : public QObject
{
    Q_OBJECT
public:
    explicit ViewShortcuts(QWebView *view);

    FindBar *findBar();
    // The zoom steps, smallest to largest; 1.0 is among them.
    static QList<qreal> zoomLevels();
    // The next step from `current` up (or down); the same value at either end.
    static qreal nextZoom(qreal current, bool larger);

private:
    void addShortcut(const QList<QKeySequence> &keys, void (ViewShortcuts::*slot)());
    void reload();
    void openFindBar();
    void zoomIn();
    void zoomOut();
    void zoomReset();

    QWebView *m_view = nullptr;
    FindBar *m_findBar = nullptr;
};

#endif // VIEWSHORTCUTS_H
