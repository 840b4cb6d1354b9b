#include "app/commandline.h"
#include "support/httpserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// With this set, main() only builds the application object from its arguments and prints
// what the toolkit left of them, one per line.
const char probeVariable[] = "ZEL_TOOLKIT_PROBE";

const QString help = QStringLiteral("@help");
const QString version = QStringLiteral("@version");

QString errorLine(const QString &message)
{
    return QStringLiteral("ostrelle: %1 (see ostrelle --help)\n").arg(message);
}

// A process environment in which a program that builds a QApplication cannot reach any
// display and aborts.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

} // namespace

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
    void realProgramHandsToolkitOptionsOn();
};

void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status"); // -1: the program starts
    QTest::addColumn<QString>("output"); // "@help", "@version" or empty
    QTest::addColumn<QString>("error");

    const QString none;
    QTest::newRow("no-arguments") << QStringList() << -1 << none << none;
    QTest::newRow("help") << QStringList {"--help"} << 0 << help << none;
    QTest::newRow("help-short") << QStringList {"-h"} << 0 << help << none;
    QTest::newRow("help-windows-form") << QStringList {"-?"} << 0 << help << none;
    QTest::newRow("version") << QStringList {"--version"} << 0 << version << none;
    QTest::newRow("version-short") << QStringList {"-v"} << 0 << version << none;
    QTest::newRow("help-wins-over-version")
            << QStringList {"--version", "--help"} << 0 << help << none;
    QTest::newRow("toolkit-options-before-help")
            << QStringList {"-platform", "offscreen", "-style=fusion", "--help"} << 0 << help
            << none;
    QTest::newRow("toolkit-options")
            << QStringList {"-platform",         "offscreen",     "--style", "fusion",   "-reverse",
                            "-stylesheet=a.qss", "-qwindowtitle", "T",       "-session", "s1"}
            << -1 << none << none;
    QTest::newRow("x11-toolkit-options")
            << QStringList {"-display", ":0", "-geometry", "800x600+0+0", "-nograb", "-name", "n"}
            << -1 << none << none;
    // Qt takes the next argument as the value whatever it looks like.
    QTest::newRow("value-looking-like-an-option")
            << QStringList {"-qwindowtitle", "--help"} << -1 << none << none;

    QTest::newRow("unknown-long") << QStringList {"--bogus"} << 2 << none
                                  << errorLine("unknown option '--bogus'");
    QTest::newRow("unknown-short")
            << QStringList {"-x"} << 2 << none << errorLine("unknown option '-x'");
    QTest::newRow("three-dashes") << QStringList {"---style", "fusion"} << 2 << none
                                  << errorLine("unknown option '---style'");
    // Qt ignores these forms, so they would pass silently.
    QTest::newRow("equals-form-qt-ignores") << QStringList {"-platform=offscreen"} << 2 << none
                                            << errorLine("unknown option '-platform=offscreen'");
    QTest::newRow("flag-with-value")
            << QStringList {"-reverse=1"} << 2 << none << errorLine("unknown option '-reverse=1'");
    QTest::newRow("missing-value") << QStringList {"-style", "fusion", "-platform"} << 2 << none
                                   << errorLine("option '-platform' needs a value");
    QTest::newRow("url-argument") << QStringList {"http://127.0.0.1/"} << 2 << none
                                  << errorLine("unexpected argument 'http://127.0.0.1/'");
    QTest::newRow("lone-dash") << QStringList {"-"} << 2 << none
                               << errorLine("unexpected argument '-'");
    QTest::newRow("after-double-dash") << QStringList {"--", "--help"} << 2 << none
                                       << errorLine("unexpected argument '--help'");
    QTest::newRow("error-wins-over-help") << QStringList {"--help", "--bogus"} << 2 << none
                                          << errorLine("unknown option '--bogus'");
    QTest::newRow("non-ascii-argument") << QStringList {QStringLiteral("--标题")} << 2 << none
                                        << errorLine(QStringLiteral("unknown option '--标题'"));
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, error);

    arguments.prepend(QStringLiteral("/opt/ostrelle/bin/ostrelle"));
    const CommandLine commandLine(arguments);
    QCOMPARE(commandLine.startsProgram(), status < 0);
    QCOMPARE(commandLine.exitStatus(), status);
    const QString expectedOutput = output == help ? CommandLine::helpText()
            : output == version                   ? CommandLine::versionText()
                                                  : QString();
    QCOMPARE(commandLine.output(), expectedOutput);
    QCOMPARE(commandLine.error(), error);
}

