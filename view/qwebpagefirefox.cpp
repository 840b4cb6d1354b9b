/*
 * Answers what a web page asks of its host: file choosers, script dialogs, navigation and the user
 * agent. The single and the multiple file chooser share lastDirectory, so a folder picked in one
 * is where the other opens next; prepareLastDirectory() has to run before either dialog. Text from
 * script passes through DisplayText::cut() before a dialog shows it.
 */
#include "qwebpagefirefox.h"

#include "view/displaytext.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QWebFrame>

namespace {
const char productTitle[] = "Ostrelle";
}

QWebPageFirefox::QWebPageFirefox(QObject *parent) : QWebPage(parent)
{
}

QWebPageFirefox::~QWebPageFirefox() = default;

bool QWebPageFirefox::extension(Extension extension, const ExtensionOption *option,
                                ExtensionReturn *output)
{
    // The extension value decides which structures the two pointers refer to, so this check is
    // what makes the casts below valid; both are dereferenced, hence the null test.
    if (!option || !output || extension != ChooseMultipleFilesExtension)
        return false;
    const auto *chooseOption = static_cast<const ChooseMultipleFilesExtensionOption *>(option);
    auto *chooseReturn = static_cast<ChooseMultipleFilesExtensionReturn *>(output);
    prepareLastDirectory();
    const QStringList files = QFileDialog::getOpenFileNames(
            viewOf(chooseOption->parentFrame), QString(), lastDirectory, QString(), nullptr);
    // Cancelling gives an empty list: the remembered folder stays, and true still tells the engine
    // that the chooser was handled.
    if (!files.isEmpty())
        lastDirectory = QFileInfo(files.first()).absolutePath();
    chooseReturn->fileNames = files;
    return true;
}

bool QWebPageFirefox::supportsExtension(Extension extension) const
{
    return extension == ChooseMultipleFilesExtension || QWebPage::supportsExtension(extension);
}

bool QWebPageFirefox::acceptNavigationRequest(QWebFrame *, const QNetworkRequest &,
                                              NavigationType type)
{
    // Refuses history steps in every frame, while links, forms, reloads and other navigation go
    // ahead.
    return type != NavigationTypeBackOrForward;
}

// The page's suggested file name is unused; a cancelled dialog returns an empty string and keeps
// the remembered folder.
QString QWebPageFirefox::chooseFile(QWebFrame *parentFrame, const QString &)
{
    prepareLastDirectory();
    const QString file = QFileDialog::getOpenFileName(viewOf(parentFrame), QString(), lastDirectory,
                                                      QString(), nullptr);
    if (!file.isEmpty())
        lastDirectory = QFileInfo(file).absolutePath();
    return file;
}

void QWebPageFirefox::javaScriptAlert(QWebFrame *, const QString &msg)
{
    QMessageBox::information(nullptr, QString::fromLatin1(productTitle), DisplayText::cut(msg));
}

bool QWebPageFirefox::javaScriptConfirm(QWebFrame *, const QString &msg)
{
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(productTitle),
                    DisplayText::cut(msg), QMessageBox::Ok | QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确 定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取 消"));
    // Enter must not confirm by accident.
    box.setDefaultButton(QMessageBox::Cancel);
    // Escape or closing the box counts as Cancel, so only the OK button returns true to the
    // script.
    return box.exec() == QMessageBox::Ok;
}

bool QWebPageFirefox::javaScriptPrompt(QWebFrame *frame, const QString &msg,
                                       const QString &defaultValue, QString *result)
{
    return QWebPage::javaScriptPrompt(frame, DisplayText::cut(msg), DisplayText::cut(defaultValue),
                                      result);
}

QString QWebPageFirefox::userAgentForUrl(const QUrl &) const
{
    return userAgent;
}

void QWebPageFirefox::prepareLastDirectory()
{
    // Tried at every chooser, so a Pictures folder that appears later is still found.
    if (lastDirectory.isEmpty())
        lastDirectory = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QWidget *QWebPageFirefox::viewOf(QWebFrame *frame)
{
    // With null the dialog opens without a parent window.
    return frame && frame->page() ? frame->page()->view() : nullptr;
}
