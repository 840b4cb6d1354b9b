/*
 * Runs scripts and clicks in a shown EngineView and checks what the page answers when a site opens
 * a box, goes back in history, asks for notifications or opens a file chooser. init() gives the
 * tests a fresh local server and a view that has loaded its root page, and cleanup() takes both
 * down again. A ModalAnswerer has to be told its answer before the script or click that opens a
 * dialog; what it saw is checked afterwards. Engine results that arrive late are polled with a
 * time limit rather than read once.
 */
#include "common/displaytext.h"
#include "engine/browserengine.h"
#include "engine/webengine/engineview.h"
#include "engine/webengine/qwebpagefirefox.h"
#include "enginetestpage.h"
#include "support/httpserver.h"
#include "support/modalanswerer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The answers of the shell's page to the engine: its boxes, the navigation rule and the
// notifications it refuses.
class tst_QWebPageFirefox : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void boxes_data();
    void boxes();
    void backAndForwardAreRefused();
    void notificationsAreDenied();
    void choosersStartInPicturesThenRemember();
    void chooserWithoutPicturesOpensHome();

private:
    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<EngineView> m_view;
};

void tst_QWebPageFirefox::init()
{
    m_server = std::make_unique<HttpServer>();
    m_server->setPage("/", "<html><body>first</body></html>");
    m_server->setPage("/second", "<html><body>second</body></html>");
    m_view = std::make_unique<EngineView>(false);
    m_view->resize(400, 300);
    m_view->show();
    // A failed check in init() makes QtTest skip the test function, so the tests can rely on "/"
    // being loaded and requested.
    QVERIFY(EngineTestPage::load(m_view.get(), m_server->url("/")));
}

void tst_QWebPageFirefox::cleanup()
{
    // The view goes first, so no page is still talking to the server when that is destroyed.
    m_view.reset();
    m_server.reset();
}

// Each row is a script that opens one box, with the box expected and the value the script gets
// back once Enter is pressed.
void tst_QWebPageFirefox::boxes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("answer"); // what the page got, as text

    // A JavaScript expression, not the text itself: the page builds the 100000 characters, and %1
    // below puts the expression into the call.
    const QString huge = QStringLiteral("'x'.repeat(100000)");
    QTest::newRow("alert: the shell's box, text cut")
            << QStringLiteral("alert(%1)").arg(huge) << "QMessageBox"
            << "Ostrelle" << QStringList {QStringLiteral("确 定")} << "undefined";
    QTest::newRow("confirm: Chinese buttons, Enter answers no")
            << QStringLiteral("confirm(%1)").arg(huge) << "QMessageBox"
            << "Ostrelle" << QStringList {QStringLiteral("确 定"), QStringLiteral("取 消")}
            << "false";
    // The null title means that boxes() does not compare it. The answer "x" is a marker for the
    // cut default text, whose length boxes() fills in.
    QTest::newRow("prompt: the shell's buttons, text cut")
            << QStringLiteral("prompt(%1, %1)").arg(huge) << "QInputDialog" << QString()
            << QStringList {QStringLiteral("确 定"), QStringLiteral("取 消")} << "x";
}

void tst_QWebPageFirefox::boxes()
{
    QFETCH(QString, script);
    QFETCH(QString, className);
    QFETCH(QString, title);
    QFETCH(QStringList, buttons);
    QFETCH(QString, answer);
    ModalAnswerer boxes;
    // Set before the script runs, because the script does not continue until its box is closed.
    boxes.pressEnter();
    // Turns the outcome into short text. A string becomes its first character and its length, so
    // 'xxx' would give "x3"; other values go through String(), giving "undefined" for alert and
    // "false" for a declined confirm.
    const QString got
            = EngineTestPage::evaluate(m_view.get(),
                                       QStringLiteral("(function () { var a = %1;"
                                                      " return typeof a === 'string'"
                                                      " ? a.slice(0, 1) + a.length : String(a);"
                                                      " })()")
                                               .arg(script))
                      .toString();
    QCOMPARE(boxes.count(), 1);
    const ModalAnswerer::Seen seen = boxes.last();
    QCOMPARE(seen.className, className);
    // The page passed 100000 characters, so an exact match with the limit shows that the text was
    // cut and not dropped.
    QCOMPARE(seen.text.size(), DisplayText::maxLength);
    if (!title.isNull())
        QCOMPARE(seen.title, title);
    // Looks for the expected captions without regard to order; further buttons would not fail the
    // check.
    for (const QString &button : buttons)
        QVERIFY2(seen.buttons.contains(button), qPrintable(seen.buttons.join(u',')));
    // A prompt answered with its (cut) default value.
    QCOMPARE(got,
             answer == QLatin1String("x") ? QStringLiteral("x%1").arg(DisplayText::maxLength)
                                          : answer);
}

