#ifndef MODALANSWERER_H
#define MODALANSWERER_H

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// Watches for the application's active modal widget (message box, file dialog, menu), records
// what it showed and answers it, so no test waits for a person. Arm it before the call that
// opens the dialog; it keeps answering until destroyed.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text; // message boxes: the text; input dialogs: the label
        QStringList buttons; // button texts in layout order (message, input and file dialogs)
        QString defaultButton;
        QString directory; // file dialogs: the folder they opened in
        QString fileName; // file dialogs: what their file-name field held when shown
        int icon = 0; // message boxes: the QMessageBox::Icon value
        bool parented = false; // whether the dialog had a parent widget
    };
    // Answer: gets the widget, must close it (accept, reject, click a button).
    using Answer = std::function<void(QWidget *)>;

    explicit ModalAnswerer(QObject *parent = nullptr);

    // Clicks the button whose text is exactly `text` (message boxes).
    void clickButton(const QString &text);
    // Presses Enter or Escape on the dialog.
    void pressEnter();
    void pressEscape();
    // File dialogs: choose these files (absolute paths), or cancel with an empty list.
    void chooseFiles(const QStringList &files);
    void setAnswer(const Answer &answer) { m_answer = answer; }

    QList<Seen> seen() const { return m_seen; }
    int count() const { return m_seen.size(); }
    Seen last() const { return m_seen.value(m_seen.size() - 1); }

private:
    void poll();

    QTimer m_timer;
    Answer m_answer;
    QList<Seen> m_seen;
};

#endif // MODALANSWERER_H
