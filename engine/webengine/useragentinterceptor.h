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
class QWebEnginePage;

class UserAgentInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    QString agent() const;
    void setAgent(const QString &agent);
    // Main-frame documents as the engine caches them (a window that page script opened).
    // Before the interceptor is installed.
    void keepCachedDocuments() { m_freshDocuments = false; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    // The origin of the document that started the page's latest main-frame request; empty when
    // the program did.
    QUrl mainFrameInitiator() const;

    // Script that makes navigator.userAgent read `agent` in the document it runs in.
    static QString navigatorScript(const QString &agent);
    // navigator.userAgent reads `agent` in every later document of `page`, every frame's.
    static void showInEveryDocument(QWebEnginePage *page, const QString &agent);

private:
    bool m_freshDocuments = true;
    // The engine may ask from its own thread.
    mutable QMutex m_lock;
    QByteArray m_agent;
    // Until a page sets its own, the profile's agent goes out.
    bool m_set = false;
    QUrl m_mainFrameInitiator;
};

#endif // USERAGENTINTERCEPTOR_H
