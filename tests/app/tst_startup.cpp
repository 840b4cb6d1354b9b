#include "app/startup.h"
#include "support/temphome.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <cstdio>

namespace {

// With this set, main() only runs configureProcess and prints what it found: "ico" when
// the ICO reader was loaded, then the window icon's sizes.
const char probeVariable[] = "ZEL_STARTUP_PROBE";

QString icoPlugin()
{
    return QCoreApplication::applicationDirPath()
            + QStringLiteral("/plugins/imageformats/libqico.so");
}

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    void configureProcess();
    void pluginFolders_data();
    void pluginFolders();
};

void tst_Startup::configureProcess()
{
    // Nothing may have touched an image plugin yet: what loads below comes from the
    // program's own folder.
    const QByteArray localeCodec = QTextCodec::codecForLocale()->name();
    TempHome home; // a working directory other than the program's
    QVERIFY(QDir::currentPath() != QCoreApplication::applicationDirPath());

    Startup::configureProcess(*qApp);

    const QString dir = QCoreApplication::applicationDirPath();
    QCOMPARE(QCoreApplication::libraryPaths(),
             (QStringList {dir + QStringLiteral("/plugins/"),
                           QDir::cleanPath(dir + QStringLiteral("/../lib/ostrelle/plugins"))
                                   + QLatin1Char('/')}));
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

void tst_Startup::pluginFolders_data()
{
    QTest::addColumn<QString>("pluginFolder"); // relative to the tree's root, or empty
    QTest::addColumn<bool>("found");

    QTest::newRow("build-tree") << QStringLiteral("bin/plugins") << true;
    QTest::newRow("installed") << QStringLiteral("lib/ostrelle/plugins") << true;
    QTest::newRow("none") << QString() << false;
    QTest::newRow("beside-the-lib-folder") << QStringLiteral("lib/plugins") << false;
    QTest::newRow("other-program's-folder") << QStringLiteral("lib/other/plugins") << false;
}

void tst_Startup::pluginFolders()
{
    // A copy of this program in bin/ of a tree of its own, with the ICO reader in one folder.
    QFETCH(QString, pluginFolder);
    QFETCH(bool, found);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir tree(root.path());
    QVERIFY(tree.mkpath(QStringLiteral("bin")));
    const QString binary = tree.filePath(QStringLiteral("bin/tst_startup"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), binary));
    if (!pluginFolder.isEmpty()) {
        const QString folder = pluginFolder + QStringLiteral("/imageformats");
        QVERIFY(tree.mkpath(folder));
        QVERIFY(QFile::copy(icoPlugin(), tree.filePath(folder + QStringLiteral("/libqico.so"))));
    }

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(probeVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(binary, QStringList());
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    const QList<QByteArray> lines = probe.readAllStandardOutput().split('\n');
    QVERIFY2(lines.contains("ico") == found, lines.join(' ').constData());
    QVERIFY2(lines.contains("128x128") == found, lines.join(' ').constData());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(probeVariable)) {
        Startup::configureProcess(app);
        if (QImageReader::supportedImageFormats().contains("ico"))
            std::printf("ico\n");
        for (const QSize &size : QApplication::windowIcon().availableSizes())
            std::printf("%dx%d\n", size.width(), size.height());
        return 0;
    }
    tst_Startup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
