#include "engine/browserengine.h"
#include "engine/errorpage.h"
#include "engine/localstorage.h"
#include "engine/webengine/engineprofile.h"
#include "engine/webengine/engineview.h"
#include "engine/webengine/errorpagecontroller.h"
#include "engine/webengine/qwebpagefirefox.h"
#include "enginetestpage.h"
#include "support/httpserver.h"

#include <QClipboard>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

const QByteArray servicePage = "<html><body><p>service page</p></body></html>";

// Set for the child program of flushWritesLocalStorage.
const char flushChildVariable[] = "OSTRELLE_TEST_FLUSH_CHILD";

struct Ready
{
    bool errorPage;
    QUrl url;
};

} // namespace

// What a QtWebEngine view tells the shell about its documents, the error page in place of a
// failed load (its retries: tst_errorpagecontroller), the per-view user agent and the windows
// page script opens.
class tst_EngineView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void failedLoadShowsErrorPageNotTheStaleDocument();
    void attachmentIsNoFailure();
    void pageShowsAgainAfterMinimised();
    void stoppedLoadIsNoFailure_data();
    void stoppedLoadIsNoFailure();
    void unloadableAddressWrittenShowsAnEmptyPage_data();
    void unloadableAddressWrittenShowsAnEmptyPage();
    void userAgentIsPerView();
    void userAgentTakesNoBreakOrNul_data();
    void userAgentTakesNoBreakOrNul();
    void popupIsAPlainWindowThatScriptCloses();
    void quitappAnswers_data();
    void quitappAnswers();
    void finishRequestGetsTheReadableAddress();
    void consoleGoesToTheLogWhenOn();
    void keys();
    void reloadKeyAfterRendererCrash();
    void copyAndPaste();
    void inspectorWhenAllowed();
    void flushWritesLocalStorage();
    void rootWithSandboxSaysWhyItWillNotStart();

private:
    QString text() const;
    // The service stops answering at its address (the connection is refused).
    void stopService();

    std::unique_ptr<HttpServer> m_service;
    std::unique_ptr<EngineView> m_view;
    QList<Ready> m_ready;
    QList<QUrl> m_started;
};

void tst_EngineView::init()
{
    m_service = std::make_unique<HttpServer>();
    m_service->setPage("/", servicePage);
    m_view = std::make_unique<EngineView>(false);
    m_ready.clear();
    m_started.clear();
    connect(m_view->hooks(), &EngineHooks::documentReady, this, [this] {
        m_ready.append({m_view->showsErrorPage(), m_view->documentUrl()});
    });
    // Every address of the test's host is trusted: the error page still must not get zel.
    connect(m_view->hooks(), &EngineHooks::documentStarting, this, [this](const QUrl &url) {
        m_started.append(url);
        if (url.host() == QLatin1String("127.0.0.1"))
            m_view->exposeObject(QStringLiteral("zel"), this, [](const QUrl &origin) {
                return origin.host() == QLatin1String("127.0.0.1");
            });
    });
    m_view->resize(400, 300);
    m_view->show();
}

void tst_EngineView::cleanup()
{
    m_view.reset();
    m_service.reset();
}

QString tst_EngineView::text() const
{
    return EngineTestPage::evaluate(m_view.get(), QStringLiteral("document.body.innerText"))
            .toString();
}

void tst_EngineView::stopService()
{
    m_service->close();
}

void tst_EngineView::failedLoadShowsErrorPageNotTheStaleDocument()
{
    const QUrl page = m_service->url("/");
    QVERIFY(EngineTestPage::load(m_view.get(), page));
    QTRY_COMPARE(m_ready.size(), 1);
    QCOMPARE(m_ready.first().url, page);

    const QUrl failed = m_service->url("/next");
    stopService();
    m_view->load(failed);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->showsErrorPage(), 20000);
    // The failed load left the service's document in place for a moment: no word of it.
    // The error page that replaced it is the next document, named by the failed address.
    QTRY_COMPARE_WITH_TIMEOUT(m_ready.size(), 2, 10000);
    QVERIFY(m_ready.last().errorPage);
    QCOMPARE(m_ready.last().url, failed);
    QCOMPARE(m_view->documentUrl(), failed);
    QCOMPARE(m_started.last(), ErrorPage::address());
    const QString shown = text();
    QVERIFY2(shown.contains(QStringLiteral("无法打开页面")), qPrintable(shown));
    QVERIFY2(shown.contains(failed.toString()), qPrintable(shown));
    QCOMPARE(EngineTestPage::evaluate(m_view.get(), QStringLiteral("typeof zel")).toString(),
             QStringLiteral("undefined"));
    // Without automatic retry (sub windows) it stays.
    QVERIFY(!m_view->firefoxPage()->errorPages()->isRetryScheduled());
}

