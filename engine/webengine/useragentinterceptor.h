#ifndef USERAGENTINTERCEPTOR_H
#define USERAGENTINTERCEPTOR_H

#include <QMutex>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// Puts one page's own User-Agent into the header of every request of that page. QtWebEngine
// keeps the user agent per profile, and every window shares the one profile; navigator.userAgent
// cannot be changed for one page, only the header. The page's main-frame documents it has
// fetched from the network, never answered from the cache.
class UserAgentInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    QString agent() const;
    void setAgent(const QString &agent);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    // The origin of the document that started the page's latest main-frame request; empty when
    // the program did.
    QUrl mainFrameInitiator() const;

private:
    // The engine may ask from its own thread.
    mutable QMutex m_lock;
    QByteArray m_agent;
    // Until a page sets its own, the profile's agent goes out.
    bool m_set = false;
    QUrl m_mainFrameInitiator;
};

#endif // USERAGENTINTERCEPTOR_H
