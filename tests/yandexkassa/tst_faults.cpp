#include <abstractpaymentprocessing.h>
#include <emulatorrunner.h>
#include <emulatorserver.h>
#include <logwatch.h>
#include <pluginundertest.h>
#include <testauthority.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Distinctive credentials, so that finding one in a log line cannot be chance.
const QString shopId = QStringLiteral("faults-shop-70319");
const QString secretKey = QStringLiteral("faults-pass-Qx7k2Zr9");
// The buyer's code ends in 18 digits: masking keeps only the last four, so the digits before
// them must never be seen in the log.
const QString codeDigits = QStringLiteral("902418736450918273");

QString authCode(const QString &scenario)
{
    return QStringLiteral("emu:%1;code=%2").arg(scenario, codeDigits);
}

int countOf(const QList<QJsonObject> &journal, const QString &method)
{
    int count = 0;
    for (const QJsonObject &entry : journal)
        count += entry.value(QStringLiteral("method")).toString() == method;
    return count;
}

// The distinct "Idempotence-Key" values of the journal's requests.
QSet<QString> keysOf(const QList<QJsonObject> &journal)
{
    QSet<QString> keys;
    for (const QJsonObject &entry : journal) {
        keys.insert(entry.value(QStringLiteral("headers"))
                        .toObject()
                        .value(QStringLiteral("Idempotence-Key"))
                        .toString());
    }
    return keys;
}

// Waits on the calling (helper) thread until the condition holds; false after 30 s.
bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

// Faults of the network and of the service's replies, end to end: the plug-in loaded as the host
// loads it pays over HTTPS against the emulated service, which damages its replies, stalls, drips,
// resets, goes away, or shows a certificate that must not be trusted. Whatever happens, the host
// gets a success only where the service said "succeeded", and one sale is one operation there.
class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void faults_data();
    void faults();
    void serviceAway_data();
    void serviceAway();

private:
    EmulatorRunner *runner(const QString &name) const;
    PaymentProcessingAnswer sale(EmulatorRunner *server, const QString &scenario,
                                 int transactionTime);
    // The checks every sale must pass, whatever its expected outcome.
    void verifyAnswer(EmulatorRunner *server, const PaymentProcessingAnswer &answer, bool success,
                      const QString &messageKey, int operations);

    TestAuthority authority;
    QScopedPointer<LogWatch> watch;
    QScopedPointer<EmulatorRunner> good;
    QScopedPointer<EmulatorRunner> expired;
    QScopedPointer<EmulatorRunner> wrongHost;
    QScopedPointer<PluginUnderTest> plugin;
};

void TestFaults::initTestCase()
{
    watch.reset(new LogWatch(LogWatch::credentialSecrets(shopId, secretKey)));
    watch->addSecret(codeDigits.left(codeDigits.size() - 4));

    QString error;
    QVERIFY2(authority.create(&error), qPrintable(error));
    authority.trustInThisProcess();

    const auto make = [this, &error](QScopedPointer<EmulatorRunner> &server,
                                     const QString &certificate, const QString &key) {
        EmulatorConfig config;
        config.shopId = shopId;
        config.secretKey = secretKey;
        config.certificateFile = certificate;
        config.keyFile = key;
        server.reset(new EmulatorRunner(config));
        return server->start(&error);
    };
    QVERIFY2(make(good, authority.serverCertificate(), authority.serverKey()), qPrintable(error));
    QVERIFY2(make(expired, authority.expiredCertificate(), authority.expiredKey()),
             qPrintable(error));
    QVERIFY2(make(wrongHost, authority.wrongHostCertificate(), authority.wrongHostKey()),
             qPrintable(error));

    plugin.reset(new PluginUnderTest(QStringLiteral(YK_PLUGIN_FILE)));
    QVERIFY2(plugin->load(&error), qPrintable(error));
}

// The whole run's log, every exchange of every case, holds no secret.
void TestFaults::cleanupTestCase()
{
    plugin.reset();
    good.reset();
    expired.reset();
    wrongHost.reset();

    const QStringList lines = watch->lines();
    QVERIFY(!lines.filter(QStringLiteral(" данные запроса: ")).isEmpty());
    QVERIFY2(watch->offences().isEmpty(), qPrintable(watch->report()));
}

void TestFaults::init()
{
    for (EmulatorRunner *server : {good.data(), expired.data(), wrongHost.data()})
        server->server()->resetState();
}

