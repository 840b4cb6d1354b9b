#ifndef POPUPPAGE_H
#define POPUPPAGE_H

#include <QWebPage>

// The page of a window that page script opens: the engine's own page in everything, its boxes
// included, except that their texts are cut like those of the shell's own pages. A box of
// millions of characters would otherwise hold every window of the program for minutes.
class PopupPage : public QWebPage
{
    Q_OBJECT
public:
    explicit PopupPage(QObject *parent = nullptr);

protected:
    void javaScriptAlert(QWebFrame *frame, const QString &msg) override;
    bool javaScriptConfirm(QWebFrame *frame, const QString &msg) override;
    bool javaScriptPrompt(QWebFrame *frame, const QString &msg, const QString &defaultValue,
                          QString *result) override;
};

#endif // POPUPPAGE_H