void tst_CommandLine::versionText()
{
    // Operators compare it with the package version.
    QCOMPARE(CommandLine::versionText(),
             QStringLiteral("ostrelle " OSTRELLE_VERSION " (Qt %1)\n").arg(qVersion()));
    const QString text = CommandLine::helpText();
    QVERIFY2(text.startsWith(QStringLiteral("Usage: ostrelle [options]\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("--version"))
                     && text.contains(QStringLiteral("-platform")),
             qPrintable(text));
}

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
        const QString value = values.value(name, QStringLiteral("x"));
        QStringList arguments {QLatin1Char('-') + name};
        if (option.takesValue)
            arguments.append(value);
        QTest::newRow(option.name) << arguments;
        QTest::addRow("--%s", option.name)
                << QStringList {QLatin1Char('-') + arguments.first()} + arguments.mid(1);
        if (option.takesValueAfterEquals)
            QTest::addRow("%s=", option.name)
                    << QStringList {QLatin1Char('-') + name + QLatin1Char('=') + value};
    }
}

void tst_CommandLine::toolkitTakesWhatPassesThrough()
{
    // Whatever the program lets through must be taken by Qt, or it would be ignored silently.
    QFETCH(QStringList, arguments);
    QVERIFY(CommandLine(QStringList {QStringLiteral("ostrelle")} + arguments).startsProgram());

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(probeVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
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
    QTest::newRow("unknown-option")
            << QStringList {"--bogus"} << 2 << QString() << errorLine("unknown option '--bogus'");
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
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(err));
    QCOMPARE(program.exitCode(), status);
    const QString expectedOutput = output == help ? CommandLine::helpText()
            : output == version                   ? CommandLine::versionText()
                                                  : QString();
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()), expectedOutput);
    QCOMPARE(err, error);
}

void tst_CommandLine::realProgramHandsToolkitOptionsOn()
{
    // Without a display the program runs only if -platform reaches Qt.
    HttpServer server;
    server.setPage("/main",
                   "<html><body onload=\"new Image().src = '/loaded';\">start</body>"
                   "</html>");
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    const QString binary = programDir.filePath(QStringLiteral("ostrelle"));
    QVERIFY(QFile::copy(QStringLiteral(OSTRELLE_BIN), binary));
    QVERIFY(QFile::link(QFileInfo(QStringLiteral(OSTRELLE_BIN)).absolutePath()
                                + QStringLiteral("/plugins"),
                        programDir.filePath(QStringLiteral("plugins"))));
    QFile config(programDir.filePath(QStringLiteral("zel_config")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[zel]\nindex=" + server.url("/main").toEncoded() + "\n");
    config.close();

    QProcess program;
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("HOME"), programDir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), programDir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), programDir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), programDir.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(programDir.path());
    program.start(binary,
                  {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                   QStringLiteral("-style"), QStringLiteral("fusion")});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto stopIt = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor("/loaded").isEmpty()
                                     || program.state() == QProcess::NotRunning,
                             20000);
    QVERIFY2(!server.requestsFor("/loaded").isEmpty(),
             qPrintable(QStringLiteral("the start page never loaded (exit code %1): %2")
                                .arg(program.exitCode())
                                .arg(QString::fromLocal8Bit(
                                        program.readAllStandardError().right(2000)))));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(probeVariable)) {
        QApplication app(argc, argv);
        for (int i = 1; i < argc; ++i)
            std::printf("%s\n", argv[i]);
        return 0;
    }
    QApplication app(argc, argv);
    tst_CommandLine test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commandline.moc"
