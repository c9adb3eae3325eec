#pragma once

#include "emulatorconfig.h"

#include <QThread>
#include <QUrl>

class EmulatorServer;

// Runs an EmulatorServer on a thread of its own inside the test process, so that the code under
// test may block its thread in nested event loops while the emulator keeps answering. Every call
// blocks until the server's thread has done the work.
class EmulatorRunner
{
public:
    explicit EmulatorRunner(const EmulatorConfig &config = EmulatorConfig());
    ~EmulatorRunner(); // stops and joins

    bool start(QString *error = nullptr); // blocks until listening (or failed)
    void stop(); // stops listening; the server keeps operations, keys and journal
    bool restart(QString *error = nullptr); // listens again on the same port

    quint16 port() const { return m_port; }
    QUrl apiUrl() const { return m_url; }
    EmulatorConfig config() const { return m_config; }
    // Only for the server's thread-safe queries (operationCount, journal, queueScenario, ...).
    EmulatorServer *server() const { return m_server; }

private:
    EmulatorConfig m_config;
    QThread m_thread;
    QObject *m_context = nullptr; // lives in m_thread, target of the blocking calls
    EmulatorServer *m_server = nullptr;
    quint16 m_port = 0;
    QUrl m_url;
};
