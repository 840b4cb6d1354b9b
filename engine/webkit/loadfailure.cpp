#include "loadfailure.h"

#include "network/networkerrortext.h"

#include <QNetworkReply>

namespace {

// The engine's own error codes (QtWebKit's WebKitErrorDomain).
enum EngineError {
    CannotShowMimeType = 100,
    CannotShowUrl = 101,
    FrameLoadInterruptedByPolicyChange = 102,
    CannotUseRestrictedPort = 103,
    PluginWillHandleLoad = 204,
};

} // namespace

QString LoadFailure::reason(QWebPage::ErrorDomain domain, int error)
{
    switch (domain) {
    case QWebPage::QtNetwork:
        return NetworkErrorText::reason(error);
    case QWebPage::Http:
        return error >= 500 ? QStringLiteral("服务器暂时无法处理请求（HTTP %1）。").arg(error)
                            : QStringLiteral("服务器拒绝了请求（HTTP %1）。").arg(error);
    case QWebPage::WebKit:
        switch (error) {
        case CannotShowMimeType:
        case CannotShowUrl:
        case FrameLoadInterruptedByPolicyChange:
        case PluginWillHandleLoad:
            return QString();
        case CannotUseRestrictedPort:
            return QStringLiteral("该端口不允许访问。");
        default:
            return QStringLiteral("无法打开该地址。");
        }
    }
    return QString();
}

bool LoadFailure::worthRetrying(QWebPage::ErrorDomain domain, int error)
{
    if (domain == QWebPage::Http)
        return error >= 500;
    if (domain != QWebPage::QtNetwork)
        return false;
    switch (error) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return false;
    default:
        break;
    }
    return error < QNetworkReply::ContentAccessDenied
            || (error >= QNetworkReply::InternalServerError
                && error <= QNetworkReply::UnknownServerError);
}
