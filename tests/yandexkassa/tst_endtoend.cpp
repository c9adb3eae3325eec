/*
 * Drives a payment plug-in through sales, returns and cancellations against an emulated HTTPS
 * service and compares the host's answer with what the service recorded. A sale's scenario travels
 * inside the buyer's code after "emu:", so one string decides how the service replies; the journal
 * and the operation list then show what was sent and what was made. The certificates, the service,
 * the plug-in and the log watcher are shared by the whole run, while the service's state and the
 * captured log are emptied before each test row. The log is checked twice: line by line in one
 * test, and as a whole at the end.
 */
#include <abstractpaymentprocessing.h>
#include <emulatorrunner.h>
#include <emulatorserver.h>
#include <logwatch.h>
#include <pluginundertest.h>
#include <testauthority.h>

#include <log4qt/logmanager.h>
#include <log4qt/varia/listappender.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>

namespace {

// The service and the plug-in are both given these two values, and the log checks search for them
// as plain substrings, so they must be strings that ordinary log text would not contain.
const QString shopId = QStringLiteral("shop-4711");
const QString secretKey = QStringLiteral("pass-0815-secret");

// The Basic value the plug-in sends, and its Base64 alone.
QString basicValue()
{
    return QString::fromLatin1((shopId + QLatin1Char(':') + secretKey).toLatin1().toBase64());
}

QList<QJsonObject> requestsOf(const QList<QJsonObject> &journal, const QString &method)
{
    // Journal order is kept, which pollPacing() needs to take differences between neighbouring
    // polls.
    QList<QJsonObject> result;
    for (const QJsonObject &entry : journal) {
        if (entry.value(QStringLiteral("method")).toString() == method)
            result.append(entry);
    }
    return result;
}

QString keyOf(const QJsonObject &entry)
{
    // A request without the header gives an empty string, not an error, so comparing two keys for
    // equality does not prove that either was sent.
    return entry.value(QStringLiteral("headers"))
        .toObject()
        .value(QStringLiteral("Idempotence-Key"))
        .toString();
}

// Builds a scenario that repeats one status: http(429, 3) gives "http=429,429,429".
QString http(int status, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::number(status);
    return QStringLiteral("http=") + list.join(QLatin1Char(','));
}

} // namespace

// Payments, returns and cancellations from the host's side: the plug-in
// loaded with QPluginLoader talks HTTPS to the emulated service on 127.0.0.1.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once before everything, init() before each data row, and
    // cleanupTestCase() once at the end. A slot ending in "_data" fills the table for the slot of
    // the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void answers_data();
    void answers();
    void oneKeyOneOperation();
    void pollPacing_data();
    void pollPacing();
    void refundCarriesItsOwnIdentifier_data();
    void refundCarriesItsOwnIdentifier();
    void logHoldsNoSecret();

private:
    // The processing object, read from settings made of the defaults below
    // with the given keys replaced; a new object whenever they change.
    AbstractPaymentProcessing *processing(const QMap<QString, QVariant> &overrides = {});
    // The sum is in hundredths: 12345 comes back in the answer as 123.45.
    PaymentProcessingAnswer sale(const QString &scenario, int sum = 12345);

    TestAuthority authority;
    // Created in initTestCase(), because its configuration needs the certificate files that the
    // authority makes first.
    QScopedPointer<EmulatorRunner> emulator;
    PluginUnderTest plugin{QStringLiteral(YK_PLUGIN_FILE)};
    QSharedPointer<Log4Qt::ListAppender> appender;
    QScopedPointer<LogWatch> logWatch; // every line of the whole run
};

void TestEndToEnd::initTestCase()
{
    // The watcher is set up before anything else runs. It knows only the credentials at this
    // point; the buyers' codes are added later from the journal.
    logWatch.reset(new LogWatch(LogWatch::credentialSecrets(shopId, secretKey)));
    QString error;
    QVERIFY2(authority.create(&error), qPrintable(error));
    // The plug-in is loaded into this same process, so trust set here covers its connections too.
    // Without it the emulated service's certificate would come from an unknown issuer.
    authority.trustInThisProcess();

    EmulatorConfig config;
    config.shopId = shopId;
    config.secretKey = secretKey;
    config.certificateFile = authority.serverCertificate();
    config.keyFile = authority.serverKey();
    emulator.reset(new EmulatorRunner(config));
    QVERIFY2(emulator->start(&error), qPrintable(error));
    // Makes sure the tests really go through TLS and not plain HTTP.
    QCOMPARE(emulator->apiUrl().scheme(), QStringLiteral("https"));

    QVERIFY2(plugin.load(&error), qPrintable(error));

    appender.reset(new Log4Qt::ListAppender);
    Log4Qt::LogManager::rootLogger()->addAppender(appender);
}

