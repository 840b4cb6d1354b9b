#include "cookiestoresync.h"

#include "cookies/cookiejar.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

// The flush marker lives on a host that never resolves, so no page is ever sent it.
const QString markerHost = QStringLiteral("ostrelle-sync.invalid");
// Bounds what stale expectations can pile up if the store never reports a removal.
const int maxExpectedRemovals = 256;

QString identity(const QNetworkCookie &cookie)
{
    return QString::fromLatin1(cookie.name().toHex()) + QLatin1Char('|') + cookie.domain().toLower()
            + QLatin1Char('|') + cookie.path();
}

// The same cookie as far as a page can tell; the store keeps expiry in finer steps than the
// header text that carries it there.
bool same(const QNetworkCookie &a, const QNetworkCookie &b)
{
    if (a.name() != b.name() || a.value() != b.value() || a.path() != b.path()
        || a.domain().compare(b.domain(), Qt::CaseInsensitive) != 0 || a.isSecure() != b.isSecure()
        || a.isHttpOnly() != b.isHttpOnly() || a.isSessionCookie() != b.isSessionCookie())
        return false;
    return a.isSessionCookie()
            || a.expirationDate().toSecsSinceEpoch() == b.expirationDate().toSecsSinceEpoch();
}

bool isHostOnly(const QNetworkCookie &cookie)
{
    return !cookie.domain().startsWith(QLatin1Char('.'));
}

// The address a cookie counts as set from: its host, its path, https for a secure one (the
// engine refuses those from http).
QUrl originFor(const QNetworkCookie &cookie)
{
    QUrl url;
    url.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    const QString domain = cookie.domain();
    url.setHost(isHostOnly(cookie) ? domain : domain.mid(1));
    url.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
    return url;
}

// Both sides turn a cookie that names a domain into one for the domain and its subdomains; a
// cookie for its host alone goes without the attribute, its host coming from the address.
QNetworkCookie withoutHostDomain(QNetworkCookie cookie)
{
    if (isHostOnly(cookie))
        cookie.setDomain(QString());
    return cookie;
}

// What a deletion by name and address also takes: the engine deletes every cookie of that name
// it would send to the address.
bool alsoDeletedWith(const QNetworkCookie &other, const QNetworkCookie &deleted)
{
    if (other.name() != deleted.name() || same(other, deleted))
        return false;
    const QUrl origin = originFor(deleted);
    const QString host = origin.host();
    const QString domain = other.domain().toLower();
    const bool domainMatches
            = isHostOnly(other) ? domain == host : (host == domain.mid(1) || host.endsWith(domain));
    return domainMatches && origin.path().startsWith(other.path());
}

} // namespace

CookieStoreSync *CookieStoreSync::attach(QWebEngineProfile *profile, QNetworkAccessManager *manager)
{
    if (!profile || !manager)
        return nullptr;
    if (auto *existing
        = manager->findChild<CookieStoreSync *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto *jar = qobject_cast<CookieJar *>(manager->cookieJar());
    if (!jar)
        return nullptr;
    // The jar writes the file; cookies the engine kept itself would come back from its own
    // folder behind the jar's back.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    return new CookieStoreSync(profile->cookieStore(), jar, manager);
}

CookieStoreSync::CookieStoreSync(QWebEngineCookieStore *store, CookieJar *jar, QObject *parent)
    : QObject(parent), m_store(store), m_jar(jar)
{
    m_markerName
            = "ostrelle-sync-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    // The store starts from the jar: whatever it still holds from an earlier jar of this
    // process goes first. It reports those removals before the jar's cookies come back, in
    // the order it made the changes, so the jar ends as it was.
    store->deleteAllCookies();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieStoreSync::onStoreAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieStoreSync::onStoreRemoved);
    connect(jar, &CookieJar::cookiesChanged, this, [this] {
        if (!m_pushing)
            pushJarChanges();
    });
    pushJarChanges();
}

CookieStoreSync::~CookieStoreSync() = default;

bool CookieStoreSync::flush(int timeoutMs)
{
    if (!m_store)
        return false;
    const quint64 wanted = ++m_flushCount;
    QNetworkCookie marker(m_markerName, QByteArray::number(wanted));
    QUrl origin;
    origin.setScheme(QStringLiteral("http"));
    origin.setHost(markerHost);
    origin.setPath(QStringLiteral("/"));
    // The store reports changes in the order it made them: once the marker is back, so is
    // every change made before it was set.
    m_store->setCookie(marker, origin);
    if (m_flushSeen >= wanted)
        return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    const auto watch = connect(m_store, &QWebEngineCookieStore::cookieAdded, &loop,
                               [this, wanted, &loop](const QNetworkCookie &) {
                                   if (m_flushSeen >= wanted)
                                       loop.quit();
                               });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(watch);
    return m_flushSeen >= wanted;
}

bool CookieStoreSync::isMarker(const QNetworkCookie &cookie) const
{
    return cookie.name() == m_markerName && cookie.domain() == markerHost;
}

