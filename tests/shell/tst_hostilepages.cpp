#include "app/iconfile.h"
#include "app/mainwindow.h"
#include "app/subwindowregistry.h"
#include "common/displaytext.h"
#include "common/pageaddress.h"
#include "common/scriptliteral.h"
#include "support/modalanswerer.h"
#include "support/processmemory.h"
#include "support/shellfixture.h"
#include "support/testshell.h"
#include "support/urlcatcher.h"

#include "engine/engineview.h"
#include <QApplication>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#if defined(OSTRELLE_ENGINE_WEBKIT)
#include <QWebSecurityOrigin>
#endif

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Accepts connections and never answers: a request to it stays pending until its page goes.
class StallServer : public QTcpServer
{
public:
    StallServer()
    {
        // One newConnection signal can stand for several waiting connections, so the loop drains
        // the queue until nextPendingConnection() gives null. Taking just one per signal could
        // leave held() short of the number a test waits for.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                m_held.append(socket);
        });
        // No port is given, so the system picks a free one. serverPort(), and with it url(), has a
        // usable value from here on, provided that isListening() is true.
        listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }
    // Counts connections accepted since the start. A socket stays in the list after its peer
    // disconnects, so the number never falls.
    int held() const { return m_held.size(); }

private:
    // The list does not own the sockets: they are children of the server and are deleted with it.
    QList<QTcpSocket *> m_held;
};

// Far above what a cut box takes (the page's own copies of the text included), far below what
// laying out the whole text took (about 900 MB).
qint64 dialogMemoryBoundMegabytes()
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces the address sanitizer with this macro. The sanitizer's own bookkeeping adds to
    // resident memory, hence the higher bound.
    return 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Clang announces it through __has_feature instead. The test sits in a nested #if because a
    // preprocessor without __has_feature could not parse the call, even behind a defined() check
    // on the same line.
    return 1024;
#endif
#endif
    return 500;
}

// The globals are what the tests read back: finished collects the addresses passed to
// finishRequest, closeCount counts the calls of closeSubWnd, and ticks grows every 10 ms as long
// as the page's timers run.
const char mainPage[] = "<html><body><script>"
                        "var finished = [];"
                        "function finishRequest(u) { finished.push(u); }"
                        "var closeCount = 0;"
                        "function closeSubWnd() { closeCount++; }"
                        "var ticks = 0;"
                        "setInterval(function () { ++ticks; }, 10);"
                        "</script></body></html>";

// The dialog test sets after to true in the statement behind the dialog call, so it shows that the
// script went on once the box was closed. ticks does the same job as in the main page.
const char popupPage[] = "<html><body>popup<script>"
                         "var ticks = 0, after = false;"
                         "setInterval(function () { ++ticks; }, 10);"
                         "</script></body></html>";

} // namespace

// Arguments no real page sends, and teardown while a request is still on its way: the shell
// neither crashes, nor blocks, nor hands the desktop more than it can take.
class tst_HostilePages : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

#if defined(OSTRELLE_ENGINE_WEBKIT)
    // QtWebEngine fixes its local schemes at start: switchlocal only warns there.
    void switchlocalIgnoresEmptyScheme_data();
    void switchlocalIgnoresEmptyScheme();
#endif
    void seticonTakesOnlyIconFiles_data();
    void seticonTakesOnlyIconFiles();
    void displayTextsAreCut_data();
    void displayTextsAreCut();
    void popupDialogTextsAreCut_data();
    void popupDialogTextsAreCut();
    void longAddressesAreRefused_data();
    void longAddressesAreRefused();
    void subWindowSizeIsHeld();
    void mainWindowMinimumSizeIsHeld();
    void teardownWithRequestPending_data();
    void teardownWithRequestPending();
    void bridgeStaysUntilReplaced_data();
    void bridgeStaysUntilReplaced();
    void foreignPopupSendsOpenerToDownload();
    void rebuiltBridgeKeepsEngineFunctions();
    void configRewrittenInPlace();
    void callsWhileLeaving_data();
    void callsWhileLeaving();

private:
    QVariant run(const QString &script)
    {
        return m_shell->evaluate(script);
    }
    // Calls zel from the main page `times` times, a little apart; what each call gave, or
    // "threw: " and the message.
    QStringList callRepeatedly(int times);
    static int promptBoxes(const ModalAnswerer &answerer);

    std::unique_ptr<ShellFixture> m_shell;
};

void tst_HostilePages::init()
{
    // Qt Test calls this before each data row, so titles, icons and windows left by one row cannot
    // influence the next.
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    // The pages have to be registered before start(), which loads /main at once. The other two are
    // requested later, by the tests that open windows.
    m_shell->server().setPage("/main", mainPage);
    m_shell->server().setPage("/sub", "<html><body>sub</body></html>");
    m_shell->server().setPage("/popup", popupPage);
    QVERIFY(m_shell->start("/main"));
}

