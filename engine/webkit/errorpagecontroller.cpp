#include "errorpagecontroller.h"

#include "engine/errorpage.h"
#include "engine/webkit/loadfailure.h"

#include <QAbstractNetworkCache>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebElement>
#include <QWebFrame>

ErrorPageController::ErrorPageController(QWebPage *page) : QObject(page), m_page(page)
{
    connect(&m_retries, &RetrySchedule::due, this, &ErrorPageController::retry);
    connect(&m_retries, &RetrySchedule::countdown, this, &ErrorPageController::showCountdown);
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &ErrorPageController::onAnswerTimeout);

    QWebFrame *frame = page->mainFrame();
    connect(frame, &QWebFrame::loadStarted, this, &ErrorPageController::onLoadStarted);
    connect(frame, &QWebFrame::urlChanged, this, &ErrorPageController::onCommitted);
    connect(frame, &QWebFrame::initialLayoutCompleted, this, &ErrorPageController::onCommitted);
    connect(frame, &QWebFrame::loadFinished, this, &ErrorPageController::onLoadFinished);
}

bool ErrorPageController::isShowing() const
{
    // The engine names the failed address as the frame's URL; what was loaded is the page's
    // own address.
    return m_page->mainFrame()->requestedUrl() == ErrorPage::address();
}

void ErrorPageController::retry()
{
    m_retries.stop();
    if (m_failedUrl.isValid())
        m_page->mainFrame()->load(m_failedUrl);
}

bool ErrorPageController::supply(const QWebPage::ErrorPageExtensionOption *option,
                                 QWebPage::ErrorPageExtensionReturn *output)
{
    QWebPage::ErrorDomain domain = option->domain;
    int error = option->error;
    // An HTTP failure with a status that is none: the disk cache put its copy's status over
    // the failed answer. What the network said is what failed.
    if (domain == QWebPage::Http && error < 400) {
        domain = QWebPage::QtNetwork;
        error = m_replyErrors.value(option->url, QNetworkReply::UnknownServerError);
    }
    const QString reason = LoadFailure::reason(domain, error);
    if (reason.isEmpty())
        return false;
    m_answerTimer.stop();
    m_failedUrl = option->url;
    output->baseUrl = ErrorPage::address();
    output->contentType = QStringLiteral("text/html");
    output->encoding = QStringLiteral("utf-8");
    const int seconds = m_retries.next(LoadFailure::worthRetrying(domain, error));
    output->content = ErrorPage::html(option->url, reason, seconds);
    m_retries.start(seconds);
    return true;
}

void ErrorPageController::onLoadStarted()
{
    if (isShowing())
        return; // the error page itself arriving
    m_retries.stop();
    m_serverErrors.clear();
    m_replyErrors.clear();
    m_timedOut = false;
    m_loadingUrl = m_page->mainFrame()->requestedUrl();
    // A stored copy of the document would be revalidated, and QtNetwork hands it over a 5xx
    // answer with its own status: the engine then shows neither the service's page nor a
    // failure it can name. The document comes from the service each time; what it loads
    // still comes from the cache.
    if (QAbstractNetworkCache *cache = m_page->networkAccessManager()->cache())
        cache->remove(m_loadingUrl);
    // Where the page was blank or this page, a load that never answers would leave it so.
    // Elsewhere the page on screen stays usable while a slow answer comes.
    if (m_showing || m_page->mainFrame()->url().isEmpty())
        m_answerTimer.start(m_retries.milliseconds(RetrySchedule::answerTimeoutSeconds()));
    else
        m_answerTimer.stop();
    // The manager can be swapped after the page is made; hear the one in use now.
    connect(m_page->networkAccessManager(), &QNetworkAccessManager::finished, this,
            &ErrorPageController::onReplyFinished, Qt::UniqueConnection);
}

void ErrorPageController::onCommitted()
{
    m_answerTimer.stop();
}

void ErrorPageController::onLoadFinished(bool ok)
{
    m_answerTimer.stop();
    m_showing = isShowing();
    if (m_showing)
        return;
    if (m_timedOut) {
        m_timedOut = false;
        const QUrl url = m_loadingUrl;
        // Out of the engine's own call chain: the stopped load is still unwinding.
        QTimer::singleShot(0, this, [this, url] {
            show(url, ErrorPage::noAnswerReason(RetrySchedule::answerTimeoutSeconds()), true);
        });
        return;
    }
    if (!ok)
        return;
    const QUrl url = m_page->mainFrame()->url();
    if (m_serverErrors.contains(url)) {
        // The service's own page for its failure (a maintenance notice) stays on screen; the
        // window keeps trying behind it.
        m_failedUrl = url;
        m_retries.start(m_retries.next(true));
        return;
    }
    m_retries.succeeded();
}

void ErrorPageController::onReplyFinished(QNetworkReply *reply)
{
    if (reply->request().originatingObject() != m_page->mainFrame())
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 500 && status < 600)
        m_serverErrors.insert(reply->url(), status);
    if (reply->error() != QNetworkReply::NoError)
        m_replyErrors.insert(reply->url(), reply->error());
}

void ErrorPageController::onAnswerTimeout()
{
    m_timedOut = true;
    m_page->triggerAction(QWebPage::Stop);
}

void ErrorPageController::show(const QUrl &url, const QString &reason, bool retriable)
{
    m_failedUrl = url;
    const int seconds = m_retries.next(retriable);
    m_page->mainFrame()->setContent(ErrorPage::html(url, reason, seconds),
                                    QStringLiteral("text/html;charset=utf-8"),
                                    ErrorPage::address());
    // After the page is in: its own load must not stop the timer.
    m_retries.start(seconds);
}

void ErrorPageController::showCountdown(int secondsLeft)
{
    QWebElement seconds = m_page->mainFrame()->findFirstElement(QStringLiteral("#seconds"));
    if (isShowing() && !seconds.isNull())
        seconds.setPlainText(QString::number(secondsLeft));
}
