#ifndef NETWORKSTACK_H
#define NETWORKSTACK_H

#include <QList>
#include <QObject>
#include <QSslError>
#include <QUrl>

class CookieJar;
class QNetworkAccessManager;
class QNetworkReply;

// The network manager every window of the program shares, with the persistent cookie jar and
// the disk cache on it. It logs certificate errors (and leaves them in force) and tells of
// every request that has finished.
class NetworkStack : public QObject
{
    Q_OBJECT
public:
    explicit NetworkStack(QObject *parent = nullptr);
    ~NetworkStack() override;

    QNetworkAccessManager *manager() const { return m_manager; }
    // Null once destroyCookieJar() has run.
    CookieJar *cookieJar() const;
    // Destroying the jar writes the cookie file; nothing is stored after that.
    void destroyCookieJar();

signals:
    // Every request, asynchronous or synchronous; a synchronous one only after it has returned
    // to the page.
    void requestFinished(const QUrl &url);

private:
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void onFinished(QNetworkReply *reply);

    QNetworkAccessManager *m_manager = nullptr;
};

#endif // NETWORKSTACK_H