void TestEndToEnd::cleanupTestCase()
{
    Log4Qt::LogManager::rootLogger()->removeAppender(appender);
    // No init() follows the last test, so its codes are collected here, and this must happen
    // before the emulator and its journal are destroyed. The verdict comes last, when all codes
    // are known.
    logWatch->addAuthCodesFrom(emulator->server()->journal());
    emulator.reset();
    QVERIFY2(logWatch->offences().isEmpty(), qPrintable(logWatch->report()));
}

void TestEndToEnd::init()
{
    logWatch->addAuthCodesFrom(emulator->server()->journal()); // before the journal goes
    // Tests compare absolute numbers of requests and operations, so each row has to start from an
    // empty service.
    emulator->server()->resetState();
    appender->clearList();
}

AbstractPaymentProcessing *TestEndToEnd::processing(const QMap<QString, QVariant> &overrides)
{
    // The limits are short so that failing rows end quickly: "stall=5" outlasts the 2 s time-out,
    // and endless polling stops after 2 s. The delay between operations is in milliseconds, unlike
    // the three time limits.
    QMap<QString, QVariant> settings{{QStringLiteral("host"), emulator->apiUrl().toString()},
                                     {QStringLiteral("shopId"), shopId},
                                     {QStringLiteral("password"), secretKey},
                                     {QStringLiteral("timeout"), 2},
                                     {QStringLiteral("connectionTimeout"), 2},
                                     {QStringLiteral("transactionTime"), 2},
                                     {QStringLiteral("operationDelay"), 100}};
    // insert() replaces an existing value, so an override wins over the default of the same key.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        settings.insert(it.key(), it.value());

    AbstractPaymentProcessing *object = plugin.processing(settings);
    // QVERIFY2 returns without a value and cannot be used in a function that returns a pointer, so
    // a failure here aborts the whole run.
    if (!object)
        qFatal("cannot make the processing object");
    return object;
}

PaymentProcessingAnswer TestEndToEnd::sale(const QString &scenario, int sum)
{
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    request.sum = sum;
    request.qrCode = QStringLiteral("emu:") + scenario;
    request.metadata.insert(QStringLiteral("receipt"), 42);
    return processing()->payment(request);
}

void TestEndToEnd::answers_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("messageKey");
    QTest::addColumn<int>("posts"); // -1: more than one
    QTest::addColumn<int>("polls"); // -1: more than one

    const QString right = secretKey;
    QTest::newRow("succeeded at once") << "final=succeeded" << right << true << QString() << 1 << 0;
    // The creation reply and two polls say "pending" and the third poll brings the final status,
    // so the number of polls is "pending" plus one.
    QTest::newRow("succeeded after polls")
        << "pending=2;retry_after=100" << right << true << QString() << 1 << 3;
    // An unknown status ends the sale when it comes in the creation reply, but not when it comes
    // in a poll, as a later row shows.
    QTest::newRow("creation status weird")
        << "create=weird" << right << false << "yandexKassaOperationCanceled" << 1 << 0;
    QTest::newRow("creation canceled")
        << "create=canceled" << right << false << "yandexKassaOperationCanceled" << 1 << 0;
    QTest::newRow("poll canceled")
        << "pending=1;final=canceled" << right << false << "yandexKassaOperationCanceled" << 1 << 2;
    QTest::newRow("unknown poll status keeps polling")
        << "pending=1;final=weird;retry_after=100" << right << false << "yandexKassaGetStatusError"
        << 1 << -1;
    // So many pending replies cannot be used up in 2 s, so the deadline ends the sale. How many
    // polls fit depends on timing, hence -1.
    QTest::newRow("deadline") << "pending=100000;retry_after=200" << right << false
                              << "yandexKassaGetStatusError" << 1 << -1;
    QTest::newRow("401") << "http=401" << right << false << "yandexKassaWrongCredentials" << 1 << 0;
    QTest::newRow("wrong password") << "final=succeeded"
                                    << "wrong" << false << "yandexKassaWrongCredentials" << 1 << 0;
    QTest::newRow("403") << "http=403" << right << false << "yandexKassaPermissionDenied" << 1 << 0;
    // The list is long enough that the repeat window closes before the 429 replies run out.
    QTest::newRow("429 until the window passes")
        << http(429, 3000) << right << false << "yandexKassaRequestFrequencyLimitExceeded" << -1
        << 0;
    QTest::newRow("429 then success") << "http=429,429,200" << right << true << QString() << 3 << 0;
    QTest::newRow("400 as Qt reports it")
        << "http=400" << right << false << "restClientPrtocolError" << 1 << 0;
    // The 200 is there to expose a repeat: a second POST would turn this row into a success.
    QTest::newRow("500 as Qt reports it, not repeated")
        << "http=500,200" << right << false << "restClientUnknownError" << 1 << 0;
    QTest::newRow("404") << "http=404" << right << false << "restClientDataAccessError" << 1 << 0;
    QTest::newRow("time-out") << "stall=5" << right << false << "restClientConnectionError" << 1
                              << 0;
    // The first poll waits out its 2 s time-out, which also uses up the 2 s transaction time, so
    // no second poll starts.
    QTest::newRow("polls time out, then the deadline")
        << "pending=1;poll_stall=5" << right << false << "yandexKassaGetStatusError" << 1 << 1;
    QTest::newRow("failed polls are not final")
        << "pending=2;poll_http=500,404" << right << true << QString() << 1 << -1;
}

