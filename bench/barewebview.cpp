// The engine alone: a plain QWebView loading the address given on the command line, the
// reference against which the shell's start-up is measured.
#include <QApplication>
#include <QUrl>
#include <QWebView>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWebView view;
    view.resize(1280, 680);
    view.load(QUrl(QString::fromLocal8Bit(argv[1]), QUrl::TolerantMode));
    view.show();
    return app.exec();
}
