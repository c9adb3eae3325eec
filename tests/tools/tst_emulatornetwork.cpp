// The emulated payment service at the socket level: stalls, resets and closes as real socket
// behaviour, requests in several segments, a restart on the same port, the test certificates
// and the program run as a child process.

#include "emulatorpair.h"
#include "emulatorprocess.h"
#include "emulatorrunner.h"
#include "emulatorserver.h"

#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Reply = ServiceReply;

namespace {

// What a plain socket saw of one exchange: the bytes, and whether it ended in RST.
struct RawResult
{
    // Kept however the exchange ended, so a reply cut short can still be examined.
    QByteArray bytes;
    // Set when recv() fails with ECONNRESET. An orderly close leaves both this and timedOut false.
    bool reset = false;
    bool timedOut = false;
};

} // namespace

// Rows that need a misbehaving server share the pair started in initTestCase(). The restart,
// certificate and program tests start their own instance, because they stop it, choose its
// certificate or run it as a child process.
class TstEmulatorNetwork
    : public QObject
    , protected EmulatorPair
{
    Q_OBJECT

private slots:
    void initTestCase();
    void networkFaults_data();
    void networkFaults();
    void socketBehaviour_data();
    void socketBehaviour();
    void restartKeepsState();
    void certificates_data();
    void certificates();
    void program_data();
    void program();

private:
    RawResult raw(const QList<QByteArray> &pieces, int patienceMs = 20000);
};

void TstEmulatorNetwork::initTestCase()
{
    startEmulators();
}

void TstEmulatorNetwork::networkFaults_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QList<int>>("errors"); // any of these is right
    QTest::addColumn<int>("status");        // what the client saw of the status line
    // The stall has to outlast the 1000 that networkFaults() passes to exchange(), so the client
    // gives up first and has no status line to report, hence 0.
    QTest::newRow("stall beyond patience")
        << "stall=3" << QList<int>{QNetworkReply::OperationCanceledError} << 0;
    // Qt 5's HTTP layer now and then finishes a reply cut short by a reset without an error,
    // keeping the partial body; either way no whole object may arrive.
    QTest::newRow("reset") << "fault=reset"
                           << QList<int>{QNetworkReply::RemoteHostClosedError,
                                         QNetworkReply::NoError}
                           << 200;
    QTest::newRow("close") << "fault=close" << QList<int>{QNetworkReply::RemoteHostClosedError}
                           << 0;
}

void TstEmulatorNetwork::networkFaults()
{
    QFETCH(QString, scenario);
    QFETCH(QList<int>, errors);
    QFETCH(int, status);
    // Both schemes run inside one row, and a failed check returns from the function, so a failure
    // over http leaves https untried for that row.
    for (bool https : {false, true}) {
        runner(https).server()->queueScenario(scenario);
        // The row's name becomes part of the key, for example {net-reset}, so that no row repeats
        // a payment key used by another row.
        const QList<QPair<QByteArray, QByteArray>> headers{
            {"Authorization", basicAuthorization("test-shop", "test-secret")},
            {"Content-Type", "application/json"},
            {"Idempotence-Key", QByteArray("{net-") + QTest::currentDataTag() + "}"}};
        const Reply reply
            = exchange(QUrl(runner(https).apiUrl().toString() + QStringLiteral("/payments")),
                       "POST", paymentBody(), headers, 1000);
        QVERIFY2(errors.contains(int(reply.error)), qPrintable(QString::number(reply.error)));
        QCOMPARE(reply.status, status);
        // Half a JSON object does not parse, and an empty body gives a null document, so this
        // check also covers a cut reply that was reported as NoError.
        QVERIFY(!QJsonDocument::fromJson(reply.body).isObject());
    }
}

void TstEmulatorNetwork::socketBehaviour_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("patienceMs");
    QTest::addColumn<bool>("complete"); // a whole reply arrived
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("normal, request in pieces") << "" << 20000 << true << false << false;
    // The patience is counted anew for each wait in raw(), so a slow reply is complete as long as
    // no single gap exceeds it.
    QTest::newRow("drip") << "fault=drip;drip_ms=2" << 20000 << true << false << false;
    QTest::newRow("reset sends RST after half") << "fault=reset" << 20000 << false << true << false;
    QTest::newRow("close sends nothing") << "fault=close" << 20000 << false << false << false;
    // The patience is short here so that it runs out while the server is still silent; the result
    // then shows a timeout and not a close.
    QTest::newRow("stall keeps the socket open") << "stall=3" << 1000 << false << false << true;
}