void tst_EngineView::stoppedLoadIsNoFailure_data()
{
    QTest::addColumn<bool>("reload");
    QTest::newRow("a new address") << false;
    QTest::newRow("a reload") << true;
}

// Stopping a load (the view's stop(), which page script reaches on the bridge too) cancels it:
// the engine calls that a failed load, yet the document before stays, with no error page and
// no retry.
void tst_EngineView::stoppedLoadIsNoFailure()
{
    QFETCH(bool, reload);
    m_view->setAutomaticRetry(true);
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QTRY_COMPARE(m_ready.size(), 1);
    const QByteArray path = reload ? "/" : "/held";
    HttpServer::Response held;
    held.hold = true;
    m_service->setResponse(path, held);
    m_service->clearRequests();
    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    if (reload)
        m_view->reload();
    else
        m_view->load(m_service->url(path));
    QTRY_COMPARE(m_service->requestsFor(path).size(), 1);
    m_view->stop();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    // A failure's error page would follow within the quarter second that waits for a download.
    QTest::qWait(1000);
    QVERIFY(!m_view->showsErrorPage());
    QVERIFY(!m_view->firefoxPage()->errorPages()->isRetryScheduled());
    QCOMPARE(m_ready.size(), 1);
    QCOMPARE(text(), QStringLiteral("service page"));
}

void tst_EngineView::unloadableAddressWrittenShowsAnEmptyPage_data()
{
    QTest::addColumn<QUrl>("address");
    QTest::newRow("relative") << QUrl(QStringLiteral("/dev/zero"));
    QTest::newRow("invalid") << QUrl(QStringLiteral("http://[::1"));
}

// Written as page script writes it (the property, through the bridge), an address the engine
// cannot load replaces the document with an empty page, as on QtWebKit; it never stays pending
// over the document, whose bridge calls would then find no origin.
void tst_EngineView::unloadableAddressWrittenShowsAnEmptyPage()
{
    QFETCH(QUrl, address);
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QVERIFY(m_view->setProperty("url", address));
    QTRY_COMPARE(EngineTestPage::evaluate(m_view.get(), QStringLiteral("location.href")).toString(),
                 QStringLiteral("about:blank"));
    QCOMPARE(text(), QString());
}

// A window the program minimises (a close with no tray) and shows again must show its page,
// not an empty widget; the pixels on the X screen tell.
void tst_EngineView::pageShowsAgainAfterMinimised()
{
    m_service->setPage("/red", "<html><body style=\"margin:0;background:#ff0000\"></body></html>");
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/red")));
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    const auto centre = [this] {
        const QImage shot = m_view->screen()
                                    ->grabWindow(m_view->winId(), m_view->width() / 2,
                                                 m_view->height() / 2, 1, 1)
                                    .toImage();
        return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
    };
    QTRY_COMPARE(centre(), QColor(Qt::red));
    m_view->showMinimized();
    QTRY_VERIFY(m_view->isMinimized());
    QTest::qWait(300);
    m_view->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(Qt::red), 5000);
}

