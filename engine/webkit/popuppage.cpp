/*
 * Shortens the texts of script dialogs with DisplayText::cut, then leaves the dialogs themselves
 * to QWebPage.
 */
#include "popuppage.h"

#include "common/displaytext.h"

PopupPage::PopupPage(QObject *parent) : QWebPage(parent)
{
}

void PopupPage::javaScriptAlert(QWebFrame *frame, const QString &msg)
{
    QWebPage::javaScriptAlert(frame, DisplayText::cut(msg));
}

bool PopupPage::javaScriptConfirm(QWebFrame *frame, const QString &msg)
{
    return QWebPage::javaScriptConfirm(frame, DisplayText::cut(msg));
}

bool PopupPage::javaScriptPrompt(QWebFrame *frame, const QString &msg, const QString &defaultValue,
                                 QString *result)
{
    // The default is cut too, so accepting it unchanged returns the shortened text; what the user
    // types is not cut here.
    return QWebPage::javaScriptPrompt(frame, DisplayText::cut(msg), DisplayText::cut(defaultValue),
                                      result);
}
