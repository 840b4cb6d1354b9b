#ifndef ERRORPAGE_H
#define ERRORPAGE_H

#include <QByteArray>
#include <QString>
#include <QUrl>

// The shell's own page for an address that failed to load: in Chinese, with the address, the
// reason in plain words, a 重试 link and, where the window tries again by itself, when. Each
// engine's error-page controller puts it in place and words the reasons its engine reports.
class ErrorPage
{
public:
    // The reason where the engine reports a failed load without its cause (QtWebEngine 5.15's
    // loadFinished(false) alone): what such a failure nearly always is.
    static QString failureReason();
    static QString noAnswerReason(int seconds);
    // The engine's process that showed the page ended unexpectedly (crashed or killed).
    static QString pageProcessEndedReason();
    // The page resource (:/pages/error.html) filled in, as UTF-8 HTML; `retrySeconds` < 0
    // says nothing about trying again by itself.
    static QByteArray html(const QUrl &url, const QString &reason, int retrySeconds);
    // The error page's own address, where it is loaded from and what the shell's hooks name as
    // its document: no service address, so it never counts as the service's and never gets
    // the bridge.
    static QUrl address();
};

#endif // ERRORPAGE_H