// A plain socket shows what Qt's network layer hides: RST against FIN, silence against a close,
// and that a request split over several segments is still read as one.
void TstEmulatorNetwork::socketBehaviour()
{
    QFETCH(QString, scenario);
    QFETCH(int, patienceMs);
    QFETCH(bool, complete);
    QFETCH(bool, reset);
    QFETCH(bool, timedOut);

    httpRunner().server()->queueScenario(scenario);
    const QByteArray body = paymentBody();
    // The request is written by hand, so Content-Length has to equal the body's size in bytes, and
    // the empty line has to end the headers before the body starts.
    const QByteArray head = "POST /api/v3/payments HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Authorization: "
        + basicAuthorization("test-shop", "test-secret")
        + "\r\nContent-Type: application/json\r\nIdempotence-Key: {raw-" + QTest::currentDataTag()
        + "}\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    // The cuts fall in awkward places: the first 20 bytes are "POST /api/v3/payment", which splits
    // the request line inside the path, and the body is split after its tenth byte.
    const RawResult result
        = raw({head.left(20), head.mid(20), body.left(10), body.mid(10)}, patienceMs);
    QCOMPARE(result.reset, reset);
    QCOMPARE(result.timedOut, timedOut);
    // The body starts four bytes after this index. Without a header end the index is -1, and the
    // test for split > 0 keeps the rest from being taken for a reply.
    const int split = result.bytes.indexOf("\r\n\r\n");
    const bool whole = split > 0 && result.bytes.startsWith("HTTP/1.1 200")
        && QJsonDocument::fromJson(result.bytes.mid(split + 4)).isObject();
    QCOMPARE(whole, complete);
    // A reset has to come after the reply has begun; a connection dropped before the status line
    // would fail here.
    if (reset)
        QVERIFY(result.bytes.startsWith("HTTP/1.1 200"));
    // For the close and the stall, even a few bytes of a reply would be wrong.
    if (!complete && !reset)
        QVERIFY(result.bytes.isEmpty());
}

void TstEmulatorNetwork::restartKeepsState()
{
    // Braces are needed: with parentheses this line would declare a function instead of an object.
    // The test has its own runner because it stops it midway.
    EmulatorRunner runner{EmulatorConfig()};
    QString error;
    QVERIFY2(runner.start(&error), qPrintable(error));
    const quint16 port = runner.port();
    const QList<QPair<QByteArray, QByteArray>> headers{
        {"Authorization", basicAuthorization("test-shop", "test-secret")},
        {"Content-Type", "application/json"},
        {"Idempotence-Key", "{restart}"}};
    // This address is built once and used before the stop, during it and after the restart, so it
    // relies on the port staying the same.
    const QUrl payments(runner.apiUrl().toString() + QStringLiteral("/payments"));
    const Reply created = exchange(payments, "POST", paymentBody(), headers);
    QCOMPARE(created.status, 200);

    // The refused connection proves that the listener is really gone, so the later answer must
    // come from the restarted server.
    runner.stop();
    QCOMPARE(exchange(payments, "POST", paymentBody(), headers).error,
             QNetworkReply::ConnectionRefusedError);
    QVERIFY2(runner.restart(&error), qPrintable(error));
    QCOMPARE(runner.port(), port);
    // The same key and body go out again. Getting the first payment's id back shows that the key
    // was remembered across the restart.
    const Reply repeated = exchange(payments, "POST", paymentBody(), headers);
    QCOMPARE(repeated.json().value(QStringLiteral("id")),
             created.json().value(QStringLiteral("id")));
    // Equal ids alone would not rule out a second stored operation, so the count is checked too.
    QCOMPARE(runner.server()->operationCount(QStringLiteral("payments")), 1);
}

void TstEmulatorNetwork::certificates_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("sslError"); // QSslError::NoError: trusted
    QTest::newRow("from the test CA")
        << authority().serverCertificate() << authority().serverKey() << int(QSslError::NoError);
    QTest::newRow("self-signed") << authority().selfSignedCertificate()
                                 << authority().selfSignedKey()
                                 << int(QSslError::SelfSignedCertificate);
    QTest::newRow("wrong host") << authority().wrongHostCertificate() << authority().wrongHostKey()
                                << int(QSslError::HostNameMismatch);
    QTest::newRow("expired") << authority().expiredCertificate() << authority().expiredKey()
                             << int(QSslError::CertificateExpired);
}

