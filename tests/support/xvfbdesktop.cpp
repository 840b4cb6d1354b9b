/*
 * Runs Xvfb and openbox as child processes and waits until each is usable. start() first gets a
 * screen through startScreen() and launchXvfb(), then exports DISPLAY, which openbox and the xprop
 * probe inherit, and polls until a window manager answers. The destructor ends openbox before the
 * server it is connected to.
 */
#include "xvfbdesktop.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

pid_t spawn(const char *const argv[], int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        // Inherited descriptors are closed so the child keeps only the one it has to write to; a
        // stray copy of a pipe's write end would keep that pipe's reader waiting.
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd)
                close(fd);
        }
        execvp(argv[0], const_cast<char *const *>(argv));
        // Reached only when execvp() fails. _exit() skips the exit handlers and stdio buffers
        // copied from the parent.
        _exit(127);
    }
    return pid;
}

void end(pid_t pid)
{
    // The ids start at -1, and kill() with -1 would signal every process the user may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace

bool XvfbDesktop::windowManagerRunning()
{
    FILE *out = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (!out)
        return false;
    char line[256] = {};
    const bool found = fgets(line, sizeof line, out) && QByteArray(line).contains("window id");
    pclose(out);
    return found;
}

XvfbDesktop::~XvfbDesktop()
{
    end(m_windowManager);
    end(m_xvfb);
}

QString XvfbDesktop::launchXvfb(const QByteArray &display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return QString();
    const QByteArray fd = QByteArray::number(fds[1]);
    std::vector<const char *> xvfb {"Xvfb"};
    if (!display.isEmpty())
        xvfb.push_back(display.constData());
    for (const char *argument :
         {"-displayfd", fd.constData(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"})
        xvfb.push_back(argument);
    xvfb.push_back(nullptr);
    m_xvfb = spawn(xvfb.data(), fds[1]);
    // With the parent's write end closed, read() returns 0 when Xvfb exits without sending a
    // number, instead of blocking for ever.
    close(fds[1]);
    QByteArray number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.isEmpty()) {
        end(m_xvfb);
        m_xvfb = -1;
        return QString();
    }
    return QLatin1Char(':') + QString::fromLatin1(number);
}

bool XvfbDesktop::startScreen(QString *why)
{
    QByteArray chosen = qgetenv("OSTRELLE_TEST_DESKTOP_DISPLAY");
    if (!chosen.isEmpty()) {
        if (!chosen.startsWith(':'))
            chosen.prepend(':');
        m_display = launchXvfb(chosen);
    } else {
        // A number of its own, away from the lowest free one: a server that ends on another
        // test's behalf removes its socket's path late, and one started on that number in the
        // meantime could then never be reached.
        const int first = 200 + int(getpid() % 500);
        // Process 1234 starts at 200 + 234 = 434 and tries up to 483, passing over numbers that
        // have a lock file or a socket.
        for (int n = first; m_display.isEmpty() && n < first + 50; ++n) {
            if (access(QByteArray("/tmp/.X" + QByteArray::number(n) + "-lock").constData(), F_OK)
                        == 0
                || access(QByteArray("/tmp/.X11-unix/X" + QByteArray::number(n)).constData(), F_OK)
                        == 0)
                continue;
            m_display = launchXvfb(':' + QByteArray::number(n));
        }
    }
    if (m_display.isEmpty()) {
        *why = QStringLiteral("Xvfb did not start");
        return false;
    }
    return true;
}

bool XvfbDesktop::start(QString *why)
{
    if (!startScreen(why))
        return false;
    qputenv("DISPLAY", m_display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    const char *const openbox[] = {"openbox", nullptr};
    m_windowManager = spawn(openbox);
    QElapsedTimer clock;
    clock.start();
    while (!windowManagerRunning()) {
        int status = 0;
        // This also reaps an openbox that has ended; the id goes back to -1 so the destructor
        // cannot signal a process that reuses it.
        if (waitpid(m_windowManager, &status, WNOHANG) == m_windowManager) {
            m_windowManager = -1;
            *why = QStringLiteral("openbox did not start (is it installed?)");
            return false;
        }
        if (clock.hasExpired(20000)) {
            *why = QStringLiteral("openbox did not take the screen within 20 s");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
