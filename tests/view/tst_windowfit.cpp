#include "app/mainwindow.h"
#include "app/shelltray.h"
#include "app/startup.h"
#include "app/subwindowregistry.h"
#include "support/shellfixture.h"
#include "support/temphome.h"
#include "support/xvfbdesktop.h"
#include "view/windowfit.h"

#include "engine/engineview.h"
#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

QString describe(const QRect &rect)
{
    return QStringLiteral("(%1,%2 %3x%4)")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height());
}

QRect freeArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Whether windows get frames here: never offscreen, on an X display only from a window manager
// (the desktop variant starts openbox; a bare Xvfb, where QtWebEngine's plain run is, has none).
bool framed()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
            && XvfbDesktop::windowManagerRunning();
}

const char noFrames[] = "no window manager frames windows on this X display: the case runs on "
                        "the test's own desktop (tst_windowfit_desktop)";

} // namespace

// On a desktop scaled by 2 (QT_SCALE_FACTOR, set before the application starts), as a laptop
// with a high-density screen has it: windows come in whole and the tray icon is drawn for the
// screen's pixels. Run offscreen, and with OSTRELLE_TEST_DESKTOP=1 on an X desktop of its own
// whose window manager gives windows real frames.
class tst_WindowFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shownPastTheEdgeComesIn_data();
    void shownPastTheEdgeComesIn();
    void userMoveStays();
    void popupComesIn();
    void popupTakesItsPageTitle();
    void restoredFromTrayWhereItWas();
    void subWindowTitleBarOnScreen_data();
    void subWindowTitleBarOnScreen();
    void trayIconForScreenPixels();
};

void tst_WindowFit::initTestCase()
{
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
}

void tst_WindowFit::shownPastTheEdgeComesIn_data()
{
    QTest::addColumn<QRect>("geometry");

    const QRect area = freeArea();
    // The main window's first size where the screen is smaller: with its frame it is taller.
    QTest::newRow("client-as-large-as-free-area") << area;
    QTest::newRow("larger-than-screen") << QRect(area.topLeft(), area.size() + QSize(200, 150));
    QTest::newRow("past-right-and-bottom") << QRect(area.center(), area.size() / 2 + QSize(40, 40));
    QTest::newRow("on-a-screen-that-is-gone")
            << QRect(area.right() + 2000, area.top() + 10, 200, 150);
}

void tst_WindowFit::shownPastTheEdgeComesIn()
{
    QFETCH(QRect, geometry);
    if (geometry == freeArea() && QGuiApplication::platformName() == QLatin1String("xcb")
        && !framed())
        QSKIP(noFrames);
    QWidget window;
    WindowFit fit(&window);
    window.setGeometry(geometry);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The case that needs the frame waits for it; openbox sometimes frames the others late.
    if (geometry == freeArea() && framed()) {
        QTRY_VERIFY2_WITH_TIMEOUT(window.frameGeometry() != window.geometry(),
                                  "the window manager's frame", 10000);
    }
    QTRY_VERIFY2(freeArea().contains(window.frameGeometry()),
                 qPrintable(describe(window.frameGeometry()) + QStringLiteral(" outside ")
                            + describe(freeArea())));
}

