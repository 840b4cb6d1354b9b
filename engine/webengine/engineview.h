#ifndef ENGINEVIEW_H
#define ENGINEVIEW_H

#include "engine/enginehooks.h"
#include "engine/popupgate.h"

#include <QHash>
#include <QPointer>
#include <QWebEngineView>

#include <functional>
#include <memory>

class DownloadHandover;
class QNetworkAccessManager;
class QWebPageFirefox;
class QWindow;
class ViewShortcuts;

// The engine's view with the shell's page on it, and everything the program's windows ask of
// the engine: running script in the main frame, placing an object into the page, the page's
// functions, the error page, the popups page script opens, local schemes. QtWebKit's folder
// has a class of this name with the same public members.
//
// It declares no slots, signals or invokable methods: the main window derives from it and page
// script reaches every one of those on the bridge object. What it tells goes through hooks().
// The engine's plain view, as the windows that page script opens are.
using EngineBaseView = QWebEngineView;

class EngineView : public QWebEngineView
{
    Q_OBJECT
    // Page script writes the address too. One the engine cannot load (relative, invalid) would
    // stay pending over the document, which the engine then names no origin for: the view
    // shows an empty page instead, as QtWebKit's does.
    Q_PROPERTY(QUrl url READ url WRITE setLoadableUrl)
public:
    // `inspectorAllowed`: F12 and the developer tools on this view and the windows its pages
    // open.
    explicit EngineView(bool inspectorAllowed);
    ~EngineView() override;

    EngineHooks *hooks() const { return m_hooks.get(); }
    QWebPageFirefox *firefoxPage() const;

    // The address of the main frame's document (for the error page, the address that failed).
    QUrl documentUrl() const;
    // The User-Agent header of this view's later requests. navigator.userAgent stays the one
    // of the profile every page shares: QtWebEngine keeps it per profile.
    void setUserAgent(const QString &agent);
    // The page's console messages and uncaught errors to the log.
    void setConsoleLogging(bool on);
    // The error page keeps trying the failed address (the main window).
    void setAutomaticRetry(bool on);
    bool showsErrorPage() const;
    // The shared manager with the program's cookie jar, cache and proxy, which hears of every
    // finished request. QtWebEngine makes its requests itself: the manager is kept for the
    // parts that keep the engine in step with it.
    void setNetworkAccessManager(QNetworkAccessManager *manager);
    QNetworkAccessManager *networkAccessManager() const;

    // Runs script in the main frame; its result is dropped. The page runs in another process:
    // the script runs soon after, not before this returns.
    void runScript(const QString &script);
    // finishRequest(url) in the main frame, with the URL's readable text.
    void callFinishRequest(const QUrl &url);
    // Asks the page's quitapp() whether the program may end: yes when it is missing, throws,
    // or answers null or undefined. `answer` runs later, and not at all once the view is gone.
    void askQuitApp(const std::function<void(bool letsQuit)> &answer);
    // Runs `work` once the page is not inside a call of the bridge: at once, or (on an engine
    // whose bridge call holds the page) right after the call has returned to page script.
    void afterPageCall(const std::function<void()> &work);
    // Waits (a second or two at most) until the script sent to the page so far has run: before
    // the program ends, so that what the shell told the page last (closeSubWnd(), say) is done.
    void settleScripts();
    // Makes `object` the page's window.`name` in the main frame's document: the current one,
    // or, called from documentStarting, the one starting. It lasts for that document only;
    // every new document is announced by documentStarting again, and the document on screen
    // keeps what it has until the new one has replaced it. Every call is checked in the
    // program against `trusted` with the calling frame's origin; a call it refuses throws in
    // the page, never shows a box. (The page-side script stays registered for later documents,
    // which ask before defining anything: the engine may hand them the page's scripts before
    // the program hears of them.)
    void exposeObject(const QString &name, QObject *object,
                      const std::function<bool(const QUrl &)> &trusted);

    // As Ctrl+C and Ctrl+V in the page.
    void triggerCopy();
    void triggerPaste();
    // Shows the developer tools, when allowed.
    void openInspector();

    // QtWebEngine fixes its local schemes when it starts: this says so in the log and changes
    // nothing.
    static void setLocalScheme(const QString &scheme, bool local);
    // A window that page script opened, made inert at once and closed: none of its scripts
    // runs again.
    static void makeInertAndClose(QWidget *window);

protected:
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setLoadableUrl(const QUrl &url);
    static void reportFinished(QNetworkAccessManager *manager, const QUrl &url);
    static void noteSaved(QWidget *window, const QString &path, bool ok);
    // A cookie the trusted document wrote to document.cookie, into the jar at once.
    void takeWrittenCookie(const QString &text);
    void announceDocument(const QUrl &url);
    // Copy or paste through the engine when the page has the input focus, else by the page.
    void editInPage(QWebEnginePage::WebAction action, const QString &command);
    void onLoadFinished(bool ok);
    // Lets the page open windows without a gesture while the budget has room: the engine
    // then answers such a window.open with null itself, and still opens one a click asks for.

    std::unique_ptr<EngineHooks> m_hooks;
    // Gone only after LocalStorage::flush(), when the program is about to end.
    QPointer<QWebPageFirefox> m_webPage;
    ViewShortcuts *m_keys = nullptr;
    QPointer<QNetworkAccessManager> m_manager;
    QPointer<DownloadHandover> m_downloads;
    bool m_inspectorAllowed = false;
    // Inside documentStarting: exposeObject places into the document that is starting.
    bool m_announcing = false;
    bool m_announcingErrorPage = false;
    // Whether anything was exposed for the document now starting or on screen.
    bool m_exposedInDocument = false;
    // What was placed for that document, by name, and a count of announced documents, so a
    // late answer about one is not taken for the next.
    QHash<QString, QString> m_documentBridges;
    int m_documentCount = 0;
    QUrl m_announcedUrl;
    PopupGate *m_popups = new PopupGate(this);
    QPointer<QWindow> m_exposeWatched;
};

#endif // ENGINEVIEW_H