EmulatorRunner *TestFaults::runner(const QString &name) const
{
    if (name == QLatin1String("expired"))
        return expired.data();
    if (name == QLatin1String("wrong host"))
        return wrongHost.data();
    return good.data();
}

PaymentProcessingAnswer TestFaults::sale(EmulatorRunner *server, const QString &scenario,
                                         int transactionTime)
{
    const QMap<QString, QVariant> settings{{QStringLiteral("host"), server->apiUrl().toString()},
                                           {QStringLiteral("shopId"), shopId},
                                           {QStringLiteral("password"), secretKey},
                                           {QStringLiteral("timeout"), 10},
                                           {QStringLiteral("connectionTimeout"), 2},
                                           {QStringLiteral("transactionTime"), transactionTime},
                                           {QStringLiteral("operationDelay"), 300}};
    AbstractPaymentProcessing *processing = plugin->processing(settings);
    if (!processing)
        qFatal("the plug-in gives no processing object");

    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    request.sum = 12345;
    request.qrCode = authCode(scenario);
    request.metadata.insert(QStringLiteral("receipt"), 17);
    watch->addSecret(request.qrCode);
    return processing->payment(request);
}

void TestFaults::verifyAnswer(EmulatorRunner *server, const PaymentProcessingAnswer &answer,
                              bool success, const QString &messageKey, int operations)
{
    const QJsonArray payments
        = server->server()->operations().value(QStringLiteral("payments")).toArray();
    QCOMPARE(payments.size(), operations);
    QCOMPARE(server->server()->operationCount(QStringLiteral("refunds")), 0);

    QCOMPARE(answer.isSuccess(), success);
    QCOMPARE(answer.getMessage().getKey(), messageKey);
    QCOMPARE(answer.getMessage().getDefaultText().isEmpty(), messageKey.isEmpty());
    QCOMPARE(answer.getPaymentMethod(), ElectronicPaymentMethod);
    if (success) {
        // A success names the service's operation, which the service has confirmed.
        const QJsonObject payment = payments.first().toObject();
        QCOMPARE(answer.getRRN(), payment.value(QStringLiteral("id")).toString());
        QCOMPARE(payment.value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));
        QCOMPARE(answer.getSum(), 123.45);
    } else {
        QCOMPARE(answer.getRRN(), QString());
        QCOMPARE(answer.getSum(), 0.0);
    }
}

void TestFaults::faults_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("messageKey");
    QTest::addColumn<int>("operations"); // payments the service holds afterwards

    const QString good = QStringLiteral("good");
    const QString connection = QStringLiteral("restClientConnectionError");
    const QString canceled = QStringLiteral("yandexKassaOperationCanceled");
    const QString noStatus = QStringLiteral("yandexKassaGetStatusError");

    // The service has made the payment, but its creation reply is lost. The plug-in asks again
    // with the same key within its repeat window: when the service answers, the sale is the
    // one operation it made; when it never does, the host hears of a connection failure.
    QTest::newRow("creation reply reset once, the repeat confirms")
        << good << "fault=reset;fault_count=1" << true << QString() << 1;
    QTest::newRow("creation reply reset midway")
        << good << "fault=reset" << false << connection << 1;
    QTest::newRow("creation closed without reply")
        << good << "fault=close" << false << connection << 1;
    QTest::newRow("creation reply drips past the time-out")
        << good << "fault=drip;drip_ms=200" << false << connection << 1;
    QTest::newRow("creation reply drips within the time-out")
        << good << "fault=drip;drip_ms=1" << true << QString() << 1;
    // A failed poll is not final: the next one is taken, or the deadline comes.
    QTest::newRow("one poll reset, then succeeded")
        << good << "pending=1;poll_fault=reset;fault_count=1" << true << QString() << 1;
    QTest::newRow("every poll reset, even the succeeded one")
        << good << "pending=1;poll_fault=reset" << false << noStatus << 1;
    QTest::newRow("every poll drips past the time-out")
        << good << "pending=1;poll_fault=drip;drip_ms=200" << false << noStatus << 1;
    // Replies the plug-in must read whole or refuse without harm.
    QTest::newRow("10 MB creation reply") << good << "fault=big" << true << QString() << 1;
    QTest::newRow("10 MB poll reply")
        << good << "pending=1;poll_fault=big" << true << QString() << 1;
    QTest::newRow("deeply nested creation reply")
        << good << "fault=nested" << false << canceled << 1;
    QTest::newRow("deeply nested poll reply, then succeeded")
        << good << "pending=1;poll_fault=nested;fault_count=1" << true << QString() << 1;
    QTest::newRow("every poll deeply nested")
        << good << "pending=1;poll_fault=nested" << false << noStatus << 1;
    QTest::newRow("invalid UTF-8 in the creation reply")
        << good << "fault=badutf8" << false << canceled << 1;
    QTest::newRow("invalid UTF-8 in a poll reply, then succeeded")
        << good << "pending=1;poll_fault=badutf8;fault_count=1" << true << QString() << 1;
    // A certificate that must not be trusted: nothing reaches the service.
    QTest::newRow("expired certificate") << "expired"
                                         << "final=succeeded" << false << connection << 0;
    QTest::newRow("certificate for another host") << "wrong host"
                                                  << "final=succeeded" << false << connection << 0;
}

