/*
 * Checks how the program prepares itself: where it looks for plugins, whether it notices a missing
 * display, and which folder holds a page's local storage. The display and storage rules are tested
 * by calling Startup and LocalStorage directly, while plugin lookup and the installed layout also
 * run real programs in their own folder trees. For the plugin rows the test binary is its own
 * helper: pluginFolders starts a copy with the probe variable set, and main then prints what it
 * found instead of running tests.
 */
#include "app/startup.h"
#include "engine/localstorage.h"
#include "support/httpserver.h"
#include "support/programrun.h"
#include "support/temphome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QProcess>
#include <QScopeGuard>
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

#if defined(OSTRELLE_ENGINE_WEBENGINE)
// Whether a file of the engine's local storage database in `folder` holds `bytes`. QtWebEngine
// keeps a profile's local storage in LevelDB below "Local Storage/leveldb" of the profile's
// storage folder; items of a short session stay readable in its log or tables.
bool storageHolds(const QDir &folder, const QByteArray &bytes)
{
    // entryList gives bare names, so each is joined to the folder again below. Both kinds are read
    // because LevelDB writes new items to a log first and moves them to tables later. A folder
    // that does not exist lists nothing, and the answer is false.
    const QStringList names
            = folder.entryList({QStringLiteral("*.log"), QStringLiteral("*.ldb")}, QDir::Files);
    for (const QString &name : names) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            return true;
    }
    return false;
}
#endif

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    // Has to stay the first slot: Qt Test runs slots in the order of declaration, and Qt keeps
    // image plugins once they are loaded.
    void configureProcess();
    void pluginFolders_data();
    void pluginFolders();
    void missingDisplay_data();
    void missingDisplay();
    void localStorageFolder_data();
    void localStorageFolder();
    void installedProgramStoresInDataFolder();
};

void tst_Startup::configureProcess()
{
    // Nothing may have touched an image plugin yet: what loads below comes from the
    // program's own folder.
    const QByteArray localeCodec = QTextCodec::codecForLocale()->name();
    TempHome home; // a working directory other than the program's
    // If both were the same folder, a plugin path taken from the working directory would pass
    // unnoticed.
    QVERIFY(QDir::currentPath() != QCoreApplication::applicationDirPath());

    Startup::configureProcess(*qApp);

    const QString dir = QCoreApplication::applicationDirPath();
    // Exactly these two folders, in this order, each with a closing slash. cleanPath folds the
    // parent step and leaves no slash at the end, so one is added: for a program in /t/bin the
    // second entry is /t/lib/ostrelle/plugins/.
    QCOMPARE(QCoreApplication::libraryPaths(),
             (QStringList {dir + QStringLiteral("/plugins/"),
                           QDir::cleanPath(dir + QStringLiteral("/../lib/ostrelle/plugins"))
                                   + QLatin1Char('/')}));
    QCOMPARE(QTextCodec::codecForLocale()->name(), localeCodec);

    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    // This size is listed only once the icon file could be decoded, which takes the ICO reader.
    // The probe's output is judged by the same sign.
    QVERIFY2(icon.availableSizes().contains(QSize(128, 128)),
             "the ICO reader was not found in plugins/ beside the program");
    QVERIFY(!icon.pixmap(128, 128).isNull());

    // The toolkit's own plugin folder is not searched: a reader that only lives there is
    // not offered.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    // Comes before the negative check below, so that an empty list of formats cannot pass as
    // proof.
    QVERIFY(formats.contains("ico"));
    const QDir system(QLibraryInfo::location(QLibraryInfo::PluginsPath)
                      + QStringLiteral("/imageformats"));
    // Without a JPEG reader there, its absence from the formats would say nothing. The checks
    // above have already run, so a skip gives up only the last one.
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
    // An empty name means that no reader is copied. The row shows that the probe does not pick one
    // up from elsewhere on the machine.
    QTest::newRow("none") << QString() << false;
    // This row and the next are near misses: a plugin folder directly in lib, or one of another
    // program, must not be searched.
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
    // The copy keeps the file's permissions, so it can be started. Its applicationDirPath is bin/
    // of the tree, so the lookup starts there and not in the build folder.
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), binary));
    if (!pluginFolder.isEmpty()) {
        const QString folder = pluginFolder + QStringLiteral("/imageformats");
        QVERIFY(tree.mkpath(folder));
        QVERIFY(QFile::copy(icoPlugin(), tree.filePath(folder + QStringLiteral("/libqico.so"))));
    }

    QProcess probe;
    // The probe inherits this run's environment and gets two additions: the variable main looks
    // for, and a platform that needs no display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(probeVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(binary, QStringList());
    // This is also false when the copy could not be started, so no separate wait for the start is
    // needed.
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    const QList<QByteArray> lines = probe.readAllStandardOutput().split('\n');
    // Whole lines are compared, and in both directions: a reader in a searched folder has to show
    // up, and one in a wrong folder must leave both lines out.
    QVERIFY2(lines.contains("ico") == found, lines.join(' ').constData());
    QVERIFY2(lines.contains("128x128") == found, lines.join(' ').constData());
}

