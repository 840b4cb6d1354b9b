/*
 * Turns a QNetworkReply error code into a sentence for the user: codes with a text of their own
 * are matched first, and the rest fall back to a text for their numeric range.
 */
#include "networkerrortext.h"

#include <QNetworkReply>

QString NetworkErrorText::reason(int error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("服务器拒绝连接，服务可能没有运行。");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("服务器在应答前断开了连接。");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器，请检查网络连接和地址是否正确。");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接服务器超时。");
    case QNetworkReply::OperationCanceledError:
        // Cancelled requests yield an empty string, so callers must be ready for no text.
        return QString();
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("无法建立安全连接：服务器的证书无效或不受信任。");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("页面转向的次数过多。");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("页面被转向了不安全的地址。");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("代理服务器要求身份验证。");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("找不到请求的页面。");
    default:
        break;
    }
    // Each bound is the first code of the next group, so the tests must stay in ascending order.
    // AuthenticationRequiredError (204) passes 101 and 201, then stops below 301.
    if (error < QNetworkReply::ProxyConnectionRefusedError)
        return QStringLiteral("网络连接中断，请检查网络。");
    if (error < QNetworkReply::ContentAccessDenied)
        return QStringLiteral("无法通过代理服务器连接。");
    if (error < QNetworkReply::ProtocolUnknownError)
        return QStringLiteral("服务器拒绝了请求。");
    if (error < QNetworkReply::InternalServerError)
        return QStringLiteral("无法识别该地址或服务器的应答。");
    return QStringLiteral("服务器暂时无法处理请求。");
}
