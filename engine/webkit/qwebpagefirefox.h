#ifndef QWEBPAGEFIREFOX_H
#define QWEBPAGEFIREFOX_H

#include <QWebPage>

class ErrorPageController;

// The page every program window installs: a fixed desktop-browser user agent, the shell's own
// dialogs and error page, file choosers that remember their folder, and no back/forward
// navigation.
class QWebPageFirefox : public QWebPage
{
    Q_OBJECT
public:
    explicit QWebPageFirefox(QObject *parent = nullptr);
    ~QWebPageFirefox() override;

    QString currentUserAgent() const { return m_userAgent; }
    void setUserAgent(const QString &agent) { m_userAgent = agent; }
    QString rememberedDirectory() const { return m_lastDirectory; }
    // Sends the page's console messages and uncaught script errors to the log; only the main
    // window's page does, so the log names one page.
    void setConsoleLogging(bool on);
    ErrorPageController *errorPages() const { return m_errorPages; }
    // The shell shows no web notifications: `Notification.requestPermission` answers "denied"
    // at once instead of never.
    static void refuseNotifications(QWebPage *page);

    bool extension(Extension extension, const ExtensionOption *option = nullptr,
                   ExtensionReturn *output = nullptr) override;
    bool supportsExtension(Extension extension) const override;
    // A reload of the error page loads the address that failed.
    void triggerAction(WebAction action, bool checked = false) override;

protected:
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request,
                                 NavigationType type) override;
    QString chooseFile(QWebFrame *parentFrame, const QString &suggestedFile) override;
    void javaScriptAlert(QWebFrame *frame, const QString &msg) override;
    bool javaScriptConfirm(QWebFrame *frame, const QString &msg) override;
    void javaScriptConsoleMessage(const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    // The shell's prompt: the engine's title, the shell's button texts, the text cut.
    bool javaScriptPrompt(QWebFrame *frame, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    QString userAgentForUrl(const QUrl &url) const override;

private:
    // Fills an empty remembered folder; returns the folder the chooser opens in.
    QString prepareLastDirectory();
    static QWidget *viewOf(QWebFrame *frame);

    QString m_userAgent;
    QString m_lastDirectory;
    bool m_consoleLogging = false;
    ErrorPageController *m_errorPages = nullptr;
};

#endif // QWEBPAGEFIREFOX_H
