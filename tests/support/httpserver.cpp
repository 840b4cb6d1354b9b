/*
 * Answers HTTP requests from a table in memory and records what was asked. Each connection gets a
 * socket from createSocket(), and readFrom() gathers its bytes until a whole request is there. The
 * request is then recorded, matched and answered, and the connection is closed. The work runs on
 * socket signals, so a test in the same thread must wait in the event loop, not block.
 */
#include "httpserver.h"

#include <QTcpSocket>

HttpServer::HttpServer(QObject *parent) : QTcpServer(parent)
{
    // Port 0 lets the system choose a free port, so servers running side by side do not collide;
    // url() reads the chosen one back.
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("HttpServer: cannot listen on 127.0.0.1: %s", qPrintable(errorString()));
}

void HttpServer::setResponse(const QByteArray &target, const Response &response)
{
    m_responses.insert(target, response);
}

void HttpServer::setPage(const QByteArray &target, const QByteArray &html)
{
    Response response;
    response.body = html;
    setResponse(target, response);
}

QUrl HttpServer::url(const QByteArray &target, const QString &host) const
{
    return QUrl(QStringLiteral("%1://%2:%3").arg(scheme(), host).arg(serverPort())
                + QString::fromLatin1(target));
}

QList<HttpServer::Request> HttpServer::requestsFor(const QByteArray &path) const
{
    QList<Request> found;
    for (const Request &request : m_requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

void HttpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = createSocket(descriptor);
    if (!socket)
        return;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Buffers are keyed by socket address, so a stale entry could hand its bytes to a later
        // socket at the same address. The socket is still emitting here, hence deleteLater().
        m_buffers.remove(socket);
        socket->deleteLater();
    });
}

QTcpSocket *HttpServer::createSocket(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    return socket;
}

void HttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in pieces; until the blank line after the headers is there, the bytes
    // stay buffered for the next readyRead.
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.path = request.target.left(
            request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) {
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            // Repeated headers (several Cookie lines) are joined as a browser would.
            if (request.headers.contains(name))
                request.headers[name] += "; " + value;
            else
                request.headers.insert(name, value);
        }
    }
    // Without the header the length is 0. With headerEnd at 100 and a length of 20, the request is
    // whole at 124 bytes, 4 of them the blank line.
    const int length = request.headers.value("content-length").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    m_requests.append(request);

    Response response;
    // The full target wins over the path: "/a?x=1" is tried before "/a".
    if (m_responses.contains(request.target))
        response = m_responses.value(request.target);
    else if (m_responses.contains(request.path))
        response = m_responses.value(request.path);
    else {
        response.status = 404;
        response.contentType = "text/plain";
        response.body = "not found";
    }

    // The request is already recorded, but the connection stays open and requestServed is not
    // emitted.
    if (response.hold)
        return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status)
            + (response.status < 400 ? " OK" : " Error") + "\r\n";
    reply += "Content-Type: " + response.contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!response.storable)
        reply += "Cache-Control: no-store\r\n";
    reply += "Connection: close\r\n";
    for (const auto &header : qAsConst(response.headers))
        reply += header.first + ": " + header.second + "\r\n";
    reply += "\r\n";
    // A HEAD answer still states the length the body would have.
    if (request.method != "HEAD")
        reply += response.body;
    socket->write(reply);
    // Closes only after the pending reply has been written.
    socket->disconnectFromHost();
    emit requestServed(request.path);
}
