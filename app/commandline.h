#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>
#include <QVector>

// The program's own reading of its arguments, made before the application object exists so
// that --help, --version and a mistyped option work without a display. The toolkit's own
// options are recognised and left in place for QApplication to take.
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

    // False for --help, --version and usage errors: print and exit with exitStatus().
    bool startsProgram() const { return m_exitStatus < 0; }
    int exitStatus() const { return m_exitStatus; }
    QString output() const { return m_output; } // for standard output
    QString error() const { return m_error; } // one line for standard error
    // Writes output() and error() to their streams and returns exitStatus().
    int finish() const;

    static QString helpText();
    static QString versionText();

private:
    void fail(const QString &message);

    int m_exitStatus = -1;
    QString m_output;
    QString m_error;
};

#endif // COMMANDLINE_H
