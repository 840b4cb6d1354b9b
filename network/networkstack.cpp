#include "networkstack.h"

#include "cookies/cookiejar.h"
#include "network/networklogging.h"
#include "network/sharednetworkmanager.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>

namespace {
const char cookieFileName[] = "zelcookie.ini";
}

NetworkStack::NetworkStack(QObject *parent) : QObject(parent)
{
    auto *manager = new SharedNetworkManager(this);
    m_manager = manager;
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &NetworkStack::onSslErrors);

    // The manager takes ownership of the jar and the cache.
    // Whether private browsing is on is the engine's to say: the owner gives the jar its check.
    m_manager->setCookieJar(new CookieJar(nullptr, QString::fromLatin1(cookieFileName)));

    connect(m_manager, &QNetworkAccessManager::finished, this, &NetworkStack::onFinished);
    connect(manager, &SharedNetworkManager::synchronousRequestFinished, this,
            &NetworkStack::requestFinished);
    connect(manager, &SharedNetworkManager::engineRequestFinished, this,
            &NetworkStack::requestFinished);

    auto *cache = new QNetworkDiskCache(m_manager);
    cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    m_manager->setCache(cache);
}

NetworkStack::~NetworkStack()
{
    // Replies the manager aborts while it goes must not reach listeners that are half gone.
    disconnect(m_manager, nullptr, this, nullptr);
}

CookieJar *NetworkStack::cookieJar() const
{
    return qobject_cast<CookieJar *>(m_manager->cookieJar());
}

void NetworkStack::destroyCookieJar()
{
    // The manager deletes the jar it owns when it is given another; a plain jar in its place
    // keeps no cookie and writes no file.
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager));
}

void NetworkStack::onSslErrors(QNetworkReply *, const QList<QSslError> &)
{
    qCDebug(lcNetwork) << " reply ssl error";
}

void NetworkStack::onFinished(QNetworkReply *reply)
{
    emit requestFinished(reply->url());
}
