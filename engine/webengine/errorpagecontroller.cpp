#include "errorpagecontroller.h"

#include "engine/errorpage.h"
#include "engine/webengine/enginelogging.h"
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
    connect(&m_retries, &RetrySchedule::due, this, &ErrorPageController::retry);
    connect(&m_retries, &RetrySchedule::countdown, this, &ErrorPageController::showCountdown);
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &ErrorPageController::onAnswerTimeout);

    connect(page, &QWebPageFirefox::mainFrameNavigating, this, &ErrorPageController::onNavigating);
    connect(page, &QWebEnginePage::loadStarted, this, &ErrorPageController::onLoadStarted);
    connect(page, &QWebEnginePage::loadFinished, this, &ErrorPageController::onLoadFinished);
    connect(page->profile(), &QWebEngineProfile::downloadRequested, this,
            &ErrorPageController::onDownload);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            &ErrorPageController::onRendererEnded);
}

void ErrorPageController::retry()
{
    m_retries.stop();
    if (m_failedUrl.isValid())
        m_page->load(m_failedUrl);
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
    m_retries.stop();
}

void ErrorPageController::onLoadStarted()
{
    if (m_loadingErrorPage)
        return;
    m_timedOut = false;
    // Where the page was blank or this page, a load that never answers would leave it so.
    // Elsewhere the page on screen stays usable while a slow answer comes.
    if (m_showing || m_page->url().isEmpty() || m_page->history()->count() == 0)
        m_answerTimer.start(m_retries.milliseconds(RetrySchedule::answerTimeoutSeconds()));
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
            m_retries.start(m_pendingRetrySeconds);
        return;
    }
    if (m_timedOut) {
        m_timedOut = false;
        const QUrl url = m_loadingUrl;
        // Out of the engine's own call chain: the stopped load is still unwinding.
        QTimer::singleShot(0, this, [this, url] {
            show(url, ErrorPage::noAnswerReason(RetrySchedule::answerTimeoutSeconds()), true);
        });
        return;
    }
    if (ok) {
        m_showing = false;
        m_retries.succeeded();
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
        m_retries.start(m_retries.next(true));
        emit serverPageShown();
        return;
    }
    // A window of another origin sent this one to an address it did not show: a download the
    // engine will not start for such a window, or an address that does not answer. The page
    // on screen stays, as for a download it started itself; an error page would keep trying
    // the other window's address in its place.
    if (document == QLatin1String("before") && sentByAnotherDocument()) {
        qCInfo(lcEngine) << "error page: a load another window started failed; the page stays";
        return;
    }
    // A download is announced just after its navigation ends as failed: a moment's grace.
    QTimer::singleShot(downloadGraceMs, this, [this, url, navigation] {
        if (navigation == m_navigation && navigation != m_downloadNavigation)
            show(url, ErrorPage::failureReason(), true);
    });
}

bool ErrorPageController::sentByAnotherDocument() const
{
    // The error page's own 重试 link starts the load from the error page.
    const QUrl initiator = m_page->mainFrameInitiator();
    if (initiator.isEmpty() || m_showing)
        return false;
    const QUrl shown = m_page->url();
    return initiator.scheme() != shown.scheme() || initiator.host() != shown.host()
            || initiator.port(-1) != shown.port(-1);
}

void ErrorPageController::onDownload(QWebEngineDownloadItem *download)
{
    if (download->page() != m_page)
        return;
    m_downloadNavigation = m_navigation;
    // Announced later than the grace: the error page is already up for an address that is
    // a download. Trying it again would only offer the file again.
    if (m_showing && m_failedUrl == download->url()) {
        m_retries.stop();
        qCWarning(lcEngine) << "error page: the failed address was a download";
    }
}

void ErrorPageController::onAnswerTimeout()
{
    m_timedOut = true;
    m_page->triggerAction(QWebEnginePage::Stop);
}

void ErrorPageController::onRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status,
                                          int exitCode)
{
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    const char *how = status == QWebEnginePage::CrashedTerminationStatus ? "crashed"
            : status == QWebEnginePage::KilledTerminationStatus          ? "was killed"
                                                                         : "ended abnormally";
    qCWarning(lcEngine).nospace() << "the page's renderer process " << how << " (exit code "
                                  << exitCode << "); showing the error page";
    // What failed is the document on screen, or, on the error page, the address it stands
    // for. Reports of the navigation under way, if any, belong to no document now.
    const QUrl url = m_showing        ? m_failedUrl
            : m_page->url().isEmpty() ? m_loadingUrl
                                      : m_page->url();
    ++m_navigation;
    m_navigationPending = false;
    m_answerTimer.stop();
    m_retries.stop();
    m_loadingErrorPage = false;
    // Out of the engine's notice: the page takes a new renderer with the next load.
    QTimer::singleShot(0, this,
                       [this, url] { show(url, ErrorPage::pageProcessEndedReason(), true); });
}

void ErrorPageController::show(const QUrl &url, const QString &reason, bool retriable)
{
    m_failedUrl = url;
    const int seconds = m_retries.next(retriable);
    m_loadingErrorPage = true;
    // No base address: the page's origin is opaque, no service's, whatever address failed.
    m_pendingRetrySeconds = seconds;
    m_page->setHtml(QString::fromUtf8(ErrorPage::html(url, reason, seconds)));
}

void ErrorPageController::showCountdown(int secondsLeft)
{
    if (!m_showing)
        return;
    // In a world of its own: nothing of the page's (it has no script anyway) is used.
    m_page->runJavaScript(QStringLiteral("(function () {"
                                         " var e = document.getElementById('seconds');"
                                         " if (e) e.textContent = '%1';"
                                         "})();")
                                  .arg(secondsLeft),
                          QWebEngineScript::ApplicationWorld);
}
