#include "engineprofile.h"

#include "engine/localstorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

QWebEngineProfile *EngineProfile::shared()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    QString storage = LocalStorage::folder();
    if (storage.isEmpty())
        storage = LocalStorage::configure();
    profile = new QWebEngineProfile(QStringLiteral("ostrelle"), QCoreApplication::instance());
    profile->setPersistentStoragePath(storage);
    profile->setCachePath(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                  .absoluteFilePath(QStringLiteral("engine")));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setHttpUserAgent(defaultUserAgent());
    QWebEngineSettings *web = profile->settings();
    web->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    web->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    web->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    web->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    web->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);
    web->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    web->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    return profile;
}

QString EngineProfile::engineUserAgent()
{
    static QString agent;
    if (agent.isEmpty()) {
        // A profile that keeps nothing, only asked what it would send.
        QWebEngineProfile probe;
        agent = probe.httpUserAgent();
    }
    return agent;
}

QString EngineProfile::defaultUserAgent()
{
    return QStringLiteral(
            "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0");
}
