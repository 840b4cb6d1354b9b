#ifndef ERRORPAGE_H
#define ERRORPAGE_H

#include <QByteArray>
#include <QString>
#include <QUrl>

// The shell's own page for an address that failed to load: in Chinese, with the address, the
// reason in plain words, a 重试 link and, where the window tries again by itself, when.
// QtWebEngine 5.15 reports a failed load without its cause (loadFinished(false) alone), so the
// reason names what such a failure nearly always is.
class ErrorPage
{
public:
    static QString failureReason();
    static QString noAnswerReason(int seconds);
    // The page resource (:/pages/error.html) filled in, as UTF-8 HTML; `retrySeconds` < 0
    // says nothing about trying again by itself.
    static QByteArray html(const QUrl &url, const QString &reason, int retrySeconds);
    // What the shell's hooks name as the error page's document: no service address, so it
    // never counts as the service's and never gets the bridge.
    static QUrl address();
};

#endif // ERRORPAGE_H
