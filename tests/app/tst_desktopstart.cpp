/*
 * Checks how windows and Qt's texts are fitted to the desktop. The size and position rules are
 * tried as plain calculations on rectangles, with rows for free areas the test machine need not
 * have. Saving and restoring runs with real widgets on the primary screen and a settings file in a
 * temporary directory. The translation test installs a translator for a locale and reads the
 * button texts of a message box.
 */
#include "app/startup.h"
#include "app/windowgeometry.h"
#include "view/windowfit.h"

#include <QApplication>
#include <QLocale>
#include <QMargins>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

// Test tables hold their values through Qt's meta-type system, so a QMargins column needs this
// declaration, at global scope and before its first use.
Q_DECLARE_METATYPE(QMargins)

// What start-up fits to the desktop it finds: the main window's size to the screen, Qt's own
// texts to the system's language.
class tst_DesktopStart : public QObject
{
    Q_OBJECT
private slots:
    void mainWindowSize_data();
    void mainWindowSize();
    void translations_data();
    void translations();
    void fitted_data();
    void fitted();
    void geometryComesBack_data();
    void geometryComesBack();
    void geometryOfAnotherScale_data();
    void geometryOfAnotherScale();
    void titleBarIn_data();
    void titleBarIn();
};

// Width and height are limited separately: each is the smaller of the preferred 1280 or 680 and
// what is free. On 1220x720 only the width gives way, so the result is 1220x680.
void tst_DesktopStart::mainWindowSize_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("full-hd") << QRect(0, 0, 1920, 1040) << QSize(1280, 680);
    QTest::newRow("exactly-fits") << QRect(0, 0, 1280, 680) << QSize(1280, 680);
    QTest::newRow("laptop-with-task-bar") << QRect(0, 0, 1366, 728) << QSize(1280, 680);
    QTest::newRow("task-bar-on-the-left") << QRect(60, 0, 1220, 720) << QSize(1220, 680);
    QTest::newRow("small-netbook") << QRect(0, 0, 1024, 560) << QSize(1024, 560);
    // The full-hd area at a factor of 1.5: 1920 / 1.5 = 1280 and 1040 / 1.5 = 693, which still
    // holds the preferred size. At a factor of 2 it is 960x520, and both sides shrink.
    QTest::newRow("high-dpi-150-percent") << QRect(0, 0, 1280, 693) << QSize(1280, 680);
    QTest::newRow("high-dpi-200-percent") << QRect(0, 0, 960, 520) << QSize(960, 520);
    // The area's position plays no part; its x of 1920 must not be counted as width.
    QTest::newRow("second-screen-offset") << QRect(1920, 0, 1024, 728) << QSize(1024, 680);
    // An empty rectangle means that nothing is known about the screen, so the preferred size is
    // kept instead of shrinking to nothing.
    QTest::newRow("no-screen-known") << QRect() << QSize(1280, 680);
}

void tst_DesktopStart::mainWindowSize()
{
    QFETCH(QRect, available);
    QFETCH(QSize, expected);
    QCOMPARE(Startup::mainWindowSize(available), expected);
}

void tst_DesktopStart::translations_data()
{
    QTest::addColumn<QLocale>("locale");
    // Whether installTranslations() is expected to return a translator; a null result leaves Qt's
    // built-in English.
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("cancel");

    QTest::newRow("simplified-chinese") << QLocale(QLocale::Chinese, QLocale::China) << true
                                        << QStringLiteral("确定") << QStringLiteral("取消");
    // Language alone cannot choose here: script and territory must lead to 確定, where the
    // simplified row expects 确定.
    QTest::newRow("traditional-chinese")
            << QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan) << true
            << QStringLiteral("確定") << QStringLiteral("取消");
    // OK reads the same in German and English, so only the cancel button shows that the
    // translation is in use.
    QTest::newRow("german") << QLocale(QLocale::German, QLocale::Germany) << true
                            << QStringLiteral("OK") << QStringLiteral("Abbrechen");
    QTest::newRow("no-translation-stays-english")
            << QLocale(QLocale::Swahili, QLocale::Kenya) << false << QStringLiteral("OK")
            << QStringLiteral("Cancel");
}

void tst_DesktopStart::translations()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, installed);
    QFETCH(QString, ok);
    QFETCH(QString, cancel);

    QTranslator *translator = Startup::installTranslations(*qApp, locale);
    QVERIFY2((translator != nullptr) == installed,
             qPrintable(QStringLiteral("translator for %1: %2")
                                .arg(locale.name())
                                .arg(translator ? QStringLiteral("yes") : QStringLiteral("no"))));
    // Built after the translator is installed, because the standard buttons get their texts when
    // they are created.
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("t"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QString okText = box.button(QMessageBox::Ok)->text();
    QString cancelText = box.button(QMessageBox::Cancel)->text();
    // The translator is taken out before the texts are compared. A failing comparison returns at
    // once and would otherwise leave this language installed for the following rows.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // Button texts can carry an & that marks the shortcut key, as in "&OK"; it is dropped so that
    // only the words count.
    QCOMPARE(okText.remove(QLatin1Char('&')), ok);
    QCOMPARE(cancelText.remove(QLatin1Char('&')), cancel);
}

