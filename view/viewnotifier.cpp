/*
 * Passes a download to a connected receiver, or else aborts the reply.
 */
#include "viewnotifier.h"

#include <QMetaMethod>
#include <QNetworkReply>

ViewNotifier::ViewNotifier(QObject *parent) : QObject(parent)
{
}

void ViewNotifier::offerDownload(QWidget *window, QNetworkReply *reply)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&ViewNotifier::downloadRequested))) {
        emit downloadRequested(window, reply);
        return;
    }
    // abort() can emit finished() at once, so deletion waits for the event loop.
    reply->abort();
    reply->deleteLater();
}