void CookieStoreSync::takePageWrite(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    if (!m_jar || cookies.isEmpty())
        return;
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + 5000;
    for (const QNetworkCookie &cookie : cookies)
        m_awaited.insert(cookie.name(), {cookie.value(), until});
    m_pushing = true;
    m_jar->setCookiesFromUrl(cookies, url);
    m_pushing = false;
}

bool CookieStoreSync::awaits(const QNetworkCookie &cookie, bool added)
{
    const auto found = m_awaited.find(cookie.name());
    if (found == m_awaited.end())
        return false;
    if (found->until < QDateTime::currentMSecsSinceEpoch()) {
        m_awaited.erase(found);
        return false;
    }
    // The written value itself: the jar has it already, and nothing older can follow it.
    if (added && cookie.value() == found->value)
        m_awaited.erase(found);
    return true;
}

void CookieStoreSync::onStoreAdded(const QNetworkCookie &cookie)
{
    if (isMarker(cookie)) {
        m_flushSeen = qMax(m_flushSeen, cookie.value().toULongLong());
        return;
    }
    if (awaits(cookie, true)) {
        m_storeView.insert(identity(cookie), cookie);
        return;
    }
    for (int i = 0; i < m_expectedAdds.size(); ++i) {
        if (same(m_expectedAdds.at(i), cookie)) {
            m_expectedAdds.removeAt(i);
            return; // what was sent from the jar, which may have deleted it since
        }
    }
    const QString key = identity(cookie);
    const auto known = m_storeView.constFind(key);
    if (known != m_storeView.constEnd() && same(*known, cookie))
        return; // what was sent from the jar
    m_storeView.insert(key, cookie);
    if (!m_jar)
        return;
    m_pushing = true;
    // Chromium keeps script writes off HttpOnly cookies itself: what it holds is the server's.
    m_jar->setCookiesFromResponse({withoutHostDomain(cookie)}, originFor(cookie));
    m_pushing = false;
    // The jar may have refused the cookie, capped it or evicted others for it.
    pushJarChanges();
}

void CookieStoreSync::onStoreRemoved(const QNetworkCookie &cookie)
{
    if (isMarker(cookie))
        return;
    for (int i = 0; i < m_expectedRemovals.size(); ++i) {
        if (same(m_expectedRemovals.at(i), cookie)) {
            m_expectedRemovals.removeAt(i);
            return;
        }
    }
    if (awaits(cookie, false)) {
        const auto stale = m_storeView.find(identity(cookie));
        if (stale != m_storeView.end() && same(*stale, cookie))
            m_storeView.erase(stale);
        return;
    }
    const auto known = m_storeView.find(identity(cookie));
    // Anything else is a version the store replaced on the jar's word, or one the jar removed.
    if (known == m_storeView.end() || !same(*known, cookie))
        return;
    m_storeView.erase(known);
    if (!m_jar)
        return;
    m_pushing = true;
    m_jar->removeCookie(cookie);
    m_pushing = false;
}

void CookieStoreSync::pushJarChanges()
{
    if (!m_store || !m_jar)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QHash<QString, QNetworkCookie> wanted;
    for (const QNetworkCookie &cookie : m_jar->storedCookies()) {
        // The jar drops an expired cookie at its next save; the store would refuse it now.
        if (!cookie.isSessionCookie() && cookie.expirationDate() <= now)
            continue;
        wanted.insert(identity(cookie), cookie);
    }
    // Removals first: a deletion can take along a cookie that is then set again.
    const QList<QNetworkCookie> held = m_storeView.values();
    for (const QNetworkCookie &cookie : held) {
        if (!wanted.contains(identity(cookie)))
            pushDelete(cookie);
    }
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        const auto known = m_storeView.constFind(it.key());
        if (known == m_storeView.constEnd() || !same(*known, it.value()))
            pushSet(it.value());
    }
}

void CookieStoreSync::pushSet(const QNetworkCookie &cookie)
{
    m_storeView.insert(identity(cookie), cookie);
    if (m_expectedAdds.size() >= maxExpectedRemovals)
        m_expectedAdds.removeFirst();
    m_expectedAdds.append(cookie);
    m_store->setCookie(withoutHostDomain(cookie), originFor(cookie));
}

void CookieStoreSync::pushDelete(const QNetworkCookie &cookie)
{
    m_storeView.remove(identity(cookie));
    m_store->deleteCookie(withoutHostDomain(cookie), originFor(cookie));
    for (const QNetworkCookie &other : m_storeView) {
        if (!alsoDeletedWith(other, cookie))
            continue;
        if (m_expectedRemovals.size() >= maxExpectedRemovals)
            m_expectedRemovals.removeFirst();
        // Set again, it is reported removed once whether the deletion took it or not.
        m_expectedRemovals.append(other);
        m_store->setCookie(withoutHostDomain(other), originFor(other));
    }
}
