#ifndef FINDBAR_H
#define FINDBAR_H

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

// A small bar along the bottom of a browser view that finds text in its page as the user
// types: Enter for the next match, Shift+Enter for the one before, Escape to close. The view's
// engine does the finding; an engine may answer later, so the status follows the answer to the
// text still in the bar.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    // Finds `text` in the page, highlighting every match and selecting the next one (or the
    // one before) with the search wrapping around the page, and calls `found` with whether
    // the text is there. An empty text ends the search and its highlighting; then `found` is
    // not called.
    using FindFunction = std::function<void(const QString &text, bool backward,
                                            const std::function<void(bool found)> &found)>;

    // A child of `view`, placed along its bottom edge.
    FindBar(QWidget *view, FindFunction finder);

    // Shows the bar with its text selected, ready to type over.
    void open();
    void dismiss();
    QLineEdit *edit() const { return m_edit; }
    // "无匹配" while the text is not in the page, else empty.
    QString status() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void find(bool backward);
    void place();

    QWidget *m_view = nullptr;
    FindFunction m_find;
    QLineEdit *m_edit = nullptr;
    QLabel *m_status = nullptr;
};

#endif // FINDBAR_H
