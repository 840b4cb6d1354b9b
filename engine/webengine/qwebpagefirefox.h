#ifndef QWEBPAGEFIREFOX_H
#define QWEBPAGEFIREFOX_H

#include "engine/webengine/promptbridge.h"

#include <QWebEnginePage>

#include <functional>

class ErrorPageController;
class ResourceReporter;
class PagePrinter;
class UserAgentInterceptor;

// The page every program window installs: the shell's own dialogs and error page, file
// choosers that remember their folder, no back/forward navigation, the bridge's prompts, and a
// user agent of its own for the request header.
class QWebPageFirefox : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit QWebPageFirefox(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~QWebPageFirefox() override;

    // QtWebEngine keeps the user agent per profile: this one goes into the User-Agent header
    // of this page's requests only; navigator.userAgent stays the profile's.
    QString currentUserAgent() const;
    // The origin of the document that started the latest main-frame request (another window's
    // too); empty when the program did.
    QUrl mainFrameInitiator() const;
    void setUserAgent(const QString &agent);
    QString rememberedDirectory() const { return m_lastDirectory; }
    void setConsoleLogging(bool on) { m_consoleLogging = on; }
    ErrorPageController *errorPages() const { return m_errorPages; }
    PromptBridge &bridge() { return m_bridge; }
    // Script for the main frame's main world. Queued by a bridge call of this page, it goes
    // back with the call's answer and runs before the call returns to page script, as it
    // would on an engine whose bridge is native: the page cannot run anything else meanwhile.
    void runMainWorldScript(const QString &script);
    // Runs `work` once no bridge call of this page is being answered: at once, or right after
    // the call has returned to page script.
    void afterCalls(const std::function<void()> &work);
    bool isAnsweringCall() const { return m_answeringCalls > 0; }
    // Every finished request of the page's frames.
    ResourceReporter *resources() const { return m_resources; }
    // Notification permission requests of `page` are refused at once.
    static void refuseNotifications(QWebEnginePage *page);

    // A reload of the error page loads the address that failed; a stopped load is no
    // failure.
    void triggerAction(WebAction action, bool checked = false) override;

signals:
    // The main frame is about to get a new document from `url` (redirects included): the
    // document now on screen is leaving.
    void mainFrameNavigating(const QUrl &url);
    // A form submission (perhaps a POST) the page lets through, in any frame.
    void formSubmitted(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    // The bridge's calls first, never shown; any other prompt is the shell's box with its texts
    // cut.
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
    // Logged and never ignored: the load fails. The engine asks only for main-frame documents;
    // a sub-resource with a certificate error fails without a word.
    bool certificateError(const QWebEngineCertificateError &error) override;

private:
    // Fills an empty remembered folder; returns the folder the chooser opens in.
    QString prepareLastDirectory();

    QString m_lastDirectory;
    bool m_consoleLogging = false;
    PromptBridge m_bridge;
    int m_answeringCalls = 0;
    QStringList m_queuedScripts;
    QList<std::function<void()>> m_afterCalls;
    ResourceReporter *m_resources = nullptr;
    ErrorPageController *m_errorPages = nullptr;
    UserAgentInterceptor *m_agent = nullptr;
};

#endif // QWEBPAGEFIREFOX_H
