#include "startup.h"

#include "app/applogging.h"
#include "app/commandline.h"
#include "app/localstorage.h"
#include "app/mainwindow.h"
#include "app/sessionend.h"
#include "app/singleinstance.h"
#include "app/windowgeometry.h"
#include "view/windowfit.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <QScreen>
#include <QSettings>
#include <QTextCodec>
#include <QTranslator>
#include <QWebSecurityOrigin>
#include <QWebSettings>

void Startup::configureProcess(QApplication &app)
{
    // Only the program's own folders, beside it (build tree) or its private one when installed:
    // a stray system plugin must not be picked up.
    const QString dir = QCoreApplication::applicationDirPath();
    QCoreApplication::setLibraryPaths(
            {dir + QStringLiteral("/plugins/"),
             QDir::cleanPath(dir + QStringLiteral("/../lib/ostrelle/plugins")) + QLatin1Char('/')});
    // Translated and literal texts are UTF-8 in this source; 8-bit conversions go through the
    // system-locale codec, set explicitly.
    QTextCodec::setCodecForLocale(QTextCodec::codecForLocale());
    // Icons drawn for the screen's pixels, not enlarged from the logical size: the tray icon
    // stays sharp on a scaled desktop.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    app.setWindowIcon(QIcon(QStringLiteral(":/res/zelvarion.ico")));
}

void Startup::applyProcessSettings()
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);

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
    // Web SQL databases beside it; without a folder of their own the engine makes a folder per
    // origin at the root of the file system (and fails for anyone but root).
    web->setOfflineStoragePath(storage + QStringLiteral("/databases"));
    web->setAttribute(QWebSettings::PluginsEnabled, true);
    web->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    QWebSecurityOrigin::addLocalScheme(QStringLiteral("http"));
    QWebSecurityOrigin::addLocalScheme(QStringLiteral("https"));
}

QTranslator *Startup::installTranslations(QCoreApplication &app, const QLocale &locale)
{
    const QStringList folders {QLibraryInfo::location(QLibraryInfo::TranslationsPath),
                               QCoreApplication::applicationDirPath()
                                       + QStringLiteral("/translations")};
    for (const QString &folder : folders) {
        auto *translator = new QTranslator(&app);
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            app.installTranslator(translator);
            return translator;
        }
        delete translator;
    }
    return nullptr;
}

QSize Startup::mainWindowSize(const QRect &available)
{
    const QSize preferred(1280, 680);
    return available.isEmpty() ? preferred : preferred.boundedTo(available.size());
}

int Startup::run(int &argc, char **argv)
{
    const CommandLine commandLine(argc, argv);
    if (!commandLine.startsProgram())
        return commandLine.finish();
    QApplication app(argc, argv);
    configureProcess(app);
    installTranslations(app, QLocale::system());
    // Before anything opens a window or the cookie file: a second start only hands over.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::First:
        break;
    case SingleInstance::Forwarded:
        return 0;
    case SingleInstance::Unanswered:
        qCWarning(lcApp) << "Another shell runs for this user and program folder but does not "
                            "answer";
        return 1;
    }
    applyProcessSettings();
    int result = 0;
    {
        MainWindow window;
        QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                         &MainWindow::bringForward);
        const QScreen *screen = QGuiApplication::primaryScreen();
        SessionEnd sessionEnd(&window);
        // No child of the window: the bridge hands page script the window's children.
        WindowFit fit(&window);
        bool maximized = false;
        // The first start opens at the fixed size; later ones where the user left the window.
        if (!WindowGeometry::restore(&window, *WindowGeometry::userSettings(), &maximized))
            window.resize(mainWindowSize(screen ? screen->availableGeometry() : QRect()));
        if (maximized)
            window.showMaximized();
        else
            window.showNormal();
        result = app.exec();
    }
    return result;
}
