#include "viewshortcuts.h"

#include "engine/webkit/findbar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWebInspector>
#include <QWebSettings>
#include <QWebView>

#include <algorithm>

ViewShortcuts::ViewShortcuts(QWebView *view) : QObject(view), m_view(view)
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
    // Keys, not shortcuts: a shortcut fires before the page has seen the key.
    view->installEventFilter(this);
}

FindBar *ViewShortcuts::findBar()
{
    if (!m_findBar)
        m_findBar = new FindBar(m_view);
    return m_findBar;
}

void ViewShortcuts::enableInspector()
{
    m_inspectorEnabled = true;
    // On this page only: other windows keep the engine's extras (its "Inspect" entry) off.
    m_view->page()->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
}

void ViewShortcuts::openInspector()
{
    if (!m_inspectorEnabled)
        return;
    if (!m_inspector) {
        // A window of its own that goes with the view.
        m_inspector = new QWebInspector(m_view);
        m_inspector->setWindowFlags(Qt::Window);
        m_inspector->setWindowTitle(QStringLiteral("检查 - ") + m_view->windowTitle());
        m_inspector->resize(900, 600);
        m_inspector->installEventFilter(this);
        m_inspector->setPage(m_view->page());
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
    if (watched == m_inspector && event->type() == QEvent::ChildAdded) {
        // When the inspector goes, the engine turns its own page view into a window of its own
        // whose page is already gone, deleted only by the event loop: whatever walks the
        // windows before that meets a dead page. It goes with the inspector instead.
        const QPointer<QObject> child(static_cast<QChildEvent *>(event)->child());
        connect(m_inspector, &QObject::destroyed, m_inspector, [child] { delete child.data(); });
        return false;
    }
    if (watched != m_view || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Handler handler = handlerFor(key);
    if (!handler)
        return false;
    // The key goes to the page first; the view accepts it only when the page took it. A key
    // that a child with the focus (the find bar) declined is the shell's alone.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus == m_view || !m_view->isAncestorOf(focus)) {
        const QPointer<ViewShortcuts> alive(this);
        key->ignore();
        static_cast<QObject *>(m_view)->event(key);
        // The page's handler may have closed its window.
        if (!alive || key->isAccepted())
            return true;
    }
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
