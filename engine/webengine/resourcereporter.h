#ifndef RESOURCEREPORTER_H
#define RESOURCEREPORTER_H

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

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

    // For a window that closes: its document, when one was still loading, counts as finished.
    void reportPendingLoad();

signals:
    void finished(const QUrl &url);

private:
    void onLoadFinished(bool ok);
    // A frame's document seen from one side: false when the other side told of it already
    // (it is then not told again), else true, and noted for the other side.
    static bool pairedWith(QHash<QUrl, int> &other, QHash<QUrl, int> &own, const QUrl &url);

    QPointer<QWebEnginePage> m_page;
    QString m_marker;
    bool m_loading = false;
    // The main-frame document of the load under way as told by its timeline, and as told by a
    // failed load: a failed load whose document came (an empty 5xx answer) has both.
    QUrl m_toldTop;
    QUrl m_toldFailure;
    QHash<QUrl, int> m_frameEntries;
    QHash<QUrl, int> m_childDocuments;
};

#endif // RESOURCEREPORTER_H
