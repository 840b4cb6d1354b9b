#include "cookiejar.h"

#include "cookies/autosaver.h"
#include "cookies/cookiefile.h"
#include "cookies/cookieslogging.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QIODevice>
#include <QMetaEnum>
#include <QSettings>
#include <QStandardPaths>
#include <QVector>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

const quint32 cookieListMarker = 23;
const int timeLimitDays = 90;
// What browsers keep of one cookie (name and value together); a larger one would go out with
// every request to its host, and servers refuse such requests.
const int maxCookieBytes = 4096;
// A refused cookie's name is logged; one that made it oversized is cut to this in the log.
const int loggedNameBytes = 64;

void registerCookieListType()
{
    static const bool registered = [] {
        qRegisterMetaTypeStreamOperators<QList<QNetworkCookie>>("QList<QNetworkCookie>");
        return true;
    }();
    Q_UNUSED(registered)
}

// What a read of the stored form dropped to stay within the limits; the jar reads it right after
// the settings layer has run the stream operator for it.
thread_local int droppedByLastRead = 0;

QString limitDomain(const QNetworkCookie &cookie)
{
    const QString domain = cookie.domain();
    return (domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain).toLower();
}

// The per-domain limit counts a domain without one leading dot, and two domains as one when
// QString's case-insensitive comparison finds them equal: each UTF-16 unit case-folded, the low
// half of a surrogate pair as the folded code point of the pair.
QString countKey(QStringView domain)
{
    QString key;
    key.reserve(int(domain.size()));
    char16_t previous = 0;
    for (const QChar c : domain) {
        const char16_t unit = c.unicode();
        if (unit < 0x80) {
            key.append(QChar(unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit));
        } else if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(previous)) {
            const uint folded = QChar::toCaseFolded(QChar::surrogateToUcs4(previous, unit));
            if (QChar::requiresSurrogates(folded)) {
                key.append(QChar(QChar::highSurrogate(folded)));
                key.append(QChar(QChar::lowSurrogate(folded)));
            } else {
                key.append(QChar(folded));
            }
        } else {
            key.append(QChar(QChar::toCaseFolded(uint(unit))));
        }
        previous = unit;
    }
    return key;
}

// Name and path exactly, the whole domain regardless of case.
QString httpOnlyKey(const QNetworkCookie &cookie)
{
    const QString path = cookie.path();
    return QString::fromLatin1(cookie.name().toHex()) + QLatin1Char('|')
            + QString::number(path.size()) + QLatin1Char('|') + path + countKey(cookie.domain());
}

QStringView withoutLeadingDot(const QString &domain)
{
    const QStringView view(domain);
    return view.startsWith(QLatin1Char('.')) ? view.mid(1) : view;
}

// Takes cookies newest first and keeps those within the limit per domain and, unless told
// otherwise, the limit in all.
class NewestWithinLimits
{
public:
    explicit NewestWithinLimits(int total = CookieJar::maxCookies) : m_total(total) { }
    bool full() const { return m_kept.size() >= m_total; }
    void offer(const QNetworkCookie &cookie)
    {
        int &count = m_perDomain[limitDomain(cookie)];
        if (full() || count >= CookieJar::maxCookiesPerDomain) {
            ++m_dropped;
            return;
        }
        ++count;
        m_kept.append(cookie);
    }
    int dropped() const { return m_dropped; }
    // In the order the jar had them, oldest first.
    QList<QNetworkCookie> result() const
    {
        QList<QNetworkCookie> list;
        list.reserve(m_kept.size());
        for (int i = m_kept.size() - 1; i >= 0; --i)
            list.append(m_kept.at(i));
        return list;
    }

private:
    int m_total;
    int m_dropped = 0;
    QHash<QString, int> m_perDomain;
    QList<QNetworkCookie> m_kept;
};

