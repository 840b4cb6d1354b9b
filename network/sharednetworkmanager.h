#ifndef SHAREDNETWORKMANAGER_H
#define SHAREDNETWORKMANAGER_H

#include <QNetworkAccessManager>

class QUrl;

// The network access manager that every window shares. QtWebKit sends a synchronous
// XMLHttpRequest as a synchronous request: it is complete when createRequest returns and the
// manager never emits finished() for it. This manager tells of those through its own signal.
class SharedNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit SharedNetworkManager(QObject *parent = nullptr);
    ~SharedNetworkManager() override;

    // For an engine that makes its requests itself, not through this manager: its views tell
    // here of each request of theirs that finished, so it is told like the manager's own.
    void noteEngineRequestFinished(const QUrl &url) { emit engineRequestFinished(url); }

signals:
    // Once per synchronous request, from the event loop after the request has returned to the
    // page: never while the page's script still waits for it.
    void synchronousRequestFinished(const QUrl &url);
    void engineRequestFinished(const QUrl &url);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;
};

#endif // SHAREDNETWORKMANAGER_H