// Loads a second page so that there is an entry to go back to, then has a script try it.
void tst_QWebPageFirefox::backAndForwardAreRefused()
{
    QVERIFY(EngineTestPage::load(m_view.get(), m_server->url("/second")));
    // The trailing 1 gives the script a plain value to return, since history.back() itself yields
    // undefined.
    EngineTestPage::evaluate(m_view.get(), QStringLiteral("history.back(), 1"));
    // Refused: nothing loads, and the page stays.
    QTest::qWait(500);
    // The address alone could be right while the content had changed, so the body text is compared
    // as well.
    QCOMPARE(m_view->url(), m_server->url("/second"));
    QCOMPARE(EngineTestPage::evaluate(m_view.get(), QStringLiteral("document.body.innerText"))
                     .toString(),
             QStringLiteral("second"));
    // The single request is the one made by init(); going back fetched nothing.
    QCOMPARE(m_server->requestsFor("/").size(), 1);
}

void tst_QWebPageFirefox::notificationsAreDenied()
{
    // requestPermission() returns a promise, which settles after the script has returned. The
    // result is therefore parked in a window property that the loop below reads until it says
    // "denied".
    EngineTestPage::evaluate(m_view.get(),
                             QStringLiteral("window.permission = '';"
                                            " Notification.requestPermission()"
                                            ".then(function (p) { window.permission = p; }), 1"));
    QTRY_COMPARE_WITH_TIMEOUT(
            EngineTestPage::evaluate(m_view.get(), QStringLiteral("window.permission")).toString(),
            QStringLiteral("denied"), 10000);
}

void tst_QWebPageFirefox::choosersStartInPicturesThenRemember()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QTemporaryDir chosen;
    // The standard location is just a path and the folder may not exist yet, so it is created; a
    // missing one would change where the chooser starts.
    QVERIFY(QDir().mkpath(pictures) && chosen.isValid());
    const QString file = chosen.filePath(QStringLiteral("a.txt"));
    // Creates an empty file to choose. The temporary QFile closes it at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    m_server->setPage("/files",
                      "<html><body style='margin:0'>"
                      "<input type=file id=single style='position:absolute;left:10px;"
                      "top:10px;width:200px;height:30px'>"
                      "<input type=file id=multi multiple style='position:absolute;"
                      "left:10px;top:60px;width:200px;height:30px'></body></html>");
    QVERIFY(EngineTestPage::load(m_view.get(), m_server->url("/files")));
    // Mouse events must go to the engine's inner widget, which is the view's focus proxy and may
    // appear late.
    QTRY_VERIFY(m_view->focusProxy());
    ModalAnswerer boxes;
    boxes.chooseFiles({file});
    // A chooser opens only for the user's own click.
    QTest::mouseClick(m_view->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 25));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 10000);
    // Canonical paths are compared because the same folder can be reached through symbolic links.
    QCOMPARE(QDir(boxes.last().directory).canonicalPath(), QDir(pictures).canonicalPath());
    QTRY_COMPARE_WITH_TIMEOUT(
            EngineTestPage::evaluate(
                    m_view.get(), QStringLiteral("document.getElementById('single').files.length"))
                    .toInt(),
            1, 10000);
    // The multiple chooser of the same page opens where the last file was.
    boxes.chooseFiles({});
    // The second input covers y 60 to 90, so y 75 hits it, just as y 25 hit the first one at 10 to
    // 40.
    QTest::mouseClick(m_view->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 75));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 2, 10000);
    QCOMPARE(QDir(boxes.last().directory).canonicalPath(), QDir(chosen.path()).canonicalPath());
    // The second chooser was given no file, and the folder of the first choice is still
    // remembered.
    QCOMPARE(m_view->firefoxPage()->rememberedDirectory(), QFileInfo(file).absolutePath());
}

void tst_QWebPageFirefox::chooserWithoutPicturesOpensHome()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Also succeeds when the folder is already gone, so the test does not depend on which tests
    // ran before it.
    QVERIFY(QDir(pictures).removeRecursively());
    m_server->setPage("/file",
                      "<html><body style='margin:0'><input type=file style='position:absolute;"
                      "left:10px;top:10px;width:200px;height:30px'></body></html>");
    QVERIFY(EngineTestPage::load(m_view.get(), m_server->url("/file")));
    QTRY_VERIFY(m_view->focusProxy());
    ModalAnswerer boxes;
    boxes.chooseFiles({});
    QTest::mouseClick(m_view->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 25));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 10000);
    QCOMPARE(boxes.last().directory, QDir::homePath());
    // Nothing typed for the user: Enter must not open a file named after the missing folder.
    QCOMPARE(boxes.last().fileName, QString());
}

ZEL_WEBENGINE_TEST_MAIN(tst_QWebPageFirefox)

#include "tst_qwebpagefirefox.moc"
