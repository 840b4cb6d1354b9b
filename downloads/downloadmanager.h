#ifndef DOWNLOADMANAGER_H
#define DOWNLOADMANAGER_H

#include <QList>
#include <QObject>
#include <QPointer>

class FileTransfer;
class QNetworkReply;
class QWidget;

// Saves the responses a window cannot show: asks where (the server's file name, in the user's
// download folder), and tells what the tray should show: the progress for its tooltip, and in a
// balloon where the finished file is. It tells the same of the files the engine saves itself.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    // Takes over `reply`; the save dialog comes over `window` once the engine's call is done.
    void save(QWidget *window, QNetworkReply *reply);
    // Follows a file someone else saves (the engine, which keeps `transfer`) in the tooltip and
    // the balloons.
    void track(FileTransfer *transfer);
    // One line per download under way ("正在下载 report.xlsx：45%"); empty when none is.
    QString statusText() const;

signals:
    // The progress of every download under way (statusText()), empty when none is.
    void statusChanged(const QString &text);
    // A download finished or failed: a balloon with no callback.
    void balloonRequested(const QString &title, const QString &message);

private:
    void ask(const QPointer<QWidget> &window, const QPointer<QNetworkReply> &reply);
    void onFinished(FileTransfer *transfer, const QString &error);
    void updateStatus();

    // The transfers under way; those parented to this manager are its own.
    QList<FileTransfer *> m_transfers;
};

#endif // DOWNLOADMANAGER_H
