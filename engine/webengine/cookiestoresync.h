#ifndef COOKIESTORESYNC_H
#define COOKIESTORESYNC_H

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class CookieJar;
class QNetworkAccessManager;
class QWebEngineCookieStore;
class QWebEngineProfile;

// Keeps the engine's cookie store and the shell's CookieJar in step both ways. The jar stays
// the owner: of the file, and of the policies (accept rules, limits, expiry), which it applies
// to what pages and responses set in the store as to its own changes; the store holds no
// cookie the jar refused.
//
// The store reports its changes late but in the order it made them, the jar's own changes
// among them once it has carried them out. So a report about a cookie the jar has changed since
// (and not yet seen come back) is older than the jar's value and changes nothing; every other
// report is the store's newest word on that cookie and reaches the jar.
class CookieStoreSync : public QObject
{
    Q_OBJECT
public:
    // Once per manager whose jar is a CookieJar (found again as the manager's child); null for
    // any other jar. Tells the profile to keep no cookies of its own and hands the store every
    // cookie of the jar, in the jar's order, so call it before the profile's first page loads.
    static CookieStoreSync *attach(QWebEngineProfile *profile, QNetworkAccessManager *manager);

    // Waits, in a local event loop that takes no user input, until the jar has every change
    // the store had made when it was called (before the jar is saved at quit, say). Answers
    // false when the store did not answer within `timeoutMs`. Not from inside a synchronous
    // call of page script (javaScriptPrompt): the engine tells the store of nothing until the
    // call has returned, so it can only time out there.
    bool flush(int timeoutMs = 2000);
    // Cookies a page's script has just written (document.cookie), told by the page itself
    // before the store tells of them: into the jar now, by the rules of a script's write.
    // Until the store reports that very write (or a moment has passed), its late reports of
    // older versions of the same cookie change nothing in the jar.
    void takePageWrite(const QList<QNetworkCookie> &cookies, const QUrl &url);

    ~CookieStoreSync() override;

private:
    CookieStoreSync(QWebEngineCookieStore *store, CookieJar *jar, QObject *parent);
    void onStoreChanged(const QNetworkCookie &cookie, bool added);
    void onMarker(quint64 number);
    // Makes the store hold what the jar holds, sending only the differences.
    void pushJarChanges();
    void pushSet(const QNetworkCookie &cookie);
    void pushDelete(const QNetworkCookie &cookie);
    void expectPush(const QString &key, const QNetworkCookie &cookie, bool removal);
    quint64 sendMarker();
    // The jar takes what the store holds of the cookie with that identity.
    void adoptStoreVersion(const QString &key);
    void endOverduePageWrites();
    bool isMarker(const QNetworkCookie &cookie) const;
    bool jarHolds(const QString &key, QNetworkCookie *found) const;

    QPointer<QWebEngineCookieStore> m_store;
    QPointer<CookieJar> m_jar;
    // What the store holds once everything sent has arrived, by name, domain and path.
    QHash<QString, QNetworkCookie> m_storeView;
    // What the store has reported holding so far.
    QHash<QString, QNetworkCookie> m_reported;
    struct Expected
    {
        QNetworkCookie cookie;
        bool removal = false;
        // Sent to the store before this marker: once the marker is back, so is the change, or
        // the store refused it.
        quint64 marker = 0;
        // For a page's write, which reaches the store by another way than the jar's changes.
        qint64 until = 0;
    };
    // The last change the jar sent, by identity, that the store has not reported back yet.
    QHash<QString, Expected> m_pushes;
    // Changes the store refused, by identity: not sent again while the jar wants the same.
    QHash<QString, Expected> m_givenUp;
    // The last write of a page, by identity, that the store has not reported yet.
    QHash<QString, Expected> m_pageWrites;
    QTimer m_pageWriteTimer;
    QByteArray m_markerName;
    quint64 m_markersSent = 0;
    quint64 m_markersSeen = 0;
    bool m_pushing = false;
};

#endif // COOKIESTORESYNC_H