void tst_HostilePages::cleanup()
{
    m_shell.reset();
}

#if defined(OSTRELLE_ENGINE_WEBKIT)
void tst_HostilePages::switchlocalIgnoresEmptyScheme_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("null") << "null";
    QTest::newRow("undefined") << "undefined";
    QTest::newRow("empty-string") << "''";
}

void tst_HostilePages::switchlocalIgnoresEmptyScheme()
{
    QFETCH(QString, argument);

    const QStringList before = QWebSecurityOrigin::localSchemes();
    for (const char *open : {"true", "false"}) {
        QTest::ignoreMessage(QtWarningMsg, "switchlocal: ignored an empty scheme");
        QCOMPARE(run(QStringLiteral("zel.switchlocal(%1, %2); 'returned'")
                             .arg(argument, QLatin1String(open)))
                         .toString(),
                 QStringLiteral("returned"));
    }
    QCOMPARE(QWebSecurityOrigin::localSchemes(), before);

    // A real scheme still switches.
    run(QStringLiteral("zel.switchlocal('zelhostile', true)"));
    QVERIFY(QWebSecurityOrigin::localSchemes().contains(QStringLiteral("zelhostile")));
    run(QStringLiteral("zel.switchlocal('zelhostile', false)"));
    QCOMPARE(QWebSecurityOrigin::localSchemes(), before);
}
#endif

void tst_HostilePages::seticonTakesOnlyIconFiles_data()
{
    // Selects how the file is made and, except for the device, is also its name in the home
    // directory.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // empty: the file becomes the icon

    QTest::newRow("icon-file") << "icon"
                               << "";
    QTest::newRow("fifo") << "fifo"
                          << "not a regular file";
    QTest::newRow("link-to-fifo") << "link-to-fifo"
                                  << "not a regular file";
    QTest::newRow("directory") << "directory"
                               << "not a regular file";
    QTest::newRow("device") << "device"
                            << "not a regular file";
    QTest::newRow("missing") << "missing"
                             << "no such file";
    QTest::newRow("unreadable") << "unreadable"
                                << "the file cannot be read";
    QTest::newRow("empty-file") << "empty"
                                << "the file is empty";
    // The text is built from the same constant as the file's size in the test, so a changed limit
    // needs no change here.
    QTest::newRow("too-large") << "too-large"
                               << QStringLiteral("larger than %1 bytes").arg(IconFile::maxBytes);
    QTest::newRow("text") << "text"
                          << "not an image";
    // A few bytes that describe an image of 20000 x 20000 pixels.
    QTest::newRow("huge-image")
            << "huge-image"
            << QStringLiteral("the image is larger than %1 x %1 pixels").arg(IconFile::maxSide);
}

void tst_HostilePages::seticonTakesOnlyIconFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    const QString dir = m_shell->home().path();
    QString path = dir + QStringLiteral("/") + kind;
    if (kind == QLatin1String("icon")) {
        QVERIFY(QFile::copy(QStringLiteral(":/res/zelvarion.ico"), path));
    } else if (kind == QLatin1String("fifo") || kind == QLatin1String("link-to-fifo")) {
        // The link needs a real FIFO to point to, so both kinds create one under this name. For
        // the kind "fifo" this is the same as path; for the link, path is a second name leading to
        // it.
        const QString fifo = dir + QStringLiteral("/fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (kind == QLatin1String("link-to-fifo"))
            QVERIFY(QFile::link(fifo, path));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(dir).mkdir(kind));
    } else if (kind == QLatin1String("device")) {
        // This device delivers zero bytes without end, so reading it to the end would never
        // finish.
        path = QStringLiteral("/dev/zero");
    } else if (kind == QLatin1String("unreadable")) {
        // Permission bits do not stop root from reading, so the refusal this row expects could not
        // occur.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        m_shell->home().writeFile(kind, QByteArray(64, 'x'));
        // Write permission alone is left, and it is set after the content is written. The 64 bytes
        // make sure that the row is not refused for being empty.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (kind == QLatin1String("empty")) {
        m_shell->home().writeFile(kind, QByteArray());
    } else if (kind == QLatin1String("too-large")) {
        // One byte over the limit is the smallest size that has to be refused.
        m_shell->home().writeFile(kind, QByteArray(int(IconFile::maxBytes) + 1, '\0'));
    } else if (kind == QLatin1String("text")) {
        m_shell->home().writeFile(kind, "not an icon\n");
    } else if (kind == QLatin1String("huge-image")) {
        // A binary PPM header gives width, height and the highest sample value. At three bytes a
        // pixel it announces 20000 x 20000 x 3 = 1.2 billion bytes, while 64 follow, so the file
        // passes a size limit that its decoded image would not.
        m_shell->home().writeFile(kind, "P6\n20000 20000\n255\n" + QByteArray(64, '\x7f'));
    }

    QSystemTrayIcon *tray = m_shell->window()->systemTrayIcon();
    if (!reason.isEmpty()) {
        // The message has to match in full, so this also checks that the file was refused for the
        // expected reason and not for another one.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("seticon: icon not used: ") + reason));
    }
    // A blocking open would never come back from this call.
    QCOMPARE(run(QStringLiteral("zel.seticon(%1); 'returned'").arg(ScriptLiteral::quote(path)))
                     .toString(),
             QStringLiteral("returned"));
    // In a fresh fixture the tray icon has no sizes yet, so an empty list means that the refused
    // file left it alone. The 128 x 128 entry shows that the bundled icon was really loaded.
    const QList<QSize> sizes = tray->icon().availableSizes();
    if (reason.isEmpty())
        QVERIFY2(sizes.contains(QSize(128, 128)), qPrintable(QString::number(sizes.size())));
    else
        QVERIFY2(sizes.isEmpty(), qPrintable(QString::number(sizes.size())));
}

