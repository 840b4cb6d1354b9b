/*
 * Checks the program's command line handling at three depths. Table rows first go straight into
 * CommandLine, whose status, output and warnings are compared. This test binary then starts itself
 * again as a probe, to show that Qt takes the options CommandLine lets through. Last, the built
 * program at OSTRELLE_BIN runs as a child process with the display variables removed, and its
 * streams, exit and page requests are examined. The probe and the test run share one main(), which
 * chooses between them by an environment variable.
 */
#include "app/commandline.h"
#include "support/httpserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// With this set, main() only builds the application object from its arguments and prints
// what the toolkit left of them, one per line.
const char probeVariable[] = "ZEL_TOOLKIT_PROBE";

// Rows name a long expected text by one of these tokens, and the test slots swap it for what
// CommandLine returns at run time. The tables so need no edit when the help or version text
// changes.
const QString help = QStringLiteral("@help");
const QString version = QStringLiteral("@version");

// Adds the ending that every expected warning shares, so warningLine("ignoring argument '-'")
// gives "ignoring argument '-' (see ostrelle --help)".
QString warningLine(const QString &message)
{
    return QStringLiteral("%1 (see ostrelle --help)").arg(message);
}

// As Qt's default message pattern prints a line of the program's log category.
QString logged(const QString &line)
{
    // Carries no line end: one caller appends it, the other compares with lines already split at
    // it.
    return QStringLiteral("ostrelle.app: ") + line;
}

// A process environment in which a program that builds a QApplication cannot reach any
// display and aborts.
QProcessEnvironment withoutDisplay()
{
    // Starts from the full environment so that search paths and the like still reach the child;
    // only the display choice is taken out.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go as well: a value such as offscreen inherited from the test run
    // would let the child build its application object without a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row.
class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void versionText();
    void toolkitTakesWhatPassesThrough_data();
    void toolkitTakesWhatPassesThrough();
    void realProgramPrintsWithoutDisplay_data();
    void realProgramPrintsWithoutDisplay();
    void realProgramStarts_data();
    void realProgramStarts();
    void realProgramNamesMissingDisplay();
};