void tst_EngineView::attachmentIsNoFailure()
{
    // The engine ends the navigation that became a download as failed, and announces the
    // download only after that: no error page for it.
    HttpServer::Response attachment;
    attachment.contentType = "application/zip";
    attachment.body = "PK";
    attachment.headers = {{"Content-Disposition", "attachment; filename=a.zip"}};
    m_service->setResponse("/attachment", attachment);
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    m_view->load(m_service->url("/attachment"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_service->requestsFor("/attachment").isEmpty(), 10000);
    QTest::qWait(500);
    QVERIFY(!m_view->showsErrorPage());
    QCOMPARE(text(), QStringLiteral("service page"));
}

void tst_EngineView::userAgentIsPerView()
{
    EngineView other(false);
    m_view->setUserAgent(QStringLiteral("Custom/1.0"));
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    m_service->setPage("/other", servicePage);
    QVERIFY(EngineTestPage::load(&other, m_service->url("/other")));
    QCOMPARE(m_service->requestsFor("/").value(0).header("User-Agent"), QByteArray("Custom/1.0"));
    QCOMPARE(m_service->requestsFor("/other").value(0).header("User-Agent"),
             EngineProfile::defaultUserAgent().toLatin1());
    // Script sees each view's own.
    QCOMPARE(EngineTestPage::evaluate(m_view.get(), QStringLiteral("navigator.userAgent")),
             QVariant(QStringLiteral("Custom/1.0")));
    QCOMPARE(EngineTestPage::evaluate(&other, QStringLiteral("navigator.userAgent")),
             QVariant(EngineProfile::defaultUserAgent()));
}

void tst_EngineView::userAgentTakesNoBreakOrNul_data()
{
    QTest::addColumn<QString>("agent");
    QTest::newRow("line breaks") << QStringLiteral("Custom\r\n/1.0");
    QTest::newRow("NUL") << QStringLiteral("Custom/1.0") + QChar(0);
}

// What a header cannot hold is left out: the page still loads, with the rest as its agent.
void tst_EngineView::userAgentTakesNoBreakOrNul()
{
    QFETCH(QString, agent);
    m_view->setUserAgent(agent);
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QCOMPARE(m_service->requestsFor("/").value(0).header("User-Agent"), QByteArray("Custom/1.0"));
}

void tst_EngineView::popupIsAPlainWindowThatScriptCloses()
{
    m_service->setPage("/popup",
                       "<html><body><p>popup</p>"
                       "<script>var early = typeof zel;</script></body></html>");
    QNetworkAccessManager manager;
    m_view->setNetworkAccessManager(&manager);
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QSignalSpy opened(m_view->hooks(), &EngineHooks::popupOpened);
    EngineTestPage::evaluate(m_view.get(), QStringLiteral("window.open('/popup'), 1"));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
    QPointer<QWebEngineView> popup
            = qobject_cast<QWebEngineView *>(opened.first().value(0).value<QWidget *>());
    QVERIFY(popup);
    QVERIFY(!qobject_cast<EngineView *>(popup.data()));
    QVERIFY(popup->testAttribute(Qt::WA_DeleteOnClose));
    QTRY_COMPARE_WITH_TIMEOUT(
            EngineTestPage::evaluate(popup, QStringLiteral("document.body.innerText")).toString(),
            QStringLiteral("popup"), 10000);
    QCOMPARE(EngineTestPage::evaluate(popup, QStringLiteral("early")).toString(),
             QStringLiteral("undefined"));
    // It counts as a window of the view's manager, and the view as one of its own.
    QCOMPARE(BrowserEngine::windowsUsing(&manager, m_view.get()),
             QList<QPointer<QWidget>>() << popup.data());
    EngineTestPage::evaluate(popup, QStringLiteral("window.close(), 1"));
    QTRY_VERIFY_WITH_TIMEOUT(!popup, 10000);

    // One the shell stops at once.
    EngineTestPage::evaluate(m_view.get(), QStringLiteral("window.open('/popup'), 1"));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 10000);
    QPointer<QWidget> second = opened.last().value(0).value<QWidget *>();
    EngineView::makeInertAndClose(second);
    QTRY_VERIFY_WITH_TIMEOUT(!second, 10000);
    QVERIFY(BrowserEngine::windowsUsing(&manager, m_view.get()).isEmpty());
}

void tst_EngineView::quitappAnswers_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("letsQuit");
    QTest::newRow("no quitapp") << QByteArray() << true;
    QTest::newRow("answers null") << QByteArray("function quitapp() { return null; }") << true;
    QTest::newRow("answers nothing") << QByteArray("function quitapp() {}") << true;
    QTest::newRow("throws") << QByteArray("function quitapp() { throw 1; }") << true;
    QTest::newRow("not a function") << QByteArray("var quitapp = 5;") << true;
    QTest::newRow("answers false") << QByteArray("function quitapp() { return false; }") << false;
    QTest::newRow("answers NaN") << QByteArray("function quitapp() { return NaN; }") << false;
    QTest::newRow("answers empty text") << QByteArray("function quitapp() { return ''; }") << false;
}

