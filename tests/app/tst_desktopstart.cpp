#include "app/startup.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QTest>
#include <QTranslator>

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
};

void tst_DesktopStart::mainWindowSize_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("full-hd") << QRect(0, 0, 1920, 1040) << QSize(1280, 680);
    QTest::newRow("exactly-fits") << QRect(0, 0, 1280, 680) << QSize(1280, 680);
    QTest::newRow("laptop-with-task-bar") << QRect(0, 0, 1366, 728) << QSize(1280, 680);
    QTest::newRow("task-bar-on-the-left") << QRect(60, 0, 1220, 720) << QSize(1220, 680);
    QTest::newRow("small-netbook") << QRect(0, 0, 1024, 560) << QSize(1024, 560);
    QTest::newRow("high-dpi-150-percent") << QRect(0, 0, 1280, 693) << QSize(1280, 680);
    QTest::newRow("high-dpi-200-percent") << QRect(0, 0, 960, 520) << QSize(960, 520);
    QTest::newRow("second-screen-offset") << QRect(1920, 0, 1024, 728) << QSize(1024, 680);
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
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("cancel");

    QTest::newRow("simplified-chinese") << QLocale(QLocale::Chinese, QLocale::China) << true
                                        << QStringLiteral("确定") << QStringLiteral("取消");
    QTest::newRow("traditional-chinese")
            << QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan) << true
            << QStringLiteral("確定") << QStringLiteral("取消");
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
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("t"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QString okText = box.button(QMessageBox::Ok)->text();
    QString cancelText = box.button(QMessageBox::Cancel)->text();
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QCOMPARE(okText.remove(QLatin1Char('&')), ok);
    QCOMPARE(cancelText.remove(QLatin1Char('&')), cancel);
}

QTEST_MAIN(tst_DesktopStart)
#include "tst_desktopstart.moc"