// What the host receives for each kind of outcome, with what went over the
// wire.
void TestEndToEnd::answers()
{
    QFETCH(QString, scenario);
    QFETCH(QString, password);
    QFETCH(bool, success);
    QFETCH(QString, messageKey);
    QFETCH(int, posts);
    QFETCH(int, polls);

    // sale() is not used here because it cannot replace the password.
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    request.sum = 12345;
    request.qrCode = QStringLiteral("emu:") + scenario;
    const PaymentProcessingAnswer answer
        = processing({{QStringLiteral("password"), password}})->payment(request);

    QCOMPARE(answer.isSuccess(), success);
    QCOMPARE(answer.getMessage().getKey(), messageKey);
    // A default text must be present exactly when there is a message key. The payment method and
    // the zero code below are the same for success and failure.
    QCOMPARE(answer.getMessage().getDefaultText().isEmpty(), messageKey.isEmpty());
    QCOMPARE(answer.getPaymentMethod(), ElectronicPaymentMethod);
    QCOMPARE(answer.getCode(), 0);

    const QList<QJsonObject> journal = emulator->server()->journal();
    const QList<QJsonObject> sent = requestsOf(journal, QStringLiteral("POST"));
    const QList<QJsonObject> polled = requestsOf(journal, QStringLiteral("GET"));
    if (posts < 0)
        QVERIFY2(sent.size() > 1, qPrintable(QString::number(sent.size())));
    else
        QCOMPARE(sent.size(), posts);
    if (polls < 0)
        QVERIFY2(polled.size() > 1, qPrintable(QString::number(polled.size())));
    else
        QCOMPARE(polled.size(), polls);

    // On success the service must hold exactly one payment, even after repeated POSTs, and the
    // answer and all polls must carry its identifier. A failure must give no sum and no
    // identifier, even if the service did create a payment, as in the deadline row.
    if (success) {
        QCOMPARE(answer.getSum(), 123.45);
        const QJsonArray payments
            = emulator->server()->operations().value(QStringLiteral("payments")).toArray();
        QCOMPARE(payments.size(), 1);
        QCOMPARE(answer.getRRN(),
                 payments.first().toObject().value(QStringLiteral("id")).toString());
        for (const QJsonObject &poll : polled) {
            QCOMPARE(poll.value(QStringLiteral("path")).toString(),
                     QStringLiteral("/api/v3/payments/") + answer.getRRN());
        }
    } else {
        QCOMPARE(answer.getSum(), 0.0);
        QCOMPARE(answer.getRRN(), QString());
    }
}

