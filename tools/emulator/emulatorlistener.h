#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

// The listening socket. With a TLS configuration each accepted descriptor is wrapped in a
// QSslSocket that starts the server side of the handshake; without one it is a plain QTcpSocket.
class EmulatorListener : public QTcpServer
{
    Q_OBJECT
public:
    explicit EmulatorListener(QObject *parent = nullptr);

    void setTls(const QSslConfiguration &configuration)
    {
        m_tls = configuration;
        m_useTls = true;
    }
    void setPlain() { m_useTls = false; }
    bool usesTls() const { return m_useTls; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslConfiguration m_tls;
    bool m_useTls = false;
};
