#include "enginedownload.h"

#include "network/networkerrortext.h"

#include <QDir>
#include <QNetworkReply>
#include <QWebEngineDownloadItem>

EngineDownload::EngineDownload(QWebEngineDownloadItem *item) : FileTransfer(item), m_item(item)
{
    connect(item, &QWebEngineDownloadItem::downloadProgress, this, &FileTransfer::progressed);
    connect(item, &QWebEngineDownloadItem::stateChanged, this, &EngineDownload::onStateChanged);
    connect(item, &QWebEngineDownloadItem::finished, this, &EngineDownload::onStateChanged);
}

QString EngineDownload::path() const
{
    if (!m_item)
        return QString();
    return QDir(m_item->downloadDirectory()).filePath(m_item->downloadFileName());
}

qint64 EngineDownload::received() const
{
    return m_item ? m_item->receivedBytes() : 0;
}

qint64 EngineDownload::total() const
{
    const qint64 total = m_item ? m_item->totalBytes() : -1;
    return total > 0 ? total : -1;
}

void EngineDownload::onStateChanged()
{
    if (m_done || !m_item)
        return;
    switch (m_item->state()) {
    case QWebEngineDownloadItem::DownloadCompleted:
        m_done = true;
        emit finished(QString());
        break;
    case QWebEngineDownloadItem::DownloadCancelled:
    case QWebEngineDownloadItem::DownloadInterrupted:
        m_done = true;
        emit finished(errorText());
        // An interrupted download could be resumed, and keeps its part file until then; the
        // shell offers no resuming, so nothing of it is left.
        if (m_item->state() == QWebEngineDownloadItem::DownloadInterrupted)
            m_item->cancel();
        break;
    default:
        return;
    }
    deleteLater();
}

void EngineDownload::brokeOff()
{
    if (m_done)
        return;
    m_done = true;
    emit finished(NetworkErrorText::reason(QNetworkReply::UnknownNetworkError));
    // The engine replaced this item by the one it announced and no longer speaks for it; kept
    // until the profile goes, it takes the program down at its end.
    if (m_item)
        m_item->deleteLater();
    deleteLater();
}

QString EngineDownload::errorText() const
{
    // The same words as for the shell's own downloads.
    switch (m_item->interruptReason()) {
    case QWebEngineDownloadItem::FileFailed:
    case QWebEngineDownloadItem::FileAccessDenied:
    case QWebEngineDownloadItem::FileNoSpace:
    case QWebEngineDownloadItem::FileNameTooLong:
    case QWebEngineDownloadItem::FileTooLarge:
    case QWebEngineDownloadItem::FileVirusInfected:
    case QWebEngineDownloadItem::FileTransientError:
    case QWebEngineDownloadItem::FileBlocked:
    case QWebEngineDownloadItem::FileSecurityCheckFailed:
    case QWebEngineDownloadItem::FileTooShort:
    case QWebEngineDownloadItem::FileHashMismatch:
        return QStringLiteral("无法写入文件。");
    case QWebEngineDownloadItem::NetworkTimeout:
        return NetworkErrorText::reason(QNetworkReply::TimeoutError);
    case QWebEngineDownloadItem::NetworkFailed:
    case QWebEngineDownloadItem::NetworkDisconnected:
    case QWebEngineDownloadItem::NetworkServerDown:
    case QWebEngineDownloadItem::NetworkInvalidRequest:
        return NetworkErrorText::reason(QNetworkReply::UnknownNetworkError);
    case QWebEngineDownloadItem::ServerFailed:
    case QWebEngineDownloadItem::ServerBadContent:
    case QWebEngineDownloadItem::ServerUnauthorized:
    case QWebEngineDownloadItem::ServerCertProblem:
    case QWebEngineDownloadItem::ServerForbidden:
    case QWebEngineDownloadItem::ServerUnreachable:
        return NetworkErrorText::reason(QNetworkReply::UnknownServerError);
    default:
        return QStringLiteral("下载已中止。");
    }
}
