#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

#include "support/httpserver.h"
#include "support/programcopy.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// The real program as a test starts it: a copy of the built binary in a folder of its own
// (ProgramCopy), a temporary home for everything it writes, an HTTP server on 127.0.0.1 for its
// start page, and the process. The home and the server outlive the runs, so one object can
// start the program again and see what the last run left behind. The process goes first on
// teardown (killed if it still runs).
class ProgramRun
{
public:
    // `binary` is the built program (OSTRELLE_BIN), copied in `layout`.
    explicit ProgramRun(const QString &binary, ProgramCopy::Layout layout = ProgramCopy::OwnFolder);

    // The copy and the home folder exist.
    bool isValid() const { return m_copy.isValid() && m_home.isValid(); }
    const ProgramCopy &copy() const { return m_copy; }
    QString home() const { return m_home.path(); }
    HttpServer &server() { return m_server; }
    const HttpServer &server() const { return m_server; }
    QProcess &process() { return m_process; }

    // zel_config beside the copy: [zel] with `zelLines` (e.g. "title=...\n"), `index` on this
    // server's `startPath`, then throwaway [secrets].
    bool writeConfig(const QByteArray &startPath, const QByteArray &zelLines = QByteArray()) const;

    // What every run gets (and the test may change before start()): the offscreen platform,
    // HOME, the XDG folders and the runtime folder (where the one-shell lock lives) in the home.
    QProcessEnvironment &environment() { return m_environment; }
    // Sets up `process` to run `program` (the copy when empty) in the copy's folder with the
    // environment, without starting it: for a second process beside the first.
    void prepare(QProcess &process, const QString &program = QString()) const;
    // Forgets the server's requests of earlier runs and starts `program` (the copy when empty);
    // false when it did not start. The program's error output goes to the test's.
    bool start(const QString &program = QString());
    // Waits for the process to end, serving its requests meanwhile; false, and the process
    // killed, when it is still running after `timeoutMs`.
    bool waitForExit(int timeoutMs = 60000);
    // The Cookie header of this run's first request for `path` ("<no request>" when none came).
    QByteArray firstRequestCookies(const QByteArray &path = "/") const;

private:
    ProgramCopy m_copy;
    QTemporaryDir m_home;
    HttpServer m_server;
    QProcessEnvironment m_environment;
    QProcess m_process;
};

#endif // PROGRAMRUN_H
