#include "app/mainwindow.h"
#include "engine/popupbudget.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QPointer>
#include <QTest>

#include <memory>

namespace {

// A button over the page's top left corner that opens a window when clicked.
const char mainPage[] = "<html><body style='margin:0'>"
                        "<button id='open' style='position:fixed;left:0;top:0;width:200px;"
                        "height:100px' onclick=\"clicked = !!window.open('/popup')\">open</button>"
                        "<script>var clicked; var frameOpened;"
                        "addEventListener('message', function (e) { frameOpened = e.data; });"
                        "</script>%1</body></html>";

// Tries to open windows as soon as it loads and tells its parent how many came; its own button
// (at the frame's top left corner) opens one when clicked.
const char framePage[] = "<html><body style='margin:0'>"
                         "<button style='width:200px;height:100px'"
                         " onclick=\"parent.postMessage(window.open('/popup') ? 'click' : 'none',"
                         " '*')\">open</button><script>"
                         "var opened = 0;"
                         "for (var i = 0; i < 30; ++i) if (window.open('/popup?' + i)) ++opened;"
                         "parent.postMessage(opened, '*');"
                         "</script></body></html>";

} // namespace

// Windows that page script opens without the user asking for them (no click, no key) come at a
// few a second and a score at most at once, and none from a frame of another origin; beyond
// that window.open answers null. A click still opens its window.
class tst_Popups : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void floodIsCapped();
    void clickOpensBeyondTheCap();
    void frames_data();
    void frames();

private:
    // Runs window.open `calls` times in one script turn; how many windows it got.
    int openMany(int calls);
    // The windows opened since the start page.
    int popupCount() const { return ShellFixture::topLevelWebViews().size() - m_before; }
    void clickAt(const QPoint &pos);

    std::unique_ptr<ShellFixture> m_shell;
    int m_before = 0;
};

void tst_Popups::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    HttpServer &server = m_shell->server();
    server.setPage("/main", QByteArray(mainPage).replace("%1", ""));
    server.setPage("/popup", "<html><body>popup</body></html>");
    QVERIFY(m_shell->start("/main"));
    // Clicked later: QtWebEngine takes input only in a window on screen.
    m_shell->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_shell->window()));
    m_before = ShellFixture::topLevelWebViews().size();
}

void tst_Popups::cleanup()
{
    m_shell.reset();
}

int tst_Popups::openMany(int calls)
{
    return m_shell
            ->evaluate(QStringLiteral("(function () { var got = 0;"
                                      " for (var i = 0; i < %1; ++i)"
                                      "  if (window.open('/popup?' + i)) ++got;"
                                      " return got; })()")
                               .arg(calls))
            .toInt();
}

void tst_Popups::clickAt(const QPoint &pos)
{
    MainWindow *window = m_shell->window();
    window->activateWindow();
    QWidget *target = window->focusProxy() ? window->focusProxy() : window;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, pos);
}

void tst_Popups::floodIsCapped()
{
    const int first = openMany(30);
    QVERIFY2(first >= 1 && first <= PopupBudget::openWithoutGesture,
             qPrintable(QString::number(first)));
    QTRY_COMPARE(popupCount(), first);

    // More come as time passes, never more than the cap at once.
    int opened = first;
    for (int round = 0; round < 40 && opened < PopupBudget::openWithoutGesture; ++round) {
        QTest::qWait(150);
        opened += openMany(30);
    }
    QCOMPARE(opened, PopupBudget::openWithoutGesture);
    QTest::qWait(1200);
    QCOMPARE(openMany(30), 0);
    QTRY_COMPARE(popupCount(), PopupBudget::openWithoutGesture);

    // A window that closes makes room again.
    QList<EngineBaseView *> views = ShellFixture::topLevelWebViews();
    views.removeOne(m_shell->window());
    QPointer<EngineBaseView> closing = views.first();
    closing->close();
    QTRY_VERIFY(closing.isNull());
    QCOMPARE(openMany(1), 1);
}

void tst_Popups::clickOpensBeyondTheCap()
{
    for (int round = 0; round < 60 && popupCount() < PopupBudget::openWithoutGesture; ++round) {
        openMany(30);
        QTest::qWait(150);
    }
    QTRY_COMPARE(popupCount(), PopupBudget::openWithoutGesture);
    QCOMPARE(openMany(1), 0);

    clickAt(QPoint(50, 50));
    QTRY_COMPARE(m_shell->evaluate(QStringLiteral("String(clicked)")).toString(),
                 QStringLiteral("true"));
    QTRY_COMPARE(popupCount(), PopupBudget::openWithoutGesture + 1);
    // The click's window was the only one.
    QCOMPARE(openMany(1), 0);
}

void tst_Popups::frames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("opensWithoutGesture");
    QTest::newRow("frame-of-another-origin") << "localhost" << false;
    QTest::newRow("frame-of-the-same-origin") << "127.0.0.1" << true;
}

void tst_Popups::frames()
{
    QFETCH(QString, host);
    QFETCH(bool, opensWithoutGesture);

    HttpServer &server = m_shell->server();
    server.setPage("/frame", framePage);
    const QString frame = QStringLiteral("<iframe style='position:fixed;left:0;top:200px;"
                                         "width:300px;height:150px;border:0' src='%1'></iframe>")
                                  .arg(server.url("/frame", host).toString());
    server.setPage("/framed", QByteArray(mainPage).replace("%1", frame.toUtf8()));
    QVERIFY(ShellFixture::runAndWaitForLoad(m_shell->window(), [&] {
        m_shell->evaluate(QStringLiteral("location.href = '/framed'"));
    }));
    QTRY_VERIFY(!m_shell->evaluate(QStringLiteral("frameOpened === undefined")).toBool());
    const int opened = m_shell->evaluate(QStringLiteral("frameOpened")).toInt();
    if (opensWithoutGesture) {
        QVERIFY2(opened >= 1 && opened <= PopupBudget::openWithoutGesture,
                 qPrintable(QString::number(opened)));
    } else {
        QCOMPARE(opened, 0);
    }
    QTRY_COMPARE(popupCount(), opened);

    // A click into the frame is the user's: its window opens.
    clickAt(QPoint(50, 250));
    QTRY_COMPARE(m_shell->evaluate(QStringLiteral("frameOpened")).toString(),
                 QStringLiteral("click"));
    QTRY_COMPARE(popupCount(), opened + 1);
}

ZEL_SHELL_TEST_MAIN(tst_Popups)
#include "tst_popups.moc"
