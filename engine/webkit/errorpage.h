#ifndef ERRORPAGE_H
#define ERRORPAGE_H

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebPage>

// The shell's own page for an address that failed to load: in Chinese, with the address, the
// reason in plain words, a 重试 link and, where the window tries again by itself, when.
class ErrorPage
{
public:
    // The reason for a failure the engine reports; empty for what is no failure to show (a
    // load handed over as a download, a cancelled one).
    static QString reason(QWebPage::ErrorDomain domain, int error);
    // Whether trying again later can help: the service or the way to it is down, not the
    // request itself refused.
    static bool worthRetrying(QWebPage::ErrorDomain domain, int error);
    static QString noAnswerReason(int seconds);
    // The page resource (:/pages/error.html) filled in, as UTF-8 HTML; `retrySeconds` < 0
    // says nothing about trying again by itself.
    static QByteArray html(const QUrl &url, const QString &reason, int retrySeconds);
    // Where the page is loaded from: no service address, so it never counts as the service's.
    static QUrl address();
};

#endif // ERRORPAGE_H
