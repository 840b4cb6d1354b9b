#ifndef XVFBDESKTOP_H
#define XVFBDESKTOP_H

#include <QString>

#include <sys/types.h>

// An X desktop of the test's own, made before the application object: Xvfb (1920 x 1080) with
// openbox as the window manager, so windows get real frames. It sets DISPLAY and the xcb
// platform for the process and ends both programs when it goes.
class XvfbDesktop
{
public:
    XvfbDesktop() = default;
    ~XvfbDesktop();
    XvfbDesktop(const XvfbDesktop &) = delete;
    XvfbDesktop &operator=(const XvfbDesktop &) = delete;

    // False, with the reason, when a program is missing or does not come up in time.
    bool start(QString *why);

private:
    pid_t m_xvfb = -1;
    pid_t m_windowManager = -1;
};

#endif // XVFBDESKTOP_H
