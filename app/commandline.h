#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>
#include <QVector>

// The program's own reading of its arguments, made before the application object exists so
// that --help and --version work without a display. The toolkit's own options are recognised
// and left in place for QApplication to take; anything else (a launcher's %U, a file, a
// launcher's own option) is named in a warning and ignored, so the program still starts.
class CommandLine
{
public:
    struct ToolkitOption
    {
        const char *name; // without the leading dash; "--name" is accepted as well
        bool takesValue; // the value is the next argument
        bool takesValueAfterEquals; // -name=value is accepted too
        bool windowSystemOnly; // taken by the X11 platform plugin, left alone by others
    };
    static QVector<ToolkitOption> toolkitOptions();

    explicit CommandLine(const QStringList &arguments); // arguments.first() is the program
    CommandLine(int argc, char **argv);

    // False for --help and --version: print and exit with exitStatus().
    bool startsProgram() const { return m_exitStatus < 0; }
    int exitStatus() const { return m_exitStatus; }
    QString output() const { return m_output; } // for standard output
    // One line for each argument that is ignored, for the log (lcApp).
    QStringList warnings() const { return m_warnings; }
    // -platform's value, and whether -display was given: what the toolkit will try to open.
    QString platform() const { return m_platform; }
    bool hasDisplayOption() const { return m_displayOption; }
    // Writes output() to standard output and returns exitStatus().
    int finish() const;

    static QString helpText();
    static QString versionText();

private:
    void ignore(const QString &message);

    int m_exitStatus = -1;
    QString m_output;
    QStringList m_warnings;
    QString m_platform;
    bool m_displayOption = false;
};

#endif // COMMANDLINE_H
