/*
 * Drives downloads through a real shell window: a script in the page starts one, a local server or
 * the page itself supplies the bytes, and the test looks at the download folder, the status texts,
 * the tray and the page left behind. The fixture's server gives whole answers; TricklingServer
 * stretches a body over time or cuts it short. The order within a test matters: answers, dialog
 * handling and signal connections are set up before the script runs, because all that follows
 * happens while the test waits. The name rules are checked apart from this, by calling
 * DownloadFileName directly.
 */
#include "app/mainwindow.h"
#include "app/shelltray.h"
#include "downloads/downloadfilename.h"
#include "downloads/downloadmanager.h"
#include "support/modalanswerer.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The fixed seed makes equal sizes give equal bytes, and a shorter body the beginning of a longer
// one. All byte values can occur, so a body treated as text on its way would not compare equal.
QByteArray randomBody(int size)
{
    // May stay uninitialized because the loop writes each byte.
    QByteArray body(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : body)
        c = char(generator.bounded(256));
    return body;
}

// Answers every request with headers promising `promised` bytes and sends `sent` of them in
// `chunks` pieces, one per turn of the event loop, then hangs up: a download that trickles in,
// or breaks off when `sent` falls short.
class TricklingServer : public QTcpServer
{
public:
    // `chunks` must not be zero, as it divides. Listening without a port lets the system choose a
    // free one, so callers check isListening() and build the address from serverPort().
    TricklingServer(int promised, int sent, int chunks)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [=] {
            QTcpSocket *socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [=] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                // The length is the promised one, whatever is sent. With 4 MiB promised and 1 MiB
                // sent, the client sees the connection close with 3 MiB still due.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                              "Content-Disposition: attachment; filename=\"report.bin\"\r\n"
                              "Content-Length: "
                              + QByteArray::number(promised) + "\r\n\r\n");
                // A child of the socket, so the sending stops with it if the client goes away
                // first.
                auto *timer = new QTimer(socket);
                // The timer's lambda captures by value and could not change a plain copy; through
                // the pointer each timeout takes its piece from the same buffer.
                auto left = std::make_shared<QByteArray>(randomBody(sent));
                connect(timer, &QTimer::timeout, socket, [=] {
                    // The added byte makes up for the rounding of the division. For 2097152 bytes
                    // in 64 pieces a piece is 32769 bytes: 63 of them leave 32705, which the 64th
                    // takes. It also keeps a piece from being empty when `sent` is below `chunks`.
                    socket->write(left->left(sent / chunks + 1));
                    left->remove(0, sent / chunks + 1);
                    if (left->isEmpty()) {
                        timer->stop();
                        // Closes only after the bytes still waiting have been written, so the last
                        // piece is not lost.
                        socket->disconnectFromHost();
                    }
                });
                // At 5 ms a piece, 64 pieces take about a third of a second, long enough for
                // progress to be seen.
                timer->start(5);
            });
        });
    }
};

// The offscreen platform's note when a dialog shows.
void expectDialogShown()
{
    // An expected message that does not come fails the test, so this belongs only in tests where a
    // dialog is shown, once for each dialog.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
}

} // namespace

// Responses a window cannot show are saved where the user says, under the server's name, and
// only whole: over real HTTP, with the save dialog answered.
class tst_DownloadManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fileName_data();
    void fileName();

    void saves_data();
    void saves();
    void progressWhileArriving();
    void cancelLeavesNothing();
    void brokenDownloadLeavesNoFile();
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    void savedByEngine_data();
    void savedByEngine();
    void brokenEngineSaveLeavesNoFile();
#endif

private:
    QString downloadFolder() const;
    QStringList filesInDownloads() const;
    QString pageText() const;

    std::unique_ptr<ShellFixture> m_shell;
};

void tst_DownloadManager::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    // The paragraph's text is what later tells that the page is still there after a download.
    m_shell->server().setPage("/main", "<html><body><p>service page</p></body></html>");
    QVERIFY(m_shell->start("/main"));
}

void tst_DownloadManager::cleanup()
{
    m_shell.reset();
}

