#include "engine/browserengine.h"

#include "engine/localstorage.h"

#include <QApplication>
#include <QWebPage>
#include <QWebSecurityOrigin>
#include <QWebSettings>
#include <QWebView>

bool BrowserEngine::prepareProcess()
{
    // QtWebKit needs nothing before the application object.
    return true;
}

void BrowserEngine::applyProcessSettings()
{
    QWebSettings *web = QWebSettings::globalSettings();
    web->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    web->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, true);
    web->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    web->setAttribute(QWebSettings::JavascriptCanAccessClipboard, true);
    web->setAttribute(QWebSettings::JavascriptCanCloseWindows, true);
    web->setAttribute(QWebSettings::LocalStorageEnabled, true);
    web->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, true);
    web->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, true);
    // Pages take the storage folder when they are created: before the main window's page.
    const QString storage = LocalStorage::configure();
    web->setLocalStoragePath(storage);
    // Web SQL databases beside it; without a folder of their own the engine makes a folder per
    // origin at the root of the file system (and fails for anyone but root).
    web->setOfflineStoragePath(storage + QStringLiteral("/databases"));
    web->setAttribute(QWebSettings::PluginsEnabled, true);
    // No developer extras here: the inspector is the opt-in of the views that ask for it.
    QWebSecurityOrigin::addLocalScheme(QStringLiteral("http"));
    QWebSecurityOrigin::addLocalScheme(QStringLiteral("https"));
}

void BrowserEngine::settleCookies(QNetworkAccessManager *)
{
    // Pages set their cookies in the jar itself.
}

bool BrowserEngine::privateBrowsing()
{
    return QWebSettings::globalSettings()->testAttribute(QWebSettings::PrivateBrowsingEnabled);
}

QList<QPointer<QWidget>> BrowserEngine::windowsUsing(const QNetworkAccessManager *manager,
                                                     const QWidget *except)
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *view = qobject_cast<QWebView *>(widget);
        if (view && view != except && view->page()->networkAccessManager() == manager)
            windows.append(view);
    }
    return windows;
}