// A sale with repeats and polls is one operation: one key on every request,
// one payment at the service.
void TestEndToEnd::oneKeyOneOperation()
{
    const PaymentProcessingAnswer answer = sale(QStringLiteral("http=429,429,200;pending=3"));
    QVERIFY(answer.isSuccess());

    const QList<QJsonObject> journal = emulator->server()->journal();
    QCOMPARE(requestsOf(journal, QStringLiteral("POST")).size(), 3);
    // The creation reply and three polls say "pending", the fourth "succeeded".
    QCOMPARE(requestsOf(journal, QStringLiteral("GET")).size(), 4);
    const QString key = keyOf(journal.first());
    // The length check also rules out a missing header: empty keys would all be equal and pass the
    // loop below.
    QCOMPARE(key.size(), 38);
    for (const QJsonObject &entry : journal) {
        QCOMPARE(keyOf(entry), key);
        QCOMPARE(entry.value(QStringLiteral("headers"))
                     .toObject()
                     .value(QStringLiteral("Content-Type"))
                     .toString(),
                 QStringLiteral("application/json"));
    }
    QCOMPARE(emulator->server()->operationCount(QStringLiteral("payments")), 1);
    QCOMPARE(emulator->server()->operationCount(QStringLiteral("refunds")), 0);

    // The next sale is another operation with another key.
    QVERIFY(sale(QStringLiteral("final=succeeded")).isSuccess());
    // Nothing resets the journal between the two sales, so its last entry belongs to the second
    // one and the payment count grows to 2.
    QVERIFY(keyOf(emulator->server()->journal().last()) != key);
    QCOMPARE(emulator->server()->operationCount(QStringLiteral("payments")), 2);
}

void TestEndToEnd::pollPacing_data()
{
    QTest::addColumn<int>("retryAfter");

    QTest::newRow("100 ms") << 100;
    QTest::newRow("500 ms") << 500;
}

// Poll starts, as the service sees them, follow "retry_after" rather than
// operationDelay (2 s here).
void TestEndToEnd::pollPacing()
{
    QFETCH(int, retryAfter);

    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    request.sum = 100;
    // Eight pending polls and a final one make nine polls, so there are eight gaps to measure.
    request.qrCode = QStringLiteral("emu:pending=8;retry_after=%1").arg(retryAfter);
    // The transaction time is raised so that the deadline cannot cut the nine polls short, and the
    // delay is set well above both tested intervals so that using it would show.
    AbstractPaymentProcessing *object = processing(
        {{QStringLiteral("transactionTime"), 30}, {QStringLiteral("operationDelay"), 2000}});
    QVERIFY(object->payment(request).isSuccess());

    const QList<QJsonObject> polls
        = requestsOf(emulator->server()->journal(), QStringLiteral("GET"));
    QCOMPARE(polls.size(), 9);
    QList<double> gaps;
    for (int i = 1; i < polls.size(); ++i) {
        // Both times come from the service's clock, so its starting point cancels out.
        gaps << polls[i].value(QStringLiteral("elapsed_ms")).toDouble()
                - polls[i - 1].value(QStringLiteral("elapsed_ms")).toDouble();
    }
    std::sort(gaps.begin(), gaps.end());
    // With eight sorted gaps this is the fifth, the upper of the two middle ones. It is only
    // printed; the checks use the extremes.
    const double median = gaps[gaps.size() / 2];
    const double shortest = gaps.first();
    const double longest = gaps.last();
    qInfo(
        "retry_after %d ms: gaps between poll starts: shortest %.0f, median %.0f, longest %.0f ms",
        retryAfter, shortest, median, longest);
    // For 100 ms the gaps must lie from 80 to under 1600 ms, for 500 ms from 400 to under 2000 ms.
    // Both upper bounds exclude a wait of the full 2000 ms operation delay, while leaving room for
    // a slow machine.
    QVERIFY2(shortest >= retryAfter * 0.8, qPrintable(QString::number(shortest)));
    QVERIFY2(longest < retryAfter + 1500, qPrintable(QString::number(longest)));
}

void TestEndToEnd::refundCarriesItsOwnIdentifier_data()
{
    QTest::addColumn<bool>("cancellation");
    QTest::addColumn<QString>("refundScenario");

    QTest::newRow("return") << false << QString();
    QTest::newRow("return, pending refund") << false << QStringLiteral("pending=1");
    QTest::newRow("cancellation") << true << QString();
    QTest::newRow("cancellation, pending refund") << true << QStringLiteral("pending=2");
}

