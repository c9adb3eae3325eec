#include "closedport.h"
#include "logcapture.h"

#include <emulatorconfig.h>
#include <emulatorrunner.h>
#include <emulatorserver.h>
#include <ykrestclient.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QTest>
#include <QUuid>

#include <string>

using namespace std::string_literals;

namespace {

const int normalTimeout = 30;

QHash<QString, QString> serviceHeaders()
{
    return {{QStringLiteral("Authorization"),
             QStringLiteral("Basic ")
                 + QString::fromLatin1(QByteArray("test-shop:test-secret").toBase64())},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("Idempotence-Key"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
}

QByteArray paymentBody(const QString &authCode)
{
    return QByteArray(R"({"amount":{"value":"10.00","currency":"RUB"},"capture":true,)"
                      R"("payment_method_data":{"type":"wechat","auth_code":")")
        + authCode.toUtf8() + R"("},"metadata":{"note":"%1 %2"}})";
}

bool hasLineStarting(const QStringList &lines, const QString &start)
{
    for (const QString &line : lines) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

const QString statusStart = QStringLiteral("Cтатус выполнения запроса: 'Error='");
const QString replyStart = QStringLiteral("Ответ от сервера: ");
const QString bodyStart = QStringLiteral(" данные запроса: ");

} // namespace

// Real HTTP exchanges with the service emulator: outcomes and log lines.
class TestRestClientExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void getWritesThreeLines();
    void postWritesMaskedBodyLine();
    void postWithEmptyBodyWritesNoBodyLine();
    void bodyLineEndsAtZeroByte();
    void replyThatIsNoObject_data();
    void replyThatIsNoObject();
    void refusedConnection();
    void timeOut();
    void httpErrorStatus_data();
    void httpErrorStatus();
    void userInfoNeverLogged();
    void placeholdersInAddressKept();

private:
    QUrl api(const QString &path) const { return QUrl(emulator->apiUrl().toString() + path); }
    QString createPayment();

    QScopedPointer<EmulatorRunner> emulator;
};

void TestRestClientExchange::initTestCase()
{
    emulator.reset(new EmulatorRunner(EmulatorConfig()));
    QString error;
    QVERIFY2(emulator->start(&error), qPrintable(error));
}

void TestRestClientExchange::cleanupTestCase()
{
    emulator.reset();
}

QString TestRestClientExchange::createPayment()
{
    YkRestClient client;
    client.send(api(QStringLiteral("/payments")), normalTimeout,
                paymentBody(QStringLiteral("1234567890")), serviceHeaders());
    return client.readData().value(QStringLiteral("id")).toString();
}

void TestRestClientExchange::getWritesThreeLines()
{
    const QString id = createPayment();
    QVERIFY(!id.isEmpty());
    const QUrl address = api(QStringLiteral("/payments/") + id);

    LogCapture log;
    YkRestClient client;
    client.request(address, normalTimeout, serviceHeaders());

    QCOMPARE(client.error(), 0);
    QCOMPARE(client.statusCode(), 200);
    QVERIFY(client.isContentErrorCode());
    QCOMPARE(client.errorDescr().getKey(), QStringLiteral("restClientSuccess"));
    QCOMPARE(client.errorDescr().getDefaultText(), QStringLiteral("Нет ошибок"));
    const QVariantMap data = client.readData();
    QCOMPARE(data.value(QStringLiteral("id")).toString(), id);
    QCOMPARE(data.value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));
    QCOMPARE(data.value(QStringLiteral("amount")).toMap().value(QStringLiteral("value")).toString(),
             QStringLiteral("10.00"));

    const QList<Log4Qt::LoggingEvent> events = log.events();
    QCOMPARE(events.size(), 3);
    for (const Log4Qt::LoggingEvent &event : events)
        QCOMPARE(event.level(), Log4Qt::Level(Log4Qt::Level::INFO_INT));
    QCOMPARE(events.at(0).message(),
             QStringLiteral("Запрос к серверу: [GET] ") + address.toString());
    QVERIFY2(events.at(1).message().startsWith(statusStart + QStringLiteral("0'; ErrorString='")),
             qPrintable(events.at(1).message()));
    QVERIFY2(events.at(1).message().contains(QStringLiteral("'; StatusCode='200'; ReasonPhrase='")),
             qPrintable(events.at(1).message()));
    QVERIFY(events.at(2).message().startsWith(replyStart + QLatin1Char('{')));
    QVERIFY(events.at(2).message().contains(id));
    QVERIFY(!log.all().contains(QStringLiteral("test-secret")));
    QVERIFY(!log.all().contains(QStringLiteral("Basic")));
}