QString tst_DownloadManager::downloadFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QStringList tst_DownloadManager::filesInDownloads() const
{
    // Hidden files are listed too, so a partial file left under a dotted name would not go
    // unnoticed.
    return QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString tst_DownloadManager::pageText() const
{
    return m_shell->evaluate(QStringLiteral("document.body.innerText")).toString();
}

void tst_DownloadManager::fileName_data()
{
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    // Ends in "export", so a row that wrongly took its name from the address would show that
    // instead.
    const QString plain = QStringLiteral("http://h/export");
    QTest::newRow("quoted") << QByteArray("attachment; filename=\"report.xlsx\"") << plain
                            << QStringLiteral("report.xlsx");
    QTest::newRow("token") << QByteArray("attachment; filename=report.xlsx") << plain
                           << QStringLiteral("report.xlsx");
    QTest::newRow("names-any-case")
            << QByteArray("Attachment; FILENAME=\"x.txt\"") << plain << QStringLiteral("x.txt");
    // Splitting the header at each semicolon would cut this name to "a".
    QTest::newRow("semicolon-inside-quotes")
            << QByteArray("attachment; filename=\"a;b.txt\"; size=3") << plain
            << QStringLiteral("a;b.txt");
    QTest::newRow("extended-utf8")
            << QByteArray("attachment; filename*=UTF-8''%E6%8A%A5%E8%A1%A8.xlsx") << plain
            << QStringLiteral("报表.xlsx");
    // The plain name stands first, so taking the first one found would give fallback.xlsx.
    QTest::newRow("extended-wins-over-plain")
            << QByteArray("attachment; filename=\"fallback.xlsx\"; "
                          "filename*=utf-8''%E6%8A%A5.xlsx")
            << plain << QStringLiteral("报.xlsx");
    QTest::newRow("extended-gbk") << QByteArray("attachment; filename*=GBK''%B1%A8%B1%ED.xls")
                                  << plain << QStringLiteral("报表.xls");
    // Raw bytes with no charset named: these are valid UTF-8 and are read as that.
    QTest::newRow("raw-utf8") << QByteArray(
            "attachment; filename=\"\xE6\x8A\xA5\xE8\xA1\xA8.xlsx\"")
                              << plain << QStringLiteral("报表.xlsx");
    // 0xB1 cannot begin a UTF-8 character, so these bytes have to be read as GBK.
    QTest::newRow("raw-gbk") << QByteArray("attachment; filename=\"\xB1\xA8\xB1\xED.xls\"") << plain
                             << QStringLiteral("报表.xls");
    QTest::newRow("percent-encoded-utf8-in-plain")
            << QByteArray("attachment; filename=\"%E6%8A%A5%E8%A1%A8.csv\"") << plain
            << QStringLiteral("报表.csv");
    // The percent sign is not followed by two hex digits, so there is nothing to decode and it
    // stays.
    QTest::newRow("percent-sign-kept") << QByteArray("attachment; filename=\"100%.txt\"") << plain
                                       << QStringLiteral("100%.txt");
    // Only the last part of a path counts, so a server cannot choose a folder through the name.
    QTest::newRow("path-dropped") << QByteArray("attachment; filename=\"../../etc/passwd\"")
                                  << plain << QStringLiteral("passwd");
    QTest::newRow("hidden-name-shown")
            << QByteArray("attachment; filename=\".bashrc\"") << plain << QStringLiteral("bashrc");
    // Each of the six characters becomes one underscore; the two before the extension come from
    // "?*".
    QTest::newRow("reserved-characters") << QByteArray("attachment; filename=\"a<b>c:d|e?*.txt\"")
                                         << plain << QStringLiteral("a_b_c_d_e__.txt");
    // The literal is split because the "b" would otherwise be read as one more hex digit of \x1f.
    QTest::newRow("control-characters") << QByteArray("attachment; filename=\"a\x01\x1f"
                                                      "b.txt\"")
                                        << plain << QStringLiteral("a__b.txt");
    // Windows takes CON for a device even with an extension, hence the underscore in front.
    QTest::newRow("device-name") << QByteArray("attachment; filename=\"CON.txt\"") << plain
                                 << QStringLiteral("_CON.txt");
    QTest::newRow("trailing-dots-and-spaces") << QByteArray("attachment; filename=\"notes.txt . \"")
                                              << plain << QStringLiteral("notes.txt");
    // 195 letters and the 5 characters of ".xlsx" make 200. The cut is taken from the stem, so the
    // file keeps its type.
    QTest::newRow("too-long-keeps-extension")
            << QByteArray("attachment; filename=\"" + QByteArray(300, 'a') + ".xlsx\"") << plain
            << QString(195, QLatin1Char('a')) + QStringLiteral(".xlsx");
    // The name is the last part of the address's path, without the query.
    QTest::newRow("no-header-url-name")
            << QByteArray() << QStringLiteral("http://h/export/orders.xls?day=1")
            << QStringLiteral("orders.xls");
    QTest::newRow("no-header-encoded-url-name")
            << QByteArray() << QStringLiteral("http://h/files/%E6%8A%A5.pdf")
            << QStringLiteral("报.pdf");
    QTest::newRow("empty-name-falls-back-to-url")
            << QByteArray("attachment; filename=\"\"") << QStringLiteral("http://h/a/b.zip")
            << QStringLiteral("b.zip");
    // The path "/" has no last part either, so a fixed name is left.
    QTest::newRow("nothing-at-all") << QByteArray("attachment") << QStringLiteral("http://h/")
                                    << QStringLiteral("download");
}

// Qt Test runs init and cleanup for each row, so each of these starts a window too, though the
// function called needs none.
void tst_DownloadManager::fileName()
{
    QFETCH(QByteArray, disposition);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(DownloadFileName::fromHeader(disposition, QUrl(url)), expected);
}

void tst_DownloadManager::saves_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("popup"); // else the main window navigates to it
    QTest::addColumn<QString>("name");

    // A type the engine could show, forced to a download by the header.
    QTest::newRow("attachment-large-body")
            << QByteArray("/dl") << QByteArray("text/html")
            << QByteArray("attachment; filename=\"report.xlsx\"") << 8 * 1024 * 1024 << false
            << QStringLiteral("report.xlsx");
    // No header here: the type alone makes it a download, and the name comes from the address.
    QTest::newRow("spreadsheet-type")
            << QByteArray("/export/orders.xls") << QByteArray("application/vnd.ms-excel")
            << QByteArray() << 200000 << false << QStringLiteral("orders.xls");
    QTest::newRow("archive-with-chinese-name")
            << QByteArray("/dl.zip") << QByteArray("application/zip")
            << QByteArray("attachment; filename*=UTF-8''%E6%8A%A5%E8%A1%A8.zip") << 300000 << false
            << QStringLiteral("报表.zip");
    // The opened window has nothing but the download to show, so it must be gone at the end.
    QTest::newRow("export-in-script-opened-window")
            << QByteArray("/dl") << QByteArray("application/octet-stream")
            << QByteArray("attachment; filename=\"report.xlsx\"") << 1024 * 1024 << true
            << QStringLiteral("report.xlsx");
}

