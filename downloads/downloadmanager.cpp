/*
 * Turns replies into downloads and reports on the transfers under way. save() waits until the
 * reply's headers are in, ask() shows the dialog and builds a Download, and track() puts it in
 * m_transfers, where transfers saved by others join it. From there progress, completion and
 * destruction all lead to updateStatus(), which sends the whole status text anew.
 */
#include "downloadmanager.h"

#include "downloads/download.h"
#include "downloads/downloadfilename.h"
#include "network/filetransfer.h"

#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QNetworkReply>
#include <QTimer>

#include <memory>
#include <utility>

DownloadManager::DownloadManager(QObject *parent) : QObject(parent)
{
}

DownloadManager::~DownloadManager()
{
    // Unfinished downloads go with their temporary files; the tooltip is the page's again.
    const QList<FileTransfer *> transfers = std::exchange(m_transfers, {});
    // The list is emptied and each transfer disconnected before deletion, so no handler runs on a
    // manager being destroyed. Transfers with another parent are left to it.
    for (FileTransfer *transfer : transfers) {
        transfer->disconnect(this);
        if (transfer->parent() == this)
            delete transfer;
    }
}

void DownloadManager::save(QWidget *window, QNetworkReply *reply)
{
    // The engine hands the reply over from inside its loader: no nested event loop there.
    const auto askSoon = [this, w = QPointer<QWidget>(window), r = QPointer<QNetworkReply>(reply)] {
        // The QPointers turn null if the window or the reply goes before the timer fires, and
        // `this` as context drops the call if the manager goes.
        QTimer::singleShot(0, this, [this, w, r] { ask(w, r); });
    };
    if (reply->isFinished()
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        askSoon();
        return;
    }
    // The name to offer comes with the answer's headers: a reply handed over before they came
    // (one asked for afresh) is asked about once they are there.
    auto waiting = std::make_shared<QList<QMetaObject::Connection>>();
    // Both signals normally come for one reply. Whichever is first removes both connections, so
    // the user is asked once.
    const auto once = [waiting, askSoon] {
        for (const QMetaObject::Connection &connection : qAsConst(*waiting))
            QObject::disconnect(connection);
        askSoon();
    };
    *waiting << connect(reply, &QNetworkReply::metaDataChanged, this, once)
             << connect(reply, &QNetworkReply::finished, this, once);
}

void DownloadManager::ask(const QPointer<QWidget> &window, const QPointer<QNetworkReply> &reply)
{
    if (!reply)
        return;
    const QString suggested = FileTransfer::downloadFolder() + QLatin1Char('/')
            + DownloadFileName::fromReply(reply);
    const QString path
            = QFileDialog::getSaveFileName(window, QStringLiteral("保存文件"), suggested);
    // The dialog runs its own event loop, during which the reply may have been deleted.
    if (!reply)
        return;
    if (path.isEmpty()) {
        reply->abort();
        reply->deleteLater();
        return;
    }
    // If the file cannot be opened, Download posts its failure, so track() is connected in time to
    // hear it.
    track(new Download(reply, path, this));
}

void DownloadManager::track(FileTransfer *transfer)
{
    // A second track() of the same transfer would connect everything twice.
    if (!transfer || m_transfers.contains(transfer))
        return;
    m_transfers.append(transfer);
    connect(transfer, &FileTransfer::progressed, this, &DownloadManager::updateStatus);
    connect(transfer, &FileTransfer::finished, this,
            [this, transfer](const QString &error) { onFinished(transfer, error); });
    // One that goes without a word (its owner went first) leaves the tooltip.
    connect(transfer, &QObject::destroyed, this, [this, transfer] {
        // By now the derived part of the transfer is gone, so the pointer is just compared. It
        // must leave the list before statusText() calls methods on the entries.
        if (m_transfers.removeOne(transfer))
            updateStatus();
    });
    updateStatus();
}

void DownloadManager::onFinished(FileTransfer *transfer, const QString &error)
{
    if (!m_transfers.removeOne(transfer))
        return;
    transfer->disconnect(this);
    updateStatus();
    if (error.isEmpty()) {
        emit balloonRequested(
                QStringLiteral("下载完成"),
                QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(transfer->path())));
    } else {
        emit balloonRequested(QStringLiteral("下载失败"),
                              QStringLiteral("%1：%2").arg(transfer->fileName(), error));
    }
    // Deferred because this runs inside the transfer's own finished() signal.
    if (transfer->parent() == this)
        transfer->deleteLater();
}

QString DownloadManager::statusText() const
{
    QStringList lines;
    const QLocale locale;
    for (const FileTransfer *transfer : m_transfers) {
        // A known size gives a whole percentage, rounded down: 455 of 1000 bytes is 45%. An
        // unknown one (-1) shows the amount received and avoids dividing by it.
        const QString amount = transfer->total() > 0
                ? QStringLiteral("%1%").arg(transfer->received() * 100 / transfer->total())
                : locale.formattedDataSize(transfer->received());
        lines << QStringLiteral("正在下载 %1：%2").arg(transfer->fileName(), amount);
    }
    return lines.join(QLatin1Char('\n'));
}

void DownloadManager::updateStatus()
{
    emit statusChanged(statusText());
}
