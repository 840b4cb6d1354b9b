#ifndef TRUSTEDORIGINS_H
#define TRUSTEDORIGINS_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class ZelConfig;

// The origins whose documents get the bridge: the start page's host and port, and each
// `[bridge] trustedHosts` entry, written `host` (ports 80 and 443) or `host:port`; over http or
// https. A host is compared whole, in its ASCII form, so another port, a longer name, a name
// with a trailing dot or one hidden in the user part of an address is never trusted.
class TrustedOrigins
{
public:
    explicit TrustedOrigins(const ZelConfig &config);
    TrustedOrigins(const QUrl &startUrl, const QStringList &entries);

    bool contains(const QUrl &url) const;

private:
    struct Origin
    {
        QString host;
        int port = -1; // -1: the default ports of http and https
    };

    void addEntry(const QString &entry);

    QList<Origin> m_origins;
};

#endif // TRUSTEDORIGINS_H
