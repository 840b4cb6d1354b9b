#include "errorpage.h"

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

QString ErrorPage::reason(QWebPage::ErrorDomain domain, int error)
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
            // These codes mean the load was handed elsewhere or stopped on purpose, so the empty
            // reason makes supply() return false.
            return QString();
        case CannotUseRestrictedPort:
            return QStringLiteral("该端口不允许访问。");
        default:
            return QStringLiteral("无法打开该地址。");
        }
    }
    return QString();
}

bool ErrorPage::worthRetrying(QWebPage::ErrorDomain domain, int error)
{
    // Here `error` is the HTTP status: 503 is retried, 404 is not.
    if (domain == QWebPage::Http)
        return error >= 500;
    if (domain != QWebPage::QtNetwork)
        return false;
    // These four lie in the connection and proxy ranges that the comparison below accepts, so they
    // must be sorted out first.
    switch (error) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return false;
    default:
        break;
    }
    // Qt numbers connection and proxy errors below ContentAccessDenied, and server errors from
    // InternalServerError to UnknownServerError. Content and protocol errors lie between them and
    // are not retried.
    return error < QNetworkReply::ContentAccessDenied
            || (error >= QNetworkReply::InternalServerError
                && error <= QNetworkReply::UnknownServerError);
}

QString ErrorPage::noAnswerReason(int seconds)
{
    // A load stopped by the answer timer has no error code to pass to reason(), so its text is
    // made here.
    return QStringLiteral("服务器在 %1 秒内没有应答。").arg(seconds);
}

QByteArray ErrorPage::html(const QUrl &url, const QString &reason, int retrySeconds)
{
    const QString scheme = url.scheme().toLower();
    // Only addresses a link may lead to: never a script or data URL into the page.
    const bool linkable = scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || scheme == QLatin1String("ftp") || scheme == QLatin1String("file");
    QString page
            = QStringLiteral(
                      "<!DOCTYPE html><html><head><meta "
                      "charset=\"utf-8\"><title>无法打开页面</title>"
                      "<style>"
                      "body{margin:0;background:#f3f4f6;color:#333;"
                      "font-family:'Microsoft YaHei','WenQuanYi Micro Hei',sans-serif}"
                      ".box{max-width:560px;margin:10% auto 0;padding:28px 32px;background:#fff;"
                      "border:1px solid #ddd;border-radius:6px}"
                      "h1{font-size:20px;margin:0 0 16px}"
                      "p{margin:8px 0;line-height:1.6;word-break:break-all}"
                      ".label{color:#888}"
                      "#retry{display:inline-block;margin-top:16px;padding:6px "
                      "28px;background:#2d7be5;"
                      "color:#fff;text-decoration:none;border-radius:4px}"
                      "</style></head><body><div class=\"box\"><h1>无法打开页面</h1>"
                      "<p><span class=\"label\">地址：</span><span id=\"address\">%1</span></p>"
                      "<p><span class=\"label\">原因：</span><span id=\"reason\">%2</span></p>")
                      .arg(url.toDisplayString().toHtmlEscaped(), reason.toHtmlEscaped());
    if (retrySeconds >= 0)
        page += QStringLiteral("<p id=\"next\">将在 %1 秒后自动重试。</p>").arg(retrySeconds);
    if (linkable) {
        page += QStringLiteral("<a id=\"retry\" href=\"%1\">重试</a>")
                        .arg(QString::fromLatin1(url.toEncoded()).toHtmlEscaped());
    }
    page += QStringLiteral("</div></body></html>");
    return page.toUtf8();
}

QUrl ErrorPage::address()
{
    // ErrorPageController::isShowing() compares the frame's requested URL with this value, so
    // every error page must be loaded with it as the base URL.
    return QUrl(QStringLiteral("ostrelle-error:page"));
}
