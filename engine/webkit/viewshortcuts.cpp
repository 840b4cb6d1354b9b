#include "viewshortcuts.h"

#include "engine/findbar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWebInspector>
#include <QWebSettings>
#include <QWebView>

ViewShortcuts::ViewShortcuts(QWebView *view) : QObject(view), m_view(view)
{
    // Keys, not shortcuts: a shortcut fires before the page has seen the key.
    view->installEventFilter(this);
}

FindBar *ViewShortcuts::findBar()
{
    if (!m_findBar)
        m_findBar = new FindBar(
                m_view,
                [this](const QString &text, bool backward, const std::function<void(bool)> &found) {
                    // Highlighting is redone for every text: the marks of the last one must go.
                    m_view->findText(QString(), QWebPage::HighlightAllOccurrences);
                    if (text.isEmpty())
                        return;
                    m_view->findText(text, QWebPage::HighlightAllOccurrences);
                    QWebPage::FindFlags flags = QWebPage::FindWrapsAroundDocument;
                    if (backward)
                        flags |= QWebPage::FindBackward;
                    found(m_view->findText(text, flags));
                });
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
    const ViewKeys::Action action = m_keys.actionFor(key, m_inspectorEnabled);
    if (action == ViewKeys::None)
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
    act(action);
    key->accept();
    return true;
}

void ViewShortcuts::act(ViewKeys::Action action)
{
    switch (action) {
    case ViewKeys::Reload:
        m_view->reload();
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
