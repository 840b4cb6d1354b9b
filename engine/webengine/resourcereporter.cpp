#include "resourcereporter.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QVector>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const QString scriptName = QStringLiteral("ostrelle-resource-reporter");

// Each frame reports the resources it loaded (R), and its own document: the top frame's (T),
// a child frame's (D). A child frame's document also shows in its parent's timeline (F), but
// only the first one the frame holds, and also one that never came (a refused address): the
// browser side pairs F with D so that each is told once.
const char reporterSource[] = R"JS(
(function () {
    'use strict';
    var marker = '%1';
    if (typeof PerformanceObserver !== 'function')
        return;
    function send(lines) {
        if (lines.length)
            console.log(marker + '\n' + lines.join('\n'));
    }
    try {
        new PerformanceObserver(function (list) {
            send(list.getEntries().filter(function (entry) {
                return entry.name;
            }).map(function (entry) {
                var frame = entry.initiatorType === 'iframe' || entry.initiatorType === 'frame';
                return (frame ? 'F ' : 'R ') + entry.name;
            }));
        }).observe({ type: 'resource', buffered: true });
        // The engine hands the document's own entry over more than once.
        var documentTold = false;
        new PerformanceObserver(function (list) {
            var entries = list.getEntries();
            if (documentTold || !entries.length)
                return;
            documentTold = true;
            var line = (window === window.top ? 'T ' : 'D ') + entries[0].name;
            // The page's own scripts take the report of its document: not before they ran.
            if (document.readyState === 'loading')
                document.addEventListener('DOMContentLoaded', function () { send([line]); });
            else
                send([line]);
        }).observe({ type: 'navigation', buffered: true });
    } catch (e) {
    }
})();
)JS";

// Frame documents told by one side and not yet by the other stay few; this bounds what
// entries that never get their pair (a refused frame) leave behind.
const int maxUnpaired = 1024;

// Entries that are no request: the engine's error page, blank and srcdoc documents.
bool isRequest(const QUrl &url)
{
    const QString scheme = url.scheme();
    // data: addresses ask nothing of a server; the shell's error page is one of them.
    return url.isValid() && !scheme.isEmpty() && scheme != QLatin1String("about")
            && scheme != QLatin1String("data") && scheme != QLatin1String("chrome-error")
            && scheme != QLatin1String("chrome") && scheme != QLatin1String("devtools");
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

    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_loading = true;
        m_toldTop.clear();
        m_toldFailure.clear();
    });
    connect(page, &QWebEnginePage::loadFinished, this, &ResourceReporter::onLoadFinished);
}

void ResourceReporter::reportPendingLoad()
{
    // The window goes while its document is still coming: that request ends here, unanswered.
    if (!m_loading || !m_page)
        return;
    m_loading = false;
    const QUrl url = m_page->requestedUrl();
    if (isRequest(url))
        emit finished(url);
}

ResourceReporter::~ResourceReporter() = default;

bool ResourceReporter::takeConsoleMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level,
                                          const QString &message)
{
    if (level != QWebEnginePage::InfoMessageLevel || !message.startsWith(m_marker)
        || message.size() < m_marker.size() + 1 || message.at(m_marker.size()) != QLatin1Char('\n'))
        return false;
    const QVector<QStringRef> lines = message.midRef(m_marker.size() + 1).split(QLatin1Char('\n'));
    for (const QStringRef &line : lines) {
        if (line.size() < 3 || line.at(1) != QLatin1Char(' '))
            continue;
        const QUrl url = QUrl::fromEncoded(line.mid(2).toUtf8());
        if (!isRequest(url))
            continue;
        const QChar kind = line.at(0);
        if (kind == QLatin1Char('F') && !pairedWith(m_childDocuments, m_frameEntries, url))
            continue;
        if (kind == QLatin1Char('D') && !pairedWith(m_frameEntries, m_childDocuments, url))
            continue;
        if (kind == QLatin1Char('T')) {
            if (url == m_toldFailure) {
                m_toldFailure.clear();
                continue;
            }
            m_toldTop = url;
        }
        emit finished(url);
    }
    return true;
}

bool ResourceReporter::pairedWith(QHash<QUrl, int> &other, QHash<QUrl, int> &own, const QUrl &url)
{
    const auto told = other.find(url);
    if (told != other.end()) {
        if (--*told == 0)
            other.erase(told);
        return false;
    }
    if (own.size() >= maxUnpaired)
        own.clear();
    ++own[url];
    return true;
}

void ResourceReporter::onLoadFinished(bool ok)
{
    m_loading = false;
    if (ok || !m_page)
        return;
    // A document that never came has no timeline to report it; one that came (an empty 5xx
    // answer) has, and either side may tell first.
    const QUrl url = m_page->requestedUrl();
    if (!isRequest(url))
        return;
    if (url == m_toldTop) {
        m_toldTop.clear();
        return;
    }
    m_toldFailure = url;
    emit finished(url);
}
