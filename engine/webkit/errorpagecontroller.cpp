#include "errorpagecontroller.h"

#include "engine/webkit/errorpage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebFrame>

ErrorPageController::ErrorPageController(QWebPage *page) : QObject(page), m_page(page)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &ErrorPageController::retry);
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
    m_retryTimer.stop();
    if (m_failedUrl.isValid())
        m_page->mainFrame()->load(m_failedUrl);
}

bool ErrorPageController::supply(const QWebPage::ErrorPageExtensionOption *option,
                                 QWebPage::ErrorPageExtensionReturn *output)
{
    const QString reason = ErrorPage::reason(option->domain, option->error);
    if (reason.isEmpty())
        return false;
    m_answerTimer.stop();
    m_failedUrl = option->url;
    output->baseUrl = ErrorPage::address();
    output->contentType = QStringLiteral("text/html");
    output->encoding = QStringLiteral("utf-8");
    const int seconds = nextRetrySeconds(ErrorPage::worthRetrying(option->domain, option->error));
    output->content = ErrorPage::html(option->url, reason, seconds);
    if (seconds >= 0)
        m_retryTimer.start(seconds * m_secondLength);
    return true;
}

int ErrorPageController::retryDelaySeconds(int failures)
{
    if (failures <= 0)
        return 2;
    return failures >= 3 ? 15 : 2 << failures;
}

void ErrorPageController::onLoadStarted()
{
    if (isShowing())
        return; // the error page itself arriving
    m_retryTimer.stop();
    m_serverErrors.clear();
    m_timedOut = false;
    m_loadingUrl = m_page->mainFrame()->requestedUrl();
    // Where the page was blank or this page, a load that never answers would leave it so.
    // Elsewhere the page on screen stays usable while a slow answer comes.
    if (m_showing || m_page->mainFrame()->url().isEmpty())
        m_answerTimer.start(answerTimeoutSeconds() * m_secondLength);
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
            show(url, ErrorPage::noAnswerReason(answerTimeoutSeconds()), true);
        });
        return;
    }
    if (!ok)
        return;
    const QUrl url = m_page->mainFrame()->url();
    const int status = m_serverErrors.value(url);
    if (status) {
        // A 5xx answer with content (often a proxy's page for a service that is down) offers
        // no way back; replace it like an empty one.
        QTimer::singleShot(0, this, [this, url, status] {
            show(url, ErrorPage::reason(QWebPage::Http, status), true);
        });
        return;
    }
    m_failures = 0;
}

void ErrorPageController::onReplyFinished(QNetworkReply *reply)
{
    if (reply->request().originatingObject() != m_page->mainFrame())
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 500 && status < 600)
        m_serverErrors.insert(reply->url(), status);
}

void ErrorPageController::onAnswerTimeout()
{
    m_timedOut = true;
    m_page->triggerAction(QWebPage::Stop);
}

void ErrorPageController::show(const QUrl &url, const QString &reason, bool retriable)
{
    m_failedUrl = url;
    const int seconds = nextRetrySeconds(retriable);
    m_page->mainFrame()->setContent(ErrorPage::html(url, reason, seconds),
                                    QStringLiteral("text/html;charset=utf-8"),
                                    ErrorPage::address());
    // After the page is in: its own load must not stop the timer.
    if (seconds >= 0)
        m_retryTimer.start(seconds * m_secondLength);
}

int ErrorPageController::nextRetrySeconds(bool retriable)
{
    if (!m_automaticRetry || !retriable)
        return -1;
    return retryDelaySeconds(m_failures++);
}