// The throw-away authority's certificates fail for exactly the reason they were made for, with
// the CA trusted through the process's default configuration only.
void TstEmulatorNetwork::certificates()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(int, sslError);
    // The certificate is given to the runner at construction, so each row builds its own server.
    EmulatorConfig config;
    config.certificateFile = certificate;
    config.keyFile = key;
    EmulatorRunner runner(config);
    QString error;
    QVERIFY2(runner.start(&error), qPrintable(error));
    QList<QSslError::SslError> errors;
    // No credentials are sent, since the handshake is what matters here; the trusted row still
    // expects this address to answer without an error.
    const Reply reply
        = exchange(QUrl(runner.apiUrl().toString() + QStringLiteral("/emulator/operations")), "GET",
                   QByteArray(), {}, 20000, &errors);
    if (sslError == QSslError::NoError) {
        QCOMPARE(reply.error, QNetworkReply::NoError);
        QVERIFY(errors.isEmpty());
    } else {
        QCOMPARE(reply.error, QNetworkReply::SslHandshakeFailedError);
        // The expected error has to be among those reported, but others may accompany it. On
        // failure the message gives how many there were.
        QVERIFY2(errors.contains(QSslError::SslError(sslError)),
                 qPrintable(QString::number(errors.size())));
    }
}

void TstEmulatorNetwork::program_data()
{
    QTest::addColumn<bool>("https");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

// The program of the build tree on its own: listens, serves a payment, logs it, exits cleanly.
void TstEmulatorNetwork::program()
{
    QFETCH(bool, https);
    // The flag becomes 0 or 1, giving program-0.jsonl and program-1.jsonl, so the line count at
    // the end is not mixed up between rows.
    const QString journalFile = dir().filePath(QStringLiteral("program-%1.jsonl").arg(https));
    // Port 0 lets the system pick a free port, so the address has to be read from the process
    // after it has started.
    QStringList arguments{QStringLiteral("--port"),       QStringLiteral("0"),
                          QStringLiteral("--shop-id"),    QStringLiteral("shop"),
                          QStringLiteral("--secret-key"), QStringLiteral("key"),
                          QStringLiteral("--journal"),    journalFile};
    if (https) {
        arguments << QStringLiteral("--cert") << authority().serverCertificate()
                  << QStringLiteral("--key") << authority().serverKey();
    }
    EmulatorProcess process(arguments);
    QString error;
    QVERIFY2(process.start(&error), qPrintable(error));
    QCOMPARE(process.apiUrl().scheme(), https ? QStringLiteral("https") : QStringLiteral("http"));

    // These credentials have to match the --shop-id and --secret-key arguments above.
    const QList<QPair<QByteArray, QByteArray>> headers{
        {"Authorization", basicAuthorization("shop", "key")},
        {"Content-Type", "application/json"},
        {"Idempotence-Key", "{program}"}};
    const Reply created = exchange(QUrl(process.apiUrl().toString() + QStringLiteral("/payments")),
                                   "POST", paymentBody(), headers);
    QCOMPARE(created.status, 200);
    const QString id = created.json().value(QStringLiteral("id")).toString();
    const Reply read
        = exchange(QUrl(process.apiUrl().toString() + QStringLiteral("/payments/") + id), "GET",
                   QByteArray(), headers);
    QCOMPARE(read.json().value(QStringLiteral("id")).toString(), id);
    // The process is stopped before its journal is read, so that no line is still being written.
    QCOMPARE(process.stop(), 0);

    QFile file(journalFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Two requests were made, the POST and the GET, and the journal has to hold one terminated
    // line for each.
    QCOMPARE(file.readAll().count('\n'), 2);
}

// Sends the pieces with short pauses, so that they travel as separate segments, then reads
// until the peer closes (FIN), resets (RST) or stays silent for `patienceMs`.
RawResult TstEmulatorNetwork::raw(const QList<QByteArray> &pieces, int patienceMs)
{
    RawResult result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(httpRunner().port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the result is empty with neither flag set, and the warning tells why. It is
    // printed before close(), which could overwrite errno.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        qWarning("raw connect failed: %s", strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    // Without TCP_NODELAY the kernel may hold back a small piece until the previous one is
    // acknowledged and join it with the next.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // A failed or short send ends the sending but not the exchange, as the peer's reaction is
    // still to be read. MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise
    // SIGPIPE would kill the test program.
    for (const QByteArray &piece : pieces) {
        if (::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) != piece.size())
            break;
        QTest::qWait(30);
    }
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The timeout covers one wait, not the whole reply. A poll error is not 0, so it falls
        // through to recv().
        if (::poll(&p, 1, patienceMs) == 0) {
            result.timedOut = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            result.bytes.append(buffer, int(n));
            continue;
        }
        // Zero bytes mean FIN and leave reset false. errno is looked at only after a negative
        // result, since a successful call does not set it.
        result.reset = n < 0 && errno == ECONNRESET;
        break;
    }
    ::close(fd);
    return result;
}

// Needs no display, as it creates a QCoreApplication. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstEmulatorNetwork)
#include "tst_emulatornetwork.moc"
