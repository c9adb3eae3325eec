#pragma once

#include "httprequestparser.h"
#include "replyplan.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;
class ServiceHandler;

// One accepted connection: reads one request (in as many segments as it comes), asks the handler
// for a plan and carries it out on the socket, including the faults that must be real socket
// behaviour: silence for a while, a reset with RST, a close without reply, a byte-by-byte drip.
// Deletes itself when the peer goes away.
class EmulatorConnection : public QObject
{
    Q_OBJECT
public:
    EmulatorConnection(QTcpSocket *socket, ServiceHandler *handler, QObject *parent);

    // Drops the connection at once (the server is stopping).
    void abort();

private:
    void onReadyRead();
    void onGone();
    void deliver();
    void dripNextByte();
    void resetNow();

    QTcpSocket *m_socket;
    ServiceHandler *m_handler;
    HttpRequestParser m_parser;
    ReplyPlan m_plan;
    QByteArray m_out;
    int m_dripPos = 0;
    bool m_continueSent = false;
    bool m_handled = false;
    QTimer m_timer;
};
