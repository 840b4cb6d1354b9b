/*
 * Runs a copied program with its home, XDG and runtime folders redirected to one temporary folder
 * and its index pointing at the local HTTP server. The usual order is writeConfig(), start(),
 * waitForExit(), after which firstRequestCookies() reads what the server recorded.
 */
#include "programrun.h"

#include "support/testsecrets.h"

#include <QSignalSpy>

ProgramRun::ProgramRun(const QString &binary, ProgramCopy::Layout layout) : m_copy(binary, layout)
{
    const QString home = m_home.path();
    m_environment = QProcessEnvironment::systemEnvironment();
    // The test's own platform (QtWebEngine's tests run on an X display), offscreen otherwise.
    if (!m_environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // QSignalSpy in waitForExit() needs this type registered to record the arguments of
    // finished().
    qRegisterMetaType<QProcess::ExitStatus>();
}

bool ProgramRun::writeConfig(const QByteArray &startPath, const QByteArray &zelLines) const
{
    // Non-empty zelLines must end in a newline, or "index=" would be joined to their last line.
    return m_copy.writeConfig("[zel]\n" + zelLines + "index=" + m_server.url(startPath).toEncoded()
                              + "\n" + TestSecrets::configBlock());
}

void ProgramRun::prepare(QProcess &process, const QString &program) const
{
    process.setProcessEnvironment(m_environment);
    process.setWorkingDirectory(m_copy.folder());
    process.setProgram(program.isEmpty() ? m_copy.program() : program);
}

bool ProgramRun::start(const QString &program)
{
    // Cleared before the launch, so firstRequestCookies() cannot pick up a request from an earlier
    // run.
    m_server.clearRequests();
    prepare(m_process, program);
    m_process.start();
    return m_process.waitForStarted();
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    // A process that has already ended emits no further finished(), so waiting for it would use up
    // the whole timeout.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    // The server lives in this thread: wait in the event loop, not in waitForFinished().
    QSignalSpy finished(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    if (finished.wait(timeoutMs))
        return true;
    m_process.kill();
    m_process.waitForFinished();
    return false;
}

QByteArray ProgramRun::firstRequestCookies(const QByteArray &path) const
{
    const QList<HttpServer::Request> requests = m_server.requestsFor(path);
    // The marker tells a missing request from one that came without cookies, which gives an empty
    // array.
    return requests.isEmpty() ? QByteArray("<no request>") : requests.first().header("cookie");
}
