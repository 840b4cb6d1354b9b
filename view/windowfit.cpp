/*
 * Brings a window onto its screen after each showing, and again when its frame margins change. The
 * event filter and a polling timer both lead to refitForNewFrame(), which returns early if the
 * margins are those last handled. The functions that take rectangles only compute; fit() and
 * refitForNewFrame() touch the window.
 */
#include "windowfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

} // namespace

WindowFit::WindowFit(QWidget *window, QObject *parent, Mode mode)
    : QObject(parent), m_window(window), m_mode(mode)
{
    window->installEventFilter(this);
    // Polls every 50 ms for 40 ticks, about 2 seconds after a show, to catch a frame that arrives
    // without a move or resize event.
    m_settle.setInterval(50);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        refitForNewFrame();
        if (++m_settleTicks >= 40)
            m_settle.stop();
    });
}

// Bounding the size first guarantees that the later moves cannot push the opposite edge out. With
// 800x600 free at (0,0), a frame at (700,500) of 900x200 becomes 800x200, then moves to (0,400).
QRect WindowFit::fitted(const QRect &frame, const QRect &available)
{
    if (available.isEmpty())
        return frame;
    QRect rect(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (rect.right() > available.right())
        rect.moveRight(available.right());
    if (rect.bottom() > available.bottom())
        rect.moveBottom(available.bottom());
    if (rect.left() < available.left())
        rect.moveLeft(available.left());
    if (rect.top() < available.top())
        rect.moveTop(available.top());
    return rect;
}

QRect WindowFit::withTitleBarIn(const QRect &frame, const QRect &client, const QRect &available)
{
    if (available.isEmpty())
        return frame;
    QRect rect = frame;
    if (rect.top() < available.top())
        rect.moveTop(available.top());
    // A window the page put left of the screen on purpose (centred, wider than the desktop)
    // stays; only a border that would hang over the edge comes in.
    if (rect.left() < available.left() && client.left() >= available.left())
        rect.moveLeft(available.left());
    return rect;
}

// A rectangle centred off every screen is measured against the primary one. With no screen the
// result is empty, and callers then leave the frame alone.
QRect WindowFit::availableArea(const QRect &rect)
{
    const QScreen *screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void WindowFit::fit(QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect target = fitted(frame, availableArea(frame));
    if (target == frame)
        return;
    // resize() takes the size without the frame, so the margins come off the target first.
    const QMargins margins = frameMargins(window);
    window->resize(target.size().shrunkBy(margins));
    // A window's position is that of its frame.
    window->move(target.topLeft());
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // Forgetting the last fit makes a window shown again fit anew even if its margins are
        // unchanged.
        m_fitted = false;
        m_settleTicks = 0;
        m_settle.start();
        refitForNewFrame();
        break;
    case QEvent::Hide:
        m_settle.stop();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        refitForNewFrame();
        break;
    default:
        break;
    }
    return false;
}

bool WindowFit::hasFittedFrame() const
{
    return m_fitted && frameMargins(m_window) == m_fittedMargins;
}

void WindowFit::refitForNewFrame()
{
    if (!m_window->isVisible()
        || (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QMargins margins = frameMargins(m_window);
    // Only when shown and when the frame arrives or changes: a later move is the user's.
    if (m_fitted && margins == m_fittedMargins)
        return;
    // Recorded before the window is touched: resize() and move() can send events that lead back
    // here, and the matching margins end that loop.
    m_fitted = true;
    m_fittedMargins = margins;
    if (m_mode == WholeFrame) {
        fit(m_window);
        return;
    }
    const QRect frame = m_window->frameGeometry();
    const QRect target
            = withTitleBarIn(frame, m_window->geometry(), availableArea(m_window->geometry()));
    if (target != frame)
        m_window->move(target.topLeft());
}
