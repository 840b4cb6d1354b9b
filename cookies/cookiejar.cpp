#include "cookiejar.h"

#include "cookies/autosaver.h"
#include "cookies/cookieslogging.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMetaEnum>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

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

// The file holds login sessions: the folders made for it and the file itself are the user's
// alone. Both steps answer why they failed, or an empty text.
QString makePrivateDirectory(const QString &directory)
{
#ifdef Q_OS_UNIX
    QStringList missing;
    QString path = QDir::cleanPath(QDir(directory).absolutePath());
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString &dir : qAsConst(missing)) {
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
            return QStringLiteral("cannot create the folder %1 (%2)")
                    .arg(QDir::toNativeSeparators(dir), qt_error_string(errno));
        }
    }
#else
    QDir().mkpath(directory);
#endif
    if (!QFileInfo(directory).isDir())
        return QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(directory));
    return QString();
}

// Creates an empty owner-only file; the settings layer writes it through a temporary of its own
// that takes over those permissions.
QString makePrivateFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot create %1 (%2)")
                .arg(QDir::toNativeSeparators(path), qt_error_string(errno));
    ::close(fd);
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("cannot create %1 (%2)")
                .arg(QDir::toNativeSeparators(path), file.errorString());
#endif
    return QString();
}

// The settings layer neither reports a write cut short (a full disk) nor keeps such a file from
// replacing the one before, so what reached the disk is checked. INI lines end in a line break
// and values never hold one: a cut loses the end of a line or every line after it, the last of
// which is one of the keys.
QString checkComplete(const QString &path, const QList<QByteArray> &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read back what was written (%1)").arg(file.errorString());
    const QByteArray text = '\n' + file.readAll();
    bool complete = text.endsWith('\n');
    for (const QByteArray &key : keys)
        complete = complete && text.contains('\n' + key + '=');
    if (!complete)
        return QStringLiteral("the write was cut short (is the disk full?)");
    return QString();
}

// Puts the new file in place of the old one in one step, so a reader never sees half of it.
QString replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    if (!::MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QStringLiteral("cannot replace it (%1)").arg(qt_error_string(int(::GetLastError())));
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return QStringLiteral("cannot replace it (%1)").arg(qt_error_string(errno));
#endif
    return QString();
}

// Writes what the settings object holds and says why that failed, or an empty text.
QString flush(QSettings &settings)
{
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return QString();
    case QSettings::AccessError: {
        const QFileInfo file(settings.fileName());
        const QFileInfo folder(file.path());
        if (folder.exists() && !folder.isWritable())
            return QStringLiteral("its folder is not writable");
        if (file.exists() && !file.isWritable())
            return QStringLiteral("the file is not writable");
        return QStringLiteral("the settings layer could not write it (is the disk full?)");
    }
    case QSettings::FormatError:
        break;
    }
    return QStringLiteral("the settings layer could not read it back");
}

// The save failed; what it was to write stays in memory for the next save.
void warnUnsaved(const QString &path, const QString &reason)
{
    qCWarning(lcCookies).noquote() << QStringLiteral("CookieJar: Unable to save %1: %2")
                                              .arg(QDir::toNativeSeparators(path), reason);
}

// The settings layer locks a file while it reads or writes it. A process killed just after creating
// that lock leaves it empty, and the layer then waits 30 seconds before it takes such a lock as
// abandoned, with the window frozen on the first request; an empty lock this old already is.
void clearAbandonedLock(const QString &settingsFile)
{
    const QString lockFile = settingsFile + QStringLiteral(".lock");
    // A lock that names its process is judged by the settings layer itself (a dead process's
    // lock is taken at once); only an empty one needs help, and a live lock is left alone.
    const QFileInfo info(lockFile);
    if (!info.exists() || info.size() != 0)
        return;
    QLockFile lock(lockFile);
    lock.setStaleLockTime(100);
    if (lock.tryLock(500))
        lock.unlock();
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
    quint32 marker = 0;
    stream >> marker;
    if (stream.status() != QDataStream::Ok || marker != cookieListMarker)
        return stream;
    quint32 count = 0;
    stream >> count;
    // The count is only an upper bound: nothing is reserved for it.
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok && !stream.atEnd(); ++i) {
        QByteArray raw;
        stream >> raw;
        if (stream.status() != QDataStream::Ok)
            break;
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(raw);
        if (parsed.isEmpty() && !raw.isEmpty())
            qCWarning(lcCookies, "CookieJar: Unable to parse saved cookie:");
        list += parsed;
    }
    return stream;
}

CookieJar::CookieJar(QObject *parent, const QString &name)
    : QNetworkCookieJar(parent), saver(new AutoSaver(this)), fileName(name)
{
    registerCookieListType();
    qCDebug(lcCookies) << "startcookie()";
}

