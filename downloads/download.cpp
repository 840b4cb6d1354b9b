/*
 * Writes a reply's body into a QSaveFile as it arrives and moves it to its final name once the
 * reply ends without error. Success and failure share m_done, which is set before finished() is
 * emitted, so the outcome is told at most once however many late callbacks follow.
 */
#include "download.h"

#include "network/networkerrortext.h"

#include <QNetworkReply>
#include <QTimer>

Download::Download(QNetworkReply *reply, const QString &path, QObject *parent)
    : FileTransfer(parent), m_reply(reply), m_path(path), m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly)) {
        const QString error = m_file.errorString();
        // Posted rather than called directly: nobody can have connected to finished() before the
        // constructor returns.
        QTimer::singleShot(0, this, [this, error] { fail(error); });
        return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > 0)
        m_total = length.toLongLong();
    connect(reply, &QNetworkReply::readyRead, this, &Download::write);
    connect(reply, &QNetworkReply::downloadProgress, this, &Download::onProgress);
    connect(reply, &QNetworkReply::finished, this, &Download::onFinished);
    // Whatever came while the user chose the file is waiting in the reply.
    write();
    if (reply->isFinished())
        QTimer::singleShot(0, this, &Download::onFinished);
}

Download::~Download()
{
    if (m_reply) {
        // abort() makes the reply emit finished(), so it is disconnected first to keep
        // onFinished() from running during destruction.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    // An uncommitted QSaveFile removes its temporary file.
}

void Download::write()
{
    if (!m_reply || m_done)
        return;
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return;
    if (m_file.write(data) != data.size()) {
        fail(m_file.errorString());
        return;
    }
    m_received += data.size();
    emit progressed();
}

void Download::onProgress(qint64, qint64 total)
{
    // An unknown size becomes -1, the same value m_total starts with.
    m_total = total > 0 ? total : -1;
    emit progressed();
}

void Download::onFinished()
{
    if (m_done || !m_reply)
        return;
    write();
    // The last write may have failed, and fail() has then already told the outcome.
    if (m_done)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        const QString reason = NetworkErrorText::reason(m_reply->error());
        fail(reason.isEmpty() ? QStringLiteral("下载已中止。") : reason);
        return;
    }
    if (!m_file.commit()) {
        fail(m_file.errorString());
        return;
    }
    m_done = true;
    emit finished(QString());
}

void Download::fail(const QString &error)
{
    if (m_done)
        return;
    // Set before abort(), whose finished() signal would otherwise re-enter onFinished() and report
    // a second result.
    m_done = true;
    m_file.cancelWriting();
    m_file.commit(); // with writing cancelled, this only removes the temporary file
    if (m_reply)
        m_reply->abort();
    emit finished(error.isEmpty() ? QStringLiteral("无法写入文件。") : error);
}
