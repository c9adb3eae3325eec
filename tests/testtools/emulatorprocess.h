#pragma once

#include <QProcess>
#include <QStringList>
#include <QUrl>

// The yk-emulator program of the build tree as a child process, for tests that want the emulated
// service outside their own process (as the demo runs it). Arguments are those of the program.
class EmulatorProcess
{
public:
    explicit EmulatorProcess(const QStringList &arguments = QStringList());
    ~EmulatorProcess(); // stops the program if it still runs

    // Starts the program and waits (up to 30 s) for its "listening on <url>" line.
    bool start(QString *error = nullptr);
    // Sends SIGTERM and waits for the exit; returns the exit code, -1 if it had to be killed.
    int stop();

    QUrl apiUrl() const { return m_url; }
    static QString program();

private:
    QProcess m_process;
    QStringList m_arguments;
    QUrl m_url;
};
