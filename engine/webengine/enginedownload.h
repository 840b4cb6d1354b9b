#ifndef ENGINEDOWNLOAD_H
#define ENGINEDOWNLOAD_H

#include "network/filetransfer.h"

#include <QPointer>

class QWebEngineDownloadItem;

// A download the engine saves itself, as the shell follows it. It lives beside the engine's
// download (a child of it) and goes soon after it has said how the download ended.
class EngineDownload : public FileTransfer
{
    Q_OBJECT
public:
    explicit EngineDownload(QWebEngineDownloadItem *item);

    QString path() const override;
    qint64 received() const override;
    qint64 total() const override;

    // Chromium announced the download again, to fetch it once more after it broke off: the shell
    // takes that as its end, with the network's reason (a form's answer is not asked for twice).
    void brokeOff();

private:
    void onStateChanged();
    QString errorText() const;

    QPointer<QWebEngineDownloadItem> m_item;
    bool m_done = false;
};

#endif // ENGINEDOWNLOAD_H
