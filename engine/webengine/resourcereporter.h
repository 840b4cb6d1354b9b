#ifndef RESOURCEREPORTER_H
#define RESOURCEREPORTER_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>

class QUrl;

// Tells of every request of a page that finished: documents, sub-resources, XHR and fetch,
// failed and cached ones, in every frame. The engine makes its requests itself, so a script in
// a world of its own watches each frame's performance timeline and hands the addresses over
// in console messages that carry a marker page script cannot know.
class ResourceReporter : public QObject
{
    Q_OBJECT
public:
    // Installs its script into the page's scripts; the page's documents loaded from then on
    // are watched.
    ResourceReporter(QWebEnginePage *page, QObject *parent);
    ~ResourceReporter() override;

    // For the page's javaScriptConsoleMessage, before anything else: true when the message was
    // this reporter's (it is then not the page's and not to be logged).
    bool takeConsoleMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level,
                            const QString &message);

signals:
    void finished(const QUrl &url);

private:
    void onLoadFinished(bool ok);

    QPointer<QWebEnginePage> m_page;
    QString m_marker;
};

#endif // RESOURCEREPORTER_H
