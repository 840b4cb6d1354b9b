#include "useragentinterceptor.h"

#include <QMutexLocker>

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
}

void UserAgentInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    QMutexLocker locker(&m_lock);
    if (!m_agent.isEmpty())
        info.setHttpHeader(QByteArrayLiteral("User-Agent"), m_agent);
}