CookieJar::~CookieJar()
{
    if (m_keepPolicy == KeepUntilExit)
        clear();
    // Through the saver when it holds a pending save, so it ends idle and does not report
    // changes as lost that are written here.
    if (saver->isPending())
        saver->saveIfPending();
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
    for (QNetworkCookie cookie : cookieList) {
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
        if (QNetworkCookieJar::setCookiesFromUrl({cookie}, url)) {
            stored = true;
        } else if (m_acceptPolicy == AcceptAlways) {
            QList<QNetworkCookie> all = allCookies();
            all.append(cookie);
            setAllCookies(all);
            stored = true;
        }
    }
    if (stored) {
        saver->changeOccurred();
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
    saver->changeOccurred();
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
    saver->changeOccurred();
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
    saver->changeOccurred();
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
    saver->changeOccurred();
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
    saver->changeOccurred();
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
        saver->changeOccurred();
        emit cookiesChanged();
    }
    return removed;
}

QString CookieJar::filePath() const
{
    return cookieDirectory() + QLatin1Char('/') + fileName;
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

void CookieJar::clear()
{
    setAllCookies({});
    saver->changeOccurred();
    emit cookiesChanged();
}

void CookieJar::loadSettings()
{
    clearAbandonedLock(QSettings().fileName());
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
    storeLoaded = true;
    emit cookiesChanged();
}

void CookieJar::save()
{
    if (!storeLoaded)
        return;
    dropExpiredCookies();

    const QString path = filePath();
    const QString failure = writeCookieFile(path);
    if (!failure.isEmpty())
        warnUnsaved(path, failure);

    const QString policyFile = QSettings().fileName();
    clearAbandonedLock(policyFile);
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
    const QString policyFailure = flush(settings);
    if (statusTells && !policyFailure.isEmpty())
        warnUnsaved(policyFile, policyFailure);
}

// Written beside the file and put in its place only once it is complete: a save that fails
// leaves the file of the last good save.
QString CookieJar::writeCookieFile(const QString &path) const
{
    QString failure = makePrivateDirectory(cookieDirectory());
    if (!failure.isEmpty())
        return failure;
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile())
        return QStringLiteral("it is not a regular file");
    // A file made read-only on purpose is not replaced behind the user's back.
    if (existing.exists() && !existing.isWritable())
        return QStringLiteral("the file is not writable");
    // Through a link the file it names is replaced, not the link.
    const QString target = existing.isSymLink() ? existing.canonicalFilePath() : path;
    const QString temporary = target + QStringLiteral(".new");
    QFile::remove(temporary); // left by a save that was killed
    failure = makePrivateFile(temporary);
    if (!failure.isEmpty())
        return failure;

    clearAbandonedLock(temporary);
    {
        QSettings cookieSettings(temporary, QSettings::IniFormat);
        QList<QNetworkCookie> cookies = allCookies();
        for (int i = cookies.size() - 1; i >= 0; --i) {
            if (cookies.at(i).isSessionCookie())
                cookies.removeAt(i);
        }
        cookieSettings.setValue(QStringLiteral("cookies"), QVariant::fromValue(cookies));
        cookieSettings.beginGroup(QStringLiteral("Exceptions"));
        cookieSettings.setValue(QStringLiteral("block"), m_blockedCookies);
        cookieSettings.setValue(QStringLiteral("allow"), m_allowedCookies);
        cookieSettings.setValue(QStringLiteral("allowForSession"), m_allowForSessionCookies);
        failure = flush(cookieSettings);
    }
    if (failure.isEmpty())
        failure = checkComplete(temporary, {"cookies", "block", "allow", "allowForSession"});
    if (failure.isEmpty())
        failure = replaceFile(temporary, target);
    if (!failure.isEmpty())
        QFile::remove(temporary);
    return failure;
}

void CookieJar::ensureLoaded() const
{
    if (storeLoaded)
        return;
    // Loading fills in what the jar is; callers that only read still see it loaded.
    const_cast<CookieJar *>(this)->load();
}

void CookieJar::load()
{
    registerCookieListType();
    clearAbandonedLock(filePath());
    QSettings cookieSettings(filePath(), QSettings::IniFormat);
    const QVariant stored = cookieSettings.value(QStringLiteral("cookies"));
    QList<QNetworkCookie> cookies;
    if (stored.userType() == qMetaTypeId<QList<QNetworkCookie>>())
        cookies = stored.value<QList<QNetworkCookie>>();
    setAllCookies(cookies);

    cookieSettings.beginGroup(QStringLiteral("Exceptions"));
    m_blockedCookies = cookieSettings.value(QStringLiteral("block")).toStringList();
    m_allowedCookies = cookieSettings.value(QStringLiteral("allow")).toStringList();
    m_allowForSessionCookies
            = cookieSettings.value(QStringLiteral("allowForSession")).toStringList();
    std::sort(m_blockedCookies.begin(), m_blockedCookies.end());
    std::sort(m_allowedCookies.begin(), m_allowedCookies.end());
    std::sort(m_allowForSessionCookies.begin(), m_allowForSessionCookies.end());

    loadSettings();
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
