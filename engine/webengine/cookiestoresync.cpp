#include "cookiestoresync.h"

#include "cookies/cookiejar.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QPair>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

// The flush marker lives on a host that never resolves, so no page is ever sent it.
const QString markerHost = QStringLiteral("ostrelle-sync.invalid");
// How long a page's write may take to come back from the store, which may refuse it (an
// HttpOnly cookie of that name, say) and then reports nothing.
const int pageWriteMs = 1000;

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

// The path a cookie without one gets from the address that set it, as the engine gives it.
QString defaultPath(const QUrl &url)
{
    const QString path = url.path();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The store's report of a page's write: the engine keeps its own expiry.
bool sameWrite(const QNetworkCookie &written, const QNetworkCookie &reported)
{
    return written.name() == reported.name() && written.value() == reported.value()
            && written.path() == reported.path()
            && written.domain().compare(reported.domain(), Qt::CaseInsensitive) == 0;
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
    m_pageWriteTimer.setInterval(pageWriteMs / 4);
    connect(&m_pageWriteTimer, &QTimer::timeout, this, &CookieStoreSync::endOverduePageWrites);
    // The store starts from the jar: whatever it still holds from an earlier jar of this
    // process goes first. It reports those removals before the jar's cookies come back, in
    // the order it made the changes, so the jar ends as it was.
    store->deleteAllCookies();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie &cookie) { onStoreChanged(cookie, true); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie &cookie) { onStoreChanged(cookie, false); });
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
    // The store reports changes in the order it made them: once the marker is back, so is
    // every change made before it was set.
    const quint64 wanted = sendMarker();
    if (m_markersSeen >= wanted)
        return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    const auto watch = connect(m_store, &QWebEngineCookieStore::cookieAdded, &loop,
                               [this, wanted, &loop](const QNetworkCookie &) {
                                   if (m_markersSeen >= wanted)
                                       loop.quit();
                               });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(watch);
    return m_markersSeen >= wanted;
}

quint64 CookieStoreSync::sendMarker()
{
    const quint64 number = ++m_markersSent;
    QUrl origin;
    origin.setScheme(QStringLiteral("http"));
    origin.setHost(markerHost);
    origin.setPath(QStringLiteral("/"));
    m_store->setCookie(QNetworkCookie(m_markerName, QByteArray::number(number)), origin);
    return number;
}

bool CookieStoreSync::isMarker(const QNetworkCookie &cookie) const
{
    return cookie.name() == m_markerName && cookie.domain() == markerHost;
}

bool CookieStoreSync::jarHolds(const QString &key, QNetworkCookie *found) const
{
    if (!m_jar)
        return false;
    for (const QNetworkCookie &cookie : m_jar->storedCookies()) {
        if (identity(cookie) == key) {
            *found = cookie;
            return true;
        }
    }
    return false;
}

void CookieStoreSync::takePageWrite(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    if (!m_jar || cookies.isEmpty())
        return;
    QList<QNetworkCookie> written;
    for (QNetworkCookie cookie : cookies) {
        // As the store will report it; the jar's own default path ends in a slash.
        if (cookie.path().isEmpty())
            cookie.setPath(defaultPath(url));
        written.append(cookie);
    }
    m_pushing = true;
    m_jar->setCookiesFromUrl(written, url);
    m_pushing = false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QDateTime clock = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie &cookie : qAsConst(written)) {
        QNetworkCookie normalized = cookie;
        normalized.normalize(url);
        const QString key = identity(normalized);
        const bool removal = !cookie.isSessionCookie() && cookie.expirationDate() <= clock;
        QNetworkCookie held;
        const bool holds = jarHolds(key, &held);
        // What the jar refused, the store reports as it handled it, and that reaches the jar.
        if (removal ? holds : !holds || held.value() != cookie.value())
            continue;
        // The store may have told of the write before the page did.
        const auto reported = m_reported.constFind(key);
        if (removal ? reported == m_reported.constEnd()
                    : reported != m_reported.constEnd() && sameWrite(normalized, *reported))
            continue;
        Expected write;
        write.cookie = normalized;
        write.removal = removal;
        write.until = now + pageWriteMs;
        m_pageWrites.insert(key, write);
    }
    if (!m_pageWrites.isEmpty() && !m_pageWriteTimer.isActive())
        m_pageWriteTimer.start();
    // The jar may have evicted others for the written ones.
    pushJarChanges();
}

void CookieStoreSync::onStoreChanged(const QNetworkCookie &cookie, bool added)
{
    if (isMarker(cookie)) {
        if (added)
            onMarker(cookie.value().toULongLong());
        return;
    }
    const QString key = identity(cookie);
    if (added) {
        m_reported.insert(key, cookie);
    } else {
        const auto reported = m_reported.find(key);
        if (reported != m_reported.end() && same(*reported, cookie))
            m_reported.erase(reported);
    }

    const auto push = m_pushes.find(key);
    if (push != m_pushes.end()) {
        // Up to the jar's change itself, the store tells of versions the jar replaced.
        if (push->removal ? !added : added && same(push->cookie, cookie))
            m_pushes.erase(push);
        return;
    }
    const auto write = m_pageWrites.find(key);
    if (write != m_pageWrites.end()) {
        if (!(write->removal ? !added : added && sameWrite(write->cookie, cookie))) {
            // Older than the page's write, which the jar holds already.
            const auto reported = m_reported.constFind(key);
            if (reported != m_reported.constEnd())
                m_storeView.insert(key, *reported);
            else
                m_storeView.remove(key);
            return;
        }
        m_pageWrites.erase(write);
    }
    adoptStoreVersion(key);
    // The jar may have refused the cookie, capped it or evicted others for it.
    pushJarChanges();
}

