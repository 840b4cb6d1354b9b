#ifndef LOADFAILURE_H
#define LOADFAILURE_H

#include <QString>
#include <QWebPage>

// What a failed load QtWebKit reports (its error domain and code) means for the error page.
class LoadFailure
{
public:
    // The reason in plain words; empty for what is no failure to show (a load handed over as a
    // download, a cancelled one).
    static QString reason(QWebPage::ErrorDomain domain, int error);
    // Whether trying again later can help: the service or the way to it is down, not the
    // request itself refused.
    static bool worthRetrying(QWebPage::ErrorDomain domain, int error);
};

#endif // LOADFAILURE_H
