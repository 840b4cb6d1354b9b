#ifndef HTTPSSERVER_H
#define HTTPSSERVER_H

#include "support/httpserver.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

// HttpServer over TLS with a self-signed certificate for 127.0.0.1, made by openssl when the
// server is created; nothing trusts it, so clients meet a certificate error unless they ignore it.
class HttpsServer : public HttpServer
{
    Q_OBJECT
public:
    explicit HttpsServer(QObject *parent = nullptr);

    // False when no certificate could be made (openssl missing, no TLS support); see why().
    bool isReady() const { return !m_certificate.isNull() && !m_key.isNull(); }
    QString why() const { return m_why; }
    QSslCertificate certificate() const { return m_certificate; }

protected:
    QTcpSocket *createSocket(qintptr descriptor) override;
    QString scheme() const override { return QStringLiteral("https"); }

private:
    void makeCertificate();

    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_why;
};

#endif // HTTPSSERVER_H