void tst_EngineView::quitappAnswers()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, letsQuit);
    m_service->setPage("/quit", "<html><body><script>" + script + "</script></body></html>");
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/quit")));
    QList<bool> answers;
    m_view->askQuitApp([&answers](bool answer) { answers.append(answer); });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
    QCOMPARE(answers.first(), letsQuit);
}

void tst_EngineView::finishRequestGetsTheReadableAddress()
{
    m_service->setPage("/reports",
                       "<html><body><script>var reports = [];"
                       " function finishRequest(url) { reports.push(url); }"
                       "</script></body></html>");
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/reports")));
    m_view->callFinishRequest(QUrl(QStringLiteral("http://h/a?q=%22x%22%0A%E6%96%87")));
    QTRY_COMPARE_WITH_TIMEOUT(
            EngineTestPage::evaluate(m_view.get(), QStringLiteral("reports.join('|')")).toString(),
            QStringLiteral("http://h/a?q=\"x\"\n文"), 10000);
}

void tst_EngineView::consoleGoesToTheLogWhenOn()
{
    QLoggingCategory::setFilterRules(QStringLiteral("ostrelle.page.console.debug=true"));
    m_view->setConsoleLogging(true);
    // Without the query, which can carry a session's token; the message quoted.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/log:1: "
                                                           "\"said \\\\\"so\\\\\"\"$")));
    m_service->setPage("/log", "<script>console.log('said \"so\"')</script>");
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/log?token=secret")));
    QTest::qWait(200);
    QLoggingCategory::setFilterRules(QString());
}

void tst_EngineView::keys()
{
    m_service->setPage("/", "<html><body><p>find the needle here</p></body></html>");
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QTRY_VERIFY(m_view->focusProxy());
    QWidget *keys = m_view->focusProxy();
    // The page has each key first: the shell acts once the page has let it pass.
    QTest::keyClick(keys, Qt::Key_Equal, Qt::ControlModifier);
    QTRY_COMPARE(m_view->zoomFactor(), 1.1);
    QTest::keyClick(keys, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(keys, Qt::Key_Minus, Qt::ControlModifier);
    QTRY_COMPARE(m_view->zoomFactor(), 0.9);
    QTest::keyClick(keys, Qt::Key_0, Qt::ControlModifier);
    QTRY_COMPARE(m_view->zoomFactor(), 1.0);

    QTest::keyClick(keys, Qt::Key_F, Qt::ControlModifier);
    QLineEdit *edit = nullptr;
    QTRY_VERIFY((edit = m_view->findChild<QLineEdit *>()) && edit->isVisible());
    QTest::keyClicks(edit, QStringLiteral("needle"));
    QLabel *status = nullptr;
    for (QLabel *label : m_view->findChildren<QLabel *>()) {
        if (label->text() != QStringLiteral("查找："))
            status = label;
    }
    QVERIFY(status);
    QTest::qWait(300);
    QCOMPARE(status->text(), QString());
    QTest::keyClicks(edit, QStringLiteral("zzz"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("无匹配"), 5000);
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!edit->isVisible());

    // F12 without the inspector allowed does nothing.
    QTest::keyClick(keys, Qt::Key_F12);
    QCOMPARE(m_view->findChildren<QWebEngineView *>().size(), 0);
}

// With the page's process gone the error page stands in its place: F5 there fetches the page
// again, and the view comes back.
void tst_EngineView::reloadKeyAfterRendererCrash()
{
    m_service->setPage("/", "<html><body>alive</body></html>");
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    QTRY_VERIFY(m_view->focusProxy());
    // The signal names the type without its class.
    qRegisterMetaType<QWebEnginePage::RenderProcessTerminationStatus>(
            "RenderProcessTerminationStatus");
    QSignalSpy ended(m_view->page(), &QWebEnginePage::renderProcessTerminated);
    // Killed under the page, so the error page that takes its place stands for "/".
    const qint64 pid = m_view->page()->renderProcessPid();
    QVERIFY(pid > 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("renderer process was killed"));
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    // A key typed before the error page's own renderer runs has no page to reach yet.
    QTRY_VERIFY_WITH_TIMEOUT(!m_ready.isEmpty() && m_ready.last().errorPage, 10000);
    const int before = m_service->requestsFor("/").size();
    m_view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    QTest::keyClick(m_view.get(), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->requestsFor("/").size(), before + 1, 10000);
}

void tst_EngineView::copyAndPaste()
{
    m_service->setPage("/", "<html><body><p id=p>copied text</p><input id=i></body></html>");
    QVERIFY(EngineTestPage::load(m_view.get(), m_service->url("/")));
    m_view->activateWindow();
    m_view->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EngineTestPage::evaluate(m_view.get(),
                             QStringLiteral("getSelection().selectAllChildren("
                                            "document.getElementById('p')), 1"));
    m_view->triggerCopy();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("copied text"),
                              10000);
    EngineTestPage::evaluate(m_view.get(),
                             QStringLiteral("document.getElementById('i').focus(), 1"));
    m_view->triggerPaste();
    QTRY_COMPARE_WITH_TIMEOUT(
            EngineTestPage::evaluate(m_view.get(),
                                     QStringLiteral("document.getElementById('i').value"))
                    .toString(),
            QStringLiteral("copied text"), 10000);
}

