/*
 * A search bar laid over the bottom of a view, which hands the searching to the function it was
 * given. Typing, the buttons and the Enter keys all go through find(), whose answer comes back
 * through a callback that sets the status label. Event filters on the view and the edit field keep
 * the bar in place and handle its keys.
 */
#include "findbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include <utility>

FindBar::FindBar(QWidget *view, FindFunction finder)
    : QWidget(view), m_view(view), m_find(std::move(finder))
{
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(new QLabel(QStringLiteral("查找："), this));
    m_edit = new QLineEdit(this);
    m_edit->setMinimumWidth(200);
    layout->addWidget(m_edit);
    auto *previous = new QToolButton(this);
    previous->setText(QStringLiteral("上一个"));
    layout->addWidget(previous);
    auto *next = new QToolButton(this);
    next->setText(QStringLiteral("下一个"));
    layout->addWidget(next);
    m_status = new QLabel(this);
    layout->addWidget(m_status);
    layout->addStretch();
    auto *closeButton = new QToolButton(this);
    closeButton->setText(QStringLiteral("关闭"));
    layout->addWidget(closeButton);

    // textEdited comes from the user's typing, not from setText(), and each change searches
    // forward.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { find(false); });
    connect(previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(next, &QToolButton::clicked, this, [this] { find(false); });
    connect(closeButton, &QToolButton::clicked, this, &FindBar::dismiss);

    view->installEventFilter(this);
    m_edit->installEventFilter(this);
    // Hidden explicitly, or the bar would appear together with its parent view.
    hide();
}

void FindBar::open()
{
    // Resizes are ignored while the bar is hidden, so its position may be stale and is worked out
    // again before showing.
    place();
    show();
    raise();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void FindBar::dismiss()
{
    hide();
    m_status->clear();
    // Empty text ends the search and its highlighting. No callback is needed, as it is not called
    // for empty text. The edit field keeps its text for the next open().
    m_find(QString(), false, nullptr);
    m_view->setFocus(Qt::OtherFocusReason);
}

QString FindBar::status() const
{
    return m_status->text();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is only observed: it goes on to the view as usual.
    if (watched == m_view && event->type() == QEvent::Resize && isVisible())
        place();
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            // Returning true consumes the key, so neither the edit field nor the widgets above it
            // see it.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::find(bool backward)
{
    const QString text = m_edit->text();
    if (text.isEmpty()) {
        m_find(QString(), false, nullptr);
        m_status->clear();
        return;
    }
    // The engine may answer after the bar is deleted, so the callback checks a guarded pointer. If
    // "ca" has become "cat" by then, the answer for "ca" is dropped.
    const QPointer<FindBar> alive(this);
    m_find(text, backward, [alive, text](bool found) {
        // An answer to a text typed over since says nothing about the new one.
        if (alive && alive->m_edit->text() == text)
            alive->m_status->setText(found ? QString() : QStringLiteral("无匹配"));
    });
}

void FindBar::place()
{
    // In a view 800 wide and 600 high, a bar 30 high is placed at (0, 570) and spans the full
    // width.
    const int height = sizeHint().height();
    setGeometry(0, m_view->height() - height, m_view->width(), height);
}
