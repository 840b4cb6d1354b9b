#ifndef ERRORPAGECONTROLLER_H
#define ERRORPAGECONTROLLER_H

#include "engine/retryschedule.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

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

    void setAutomaticRetry(bool on) { m_retries.setAutomatic(on); }
    // Tests shorten the clock: the length of one of the schedule's seconds, in ms.
    void setSecondLength(int milliseconds) { m_retries.setSecondLength(milliseconds); }

    // Whether the document in the main frame is the error page.
    bool isShowing() const { return m_showing; }
    // Whether the main-frame navigation under way is the error page's own.
    bool isLoadingErrorPage() const { return m_loadingErrorPage; }
    QUrl failedUrl() const { return m_failedUrl; }
    bool isRetryScheduled() const { return m_retries.isScheduled(); }
    // Loads the address that failed again.
    void retry();
    // The page's Stop action ran: the navigation under way ends cancelled, which is no
    // failure (the engine reports it as a failed load).
    void noteStopped() { m_stoppedNavigation = m_navigation; }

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
    // Whether the main-frame load under way was started by a document of another origin than
    // the one on screen (a window it opened, say), not by that document or the program.
    bool sentByAnotherDocument() const;
    void onAnswerTimeout();
    // The page's renderer is gone: the view would stay grey, and the page's scripts (zel
    // calls, finishRequest, the tray's callbacks) dead, until a reload.
    void onRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void show(const QUrl &url, const QString &reason, bool retriable);
    void showCountdown(int secondsLeft);

    QWebPageFirefox *m_page = nullptr;
    RetrySchedule m_retries;
    QTimer m_answerTimer;
    QUrl m_failedUrl;
    QUrl m_loadingUrl;
    // Counts main-frame navigations, so a failure reported late is not taken for a later one's.
    int m_navigation = 0;
    int m_downloadNavigation = -1;
    int m_stoppedNavigation = -1;
    // A main-frame navigation was accepted and has not finished.
    bool m_navigationPending = false;
    // The wait before the next retry, started once the error page is shown.
    int m_pendingRetrySeconds = -1;
    bool m_showing = false;
    bool m_loadingErrorPage = false;
    bool m_timedOut = false;
};

#endif // ERRORPAGECONTROLLER_H
