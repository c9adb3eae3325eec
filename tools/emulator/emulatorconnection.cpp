#include "emulatorconnection.h"

#include "servicehandler.h"

#include <QTcpSocket>

#include <sys/socket.h>

namespace {

// After the partial reply of a reset, the peer gets a moment to read it before the RST.
const int resetPauseMs = 150;

} // namespace

EmulatorConnection::EmulatorConnection(QTcpSocket *socket, ServiceHandler *handler, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(handler)
{
    m_socket->setParent(this);
    m_timer.setSingleShot(true);
    connect(m_socket, &QTcpSocket::readyRead, this, &EmulatorConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &EmulatorConnection::onGone);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            onGone();
    });
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &EmulatorConnection::onReadyRead);
}

void EmulatorConnection::abort()
{
    m_timer.stop();
    m_socket->abort();
    deleteLater();
}

void EmulatorConnection::onReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    if (m_handled)
        return; // one request per connection; the reply closes it
    const HttpRequestParser::State state = m_parser.feed(bytes);
    if (state == HttpRequestParser::State::NeedMore) {
        if (m_parser.expectsContinue() && !m_continueSent) {
            m_continueSent = true;
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    m_handled = true;
    if (state == HttpRequestParser::State::Failed) {
        m_plan = ReplyPlan::error(m_parser.errorStatus(),
                                  ReplyPlan::errorCode(m_parser.errorStatus()),
                                  QString::fromLatin1(m_parser.errorText()));
    } else {
        m_plan = m_handler->handle(m_parser.request());
    }
    if (m_plan.delayMs > 0) {
        // Silence on an open socket: nothing is sent until the timer fires.
        disconnect(&m_timer, nullptr, this, nullptr);
        connect(&m_timer, &QTimer::timeout, this, &EmulatorConnection::deliver);
        m_timer.start(m_plan.delayMs);
        return;
    }
    deliver();
}

void EmulatorConnection::onGone()
{
    m_timer.stop();
    deleteLater();
}

void EmulatorConnection::deliver()
{
    disconnect(&m_timer, nullptr, this, nullptr);
    m_out = m_plan.serialize();
    switch (m_plan.delivery) {
    case Scenario::Fault::Close:
        m_socket->disconnectFromHost();
        return;
    case Scenario::Fault::Reset: {
        const int headEnd = m_out.indexOf("\r\n\r\n") + 4;
        m_socket->write(m_out.left(headEnd + m_plan.body.size() / 2));
        m_socket->flush();
        connect(&m_timer, &QTimer::timeout, this, &EmulatorConnection::resetNow);
        m_timer.start(resetPauseMs);
        return;
    }
    case Scenario::Fault::Drip:
        m_dripPos = 0;
        connect(&m_timer, &QTimer::timeout, this, &EmulatorConnection::dripNextByte);
        m_timer.setSingleShot(false);
        m_timer.start(m_plan.dripMs);
        dripNextByte();
        return;
    default:
        m_socket->write(m_out);
        m_socket->disconnectFromHost(); // waits until everything is written
        return;
    }
}

void EmulatorConnection::dripNextByte()
{
    if (m_dripPos >= m_out.size()) {
        m_timer.stop();
        m_socket->disconnectFromHost();
        return;
    }
    m_socket->write(m_out.constData() + m_dripPos, 1);
    m_socket->flush();
    ++m_dripPos;
}

// A zero linger time makes the kernel answer the close with RST instead of FIN, which is what a
// peer sees when a server crashes or a middlebox drops the connection.
void EmulatorConnection::resetNow()
{
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0) {
        struct linger hard = {1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    }
    m_socket->abort();
    deleteLater();
}
