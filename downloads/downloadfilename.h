#ifndef DOWNLOADFILENAME_H
#define DOWNLOADFILENAME_H

#include <QByteArray>
#include <QString>

class QNetworkReply;
class QUrl;

// The name a download is offered under: the server's (Content-Disposition, in any of the forms
// servers send), else the address's last path segment, made safe as a plain file name.
class DownloadFileName
{
public:
    static QString fromReply(const QNetworkReply *reply);
    static QString fromHeader(const QByteArray &disposition, const QUrl &url);
    // No folder part, no control or reserved characters, no leading or trailing dots and
    // spaces, not a device name, at most 200 characters; empty when nothing is left.
    static QString sanitized(const QString &name);

private:
    static QByteArray parameter(const QByteArray &disposition, const QByteArray &name);
    static QString decodeExtended(const QByteArray &value);
    static QString decodePlain(const QByteArray &value);
};

#endif // DOWNLOADFILENAME_H