void TestRestClientExchange::postWritesMaskedBodyLine()
{
    const QByteArray body = paymentBody(QStringLiteral("1234567890"));
    const QUrl address = api(QStringLiteral("/payments"));
    emulator->server()->clearJournal();

    LogCapture log;
    YkRestClient client;
    client.send(address, normalTimeout, body, serviceHeaders());
    QCOMPARE(client.error(), 0);
    QCOMPARE(client.statusCode(), 200);
    const QString id = client.readData().value(QStringLiteral("id")).toString();
    QVERIFY(!id.isEmpty());

    const QStringList lines = log.messages();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("Запрос к серверу: [POST] ") + address.toString());
    QCOMPARE(
        lines.at(1),
        bodyStart
            + QStringLiteral(R"({"amount":{"value":"10.00","currency":"RUB"},"capture":true,)"
                             R"("payment_method_data":{"type":"wechat","auth_code":"******7890"},)"
                             R"("metadata":{"note":"%1 %2"}})"));
    QVERIFY(lines.at(2).startsWith(statusStart + QStringLiteral("0'; ")));
    QVERIFY(lines.at(3).startsWith(replyStart) && lines.at(3).contains(id));
    QVERIFY(!log.all().contains(QStringLiteral("123456")));

    // What went over the wire is the body as given.
    const QList<QJsonObject> journal = emulator->server()->journal();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().value(QStringLiteral("body")).toString(), QString::fromUtf8(body));
}

void TestRestClientExchange::postWithEmptyBodyWritesNoBodyLine()
{
    LogCapture log;
    YkRestClient client;
    client.send(api(QStringLiteral("/payments")), normalTimeout, QByteArray(), serviceHeaders());
    QVERIFY(client.statusCode() >= 400);

    const QStringList lines = log.messages();
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("Запрос к серверу: [POST] ")));
    QVERIFY(lines.at(1).startsWith(statusStart));
    QVERIFY(lines.at(2).startsWith(replyStart));
    QVERIFY(!hasLineStarting(lines, bodyStart));
}

void TestRestClientExchange::bodyLineEndsAtZeroByte()
{
    LogCapture log;
    YkRestClient client;
    client.send(api(QStringLiteral("/emulator/nowhere")), normalTimeout,
                QByteArray::fromStdString("{\"a\":\"%1\"}\0{\"auth_code\":\"secret\"}"s),
                serviceHeaders());
    QCOMPARE(log.messages().value(1), bodyStart + QStringLiteral(R"({"a":"%1"})"));
    QVERIFY(!log.all().contains(QStringLiteral("secret")));
}

void TestRestClientExchange::replyThatIsNoObject_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("replyLine");
    QTest::newRow("array") << QStringLiteral("array") << replyStart + QStringLiteral("[1,2,3]");
    QTest::newRow("not json") << QStringLiteral("notjson")
                              << replyStart + QStringLiteral("this is not json");
    QTest::newRow("empty") << QStringLiteral("empty") << replyStart;
}

void TestRestClientExchange::replyThatIsNoObject()
{
    QFETCH(QString, fault);
    QFETCH(QString, replyLine);

    LogCapture log;
    YkRestClient client;
    client.send(api(QStringLiteral("/payments")), normalTimeout,
                paymentBody(QStringLiteral("emu:fault=") + fault), serviceHeaders());
    QCOMPARE(client.error(), 0);
    QCOMPARE(client.statusCode(), 200);
    QVERIFY(client.isContentErrorCode());
    QVERIFY(client.readData().isEmpty());
    QCOMPARE(log.messages().value(3), replyLine);
}

void TestRestClientExchange::refusedConnection()
{
    const quint16 port = closedPort();
    QVERIFY(port != 0);

    LogCapture log;
    YkRestClient client;
    client.request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v3/payments/x").arg(port)),
                   normalTimeout, serviceHeaders());
    QCOMPARE(client.error(), int(QNetworkReply::ConnectionRefusedError));
    QCOMPARE(client.statusCode(), 0);
    QVERIFY(!client.isContentErrorCode());
    QCOMPARE(client.errorDescr().getKey(), QStringLiteral("restClientConnectionError"));
    QCOMPARE(client.errorDescr().getDefaultText(), QStringLiteral("Ошибка соединения с сервером"));
    QVERIFY(client.readData().isEmpty());

    const QStringList lines = log.messages();
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(1).startsWith(statusStart + QStringLiteral("1'; ")));
    QVERIFY(lines.at(1).contains(QStringLiteral("StatusCode='0'")));
    QCOMPARE(lines.at(2), replyStart);
}

