#ifndef VIEWNOTIFIER_H
#define VIEWNOTIFIER_H

#include <QObject>

class FileTransfer;
class QNetworkReply;
class QWidget;
class YWebView;

// What a view tells whoever owns it. The signals live apart from the view because the main
// window's view is the page's bridge object: signals of its own would be callable from script.
class ViewNotifier : public QObject
{
    Q_OBJECT
public:
    explicit ViewNotifier(QObject *parent = nullptr);

    // Hands a response the window cannot show to whoever saves downloads; with nobody there
    // it is dropped.
    void offerDownload(QWidget *window, QNetworkReply *reply);

signals:
    // Page script handed text to the view's eval.
    void relayRequested(YWebView *view, const QString &text);
    // Page script asked for a balloon without a callback.
    void tipRequested(const QString &title, const QString &message);
    // The window was closed (once per window; it deletes itself afterwards).
    void closed(YWebView *view);
    // Page script opened a window; it shares this view's network manager.
    void popupOpened(QWidget *popup);
    // A response to save: the receiver owns `reply` from here on.
    void downloadRequested(QWidget *window, QNetworkReply *reply);
    // A download the engine saves itself begins; the engine keeps `transfer`.
    void downloadSaving(FileTransfer *transfer);
};

#endif // VIEWNOTIFIER_H