// Qt writes the domain of an IPv6 host in brackets, as in a URL, and its own parser refuses that
// form; such an entry is read with the address put back by hand.
QList<QNetworkCookie> parseStored(const QByteArray &raw)
{
    QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(raw);
    if (!parsed.isEmpty() || raw.isEmpty())
        return parsed;
    const QByteArray attribute = "; domain=[";
    const int at = raw.toLower().indexOf(attribute);
    if (at < 0)
        return parsed;
    const int open = at + attribute.size() - 1;
    const int close = raw.indexOf(']', open);
    if (close < 0 || (close + 1 < raw.size() && raw.at(close + 1) != ';'))
        return parsed;
    const QString address = QString::fromLatin1(raw.mid(open + 1, close - open - 1));
    if (QHostAddress(address).protocol() != QAbstractSocket::IPv6Protocol)
        return parsed;
    parsed = QNetworkCookie::parseCookies(raw.left(at) + raw.mid(close + 1));
    if (parsed.size() != 1)
        return {};
    parsed.first().setDomain(address);
    return parsed;
}

// The save failed; what it was to write stays in memory for the next save.
void warnUnsaved(const QString &path, const QString &reason)
{
    qCWarning(lcCookies).noquote() << QStringLiteral("CookieJar: Unable to save %1: %2")
                                              .arg(QDir::toNativeSeparators(path), reason);
}

template<typename Enum> Enum enumFromSetting(const QVariant &value, Enum fallback)
{
    const QMetaEnum meta = QMetaEnum::fromType<Enum>();
    bool ok = false;
    const int found = meta.keyToValue(value.toString().toLatin1().constData(), &ok);
    return ok && found >= 0 ? Enum(found) : fallback;
}

template<typename Enum> bool isEnumerator(Enum value)
{
    return QMetaEnum::fromType<Enum>().valueToKey(int(value)) != nullptr;
}

template<typename Enum> QString enumName(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(value));
}

} // namespace

QDataStream &operator<<(QDataStream &stream, const QList<QNetworkCookie> &list)
{
    stream << cookieListMarker << quint32(list.size());
    for (const QNetworkCookie &cookie : list)
        stream << cookie.toRawForm(QNetworkCookie::Full);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, QList<QNetworkCookie> &list)
{
    list.clear();
    droppedByLastRead = 0;
    quint32 marker = 0;
    stream >> marker;
    if (stream.status() != QDataStream::Ok || marker != cookieListMarker)
        return stream;
    quint32 count = 0;
    stream >> count;

    // The entries are only located first, and then parsed from the newest back until the limits
    // are full: a file of a million cookies is neither parsed nor held whole. The count is only
    // an upper bound: nothing is reserved for it.
    QIODevice *device = stream.device();
    const bool seekable = device && !device->isSequential();
    std::vector<qint64> offsets;
    QList<QByteArray> entries; // where the stream cannot go back
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok && !stream.atEnd(); ++i) {
        if (!seekable) {
            QByteArray raw;
            stream >> raw;
            if (stream.status() == QDataStream::Ok)
                entries.append(raw);
            continue;
        }
        const qint64 at = device->pos();
        quint32 length = 0;
        stream >> length;
        if (stream.status() != QDataStream::Ok)
            break;
        // 0xffffffff is a null array, with no bytes.
        if (length != 0xffffffffu && length > quint32(std::numeric_limits<int>::max())) {
            stream.setStatus(QDataStream::ReadPastEnd); // as reading the array would end
            break;
        }
        if (length != 0xffffffffu && stream.skipRawData(int(length)) != int(length))
            break;
        offsets.push_back(at);
    }
    const QDataStream::Status status = stream.status();
    const qint64 end = seekable ? device->pos() : 0;
    stream.resetStatus();

    const int located = seekable ? int(offsets.size()) : entries.size();
    NewestWithinLimits newest;
    int entry = located - 1;
    for (; entry >= 0 && !newest.full(); --entry) {
        QByteArray raw;
        if (seekable) {
            device->seek(offsets[size_t(entry)]);
            stream >> raw;
        } else {
            raw = entries.at(entry);
        }
        const QList<QNetworkCookie> parsed = parseStored(raw);
        if (parsed.isEmpty() && !raw.isEmpty())
            qCWarning(lcCookies, "CookieJar: Unable to parse saved cookie:");
        for (int j = parsed.size() - 1; j >= 0; --j)
            newest.offer(parsed.at(j));
    }
    list = newest.result();
    // Entries never parsed count as one cookie each.
    droppedByLastRead = newest.dropped() + entry + 1;

    if (seekable)
        device->seek(end);
    stream.resetStatus();
    stream.setStatus(status);
    return stream;
}