void tst_Startup::missingDisplay_data()
{
    QTest::addColumn<QString>("platformOption");
    QTest::addColumn<bool>("displayOption");
    QTest::addColumn<QByteArray>("platformVariable");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<bool>("missing");

    const QString none;
    const QByteArray unset;
    QTest::newRow("default-without-display") << none << false << unset << unset << unset << true;
    QTest::newRow("default-with-display")
            << none << false << unset << QByteArray(":0") << unset << false;
    QTest::newRow("default-in-wayland-session")
            << none << false << unset << unset << QByteArray("wayland-0") << false;
    // A Wayland session does not help once xcb is asked for by name, since that platform needs an
    // X display.
    QTest::newRow("xcb-asked-without-display")
            << none << false << QByteArray("xcb") << unset << QByteArray("wayland-0") << true;
    // The option beats the variable: offscreen would need no display, yet xcb is what counts.
    QTest::newRow("xcb-option-without-display")
            << QStringLiteral("xcb") << false << QByteArray("offscreen") << unset << unset << true;
    QTest::newRow("display-option")
            << QStringLiteral("xcb") << true << unset << unset << unset << false;
    QTest::newRow("offscreen-variable")
            << none << false << QByteArray("offscreen") << unset << unset << false;
    QTest::newRow("offscreen-option")
            << QStringLiteral("offscreen") << false << unset << unset << unset << false;
}

