/*
 * Ties the emulator together: the listener accepts sockets, acceptPending() wraps each one in an
 * EmulatorConnection, and the connections are given the one handler built on the shared store and
 * journal. start() prepares TLS, the journal and the handler before it listens, so no client is
 * accepted by a half-configured server. stop() closes the listener and aborts connections but
 * leaves the recorded state alone; only resetState() drops that.
 */
#include "emulatorserver.h"

#include "emulatorconnection.h"
#include "emulatorlistener.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

// m_store and m_journal are declared before m_handler, so both are constructed by the time they
// are passed to it.
EmulatorServer::EmulatorServer(QObject *parent)
    : QObject(parent)
    , m_listener(new EmulatorListener(this))
    , m_handler(m_store, m_journal)
{
    connect(m_listener, &QTcpServer::newConnection, this, &EmulatorServer::acceptPending);
}

EmulatorServer::~EmulatorServer()
{
    // Child objects are deleted by the QObject destructor, after the members are gone, so
    // connections are aborted here while the handler still exists.
    stop();
}

bool EmulatorServer::start(const EmulatorConfig &config, QString *error)
{
    // listen() fails on a server that is already listening, so an earlier run ends first. A failed
    // start therefore leaves the server stopped.
    stop();
    // One file name is enough to ask for TLS, so half a pair is refused by configureTls() instead
    // of falling back to HTTP.
    const bool wantsTls = !config.certificateFile.isEmpty() || !config.keyFile.isEmpty();
    if (wantsTls) {
        if (!configureTls(config, error))
            return false;
    } else {
        m_listener->setPlain();
    }
    if (!m_journal.open(config.journalFile, error))
        return false;
    m_handler.setConfig(config);
    if (!m_listener->listen(config.address, config.port)) {
        if (error) {
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(config.address.toString())
                         .arg(config.port)
                         .arg(m_listener->errorString());
        }
        return false;
    }
    m_host = config.address.toString();
    m_https = wantsTls;
    // With port 0 the system picks one, so the real number is known only after listen() has
    // succeeded.
    m_port = m_listener->serverPort();
    return true;
}

void EmulatorServer::stop()
{
    m_listener->close();
    const QList<EmulatorConnection *> open = findChildren<EmulatorConnection *>();
    for (EmulatorConnection *connection : open)
        connection->abort();
}

bool EmulatorServer::isListening() const
{
    return m_listener->isListening();
}

QUrl EmulatorServer::apiUrl() const
{
    QUrl url;
    url.setScheme(m_https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(m_host.isEmpty() ? QStringLiteral("127.0.0.1") : m_host);
    url.setPort(m_port);
    url.setPath(QStringLiteral("/api/v3"));
    return url;
}

void EmulatorServer::resetState()
{
    m_store.clear();
    m_journal.clear();
}

void EmulatorServer::acceptPending()
{
    // Several connections may be waiting by the time the slot runs, so the queue is drained.
    while (QTcpSocket *socket = m_listener->nextPendingConnection())
        new EmulatorConnection(socket, &m_handler, this);
}

bool EmulatorServer::configureTls(const EmulatorConfig &config, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!QSslSocket::supportsSsl())
        return fail(QStringLiteral("this Qt has no TLS support"));
    if (config.certificateFile.isEmpty() || config.keyFile.isEmpty())
        return fail(QStringLiteral("HTTPS needs both a certificate and a key"));
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(config.certificateFile);
    if (chain.isEmpty())
        return fail(QStringLiteral("no PEM certificate in %1").arg(config.certificateFile));
    QFile keyFile(config.keyFile);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(config.keyFile));
    const QByteArray pem = keyFile.readAll();
    // QSslKey has to be told the algorithm, so the same PEM text is tried as RSA and then as EC; a
    // null key means it did not parse.
    QSslKey key(pem, QSsl::Rsa);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec);
    if (key.isNull())
        return fail(QStringLiteral("no usable private key in %1").arg(config.keyFile));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_listener->setTls(tls);
    return true;
}