void CookieStoreSync::onMarker(quint64 number)
{
    m_markersSeen = qMax(m_markersSeen, number);
    // A change sent before the marker that has not come back was refused by the store (or
    // reported in another form). The jar keeps its version, which is not sent again until the
    // jar or the store changes that cookie: sending it again would be refused again.
    for (auto it = m_pushes.begin(); it != m_pushes.end();) {
        if (it->marker > m_markersSeen) {
            ++it;
            continue;
        }
        const auto reported = m_reported.constFind(it.key());
        if (reported != m_reported.constEnd())
            m_storeView.insert(it.key(), *reported);
        else
            m_storeView.remove(it.key());
        m_givenUp.insert(it.key(), *it);
        it = m_pushes.erase(it);
    }
}

void CookieStoreSync::endOverduePageWrites()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QStringList overdue;
    for (auto it = m_pageWrites.begin(); it != m_pageWrites.end();) {
        if (it->until <= now) {
            overdue.append(it.key());
            it = m_pageWrites.erase(it);
        } else {
            ++it;
        }
    }
    if (m_pageWrites.isEmpty())
        m_pageWriteTimer.stop();
    if (overdue.isEmpty())
        return;
    for (const QString &key : qAsConst(overdue)) {
        if (!m_pushes.contains(key))
            adoptStoreVersion(key);
    }
    pushJarChanges();
}

void CookieStoreSync::adoptStoreVersion(const QString &key)
{
    m_givenUp.remove(key);
    const auto reported = m_reported.constFind(key);
    const bool stored = reported != m_reported.constEnd();
    if (stored)
        m_storeView.insert(key, *reported);
    else
        m_storeView.remove(key);
    if (!m_jar)
        return;
    QNetworkCookie held;
    const bool holds = jarHolds(key, &held);
    m_pushing = true;
    if (stored && (!holds || !same(held, *reported)))
        m_jar->setCookiesFromResponse({withoutHostDomain(*reported)}, originFor(*reported));
    else if (!stored && holds)
        m_jar->removeCookie(held);
    m_pushing = false;
}

void CookieStoreSync::pushJarChanges()
{
    if (!m_store || !m_jar)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // In the jar's order: the store dates each cookie by its arrival, and sends a host's cookies
    // of one path in that order.
    QList<QPair<QString, QNetworkCookie>> wanted;
    QHash<QString, int> wantedAt;
    for (const QNetworkCookie &cookie : m_jar->storedCookies()) {
        // The jar drops an expired cookie at its next save; the store would refuse it now.
        if (!cookie.isSessionCookie() && cookie.expirationDate() <= now)
            continue;
        const QString key = identity(cookie);
        wantedAt.insert(key, wanted.size());
        wanted.append({key, cookie});
    }
    bool pushed = false;
    // Removals first: a deletion can take along a cookie that is then set again.
    const QList<QNetworkCookie> held = m_storeView.values();
    for (const QNetworkCookie &cookie : held) {
        const QString key = identity(cookie);
        if (wantedAt.contains(key))
            continue;
        // The page's own removal, which the store carries out.
        const auto write = m_pageWrites.constFind(key);
        if (write != m_pageWrites.constEnd() && write->removal)
            continue;
        const auto refused = m_givenUp.constFind(key);
        if (refused != m_givenUp.constEnd() && refused->removal)
            continue;
        pushDelete(cookie);
        pushed = true;
    }
    for (const auto &entry : qAsConst(wanted)) {
        const auto known = m_storeView.constFind(entry.first);
        if (known != m_storeView.constEnd() && same(*known, entry.second))
            continue;
        const auto write = m_pageWrites.constFind(entry.first);
        if (write != m_pageWrites.constEnd() && !write->removal
            && sameWrite(write->cookie, entry.second))
            continue;
        const auto refused = m_givenUp.constFind(entry.first);
        if (refused != m_givenUp.constEnd() && !refused->removal
            && same(refused->cookie, entry.second))
            continue;
        pushSet(entry.second);
        pushed = true;
    }
    if (pushed)
        sendMarker();
}

void CookieStoreSync::expectPush(const QString &key, const QNetworkCookie &cookie, bool removal)
{
    Expected expected;
    expected.cookie = cookie;
    expected.removal = removal;
    expected.marker = m_markersSent + 1;
    m_pushes.insert(key, expected);
    m_givenUp.remove(key);
    // The jar's change comes after the page's write, and replaces it.
    m_pageWrites.remove(key);
}

void CookieStoreSync::pushSet(const QNetworkCookie &cookie)
{
    const QString key = identity(cookie);
    m_storeView.insert(key, cookie);
    expectPush(key, cookie, false);
    m_store->setCookie(withoutHostDomain(cookie), originFor(cookie));
}

void CookieStoreSync::pushDelete(const QNetworkCookie &cookie)
{
    const QString key = identity(cookie);
    m_storeView.remove(key);
    expectPush(key, cookie, true);
    m_store->deleteCookie(withoutHostDomain(cookie), originFor(cookie));
    for (const QNetworkCookie &other : qAsConst(m_storeView)) {
        if (!alsoDeletedWith(other, cookie))
            continue;
        // Set again, it is reported removed (by the deletion or as replaced) and added.
        expectPush(identity(other), other, false);
        m_store->setCookie(withoutHostDomain(other), originFor(other));
    }
}