// A return or a cancellation is a refund of the sale's identifier; the host
// receives the refund's identifier.
void TestEndToEnd::refundCarriesItsOwnIdentifier()
{
    QFETCH(bool, cancellation);
    QFETCH(QString, refundScenario);

    const PaymentProcessingAnswer paid = sale(QStringLiteral("final=succeeded"), 10000);
    QVERIFY(paid.isSuccess());
    const QString paymentId = paid.getRRN();
    QVERIFY(!paymentId.isEmpty());
    // Only the journal is emptied. The payment must stay, since the refund refers to it and the
    // last check still counts it.
    emulator->server()->clearJournal();
    // A refund request has no buyer's code to carry a scenario, so it is queued at the service
    // beforehand.
    if (!refundScenario.isEmpty())
        emulator->server()->queueScenario(refundScenario);

    PaymentProcessingRequest request;
    request.sum = 2550;
    request.rrn = paymentId;
    // A cancellation goes through cancel() with the type Sale, a return through payment() with the
    // type Return. Both must reach the service as one POST to the refunds path. The sum is part of
    // the sale: 25.50 out of 100.00.
    request.type = cancellation ? PaymentProcessingRequest::Sale : PaymentProcessingRequest::Return;
    const PaymentProcessingAnswer answer = cancellation ? processing()->cancel(request)
                                                        : processing()->payment(request);

    QVERIFY(answer.isSuccess());
    QCOMPARE(answer.getSum(), 25.5);
    const QJsonArray refunds
        = emulator->server()->operations().value(QStringLiteral("refunds")).toArray();
    QCOMPARE(refunds.size(), 1);
    const QJsonObject refund = refunds.first().toObject();
    QCOMPARE(refund.value(QStringLiteral("payment_id")).toString(), paymentId);
    QCOMPARE(answer.getRRN(), refund.value(QStringLiteral("id")).toString());
    QVERIFY(answer.getRRN() != paymentId);

    const QList<QJsonObject> journal = emulator->server()->journal();
    const QList<QJsonObject> posts = requestsOf(journal, QStringLiteral("POST"));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().value(QStringLiteral("path")).toString(),
             QStringLiteral("/api/v3/refunds"));
    // If the refund succeeds at once there are no polls and the loop checks nothing; the pending
    // rows are the ones that exercise it.
    for (const QJsonObject &poll : requestsOf(journal, QStringLiteral("GET")))
        QCOMPARE(poll.value(QStringLiteral("path")).toString(),
                 QStringLiteral("/api/v3/refunds/") + answer.getRRN());
    QCOMPARE(emulator->server()->operationCount(QStringLiteral("payments")), 1);
}

// The log shows every exchange but no secret: neither the buyer's code, nor
// the password, the shop identifier or the Basic value.
void TestEndToEnd::logHoldsNoSecret()
{
    const QString code = QStringLiteral("emu:pending=1;retry_after=50;tail=134567890123456789");
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    request.sum = 777;
    request.qrCode = code;
    const PaymentProcessingAnswer answer = processing()->payment(request);
    QVERIFY(answer.isSuccess());

    QStringList lines;
    for (const Log4Qt::LoggingEvent &event : appender->list())
        lines << event.message();
    // Without a minimum number of lines the checks below would pass on an empty log.
    QVERIFY(lines.size() >= 10);

    // These flags prove that the request body and a poll were really logged, so hiding data by not
    // logging it at all fails the test.
    bool bodyLogged = false;
    bool pollLogged = false;
    for (const QString &line : qAsConst(lines)) {
        QVERIFY2(!line.contains(code), qPrintable(line));
        // The digits are searched for separately, because a line that drops only the "emu:" part
        // would pass the check above.
        QVERIFY2(!line.contains(QStringLiteral("134567890123456789")), qPrintable(line));
        QVERIFY2(!line.contains(secretKey), qPrintable(line));
        QVERIFY2(!line.contains(shopId), qPrintable(line));
        // The Base64 form contains neither credential as readable text, so the two checks above
        // would miss it.
        QVERIFY2(!line.contains(basicValue()), qPrintable(line));
        if (line.startsWith(QStringLiteral(" данные запроса: "))) {
            bodyLogged = true;
            // The field name and the sum (777 as "7.77") must stay readable; only the code's value
            // has to be hidden.
            QVERIFY(line.contains(QStringLiteral("\"auth_code\"")));
            QVERIFY(line.contains(QStringLiteral("\"7.77\"")));
        }
        // The whole line must match, so the address and the payment identifier are expected in the
        // log unmasked.
        if (line
            == QStringLiteral("Запрос к серверу: [GET] %1/payments/%2")
                   .arg(emulator->apiUrl().toString(), answer.getRRN()))
            pollLogged = true;
    }
    QVERIFY(bodyLogged);
    QVERIFY2(pollLogged, qPrintable(lines.join(QLatin1Char('\n'))));
}

// Creates a QCoreApplication, which gives the network code its event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
