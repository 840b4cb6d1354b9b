#ifndef COOKIESTORESYNC_H
#define COOKIESTORESYNC_H

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>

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
    QByteArray m_markerName;
    quint64 m_flushCount = 0;
    quint64 m_flushSeen = 0;
    bool m_pushing = false;
};

#endif // COOKIESTORESYNC_H
