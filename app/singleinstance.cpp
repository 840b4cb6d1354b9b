#include "singleinstance.h"

#include "app/applogging.h"
#include "cookies/cookiejar.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace {

const char request[] = "show\n";
const char answer[] = "ok\n";

QString serverNameFor(const QString &folder, const QString &key)
{
#ifdef Q_OS_WIN
    // Pipe names are global: the user's name keeps users apart (Windows counterpart of the
    // per-user runtime folder).
    Q_UNUSED(folder);
    return QStringLiteral("ostrelle-%1-%2").arg(qEnvironmentVariable("USERNAME"), key);
#else
    return folder + QStringLiteral("/ostrelle-") + key + QStringLiteral(".socket");
#endif
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : SingleInstance(runtimeFolder(), dataFolderKey(CookieJar::cookieDirectory()), parent)
{
}

SingleInstance::SingleInstance(const QString &folder, const QString &key, QObject *parent)
    : QObject(parent),
      m_serverName(serverNameFor(folder, key)),
      m_lockPath(folder + QStringLiteral("/ostrelle-") + key + QStringLiteral(".lock")),
      m_lock(m_lockPath)
{
    // The lock is held for as long as the shell runs: it is stale only when its process is
    // gone, never for its age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::release()
{
    // Closing removes the socket file; the lock goes after it, so a start in between finds
    // the lock held and nobody to answer for a moment, never a socket without a lock.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock.isLocked())
        m_lock.unlock();
}

QString SingleInstance::dataFolderKey(const QString &dataFolder)
{
    // The part that exists is resolved (links, "..", "."), the rest taken as written: a shell
    // that makes the folder later must not change the name.
    QString existing = QDir::cleanPath(QDir(dataFolder).absolutePath());
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QDir::rootPath()) {
        rest.prepend(QLatin1Char('/') + QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString folder = (canonical.isEmpty() ? existing : canonical) + rest;
    return QString::fromLatin1(
            QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QString SingleInstance::runtimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

SingleInstance::Claim SingleInstance::claim(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    bool staleSeen = false;
    forever {
        if (m_lock.tryLock(0)) {
            listen();
            return First;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            // No lock can be made here (a read-only folder): better two shells than none.
            qCWarning(lcApp) << "Cannot lock" << QDir::toNativeSeparators(m_lockPath)
                             << "- starting without the one-shell check";
            return First;
        }
        if (holderIsGone()) {
            // QLockFile takes a stale lock over only where it can write beside it. Looked at
            // twice, so a lock that another start is taking over right now is not mistaken
            // for one nobody can.
            if (staleSeen) {
                qCWarning(lcApp) << "Cannot take over the stale lock"
                                 << QDir::toNativeSeparators(m_lockPath)
                                 << "- starting without the one-shell check";
                return First;
            }
            staleSeen = true;
        } else {
            staleSeen = false;
            if (askRunningShell(int(qMax<qint64>(deadline.remainingTime(), 0))))
                return Forwarded;
            if (deadline.hasExpired())
                return Unanswered;
        }
        // The running shell may still be starting, or just gone: try both again.
        QThread::msleep(100);
    }
}

bool SingleInstance::holderIsGone() const
{
#ifdef Q_OS_UNIX
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock.getLockInfo(&pid, &host, &application) || pid <= 0)
        return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    return false;
#endif
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a shell that was killed; the lock says it is ours now.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qCWarning(lcApp) << "Cannot listen on" << m_serverName << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onRequest(socket); });
    }
}

void SingleInstance::onRequest(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64)
            socket->disconnectFromServer();
        return;
    }
    const QByteArray line = socket->readLine(64);
    if (line == request) {
        emit activationRequested();
        socket->write(answer);
        socket->flush();
    }
    socket->disconnectFromServer();
}

bool SingleInstance::askRunningShell(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(qMin(timeoutMs, 500)))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 0))))
            return false;
    }
    return socket.readLine(64) == answer;
}
