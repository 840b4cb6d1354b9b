#ifndef COOKIEJAR_H
#define COOKIEJAR_H

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStringList>

#include <functional>

class AutoSaver;
class QDataStream;

// The stored form of a cookie list: marker 23, a count, then each cookie's full raw form as a
// byte array. Reading trusts neither the count nor the marker: it stops at the end of the data.
QDataStream &operator<<(QDataStream &stream, const QList<QNetworkCookie> &list);
QDataStream &operator>>(QDataStream &stream, QList<QNetworkCookie> &list);

// The shared, persistent cookie store: accept and keep policies, per-host exceptions, lazy
// loading from the per-user cookie file and deferred saving.
class CookieJar : public QNetworkCookieJar
{
    Q_OBJECT
    Q_PROPERTY(AcceptPolicy acceptPolicy READ acceptPolicy WRITE setAcceptPolicy)
    Q_PROPERTY(KeepPolicy keepPolicy READ keepPolicy WRITE setKeepPolicy)
    Q_PROPERTY(QStringList blockedCookies READ blockedCookies WRITE setBlockedCookies)
    Q_PROPERTY(QStringList allowedCookies READ allowedCookies WRITE setAllowedCookies)
    Q_PROPERTY(QStringList allowForSessionCookies READ allowForSessionCookies WRITE
                       setAllowForSessionCookies)

signals:
    void cookiesChanged();
    // After every save but the last one, at destruction: whether the cookie file was written.
    void saveFailed(const QString &reason);
    void saveSucceeded();

public:
    // A fixed underlying type: the property system hands over any int, and holding one that
    // names no policy must be defined until the setter has refused it.
    enum AcceptPolicy : int { AcceptAlways, AcceptNever, AcceptOnlyFromSitesNavigatedTo };
    Q_ENUM(AcceptPolicy)
    enum KeepPolicy : int { KeepUntilExpire, KeepUntilExit, KeepUntilTimeLimit };
    Q_ENUM(KeepPolicy)

    // What browsers keep: a change that goes beyond a limit evicts the oldest cookies (by when
    // they were set; a replaced cookie counts as new), and a file that holds more is cut at load.
    static constexpr int maxCookiesPerDomain = 180;
    static constexpr int maxCookies = 3000;

    CookieJar(QObject *parent, const QString &fileName);
    ~CookieJar() override;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    // A page's script writing document.cookie (QtWebKit calls this for it): it never creates,
    // replaces or expires an HttpOnly cookie.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    // What a response from `url` sets (its Set-Cookie headers), and what the shell sets as if the
    // server had: HttpOnly cookies included.
    bool setCookiesFromResponse(const QList<QNetworkCookie> &cookieList, const QUrl &url);

    AcceptPolicy acceptPolicy() const;
    void setAcceptPolicy(AcceptPolicy policy);
    KeepPolicy keepPolicy() const;
    void setKeepPolicy(KeepPolicy policy);
    QStringList blockedCookies() const;
    void setBlockedCookies(const QStringList &list);
    QStringList allowedCookies() const;
    void setAllowedCookies(const QStringList &list);
    QStringList allowForSessionCookies() const;
    void setAllowForSessionCookies(const QStringList &list);

    // While it answers true, the jar hands out and takes no cookies (the browser's private
    // browsing switch; the jar itself knows nothing of the browser).
    using PrivateBrowsingCheck = std::function<bool()>;
    void setPrivateBrowsingCheck(const PrivateBrowsingCheck &check) { m_privateBrowsing = check; }

    bool removeCookies(const QString &name, const QString &url);
    // Every cookie held, loaded first, whatever the private-browsing check says: for a second
    // store that mirrors the jar (a browser engine that keeps its own cookies).
    QList<QNetworkCookie> storedCookies() const;
    // Removes the cookie of the same name, domain and path, as a store that mirrors the jar
    // dropped it; answers whether the jar held one.
    bool removeCookie(const QNetworkCookie &cookie);
    // Where the cookie file lives (the directory part may not exist yet).
    QString filePath() const;
    static QString cookieDirectory();

    // Kept in step with the jar's index of what it holds.
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

protected:
    // Hides the base class's: a list put in whole leaves the index to be made anew.
    void setAllCookies(const QList<QNetworkCookie> &cookieList);

public slots:
    void clear();
    void loadSettings();

private slots:
    void save();

private:
    enum class Source { Script, Response };
    bool storeCookies(const QList<QNetworkCookie> &cookieList, const QUrl &url, Source source);
    // Whether the jar holds an HttpOnly cookie of the same name, domain and path.
    bool holdsHttpOnly(const QNetworkCookie &cookie, const QUrl &url) const;
    void ensureLoaded() const;
    void load();
    void dropExpiredCookies();
    // After cookies for `domains` were stored; answers whether it evicted any.
    bool enforceLimits(const QStringList &domains);
    // Drops what `cookies` (oldest first) holds beyond the limit in all; answers how many.
    static int keepWithinTotal(QList<QNetworkCookie> &cookies);
    bool isHostListed(const QStringList &sortedHosts, const QString &host) const;
    // What the list holds, counted as cookies come and go, so that storing one cookie needs no
    // pass over the list.
    struct Index
    {
        // Cookies per domain, as the per-domain limit tells domains apart.
        QHash<QString, int> perDomain;
        // HttpOnly cookies per name, domain and path, as a script's write is checked against.
        QHash<QString, int> httpOnly;
        // How many cookies it holds; -1 when the list was replaced since.
        int cookies = -1;
    };
    const Index &index() const;
    void indexCookie(const QNetworkCookie &cookie, int change, bool httpOnly) const;

    bool m_storeLoaded = false;
    AutoSaver *m_saver = nullptr;
    AcceptPolicy m_acceptPolicy = AcceptOnlyFromSitesNavigatedTo;
    KeepPolicy m_keepPolicy = KeepUntilExpire;
    QStringList m_blockedCookies;
    QStringList m_allowedCookies;
    QStringList m_allowForSessionCookies;
    QString m_fileName;
    PrivateBrowsingCheck m_privateBrowsing;
    mutable Index m_index;
};

#endif // COOKIEJAR_H
