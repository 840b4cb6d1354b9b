#include "filetransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString FileTransfer::fileName() const
{
    return QFileInfo(path()).fileName();
}

QString FileTransfer::downloadFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QDir::homePath();
    return folder;
}