void tst_DownloadManager::saves()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, disposition);
    QFETCH(int, size);
    QFETCH(bool, popup);
    QFETCH(QString, name);

    HttpServer::Response file;
    file.contentType = contentType;
    file.body = randomBody(size);
    // An empty column means no header at all, not a header with an empty value.
    if (!disposition.isEmpty())
        file.headers.append(qMakePair(QByteArray("Content-Disposition"), disposition));
    m_shell->server().setResponse(path, file);
    MainWindow *window = m_shell->window();
    const QString target = downloadFolder() + QLatin1Char('/') + name;

    QString offered;
    ModalAnswerer answerer;
    // A dialog of another kind is closed, so the wait is not held up by it; the count and title
    // checked later would then tell.
    answerer.setAnswer([&offered](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        offered = dialog->selectedFiles().value(0);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QStringList statuses;
    bool finalNameEarly = false;
    // A text that is not empty is a moment when the download still counts as running, the one at
    // 100% included. The final name must not exist at any of them.
    connect(window->downloads(), &DownloadManager::statusChanged, this, [&](const QString &text) {
        if (!text.isEmpty()) {
            statuses << text;
            finalNameEarly |= QFile::exists(target);
        }
    });

    // Taken before the script, so that a window left over from window.open shows up in the count
    // at the end.
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    const QString url = m_shell->server().url(path).toString();
    expectDialogShown();
    if (popup)
        m_shell->evaluate(QStringLiteral("window.open('%1')").arg(url));
    else
        m_shell->evaluate(QStringLiteral("location.href = '%1'").arg(url));

    // The message is the sign that the download has ended, so everything below may be looked at
    // without waiting. Before any message, value(0) is an empty string and the wait goes on.
    QTRY_COMPARE_WITH_TIMEOUT(window->tray()->lastMessage().value(0), QStringLiteral("下载完成"),
                              20000);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("保存文件"));
    QCOMPARE(answerer.last().directory, downloadFolder());
    QCOMPARE(offered, target);

    QFile saved(target);
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(target));
    const QByteArray content = saved.readAll();
    // A body cut short is reported by its size before the bytes are compared.
    QCOMPARE(content.size(), size);
    QVERIFY(content == file.body);
    // Exactly one file: no partial one may remain beside it.
    QCOMPARE(filesInDownloads(), QStringList {name});
    QVERIFY2(!finalNameEarly, "the final name appeared before the download was complete");

    QVERIFY(!statuses.isEmpty());
    QVERIFY2(statuses.first().startsWith(QStringLiteral("正在下载 %1：").arg(name)),
             qPrintable(statuses.first()));
    QVERIFY2(statuses.last().endsWith(QStringLiteral("100%")), qPrintable(statuses.last()));
    // The progress text has to be cleared again, or the tooltip would keep showing a finished
    // download.
    QCOMPARE(window->downloads()->statusText(), QString());
    QCOMPARE(window->systemTrayIcon()->toolTip(), QStringLiteral("Ostrelle"));
    QCOMPARE(window->tray()->lastMessage().value(1),
             QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(target)));

    // The page that asked for it stays, and no empty window is left over.
    QVERIFY(!window->showsErrorPage());
    QVERIFY2(pageText().contains(QStringLiteral("service page")), qPrintable(pageText()));
    // The script bridge must have outlived the navigation that turned into a download.
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
    // Waits, since the extra window may close only after the message was shown.
    QTRY_COMPARE(ShellFixture::topLevelWebViews().size(), before.size());
}