// The expected results follow from two steps: the frame is first cut to the size of the free area,
// then moved by the least distance that brings it inside.
void tst_DesktopStart::fitted_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    const QRect hd(0, 0, 1920, 1040);
    QTest::newRow("inside-stays") << QRect(100, 50, 1280, 680) << hd << QRect(100, 50, 1280, 680);
    // The right edge must end at 1920, so x becomes 1920 - 1280 = 640; y was already inside and
    // stays 100.
    QTest::newRow("screen-gone-to-the-right")
            << QRect(2500, 100, 1280, 680) << hd << QRect(640, 100, 1280, 680);
    QTest::newRow("above-and-left") << QRect(-300, -40, 800, 600) << hd << QRect(0, 0, 800, 600);
    // Cut to 1920x1040 the frame fills the area, which leaves 0,0 as the only place for it.
    QTest::newRow("larger-than-screen")
            << QRect(10, 10, 2560, 1400) << hd << QRect(0, 0, 1920, 1040);
    // The width goes from 1280 to 1220 and x from 0 to 60, past the task bar; the height of 680
    // fits and stays.
    QTest::newRow("task-bar-on-the-left")
            << QRect(0, 0, 1280, 680) << QRect(60, 0, 1220, 720) << QRect(60, 0, 1220, 680);
    QTest::newRow("frame-taller-than-scaled-screen")
            << QRect(0, 0, 960, 545) << QRect(0, 0, 960, 520) << QRect(0, 0, 960, 520);
    // With no known area there is nothing to fit to, so the frame comes back unchanged.
    QTest::newRow("no-screen-known") << QRect(5, 5, 10, 10) << QRect() << QRect(5, 5, 10, 10);
}

void tst_DesktopStart::fitted()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(WindowFit::fitted(frame, available), expected);
}

void tst_DesktopStart::geometryComesBack_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<bool>("maximized");

    // Rows are laid out from the actual screen, since the test shows real windows and cannot
    // assume a resolution.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("normal") << QRect(screen.topLeft() + QPoint(20, 30), QSize(300, 200)) << false;
    QTest::newRow("maximized") << QRect(screen.topLeft() + QPoint(10, 10), QSize(320, 240)) << true;
    // Saved on a second screen that is gone now.
    QTest::newRow("screen-gone") << QRect(screen.right() + 1500, 40, 300, 200) << false;
    QTest::newRow("larger-than-screen")
            << QRect(screen.topLeft(), screen.size() + QSize(400, 300)) << false;
}

void tst_DesktopStart::geometryComesBack()
{
    QFETCH(QRect, saved);
    QFETCH(bool, maximized);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings settings(dir.filePath(QStringLiteral("ostrelle.conf")), QSettings::IniFormat);
    QWidget before;
    // Set to true on purpose: with nothing stored, restore() must return false and also write
    // false here, not leave the variable alone.
    bool storedMaximized = true;
    QVERIFY2(!WindowGeometry::restore(&before, settings, &storedMaximized), "nothing stored yet");
    QVERIFY(!storedMaximized);

    // Set before the window is maximized, so that it has a normal rectangle to go back to, which
    // is the one expected after restoring.
    before.setGeometry(saved);
    if (maximized)
        before.showMaximized();
    else
        before.show();
    // Saving waits until the window is really on screen, as the window system may still change its
    // geometry or state while showing it.
    QVERIFY(QTest::qWaitForWindowExposed(&before));
    WindowGeometry::save(&before, settings);
    settings.sync();

    // A second settings object and a fresh widget play the part of the next program start; sync()
    // has written the values to the file before.
    QSettings reread(settings.fileName(), QSettings::IniFormat);
    QWidget after;
    QVERIFY(WindowGeometry::restore(&after, reread, &storedMaximized));
    QCOMPARE(storedMaximized, maximized);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(available.contains(after.geometry()),
             qPrintable(QStringLiteral("(%1,%2 %3x%4) outside the free area")
                                .arg(after.x())
                                .arg(after.y())
                                .arg(after.width())
                                .arg(after.height())));
    // A rectangle that was wholly inside must return exactly; the others need only end up inside.
    // In the maximized row this also shows that the normal rectangle was stored, and that
    // maximizing is left to the caller through the flag.
    if (available.contains(saved))
        QCOMPARE(after.geometry(), saved);
}