void tst_EngineView::inspectorWhenAllowed()
{
    // Not allowed: nothing opens.
    m_view->openInspector();
    QVERIFY(m_view->findChildren<QWebEngineView *>().isEmpty());
    EngineView allowed(true);
    allowed.openInspector();
    const QList<QWebEngineView *> tools = allowed.findChildren<QWebEngineView *>();
    QCOMPARE(tools.size(), 1);
    QVERIFY(tools.first()->isWindow() && tools.first()->isVisible());
    QCOMPARE(allowed.page()->devToolsPage(), tools.first()->page());
}

void tst_EngineView::flushWritesLocalStorage()
{
    // A program of its own that stores a value, flushes and ends at once, as quit() does.
    const QString value = QStringLiteral("stored-%1").arg(QDateTime::currentMSecsSinceEpoch());
    QTemporaryDir workingDir;
    QVERIFY(workingDir.isValid());
    QProcess child;
    child.setWorkingDirectory(workingDir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(flushChildVariable),
                       m_service->url("/").toString() + QLatin1Char(' ') + value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The event loop keeps running: the child's page comes from this process's server.
    QSignalSpy finished(&child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(finished.wait(60000));
    QCOMPARE(child.exitCode(), 0);
    // The engine's storage files hold the value as text.
    QDirIterator files(workingDir.path() + QStringLiteral("/local"), QDir::Files,
                       QDirIterator::Subdirectories);
    bool written = false;
    while (files.hasNext() && !written) {
        QFile file(files.next());
        written = file.open(QIODevice::ReadOnly) && file.readAll().contains(value.toLatin1());
    }
    QVERIFY(written);
}

void tst_EngineView::rootWithSandboxSaysWhyItWillNotStart()
{
    if (geteuid() != 0)
        QSKIP("the refusal is for root");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 1);
    const QList<QByteArray> lines = child.readAllStandardError().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("ostrelle: will not start as root"), lines.first());
}

// The child of flushWritesLocalStorage: "URL VALUE" in the variable.
int storeFlushAndExit(const QString &task)
{
    const QUrl url(task.section(QLatin1Char(' '), 0, 0));
    const QString value = task.section(QLatin1Char(' '), 1);
    EngineView view(false);
    view.show();
    if (!EngineTestPage::load(&view, url))
        return 2;
    EngineTestPage::evaluate(&view,
                             QStringLiteral("localStorage.setItem('k', '%1'), 1").arg(value));
    LocalStorage::flush();
    // No teardown, as quit() ends the program.
    ::_exit(0);
}

int main(int argc, char **argv)
{
    const QString child = qEnvironmentVariable(flushChildVariable);
    if (!child.isEmpty()) {
        // In the folder the test chose, with the test's own temporary home.
        if (!BrowserEngine::prepareProcess())
            return 1;
        QApplication app(argc, argv);
        BrowserEngine::applyProcessSettings();
        return storeFlushAndExit(child);
    }
    TempHome home;
    if (!BrowserEngine::prepareProcess())
        return 1;
    QApplication app(argc, argv);
    BrowserEngine::applyProcessSettings();
    tst_EngineView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engineview.moc"
