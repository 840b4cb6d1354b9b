#ifndef HTTPSERVER_H
#define HTTPSERVER_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests: serves responses from a table, records
// every request with its headers, and closes each connection after answering.
class HttpServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Response
    {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        // Extra header lines, e.g. {"Set-Cookie", "a=b; Max-Age=3600"}; repeats allowed.
        QList<QPair<QByteArray, QByteArray>> headers;
        // Take the request and never answer, as a service that hangs.
        bool hold = false;
        // Leave out "Cache-Control: no-store", as a plain file server does: the disk cache keeps
        // the answer.
        bool storable = false;
    };
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray path; // without the query
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    explicit HttpServer(QObject *parent = nullptr);

    // A target with a query matches exactly; otherwise the path alone is looked up.
    void setResponse(const QByteArray &target, const Response &response);
    void setPage(const QByteArray &target, const QByteArray &html);
    // http://HOST:PORT/target; use host "localhost" for a second, different host name.
    QUrl url(const QByteArray &target = "/",
             const QString &host = QStringLiteral("127.0.0.1")) const;
    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsFor(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestServed(const QByteArray &path);

protected:
    void incomingConnection(qintptr descriptor) override;
    // The TLS variant hands back an encrypting socket here.
    virtual QTcpSocket *createSocket(qintptr descriptor);
    virtual QString scheme() const { return QStringLiteral("http"); }

private:
    void readFrom(QTcpSocket *socket);

    QHash<QByteArray, Response> m_responses;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

#endif // HTTPSERVER_H