void tst_DownloadManager::progressWhileArriving()
{
    const int size = 2 * 1024 * 1024;
    // Sends all it promises, in 64 pieces, so there is time between the first status and the last.
    TricklingServer trickling(size, size, 64);
    QVERIFY(trickling.isListening());
    MainWindow *window = m_shell->window();
    const QString target = downloadFolder() + QStringLiteral("/report.bin");
    ModalAnswerer answerer;
    answerer.setAnswer([](QWidget *widget) { QMetaObject::invokeMethod(widget, "accept"); });
    QStringList tooltips;
    bool finalNameEarly = false;
    connect(window->downloads(), &DownloadManager::statusChanged, this, [&](const QString &text) {
        if (text.isEmpty())
            return;
        // Read inside the signal, so the tooltip must already carry the new text when this slot
        // runs.
        tooltips << window->systemTrayIcon()->toolTip();
        finalNameEarly |= QFile::exists(target);
    });
    expectDialogShown();
    m_shell->evaluate(QStringLiteral("location.href = 'http://127.0.0.1:%1/report.bin'")
                              .arg(trickling.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(window->tray()->lastMessage().value(0), QStringLiteral("下载完成"),
                              20000);
    QCOMPARE(QFileInfo(target).size(), qint64(size));
    QVERIFY2(!finalNameEarly, "the final name appeared before the download was complete");
    // The tray's tooltip counted up while the body came, and is the page's again after.
    tooltips.removeDuplicates();
    // Three different texts mean at least one step between the first and the last, not a jump from
    // start to end.
    QVERIFY2(tooltips.size() >= 3, qPrintable(tooltips.join(QLatin1Char('|'))));
    QCOMPARE(tooltips.last(), QStringLiteral("正在下载 report.bin：100%"));
    QCOMPARE(window->systemTrayIcon()->toolTip(), QStringLiteral("Ostrelle"));
}

void tst_DownloadManager::cancelLeavesNothing()
{
    HttpServer::Response file;
    file.contentType = "application/zip";
    file.body = randomBody(2 * 1024 * 1024);
    m_shell->server().setResponse("/dl.zip", file);
    MainWindow *window = m_shell->window();
    ModalAnswerer answerer;
    // Escape rejects the dialog, as a user's cancel does.
    answerer.pressEscape();
    expectDialogShown();
    m_shell->evaluate(QStringLiteral("location.href = '/dl.zip'"));
    QTRY_COMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().className, QStringLiteral("QFileDialog"));
    // One more turn for whatever a cancel might still set off.
    QTest::qWait(200);
    QCOMPARE(filesInDownloads(), QStringList());
    // A cancel is neither success nor failure, so no message of either kind may appear.
    QCOMPARE(window->tray()->lastMessage(), QStringList());
    QCOMPARE(window->systemTrayIcon()->toolTip(), QStringLiteral("Ostrelle"));
    QVERIFY(!window->showsErrorPage());
    QVERIFY2(pageText().contains(QStringLiteral("service page")), qPrintable(pageText()));
}

void tst_DownloadManager::brokenDownloadLeavesNoFile()
{
    const int size = 4 * 1024 * 1024;
    // Promises 4 MiB and hangs up after 1 MiB.
    TricklingServer breaking(size, size / 4, 16);
    QVERIFY(breaking.isListening());
    MainWindow *window = m_shell->window();
    ModalAnswerer answerer;
    answerer.setAnswer([](QWidget *widget) { QMetaObject::invokeMethod(widget, "accept"); });
    expectDialogShown();
    m_shell->evaluate(QStringLiteral("location.href = 'http://127.0.0.1:%1/report.bin'")
                              .arg(breaking.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(window->tray()->lastMessage().value(0), QStringLiteral("下载失败"),
                              20000);
    QVERIFY2(window->tray()->lastMessage().value(1).startsWith(QStringLiteral("report.bin：")),
             qPrintable(window->tray()->lastMessage().value(1)));
    // Looked at without a wait, so the partial file must be gone by the time the failure is
    // announced.
    QCOMPARE(filesInDownloads(), QStringList());
    QCOMPARE(window->systemTrayIcon()->toolTip(), QStringLiteral("Ostrelle"));
}

#if defined(OSTRELLE_ENGINE_WEBENGINE)
void tst_DownloadManager::savedByEngine_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("blob-made-by-page")
            << "var a = document.createElement('a'); a.download = 'made.txt';"
               "a.href = URL.createObjectURL(new Blob(['made here'])); a.click();"
            << "made.txt" << QByteArray("made here");
    // The %20 has to reach the file as a space.
    QTest::newRow("data-address") << "var a = document.createElement('a'); a.download = 'data.txt';"
                                     "a.href = 'data:text/plain,inline%20text'; a.click();"
                                  << "data.txt" << QByteArray("inline text");
    // The name comes from the header savedByEngine registers for /export, and the content has to
    // match the body set there.
    QTest::newRow("attachment-answering-post")
            << "var f = document.createElement('form'); f.method = 'post'; f.action = '/export';"
               "var i = document.createElement('input'); i.name = 'q'; i.value = 'all';"
               "f.appendChild(i); document.body.appendChild(f); f.submit();"
            << "export.csv" << QByteArray("the export");
}

// What the engine saves itself (it cannot be fetched a second time) is shown as the shell's own
// downloads are: progress in the tooltip, then the balloon naming the file, which is whole.
void tst_DownloadManager::savedByEngine()
{
    QFETCH(QString, script);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);

    HttpServer::Response answer;
    answer.contentType = "text/csv";
    answer.body = "the export";
    answer.headers = {{"Content-Disposition", "attachment; filename=\"export.csv\""}};
    // Registered for every row, though only the form asks for it.
    m_shell->server().setResponse("/export", answer);
    MainWindow *window = m_shell->window();
    const QString target = downloadFolder() + QLatin1Char('/') + name;
    ModalAnswerer answerer;
    // Would close a dialog rather than leave the test hanging; the count of 0 further down shows
    // that none came.
    answerer.setAnswer([](QWidget *widget) { widget->close(); });
    QStringList statuses;
    connect(window->downloads(), &DownloadManager::statusChanged, this,
            [&statuses](const QString &text) { statuses << text; });
    // Created before the script, so that the count below covers all balloons the download sets
    // off.
    QSignalSpy balloons(window->downloads(), &DownloadManager::balloonRequested);

    m_shell->evaluate(script);
    QVERIFY(balloons.wait(20000));
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(balloons.first().at(0).toString(), QStringLiteral("下载完成"));
    QCOMPARE(balloons.first().at(1).toString(),
             QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(target)));
    QCOMPARE(window->tray()->lastMessage().value(0), QStringLiteral("下载完成"));

    QFile saved(target);
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(target));
    QCOMPARE(saved.readAll(), content);
    QCOMPARE(filesInDownloads(), QStringList {name});
    // The engine saves it without asking where.
    QCOMPARE(answerer.count(), 0);

    // At least one progress text and then the empty one that clears it.
    QVERIFY2(statuses.size() >= 2, qPrintable(statuses.join(QLatin1Char('|'))));
    QVERIFY2(statuses.first().startsWith(QStringLiteral("正在下载 %1：").arg(name)),
             qPrintable(statuses.first()));
    QCOMPARE(statuses.last(), QString());
    QCOMPARE(window->systemTrayIcon()->toolTip(), QStringLiteral("Ostrelle"));
    QVERIFY(!window->showsErrorPage());
    QVERIFY2(pageText().contains(QStringLiteral("service page")), qPrintable(pageText()));
    // The form's answer was asked for once, by the engine, as the page sent it.
    for (const HttpServer::Request &request : m_shell->server().requestsFor("/export"))
        QCOMPARE(request.method, QByteArray("POST"));
}

