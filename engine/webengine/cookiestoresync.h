#ifndef COOKIESTORESYNC_H
#define COOKIESTORESYNC_H

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QUrl>

class CookieJar;
class QNetworkAccessManager;
class QWebEngineCookieStore;
class QWebEngineProfile;

// Keeps the engine's cookie store and the shell's CookieJar in step both ways. The jar stays
// the owner: of the file, and of the policies (accept rules, limits, expiry), which it applies
// to what pages and responses set in the store as to its own changes; the store holds no
// cookie the jar refused.
class CookieStoreSync : public QObject
{
    Q_OBJECT
public:
    // Once per manager whose jar is a CookieJar (found again as the manager's child); null for
    // any other jar. Tells the profile to keep no cookies of its own and hands the store every
    // cookie of the jar, so call it before the profile's first page loads.
    static CookieStoreSync *attach(QWebEngineProfile *profile, QNetworkAccessManager *manager);

    // Waits, in a local event loop that takes no user input, until the jar has every change
    // the store had made when it was called (before the jar is saved at quit, say). Answers
    // false when the store did not answer within `timeoutMs`. Not from inside a synchronous
    // call of page script (javaScriptPrompt): the engine tells the store of nothing until the
    // call has returned, so it can only time out there.
    bool flush(int timeoutMs = 2000);
    // Cookies a page's script has just written (document.cookie), told by the page itself
    // before the store tells of them: into the jar now. Until the store reports a written
    // value (or a few seconds have passed), its late reports of older values of that name
    // change nothing in the jar.
    void takePageWrite(const QList<QNetworkCookie> &cookies, const QUrl &url);

    ~CookieStoreSync() override;

private:
    CookieStoreSync(QWebEngineCookieStore *store, CookieJar *jar, QObject *parent);
    void onStoreAdded(const QNetworkCookie &cookie);
    void onStoreRemoved(const QNetworkCookie &cookie);
    // Makes the store hold what the jar holds, sending only the differences.
    void pushJarChanges();
    void pushSet(const QNetworkCookie &cookie);
    void pushDelete(const QNetworkCookie &cookie);
    bool isMarker(const QNetworkCookie &cookie) const;

    QPointer<QWebEngineCookieStore> m_store;
    QPointer<CookieJar> m_jar;
    // What the store holds once everything sent has arrived, by name, domain and path.
    QHash<QString, QNetworkCookie> m_storeView;
    // Cookies the store will report removed without anybody having removed them: those a
    // deletion by name and address takes along (set again at once).
    QList<QNetworkCookie> m_expectedRemovals;
    // Cookies sent to the store that it has not reported back yet: a report that comes after
    // the jar has deleted the cookie again must not bring it back.
    QList<QNetworkCookie> m_expectedAdds;
    QByteArray m_markerName;
    quint64 m_flushCount = 0;
    quint64 m_flushSeen = 0;
    bool m_pushing = false;
    struct Awaited
    {
        QByteArray value;
        qint64 until = 0;
    };
    // By cookie name: what the page wrote last and the store has not reported yet.
    QHash<QByteArray, Awaited> m_awaited;
    bool awaits(const QNetworkCookie &cookie, bool added);
};

#endif // COOKIESTORESYNC_H
