#ifndef FINDBAR_H
#define FINDBAR_H

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QWebEngineView;

// A small bar along the bottom of a browser view that finds text in its page as the user
// types: Enter for the next match, Shift+Enter for the one before, Escape to close. The engine
// answers a search later, so the status follows the last answer.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    explicit FindBar(QWebEngineView *view);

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

    QWebEngineView *m_view = nullptr;
    QLineEdit *m_edit = nullptr;
    QLabel *m_status = nullptr;
};

#endif // FINDBAR_H
