#include "resourcereporter.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QVector>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const QString scriptName = QStringLiteral("ostrelle-resource-reporter");

// Each frame reports the resources it loaded, iframes' documents among them (the parent's
// entry of kind "iframe"); the top frame adds its own document. A frame's own navigation entry
// is left out below the top, or each iframe would be told twice.
const char reporterSource[] = R"JS(
(function () {
    'use strict';
    var marker = '%1';
    if (typeof PerformanceObserver !== 'function')
        return;
    function report(list) {
        var names = [];
        list.getEntries().forEach(function (entry) {
            if (entry.name)
                names.push(entry.name);
        });
        if (names.length)
            console.log(marker + '\n' + names.join('\n'));
    }
    try {
        new PerformanceObserver(report).observe({ type: 'resource', buffered: true });
        // The engine hands the document's own entry over more than once.
        var documentTold = false;
        if (window === window.top)
            new PerformanceObserver(function (list) {
                if (documentTold || !list.getEntries().length)
                    return;
                documentTold = true;
                console.log(marker + '\n' + list.getEntries()[0].name);
            }).observe({ type: 'navigation', buffered: true });
    } catch (e) {
    }
})();
)JS";

// Entries that are no request: the engine's error page, blank and srcdoc documents.
bool isRequest(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !scheme.isEmpty() && scheme != QLatin1String("about")
            && scheme != QLatin1String("chrome-error") && scheme != QLatin1String("chrome")
            && scheme != QLatin1String("devtools");
}

} // namespace

ResourceReporter::ResourceReporter(QWebEnginePage *page, QObject *parent)
    : QObject(parent), m_page(page)
{
    const quint64 high = QRandomGenerator::system()->generate64();
    const quint64 low = QRandomGenerator::system()->generate64();
    m_marker = QStringLiteral("ostrelle-finished-%1%2")
                       .arg(high, 16, 16, QLatin1Char('0'))
                       .arg(low, 16, 16, QLatin1Char('0'));

    QWebEngineScript script;
    script.setName(scriptName);
    script.setSourceCode(QString::fromLatin1(reporterSource).arg(m_marker));
    // Page script cannot reach its console, its observers or its marker from the main world.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    page->scripts().insert(script);

    connect(page, &QWebEnginePage::loadFinished, this, &ResourceReporter::onLoadFinished);
}

ResourceReporter::~ResourceReporter() = default;

bool ResourceReporter::takeConsoleMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level,
                                          const QString &message)
{
    if (level != QWebEnginePage::InfoMessageLevel || !message.startsWith(m_marker)
        || message.size() < m_marker.size() + 1 || message.at(m_marker.size()) != QLatin1Char('\n'))
        return false;
    const QVector<QStringRef> names = message.midRef(m_marker.size() + 1).split(QLatin1Char('\n'));
    for (const QStringRef &name : names) {
        const QUrl url = QUrl::fromEncoded(name.toUtf8());
        if (isRequest(url))
            emit finished(url);
    }
    return true;
}

void ResourceReporter::onLoadFinished(bool ok)
{
    if (ok || !m_page)
        return;
    // A document that never came has no timeline to report it.
    const QUrl url = m_page->requestedUrl();
    if (isRequest(url))
        emit finished(url);
}
