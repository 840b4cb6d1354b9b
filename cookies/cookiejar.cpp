#include "cookiejar.h"

#include "cookies/cookieslogging.h"

// Placeholder so the tree builds; the persistent jar is written separately.
CookieJar::CookieJar(QObject *parent, const QString &name) : QNetworkCookieJar(parent), fileName(name)
{
    qCDebug(lcCookies) << "startcookie()";
}
CookieJar::~CookieJar() = default;
QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl &url) const { return QNetworkCookieJar::cookiesForUrl(url); }
bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &l, const QUrl &url) { return QNetworkCookieJar::setCookiesFromUrl(l, url); }
CookieJar::AcceptPolicy CookieJar::acceptPolicy() const { return m_acceptPolicy; }
void CookieJar::setAcceptPolicy(AcceptPolicy p) { m_acceptPolicy = p; }
CookieJar::KeepPolicy CookieJar::keepPolicy() const { return m_keepPolicy; }
void CookieJar::setKeepPolicy(KeepPolicy p) { m_keepPolicy = p; }
QStringList CookieJar::blockedCookies() const { return m_blockedCookies; }
void CookieJar::setBlockedCookies(const QStringList &l) { m_blockedCookies = l; }
QStringList CookieJar::allowedCookies() const { return m_allowedCookies; }
void CookieJar::setAllowedCookies(const QStringList &l) { m_allowedCookies = l; }
QStringList CookieJar::allowForSessionCookies() const { return m_allowForSessionCookies; }
void CookieJar::setAllowForSessionCookies(const QStringList &l) { m_allowForSessionCookies = l; }
bool CookieJar::removeCookies(const QString &, const QString &) { return false; }
QString CookieJar::filePath() const { return fileName; }
void CookieJar::clear() { setAllCookies({}); }
void CookieJar::loadSettings() { storeLoaded = true; }
void CookieJar::save() { }
void CookieJar::ensureLoaded() const { }
void CookieJar::dropExpiredCookies() { }
