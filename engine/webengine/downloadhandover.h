#ifndef DOWNLOADHANDOVER_H
#define DOWNLOADHANDOVER_H

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class EngineDownload;
class FileTransfer;
class QNetworkAccessManager;
class QNetworkReply;
class QWebEngineDownloadItem;
class QWebEnginePage;
class QWidget;

// Hands the downloads of one page over to the shell: the engine's own download is cancelled
// and the same address is asked for again, as a GET through the shell's network manager,
// whose jar holds the page's cookies (and so its login). What a GET cannot fetch again, the
// engine saves itself in the user's download folder: documents the page made (blob:, data:) and
// the answers to form submissions, which may have been POSTs.
class DownloadHandover : public QObject
{
    Q_OBJECT
public:
    DownloadHandover(QWebEnginePage *page, QNetworkAccessManager *manager, QObject *parent);
    ~DownloadHandover() override;

    // The page class tells of each form submission it lets through (a main-frame or frame
    // navigation of that type): a download that answers it is the engine's to save.
    void noteFormSubmission(const QUrl &url);

signals:
    // The receiver owns `reply`.
    void offered(QWidget *window, QNetworkReply *reply);
    // A download the engine saves itself begins; `transfer` is the engine's and goes soon after
    // its finished().
    void savingByEngine(FileTransfer *transfer);
    // A download the engine saves itself has ended: saved at `path`, or not (`ok` false).
    void savedByEngine(QWidget *window, const QString &path, bool ok);

private:
    void onDownloadRequested(QWebEngineDownloadItem *item);
    bool isFormAnswer(const QUrl &url);
    QWidget *window() const;

    QPointer<QWebEnginePage> m_page;
    QPointer<QNetworkAccessManager> m_manager;
    QList<QUrl> m_formSubmissions;
    // The engine's own downloads under way, by the engine's id for them.
    QHash<quint32, QPointer<EngineDownload>> m_engineSaves;
};

#endif // DOWNLOADHANDOVER_H
