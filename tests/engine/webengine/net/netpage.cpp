/*
 * Makes the page's asynchronous loads and scripts block by running the event loop, while the
 * overrides pass prompts, form submissions and console messages to whatever the test has set.
 */
#include "netpage.h"

#include "engine/webengine/resourcereporter.h"

#include <QSignalSpy>
#include <QTest>

NetPage::NetPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
}

bool NetPage::loadAndWait(const QUrl &url)
{
    QSignalSpy finished(this, &QWebEnginePage::loadFinished);
    load(url);
    if (!finished.wait(20000))
        return false;
    return finished.first().first().toBool();
}

QVariant NetPage::run(const QString &script)
{
    bool done = false;
    QVariant value;
    runJavaScript(script, [&done, &value](const QVariant &result) {
        value = result;
        done = true;
    });
    if (!QTest::qWaitFor([&done] { return done; }, 20000))
        qWarning("NetPage: the script did not finish");
    return value;
}

QString NetPage::runAsync(const QString &promise)
{
    // The outcome is parked in a window property, reset first so that an earlier call's result is
    // not taken for this one.
    run(QStringLiteral("window.__settled = undefined; Promise.resolve((function () { return %1; "
                       "})()).then(function (v) { window.__settled = String(v); }, function (e) "
                       "{ window.__settled = 'error ' + e; });")
                .arg(promise));
    QVariant value;
    const bool settled = QTest::qWaitFor(
            [&] {
                value = run(QStringLiteral("window.__settled"));
                // String() turns even a promise resolved with undefined into text, so only an
                // unsettled one leaves the property undefined.
                return value.isValid() && !value.isNull();
            },
            20000);
    return settled ? value.toString() : QStringLiteral("<not settled>");
}

bool NetPage::javaScriptPrompt(const QUrl &, const QString &msg, const QString &, QString *result)
{
    // Without a handler the prompt counts as cancelled and the script gets null.
    if (!m_prompt)
        return false;
    *result = m_prompt(msg);
    return true;
}

bool NetPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The handler hears of the submission before the base class decides on it.
    if (type == NavigationTypeFormSubmitted && m_form)
        m_form(url);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void NetPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                       int, const QString &)
{
    // Messages the reporter takes do not show up in consoleMessages().
    if (m_reporter && m_reporter->takeConsoleMessage(level, message))
        return;
    m_console.append(message);
}
