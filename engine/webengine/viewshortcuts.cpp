#include "viewshortcuts.h"

#include "engine/webengine/findbar.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

ViewShortcuts::ViewShortcuts(QWebEngineView *view) : QObject(view), m_view(view)
{
    // On most keyboards "+" needs Shift; Ctrl and the key beside it mean the same.
    QList<QKeySequence> larger = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    larger << QKeySequence(Qt::CTRL + Qt::Key_Equal);
    m_bindings = {{{QKeySequence(Qt::Key_F5)}, &ViewShortcuts::reload},
                  {QKeySequence::keyBindings(QKeySequence::Find), &ViewShortcuts::openFindBar},
                  {larger, &ViewShortcuts::zoomIn},
                  {QKeySequence::keyBindings(QKeySequence::ZoomOut), &ViewShortcuts::zoomOut},
                  {{QKeySequence(Qt::CTRL + Qt::Key_0)}, &ViewShortcuts::zoomReset},
                  {{QKeySequence(Qt::Key_F12)}, &ViewShortcuts::openInspector}};
    // The keys reach the engine's own child widget (the view's focus proxy), which the engine
    // makes when it draws the page and again after its renderer restarts.
    watch(view);
    for (QObject *child : view->children())
        watch(child);
}

void ViewShortcuts::watch(QObject *object)
{
    if (object->isWidgetType())
        object->installEventFilter(this);
}

FindBar *ViewShortcuts::findBar()
{
    if (!m_findBar)
        m_findBar = new FindBar(m_view);
    return m_findBar;
}

void ViewShortcuts::openInspector()
{
    if (!m_inspectorEnabled)
        return;
    if (!m_inspector) {
        // A window of its own that goes with the view.
        m_inspector = new QWebEngineView(m_view);
        m_inspector->setWindowFlags(Qt::Window);
        m_inspector->setWindowTitle(QStringLiteral("检查 - ") + m_view->windowTitle());
        m_inspector->resize(900, 600);
        auto *tools = new QWebEnginePage(m_view->page()->profile(), m_inspector);
        m_inspector->setPage(tools);
        m_view->page()->setDevToolsPage(tools);
    }
    m_inspector->show();
    m_inspector->raise();
    m_inspector->activateWindow();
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

bool ViewShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child != m_findBar && child != m_inspector)
            watch(child);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    // Keys typed into the find bar are its own.
    if (m_findBar && watched->isWidgetType()
        && m_findBar->isAncestorOf(static_cast<QWidget *>(watched)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Handler handler = handlerFor(key);
    if (!handler)
        return false;
    (this->*handler)();
    key->accept();
    return true;
}

ViewShortcuts::Handler ViewShortcuts::handlerFor(const QKeyEvent *event) const
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QList<QKeySequence> pressed {QKeySequence(event->key() | int(modifiers))};
    // A "+" typed with Shift is the "+" of the zoom keys.
    if (event->key() == Qt::Key_Plus && (modifiers & Qt::ShiftModifier))
        pressed << QKeySequence(event->key() | int(modifiers & ~Qt::ShiftModifier));
    for (const Binding &binding : m_bindings) {
        if (binding.handler == &ViewShortcuts::openInspector && !m_inspectorEnabled)
            continue;
        for (const QKeySequence &sequence : pressed) {
            if (binding.keys.contains(sequence))
                return binding.handler;
        }
    }
    return nullptr;
}

void ViewShortcuts::reload()
{
    // Through the page's action, so that the error page retries the address that failed.
    m_view->page()->triggerAction(QWebEnginePage::Reload);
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
