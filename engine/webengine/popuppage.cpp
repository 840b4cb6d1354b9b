#include "popuppage.h"

#include "common/displaytext.h"

PopupPage::PopupPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
}

void PopupPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    QWebEnginePage::javaScriptAlert(securityOrigin, DisplayText::cut(msg));
}

bool PopupPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    return QWebEnginePage::javaScriptConfirm(securityOrigin, DisplayText::cut(msg));
}

bool PopupPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                                 const QString &defaultValue, QString *result)
{
    return QWebEnginePage::javaScriptPrompt(securityOrigin, DisplayText::cut(msg),
                                            DisplayText::cut(defaultValue), result);
}