void TestFaults::faults()
{
    QFETCH(QString, server);
    QFETCH(QString, scenario);
    QFETCH(bool, success);
    QFETCH(QString, messageKey);
    QFETCH(int, operations);

    EmulatorRunner *emulator = runner(server);
    QElapsedTimer clock;
    clock.start();
    const PaymentProcessingAnswer answer = sale(emulator, scenario, 4);
    const qint64 elapsed = clock.elapsed();

    verifyAnswer(emulator, answer, success, messageKey, operations);
    // Qt posts once more by itself when a connection closes before any byte of the reply; the
    // idempotence key makes that the same operation.
    const QList<QJsonObject> journal = emulator->server()->journal();
    QCOMPARE(countOf(journal, QStringLiteral("POST")) > 0, operations > 0);
    QCOMPARE(keysOf(journal).size(), operations);
    // Time-out 10 s, polling deadline 4 s: a sale that takes far longer hangs.
    QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
}

void TestFaults::serviceAway_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("awayAfter"); // "POST": the creation request; "GET": the 2nd poll
    QTest::addColumn<int>("awayMs");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("messageKey");

    QTest::newRow("away during polling, back before the deadline")
        << "pending=6;retry_after=300"
        << "GET" << 2000 << true << QString();
    QTest::newRow("away during polling, back after the deadline")
        << "pending=6;retry_after=300"
        << "GET" << 14000 << false << "yandexKassaGetStatusError";
    // The connection of the creation request is dropped while the service is thinking it over.
    QTest::newRow("away while the creation request waits")
        << "stall=3"
        << "POST" << 1000 << false << "restClientConnectionError";
}

// The service stops listening and drops its connections in the middle of a sale, and comes back
// on the same port with its operations intact. The plug-in blocks this thread (nested event
// loops, sleeps between polls), so a helper thread takes the service away and brings it back.
void TestFaults::serviceAway()
{
    QFETCH(QString, scenario);
    QFETCH(QString, awayAfter);
    QFETCH(int, awayMs);
    QFETCH(bool, success);
    QFETCH(QString, messageKey);

    EmulatorRunner *emulator = good.data();
    EmulatorServer *service = emulator->server();
    const int requestsSeen = awayAfter == QLatin1String("GET") ? 2 : 1;
    std::atomic<bool> wentAway{false};
    std::atomic<bool> cameBack{false};
    std::thread helper([&] {
        if (!waitFor([&] { return countOf(service->journal(), awayAfter) >= requestsSeen; }))
            return;
        emulator->stop();
        wentAway = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(awayMs));
        cameBack = emulator->restart();
    });

    const int linesBefore = watch->lines().size();
    QElapsedTimer clock;
    clock.start();
    const PaymentProcessingAnswer answer = sale(emulator, scenario, 10);
    const qint64 elapsed = clock.elapsed();
    helper.join();

    QVERIFY(wentAway);
    QVERIFY(cameBack);
    if (awayAfter == QLatin1String("GET")) {
        // Polls were refused meanwhile (ConnectionRefusedError, 1) and did not end the sale.
        const QStringList refused
            = watch->lines()
                  .mid(linesBefore)
                  .filter(QStringLiteral("Cтатус выполнения запроса: 'Error='1';"));
        QVERIFY(!refused.isEmpty());
    }
    verifyAnswer(emulator, answer, success, messageKey, 1);
    QCOMPARE(countOf(service->journal(), QStringLiteral("POST")), 1);
    QCOMPARE(keysOf(service->journal()).size(), 1);
    QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