CookieJar::CookieJar(QObject *parent, const QString &name)
    : QNetworkCookieJar(parent), m_saver(new AutoSaver(this)), m_fileName(name)
{
    registerCookieListType();
    qCDebug(lcCookies) << "startcookie()";
}

CookieJar::~CookieJar()
{
    // The last save is the shell's way out; nothing reacts to its result any more.
    blockSignals(true);
    if (m_keepPolicy == KeepUntilExit)
        clear();
    // Through the saver when it holds a pending save, so it ends idle and does not report
    // changes as lost that are written here.
    if (m_saver->isPending())
        m_saver->saveIfPending();
    else
        save();
}

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl &url) const
{
    ensureLoaded();
    if (m_privateBrowsing && m_privateBrowsing())
        return {};
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    return storeCookies(cookieList, url, Source::Script);
}

bool CookieJar::setCookiesFromResponse(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    return storeCookies(cookieList, url, Source::Response);
}

bool CookieJar::holdsHttpOnly(const QNetworkCookie &cookie, const QUrl &url) const
{
    const QHash<QString, int> &held = index().httpOnly;
    if (held.isEmpty())
        return false;
    QNetworkCookie normalized = cookie;
    normalized.normalize(url);
    return held.contains(httpOnlyKey(normalized));
}

bool CookieJar::storeCookies(const QList<QNetworkCookie> &cookieList, const QUrl &url,
                             Source source)
{
    ensureLoaded();
    if (m_privateBrowsing && m_privateBrowsing())
        return false;

    const QString host = url.host();
    const bool acceptByDefault = m_acceptPolicy != AcceptNever;
    const bool accepted = acceptByDefault
            ? !isHostListed(m_blockedCookies, host)
            : isHostListed(m_allowedCookies, host) || isHostListed(m_allowForSessionCookies, host);
    if (!accepted)
        return false;

    // The local clock costs a time-zone lookup; only the time-limit policy needs it.
    const bool capExpiry = m_keepPolicy == KeepUntilTimeLimit;
    const QDateTime limit
            = capExpiry ? QDateTime::currentDateTime().addDays(timeLimitDays) : QDateTime();
    bool stored = false;
    // The standard acceptance takes an expired cookie as the deletion of the one it names and
    // answers false: a logout that changes the jar all the same.
    const int before = allCookies().size();
    QStringList storedDomains;
    for (QNetworkCookie cookie : cookieList) {
        // Qt cannot read a cookie without a name back from the file (nor from a header): it would
        // be lost at the next start.
        if (cookie.name().isEmpty()) {
            qCDebug(lcCookies) << "CookieJar - Refused cookie without a name for" << host;
            continue;
        }
        if (source == Source::Script && (cookie.isHttpOnly() || holdsHttpOnly(cookie, url))) {
            qCDebug(lcCookies) << "CookieJar - Refused script write of HttpOnly cookie"
                               << cookie.name() << host;
            continue;
        }
        const int size = cookie.name().size() + cookie.value().size();
        if (size > maxCookieBytes) {
            const QByteArray name = cookie.name().size() > loggedNameBytes
                    ? cookie.name().left(loggedNameBytes) + "..."
                    : cookie.name();
            qCDebug(lcCookies) << "CookieJar - Refused oversized cookie" << name
                               << (cookie.domain().isEmpty() ? host : cookie.domain())
                               << cookie.path() << size << "bytes";
            continue;
        }
        if (capExpiry && !cookie.isSessionCookie() && cookie.expirationDate() > limit)
            cookie.setExpirationDate(limit);
        bool storedThis = QNetworkCookieJar::setCookiesFromUrl({cookie}, url);
        if (!storedThis && m_acceptPolicy == AcceptAlways) {
            QList<QNetworkCookie> all = allCookies();
            all.append(cookie);
            setAllCookies(all);
            storedThis = true;
        }
        if (storedThis) {
            stored = true;
            // The domain the base class gives a cookie without one: the URL's host.
            QString domain = cookie.domain().isEmpty() ? host : cookie.domain();
            if (domain.startsWith(QLatin1Char('.')))
                domain.remove(0, 1);
            if (!storedDomains.contains(domain, Qt::CaseInsensitive))
                storedDomains.append(domain);
        }
    }
    const bool deleted = !stored && allCookies().size() < before;
    const bool evicted = stored && enforceLimits(storedDomains);
    if (stored || deleted || evicted) {
        m_saver->changeOccurred();
        emit cookiesChanged();
    }
    return stored;
}

