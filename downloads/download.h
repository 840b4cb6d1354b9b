#ifndef DOWNLOAD_H
#define DOWNLOAD_H

#include <QObject>
#include <QPointer>
#include <QSaveFile>

class QNetworkReply;

// One response being written to the file the user chose. It goes to a temporary file beside
// it and takes the final name only when the whole body arrived: a cancelled or failed download
// leaves nothing under that name.
class Download : public QObject
{
    Q_OBJECT
public:
    // Takes over `reply` (deleted with this object) and writes what it has already received.
    Download(QNetworkReply *reply, const QString &path, QObject *parent = nullptr);
    ~Download() override;

    QString path() const { return m_path; }
    QString fileName() const;
    qint64 received() const { return m_received; }
    // -1 while the server has not said.
    qint64 total() const { return m_total; }

signals:
    void progressed();
    // `error` is empty on success.
    void finished(const QString &error);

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