void tst_WindowFit::userMoveStays()
{
    // What it guards against is the refit when the frame comes.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !framed())
        QSKIP(noFrames);
    QWidget window;
    WindowFit fit(&window);
    window.setGeometry(QRect(freeArea().topLeft() + QPoint(20, 40), QSize(200, 150)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (framed())
        QTRY_VERIFY2(window.frameGeometry() != window.geometry(), "the window manager's frame");
    QTRY_VERIFY(fit.hasFittedFrame());
    const QPoint partlyOff = freeArea().bottomRight() - QPoint(50, 50);
    window.move(partlyOff);
    QTRY_COMPARE(window.pos(), partlyOff);
    QTest::qWait(50);
    QCOMPARE(window.pos(), partlyOff);
}

void tst_WindowFit::popupComesIn()
{
    ShellFixture shell;
    QVERIFY(shell.isValid());
    shell.server().setPage("/main", "<html><body>main</body></html>");
    shell.server().setPage("/popup", "<html><body>popup</body></html>");
    QVERIFY(shell.start("/main"));
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    shell.evaluate(QStringLiteral("window.open('/popup');"));
    QPointer<EngineBaseView> popup = ShellFixture::waitForNewWindow(before);
    QVERIFY(popup);
    QTRY_VERIFY2(freeArea().contains(popup->frameGeometry()),
                 qPrintable(describe(popup->frameGeometry())));
    // Shown again at a desktop browser's size: it comes in again.
    popup->hide();
    popup->resize(1024, 768);
    popup->show();
    QTRY_VERIFY2(freeArea().contains(popup->frameGeometry()),
                 qPrintable(describe(popup->frameGeometry())));
    popup->close();
}

void tst_WindowFit::popupTakesItsPageTitle()
{
    ShellFixture shell;
    QVERIFY(shell.isValid());
    shell.server().setPage("/main", "<html><body>main</body></html>");
    shell.server().setPage("/popup",
                           "<html><head><title>赛事详情</title></head><body></body></html>");
    QVERIFY(shell.start("/main"));
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    shell.evaluate(QStringLiteral("window.open('/popup');"));
    QPointer<EngineBaseView> popup = ShellFixture::waitForNewWindow(before);
    QVERIFY(popup);
    QTRY_COMPARE_WITH_TIMEOUT(popup->windowTitle(), QStringLiteral("赛事详情"), 10000);
    // A page that changes its title later is followed.
    ShellFixture::evaluate(popup, QStringLiteral("document.title = '报名'"));
    QTRY_COMPARE(popup->windowTitle(), QStringLiteral("报名"));
    popup->close();
}

void tst_WindowFit::restoredFromTrayWhereItWas()
{
    // Where the window manager would place a window shown anew is what it guards against.
    if (!framed())
        QSKIP(noFrames);
    ShellFixture shell;
    QVERIFY(shell.isValid());
    shell.server().setPage("/main", "<html><body>main</body></html>");
    QVERIFY(shell.start("/main"));
    MainWindow *window = shell.window();
    window->tray()->setAvailabilityCheck([] { return true; });
    // As the program's start fits it.
    WindowFit fit(window);
    window->resize(500, 300);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY2(window->frameGeometry() != window->geometry(), "the window manager's frame");
    // Moved by the user, through the window manager: the program never placed it there.
    const QPoint place = freeArea().topLeft() + QPoint(100, 50);
    const qreal ratio = window->devicePixelRatioF();
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("windowmove"), QString::number(window->winId()),
                                QString::number(int(place.x() * ratio)),
                                QString::number(int(place.y() * ratio))}),
             0);
    QTRY_COMPARE(window->geometry().topLeft(), place);
    const QRect before = window->frameGeometry();

    QVERIFY(!window->close());
    QTRY_VERIFY(!window->isVisible());
    emit window->tray()->showWindowRequested();
    QTRY_VERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY2(window->frameGeometry() == before,
                 qPrintable(describe(window->frameGeometry()) + QStringLiteral(", was ")
                            + describe(before)));
    // And it stays there once the window manager has framed it again.
    QTest::qWait(300);
    QCOMPARE(window->frameGeometry(), before);
}

void tst_WindowFit::subWindowTitleBarOnScreen_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::newRow("top-left-corner") << QPoint(0, 0);
    QTest::newRow("top-edge") << QPoint(200, 0);
}

void tst_WindowFit::subWindowTitleBarOnScreen()
{
    QFETCH(QPoint, position);
    if (!framed())
        QSKIP(noFrames);
    ShellFixture shell;
    QVERIFY(shell.isValid());
    shell.server().setPage("/main", "<html><body>main</body></html>");
    shell.server().setPage("/sub", "<html><body>sub</body></html>");
    QVERIFY(shell.start("/main"));
    const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
    shell.evaluate(QStringLiteral("zel.newview('/sub', 300, 200, %1, %2);")
                           .arg(position.x())
                           .arg(position.y()));
    QPointer<EngineBaseView> sub = ShellFixture::waitForNewWindow(before);
    QVERIFY(sub);
    QVERIFY(QTest::qWaitForWindowExposed(sub.data()));
    QTRY_VERIFY2(sub->frameGeometry() != sub->geometry(), "the window manager's frame");
    // The frame, title bar included, starts where the page asked, inside the free area.
    QTRY_VERIFY2(freeArea().contains(sub->frameGeometry().topLeft())
                         && sub->frameGeometry().top() == qMax(position.y(), freeArea().top()),
                 qPrintable(describe(sub->frameGeometry())));
    QCOMPARE(sub->size(), QSize(300, 200));
    sub->close();
}

void tst_WindowFit::trayIconForScreenPixels()
{
    // The offscreen platform has no tray to connect to.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTest::ignoreMessage(QtWarningMsg,
                             "QObject::connect: No such signal "
                             "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    ShellTray tray;
    const QPixmap pixmap = tray.icon()->icon().pixmap(QSize(22, 22));
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    QCOMPARE(pixmap.size(), QSize(44, 44));
}

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    XvfbDesktop desktop;
    QString why;
    if (qgetenv("OSTRELLE_TEST_DESKTOP") == "1" && !desktop.start(&why)) {
        fprintf(stderr, "no desktop: %s\n", qPrintable(why));
        return 1;
    }
    // The engine's storage and cache, chosen for the whole process, in a home of its own; the
    // environment complete before the engine's threads start (see ZEL_SHELL_TEST_MAIN).
    TempHome processHome;
    QApplication app(argc, argv);
    // As the program starts: plugins, codecs, icons at the screen's density, web settings.
    Startup::configureProcess(app);
    tst_WindowFit tc;
    QTEST_SET_MAIN_SOURCE_PATH
    QTest::qInit(&tc, argc, argv);
    Startup::applyProcessSettings();
    const int result = QTest::qRun();
    QTest::qCleanup();
    return result;
}

#include "tst_windowfit.moc"
