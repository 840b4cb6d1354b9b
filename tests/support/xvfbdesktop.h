#ifndef XVFBDESKTOP_H
#define XVFBDESKTOP_H

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// An X desktop of the test's own: Xvfb (1920 x 1080), and for start() openbox as the window
// manager, so windows get real frames. start(), made before the application object, sets DISPLAY
// and the xcb platform for the process; startScreen() only makes the screen, for the programs a
// test starts. It ends what it started when it goes. The screen takes the first free display
// number, or OSTRELLE_TEST_DESKTOP_DISPLAY's (":N" or "N") where a shared machine gives each
// run its own.
class XvfbDesktop
{
public:
    XvfbDesktop() = default;
    ~XvfbDesktop();
    XvfbDesktop(const XvfbDesktop &) = delete;
    XvfbDesktop &operator=(const XvfbDesktop &) = delete;

    // False, with the reason, when a program is missing or does not come up in time.
    bool start(QString *why);
    bool startScreen(QString *why);
    // ":N", once a screen is up.
    QString display() const { return m_display; }
    // Whether a window manager holds the screen of DISPLAY, which then frames windows.
    static bool windowManagerRunning();

private:
    // Xvfb on `display` (the lowest free one when empty); its display name, or empty.
    QString launchXvfb(const QByteArray &display);
    QString m_display;
    pid_t m_xvfb = -1;
    pid_t m_windowManager = -1;
};

#endif // XVFBDESKTOP_H