CookieJar::AcceptPolicy CookieJar::acceptPolicy() const
{
    ensureLoaded();
    return m_acceptPolicy;
}

void CookieJar::setAcceptPolicy(AcceptPolicy policy)
{
    ensureLoaded();
    if (!isEnumerator(policy)) {
        qCWarning(lcCookies, "CookieJar: Ignoring accept policy %d, which names no policy",
                  int(policy));
        return;
    }
    if (policy == m_acceptPolicy)
        return;
    m_acceptPolicy = policy;
    m_saver->changeOccurred();
}

CookieJar::KeepPolicy CookieJar::keepPolicy() const
{
    ensureLoaded();
    return m_keepPolicy;
}

void CookieJar::setKeepPolicy(KeepPolicy policy)
{
    ensureLoaded();
    if (!isEnumerator(policy)) {
        qCWarning(lcCookies, "CookieJar: Ignoring keep policy %d, which names no policy",
                  int(policy));
        return;
    }
    if (policy == m_keepPolicy)
        return;
    m_keepPolicy = policy;
    m_saver->changeOccurred();
}

QStringList CookieJar::blockedCookies() const
{
    ensureLoaded();
    return m_blockedCookies;
}

void CookieJar::setBlockedCookies(const QStringList &list)
{
    ensureLoaded();
    m_blockedCookies = list;
    std::sort(m_blockedCookies.begin(), m_blockedCookies.end());
    m_saver->changeOccurred();
}

QStringList CookieJar::allowedCookies() const
{
    ensureLoaded();
    return m_allowedCookies;
}

void CookieJar::setAllowedCookies(const QStringList &list)
{
    ensureLoaded();
    m_allowedCookies = list;
    std::sort(m_allowedCookies.begin(), m_allowedCookies.end());
    m_saver->changeOccurred();
}

QStringList CookieJar::allowForSessionCookies() const
{
    ensureLoaded();
    return m_allowForSessionCookies;
}

void CookieJar::setAllowForSessionCookies(const QStringList &list)
{
    ensureLoaded();
    m_allowForSessionCookies = list;
    std::sort(m_allowForSessionCookies.begin(), m_allowForSessionCookies.end());
    m_saver->changeOccurred();
}

bool CookieJar::removeCookies(const QString &name, const QString &url)
{
    if (url.isEmpty() && name.isEmpty()) {
        clear();
        return false;
    }

    // Candidates first: asking for them may load the store, which replaces the list.
    const QList<QNetworkCookie> candidates
            = url.isEmpty() ? QList<QNetworkCookie>() : cookiesForUrl(QUrl(url));
    QList<QNetworkCookie> all = allCookies();
    bool removed = false;
    for (int i = all.size() - 1; i >= 0; --i) {
        const QNetworkCookie &cookie = all.at(i);
        const bool nameMatches = QString::fromLocal8Bit(cookie.name()) == name;
        const bool qualifies = url.isEmpty()
                ? nameMatches
                : candidates.contains(cookie) && (name.isEmpty() || nameMatches);
        if (!qualifies)
            continue;
        qCDebug(lcCookies) << "CookieJar - Deleted" << cookie.name() << cookie.domain()
                           << cookie.path();
        all.removeAt(i);
        removed = true;
        if (!url.isEmpty() && !name.isEmpty())
            break;
    }
    setAllCookies(all);
    // A removal is usually a logout: it must reach the file even when nothing is stored after it.
    if (removed) {
        m_saver->changeOccurred();
        emit cookiesChanged();
    }
    return removed;
}

