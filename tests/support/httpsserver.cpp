/*
 * Puts TLS under the plain server by swapping the socket and the scheme. The constructor has
 * openssl write a certificate and key into a temporary folder and loads both; each failure leaves
 * its reason in m_why and the server not ready. Request handling stays in the base class, because
 * an encrypting socket reports readyRead with decrypted data.
 */
#include "httpsserver.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslSocket>

namespace {
const char opensslProgram[] = "/usr/bin/openssl";
}

HttpsServer::HttpsServer(QObject *parent) : HttpServer(parent)
{
    makeCertificate();
}

void HttpsServer::makeCertificate()
{
    if (!QSslSocket::supportsSsl()) {
        m_why = QStringLiteral("Qt has no TLS support here");
        return;
    }
    // Checked up front so that a missing program gets its own message instead of a general openssl
    // failure.
    if (!QFileInfo(QString::fromLatin1(opensslProgram)).isExecutable()) {
        m_why = QStringLiteral("%1 is missing").arg(QString::fromLatin1(opensslProgram));
        return;
    }
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder for the certificate");
        return;
    }
    const QString certFile = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString keyFile = m_dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // With the channels merged, readAll() below also returns what openssl wrote to its error
    // output.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // The name matches the address so that the only fault a client finds is the missing trust.
    openssl.start(QString::fromLatin1(opensslProgram),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certFile});
    // waitForFinished() also returns false when the program could not start, so that case ends
    // here too.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        m_why = QStringLiteral("openssl failed: %1").arg(QString::fromLocal8Bit(openssl.readAll()));
        return;
    }
    QFile cert(certFile);
    QFile key(keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        m_why = QStringLiteral("openssl wrote no certificate or key");
        return;
    }
    m_certificate = QSslCertificate(&cert, QSsl::Pem);
    m_key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
    // Files that open may still hold nothing usable; the objects are then null, which is what
    // isReady() tests.
    if (!isReady())
        m_why = QStringLiteral("the certificate or key made by openssl does not load");
}

QTcpSocket *HttpsServer::createSocket(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor) || !isReady()) {
        // The caller takes the null pointer as a refused connection and sets up no handlers for
        // it.
        delete socket; // closes the connection
        return nullptr;
    }
    // Certificate and key must be set before the handshake starts, since the server presents them
    // during it.
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->startServerEncryption();
    return socket;
}
