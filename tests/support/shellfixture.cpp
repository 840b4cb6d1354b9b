/*
 * Opens a main window against a local HTTP server and a temporary home, with helpers that run
 * script in a view and wait for loads or new windows. start() writes a config for a server path,
 * opens the window and waits for its load; startWith() does the same from a ready config. With
 * QtWebKit evaluate() gets its value directly, otherwise through a callback. The waits run the
 * event loop, which also lets the server answer.
 */
#include "shellfixture.h"

#include "support/testshell.h"
#include "support/testwindows.h"

#include "app/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#if defined(OSTRELLE_ENGINE_WEBKIT)
#include <QWebFrame>
#include <QWebPage>
#else
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#endif

ShellFixture::ShellFixture()
    : m_home(std::make_unique<TempHome>()), m_server(std::make_unique<HttpServer>())
{
}

ShellFixture::~ShellFixture()
{
    // Windows close while the server and the home folder still exist; the home goes last.
    closeWindows();
    m_server.reset();
    m_home.reset();
}

ZelConfig ShellFixture::writeConfig(const QByteArray &startPath, const QByteArray &extra)
{
    return writeConfigForUrl(m_server->url(startPath), extra);
}

ZelConfig ShellFixture::writeConfigForUrl(const QUrl &index, const QByteArray &extra)
{
    const QString file = TestShell::writeConfig(*m_home, index, extra, m_secrets);
    return ZelConfig(file, file);
}

MainWindow *ShellFixture::openWindow(const ZelConfig &config, const WindowFactory &factory)
{
    TestShell::expectTrayWarning();
    MainWindow *window = factory ? factory(config) : new MainWindow(config);
    m_window = window;
    return window;
}

bool ShellFixture::start(const QByteArray &startPath, const QByteArray &extraConfig,
                         const WindowFactory &factory)
{
    return startWith(writeConfig(startPath, extraConfig), factory);
}

bool ShellFixture::startWith(const ZelConfig &config, const WindowFactory &factory)
{
    return waitForLoad(openWindow(config, factory));
}

void ShellFixture::closeWindows()
{
    // Sub windows and script-opened windows share the main window's network manager: they go
    // first.
    TestWindows::destroyWebViewsExcept(m_window);
    delete m_window.data();
}

QVariant ShellFixture::evaluate(const QString &script) const
{
    return evaluate(m_window, script);
}

#if defined(OSTRELLE_ENGINE_WEBKIT)
QVariant ShellFixture::evaluate(EngineBaseView *view, const QString &script)
{
    return view ? evaluate(view->page()->mainFrame(), script) : QVariant();
}

QVariant ShellFixture::evaluate(QWebFrame *frame, const QString &script)
{
    return frame ? frame->evaluateJavaScript(script) : QVariant();
}
#else
QVariant ShellFixture::evaluate(EngineBaseView *view, const QString &script)
{
    if (!view)
        return QVariant();
    // The page answers from its own process; the event loop runs until it has.
    QVariant result;
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // The callback may come after the ten-second limit, when loop and result are gone. This
    // pointer turns null with the loop, so a late answer is dropped; the caller then has an
    // invalid QVariant.
    QPointer<QEventLoop> waiting(&loop);
    view->page()->runJavaScript(script, [&result, waiting](const QVariant &value) {
        if (!waiting)
            return;
        result = value;
        waiting->quit();
    });
    loop.exec();
    return result;
}
#endif

bool ShellFixture::waitForLoad(EngineBaseView *view, int timeoutMs)
{
    // The spy sees only signals sent from here on. For an action that may finish its load before
    // returning, use runAndWaitForLoad().
    QSignalSpy loaded(view, &EngineBaseView::loadFinished);
    return loaded.wait(timeoutMs) && loaded.first().first().toBool();
}

bool ShellFixture::runAndWaitForLoad(EngineBaseView *view, const std::function<void()> &action,
                                     bool *ok, int timeoutMs)
{
    QSignalSpy finished(view, &EngineBaseView::loadFinished);
    action();
    // The action may have finished the load already; wait() would then hold out for a second
    // signal.
    if (finished.isEmpty() && !finished.wait(timeoutMs))
        return false;
    // The return value says only that a load ended: a failed load returns true and sets *ok to
    // false.
    if (ok)
        *ok = finished.first().first().toBool();
    return true;
}

QList<EngineBaseView *> ShellFixture::topLevelWebViews()
{
    QList<EngineBaseView *> views;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *view = qobject_cast<EngineBaseView *>(widget))
            views.append(view);
    }
    return views;
}

EngineBaseView *ShellFixture::waitForNewWindow(const QList<EngineBaseView *> &before, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The list `before` must be taken ahead of the action that opens the window. The windows are
    // checked before the time is, so even a zero timeout gets one look.
    do {
        for (EngineBaseView *view : topLevelWebViews()) {
            if (!before.contains(view))
                return view;
        }
        QTest::qWait(10);
    } while (timer.elapsed() < timeoutMs);
    return nullptr;
}
