// The engine alone: a plain QWebEngineView loading the address given on the command line, the
// reference against which the shell's start-up and memory on QtWebEngine are measured.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    // QtWebEngine wants this before the application object when widgets share GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWebEngineView view;
    view.resize(1280, 680);
    view.load(QUrl(QString::fromLocal8Bit(argv[1]), QUrl::TolerantMode));
    view.show();
    return app.exec();
}
