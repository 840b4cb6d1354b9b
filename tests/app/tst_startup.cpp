#include "app/startup.h"
#include "support/temphome.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QTest>
#include <QTextCodec>

class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    void configureProcess();
};

void tst_Startup::configureProcess()
{
    // Nothing may have touched an image plugin yet: what loads below comes from the
    // program's own folder.
    const QByteArray localeCodec = QTextCodec::codecForLocale()->name();
    TempHome home; // a working directory other than the program's
    QVERIFY(QDir::currentPath() != QCoreApplication::applicationDirPath());

    Startup::configureProcess(*qApp);

    QCOMPARE(QCoreApplication::libraryPaths(),
             QStringList {QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/")});
    QCOMPARE(QTextCodec::codecForLocale()->name(), localeCodec);

    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY2(icon.availableSizes().contains(QSize(128, 128)),
             "the ICO reader was not found in plugins/ beside the program");
    QVERIFY(!icon.pixmap(128, 128).isNull());

    // The toolkit's own plugin folder is not searched: a reader that only lives there is
    // not offered.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QVERIFY(formats.contains("ico"));
    const QDir system(QLibraryInfo::location(QLibraryInfo::PluginsPath)
                      + QStringLiteral("/imageformats"));
    if (!system.exists(QStringLiteral("libqjpeg.so")))
        QSKIP("no JPEG reader in the toolkit's plugin folder to tell the folders apart");
    QVERIFY2(!formats.contains("jpeg"), "a plugin from the toolkit's own folder was loaded");
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
