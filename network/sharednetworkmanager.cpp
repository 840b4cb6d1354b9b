#include "sharednetworkmanager.h"

#include "cookies/cookiejar.h"

#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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

namespace {

// The Set-Cookie header a reply last handed the jar: a reply tells of its headers more than once
// (a redirect, then its answer).
const char storedCookiesProperty[] = "ostrelleStoredSetCookie";

void storeResponseCookies(CookieJar *jar, QNetworkReply *reply)
{
    const QByteArray raw = reply->rawHeader("Set-Cookie");
    if (raw.isEmpty())
        return;
    // The same header from another address sets other cookies.
    const QByteArray seen = reply->url().toEncoded() + '\n' + raw;
    if (reply->property(storedCookiesProperty).toByteArray() == seen)
        return;
    reply->setProperty(storedCookiesProperty, seen);
    jar->setCookiesFromResponse(
            reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>(),
            reply->url());
}

} // namespace

QNetworkReply *SharedNetworkManager::createRequest(Operation op, const QNetworkRequest &request,
                                                   QIODevice *outgoingData)
{
    // The jar takes what reaches it through setCookiesFromUrl as a page script's write (QtWebKit
    // hands it document.cookie that way); a response's cookies are stored here, as the server's.
    QPointer<CookieJar> jar = qobject_cast<CookieJar *>(cookieJar());
    const bool saveHere = jar
            && request.attribute(QNetworkRequest::CookieSaveControlAttribute,
                                 QNetworkRequest::Automatic)
                            .toInt()
                    == QNetworkRequest::Automatic;
    QNetworkRequest sent = request;
    if (saveHere)
        sent.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, sent, outgoingData);
    if (reply && saveHere) {
        // Before the engine hears of the headers: it may ask the jar for the cookies at once.
        const auto store = [jar, reply] {
            if (jar)
                storeResponseCookies(jar, reply);
        };
        connect(reply, &QNetworkReply::metaDataChanged, this, store);
        connect(reply, &QNetworkReply::redirected, this, store);
        // A synchronous reply has had its headers already.
        if (reply->isFinished())
            store();
    }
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
