#ifndef SHELLDIALOGS_H
#define SHELLDIALOGS_H

#include <QMessageBox>

class QString;
class QWidget;

// The shell's boxes and its file choosers' start folder, the same on every engine: one pair of
// button texts, "确 定" and "取 消", in the pages' alert, confirmation and prompt and in the
// shell's own messages.
class ShellDialogs
{
public:
    static void alert(const QString &text);
    // A modal box of the shell with the single button "确 定" and no default button.
    static void message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                        const QString &text);
    // Gives a box's OK and Cancel buttons the shell's texts.
    static void useShellTexts(QMessageBox *box);
    // True only for "确 定"; Cancel is the default button, so Enter answers no.
    static bool confirm(const QString &text);
    // False when cancelled; `result` gets the text otherwise.
    static bool prompt(QWidget *parent, const QString &title, const QString &text,
                       const QString &defaultValue, QString *result);
    // The folder a chooser opens in: `remembered` if it is a folder, else the nearest folder
    // above it, else the home folder. A dialog given a folder that does not exist puts its
    // last part into the file-name field, where Enter would try to open a file of that name.
    static QString startFolder(const QString &remembered);

    static QString okText();
    static QString cancelText();
};

#endif // SHELLDIALOGS_H
