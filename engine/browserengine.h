#ifndef BROWSERENGINE_H
#define BROWSERENGINE_H

#include <QList>
#include <QPointer>

class QNetworkAccessManager;
class QWidget;

// What the program asks of the browser engine as a whole, beyond a view and its page: the
// settings every page of the process shares, whether private browsing is on, and the engine's
// windows. Another engine's folder supplies a class of this name with the same members.
class BrowserEngine
{
public:
    // Before QApplication is made: what the engine needs of the process from its start. False
    // when the program cannot run (it has said why on stderr, in one line) and must end.
    static bool prepareProcess();
    // Before the first page is made: what pages may do (open and close windows, the clipboard,
    // local content reaching the network), local storage and web SQL databases in "local" of
    // the working directory, plugins, the developer tools, and http and https as local schemes.
    static void applyProcessSettings();
    static bool privateBrowsing();
    // Before `manager`'s cookie jar is written at the end: waits until it holds every cookie
    // the engine's pages set (an engine with a cookie store of its own tells of them late).
    static void settleCookies(QNetworkAccessManager *manager);
    // Every top-level browser window whose page sends its requests through `manager`, `except`
    // left out: sub windows and the windows page script opened.
    static QList<QPointer<QWidget>> windowsUsing(const QNetworkAccessManager *manager,
                                                 const QWidget *except);
};

#endif // BROWSERENGINE_H
