#ifndef ENGINEHOOKS_H
#define ENGINEHOOKS_H

#include <QObject>
#include <QUrl>

class FileTransfer;
class QNetworkReply;
class QWidget;

// What an engine view tells the shell about its page. The signals live apart from the view:
// the main window's view is the page's bridge object, and signals of its own would be
// callable from page script.
class EngineHooks : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A new document is about to run script in the main frame (or has just been given its
    // fresh window object): the moment to place the bridge. `url` is the document's address.
    void documentStarting(const QUrl &url);
    // The main frame holds a loaded document: the address asked for, or the shell's error page
    // in its place. Never for a load that left the previous document in place.
    void documentReady();
    // The page's own window.close().
    void closeRequested();
    // A response the window cannot show; the receiver owns `reply`.
    void downloadOffered(QWidget *window, QNetworkReply *reply);
    // A download the engine saves itself, without asking where, begins. `transfer` is the
    // engine's: it tells how the download goes and ends, and goes soon after.
    void downloadSaving(FileTransfer *transfer);
    // Page script opened a window, not yet shown. It shares the view's network manager and
    // closes itself.
    void popupOpened(QWidget *popup);
};

#endif // ENGINEHOOKS_H
