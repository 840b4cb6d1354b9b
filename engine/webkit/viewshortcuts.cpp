#include "viewshortcuts.h"

#include "engine/webkit/findbar.h"

#include <QAction>
#include <QKeySequence>
#include <QWebView>

#include <algorithm>

ViewShortcuts::ViewShortcuts(QWebView *view) : QObject(view), m_view(view)
{
    addShortcut({QKeySequence(Qt::Key_F5)}, &ViewShortcuts::reload);
    addShortcut(QKeySequence::keyBindings(QKeySequence::Find), &ViewShortcuts::openFindBar);
    // On most keyboards "+" needs Shift; Ctrl and the key beside it mean the same.
    QList<QKeySequence> larger = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    larger << QKeySequence(Qt::CTRL + Qt::Key_Equal);
    addShortcut(larger, &ViewShortcuts::zoomIn);
    addShortcut(QKeySequence::keyBindings(QKeySequence::ZoomOut), &ViewShortcuts::zoomOut);
    addShortcut({QKeySequence(Qt::CTRL + Qt::Key_0)}, &ViewShortcuts::zoomReset);
}

FindBar *ViewShortcuts::findBar()
{
    if (!m_findBar)
        m_findBar = new FindBar(m_view);
    return m_findBar;
}

QList<qreal> ViewShortcuts::zoomLevels()
{
    return {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
}

qreal ViewShortcuts::nextZoom(qreal current, bool larger)
{
    const QList<qreal> levels = zoomLevels();
    // A factor set from elsewhere (between two steps) moves to the nearest step beyond it.
    const qreal slack = 0.001;
    if (larger) {
        for (qreal level : levels) {
            if (level > current + slack)
                return level;
        }
        return std::max(current, levels.last());
    }
    for (auto it = levels.crbegin(); it != levels.crend(); ++it) {
        if (*it < current - slack)
            return *it;
    }
    return std::min(current, levels.first());
}

void ViewShortcuts::addShortcut(const QList<QKeySequence> &keys, void (ViewShortcuts::*slot)())
{
    // Actions of the view, not of a window: each window has its own, and a key pressed in a
    // dialog above it does not reach them.
    auto *action = new QAction(m_view);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, slot);
    m_view->addAction(action);
}

void ViewShortcuts::reload()
{
    m_view->reload();
}

void ViewShortcuts::openFindBar()
{
    findBar()->open();
}

void ViewShortcuts::zoomIn()
{
    m_view->setZoomFactor(nextZoom(m_view->zoomFactor(), true));
}

void ViewShortcuts::zoomOut()
{
    m_view->setZoomFactor(nextZoom(m_view->zoomFactor(), false));
}

void ViewShortcuts::zoomReset()
{
    m_view->setZoomFactor(1.0);
}