void tst_HostilePages::displayTextsAreCut_data()
{
    QTest::addColumn<QString>("script");
    // "title", "tooltip" (the tray's), "windowToolTip", "iconText", "filePath", or "" (not
    // observable here)
    QTest::addColumn<QString>("target");
    // Lengths count UTF-16 units, as QString::size() does, so a character outside the basic plane
    // counts as two.
    QTest::addColumn<int>("length");

    const int max = DisplayText::maxLength;
    // About what ended the program under X11.
    QTest::newRow("getmsg-twenty-million") << "zel.getmsg('标'.repeat(20000000))"
                                           << "title" << max;
    // This row and the next hold the boundary from both sides: a text of max units stays whole,
    // and one of max + 1 loses a single unit.
    QTest::newRow("getmsg-at-the-limit-kept")
            << QStringLiteral("zel.getmsg('a'.repeat(%1))").arg(max) << "title" << max;
    QTest::newRow("getmsg-one-over")
            << QStringLiteral("zel.getmsg('a'.repeat(%1))").arg(max + 1) << "title" << max;
    // After max - 1 letters the surrogate pair takes units max and max + 1. A cut at max would
    // keep half of it, so the whole pair has to go and max - 1 units remain.
    QTest::newRow("getmsg-pair-at-the-cut-dropped-whole")
            << QStringLiteral("zel.getmsg('a'.repeat(%1) + '\\ud83d\\ude00b')").arg(max - 1)
            << "title" << max - 1;
    QTest::newRow("tp_set-twenty-million") << "zel.tp_set('x'.repeat(20000000))"
                                           << "tooltip" << max;
    // The digit, the space and four Chinese characters make 6 units.
    QTest::newRow("tp_set-short-kept") << "zel.tp_set('3 条新消息')"
                                       << "tooltip" << 6;
    // The same through what the window inherits, which page script sees as well.
    QTest::newRow("inherited-setWindowTitle") << "zel.setWindowTitle('x'.repeat(20000000))"
                                              << "title" << max;
    // QtWebKit also exposes a slot under its full signature, so the same call can be reached by a
    // second property name, and the cut has to hold there too.
    QTest::newRow("inherited-setWindowTitle-by-signature")
            << "zel['setWindowTitle(QString)']('x'.repeat(5000))"
            << "title" << max;
    QTest::newRow("windowTitle-property") << "zel.windowTitle = 'x'.repeat(5000)"
                                          << "title" << max;
    QTest::newRow("windowIconText-property") << "zel.windowIconText = 'x'.repeat(5000)"
                                             << "iconText" << max;
    QTest::newRow("windowFilePath-property") << "zel.windowFilePath = 'x'.repeat(5000)"
                                             << "filePath" << max;
    QTest::newRow("toolTip-property") << "zel.toolTip = 'x'.repeat(5000)"
                                      << "windowToolTip" << max;
    // The empty target and the 0 are placeholders: such a row passes when the call comes back.
    QTest::newRow("tp_show-twenty-million")
            << "var t = '标'.repeat(20000000); zel.tp_show(t, t, 'void 0')"
            << "" << 0;
    QTest::newRow("showtip-twenty-million") << "var t = 'x'.repeat(20000000); zel.showtip(t, t)"
                                            << "" << 0;
}

