/*
 * Runs the client against four HTTPS emulators that differ in their certificates. initTestCase()
 * makes the certificates and starts the emulators, which then stay up and are shared by the tests
 * through a map keyed by name. An emulator's journal tells whether a request reached it, which
 * separates a failed handshake from an error answered by the server.
 */
#include "logcapture.h"

#include <emulatorconfig.h>
#include <emulatorrunner.h>
#include <emulatorserver.h>
#include <testauthority.h>
#include <ykrestclient.h>

#include <QNetworkReply>
#include <QSharedPointer>
#include <QSslConfiguration>
#include <QTest>

namespace {

const int normalTimeout = 30;

} // namespace

// HTTPS exchanges with the emulator under certificates good and bad: only a
// certificate from a trusted authority for the address lets a request through.
class TestRestClientTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void certificates_data();
    void certificates();
    void peerVerifiedWhateverTheDefault();

private:
    bool startEmulator(const QString &name, const QString &certificate, const QString &key);

    TestAuthority authority;
    QMap<QString, QSharedPointer<EmulatorRunner>> emulators;
};

// A runner enters the map only after it has started. On failure the local shared pointer destroys
// it, which also joins its thread.
bool TestRestClientTls::startEmulator(const QString &name, const QString &certificate,
                                      const QString &key)
{
    EmulatorConfig config;
    config.certificateFile = certificate;
    config.keyFile = key;
    QSharedPointer<EmulatorRunner> runner(new EmulatorRunner(config));
    QString error;
    if (!runner->start(&error)) {
        qWarning("%s: %s", qPrintable(name), qPrintable(error));
        return false;
    }
    emulators.insert(name, runner);
    return true;
}

void TestRestClientTls::initTestCase()
{
    QString error;
    // The certificates have to exist before the emulators that are configured with them. A failure
    // in this function keeps the test functions from running.
    QVERIFY2(authority.create(&error), qPrintable(error));
    authority.trustInThisProcess();
    QVERIFY(startEmulator(QStringLiteral("trusted"), authority.serverCertificate(),
                          authority.serverKey()));
    QVERIFY(startEmulator(QStringLiteral("self-signed"), authority.selfSignedCertificate(),
                          authority.selfSignedKey()));
    QVERIFY(startEmulator(QStringLiteral("wrong host"), authority.wrongHostCertificate(),
                          authority.wrongHostKey()));
    QVERIFY(startEmulator(QStringLiteral("expired"), authority.expiredCertificate(),
                          authority.expiredKey()));
}

void TestRestClientTls::cleanupTestCase()
{
    // The map holds the last references, so this destroys the runners and joins their threads.
    emulators.clear();
}

void TestRestClientTls::certificates_data()
{
    QTest::addColumn<QString>("emulator");
    QTest::addColumn<int>("error");

    QTest::newRow("trusted") << QStringLiteral("trusted") << 0;
    QTest::newRow("self-signed") << QStringLiteral("self-signed")
                                 << int(QNetworkReply::SslHandshakeFailedError);
    QTest::newRow("wrong host") << QStringLiteral("wrong host")
                                << int(QNetworkReply::SslHandshakeFailedError);
    QTest::newRow("expired") << QStringLiteral("expired")
                             << int(QNetworkReply::SslHandshakeFailedError);
}

void TestRestClientTls::certificates()
{
    QFETCH(QString, emulator);
    QFETCH(int, error);

    const QSharedPointer<EmulatorRunner> runner = emulators.value(emulator);
    QVERIFY(runner);
    QCOMPARE(runner->apiUrl().scheme(), QStringLiteral("https"));
    // The runner outlives a single test, so earlier entries have to go for the count below to
    // cover this request alone.
    runner->server()->clearJournal();

    LogCapture log;
    YkRestClient client;
    client.request(QUrl(runner->apiUrl().toString() + QStringLiteral("/emulator/operations")),
                   normalTimeout, {});
    QCOMPARE(client.error(), error);
    // The second logged message carries the error number, 6 for a failed handshake. If there is no
    // such message, value() yields an empty string and the check fails.
    QVERIFY(log.messages().value(1).startsWith(
        QStringLiteral("Cтатус выполнения запроса: 'Error='%1'; ").arg(error)));
    if (error == 0) {
        QCOMPARE(client.statusCode(), 200);
        QVERIFY(client.readData().contains(QStringLiteral("payments")));
        QCOMPARE(runner->server()->journal().size(), 1);
        return;
    }
    // No HTTP response arrived, so the status is 0 and not the 200 of a new client.
    QCOMPARE(client.statusCode(), 0);
    QVERIFY(!client.isContentErrorCode());
    QCOMPARE(client.errorDescr().getKey(), QStringLiteral("restClientConnectionError"));
    QVERIFY(client.readData().isEmpty());
    // The request never got past the handshake.
    QVERIFY(runner->server()->journal().isEmpty());
}

// Even when the process's default would let any certificate through, an
// https request checks the server's.
void TestRestClientTls::peerVerifiedWhateverTheDefault()
{
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration lax = saved;
    lax.setPeerVerifyMode(QSslSocket::VerifyNone);
    QSslConfiguration::setDefaultConfiguration(lax);

    // With peer verification off this certificate would be accepted, so a handshake error shows
    // that the lax default did not reach the request.
    const QSharedPointer<EmulatorRunner> runner = emulators.value(QStringLiteral("self-signed"));
    YkRestClient client;
    client.request(QUrl(runner->apiUrl().toString() + QStringLiteral("/emulator/operations")),
                   normalTimeout, {});
    // Put back before the checks, since a failing one returns at once and would leave the lax
    // default to the rest of the process.
    QSslConfiguration::setDefaultConfiguration(saved);

    QCOMPARE(client.error(), int(QNetworkReply::SslHandshakeFailedError));
    QCOMPARE(client.statusCode(), 0);
}

QTEST_GUILESS_MAIN(TestRestClientTls)
#include "tst_restclienttls.moc"
