#include "viewshortcuts.h"

#include "engine/findbar.h"
#include "engine/webengine/keyreporter.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

ViewShortcuts::ViewShortcuts(QWebEngineView *view) : QObject(view), m_view(view)
{
    // What the page's own handlers left alone comes back from the page.
    connect(KeyReporter::of(view->page()), &KeyReporter::keyLeft, this,
            [this](int key, Qt::KeyboardModifiers modifiers) {
                const QKeyEvent left(QEvent::KeyPress, key, modifiers);
                const ViewKeys::Action action = m_keys.actionFor(&left, m_inspectorEnabled);
                if (action != ViewKeys::None)
                    act(action);
            });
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
        m_findBar = new FindBar(
                m_view,
                [this](const QString &text, bool backward, const std::function<void(bool)> &found) {
                    // An empty text ends the search and its highlighting.
                    if (text.isEmpty()) {
                        m_view->findText(QString());
                        return;
                    }
                    // The engine highlights every match itself and wraps around the page.
                    QWebEnginePage::FindFlags flags;
                    if (backward)
                        flags |= QWebEnginePage::FindBackward;
                    m_view->findText(text, flags, found);
                });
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
    // The engine may make a new window's drawing widget in its opener's view and move it to
    // the new window: from then on its keys are that window's.
    if (watched != m_view && !m_view->isAncestorOf(static_cast<QWidget *>(watched)))
        return false;
    // Keys typed into the find bar are its own.
    if (m_findBar && watched->isWidgetType()
        && m_findBar->isAncestorOf(static_cast<QWidget *>(watched)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const ViewKeys::Action action = m_keys.actionFor(key, m_inspectorEnabled);
    if (action == ViewKeys::None)
        return false;
    // Typed into the page: its own handlers come first, and the page tells what they left.
    if (watched == m_view->focusProxy()
        && m_view->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled))
        return false;
    act(action);
    key->accept();
    return true;
}

void ViewShortcuts::act(ViewKeys::Action action)
{
    switch (action) {
    case ViewKeys::Reload:
        // Through the page's action, so that the error page retries the address that failed.
        m_view->page()->triggerAction(QWebEnginePage::Reload);
        break;
    case ViewKeys::Find:
        findBar()->open();
        break;
    case ViewKeys::ZoomIn:
    case ViewKeys::ZoomOut:
    case ViewKeys::ZoomReset:
        m_view->setZoomFactor(ViewKeys::zoomAfter(action, m_view->zoomFactor()));
        break;
    case ViewKeys::Inspector:
        openInspector();
        break;
    case ViewKeys::None:
        break;
    }
}