void tst_HostilePages::displayTextsAreCut()
{
    QFETCH(QString, script);
    QFETCH(QString, target);
    QFETCH(int, length);

    MainWindow *window = m_shell->window();
    // The marker is compared first, so a script that threw is reported as that and not as a wrong
    // length. A row with an empty target matches none of the branches below and ends with this
    // check.
    QCOMPARE(run(script + QStringLiteral("; 'returned'")).toString(), QStringLiteral("returned"));
    if (target == QLatin1String("title"))
        QCOMPARE(window->windowTitle().size(), length);
    else if (target == QLatin1String("tooltip"))
        QCOMPARE(window->systemTrayIcon()->toolTip().size(), length);
    else if (target == QLatin1String("windowToolTip"))
        QCOMPARE(window->toolTip().size(), length);
    else if (target == QLatin1String("iconText"))
        QCOMPARE(window->windowIconText().size(), length);
    else if (target == QLatin1String("filePath"))
        QCOMPARE(window->windowFilePath().size(), length);
}

void tst_HostilePages::popupDialogTextsAreCut_data()
{
    QTest::addColumn<QString>("script"); // run in a window that window.open opened
    QTest::addColumn<QString>("dialog"); // the class of the box
    QTest::addColumn<QString>("field"); // "text" (message or label) or "value" (prompt's)
    QTest::addColumn<int>("length");

    const int max = DisplayText::maxLength;
    QTest::newRow("alert-twenty-million") << "alert('标'.repeat(20000000))"
                                          << "QMessageBox"
                                          << "text" << max;
    QTest::newRow("confirm-twenty-million") << "confirm('标'.repeat(20000000))"
                                            << "QMessageBox"
                                            << "text" << max;
    QTest::newRow("prompt-twenty-million") << "prompt('标'.repeat(20000000))"
                                           << "QInputDialog"
                                           << "text" << max;
    QTest::newRow("prompt-default-value-twenty-million") << "prompt('?', 'x'.repeat(20000000))"
                                                         << "QInputDialog"
                                                         << "value" << max;
    // The same surrogate pair case as for the window title: max - 1 letters, then a pair that
    // straddles the cut and is dropped whole.
    QTest::newRow("alert-pair-at-the-cut-dropped-whole")
            << QStringLiteral("alert('a'.repeat(%1) + '\\ud83d\\ude00b')").arg(max - 1)
            << "QMessageBox"
            << "text" << max - 1;
    QTest::newRow("alert-short-kept") << "alert('请确认')"
                                      << "QMessageBox"
                                      << "text" << 3;
}

