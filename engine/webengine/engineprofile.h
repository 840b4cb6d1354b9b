#ifndef ENGINEPROFILE_H
#define ENGINEPROFILE_H

#include <QString>

class QWebEngineProfile;

// The one QtWebEngine profile of the program, which every page of every window uses: named,
// so its data is the program's own and not the default profile's below the user's home; its
// storage in LocalStorage's folder, its cache in the program's cache folder, and no cookie file
// of its own (the program's CookieJar keeps the cookies). It belongs to the application object
// and so outlives every page, as the engine requires.
class EngineProfile
{
public:
    // Made on first use; QApplication must exist.
    static QWebEngineProfile *shared();
    // The user agent every page reports to script (navigator.userAgent), and sends unless its
    // page sets its own.
    static QString defaultUserAgent();
    // The engine's own user agent, which a window that page script opens sends and shows, as
    // QtWebKit's do.
    static QString engineUserAgent();
    // The property by which a window of the engine names the network manager its requests are
    // reported to: the engine makes its requests itself, so its pages have no manager of
    // their own to ask.
    static constexpr char managerProperty[] = "ostrelleNetworkManager";
};

#endif // ENGINEPROFILE_H
