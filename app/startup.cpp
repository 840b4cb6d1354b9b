#include "startup.h"

#include "app/applogging.h"
#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/sessionend.h"
#include "app/singleinstance.h"
#include "app/windowgeometry.h"
#include "common/product.h"
#include "engine/browserengine.h"
#include "engine/shelldialogs.h"
#include "view/windowfit.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QScreen>
#include <QSettings>
#include <QTextCodec>
#include <QTranslator>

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
    app.setWindowIcon(QIcon(Product::brandIcon()));
}

void Startup::applyProcessSettings()
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    BrowserEngine::applyProcessSettings();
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

QTranslator *Startup::installShellTranslations(QCoreApplication &app)
{
    return installTranslations(app, QLocale(QLocale::Chinese, QLocale::China));
}

QSize Startup::mainWindowSize(const QRect &available)
{
    const QSize preferred(1280, 680);
    return available.isEmpty() ? preferred : preferred.boundedTo(available.size());
}

QString Startup::missingDisplay(const QString &platformOption, bool displayOption)
{
    QString platform = platformOption;
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool hasDisplay = displayOption || !qEnvironmentVariableIsEmpty("DISPLAY");
    if (platform.isEmpty()) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // Qt's default here is xcb; a Wayland session may still carry the program through.
        if (hasDisplay || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return QString();
#else
        return QString();
#endif
    } else if (!platform.startsWith(QLatin1String("xcb")) || hasDisplay) {
        return QString();
    }
    return QStringLiteral("no X display to open the window on (DISPLAY is not set): "
                          "start it in a desktop session");
}

int Startup::reportUnanswered()
{
    qCWarning(lcApp) << "Another shell runs for this user's data folder but does not answer";
    ShellDialogs::message(
            nullptr, QMessageBox::Warning, QStringLiteral("Ostrelle"),
            QStringLiteral("程序已经在运行，但没有响应。请结束正在运行的程序后再启动。"));
    return 1;
}

int Startup::run(int &argc, char **argv)
{
    const CommandLine commandLine(argc, argv);
    for (const QString &warning : commandLine.warnings())
        qCWarning(lcApp).noquote() << warning;
    if (!commandLine.startsProgram())
        return commandLine.finish();
    const QString noDisplay
            = missingDisplay(commandLine.platform(), commandLine.hasDisplayOption());
    if (!noDisplay.isEmpty())
        qCWarning(lcApp).noquote() << noDisplay;
    // What the engine must have before the application exists; it says why when it cannot run.
    if (!BrowserEngine::prepareProcess())
        return 1;
    QApplication app(argc, argv);
    configureProcess(app);
    installShellTranslations(app);
    // Before anything opens a window or the cookie file: a second start only hands over.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::First:
        break;
    case SingleInstance::Forwarded:
        return 0;
    case SingleInstance::Unanswered:
        return reportUnanswered();
    }
    applyProcessSettings();
    int result = 0;
    {
        MainWindow window;
        QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                         &MainWindow::bringForward);
        const QScreen *screen = QGuiApplication::primaryScreen();
        // quit() ends the process without coming back here.
        window.setBeforeExit([&instance] { instance.release(); });
        SessionEnd sessionEnd(&window);
#ifdef Q_OS_WIN
        // At the end of a Windows session the system ends the process once aboutToQuit is
        // handled (after SessionEnd's save, connected before this).
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::release);
#endif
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