// A window that window.open opened keeps the engine's own boxes, with their texts cut as the
// shell's pages cut theirs. While a box is up the engine holds every page's timers; once it is
// closed, all of them go on.
void tst_HostilePages::popupDialogTextsAreCut()
{
    QFETCH(QString, script);
    QFETCH(QString, dialog);
    QFETCH(QString, field);
    QFETCH(int, length);

    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    run(QStringLiteral("window.open('%1')").arg(m_shell->server().url("/popup").toString()));
    QPointer<EngineBaseView> popup = ShellFixture::waitForNewWindow(before);
    QVERIFY(popup);
    QVERIFY(ShellFixture::waitForLoad(popup));

    const qint64 memoryBefore = ProcessMemory::residentMegabytes();
    qint64 memoryWhileShown = -1;
    int valueLength = -1;
    ModalAnswerer answerer;
    answerer.setAnswer([&](QWidget *box) {
        memoryWhileShown = ProcessMemory::residentMegabytes();
        if (auto *input = qobject_cast<QInputDialog *>(box))
            valueLength = input->textValue().size();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // From the popup's own event loop turn, as a page would: the test does not wait inside it.
    ShellFixture::evaluate(
            popup, QStringLiteral("setTimeout(function () { %1; after = true; }, 0)").arg(script));
    QTRY_VERIFY_WITH_TIMEOUT(answerer.count() == 1, 60000);

    const ModalAnswerer::Seen seen = answerer.last();
    QCOMPARE(seen.className, dialog);
    QCOMPARE(field == QLatin1String("value") ? valueLength : seen.text.size(), length);
    QVERIFY2(memoryWhileShown - memoryBefore < dialogMemoryBoundMegabytes(),
             qPrintable(QStringLiteral("%1 MB before, %2 MB with the box up")
                                .arg(memoryBefore)
                                .arg(memoryWhileShown)));

    QTRY_VERIFY(ShellFixture::evaluate(popup, QStringLiteral("after")).toBool());
    for (EngineBaseView *view : {static_cast<EngineBaseView *>(m_shell->window()), popup.data()}) {
        const int ticks = ShellFixture::evaluate(view, QStringLiteral("ticks")).toInt();
        QTRY_VERIFY(ShellFixture::evaluate(view, QStringLiteral("ticks")).toInt() > ticks);
    }
    QCOMPARE(answerer.count(), 1);
}

void tst_HostilePages::longAddressesAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("length");

    const int max = PageAddress::maxLength;
    // About what kept 38 MB in the engine for each window.
    QTest::newRow("newview-twenty-million") << "newview" << 20000000;
    QTest::newRow("newview-one-over") << "newview" << max + 1;
    QTest::newRow("newview2-one-over") << "newview2" << max + 1;
    QTest::newRow("openurl-one-over") << "openurl" << max + 1;
    // The limit itself is still accepted: these rows use exactly max characters and expect the
    // address to go through.
    QTest::newRow("newview-at-the-limit-opens") << "newview" << max;
    QTest::newRow("newview2-at-the-limit-opens") << "newview2" << max;
    QTest::newRow("openurl-at-the-limit-handed-over") << "openurl" << max;
}

void tst_HostilePages::longAddressesAreRefused()
{
    QFETCH(QString, method);
    QFETCH(int, length);

    const bool refused = length > PageAddress::maxLength;
    MainWindow *window = m_shell->window();
    // The padding goes into the fragment, which is never sent: the server sees a plain request.
    const QString start = method == QLatin1String("openurl")
            ? QStringLiteral("http://results.example/")
            : m_shell->server().url("/sub").toString();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    if (refused) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^%1: refused an address of %2 "
                                                               "characters")
                                                        .arg(method)
                                                        .arg(length)));
    }
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    const QVariant returned = run(
            QStringLiteral("var u = '%1#'; u += 'x'.repeat(%2 - u.length); zel.%3(u); 'returned'")
                    .arg(start)
                    .arg(length)
                    .arg(method));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(returned.toString(), QStringLiteral("returned"));

    if (method == QLatin1String("openurl")) {
        QCOMPARE(catcher.urls.size(), refused ? 0 : 1);
        return;
    }
    YWebView *sub = method == QLatin1String("newview") ? window->subWindow() : window->subWindow2();
    if (refused) {
        QVERIFY(!sub);
        QCOMPARE(ShellFixture::topLevelWebViews(), before);
        return;
    }
    QVERIFY(sub);
    QTRY_COMPARE(sub->documentUrl().path(), QStringLiteral("/sub"));
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // Chromium's own limit is the same 2 MiB, and it loads no address of that length: the
    // window opens, empty.
    return;
#endif
    QCOMPARE(m_shell->server().requestsFor("/sub").size(), 1);
}

void tst_HostilePages::subWindowSizeIsHeld()
{
    MainWindow *window = m_shell->window();
    const QSize desktop = QApplication::desktop()->size();
    // Width and height are limited separately, each from the desktop's own extent, so the expected
    // size follows the screen the test runs on.
    const QSize limit(SubWindowRegistry::extentLimit(desktop.width()),
                      SubWindowRegistry::extentLimit(desktop.height()));
    // Repeated so that a sub-window created after another was closed is held to the same size as
    // the first.
    for (int i = 0; i < 3; ++i) {
        // 2147483647 is the largest 32-bit int, so adding even 1 to it would overflow.
        run(QStringLiteral("zel.newview('%1', 100000, 100000, 2147483647, -1)")
                    .arg(m_shell->server().url("/sub").toString()));
        QPointer<YWebView> sub = window->subWindow();
        QVERIFY(sub);
        QVERIFY2(sub->size() == limit,
                 qPrintable(QStringLiteral("%1 x %2").arg(sub->width()).arg(sub->height())));
        QVERIFY(ShellFixture::waitForLoad(sub));
        run(QStringLiteral("zel.closeSubWnd()"));
        // The window is deleted from the event loop, after the call has returned. Without this
        // wait the next round could start with the old window still there.
        QTRY_VERIFY(sub.isNull());
    }
}

// The window's inherited minimum size would make the main window itself as large as any page
// asks.
void tst_HostilePages::mainWindowMinimumSizeIsHeld()
{
    MainWindow *window = m_shell->window();
    const QSize desktop = QApplication::desktop()->size();
    // 16777215 is the largest extent Qt allows a widget, so Qt itself would accept it, and a
    // smaller result has to come from the shell's own limit.
    run(QStringLiteral("zel.minimumWidth = 16777215; zel.minimumHeight = 100000"));
    QCOMPARE(window->minimumSize(),
             QSize(SubWindowRegistry::extentLimit(desktop.width()),
                   SubWindowRegistry::extentLimit(desktop.height())));
    // A value within the range is taken as it is, even after a larger one was held, and a negative
    // one becomes 0.
    run(QStringLiteral("zel.minimumWidth = 300; zel.minimumHeight = -5"));
    QCOMPARE(window->minimumSize(), QSize(300, 0));
}

