#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QLockFile>
#include <QObject>

class QLocalServer;
class QLocalSocket;

// One shell per user data folder, whichever build or copy of the program starts: two shells on
// one data folder would write one cookie file at once. The first start holds a lock file and
// listens on a
// local socket beside it; a later start finds the lock held, asks the running shell over the
// socket to bring its window forward, and ends. A lock whose process is gone (killed, crashed)
// is taken over; one that cannot be taken over (a full or read-only runtime folder) is no
// shell either, and the program starts without the check.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum Claim {
        First, // this process is the shell
        Forwarded, // the running shell was asked to come forward and said so
        Unanswered, // a shell holds the lock but did not answer in time
    };

    // In the user's runtime folder, named after the user's data folder (the cookie file's).
    explicit SingleInstance(QObject *parent = nullptr);
    // `folder` holds the lock and the socket; `key` names this program among others there.
    SingleInstance(const QString &folder, const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim(int timeoutMs = 5000);
    // Gives up the lock and removes the socket. The destructor does it too; an end that does
    // not unwind the stack (the main window's quit) calls this first.
    void release();

    // A short name for a data folder, the same for every path that leads to it (the folder
    // need not exist yet).
    static QString dataFolderKey(const QString &dataFolder);
    static QString runtimeFolder();

signals:
    // A later start asked for the main window.
    void activationRequested();

private:
    void listen();
    void onConnection();
    void onRequest(QLocalSocket *socket);
    bool askRunningShell(int timeoutMs);
    bool holderIsGone() const;

    QString m_serverName;
    QString m_lockPath;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};

#endif // SINGLEINSTANCE_H
