#ifndef ERRORPAGECONTROLLER_H
#define ERRORPAGECONTROLLER_H

#include <QObject>
#include <QTimer>
#include <QUrl>

class QWebEngineDownloadItem;
class QWebPageFirefox;

// Puts the shell's error page in place of a main-frame load that failed, or of a first load
// that gets no answer at all. After a failed load QtWebEngine keeps the previous document, so
// the error page is what marks the failure on screen. Reloading the error page loads the
// address that failed; the main window's page also tries again by itself at growing intervals
// until the service answers, and the error page counts the seconds down.
class ErrorPageController : public QObject
{
    Q_OBJECT
public:
    explicit ErrorPageController(QWebPageFirefox *page);

    void setAutomaticRetry(bool on) { m_automaticRetry = on; }
    // Tests shorten the clock: the length of one of the schedule's seconds, in ms.
    void setSecondLength(int milliseconds) { m_secondLength = milliseconds; }

    // Whether the document in the main frame is the error page.
    bool isShowing() const { return m_showing; }
    // Whether the main-frame navigation under way is the error page's own.
    bool isLoadingErrorPage() const { return m_loadingErrorPage; }
    QUrl failedUrl() const { return m_failedUrl; }
    bool isRetryScheduled() const { return m_retryTimer.isActive(); }
    // Loads the address that failed again.
    void retry();
    // The page's Stop action ran: the navigation under way ends cancelled, which is no
    // failure (the engine reports it as a failed load).
    void noteStopped() { m_stoppedNavigation = m_navigation; }

    // Seconds before the automatic retry after `failures` failures in a row: 2, 4, 8, then
    // every 15.
    static int retryDelaySeconds(int failures);
    // How long a first load (or one from the error page) may go without an answer.
    static int answerTimeoutSeconds() { return 30; }

signals:
    // A load the engine calls failed brought the server's own page with content: a document
    // like any loaded one.
    void serverPageShown();

private:
    void onNavigating(const QUrl &url);
    void onLoadStarted();
    void onLoadFinished(bool ok);
    // `document`: what the frame holds after the failure ("before", "empty", "content").
    void onFailed(const QUrl &url, int navigation, const QString &document);
    void onDownload(QWebEngineDownloadItem *download);
    void onAnswerTimeout();
    void show(const QUrl &url, const QString &reason, bool retriable);
    // Starts the automatic retry and the countdown; nothing for `seconds` < 0.
    void scheduleRetry(int seconds);
    void showCountdown();
    // The wait before the next automatic retry (counting this failure), or -1 for none.
    int nextRetrySeconds(bool retriable);

    QWebPageFirefox *m_page = nullptr;
    QTimer m_retryTimer;
    QTimer m_answerTimer;
    QTimer m_countdownTimer;
    QUrl m_failedUrl;
    QUrl m_loadingUrl;
    // Counts main-frame navigations, so a failure reported late is not taken for a later one's.
    int m_navigation = 0;
    int m_downloadNavigation = -1;
    int m_stoppedNavigation = -1;
    // A main-frame navigation was accepted and has not finished.
    bool m_navigationPending = false;
    int m_failures = 0;
    // The wait before the next retry, started once the error page is shown.
    int m_pendingRetrySeconds = -1;
    int m_secondLength = 1000;
    bool m_automaticRetry = false;
    bool m_showing = false;
    bool m_loadingErrorPage = false;
    bool m_timedOut = false;
};

#endif // ERRORPAGECONTROLLER_H