void tst_HostilePages::teardownWithRequestPending_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("sub-window-closed") << "sub";
    QTest::newRow("popup-closed") << "popup";
    QTest::newRow("main-window-destroyed") << "main";
    QTest::newRow("main-window-destroyed-with-sub-window-and-popup") << "all";
}

// The page's destructor reports an unfinished load as failed and the manager reports the
// replies it aborts; by then the window is half destroyed, and no slot of its own may run. The
// sanitizer build catches a call into the destroyed part.
void tst_HostilePages::teardownWithRequestPending()
{
    QFETCH(QString, where);

    StallServer stall;
    QVERIFY(stall.isListening());
    MainWindow *window = m_shell->window();
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    int expectedHeld = 0;
    QPointer<YWebView> sub;
    QPointer<EngineBaseView> popup;
    if (where == QLatin1String("sub") || where == QLatin1String("all")) {
        run(QStringLiteral("zel.newview('%1')").arg(stall.url(QStringLiteral("/sub")).toString()));
        sub = window->subWindow();
        QVERIFY(sub);
        ++expectedHeld;
    }
    if (where == QLatin1String("popup") || where == QLatin1String("all")) {
        run(QStringLiteral("window.open('%1')")
                    .arg(stall.url(QStringLiteral("/popup")).toString()));
        popup = ShellFixture::waitForNewWindow(before + QList<EngineBaseView *> {sub.data()});
        QVERIFY(popup);
        ++expectedHeld;
    }
    if (where == QLatin1String("main") || where == QLatin1String("all")) {
        run(QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', '%1'); x.send();")
                    .arg(stall.url(QStringLiteral("/xhr")).toString()));
        ++expectedHeld;
    }
    QTRY_COMPARE(stall.held(), expectedHeld);

    if (where == QLatin1String("sub")) {
        run(QStringLiteral("zel.closeSubWnd()"));
        QTRY_VERIFY(sub.isNull());
        QCOMPARE(run(QStringLiteral("closeCount")).toInt(), 1);
    } else if (where == QLatin1String("popup")) {
        popup->close();
        QTRY_VERIFY(popup.isNull());
    } else {
        // The other windows go with the main window, as at the end of the program.
        QPointer<MainWindow> guard(window);
        delete window;
        QVERIFY(guard.isNull());
        QVERIFY(sub.isNull());
        QVERIFY(popup.isNull());
        return;
    }
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // QtWebEngine tells nothing of a window.open window's first document before it answers:
    // closed while waiting, it is not reported.
    if (where == QLatin1String("popup"))
        return;
#endif
    // The aborted request was reported to the main page like any other that ended.
    const QString aborted = stall.url(where == QLatin1String("sub") ? QStringLiteral("/sub")
                                                                    : QStringLiteral("/popup"))
                                    .toString();
    QTRY_VERIFY2(run(QStringLiteral("finished.indexOf('%1') >= 0").arg(aborted)).toBool(),
                 qPrintable(run(QStringLiteral("finished.join(' ')")).toString()));
}

QStringList tst_HostilePages::callRepeatedly(int times)
{
    QStringList outcomes;
    for (int i = 0; i < times; ++i) {
        outcomes << run(QStringLiteral("(function () { try { return zel.mi('order-0'); }"
                                       " catch (e) { return 'threw: ' + e.message; } })()"))
                            .toString();
        QTest::qWait(100);
    }
    return outcomes;
}

int tst_HostilePages::promptBoxes(const ModalAnswerer &answerer)
{
    int boxes = 0;
    for (const ModalAnswerer::Seen &seen : answerer.seen()) {
        if (seen.className == QLatin1String("QInputDialog"))
            ++boxes;
    }
    return boxes;
}

void tst_HostilePages::bridgeStaysUntilReplaced_data()
{
    // How the main window is sent elsewhere while the trusted document stays on screen:
    // "download" to an attachment on another host, "slow" to another host that never answers,
    // "popup-slow" the same from a foreign window the trusted page opened.
    QTest::addColumn<QString>("how");
    QTest::newRow("navigation-to-download-on-another-host") << "download";
    QTest::newRow("navigation-to-slow-foreign-address-pending") << "slow";
    QTest::newRow("foreign-popup-sends-opener-to-slow-address") << "popup-slow";
}

