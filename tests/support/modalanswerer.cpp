/*
 * Polls every 20 ms for the active modal widget, records what it shows and passes it to the
 * current answer function. The setters only replace that function, so the last one called before a
 * dialog appears decides, and it stays in force for later dialogs. The timer needs a running event
 * loop, which a dialog's own exec() supplies while the caller is blocked in it.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

ModalAnswerer::ModalAnswerer(QObject *parent) : QObject(parent)
{
    // poll() calls m_answer without a check, so it needs a value before the timer starts.
    m_answer = [](QWidget *widget) {
        QTest::keyClick(widget, Qt::Key_Escape);
    };
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(20);
}

void ModalAnswerer::clickButton(const QString &text)
{
    // The text is captured by value because the answer runs later, from the timer. The comparison
    // is on the raw button text, where a mnemonic's ampersand counts: "Yes" does not match "&Yes".
    m_answer = [text](QWidget *widget) {
        for (QAbstractButton *button : widget->findChildren<QAbstractButton *>()) {
            if (button->text() == text) {
                button->click();
                // Stops at the first match, as the click may already have closed the dialog.
                return;
            }
        }
        qWarning("ModalAnswerer: no button \"%s\"; pressing Escape", qPrintable(text));
        QTest::keyClick(widget, Qt::Key_Escape);
    };
}

void ModalAnswerer::pressEnter()
{
    m_answer = [](QWidget *widget) {
        QTest::keyClick(widget, Qt::Key_Return);
    };
}

void ModalAnswerer::pressEscape()
{
    m_answer = [](QWidget *widget) {
        QTest::keyClick(widget, Qt::Key_Escape);
    };
}

void ModalAnswerer::chooseFiles(const QStringList &files)
{
    m_answer = [files](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        // An empty list cancels the file dialog; any other kind of widget gets Escape, whatever
        // the list holds.
        if (!dialog || files.isEmpty()) {
            if (dialog)
                dialog->reject();
            else
                QTest::keyClick(widget, Qt::Key_Escape);
            return;
        }
        // Several names have to be quoted to be told apart in one field: /a/x and /a/y become
        // "/a/x" "/a/y". A single name is typed as it is.
        QStringList quoted;
        for (const QString &file : files)
            quoted << QLatin1Char('"') + file + QLatin1Char('"');
        const QString typed = files.size() == 1 ? files.first() : quoted.join(QLatin1Char(' '));
        // selectFile() leaves the name field alone while it has the focus, as it has in a
        // shown dialog; type into the field instead, without the completer reordering the
        // selection, so the dialog returns the files in the order given.
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            const QSignalBlocker blocker(edit);
            edit->setText(typed);
        } else {
            dialog->selectFile(typed);
        }
        // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

void ModalAnswerer::poll()
{
    QWidget *widget = QApplication::activeModalWidget();
    if (!widget || !widget->isVisible())
        return;
    Seen seen;
    seen.className = QString::fromLatin1(widget->metaObject()->className());
    seen.title = widget->windowTitle();
    seen.parented = widget->parentWidget() != nullptr;
    if (auto *box = qobject_cast<QMessageBox *>(widget)) {
        seen.text = box->text();
        seen.icon = box->icon();
        if (auto *buttons = box->findChild<QDialogButtonBox *>()) {
            for (QAbstractButton *button : buttons->buttons())
                seen.buttons << button->text();
        }
        // Without a default button the recorded text stays empty.
        if (QPushButton *button = box->defaultButton())
            seen.defaultButton = button->text();
    } else {
        if (auto *buttons = widget->findChild<QDialogButtonBox *>()) {
            for (QAbstractButton *button : buttons->buttons())
                seen.buttons << button->text();
        }
        if (auto *dialog = qobject_cast<QFileDialog *>(widget)) {
            seen.directory = dialog->directory().absolutePath();
            // Qt's own dialog names its file-name field so.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                seen.fileName = name->text();
        } else if (auto *input = qobject_cast<QInputDialog *>(widget)) {
            seen.text = input->labelText();
        }
    }
    // Recorded before answering, since the answer may destroy the widget. A dialog still open at
    // the next tick is recorded and answered again, so count() can exceed the number of dialogs.
    m_seen.append(seen);
    m_answer(widget);
}
