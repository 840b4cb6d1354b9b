#include "downloadhandover.h"

#include "engine/webengine/enginedownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>

namespace {

// Form submissions a page made and whose answer has not come yet; a page submits few at once.
const int keptFormSubmissions = 16;

bool isRefetchable(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

DownloadHandover::DownloadHandover(QWebEnginePage *page, QNetworkAccessManager *manager,
                                   QObject *parent)
    : QObject(parent), m_page(page), m_manager(manager)
{
    connect(page->profile(), &QWebEngineProfile::downloadRequested, this,
            &DownloadHandover::onDownloadRequested);
}

DownloadHandover::~DownloadHandover() = default;

void DownloadHandover::noteFormSubmission(const QUrl &url)
{
    if (m_formSubmissions.size() >= keptFormSubmissions)
        m_formSubmissions.removeFirst();
    m_formSubmissions.append(url.adjusted(QUrl::RemoveFragment));
}

bool DownloadHandover::isFormAnswer(const QUrl &url)
{
    return m_formSubmissions.removeOne(url.adjusted(QUrl::RemoveFragment));
}

QWidget *DownloadHandover::window() const
{
    QWidget *view = m_page ? m_page->view() : nullptr;
    return view ? view->window() : nullptr;
}

void DownloadHandover::onDownloadRequested(QWebEngineDownloadItem *item)
{
    // The profile tells every page's downloads; each page has its handover.
    if (!m_page || item->page() != m_page
        || item->state() != QWebEngineDownloadItem::DownloadRequested)
        return;
    // A download of the engine's that broke off is announced again, under its id, for the engine
    // to fetch it once more: a form's answer would be asked for twice.
    if (const QPointer<EngineDownload> earlier = m_engineSaves.value(item->id())) {
        item->cancel();
        earlier->brokeOff();
        return;
    }
    const QUrl url = item->url();
    if (m_manager && isRefetchable(url) && !item->isSavePageDownload() && !isFormAnswer(url)) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, m_page->profile()->httpUserAgent());
        const QUrl referrer = m_page->url();
        if (isRefetchable(referrer))
            request.setRawHeader("Referer", referrer.toEncoded(QUrl::RemoveFragment));
        item->cancel();
        emit offered(window(), m_manager->get(request));
        return;
    }
    // The engine alone has what it would save: it goes into the user's download folder, the one
    // the shell's own downloads are offered, under the engine's name for it.
    item->setDownloadDirectory(FileTransfer::downloadFolder());
    auto *transfer = new EngineDownload(item);
    const quint32 id = item->id();
    m_engineSaves.insert(id, transfer);
    const QPointer<QWidget> window = this->window();
    connect(transfer, &FileTransfer::finished, this,
            [this, transfer, window, id](const QString &error) {
                m_engineSaves.remove(id);
                emit savedByEngine(window, transfer->path(), error.isEmpty());
            });
    emit savingByEngine(transfer);
    item->accept();
}