void tst_CommandLine::parse_data()
{
    // The values streamed into a row must match these columns in order and type, or Qt Test stops
    // with an assertion.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status"); // -1: the program starts
    QTest::addColumn<QString>("output"); // "@help", "@version" or empty
    QTest::addColumn<QStringList>("warnings");

    const QString none;
    const QStringList quiet;
    QTest::newRow("no-arguments") << QStringList() << -1 << none << quiet;
    QTest::newRow("help") << QStringList {"--help"} << 0 << help << quiet;
    QTest::newRow("help-short") << QStringList {"-h"} << 0 << help << quiet;
    QTest::newRow("help-windows-form") << QStringList {"-?"} << 0 << help << quiet;
    QTest::newRow("version") << QStringList {"--version"} << 0 << version << quiet;
    QTest::newRow("version-short") << QStringList {"-v"} << 0 << version << quiet;
    // --version stands first here, so the row shows that help is preferred whatever the order.
    QTest::newRow("help-wins-over-version")
            << QStringList {"--version", "--help"} << 0 << help << quiet;
    // offscreen belongs to -platform and must not be reported as a stray argument, while
    // -style=fusion brings its value along. Neither keeps --help from being found.
    QTest::newRow("toolkit-options-before-help")
            << QStringList {"-platform", "offscreen", "-style=fusion", "--help"} << 0 << help
            << quiet;
    // Mixes one and two dashes, a flag without a value, and values given after "=" or as the next
    // argument. No warnings means each separate value was consumed together with its option.
    QTest::newRow("toolkit-options")
            << QStringList {"-platform",         "offscreen",     "--style", "fusion",   "-reverse",
                            "-stylesheet=a.qss", "-qwindowtitle", "T",       "-session", "s1"}
            << -1 << none << quiet;
    // The table for the probe leaves out options that only a window system plugin takes, so
    // options of that kind are checked here, by parsing alone.
    QTest::newRow("x11-toolkit-options")
            << QStringList {"-display", ":0", "-geometry", "800x600+0+0", "-nograb", "-name", "n"}
            << -1 << none << quiet;
    // Qt takes the next argument as the value whatever it looks like.
    QTest::newRow("value-looking-like-an-option")
            << QStringList {"-qwindowtitle", "--help"} << -1 << none << quiet;

    // Whatever a launcher adds is named and ignored; the program starts all the same.
    QTest::newRow("unknown-long") << QStringList {"--bogus"} << -1 << none
                                  << QStringList {warningLine("ignoring unknown option '--bogus'")};
    QTest::newRow("unknown-short") << QStringList {"-x"} << -1 << none
                                   << QStringList {warningLine("ignoring unknown option '-x'")};
    // Three dashes do not make the known option -style, so fusion is not taken as its value and
    // gets a warning of its own. Warnings come in the order of the arguments.
    QTest::newRow("three-dashes") << QStringList {"---style", "fusion"} << -1 << none
                                  << QStringList {warningLine("ignoring unknown option '---style'"),
                                                  warningLine("ignoring argument 'fusion'")};
    // Qt ignores these forms, so they would pass silently.
    QTest::newRow("equals-form-qt-ignores")
            << QStringList {"-platform=offscreen"} << -1 << none
            << QStringList {warningLine("ignoring unknown option '-platform=offscreen'")};
    // -reverse is known, but as a flag; with a value attached the whole argument counts as
    // unknown.
    QTest::newRow("flag-with-value")
            << QStringList {"-reverse=1"} << -1 << none
            << QStringList {warningLine("ignoring unknown option '-reverse=1'")};
    // Only the last option lacks its value, so only it is named; -style fusion before it is
    // accepted silently.
    QTest::newRow("missing-value")
            << QStringList {"-style", "fusion", "-platform"} << -1 << none
            << QStringList {warningLine("ignoring option '-platform', which needs a value")};
    QTest::newRow("menu-entry-url")
            << QStringList {"http://127.0.0.1/"} << -1 << none
            << QStringList {warningLine("ignoring argument 'http://127.0.0.1/'")};
    // A path with a space is one argument and is quoted whole in one warning, not split at the
    // space.
    QTest::newRow("shortcut-with-files")
            << QStringList {"/home/u/a report.xlsx", "b.txt"} << -1 << none
            << QStringList {warningLine("ignoring argument '/home/u/a report.xlsx'"),
                            warningLine("ignoring argument 'b.txt'")};
    // A single dash has no option name after it, so it is reported as an argument and not as an
    // unknown option.
    QTest::newRow("lone-dash") << QStringList {"-"} << -1 << none
                               << QStringList {warningLine("ignoring argument '-'")};
    // Qt takes its options after "--" all the same.
    QTest::newRow("double-dash") << QStringList {"--", "-reverse"} << -1 << none
                                 << QStringList {warningLine("ignoring argument '--'")};
    // Parsing goes on after --help: the answer is still the help text with status 0, and the later
    // unknown option is still named.
    QTest::newRow("help-still-answered")
            << QStringList {"--help", "--bogus"} << 0 << help
            << QStringList {warningLine("ignoring unknown option '--bogus'")};
    // The characters must come through into the warning unchanged, not escaped or replaced.
    QTest::newRow("non-ascii-argument")
            << QStringList {QStringLiteral("--标题")} << -1 << none
            << QStringList {warningLine(QStringLiteral("ignoring unknown option '--标题'"))};
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QStringList, warnings);

    // The list has the shape of argv, with the program's path first. The no-arguments row expects
    // no warning, so this first element must not be reported as a stray argument.
    arguments.prepend(QStringLiteral("/opt/ostrelle/bin/ostrelle"));
    const CommandLine commandLine(arguments);
    // Ties the two accessors together: a negative status goes with a program that starts, and 0
    // with one that only prints and ends.
    QCOMPARE(commandLine.startsProgram(), status < 0);
    QCOMPARE(commandLine.exitStatus(), status);
    // Rows without a token expect no output at all, which is what a starting program must give.
    const QString expectedOutput = output == help ? CommandLine::helpText()
            : output == version                   ? CommandLine::versionText()
                                                  : QString();
    QCOMPARE(commandLine.output(), expectedOutput);
    QCOMPARE(commandLine.warnings(), warnings);
}

