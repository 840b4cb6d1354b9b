#include "errorpagecontroller.h"

#include "engine/webengine/enginelogging.h"
#include "engine/webengine/errorpage.h"
#include "engine/webengine/qwebpagefirefox.h"

#include <QPointer>
#include <QWebEngineDownloadItem>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>

namespace {

// How long after a failed load the error page waits for the engine to announce a download
// instead: the announcement comes within a millisecond or two here.
const int downloadGraceMs = 250;

} // namespace

ErrorPageController::ErrorPageController(QWebPageFirefox *page) : QObject(page), m_page(page)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &ErrorPageController::retry);
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &ErrorPageController::onAnswerTimeout);
    connect(&m_countdownTimer, &QTimer::timeout, this, &ErrorPageController::showCountdown);

    connect(page, &QWebPageFirefox::mainFrameNavigating, this, &ErrorPageController::onNavigating);
    connect(page, &QWebEnginePage::loadStarted, this, &ErrorPageController::onLoadStarted);
    connect(page, &QWebEnginePage::loadFinished, this, &ErrorPageController::onLoadFinished);
    connect(page->profile(), &QWebEngineProfile::downloadRequested, this,
            &ErrorPageController::onDownload);
}

void ErrorPageController::retry()
{
    m_retryTimer.stop();
    m_countdownTimer.stop();
    if (m_failedUrl.isValid())
        m_page->load(m_failedUrl);
}

int ErrorPageController::retryDelaySeconds(int failures)
{
    if (failures <= 0)
        return 2;
    return failures >= 3 ? 15 : 2 << failures;
}

void ErrorPageController::onNavigating(const QUrl &url)
{
    if (m_loadingErrorPage)
        return; // the error page itself arriving
    ++m_navigation;
    m_navigationPending = true;
    m_loadingUrl = url;
    // Marks the document on screen, in a world of the shell's own that page script cannot
    // see: after a failed load, the mark says whether that document is still there.
    m_page->runJavaScript(QStringLiteral("var ostrelleLeaving = true;"),
                          QWebEngineScript::ApplicationWorld);
    m_retryTimer.stop();
    m_countdownTimer.stop();
}

void ErrorPageController::onLoadStarted()
{
    if (m_loadingErrorPage)
        return;
    m_timedOut = false;
    // Where the page was blank or this page, a load that never answers would leave it so.
    // Elsewhere the page on screen stays usable while a slow answer comes.
    if (m_showing || m_page->url().isEmpty() || m_page->history()->count() == 0)
        m_answerTimer.start(answerTimeoutSeconds() * m_secondLength);
    else
        m_answerTimer.stop();
}

void ErrorPageController::onLoadFinished(bool ok)
{
    m_answerTimer.stop();
    const bool pending = m_navigationPending;
    m_navigationPending = false;
    if (m_loadingErrorPage) {
        m_loadingErrorPage = false;
        m_showing = ok;
        // The countdown starts with the page on screen.
        if (ok)
            scheduleRetry(m_pendingRetrySeconds);
        return;
    }
    if (m_timedOut) {
        m_timedOut = false;
        const QUrl url = m_loadingUrl;
        // Out of the engine's own call chain: the stopped load is still unwinding.
        QTimer::singleShot(0, this, [this, url] {
            show(url, ErrorPage::noAnswerReason(answerTimeoutSeconds()), true);
        });
        return;
    }
    if (ok) {
        m_showing = false;
        m_failures = 0;
        return;
    }
    // A navigation the page refused (back and forward) ends as a failed load too, and so
    // does one that was stopped.
    if (!pending || m_navigation == m_stoppedNavigation)
        return;
    // The engine says nothing of why. A load that became a download, or that a newer
    // navigation replaced, is no failure; nor is a server's answer with content that the
    // engine calls failed for its status (a maintenance page). The document in the frame
    // tells: the one before (marked), an empty one, or the server's.
    const QUrl url = m_loadingUrl;
    const int navigation = m_navigation;
    const QPointer<ErrorPageController> alive(this);
    m_page->runJavaScript(QStringLiteral("typeof ostrelleLeaving !== 'undefined' ? 'before'"
                                         " : document.body && document.body.innerHTML.trim() !== ''"
                                         " ? 'content' : 'empty'"),
                          QWebEngineScript::ApplicationWorld,
                          [alive, url, navigation](const QVariant &found) {
                              if (alive)
                                  alive->onFailed(url, navigation, found.toString());
                          });
}

void ErrorPageController::onFailed(const QUrl &url, int navigation, const QString &document)
{
    if (navigation != m_navigation || navigation == m_downloadNavigation || !url.isValid())
        return;
    if (document == QLatin1String("content")) {
        // The service's own page for its failure stays on screen; the window keeps trying
        // behind it.
        m_showing = false;
        m_failedUrl = url;
        scheduleRetry(nextRetrySeconds(true));
        emit serverPageShown();
        return;
    }
    // A download is announced just after its navigation ends as failed: a moment's grace.
    QTimer::singleShot(downloadGraceMs, this, [this, url, navigation] {
        if (navigation == m_navigation && navigation != m_downloadNavigation)
            show(url, ErrorPage::failureReason(), true);
    });
}

void ErrorPageController::onDownload(QWebEngineDownloadItem *download)
{
    if (download->page() != m_page)
        return;
    m_downloadNavigation = m_navigation;
    // Announced later than the grace: the error page is already up for an address that is
    // a download. Trying it again would only offer the file again.
    if (m_showing && m_failedUrl == download->url()) {
        m_retryTimer.stop();
        m_countdownTimer.stop();
        qCWarning(lcEngine) << "error page: the failed address was a download";
    }
}

void ErrorPageController::onAnswerTimeout()
{
    m_timedOut = true;
    m_page->triggerAction(QWebEnginePage::Stop);
}

void ErrorPageController::show(const QUrl &url, const QString &reason, bool retriable)
{
    m_failedUrl = url;
    const int seconds = nextRetrySeconds(retriable);
    m_loadingErrorPage = true;
    // No base address: the page's origin is opaque, no service's, whatever address failed.
    m_pendingRetrySeconds = seconds;
    m_page->setHtml(QString::fromUtf8(ErrorPage::html(url, reason, seconds)));
}

void ErrorPageController::scheduleRetry(int seconds)
{
    if (seconds < 0)
        return;
    m_retryTimer.start(seconds * m_secondLength);
    m_countdownTimer.start(m_secondLength);
}

void ErrorPageController::showCountdown()
{
    if (!m_retryTimer.isActive()) {
        m_countdownTimer.stop();
        return;
    }
    if (!m_showing)
        return;
    // The tick and the retry were started together: the tick lands on a whole second.
    const int left = qMax(qRound(double(m_retryTimer.remainingTime()) / m_secondLength), 1);
    // In a world of its own: nothing of the page's (it has no script anyway) is used.
    m_page->runJavaScript(QStringLiteral("(function () {"
                                         " var e = document.getElementById('seconds');"
                                         " if (e) e.textContent = '%1';"
                                         "})();")
                                  .arg(left),
                          QWebEngineScript::ApplicationWorld);
}

int ErrorPageController::nextRetrySeconds(bool retriable)
{
    if (!m_automaticRetry || !retriable)
        return -1;
    return retryDelaySeconds(m_failures++);
}
