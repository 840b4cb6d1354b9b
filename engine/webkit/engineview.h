#ifndef ENGINEVIEW_H
#define ENGINEVIEW_H

#include "engine/enginehooks.h"
#include "engine/popupgate.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWebView>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QWebFrame;
class QWebPageFirefox;
class ViewShortcuts;

// The engine's plain view, as the windows that page script opens are.
using EngineBaseView = QWebView;

// The engine's view with the shell's page on it, and everything the program's windows ask of
// the engine: running script in the main frame, placing an object into the page, the page's
// functions, the error page, the popups page script opens, local schemes. Another engine's
// folder has a class of this name with the same public members.
//
// It declares no slots, signals or invokable methods: the main window derives from it and page
// script reaches every one of those on the bridge object. What it tells goes through hooks().
class EngineView : public QWebView
{
    Q_OBJECT
public:
    // `inspectorAllowed`: F12 and the engine's developer extras on this view and the windows
    // its pages open.
    explicit EngineView(bool inspectorAllowed);
    ~EngineView() override;

    EngineHooks *hooks() const { return m_hooks.get(); }
    QWebPageFirefox *firefoxPage() const;

    // The address of the main frame's document (for the error page, the address that failed).
    QUrl documentUrl() const;
    // The User-Agent of this view's later requests.
    void setUserAgent(const QString &agent);
    // The page's console messages and uncaught errors to the log.
    void setConsoleLogging(bool on);
    // The error page keeps trying the failed address (the main window).
    void setAutomaticRetry(bool on);
    bool showsErrorPage() const;
    // Where the page's requests go: the shared manager with the program's cookie jar, cache
    // and proxy, which also hears of every finished request.
    void setNetworkAccessManager(QNetworkAccessManager *manager);
    QNetworkAccessManager *networkAccessManager() const;

    // Runs script in the main frame; its result is dropped. An engine whose pages run in
    // another process runs it soon after, not before this returns.
    void runScript(const QString &script);
    // finishRequest(url) in the main frame, with the URL's readable text.
    void callFinishRequest(const QUrl &url);
    // Asks the page's quitapp() whether the program may end (see PageFunctions); `answer` may
    // run later.
    void askQuitApp(const std::function<void(bool letsQuit)> &answer);
    // Runs `work` once the page is not inside a call of the bridge: at once, or (on an engine
    // whose bridge call holds the page) right after the call has returned to page script.
    void afterPageCall(const std::function<void()> &work);
    // Waits (a second or two at most) until the script sent to the page so far has run: before
    // the program ends, so that what the shell told the page last (closeSubWnd(), say) is done.
    void settleScripts();
    // Makes `object` the page's window.`name` in the main frame's document: the current one,
    // or, called from documentStarting, the one starting. It lasts for that document only;
    // every new document is announced by documentStarting again. `trusted` says whether a
    // calling frame's origin may use it: an engine whose bridge is page script asks it on every
    // call; QtWebKit's own bridge asks nothing, its placement is the check.
    void exposeObject(const QString &name, QObject *object,
                      const std::function<bool(const QUrl &)> &trusted);

    // As Ctrl+C and Ctrl+V in the page.
    void triggerCopy();
    void triggerPaste();
    // Shows the inspector, when allowed.
    void openInspector();

    // Treats pages of `scheme` as local (or no longer), for every window.
    static void setLocalScheme(const QString &scheme, bool local);
    // A window that page script opened, made inert at once and closed: none of its scripts
    // runs again.
    static void makeInertAndClose(QWidget *window);

protected:
    QWebView *createWindow(QWebPage::WebWindowType type) override;

private:
    void releaseDocumentReports();
    // Lets the page open windows without a gesture while the budget has room: the engine
    // then answers such a window.open with null itself, and still opens one a click asks for.
    void guardFrame(QWebFrame *frame);

    std::unique_ptr<EngineHooks> m_hooks;
    // Gone once LocalStorage::flush() has replaced it, when the program is about to end.
    QPointer<QWebPageFirefox> m_webPage;
    ViewShortcuts *m_keys = nullptr;
    bool m_inspectorAllowed = false;
    // The main frame's document is on its way; its own report waits for it (see
    // callFinishRequest).
    bool m_loadingDocument = false;
    QList<QUrl> m_heldDocumentReports;
    // Made after the bridge shield, which must stay the first child.
    PopupGate *m_popups = nullptr;
};

#endif // ENGINEVIEW_H