// The version line is compared whole. The macros are joined into the literal at compile time,
// while %1 is filled with qVersion(), the Qt library loaded at run time.
void tst_CommandLine::versionText()
{
    // Operators compare it with the package version, and tell the two builds apart by it.
    QCOMPARE(CommandLine::versionText(),
             QStringLiteral("ostrelle " OSTRELLE_VERSION " (Qt %1, " OSTRELLE_ENGINE_TITLE ")\n")
                     .arg(qVersion()));
    // Of the help text only the usage line and two option names are pinned, one of the program's
    // own and one of the toolkit's, so the rest can be reworded freely.
    const QString text = CommandLine::helpText();
    QVERIFY2(text.startsWith(QStringLiteral("Usage: ostrelle [options]\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("--version"))
                     && text.contains(QStringLiteral("-platform")),
             qPrintable(text));
}

// Builds the rows from CommandLine::toolkitOptions() itself, so an option added there is tried
// against Qt without a change here. An option gives two rows, with one dash and with two, and a
// third if it takes its value after "=".
void tst_CommandLine::toolkitTakesWhatPassesThrough_data()
{
    QTest::addColumn<QStringList>("arguments");

    // Values the toolkit accepts without side effects under the offscreen platform.
    const QHash<QString, QString> values {{"platform", "offscreen"},
                                          {"style", "fusion"},
                                          {"qwindowgeometry", "200x100+0+0"},
                                          {"stylesheet", "missing.qss"}};
    for (const CommandLine::ToolkitOption &option : CommandLine::toolkitOptions()) {
        if (option.windowSystemOnly)
            continue; // only the X11 plugin takes these
        const QString name = QLatin1String(option.name);
        // An option that is not in the table above gets "x"; for a flag the value is worked out
        // but not used.
        const QString value = values.value(name, QStringLiteral("x"));
        QStringList arguments {QLatin1Char('-') + name};
        if (option.takesValue)
            arguments.append(value);
        QTest::newRow(option.name) << arguments;
        // Puts a second dash before the first argument and keeps the rest: {"-style", "fusion"}
        // becomes {"--style", "fusion"}. For a flag mid(1) is empty.
        QTest::addRow("--%s", option.name)
                << QStringList {QLatin1Char('-') + arguments.first()} + arguments.mid(1);
        // Here the value is part of the same argument, as in -style=fusion, so the list has a
        // single element.
        if (option.takesValueAfterEquals)
            QTest::addRow("%s=", option.name)
                    << QStringList {QLatin1Char('-') + name + QLatin1Char('=') + value};
    }
}

// Runs in two halves: CommandLine must let the arguments through, then a child that builds a
// QApplication from the same arguments must have none of them left.
void tst_CommandLine::toolkitTakesWhatPassesThrough()
{
    // Whatever the program lets through must be taken by Qt, or it would be ignored silently.
    QFETCH(QStringList, arguments);
    QVERIFY(CommandLine(QStringList {QStringLiteral("ostrelle")} + arguments).startsProgram());

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the child into the probe branch of main(). Without it the child would run this whole
    // test again and start further children. Only the presence of the variable counts, not its
    // value.
    env.insert(QLatin1String(probeVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(probe.waitForFinished(30000));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    // The probe does not print the program name, so empty output means that Qt removed each
    // argument it was given.
    const QByteArray left = probe.readAllStandardOutput();
    QVERIFY2(left.isEmpty(),
             qPrintable(QStringLiteral("Qt left: ") + QString::fromLocal8Bit(left)));
}

void tst_CommandLine::realProgramPrintsWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");

    QTest::newRow("help") << QStringList {"--help"} << 0 << help << QString();
    QTest::newRow("version") << QStringList {"--version"} << 0 << version << QString();
    // The help text goes to standard output and the warning to standard error. The line end is
    // included because the whole of standard error is compared.
    QTest::newRow("help-with-launcher-argument")
            << QStringList {"--help", "%U"} << 0 << help
            << logged(warningLine("ignoring argument '%U'")) + QLatin1Char('\n');
}

void tst_CommandLine::realProgramPrintsWithoutDisplay()
{
    // No display at all: a program that made its application object here would abort.
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, error);

    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    program.start(QStringLiteral(OSTRELLE_BIN), arguments);
    QVERIFY(program.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // An abort in the toolkit shows up as a crash exit; standard error is read beforehand so that
    // the failure message can show the reason.
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(err));
    QCOMPARE(program.exitCode(), status);
    const QString expectedOutput = output == help ? CommandLine::helpText()
            : output == version                   ? CommandLine::versionText()
                                                  : QString();
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()), expectedOutput);
    // An exact comparison, so the rows with an empty string also demand that nothing else, such as
    // a toolkit message, is printed.
    QCOMPARE(err, error);
}

void tst_CommandLine::realProgramStarts_data()
{
    // After the toolkit options: the test's own platform (with -display on xcb), -style fusion.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("toolkit-options") << QStringList() << QStringList();
    // What menu entries, shortcuts and launchers add: named once each, the window comes all
    // the same.
    QTest::newRow("launcher-arguments")
            << QStringList {"%U", "http://127.0.0.1:1/other", "--launcher-option", "a file.txt"}
            << QStringList {warningLine("ignoring argument '%U'"),
                            warningLine("ignoring argument 'http://127.0.0.1:1/other'"),
                            warningLine("ignoring unknown option '--launcher-option'"),
                            warningLine("ignoring argument 'a file.txt'")};
}