// A form's answer that breaks off is reported as the shell's own broken downloads are, and
// leaves nothing in the download folder.
void tst_DownloadManager::brokenEngineSaveLeavesNoFile()
{
    const int size = 4 * 1024 * 1024;
    // Answers a POST just as it answers a GET, since it looks only for the end of the request's
    // headers.
    TricklingServer breaking(size, size / 4, 16);
    QVERIFY(breaking.isListening());
    MainWindow *window = m_shell->window();
    ModalAnswerer answerer;
    answerer.setAnswer([](QWidget *widget) { widget->close(); });
    QSignalSpy balloons(window->downloads(), &DownloadManager::balloonRequested);
    // The test also fails if this warning does not come. The pattern fixes only its beginning, so
    // the reason after it may vary.
    QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^download: the engine could not save")));
    m_shell->evaluate(QStringLiteral("var f = document.createElement('form'); f.method = 'post';"
                                     "f.action = 'http://127.0.0.1:%1/report.bin';"
                                     "document.body.appendChild(f); f.submit();")
                              .arg(breaking.serverPort()));
    QVERIFY(balloons.wait(20000));
    QCOMPARE(balloons.first().at(0).toString(), QStringLiteral("下载失败"));
    const QString text = balloons.first().at(1).toString();
    // "report.bin：" is 11 characters long, so a longer text must give something after the name,
    // such as a reason.
    QVERIFY2(text.startsWith(QStringLiteral("report.bin：")) && text.size() > 11, qPrintable(text));
    // Waits, unlike the test of the shell's own broken download, which leaves room for the partial
    // file to go only after the balloon.
    QTRY_COMPARE(filesInDownloads(), QStringList());
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(window->systemTrayIcon()->toolTip(), QStringLiteral("Ostrelle"));
    QVERIFY(!window->showsErrorPage());
    QVERIFY2(pageText().contains(QStringLiteral("service page")), qPrintable(pageText()));
}
#endif

ZEL_SHELL_TEST_MAIN(tst_DownloadManager)
#include "tst_downloadmanager.moc"
