#ifndef DOWNLOAD_H
#define DOWNLOAD_H

#include "network/filetransfer.h"

#include <QPointer>
#include <QSaveFile>

class QNetworkReply;

// One response being written to the file the user chose. It goes to a temporary file beside
// it and takes the final name only when the whole body arrived: a cancelled or failed download
// leaves nothing under that name.
class Download : public FileTransfer
{
    Q_OBJECT
public:
    // Takes over `reply` (deleted with this object) and writes what it has already received.
    Download(QNetworkReply *reply, const QString &path, QObject *parent = nullptr);
    ~Download() override;

    QString path() const override { return m_path; }
    qint64 received() const override { return m_received; }
    qint64 total() const override { return m_total; }

private:
    void write();
    void onProgress(qint64 received, qint64 total);
    void onFinished();
    void fail(const QString &error);

    QPointer<QNetworkReply> m_reply;
    QString m_path;
    QSaveFile m_file;
    qint64 m_received = 0;
    qint64 m_total = -1;
    bool m_done = false;
};

#endif // DOWNLOAD_H
