#include "commandline.h"

#include "config/zelconfig.h"

#include <cstdio>

namespace {

const char programName[] = "ostrelle";

// The match is exact and case-sensitive, on a name without dashes. The result points into the
// caller's list, so that list must outlive it; a temporary passed here would leave it dangling.
const CommandLine::ToolkitOption *findToolkitOption(const QVector<CommandLine::ToolkitOption> &all,
                                                    const QString &name)
{
    for (const CommandLine::ToolkitOption &option : all) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

} // namespace

// The flags follow the order of ToolkitOption's fields. With style both "-style fusion" and
// "-style=fusion" are known; with platform only "-platform xcb" is, and "-platform=xcb" draws a
// warning.
QVector<CommandLine::ToolkitOption> CommandLine::toolkitOptions()
{
    // Those that Qt 5.15's QGuiApplication, QApplication and xcb plugin take out of argv.
    return {
            {"platform", true, false, false},
            {"platformpluginpath", true, false, false},
            {"platformtheme", true, false, false},
            {"plugin", true, false, false},
            {"qwindowgeometry", true, false, false},
            {"qwindowicon", true, false, false},
            {"qwindowtitle", true, false, false},
            {"session", true, false, false},
            {"reverse", false, false, false},
            {"qmljsdebugger", true, true, false},
            {"style", true, true, false},
            {"stylesheet", true, true, false},
            {"widgetcount", false, false, false},
            {"testability", false, false, false},
            {"display", true, false, true},
            {"geometry", true, false, true},
            {"name", true, false, true},
            {"title", true, false, true},
            {"visual", true, false, true},
            {"nograb", false, false, true},
            {"dograb", false, false, true},
    };
}

CommandLine::CommandLine(int argc, char **argv)
    : CommandLine([argc, argv] {
          // Copies the arguments and leaves argv as it is, so QApplication still finds its own
          // options there.
          QStringList arguments;
          for (int i = 0; i < argc; ++i)
              arguments.append(QString::fromLocal8Bit(argv[i]));
          return arguments;
      }())
{
}

CommandLine::CommandLine(const QStringList &arguments)
{
    const QVector<ToolkitOption> toolkit = toolkitOptions();
    bool help = false;
    bool version = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // "--" ends nothing for Qt, which takes its options after it too.
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-'))
            || argument == QLatin1String("--")) {
            // The program opens only the configured start page: a URL or file is not opened.
            ignore(QStringLiteral("ignoring argument '%1'").arg(argument));
            continue;
        }
        // Compared with the dashes still on, so "-help" is no request for help: it goes on to the
        // lookup and is warned about as unknown.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")
            || argument == QLatin1String("-?")) {
            help = true;
            continue;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            version = true;
            continue;
        }
        const QString body = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const int equals = body.indexOf(QLatin1Char('='));
        // Without "=" the index is -1, and left(-1) gives the whole body. "--style=fusion" gives
        // the body "style=fusion", index 5 and the name "style".
        const ToolkitOption *option = findToolkitOption(toolkit, body.left(equals));
        // Qt leaves forms it does not know in argv and ignores them: say so, so a mistyped
        // option never passes silently.
        if (!option || (equals >= 0 && !option->takesValueAfterEquals)) {
            ignore(QStringLiteral("ignoring unknown option '%1'").arg(argument));
            // Only this argument is skipped. A value after an unknown option is read on its own
            // next, so "-foo bar" gives two warnings.
            continue;
        }
        // For "-platform xcb" at i = 1, the index moves to 2, "xcb" is stored and the loop goes on
        // at 3. "-platform --help" therefore asks for no help. If the option is repeated, the last
        // platform wins.
        if (option->takesValue && equals < 0) {
            if (i + 1 >= arguments.size()) {
                ignore(QStringLiteral("ignoring option '%1', which needs a value").arg(argument));
                continue;
            }
            ++i; // taken as it stands, as Qt does, even when it starts with a dash
            if (body == QLatin1String("platform"))
                m_platform = arguments.at(i);
            else if (body == QLatin1String("display"))
                m_displayOption = true;
        }
    }
    // Decided after the loop, so help wins over version in either order and every ignored argument
    // still gets its warning. With neither, the status stays -1, which startsProgram() takes as a
    // normal start.
    if (help) {
        m_exitStatus = 0;
        m_output = helpText();
    } else if (version) {
        m_exitStatus = 0;
        m_output = versionText();
    }
}

void CommandLine::ignore(const QString &message)
{
    // Both values go in through one arg() call. Chained calls would also replace a "%2" that the
    // user's argument brought into the message.
    m_warnings.append(
            QStringLiteral("%1 (see %2 --help)").arg(message, QLatin1String(programName)));
}

int CommandLine::finish() const
{
    if (!m_output.isEmpty()) {
        // Converted to the locale's encoding, the reverse of how argv was read.
        std::fputs(m_output.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    return m_exitStatus;
}

QString CommandLine::helpText()
{
    // The constructor calls this before an application object exists, so nothing used here may
    // need one.
    const QString system = ZelConfig::systemFile();
    const QString programFile = system.isEmpty()
            ? QStringLiteral("  zel_config beside the program\n")
            : QStringLiteral("  zel_config beside the program, else %1\n").arg(system);
    return QStringLiteral("Usage: ostrelle [options]\n"
                          "\n"
                          "The desktop shell of the event-operations service: one browser window\n"
                          "on the service's start page, with the zel bridge, and an icon in the\n"
                          "notification area.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Print this help and exit.\n"
                          "  -v, --version  Print the version and exit.\n"
                          "\n"
                          "The toolkit's own options are passed on to Qt, among them\n"
                          "-platform NAME, -style NAME, -stylesheet FILE, -reverse,\n"
                          "-qwindowgeometry WxH+X+Y and, on X11, -display DISPLAY and\n"
                          "-geometry WxH+X+Y.\n"
                          "Any other argument (a file or an address that a launcher adds) is\n"
                          "ignored with a warning line: the program always opens its start page.\n"
                          "\n"
                          "Files:\n")
            + programFile
            + QStringLiteral("                 start page, trusted hosts and secrets\n"
                             "  zel_config in the working directory\n"
                             "                 the window title\n");
}

QString CommandLine::versionText()
{
    return QStringLiteral("%1 %2 (Qt %3, %4)\n")
            .arg(QLatin1String(programName), QStringLiteral(OSTRELLE_VERSION),
                 QLatin1String(qVersion()), QStringLiteral(OSTRELLE_ENGINE_TITLE));
}
