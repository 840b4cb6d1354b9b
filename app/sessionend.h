#ifndef SESSIONEND_H
#define SESSIONEND_H

#include <QObject>
#include <QPointer>

class MainWindow;
class QSessionManager;
class QSocketNotifier;

// What the program does when the desktop session ends or the system asks it to stop, without
// the tray menu: nothing the user stored may be lost, and the page's quitapp() is not asked,
// since the session ends whatever it answers.
//
// POSIX: SIGTERM, SIGHUP and SIGINT end the program through the main window's quit (cookies
// saved, local storage written, status 0). The handler only writes a byte to a socket pair;
// the work runs on the GUI thread when the notifier sees it.
// Windows: Qt turns WM_QUERYENDSESSION into commitDataRequest (the cookies are saved) and
// WM_ENDSESSION into aboutToQuit, after which the system ends the process at once (cookies and
// local storage are written there). A console's Ctrl+C would come through
// SetConsoleCtrlHandler, but the program has no console.
class SessionEnd : public QObject
{
    Q_OBJECT
public:
    explicit SessionEnd(MainWindow *window, QObject *parent = nullptr);
    ~SessionEnd() override;

private:
    void signalArrived();
    void saveCookies();
    void finalSave();

    QPointer<MainWindow> m_window;
    QSocketNotifier *m_notifier = nullptr;
    int m_sockets[2] = {-1, -1};
};

#endif // SESSIONEND_H
