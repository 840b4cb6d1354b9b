#include "sharednetworkmanager.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

SharedNetworkManager::SharedNetworkManager(QObject *parent) : QNetworkAccessManager(parent)
{
}

SharedNetworkManager::~SharedNetworkManager()
{
    // The base destructor aborts the replies still open, and each emits finished(); the
    // windows listening are already being torn down by then.
    disconnect(this, &QNetworkAccessManager::finished, nullptr, nullptr);
}

QNetworkReply *SharedNetworkManager::createRequest(Operation op, const QNetworkRequest &request,
                                                   QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    // A synchronous reply that is not complete yet still goes through finished().
    if (reply && reply->isFinished()
        && request.attribute(QNetworkRequest::SynchronousRequestAttribute).toBool()) {
        // The URL, not the reply: the engine deletes the reply once it has read it.
        const QUrl url = reply->url();
        QMetaObject::invokeMethod(
                this, [this, url] { emit synchronousRequestFinished(url); }, Qt::QueuedConnection);
    }
    return reply;
}