QList<QNetworkCookie> CookieJar::storedCookies() const
{
    ensureLoaded();
    return allCookies();
}

bool CookieJar::removeCookie(const QNetworkCookie &cookie)
{
    ensureLoaded();
    if (!deleteCookie(cookie))
        return false;
    qCDebug(lcCookies) << "CookieJar - Deleted" << cookie.name() << cookie.domain()
                       << cookie.path();
    m_saver->changeOccurred();
    emit cookiesChanged();
    return true;
}

QString CookieJar::filePath() const
{
    return cookieDirectory() + QLatin1Char('/') + m_fileName;
}

QString CookieJar::cookieDirectory()
{
#ifdef Q_OS_WIN
    // Where the earlier shell kept it, directly in the local application-data folder, so an
    // update keeps the user's cookies.
    QString directory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
    if (directory.isEmpty())
        directory = QDir::homePath() + QStringLiteral("/.") + QCoreApplication::applicationName();
    return directory;
}

bool CookieJar::enforceLimits(const QStringList &domains)
{
    const int held = allCookies().size();
    if (held <= maxCookiesPerDomain)
        return false;
    // Counted as cookies come and go: this runs after every stored cookie.
    bool over = held > maxCookies;
    if (!over) {
        const QHash<QString, int> &counts = index().perDomain;
        for (const QString &domain : domains) {
            if (counts.value(countKey(domain)) > maxCookiesPerDomain) {
                over = true;
                break;
            }
        }
    }
    if (!over)
        return false;
    const QList<QNetworkCookie> all = allCookies();
    NewestWithinLimits newest(std::numeric_limits<int>::max());
    for (int i = all.size() - 1; i >= 0; --i)
        newest.offer(all.at(i));
    QList<QNetworkCookie> kept = newest.result();
    const int dropped = newest.dropped() + keepWithinTotal(kept);
    qCDebug(lcCookies) << "CookieJar - Evicted" << dropped << "oldest cookies";
    setAllCookies(kept);
    return dropped > 0;
}

const CookieJar::Index &CookieJar::index() const
{
    const QList<QNetworkCookie> all = allCookies();
    // A list put in past this class (through the base class's name) shows in its size.
    if (m_index.cookies != all.size()) {
        m_index = Index();
        m_index.cookies = 0;
        for (const QNetworkCookie &cookie : all)
            indexCookie(cookie, 1, cookie.isHttpOnly());
    }
    return m_index;
}

void CookieJar::indexCookie(const QNetworkCookie &cookie, int change, bool httpOnly) const
{
    if (m_index.cookies < 0)
        return;
    const auto count = [change](QHash<QString, int> &counts, const QString &key) {
        const auto found = counts.find(key);
        if (found == counts.end())
            counts.insert(key, change);
        else if ((*found += change) == 0)
            counts.erase(found);
    };
    count(m_index.perDomain, countKey(withoutLeadingDot(cookie.domain())));
    if (httpOnly)
        count(m_index.httpOnly, httpOnlyKey(cookie));
    m_index.cookies += change;
}

bool CookieJar::insertCookie(const QNetworkCookie &cookie)
{
    // The base class takes out a cookie of the same name, domain and path first, through
    // deleteCookie.
    if (!QNetworkCookieJar::insertCookie(cookie))
        return false;
    indexCookie(cookie, 1, cookie.isHttpOnly());
    return true;
}

