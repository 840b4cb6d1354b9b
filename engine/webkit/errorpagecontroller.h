#ifndef ERRORPAGECONTROLLER_H
#define ERRORPAGECONTROLLER_H

#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebPage>

// Puts the shell's error page in place of a main-frame load that failed where nothing usable
// came: one the engine reports (no connection, TLS, an empty 5xx answer) or a first load that
// gets no answer at all. A 5xx answer with content is the service's own page and stays. Reloading
// the error page loads the address that failed; the main window's page also tries again by
// itself after every such failure, at growing intervals, until the service answers, and the
// error page counts the seconds down.
class ErrorPageController : public QObject
{
    Q_OBJECT
public:
    explicit ErrorPageController(QWebPage *page);

    void setAutomaticRetry(bool on) { m_automaticRetry = on; }
    // Tests shorten the clock: the length of one of the schedule's seconds, in ms.
    void setSecondLength(int milliseconds) { m_secondLength = milliseconds; }

    // Whether the document in the main frame is the error page.
    bool isShowing() const;
    QUrl failedUrl() const { return m_failedUrl; }
    bool isRetryScheduled() const { return m_retryTimer.isActive(); }
    // Loads the address that failed again.
    void retry();

    // The engine's error-page extension for the main frame; false where there is nothing to
    // show and the engine's own handling stands.
    bool supply(const QWebPage::ErrorPageExtensionOption *option,
                QWebPage::ErrorPageExtensionReturn *output);

    // Seconds before the automatic retry after `failures` failures in a row: 2, 4, 8, then
    // every 15.
    static int retryDelaySeconds(int failures);
    // How long a first load (or one from the error page) may go without an answer.
    static int answerTimeoutSeconds() { return 30; }

private:
    void onLoadStarted();
    void onCommitted();
    void onLoadFinished(bool ok);
    void onReplyFinished(QNetworkReply *reply);
    void onAnswerTimeout();
    void show(const QUrl &url, const QString &reason, bool retriable);
    // Starts the automatic retry and the countdown; nothing for `seconds` < 0.
    void scheduleRetry(int seconds);
    void showCountdown();
    // The wait before the next automatic retry (counting this failure), or -1 for none.
    int nextRetrySeconds(bool retriable);

    QWebPage *m_page = nullptr;
    QTimer m_retryTimer;
    QTimer m_answerTimer;
    QTimer m_countdownTimer;
    QUrl m_failedUrl;
    QUrl m_loadingUrl;
    // Main-frame answers with a 5xx status during the current load, by address.
    QHash<QUrl, int> m_serverErrors;
    // Main-frame replies that failed during the current load, by address.
    QHash<QUrl, QNetworkReply::NetworkError> m_replyErrors;
    int m_failures = 0;
    int m_secondLength = 1000;
    bool m_automaticRetry = false;
    bool m_showing = false;
    bool m_timedOut = false;
};

#endif // ERRORPAGECONTROLLER_H
