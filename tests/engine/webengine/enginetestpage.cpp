/*
 * Both helpers turn an asynchronous engine call into a blocking one by running the event loop
 * until its answer or the timeout.
 */
#include "enginetestpage.h"

#include <QSignalSpy>
#include <QWebEngineView>

#include <memory>

QVariant EngineTestPage::evaluate(QWebEngineView *view, const QString &script, int timeoutMs)
{
    // Shared with the callback, which may still run after a timeout has ended this function.
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    view->page()->runJavaScript(script, [result, done](const QVariant &value) {
        *result = value;
        *done = true;
    });
    if (!QTest::qWaitFor([done] { return *done; }, timeoutMs))
        return QVariant();
    return *result;
}

bool EngineTestPage::load(QWebEngineView *view, const QUrl &url, int timeoutMs)
{
    QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
    view->load(url);
    if (!finished.wait(timeoutMs))
        return false;
    return finished.last().value(0).toBool();
}