bool CookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    // The one removed bears the same name, domain and path, letter for letter; whether it was
    // HttpOnly only the list tells, looked at only when the index holds such a cookie.
    bool wasHttpOnly = false;
    if (m_index.cookies >= 0 && m_index.httpOnly.contains(httpOnlyKey(cookie))) {
        const QList<QNetworkCookie> all = allCookies();
        for (const QNetworkCookie &held : all) {
            if (held.hasSameIdentifier(cookie)) {
                wasHttpOnly = held.isHttpOnly();
                break;
            }
        }
    }
    if (!QNetworkCookieJar::deleteCookie(cookie))
        return false;
    indexCookie(cookie, -1, wasHttpOnly);
    return true;
}

void CookieJar::setAllCookies(const QList<QNetworkCookie> &cookieList)
{
    QNetworkCookieJar::setAllCookies(cookieList);
    m_index = Index();
}

// Over the limit in all, the cookies go from the domains that hold the most, oldest first: a
// page that fills the jar from many hosts of its own pushes out its own cookies, not the
// service's login, which the jar cannot tell apart by use (it keeps no time of last use).
int CookieJar::keepWithinTotal(QList<QNetworkCookie> &cookies)
{
    const int excess = cookies.size() - maxCookies;
    if (excess <= 0)
        return 0;
    QVector<QString> domains;
    domains.reserve(cookies.size());
    QHash<QString, int> counts;
    for (const QNetworkCookie &cookie : qAsConst(cookies)) {
        domains.append(limitDomain(cookie));
        ++counts[domains.last()];
    }
    QVector<bool> gone(cookies.size(), false);
    for (int n = 0; n < excess; ++n) {
        int largest = 0;
        for (const int count : qAsConst(counts))
            largest = qMax(largest, count);
        for (int i = 0; i < cookies.size(); ++i) {
            if (!gone.at(i) && counts.value(domains.at(i)) == largest) {
                gone[i] = true;
                --counts[domains.at(i)];
                break;
            }
        }
    }
    QList<QNetworkCookie> kept;
    kept.reserve(maxCookies);
    for (int i = 0; i < cookies.size(); ++i) {
        if (!gone.at(i))
            kept.append(cookies.at(i));
    }
    cookies = kept;
    return excess;
}

void CookieJar::clear()
{
    setAllCookies({});
    m_saver->changeOccurred();
    emit cookiesChanged();
}

void CookieJar::loadSettings()
{
    CookieFile::clearAbandonedLock(QSettings().fileName());
    QSettings settings;
    settings.beginGroup(QStringLiteral("cookies"));
    m_acceptPolicy
            = enumFromSetting(settings.value(QStringLiteral("acceptCookies"),
                                             QStringLiteral("AcceptOnlyFromSitesNavigatedTo")),
                              AcceptOnlyFromSitesNavigatedTo);
    m_keepPolicy = enumFromSetting(
            settings.value(QStringLiteral("keepCookiesUntil"), QStringLiteral("KeepUntilExpire")),
            KeepUntilExpire);
    if (m_keepPolicy == KeepUntilExit)
        setAllCookies({});
    m_storeLoaded = true;
    emit cookiesChanged();
}

void CookieJar::save()
{
    if (!m_storeLoaded)
        return;
    dropExpiredCookies();

    const QString path = filePath();
    CookieFile::Contents contents;
    contents.cookies = allCookies();
    for (int i = contents.cookies.size() - 1; i >= 0; --i) {
        if (contents.cookies.at(i).isSessionCookie())
            contents.cookies.removeAt(i);
    }
    contents.blocked = m_blockedCookies;
    contents.allowed = m_allowedCookies;
    contents.allowedForSession = m_allowForSessionCookies;
    const QString failure = CookieFile(path).write(contents);
    if (!failure.isEmpty()) {
        warnUnsaved(path, failure);
        emit saveFailed(failure);
    } else {
        emit saveSucceeded();
    }

    const QString policyFile = QSettings().fileName();
    CookieFile::clearAbandonedLock(policyFile);
#ifdef Q_OS_WIN
    // The registry key of the default store; its status is not checked (see below).
    QSettings settings;
#else
    // The default store's own file, opened by name: built without an organisation name, the
    // default store reports an access error from the start, whatever becomes of the write.
    QSettings settings(policyFile, QSettings::NativeFormat);
#endif
    const bool statusTells = settings.status() == QSettings::NoError;
    settings.beginGroup(QStringLiteral("cookies"));
    settings.setValue(QStringLiteral("acceptCookies"), enumName(m_acceptPolicy));
    settings.setValue(QStringLiteral("keepCookiesUntil"), enumName(m_keepPolicy));
    const QString policyFailure = CookieFile::flush(settings);
    if (statusTells && !policyFailure.isEmpty())
        warnUnsaved(policyFile, policyFailure);
}

