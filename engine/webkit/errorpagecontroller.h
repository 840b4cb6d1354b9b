#ifndef ERRORPAGECONTROLLER_H
#define ERRORPAGECONTROLLER_H

#include "engine/retryschedule.h"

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

    void setAutomaticRetry(bool on) { m_retries.setAutomatic(on); }
    // Tests shorten the clock: the length of one of the schedule's seconds, in ms.
    void setSecondLength(int milliseconds) { m_retries.setSecondLength(milliseconds); }

    // Whether the document in the main frame is the error page.
    bool isShowing() const;
    QUrl failedUrl() const { return m_failedUrl; }
    bool isRetryScheduled() const { return m_retries.isScheduled(); }
    // Loads the address that failed again.
    void retry();

    // The engine's error-page extension for the main frame; false where there is nothing to
    // show and the engine's own handling stands.
    bool supply(const QWebPage::ErrorPageExtensionOption *option,
                QWebPage::ErrorPageExtensionReturn *output);

private:
    void onLoadStarted();
    void onCommitted();
    void onLoadFinished(bool ok);
    void onReplyFinished(QNetworkReply *reply);
    void onAnswerTimeout();
    void show(const QUrl &url, const QString &reason, bool retriable);
    void showCountdown(int secondsLeft);

    QWebPage *m_page = nullptr;
    RetrySchedule m_retries;
    QTimer m_answerTimer;
    QUrl m_failedUrl;
    QUrl m_loadingUrl;
    // Main-frame answers with a 5xx status during the current load, by address.
    QHash<QUrl, int> m_serverErrors;
    // Main-frame replies that failed during the current load, by address.
    QHash<QUrl, QNetworkReply::NetworkError> m_replyErrors;
    bool m_showing = false;
    bool m_timedOut = false;
};

#endif // ERRORPAGECONTROLLER_H