void tst_DesktopStart::geometryOfAnotherScale_data()
{
    QTest::addColumn<QString>("scale"); // as written by a run at that factor; empty: none
    QTest::addColumn<bool>("restored");

    // Scales are given relative to the screen the test runs on, so the rows hold whatever its
    // factor is.
    const qreal here = QGuiApplication::primaryScreen()->devicePixelRatio();
    QTest::newRow("same-scale") << QString::number(here) << true;
    // A run at QT_SCALE_FACTOR=2 fitted the window to a screen half as large.
    QTest::newRow("saved-at-twice-the-scale") << QString::number(here * 2) << false;
    QTest::newRow("saved-at-half-the-scale") << QString::number(here / 2) << false;
    // Without a scale entry nothing speaks against the stored geometry, so it is used.
    QTest::newRow("saved-by-an-earlier-version") << QString() << true;
}

void tst_DesktopStart::geometryOfAnotherScale()
{
    QFETCH(QString, scale);
    QFETCH(bool, restored);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings settings(dir.filePath(QStringLiteral("ostrelle.conf")), QSettings::IniFormat);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect saved(screen.topLeft() + QPoint(10, 20), QSize(798, 487));
    // Written by key and not through save(), which would record the current factor. This also pins
    // the key names that settings files already on disk use.
    settings.setValue(QStringLiteral("mainWindow/geometry"), saved);
    settings.setValue(QStringLiteral("mainWindow/maximized"), true);
    if (!scale.isEmpty())
        settings.setValue(QStringLiteral("mainWindow/scale"), scale);
    settings.sync();

    QSettings reread(settings.fileName(), QSettings::IniFormat);
    QWidget window;
    // Differs from the stored 798x487, so the size afterwards tells whether the geometry was
    // applied or left alone.
    window.resize(1280, 680);
    bool maximized = false;
    QCOMPARE(WindowGeometry::restore(&window, reread, &maximized), restored);
    QCOMPARE(window.size(), restored ? saved.size() : QSize(1280, 680));
    // The state is the user's whatever the factor.
    QVERIFY(maximized);

    // What is saved says under which factor.
    WindowGeometry::save(&window, settings);
    // Saving replaces the row's scale with the current one, so the next restore at this factor
    // accepts the geometry.
    QCOMPARE(settings.value(QStringLiteral("mainWindow/scale")).toReal(),
             QGuiApplication::primaryScreen()->devicePixelRatio());
}

void tst_DesktopStart::titleBarIn_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QMargins>("margins"); // of the frame around the client area
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected"); // the frame's top-left

    const QRect hd(0, 0, 1920, 1040);
    // Left, top, right and bottom: a client area of 300x200 gets a frame of 300 + 1 + 1 = 302 by
    // 200 + 10 + 3 = 213.
    const QMargins openbox(1, 10, 1, 3);
    // The client area sits at 0,0, so only the border hangs over the left edge and x moves from -1
    // to 0. In the row further down with x at -41 the client area itself starts outside, at -40,
    // and x is kept.
    QTest::newRow("top-left-corner") << QRect(-1, -10, 302, 213) << openbox << hd << QPoint(0, 0);
    QTest::newRow("top-edge") << QRect(199, -10, 302, 213) << openbox << hd << QPoint(199, 0);
    QTest::newRow("inside-stays") << QRect(99, 40, 302, 213) << openbox << hd << QPoint(99, 40);
    QTest::newRow("under-a-top-panel")
            << QRect(99, -10, 302, 213) << openbox << QRect(0, 30, 1920, 1010) << QPoint(99, 30);
    // Centred and wider than the desktop: the page's own choice.
    QTest::newRow("left-of-the-screen-on-purpose")
            << QRect(-41, 300, 1002, 213) << openbox << hd << QPoint(-41, 300);
    // The frame reaches down to 1000 + 213 = 1213, below the area's 1040, but its title bar can
    // still be grabbed, so it is not moved.
    QTest::newRow("past-the-bottom-stays")
            << QRect(99, 1000, 302, 213) << openbox << hd << QPoint(99, 1000);
}

void tst_DesktopStart::titleBarIn()
{
    QFETCH(QRect, frame);
    QFETCH(QMargins, margins);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);
    // Subtracting the margins gives the client rectangle: the first row's frame at -1,-10 with
    // 302x213 becomes 0,0 with 300x200.
    const QRect moved = WindowFit::withTitleBarIn(frame, frame - margins, available);
    QCOMPARE(moved.topLeft(), expected);
    // Unlike fitted(), this may only move the frame and must not resize it.
    QCOMPARE(moved.size(), frame.size());
}

// Creates the QApplication that the widgets, the message box and the screen queries need before
// the slots run.
QTEST_MAIN(tst_DesktopStart)
#include "tst_desktopstart.moc"
