/*
 * Limits windows opened without a user gesture, by how many are open and how many were opened in
 * the last second. Callers report openings and closings and pass the time in milliseconds, which
 * must not run backwards because m_recent is kept oldest first.
 */
#include "popupbudget.h"

void PopupBudget::noteOpened(qint64 now)
{
    forget(now);
    m_recent.push_back(now);
    ++m_open;
}

void PopupBudget::noteClosed()
{
    // An unmatched close must not take the count below zero.
    if (m_open > 0)
        --m_open;
}

bool PopupBudget::roomWithoutGesture(qint64 now) const
{
    forget(now);
    return m_open < openWithoutGesture && int(m_recent.size()) < perSecondWithoutGesture;
}

qint64 PopupBudget::waitForRate(qint64 now) const
{
    forget(now);
    // -1 means waiting for the rate is pointless: either too many windows are open, or the rate
    // already has room.
    if (m_open >= openWithoutGesture || int(m_recent.size()) < perSecondWithoutGesture)
        return -1;
    // With the oldest opening at 5000 and now at 5300, the wait is 700 ms.
    return m_recent.front() + 1000 - now;
}

void PopupBudget::forget(qint64 now) const
{
    // An opening at 5000 stops counting at exactly 6000.
    while (!m_recent.empty() && m_recent.front() + 1000 <= now)
        m_recent.pop_front();
}

QString PopupBudget::frameGuardScript(bool checkOrigin)
{
    // With checkOrigin, the top window and frames that can read its document return early. For
    // other frames that read throws, the catch swallows it, and the wrappers are installed.
    const QString check = checkOrigin
            ? QStringLiteral(" if (window === window.top) return;"
                             " try { if (window.top.document) return; } catch (e) { }")
            : QString();
    // The engine's own gesture: Chromium's navigator.userActivation, or on QtWebKit the
    // trusted input event being handled. Taken before the call, which may use it up.
    return QStringLiteral("(function () {") + check
            + QStringLiteral(
                    " var open = window.open, docOpen = Document.prototype.open;"
                    " var active = function () {"
                    "  if (navigator.userActivation) return navigator.userActivation.isActive;"
                    "  var event = window.event;"
                    "  return !!(event && event.isTrusted);"
                    " };"
                    " window.open = function () {"
                    "  return active() ? open.apply(window, arguments) : null;"
                    " };"
                    " Document.prototype.open = function () {"
                    "  if (arguments.length > 2 && !active()) return null;"
                    "  return docOpen.apply(this, arguments);"
                    " };"
                    "})();");
}
