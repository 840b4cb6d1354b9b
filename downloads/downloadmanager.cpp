/*
 * Carries a reply from the engine to a saved file and reports on it through signals. save() queues
 * ask(), which shows the dialog and hands the reply to a Download kept in m_downloads. That list
 * is the source of the status text, so it is changed before each updateStatus() that reflects a
 * start or an end.
 */
#include "downloadmanager.h"

#include "downloads/download.h"
#include "downloads/downloadfilename.h"

#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>

DownloadManager::DownloadManager(QObject *parent) : QObject(parent)
{
}

DownloadManager::~DownloadManager()
{
    // Unfinished downloads go with their temporary files; the tooltip is the page's again.
    qDeleteAll(m_downloads);
}

void DownloadManager::save(QWidget *window, QNetworkReply *reply)
{
    // The engine hands the reply over from inside its loader: no nested event loop there.
    QTimer::singleShot(0, this,
                       [this, w = QPointer<QWidget>(window), r = QPointer<QNetworkReply>(reply)] {
                           ask(w, r);
                       });
}

void DownloadManager::ask(const QPointer<QWidget> &window, const QPointer<QNetworkReply> &reply)
{
    // The reply may have been destroyed while this call was queued; the guarded pointer is then
    // null.
    if (!reply)
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    const QString suggested = folder + QLatin1Char('/') + DownloadFileName::fromReply(reply);
    const QString path
            = QFileDialog::getSaveFileName(window, QStringLiteral("保存文件"), suggested);
    // The dialog runs its own event loop, in which the reply can go away, so it is tested again.
    if (!reply)
        return;
    if (path.isEmpty()) {
        // No Download owns the reply yet, so a cancelled dialog has to end and free it here.
        reply->abort();
        reply->deleteLater();
        return;
    }
    auto *download = new Download(reply, path, this);
    m_downloads.append(download);
    connect(download, &Download::progressed, this, &DownloadManager::updateStatus);
    connect(download, &Download::finished, this,
            [this, download](const QString &error) { onFinished(download, error); });
    updateStatus();
}

void DownloadManager::onFinished(Download *download, const QString &error)
{
    m_downloads.removeOne(download);
    updateStatus();
    if (error.isEmpty()) {
        emit balloonRequested(
                QStringLiteral("下载完成"),
                QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(download->path())));
    } else {
        emit balloonRequested(QStringLiteral("下载失败"),
                              QStringLiteral("%1：%2").arg(download->fileName(), error));
    }
    // This runs inside the download's own signal, so deletion waits for the event loop.
    download->deleteLater();
}

QString DownloadManager::statusText() const
{
    QStringList lines;
    const QLocale locale;
    for (const Download *download : m_downloads) {
        // Testing for > 0 keeps both -1 and 0 out of the division. Multiplying first keeps the
        // integer percentage: 45 of 100 bytes gives 4500 / 100 = 45.
        const QString amount = download->total() > 0
                ? QStringLiteral("%1%").arg(download->received() * 100 / download->total())
                : locale.formattedDataSize(download->received());
        lines << QStringLiteral("正在下载 %1：%2").arg(download->fileName(), amount);
    }
    return lines.join(QLatin1Char('\n'));
}

void DownloadManager::updateStatus()
{
    emit statusChanged(statusText());
}
