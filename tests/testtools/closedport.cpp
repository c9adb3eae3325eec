/*
 * Asks the system for a free loopback port, then releases it.
 */
#include "closedport.h"

#include <QTcpServer>

quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}
