#ifndef POPUPPAGE_H
#define POPUPPAGE_H

#include <QWebEnginePage>

class ResourceReporter;
class UserAgentInterceptor;

// The page of a window that page script opens: the engine's own page in everything, its boxes
// and its user agent included (on the profile the shell's windows share, whose agent is the
// shell's), except that their texts are cut like those of the shell's own pages. A box of
// millions of characters would otherwise hold every window of the program for minutes.
class PopupPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit PopupPage(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~PopupPage() override;

    // Every finished request of the window's frames.
    ResourceReporter *resources() const { return m_resources; }

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
    // As in the shell's own windows: logged, never ignored.
    bool certificateError(const QWebEngineCertificateError &error) override;

private:
    ResourceReporter *m_resources = nullptr;
    UserAgentInterceptor *m_agent = nullptr;
};

#endif // POPUPPAGE_H
