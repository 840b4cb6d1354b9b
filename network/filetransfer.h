#ifndef FILETRANSFER_H
#define FILETRANSFER_H

#include <QObject>
#include <QString>

// A file being saved from the web, by the shell or by the engine: what the tray shows of it
// while it comes and when it has ended. It says finished() once.
class FileTransfer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Where the file goes (or went).
    virtual QString path() const = 0;
    QString fileName() const;
    virtual qint64 received() const = 0;
    // -1 while the server has not said.
    virtual qint64 total() const = 0;

    // The user's download folder, made when missing; the home folder when it cannot be made.
    static QString downloadFolder();

signals:
    void progressed();
    // `error` is empty on success.
    void finished(const QString &error);
};

#endif // FILETRANSFER_H
