#ifndef NETPAGE_H
#define NETPAGE_H

#include <QApplication>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include <functional>

class ResourceReporter;

// A plain engine page for the network tests: answers window.prompt through a handler (the
// synchronous bridge call of the shell's page), hands console messages to a reporter first,
// and loads and runs script to the end.
class NetPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using PromptHandler = std::function<QString(const QString &text)>;

    explicit NetPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    void setPromptHandler(const PromptHandler &handler) { m_prompt = handler; }
    void setReporter(ResourceReporter *reporter) { m_reporter = reporter; }
    // Told of each form submission the page makes, as a page class tells the downloads.
    void setFormHandler(const std::function<void(const QUrl &)> &handler) { m_form = handler; }
    QStringList consoleMessages() const { return m_console; }

    // Loads and waits for loadFinished; answers its result.
    bool loadAndWait(const QUrl &url);
    // Runs script in the main world and waits for its result.
    QVariant run(const QString &script);
    // Runs script that ends in a promise and waits for what it settles to, as text.
    QString runAsync(const QString &promise);

protected:
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;

private:
    PromptHandler m_prompt;
    std::function<void(const QUrl &)> m_form;
    ResourceReporter *m_reporter = nullptr;
    QStringList m_console;
};

// QtWebEngine wants its contexts shared before the application object exists.
#define NET_TEST_MAIN(TestObject) \
    int main(int argc, char **argv) \
    { \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); \
        QApplication app(argc, argv); \
        TestObject test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }

#endif // NETPAGE_H
