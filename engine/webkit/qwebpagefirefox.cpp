#include "qwebpagefirefox.h"

#include "engine/shelldialogs.h"
#include "engine/webkit/enginelogging.h"
#include "engine/webkit/errorpagecontroller.h"
#include "engine/webkit/pageprinter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QWebFrame>
#include <QWebSettings>

QWebPageFirefox::QWebPageFirefox(QObject *parent) : QWebPage(parent)
{
    new PagePrinter(this);
    m_errorPages = new ErrorPageController(this);
    // What the engine cannot show (attachments, spreadsheets, archives) is offered for saving.
    setForwardUnsupportedContent(true);
    refuseNotifications(this);
}

void QWebPageFirefox::setConsoleLogging(bool on)
{
    m_consoleLogging = on;
    // The engine hands console messages to the page only with its developer extras on. They
    // stay out of reach here all the same: the view's own menu has no "Inspect" entry.
    if (on)
        settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
}

void QWebPageFirefox::refuseNotifications(QWebPage *page)
{
    // Answered inside the request, so the page's callback runs before requestPermission
    // returns. Other features (geolocation) keep the engine's default.
    connect(page, &QWebPage::featurePermissionRequested, page,
            [page](QWebFrame *frame, QWebPage::Feature feature) {
                if (feature == QWebPage::Notifications)
                    page->setFeaturePermission(frame, feature, QWebPage::PermissionDeniedByUser);
            });
}

QWebPageFirefox::~QWebPageFirefox()
{
    // The engine's teardown still reports the load in progress; the controller must not hear
    // it from a page that is half gone.
    delete m_errorPages;
}

bool QWebPageFirefox::extension(Extension extension, const ExtensionOption *option,
                                ExtensionReturn *output)
{
    if (!option || !output)
        return false;
    if (extension == ErrorPageExtension) {
        const auto *failure = static_cast<const ErrorPageExtensionOption *>(option);
        // Child frames keep the engine's empty frame: the page around them is still there.
        if (failure->frame != mainFrame())
            return false;
        return m_errorPages->supply(failure, static_cast<ErrorPageExtensionReturn *>(output));
    }
    if (extension != ChooseMultipleFilesExtension)
        return false;
    const auto *chooseOption = static_cast<const ChooseMultipleFilesExtensionOption *>(option);
    auto *chooseReturn = static_cast<ChooseMultipleFilesExtensionReturn *>(output);
    const QString startFolder = prepareLastDirectory();
    const QStringList files = QFileDialog::getOpenFileNames(
            viewOf(chooseOption->parentFrame), QString(), startFolder, QString(), nullptr);
    if (!files.isEmpty())
        m_lastDirectory = QFileInfo(files.first()).absolutePath();
    chooseReturn->fileNames = files;
    return true;
}

bool QWebPageFirefox::supportsExtension(Extension extension) const
{
    return extension == ChooseMultipleFilesExtension || extension == ErrorPageExtension
            || QWebPage::supportsExtension(extension);
}

void QWebPageFirefox::triggerAction(WebAction action, bool checked)
{
    if ((action == Reload || action == ReloadAndBypassCache) && m_errorPages->isShowing()) {
        m_errorPages->retry();
        return;
    }
    QWebPage::triggerAction(action, checked);
}

bool QWebPageFirefox::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &,
                                              NavigationType type)
{
    if (type == NavigationTypeBackOrForward)
        return false;
    // The engine's memory cache hands out a document it still holds without asking the network
    // manager, so neither the disk cache's removal nor a failure of the service would be seen:
    // emptied, the document comes from the service. What the document loads then comes from
    // the disk cache.
    if (frame && frame == mainFrame())
        QWebSettings::clearMemoryCaches();
    return true;
}

QString QWebPageFirefox::chooseFile(QWebFrame *parentFrame, const QString &)
{
    const QString startFolder = prepareLastDirectory();
    QString file = QFileDialog::getOpenFileName(viewOf(parentFrame), QString(), startFolder,
                                                QString(), nullptr);
    if (!file.isEmpty())
        m_lastDirectory = QFileInfo(file).absolutePath();
    return file;
}

void QWebPageFirefox::javaScriptAlert(QWebFrame *, const QString &msg)
{
    ShellDialogs::alert(msg);
}

bool QWebPageFirefox::javaScriptConfirm(QWebFrame *, const QString &msg)
{
    return ShellDialogs::confirm(msg);
}

void QWebPageFirefox::javaScriptConsoleMessage(const QString &message, int lineNumber,
                                               const QString &sourceID)
{
    QWebPage::javaScriptConsoleMessage(message, lineNumber, sourceID);
    if (!m_consoleLogging || !lcPageConsole().isDebugEnabled())
        return;
    // Queries and user info of page and script addresses can carry session tokens; the path
    // is enough to find the script.
    const QString source
            = QUrl(sourceID)
                      .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                      .toString();
    const QString location
            = source + QLatin1Char(':') + QString::number(lineNumber) + QLatin1String(": ");
    // The message is quoted and escaped, so it cannot forge log lines of its own.
    qCDebug(lcPageConsole).nospace() << qUtf8Printable(location) << message;
}

bool QWebPageFirefox::javaScriptPrompt(QWebFrame *frame, const QString &msg,
                                       const QString &defaultValue, QString *result)
{
    Q_UNUSED(frame);
    return ShellDialogs::prompt(view(),
                                QStringLiteral("JavaScript Prompt - ") + mainFrame()->url().host(),
                                msg, defaultValue, result);
}

QString QWebPageFirefox::userAgentForUrl(const QUrl &) const
{
    return m_userAgent;
}

QString QWebPageFirefox::prepareLastDirectory()
{
    // Tried at every chooser, so a Pictures folder that appears later is still found.
    if (m_lastDirectory.isEmpty())
        m_lastDirectory = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return ShellDialogs::startFolder(m_lastDirectory);
}

QWidget *QWebPageFirefox::viewOf(QWebFrame *frame)
{
    return frame && frame->page() ? frame->page()->view() : nullptr;
}
