/*
 * Turns the start page and the configured entries into a list of host and port pairs, then answers
 * whether a URL's host and port match one of them. Both sides take the host through QUrl's fully
 * encoded form, so plain string equality is enough. The list is filled during construction and
 * only read afterwards.
 */
#include "trustedorigins.h"

#include "config/zelconfig.h"
#include "network/networklogging.h"

namespace {

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

TrustedOrigins::TrustedOrigins(const ZelConfig &config)
    : TrustedOrigins(config.startUrl(), config.trustedHosts())
{
}

TrustedOrigins::TrustedOrigins(const QUrl &startUrl, const QStringList &entries)
{
    const QString startHost = startUrl.host(QUrl::FullyEncoded);
    if (startUrl.isValid() && isWebScheme(startUrl.scheme()) && !startHost.isEmpty())
        m_origins.append({startHost, startUrl.port()});
    for (const QString &entry : entries)
        addEntry(entry);
}

void TrustedOrigins::addEntry(const QString &entry)
{
    QUrl parsed;
    parsed.setScheme(QStringLiteral("http"));
    parsed.setAuthority(entry.trimmed(), QUrl::StrictMode);
    const QString host = parsed.host(QUrl::FullyEncoded);
    // A rejected entry costs a warning and nothing more; the entries after it are still read.
    if (!parsed.isValid() || host.isEmpty() || !parsed.userInfo().isEmpty()) {
        qCWarning(lcNetwork,
                  "zel_config: [bridge] trustedHosts entry \"%s\" is not host or host:port",
                  qPrintable(entry));
        return;
    }
    m_origins.append({host, parsed.port()});
}

bool TrustedOrigins::contains(const QUrl &url) const
{
    const QString scheme = url.scheme();
    if (!url.isValid() || !isWebScheme(scheme))
        return false;
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return false;
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    for (const Origin &origin : m_origins) {
        if (origin.host != host)
            continue;
        // An entry `example.com` matches ports 80 and 443 under either scheme; `example.com:8080`
        // matches 8080 alone.
        if (origin.port == -1 ? (port == 80 || port == 443) : port == origin.port)
            return true;
    }
    return false;
}
