#include "useragentinterceptor.h"

#include "common/scriptliteral.h"

#include <QMutexLocker>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

QString UserAgentInterceptor::agent() const
{
    QMutexLocker locker(&m_lock);
    return QString::fromLatin1(m_agent);
}

void UserAgentInterceptor::setAgent(const QString &agent)
{
    // A header holds no line break and no NUL; what the network layer would refuse is dropped
    // here (a request with such a header is never sent, and its load never ends).
    QString clean = agent;
    clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(0));
    QMutexLocker locker(&m_lock);
    m_agent = clean.toLatin1();
    m_set = true;
}

QUrl UserAgentInterceptor::mainFrameInitiator() const
{
    QMutexLocker locker(&m_lock);
    return m_mainFrameInitiator;
}

void UserAgentInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // A stored copy of the main frame's document would stand in for the service once it is
    // gone, and the error page would never show: the engine's cache is asked to fetch the
    // document afresh (and store it again). What the document loads still comes from the cache.
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    if (m_freshDocuments && mainFrame)
        info.setHttpHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    QMutexLocker locker(&m_lock);
    if (mainFrame)
        m_mainFrameInitiator = info.initiator();
    if (!m_set)
        return;
    // An empty agent goes out as the generic one that QtNetwork sends for a page without one,
    // as on QtWebKit.
    info.setHttpHeader(QByteArrayLiteral("User-Agent"),
                       m_agent.isEmpty() ? QByteArrayLiteral("Mozilla/5.0") : m_agent);
}

QString UserAgentInterceptor::navigatorScript(const QString &agent)
{
    return QStringLiteral("(function (agent) {"
                          " try { Object.defineProperty(Navigator.prototype, 'userAgent',"
                          "   { configurable: true, enumerable: true,"
                          "     get: function () { return agent; } }); } catch (e) { }"
                          "})(%1);")
            .arg(ScriptLiteral::quote(agent));
}

void UserAgentInterceptor::showInEveryDocument(QWebEnginePage *page, const QString &agent)
{
    const QString name = QStringLiteral("ostrelle-user-agent");
    for (const QWebEngineScript &old : page->scripts().findScripts(name))
        page->scripts().remove(old);
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(navigatorScript(agent));
    page->scripts().insert(script);
}