void tst_CommandLine::realProgramStarts()
{
    // Without a display the program runs only if the toolkit options reach Qt. The platform is
    // the test's own: offscreen needs no display at all, and xcb (QtWebEngine draws nothing
    // offscreen) finds its X server only through -display.
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, warnings);
    HttpServer server;
    // The page requests /loaded from its onload handler, so that request proves the page was
    // rendered far enough to run script, not merely fetched.
    server.setPage("/main",
                   "<html><body onload=\"new Image().src = '/loaded';\">start</body>"
                   "</html>");
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    const QString binary = programDir.filePath(QStringLiteral("ostrelle"));
    // The program runs as a copy in a directory of its own, where a configuration can be put
    // beside it; its plugins are linked in from beside the original.
    QVERIFY(QFile::copy(QStringLiteral(OSTRELLE_BIN), binary));
    QVERIFY(QFile::link(QFileInfo(QStringLiteral(OSTRELLE_BIN)).absolutePath()
                                + QStringLiteral("/plugins"),
                        programDir.filePath(QStringLiteral("plugins"))));
    QFile config(programDir.filePath(QStringLiteral("zel_config")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[zel]\nindex=" + server.url("/main").toEncoded() + "\n");
    // Closing writes out the buffered text, which has to be on disk before the program starts and
    // reads it.
    config.close();

    QProcess program;
    QProcessEnvironment env = withoutDisplay();
    // Home, data, cache and configuration all point into the temporary directory, so the run
    // neither reads nor changes the user's own files and leaves nothing behind.
    env.insert(QStringLiteral("HOME"), programDir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), programDir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), programDir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), programDir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), programDir.path());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(programDir.path());
    const QString platform = QGuiApplication::platformName();
    QStringList toolkit {QStringLiteral("-platform"), platform};
    if (platform == QLatin1String("xcb")) {
        // Read from the test's own environment, since the child's copy has already lost DISPLAY.
        // The value reaches the child only as the -display argument.
        const QString display = qEnvironmentVariable("DISPLAY");
        QVERIFY2(!display.isEmpty(), "the test runs on xcb without DISPLAY");
        toolkit << QStringLiteral("-display") << display;
    }
    toolkit << QStringLiteral("-style") << QStringLiteral("fusion");
    program.start(binary, toolkit + arguments);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // The QVERIFY and QFAIL macros leave the slot by returning, so the child is stopped here on
    // each early exit. The guard is declared after the process and therefore runs before the
    // QProcess is destroyed.
    const auto stopIt = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });
    // Also stops waiting when the program ends, so a failed start does not cost the full 20
    // seconds. The macro processes events meanwhile, which the process state needs to be kept up
    // to date.
    QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor("/loaded").isEmpty()
                                     || program.state() == QProcess::NotRunning,
                             20000);
    // The wait can end for either reason, so this finds out which. Only the last 2000 bytes of
    // standard error are shown, where the cause is most likely to stand.
    if (server.requestsFor("/loaded").isEmpty()) {
        QFAIL(qPrintable(
                QStringLiteral("the start page never loaded (exit code %1): %2")
                        .arg(program.exitCode())
                        .arg(QString::fromLocal8Bit(program.readAllStandardError().right(2000)))));
    }
    // Only the start page was asked for.
    QCOMPARE(server.requestsFor("/other").size(), 0);
    // Asks the program to end instead of killing it; how it exits is not checked, only that it
    // does so within 10 seconds. Standard error is complete by then.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    const QStringList lines
            = QString::fromLocal8Bit(program.readAllStandardError()).split(QLatin1Char('\n'));
    // Other output may stand between the warnings, so lines are counted one by one; exactly one
    // match rules out both a missing and a repeated warning.
    for (const QString &warning : qAsConst(warnings))
        QVERIFY2(lines.count(logged(warning)) == 1, qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_CommandLine::realProgramNamesMissingDisplay()
{
    // Qt's own abort advises reinstalling the program; one line before it says what is missing.
    QProcess program;
    QProcessEnvironment env = withoutDisplay();
    QTemporaryDir home;
    QVERIFY(home.isValid());
    env.insert(QStringLiteral("HOME"), home.path());
    // With WAYLAND_DISPLAY unset a Wayland client still tries the socket wayland-0 in this
    // directory, so an empty one keeps a running session from being found.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(OSTRELLE_BIN), QStringList());
    QVERIFY(program.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // Accepts an abort as well as an ordinary exit with a nonzero code; only a successful end is
    // wrong here.
    QVERIFY2(program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0,
             qPrintable(err));
    // The line must be the very first output, ahead of whatever Qt prints before it gives up.
    QVERIFY2(err.startsWith(
                     QStringLiteral("ostrelle.app: no X display to open the window on (DISPLAY "
                                    "is not set): start it in a desktop session\n")),
             qPrintable(err));
}

// Written out instead of QTEST_MAIN because the probe has to be handled before Qt Test sees the
// arguments.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(probeVariable)) {
        // QApplication takes argc by reference and removes the arguments it recognises from argv,
        // so the loop after it sees only what Qt did not take.
        QApplication app(argc, argv);
        for (int i = 1; i < argc; ++i)
            std::printf("%s\n", argv[i]);
        return 0;
    }
    QApplication app(argc, argv);
    tst_CommandLine test;
    // QTEST_MAIN would do this too: it records the source directory, which Qt Test uses to find
    // test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commandline.moc"