void tst_Startup::missingDisplay()
{
    QFETCH(QString, platformOption);
    QFETCH(bool, displayOption);
    QFETCH(QByteArray, platformVariable);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(bool, missing);

    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so the guard can bring back either state.
    const QByteArray saved[]
            = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
    // A failing QCOMPARE returns from the slot at once, so restoring is tied to the scope.
    // Otherwise programs started by later slots would inherit this row's values. The names must
    // stand in the order of the saved array.
    const auto restore = qScopeGuard([&saved] {
        const char *names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
        for (int i = 0; i < 3; ++i) {
            if (saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
    });
    const auto set = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("QT_QPA_PLATFORM", platformVariable);
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", waylandDisplay);
    const QString line = Startup::missingDisplay(platformOption, displayOption);
    QCOMPARE(!line.isEmpty(), missing);
    if (missing)
        QVERIFY2(line.contains(QStringLiteral("DISPLAY")), qPrintable(line));
}

// Three rules show in the rows: a program in a folder of its own stores in the working directory,
// an installed one in the data folder, and a "local" already in the home it is started from comes
// before the data folder.
void tst_Startup::localStorageFolder_data()
{
    QTest::addColumn<QString>("layout"); // "own-folder" or "installed"
    QTest::addColumn<QString>("start"); // working directory: "program" or "home"
    QTest::addColumn<bool>("localInHome"); // a "local" left in the home by an earlier run
    QTest::addColumn<QString>("expected"); // "home", "program" or "data"

    QTest::newRow("own-folder-started-there") << "own-folder"
                                              << "program" << false << "program";
    QTest::newRow("own-folder-started-elsewhere") << "own-folder"
                                                  << "home" << false << "home";
    QTest::newRow("installed-started-from-menu") << "installed"
                                                 << "home" << false << "data";
    QTest::newRow("installed-started-in-bin") << "installed"
                                              << "program" << false << "data";
    // What an earlier run stored stays where it is.
    QTest::newRow("installed-earlier-local") << "installed"
                                             << "home" << true << "home";
}

void tst_Startup::localStorageFolder()
{
    QFETCH(QString, layout);
    QFETCH(QString, start);
    QFETCH(bool, localInHome);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir tree(root.path());
    const bool installed = layout == QLatin1String("installed");
    const QString programDir
            = tree.filePath(installed ? QStringLiteral("usr/bin") : QStringLiteral("ostrelle"));
    QVERIFY(tree.mkpath(programDir));
    if (installed)
        QVERIFY(tree.mkpath(QStringLiteral("usr/lib/ostrelle/plugins")));
    const QString home = tree.filePath(QStringLiteral("home"));
    QVERIFY(tree.mkpath(QStringLiteral("home")));
    if (localInHome)
        QVERIFY(tree.mkpath(QStringLiteral("home/local")));
    // Only named, not created: the result is compared as text, so the folder need not exist.
    const QString data = tree.filePath(QStringLiteral("home/.local/share/ostrelle"));

    const QString workingDir = start == QLatin1String("home") ? home : programDir;
    const QString expectedFolder = expected == QLatin1String("data")
            ? data + QStringLiteral("/local")
            : (expected == QLatin1String("home") ? home : programDir) + QStringLiteral("/local");
    QCOMPARE(LocalStorage::folderFor(workingDir, programDir, data), expectedFolder);
}

void tst_Startup::installedProgramStoresInDataFolder()
{
    // The layout the package and `cmake --install` make, started from the menu: the working
    // directory is the home, which gets no "local" of its own.
    ProgramRun run(QStringLiteral(OSTRELLE_BIN), ProgramCopy::Installed);
    QVERIFY(run.isValid());
    // The page stores its item and then ends the program itself, so the test needs no signal other
    // than the exit.
    run.server().setPage("/main",
                         "<html><body><script>localStorage.setItem('kept', 'yes');"
                         "zel.quit();</script></body></html>");
    QVERIFY(run.writeConfig("/main"));
    const QString home = run.home();
    QProcess &program = run.process();
    run.prepare(program);
    program.setWorkingDirectory(home);
    program.start();
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QVERIFY2(run.waitForExit(), "still running after 60 s");
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!QFileInfo::exists(home + QStringLiteral("/local")), "a ~/local appeared");
    const QDir stored(home + QStringLiteral("/.local/share/ostrelle/local"));
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // The item's key after the origin's, its value with the engine's one-byte Latin-1 mark.
    const QDir database(stored.filePath(QStringLiteral("Local Storage/leveldb")));
    // Without its path the address ends after host and port, which is the form the database keys
    // use.
    const QByteArray origin = run.server().url("/").toString(QUrl::RemovePath).toUtf8();
    // The length is given because the text begins with a zero byte, where a plain conversion would
    // stop: two leading bytes and the four of "kept" make 6.
    QVERIFY2(storageHolds(database, '_' + origin + QByteArray("\0\1kept", 6)),
             qPrintable(database.path()));
    QVERIFY2(storageHolds(database, QByteArray("\1yes")), qPrintable(database.path()));
#else
    QVERIFY2(!stored.entryList({QStringLiteral("*.localstorage")}).isEmpty(),
             qPrintable(stored.path()));
#endif
#ifdef Q_OS_UNIX
    // It shares the folder of the cookie file, which is the user's alone.
    QCOMPARE(QFileInfo(stored.path()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
#endif
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Comes after the application object, which configureProcess takes, and before the tests. A
    // copy that ran the tests instead would start further copies of itself.
    if (qEnvironmentVariableIsSet(probeVariable)) {
        Startup::configureProcess(app);
        // Asking for the formats loads the plugins, so it has to follow configureProcess, which
        // sets the folders to search.
        if (QImageReader::supportedImageFormats().contains("ico"))
            std::printf("ico\n");
        for (const QSize &size : QApplication::windowIcon().availableSizes())
            std::printf("%dx%d\n", size.width(), size.height());
        // Finding no reader is not a failure of the probe: pluginFolders expects exit code 0 in
        // each row and judges by the printed lines.
        return 0;
    }
    tst_Startup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
