#include "sessionend.h"

#include "app/applogging.h"
#include "app/mainwindow.h"
#include "engine/browserengine.h"
#include "engine/localstorage.h"
#include "network/networkstack.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
const int endSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int endSignalCount = int(sizeof(endSignals) / sizeof(endSignals[0]));

// The handler can reach nothing but plain data: the write end of the socket pair.
volatile sig_atomic_t signalSocket = -1;
struct sigaction previousActions[endSignalCount];
bool installed[endSignalCount] = {};

void onEndSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // A burst of signals fills the socket at worst, and one byte is enough.
    const ssize_t written = ::write(signalSocket, &byte, 1);
    Q_UNUSED(written);
    errno = savedErrno;
}

void restoreActions()
{
    for (int i = 0; i < endSignalCount; ++i) {
        if (installed[i])
            ::sigaction(endSignals[i], &previousActions[i], nullptr);
        installed[i] = false;
    }
}
#endif

} // namespace

SessionEnd::SessionEnd(MainWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
#ifndef QT_NO_SESSIONMANAGER
    // Qt's fallback closes every window when the session ends and cancels the end if one
    // refuses; the main window only hides, so the fallback would hold up the user's logout.
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &SessionEnd::saveCookies);
#endif
    connect(qApp, &QCoreApplication::aboutToQuit, this, &SessionEnd::finalSave);

#ifdef Q_OS_UNIX
    if (signalSocket != -1) {
        qCWarning(lcApp) << "SessionEnd: signal handling is already installed";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, m_sockets) != 0) {
        qCWarning(lcApp) << "SessionEnd: no socket pair for signals:" << strerror(errno);
        return;
    }
    // Non-blocking both ways: the handler never waits, and the notifier drains what is there.
    for (int fd : m_sockets) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    signalSocket = m_sockets[0];
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::signalArrived);

    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < endSignalCount; ++i) {
        struct sigaction current = {};
        ::sigaction(endSignals[i], nullptr, &current);
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (current.sa_handler == SIG_IGN)
            continue;
        installed[i] = ::sigaction(endSignals[i], &action, &previousActions[i]) == 0;
    }
#endif
}

SessionEnd::~SessionEnd()
{
#ifdef Q_OS_UNIX
    if (signalSocket == m_sockets[0] && m_sockets[0] != -1) {
        restoreActions();
        signalSocket = -1;
    }
    delete m_notifier;
    for (int fd : m_sockets) {
        if (fd != -1)
            ::close(fd);
    }
#endif
}

void SessionEnd::signalArrived()
{
#ifdef Q_OS_UNIX
    char bytes[16];
    while (::read(m_sockets[1], bytes, sizeof bytes) > 0) { }
    // A second signal while the files are written ends the process the usual way.
    restoreActions();
#endif
    if (m_window)
        m_window->quit();
}

void SessionEnd::saveCookies()
{
    if (!m_window)
        return;
    BrowserEngine::settleCookies(m_window->network()->manager());
    // The jar's save() is its slot for the deferred saver; calling it now writes at once.
    if (QNetworkCookieJar *jar = m_window->network()->manager()->cookieJar())
        QMetaObject::invokeMethod(jar, "save", Qt::DirectConnection);
}

void SessionEnd::finalSave()
{
    // What the shell sent the main page last (closeSubWnd() of the window just closed) runs
    // first, on an engine whose pages run in processes of their own.
    if (m_window)
        m_window->settleScripts();
    // Pages first: what their last moments send or set reaches the jar before it is written.
    LocalStorage::flush();
    saveCookies();
}
