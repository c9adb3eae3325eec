/*
 * Keeps a server on a worker thread and drives it through blocking calls to a context object
 * living there. Callers must be on another thread, since such a call to one's own thread
 * deadlocks.
 */
#include "emulatorrunner.h"

#include "emulatorserver.h"

#include <QMetaObject>

EmulatorRunner::EmulatorRunner(const EmulatorConfig &config)
    : m_config(config)
    , m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("emulator"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_context, [this] { m_server = new EmulatorServer; }, Qt::BlockingQueuedConnection);
}

EmulatorRunner::~EmulatorRunner()
{
    // The server is deleted on its own thread, before quit(): once the event loop has ended, a
    // blocking call would never return.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_server;
            m_server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

bool EmulatorRunner::start(QString *error)
{
    bool ok = false;
    QString why;
    QMetaObject::invokeMethod(
        m_context, [this, &ok, &why] { ok = m_server->start(m_config, &why); },
        Qt::BlockingQueuedConnection);
    if (ok) {
        m_port = m_server->port();
        m_url = m_server->apiUrl();
    } else if (error) {
        *error = why;
    }
    return ok;
}

void EmulatorRunner::stop()
{
    QMetaObject::invokeMethod(
        m_context, [this] { m_server->stop(); }, Qt::BlockingQueuedConnection);
}

bool EmulatorRunner::restart(QString *error)
{
    stop();
    // The port is zero until a start has succeeded; after that the last one is kept.
    if (m_port != 0)
        m_config.port = m_port;
    return start(error);
}
