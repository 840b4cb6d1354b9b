#include "engine/browserengine.h"

#include "engine/webengine/cookiestoresync.h"

#include "engine/webengine/enginelogging.h"
#include "engine/webengine/engineprofile.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

bool BrowserEngine::prepareProcess()
{
    // The engine's views share their OpenGL contexts; Qt takes this only before QApplication.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The developer tools are reached through the page alone: a debugging port would be open
    // to every local user.
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    QByteArrayList kept;
    for (const QByteArray &flag : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ')) {
        if (!flag.isEmpty() && !flag.startsWith("--remote-debugging"))
            kept << flag;
    }
    QByteArray flags = kept.join(' ');
    // A main window hidden in the tray must keep its page's timers running at their pace.
    for (const char *flag :
         {"--disable-background-timer-throttling", "--disable-renderer-backgrounding"}) {
        if (!flags.contains(flag))
            flags += (flags.isEmpty() ? "" : " ") + QByteArray(flag);
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // The engine ends with a crash report when run as root with its sandbox on. The sandbox
    // stays on: whoever runs the program as root has to say so.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
        && !flags.contains("--no-sandbox")) {
        std::fputs("ostrelle: will not start as root: QtWebEngine's sandbox does not run for "
                   "root; start it as an ordinary user (or set QTWEBENGINE_DISABLE_SANDBOX=1 "
                   "at your own risk)\n",
                   stderr);
        return false;
    }
    return true;
}

void BrowserEngine::applyProcessSettings()
{
    // The profile carries the settings every page shares, and takes the storage folder
    // before its first page.
    EngineProfile::shared();
}

void BrowserEngine::settleCookies(QNetworkAccessManager *manager)
{
    if (!manager)
        return;
    if (auto *sync = manager->findChild<CookieStoreSync *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!sync->flush())
            qCWarning(lcEngine) << "cookies: the engine's store did not answer before the save";
    }
}

bool BrowserEngine::privateBrowsing()
{
    return EngineProfile::shared()->isOffTheRecord();
}

QList<QPointer<QWidget>> BrowserEngine::windowsUsing(const QNetworkAccessManager *manager,
                                                     const QWidget *except)
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *view = qobject_cast<QWebEngineView *>(widget);
        if (!view || view == except)
            continue;
        const QObject *used = view->property(EngineProfile::managerProperty).value<QObject *>();
        if (used && used == manager)
            windows.append(view);
    }
    return windows;
}
