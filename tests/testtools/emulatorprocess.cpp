/*
 * Runs the emulator as a child process and learns its address from its standard output. start()
 * reads lines until the address appears, and stop() asks the program to end, then kills it if that
 * fails. The destructor calls stop() too.
 */
#include "emulatorprocess.h"

#include <QElapsedTimer>

EmulatorProcess::EmulatorProcess(const QStringList &arguments)
    : m_arguments(arguments)
{
    // Standard error goes straight to the test's own, which leaves only standard output for
    // start() to read.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

EmulatorProcess::~EmulatorProcess()
{
    stop();
}

QString EmulatorProcess::program()
{
    return QStringLiteral(YK_EMULATOR_FILE);
}

bool EmulatorProcess::start(QString *error)
{
    m_process.start(program(), m_arguments);
    if (!m_process.waitForStarted(30000)) {
        if (error)
            *error = m_process.errorString();
        return false;
    }
    const QByteArray prefix = "listening on ";
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        // One read can bring several lines, so buffered ones are used up before waiting again.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(1000)) {
            if (m_process.state() == QProcess::NotRunning)
                break;
            continue;
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith(prefix)) {
            m_url = QUrl(QString::fromUtf8(line.mid(prefix.size())));
            return m_url.isValid();
        }
    }
    if (error)
        *error = QStringLiteral("yk-emulator did not report listening (exit code %1)")
                     .arg(m_process.exitCode());
    stop();
    return false;
}

int EmulatorProcess::stop()
{
    // A crash has no meaningful exit code, hence -1.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    if (m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit)
        return m_process.exitCode();
    m_process.kill();
    m_process.waitForFinished(30000);
    return -1;
}