// The document on screen keeps its bridge until another document has replaced it; no call
// ever becomes a prompt box.
void tst_HostilePages::bridgeStaysUntilReplaced()
{
    QFETCH(QString, how);

    StallServer stall;
    QVERIFY(stall.isListening());
    HttpServer foreign;
    HttpServer::Response attachment;
    attachment.contentType = "application/octet-stream";
    attachment.body = "report";
    attachment.headers = {{"Content-Disposition", "attachment; filename=\"report.bin\""}};
    foreign.setResponse("/report.bin", attachment);
    foreign.setPage("/popup", popupPage);

    ModalAnswerer answerer; // the save dialog of the download is cancelled
    MainWindow *window = m_shell->window();
    const QString expected = run(QStringLiteral("zel.mi('order-0')")).toString();
    QCOMPARE(expected.size(), 32);
    if (how == QLatin1String("download")) {
        run(QStringLiteral("location.href = '%1'").arg(foreign.url("/report.bin").toString()));
        QTRY_VERIFY(!foreign.requestsFor("/report.bin").isEmpty());
    } else if (how == QLatin1String("slow")) {
        run(QStringLiteral("location.href = '%1'")
                    .arg(stall.url(QStringLiteral("/slow")).toString()));
        QTRY_COMPARE(stall.held(), 1);
    } else {
        const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
        run(QStringLiteral("window.open('%1')").arg(foreign.url("/popup").toString()));
        QPointer<EngineBaseView> popup = ShellFixture::waitForNewWindow(before);
        QVERIFY(popup);
        QVERIFY(ShellFixture::waitForLoad(popup));
        ShellFixture::evaluate(popup,
                               QStringLiteral("opener.location = '%1'")
                                       .arg(stall.url(QStringLiteral("/slow")).toString()));
        QTRY_COMPARE(stall.held(), 1);
    }
    const QStringList outcomes = callRepeatedly(5);
    for (const QString &outcome : outcomes)
        QCOMPARE(outcome, expected);
    QCOMPARE(promptBoxes(answerer), 0);
    QCOMPARE(window->documentUrl(), m_shell->server().url("/main"));
}

// A foreign window cannot take the main window off the service by sending it to a download:
// the trusted page stays, with its bridge, and no error page tries the download again.
void tst_HostilePages::foreignPopupSendsOpenerToDownload()
{
    HttpServer foreign;
    HttpServer::Response attachment;
    attachment.contentType = "application/octet-stream";
    attachment.body = "report";
    attachment.headers = {{"Content-Disposition", "attachment; filename=\"report.bin\""}};
    foreign.setResponse("/report.bin", attachment);
    foreign.setPage("/popup", popupPage);

    ModalAnswerer answerer;
    MainWindow *window = m_shell->window();
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    run(QStringLiteral("window.open('%1')").arg(foreign.url("/popup").toString()));
    QPointer<EngineBaseView> popup = ShellFixture::waitForNewWindow(before);
    QVERIFY(popup);
    QVERIFY(ShellFixture::waitForLoad(popup));
    QSignalSpy finished(window, &EngineBaseView::loadFinished);
    ShellFixture::evaluate(
            popup,
            QStringLiteral("opener.location = '%1'").arg(foreign.url("/report.bin").toString()));
    QTRY_COMPARE(foreign.requestsFor("/report.bin").size(), 1);
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // The engine ends the navigation as failed; the error page would follow within a moment.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
#endif
    QTest::qWait(1000);
    QVERIFY(!window->showsErrorPage());
    QCOMPARE(window->documentUrl(), m_shell->server().url("/main"));
    QCOMPARE(run(QStringLiteral("typeof zel.mi('x')")).toString(), QStringLiteral("string"));
    QCOMPARE(promptBoxes(answerer), 0);
    QCOMPARE(foreign.requestsFor("/report.bin").size(), 1);
}

// A page that replaced prompt and JSON, then asks for zel again, sees none of the bridge's
// traffic: the new zel uses the engine's own functions from the document's start.
void tst_HostilePages::rebuiltBridgeKeepsEngineFunctions()
{
    ModalAnswerer answerer;
    run(QStringLiteral(
            "var seen = [];"
            "window.prompt = function () { seen.push([].slice.call(arguments).join('|')); return "
            "null; };"
            "var ownStringify = JSON.stringify, ownParse = JSON.parse;"
            "JSON.stringify = function (v) { var t = ownStringify(v); seen.push(t); return t; };"
            "JSON.parse = function (t) { seen.push(String(t)); return ownParse(t); };"
            "zel.addJavaScriptObject();"));
    const QString signature = run(QStringLiteral("zel.mi('order-1')")).toString();
    QCOMPARE(signature.size(), 32);
    QCOMPARE(run(QStringLiteral("zel.mi('order-1') === '%1'").arg(signature)).toBool(), true);
    const QString seen = run(QStringLiteral("seen.join('\\n')")).toString();
    QVERIFY2(!seen.contains(QLatin1String("ostrelle-bridge"))
                     && !seen.contains(QLatin1String("order-1")),
             qPrintable(seen.left(500)));
    QCOMPARE(promptBoxes(answerer), 0);
}

