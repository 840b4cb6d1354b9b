#include "startup.h"

#include "app/commandline.h"
#include "app/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTextCodec>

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
    app.setWindowIcon(QIcon(QStringLiteral(":/res/zelvarion.ico")));
}

int Startup::run(int &argc, char **argv)
{
    const CommandLine commandLine(argc, argv);
    if (!commandLine.startsProgram())
        return commandLine.finish();
    QApplication app(argc, argv);
    configureProcess(app);
    int result = 0;
    {
        MainWindow window;
        window.resize(1280, 680);
        window.showNormal();
        result = app.exec();
    }
    return result;
}
