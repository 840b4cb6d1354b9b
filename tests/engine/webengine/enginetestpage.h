#ifndef ENGINETESTPAGE_H
#define ENGINETESTPAGE_H

#include "support/temphome.h"

#include <QApplication>
#include <QString>
#include <QTest>
#include <QVariant>

class QWebEngineView;

// What the QtWebEngine tests share: script results out of the page's process, loads waited
// for, and a main that sets the process up as the program does.
class EngineTestPage
{
public:
    // The value of `script` in the main frame's main world; an invalid value when the engine
    // gave no answer within `timeoutMs`.
    static QVariant evaluate(QWebEngineView *view, const QString &script, int timeoutMs = 20000);
    // Loads `url` and waits for loadFinished; returns its ok.
    static bool load(QWebEngineView *view, const QUrl &url, int timeoutMs = 20000);
};

// The process as the program prepares it, in a temporary home that outlives the application
// object (the engine's profile keeps its storage there until the end).
#define ZEL_WEBENGINE_TEST_MAIN(TestObject) \
    int main(int argc, char **argv) \
    { \
        TempHome home; \
        if (!BrowserEngine::prepareProcess()) \
            return 1; \
        QApplication app(argc, argv); \
        BrowserEngine::applyProcessSettings(); \
        TestObject test; \
        return QTest::qExec(&test, argc, argv); \
    }

#endif // ENGINETESTPAGE_H