void CookieJar::ensureLoaded() const
{
    if (m_storeLoaded)
        return;
    // Loading fills in what the jar is; callers that only read still see it loaded.
    const_cast<CookieJar *>(this)->load();
}

void CookieJar::load()
{
    registerCookieListType();
    const QString path = filePath();
    CookieFile::removeStaleTemporaries(path);
    // Anything but a regular file (a FIFO, a device) could block the read for good; a link is
    // not followed, and the next save puts a file in its place.
    const QFileInfo info(path);
    const bool link = info.isSymLink();
    const bool readable = !link && (!info.exists() || info.isFile());
    if (link)
        qCWarning(lcCookies).noquote()
                << QStringLiteral("CookieJar: %1 is a symbolic link; starting without it")
                           .arg(QDir::toNativeSeparators(path));
    else if (!readable)
        qCWarning(lcCookies).noquote()
                << QStringLiteral("CookieJar: %1 is not a regular file; starting without it")
                           .arg(QDir::toNativeSeparators(path));
    CookieFile::clearAbandonedLock(path);
    droppedByLastRead = 0;
    QList<QNetworkCookie> cookies;
    m_blockedCookies.clear();
    m_allowedCookies.clear();
    m_allowForSessionCookies.clear();
    if (readable) {
        QSettings cookieSettings(path, QSettings::IniFormat);
        const QVariant stored = cookieSettings.value(QStringLiteral("cookies"));
        if (stored.userType() == qMetaTypeId<QList<QNetworkCookie>>())
            cookies = stored.value<QList<QNetworkCookie>>();
        cookieSettings.beginGroup(QStringLiteral("Exceptions"));
        m_blockedCookies = cookieSettings.value(QStringLiteral("block")).toStringList();
        m_allowedCookies = cookieSettings.value(QStringLiteral("allow")).toStringList();
        m_allowForSessionCookies
                = cookieSettings.value(QStringLiteral("allowForSession")).toStringList();
    }
    setAllCookies(cookies);
    const bool trimmed = droppedByLastRead > 0;
    if (trimmed)
        qCWarning(lcCookies,
                  "CookieJar: The cookie file holds more cookies than kept (%d for one domain, %d "
                  "in all); %d of the oldest were dropped",
                  maxCookiesPerDomain, maxCookies, droppedByLastRead);
    std::sort(m_blockedCookies.begin(), m_blockedCookies.end());
    std::sort(m_allowedCookies.begin(), m_allowedCookies.end());
    std::sort(m_allowForSessionCookies.begin(), m_allowForSessionCookies.end());

    loadSettings();
    if (trimmed)
        m_saver->changeOccurred();
}

void CookieJar::dropExpiredCookies()
{
    QList<QNetworkCookie> cookies = allCookies();
    if (cookies.isEmpty())
        return;
    const int before = cookies.size();
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = cookies.size() - 1; i >= 0; --i) {
        if (!cookies.at(i).isSessionCookie() && cookies.at(i).expirationDate() < now)
            cookies.removeAt(i);
    }
    if (cookies.size() != before) {
        setAllCookies(cookies);
        emit cookiesChanged();
    }
}

bool CookieJar::isHostListed(const QStringList &sortedHosts, const QString &host) const
{
    return std::binary_search(sortedHosts.cbegin(), sortedHosts.cend(), host);
}