// The trust rule is not read from the file on each call: rewriting zel_config in place (the
// file is empty for a moment) with the same content fails no call.
void tst_HostilePages::configRewrittenInPlace()
{
    ModalAnswerer answerer;
    const QString path = m_shell->window()->config().programDirFile();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    file.close();
    const QString call = QStringLiteral("(function () { try { return typeof zel.mi('x'); }"
                                        " catch (e) { return 'threw: ' + e.message; } })()");
    // A call while the file is empty, and one once it is whole again.
    QStringList outcomes;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.flush();
        outcomes << run(call).toString();
        QTest::qWait(20);
        outcomes << run(call).toString();
        file.write(content);
        file.close();
        outcomes << run(call).toString();
        QTest::qWait(20);
    }
    QCOMPARE(outcomes.filter(QStringLiteral("string")).size(), outcomes.size());
    QCOMPARE(promptBoxes(answerer), 0);
}

void tst_HostilePages::callsWhileLeaving_data()
{
    QTest::addColumn<QString>("event"); // the handler's event
    QTest::addColumn<QString>("how"); // "navigate" to another page, or "hide" the main window
    // What a zel call in the handler does on this engine: "works", "throws", or "not-fired".
    QTest::addColumn<QString>("expected");
#if defined(OSTRELLE_ENGINE_WEBKIT)
    const QString dismissed = QStringLiteral("works");
    const QString visibility = QStringLiteral("not-fired");
    const QString hidden = QStringLiteral("not-fired");
#else
    // Chromium answers no prompt while it dismisses a document.
    const QString dismissed = QStringLiteral("throws");
    const QString visibility = QStringLiteral("throws");
    const QString hidden = QStringLiteral("works");
#endif
    QTest::newRow("beforeunload-of-navigation") << "beforeunload"
                                                << "navigate" << dismissed;
    QTest::newRow("pagehide-of-navigation") << "pagehide"
                                            << "navigate" << dismissed;
    QTest::newRow("unload-of-navigation") << "unload"
                                          << "navigate" << dismissed;
    QTest::newRow("visibilitychange-of-navigation") << "visibilitychange"
                                                    << "navigate" << visibility;
    QTest::newRow("visibilitychange-of-hidden-window") << "visibilitychange"
                                                       << "hide" << hidden;
}

// The document keeps its bridge until another has replaced it: what its handlers can still do
// as it is left is what the engine allows there.
void tst_HostilePages::callsWhileLeaving()
{
    QFETCH(QString, event);
    QFETCH(QString, how);
    QFETCH(QString, expected);
    if (expected == QLatin1String("not-fired"))
        QSKIP("the engine fires no such event here");

    HttpServer &server = m_shell->server();
    server.setPage("/next", "<html><body>next</body></html>");
    MainWindow *window = m_shell->window();
    window->show();
    QTRY_COMPARE(run(QStringLiteral("document.visibilityState")).toString(),
                 QStringLiteral("visible"));
    // What the handler got reaches the server even from a document that is gone.
    run(QStringLiteral("addEventListener('%1', function () {"
                       "  var said;"
                       "  try { zel.tp_set('saved %1'); said = 'called'; }"
                       "  catch (e) { said = 'threw ' + e.message; }"
                       "  if (navigator.sendBeacon) navigator.sendBeacon('/said', said);"
                       "}, true);")
                .arg(event));
    if (how == QLatin1String("hide")) {
        window->hide();
    } else {
        QVERIFY(ShellFixture::runAndWaitForLoad(
                window, [&] { run(QStringLiteral("location.href = '/next'")); }));
    }
    if (expected == QLatin1String("works")) {
        QTRY_COMPARE(window->systemTrayIcon()->toolTip(), QStringLiteral("saved ") + event);
        return;
    }
    QTRY_COMPARE(server.requestsFor("/said").size(), 1);
    QCOMPARE(QString::fromUtf8(server.requestsFor("/said").first().body),
             QStringLiteral("threw the bridge did not answer tp_set()"));
    QVERIFY(window->systemTrayIcon()->toolTip() != QStringLiteral("saved ") + event);
}

ZEL_SHELL_TEST_MAIN(tst_HostilePages)
#include "tst_hostilepages.moc"
