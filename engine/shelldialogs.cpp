/*
 * Shows modal boxes and a text prompt, and finds an existing folder for a file chooser to start
 * in. Alerts, messages and confirmations set up a QMessageBox, relabel its buttons through
 * useShellTexts() and block in exec() until answered. The prompt blocks the same way but hands its
 * button texts to a QInputDialog directly. No state is kept between calls.
 */
#include "shelldialogs.h"

#include "common/displaytext.h"
#include "common/product.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>

void ShellDialogs::alert(const QString &text)
{
    message(nullptr, QMessageBox::Information, Product::title(), DisplayText::cut(text));
}

void ShellDialogs::message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                           const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    useShellTexts(&box);
    box.exec();
}

void ShellDialogs::useShellTexts(QMessageBox *box)
{
    // button() gives null for a button the box was built without, so boxes with OK alone can come
    // here too.
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->setText(okText());
    if (QAbstractButton *cancel = box->button(QMessageBox::Cancel))
        cancel->setText(cancelText());
}

bool ShellDialogs::confirm(const QString &text)
{
    QMessageBox box(QMessageBox::Information, Product::title(), DisplayText::cut(text),
                    QMessageBox::Ok | QMessageBox::Cancel);
    useShellTexts(&box);
    // Enter must not confirm by accident.
    box.setDefaultButton(QMessageBox::Cancel);
    // Escape or closing the box comes back as Cancel, hence false.
    return box.exec() == QMessageBox::Ok;
}

bool ShellDialogs::prompt(QWidget *parent, const QString &title, const QString &text,
                          const QString &defaultValue, QString *result)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(DisplayText::cut(text));
    // A page's text, never markup of its own.
    if (auto *label = dialog.findChild<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    dialog.setTextValue(DisplayText::cut(defaultValue));
    dialog.setOkButtonText(okText());
    dialog.setCancelButtonText(cancelText());
    // Cancelling leaves `*result` as the caller had it.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (result)
        *result = dialog.textValue();
    return true;
}

QString ShellDialogs::startFolder(const QString &remembered)
{
    QString folder = remembered.isEmpty() ? QString() : QDir::cleanPath(remembered);
    // Climbs one level a turn: for /data/a/b with only /data left, it tries b, then a, then
    // returns /data.
    while (!folder.isEmpty()) {
        const QFileInfo info(folder);
        if (info.isDir())
            return info.absoluteFilePath();
        const QString parent = info.absolutePath();
        // The root is its own parent; without this stop the loop would never end there.
        if (parent == info.absoluteFilePath())
            break;
        folder = parent;
    }
    return QDir::homePath();
}

QString ShellDialogs::okText()
{
    return QStringLiteral("确 定");
}

QString ShellDialogs::cancelText()
{
    return QStringLiteral("取 消");
}
