/*
 * Turns each accepted descriptor into a socket object and queues it for nextPendingConnection(),
 * choosing TLS or plain by the mode set at that moment.
 */
#include "emulatorlistener.h"

#include <QSslSocket>

EmulatorListener::EmulatorListener(QObject *parent)
    : QTcpServer(parent)
{ }

void EmulatorListener::incomingConnection(qintptr descriptor)
{
    if (!m_useTls) {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        addPendingConnection(socket);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Must be set before the handshake starts, which uses this certificate and key.
    socket->setSslConfiguration(m_tls);
    socket->startServerEncryption();
    addPendingConnection(socket);
}