// A server that takes the request and says nothing: the client gives up after
// its time-out, on a new client and on one whose last reply was a 404.
void TestRestClientExchange::timeOut()
{
    const QByteArray stalled = paymentBody(QStringLiteral("emu:stall=30"));
    {
        LogCapture log;
        YkRestClient client;
        QElapsedTimer clock;
        clock.start();
        client.send(api(QStringLiteral("/payments")), 1, stalled, serviceHeaders());
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 900 && elapsed < 20000, qPrintable(QString::number(elapsed)));

        QCOMPARE(client.error(), int(QNetworkReply::TimeoutError));
        QCOMPARE(client.statusCode(), 200);
        QVERIFY(!client.isContentErrorCode());
        QCOMPARE(client.errorDescr().getKey(), QStringLiteral("restClientConnectionError"));
        QVERIFY(client.readData().isEmpty());

        const QList<Log4Qt::LoggingEvent> events = log.events();
        QCOMPARE(events.size(), 4);
        QVERIFY(events.at(0).message().startsWith(QStringLiteral("Запрос к серверу: [POST] ")));
        QVERIFY(events.at(1).message().startsWith(bodyStart));
        QCOMPARE(events.at(2).message(), QStringLiteral("Таймаут запроса"));
        QCOMPARE(events.at(2).level(), Log4Qt::Level(Log4Qt::Level::ERROR_INT));
        QCOMPARE(events.at(3).message(), replyStart);
        QVERIFY(!hasLineStarting(log.messages(), statusStart));
    }
    {
        YkRestClient client;
        client.request(api(QStringLiteral("/payments/no-such-payment")), normalTimeout,
                       serviceHeaders());
        QCOMPARE(client.statusCode(), 404);
        QVERIFY(!client.readData().isEmpty());
        client.send(api(QStringLiteral("/payments")), 1, stalled, serviceHeaders());
        QCOMPARE(client.error(), int(QNetworkReply::TimeoutError));
        QCOMPARE(client.statusCode(), 404);
        QVERIFY(client.readData().isEmpty());
    }
}

void TestRestClientExchange::httpErrorStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("content");
    QTest::addColumn<QString>("key");

    const QString data = QStringLiteral("restClientDataAccessError");
    QTest::newRow("400") << 400 << int(QNetworkReply::ProtocolInvalidOperationError) << false
                         << QStringLiteral("restClientPrtocolError");
    QTest::newRow("401") << 401 << int(QNetworkReply::AuthenticationRequiredError) << true << data;
    QTest::newRow("403") << 403 << int(QNetworkReply::ContentAccessDenied) << true << data;
    QTest::newRow("404") << 404 << int(QNetworkReply::ContentNotFoundError) << true << data;
    QTest::newRow("429") << 429 << int(QNetworkReply::UnknownContentError) << true << data;
    QTest::newRow("500") << 500 << int(QNetworkReply::InternalServerError) << false
                         << QStringLiteral("restClientUnknownError");
}

void TestRestClientExchange::httpErrorStatus()
{
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(bool, content);
    QFETCH(QString, key);

    LogCapture log;
    YkRestClient client;
    client.send(api(QStringLiteral("/payments")), normalTimeout,
                paymentBody(QStringLiteral("emu:http=%1").arg(status)), serviceHeaders());
    QCOMPARE(client.statusCode(), status);
    QCOMPARE(client.error(), error);
    QCOMPARE(client.isContentErrorCode(), content);
    QCOMPARE(client.errorDescr().getKey(), key);
    // The service's error object comes through for the caller to read.
    QCOMPARE(client.readData().value(QStringLiteral("type")).toString(), QStringLiteral("error"));
    QVERIFY(log.messages().value(2).startsWith(statusStart + QString::number(error)
                                               + QLatin1Char('\'')));
    QVERIFY(log.messages().value(2).contains(QStringLiteral("StatusCode='%1'").arg(status)));
}

// Qt's error text quotes the address with its credentials; neither the
// request line nor the status line may show them.
void TestRestClientExchange::userInfoNeverLogged()
{
    QUrl address = api(QStringLiteral("/emulator/nowhere"));
    const QString plain = address.toString();
    address.setUserName(QStringLiteral("someone"));
    address.setPassword(QStringLiteral("hun%ter2"));

    LogCapture log;
    YkRestClient client;
    client.request(address, normalTimeout, {});
    QVERIFY(client.statusCode() >= 400);

    const QString all = log.all();
    QVERIFY2(!all.contains(QStringLiteral("someone")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("ter2")), qPrintable(all));
    QCOMPARE(log.messages().value(0), QStringLiteral("Запрос к серверу: [GET] ") + plain);
    QVERIFY(log.messages().value(1).startsWith(statusStart));
}

// A percent-encoded address in Qt's error text stays as it is: the status line
// is filled in one pass.
void TestRestClientExchange::placeholdersInAddressKept()
{
    const QUrl address = api(QStringLiteral("/emulator/no%251where%2F"));
    const QString text = address.toString();
    QVERIFY(text.contains(QStringLiteral("%251")));

    LogCapture log;
    YkRestClient client;
    client.request(address, normalTimeout, {});
    QCOMPARE(client.statusCode(), 404);
    QCOMPARE(log.messages().value(0), QStringLiteral("Запрос к серверу: [GET] ") + text);
    const QString status = log.messages().value(1);
    QVERIFY2(status.startsWith(statusStart + QStringLiteral("203'; ErrorString='")),
             qPrintable(status));
    QVERIFY2(status.contains(text), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("'; StatusCode='404'; ReasonPhrase='")),
             qPrintable(status));
}

QTEST_GUILESS_MAIN(TestRestClientExchange)
#include "tst_restclientexchange.moc"
