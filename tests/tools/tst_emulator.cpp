// Real exchanges with the emulated payment service over HTTP and HTTPS: the service's rules
// (credentials, headers, idempotence), the scenarios, the socket-level faults and the journal.

#include "emulatorprocess.h"
#include "emulatorrunner.h"
#include "emulatorserver.h"
#include "testauthority.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Reply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// What a plain socket saw of one exchange: the bytes, and whether it ended in RST.
struct RawResult
{
    QByteArray bytes;
    bool reset = false;
    bool timedOut = false;
};

QByteArray paymentBody(const QString &authCode = QStringLiteral("1234567890"),
                       const QString &value = QStringLiteral("123.45"))
{
    const QJsonObject body{
        {QStringLiteral("amount"),
         QJsonObject{{QStringLiteral("value"), value},
                     {QStringLiteral("currency"), QStringLiteral("RUB")}}},
        {QStringLiteral("capture"), true},
        {QStringLiteral("confirmation"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("external")}}},
        {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("check"), QStringLiteral("42")}}},
        {QStringLiteral("payment_method_data"),
         QJsonObject{{QStringLiteral("auth_code"), authCode},
                     {QStringLiteral("type"), QStringLiteral("wechat")}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray basic(const QByteArray &user, const QByteArray &password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

} // namespace

class TstEmulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void createAndReadBack_data();
    void createAndReadBack();
    void refusals_data();
    void refusals();
    void idempotence();
    void pendingThenFinal_data();
    void pendingThenFinal();
    void statusSequence();
    void scenarioSources();
    void bodyFaults_data();
    void bodyFaults();
    void networkFaults_data();
    void networkFaults();
    void socketBehaviour_data();
    void socketBehaviour();
    void restartKeepsState();
    void journal();
    void certificates_data();
    void certificates();
    void program_data();
    void program();

private:
    EmulatorRunner &runner(bool https) { return https ? *m_https : *m_http; }
    Reply exchange(const QUrl &url, const QByteArray &method, const QByteArray &body,
                   QList<QPair<QByteArray, QByteArray>> headers, int transferTimeoutMs = 20000,
                   QList<QSslError::SslError> *sslErrors = nullptr);
    Reply post(bool https, const QString &endpoint, const QByteArray &body, const QByteArray &key);
    Reply get(bool https, const QString &path);
    RawResult raw(const QList<QByteArray> &pieces, int patienceMs = 20000);

    TestAuthority m_authority;
    QTemporaryDir m_dir;
    std::unique_ptr<EmulatorRunner> m_http;
    std::unique_ptr<EmulatorRunner> m_https;
    QNetworkAccessManager m_manager;
};

void TstEmulator::initTestCase()
{
    QString error;
    QVERIFY2(m_authority.create(&error), qPrintable(error));
    m_authority.trustInThisProcess();
    QVERIFY(m_dir.isValid());

    EmulatorConfig plain;
    plain.journalFile = m_dir.filePath(QStringLiteral("http.jsonl"));
    m_http = std::make_unique<EmulatorRunner>(plain);
    QVERIFY2(m_http->start(&error), qPrintable(error));
    QCOMPARE(m_http->apiUrl().scheme(), QStringLiteral("http"));

    EmulatorConfig tls;
    tls.certificateFile = m_authority.serverCertificate();
    tls.keyFile = m_authority.serverKey();
    m_https = std::make_unique<EmulatorRunner>(tls);
    QVERIFY2(m_https->start(&error), qPrintable(error));
    QCOMPARE(m_https->apiUrl().toString(),
             QStringLiteral("https://127.0.0.1:%1/api/v3").arg(m_https->port()));
}

void TstEmulator::createAndReadBack_data()
{
    QTest::addColumn<bool>("https");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TstEmulator::createAndReadBack()
{
    QFETCH(bool, https);
    EmulatorServer *server = runner(https).server();
    const int before = server->operationCount(QStringLiteral("payments"));

    const Reply created = post(https, QStringLiteral("payments"), paymentBody(), "{key-create}");
    QCOMPARE(created.error, QNetworkReply::NoError);
    QCOMPARE(created.status, 200);
    const QJsonObject payment = created.json();
    const QString id = payment.value(QStringLiteral("id")).toString();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-z-]{16,}$")).match(id).hasMatch());
    QCOMPARE(payment.value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));
    QCOMPARE(payment.value(QStringLiteral("paid")).toBool(), true);
    QCOMPARE(
        payment.value(QStringLiteral("amount")).toObject().value(QStringLiteral("value")).toString(),
        QStringLiteral("123.45"));
    QCOMPARE(payment.value(QStringLiteral("metadata"))
                 .toObject()
                 .value(QStringLiteral("check"))
                 .toString(),
             QStringLiteral("42"));
    QVERIFY(QDateTime::fromString(payment.value(QStringLiteral("created_at")).toString(),
                                  Qt::ISODateWithMs)
                .isValid());
    QCOMPARE(server->operationCount(QStringLiteral("payments")), before + 1);

    const Reply read = get(https, QStringLiteral("payments/") + id);
    QCOMPARE(read.status, 200);
    QCOMPARE(read.json().value(QStringLiteral("id")).toString(), id);
    QCOMPARE(read.json().value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));

    const QByteArray refundBody
        = QJsonDocument(
              QJsonObject{{QStringLiteral("payment_id"), id},
                          {QStringLiteral("amount"), payment.value(QStringLiteral("amount"))}})
              .toJson(QJsonDocument::Compact);
    const Reply refund = post(https, QStringLiteral("refunds"), refundBody, "{key-refund}");
    QCOMPARE(refund.status, 200);
    QCOMPARE(refund.json().value(QStringLiteral("payment_id")).toString(), id);
    const Reply refundRead = get(
        https, QStringLiteral("refunds/") + refund.json().value(QStringLiteral("id")).toString());
    QCOMPARE(refundRead.json().value(QStringLiteral("status")).toString(),
             QStringLiteral("succeeded"));
}

void TstEmulator::refusals_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    const QByteArray good = basic("test-shop", "test-secret");
    const QByteArray json = "application/json";
    const QByteArray refundOfNothing
        = R"({"payment_id":"no-such-payment","amount":{"value":"1.00","currency":"RUB"}})";
    QTest::newRow("wrong password")
        << QByteArray("POST") << "payments" << basic("test-shop", "nope") << json
        << QByteArray("k1") << paymentBody() << 401 << "invalid_credentials";
    QTest::newRow("wrong shop") << QByteArray("GET") << "payments/x"
                                << basic("other", "test-secret") << json << QByteArray()
                                << QByteArray() << 401 << "invalid_credentials";
    QTest::newRow("no authorization")
        << QByteArray("POST") << "payments" << QByteArray() << json << QByteArray("k2")
        << paymentBody() << 401 << "invalid_credentials";
    QTest::newRow("no idempotence key")
        << QByteArray("POST") << "payments" << good << json << QByteArray() << paymentBody() << 400
        << "invalid_request";
    QTest::newRow("wrong content type")
        << QByteArray("POST") << "payments" << good << QByteArray("text/plain") << QByteArray("k3")
        << paymentBody() << 400 << "invalid_request";
    QTest::newRow("body not an object")
        << QByteArray("POST") << "payments" << good << json << QByteArray("k4") << QByteArray("[1]")
        << 400 << "invalid_request";
    QTest::newRow("refund of unknown payment")
        << QByteArray("POST") << "refunds" << good << json << QByteArray("k5") << refundOfNothing
        << 400 << "invalid_request";
    QTest::newRow("unknown payment id")
        << QByteArray("GET") << "payments/no-such-id" << good << json << QByteArray()
        << QByteArray() << 404 << "not_found";
    QTest::newRow("unknown endpoint") << QByteArray("GET") << "receipts" << good << json
                                      << QByteArray() << QByteArray() << 404 << "not_found";
}

void TstEmulator::refusals()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);

    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", contentType}};
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    if (!key.isEmpty())
        headers.append({"Idempotence-Key", key});
    const int before = m_http->server()->operationCount(QStringLiteral("payments"))
        + m_http->server()->operationCount(QStringLiteral("refunds"));
    const Reply reply = exchange(QUrl(m_http->apiUrl().toString() + QLatin1Char('/') + path),
                                 method, body, headers);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json().value(QStringLiteral("type")).toString(), QStringLiteral("error"));
    QCOMPARE(reply.json().value(QStringLiteral("code")).toString(), code);
    QCOMPARE(m_http->server()->operationCount(QStringLiteral("payments"))
                 + m_http->server()->operationCount(QStringLiteral("refunds")),
             before);
}

void TstEmulator::idempotence()
{
    EmulatorServer *server = m_http->server();
    const int before = server->operationCount(QStringLiteral("payments"));
    const Reply first = post(false, QStringLiteral("payments"), paymentBody(), "{same-key}");
    const Reply again = post(false, QStringLiteral("payments"), paymentBody(), "{same-key}");
    QCOMPARE(first.status, 200);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.json().value(QStringLiteral("id")), first.json().value(QStringLiteral("id")));
    QCOMPARE(server->operationCount(QStringLiteral("payments")), before + 1);

    const Reply otherBody = post(false, QStringLiteral("payments"),
                                 paymentBody(QStringLiteral("1234567890"), QStringLiteral("1.00")),
                                 "{same-key}");
    QCOMPARE(otherBody.status, 400);
    QCOMPARE(otherBody.json().value(QStringLiteral("code")).toString(),
             QStringLiteral("invalid_request"));
    QCOMPARE(server->operationCount(QStringLiteral("payments")), before + 1);

    // Keys belong to an endpoint: the same key on another endpoint is a new request.
    const QByteArray refund
        = QJsonDocument(
              QJsonObject{{QStringLiteral("payment_id"), first.json().value(QStringLiteral("id"))},
                          {QStringLiteral("amount"), first.json().value(QStringLiteral("amount"))}})
              .toJson();
    QCOMPARE(post(false, QStringLiteral("refunds"), refund, "{same-key}").status, 200);
}

void TstEmulator::pendingThenFinal_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("pendingPolls");
    QTest::addColumn<QString>("finalStatus");
    QTest::addColumn<int>("retryAfter"); // -1: not sent

    QTest::newRow("pending 2, retry_after, succeeded")
        << "pending=2;retry_after=300" << 2 << "succeeded" << 300;
    QTest::newRow("pending 1, canceled") << "pending=1;final=canceled" << 1 << "canceled" << -1;
    QTest::newRow("pending 0, odd final") << "pending=0;final=weird" << 0 << "weird" << -1;
}

void TstEmulator::pendingThenFinal()
{
    QFETCH(QString, scenario);
    QFETCH(int, pendingPolls);
    QFETCH(QString, finalStatus);
    QFETCH(int, retryAfter);

    m_https->server()->queueScenario(scenario);
    const Reply created = post(true, QStringLiteral("payments"), paymentBody(),
                               QByteArray("{pending-") + QTest::currentDataTag() + '}');
    QCOMPARE(created.json().value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
    QCOMPARE(created.json().value(QStringLiteral("retry_after")).toInt(-1), retryAfter);
    const QString id = created.json().value(QStringLiteral("id")).toString();
    for (int i = 1; i <= pendingPolls; ++i) {
        const QJsonObject polled = get(true, QStringLiteral("payments/") + id).json();
        QCOMPARE(polled.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        QCOMPARE(polled.value(QStringLiteral("retry_after")).toInt(-1), retryAfter);
    }
    const QJsonObject last = get(true, QStringLiteral("payments/") + id).json();
    QCOMPARE(last.value(QStringLiteral("status")).toString(), finalStatus);
    QVERIFY(!last.contains(QStringLiteral("retry_after")));
    QCOMPARE(last.value(QStringLiteral("paid")).toBool(), finalStatus == QLatin1String("succeeded"));
}

void TstEmulator::statusSequence()
{
    EmulatorServer *server = m_http->server();
    const int before = server->operationCount(QStringLiteral("payments"));
    server->queueScenario(
        QStringLiteral("http=429,500,400,401,403,202,404,200;pending=0;poll_http=500"));
    const QList<int> expected{429, 500, 400, 401, 403, 202, 404, 200};
    QString id;
    for (int status : expected) {
        const Reply reply = post(false, QStringLiteral("payments"), paymentBody(), "{sequence}");
        QCOMPARE(reply.status, status);
        if (status != 200)
            QCOMPARE(reply.json().value(QStringLiteral("type")).toString(), QStringLiteral("error"));
        id = reply.json().value(QStringLiteral("id")).toString();
    }
    QCOMPARE(server->operationCount(QStringLiteral("payments")), before + 1);
    QCOMPARE(get(false, QStringLiteral("payments/") + id).status, 500);
    QCOMPARE(get(false, QStringLiteral("payments/") + id)
                 .json()
                 .value(QStringLiteral("status"))
                 .toString(),
             QStringLiteral("succeeded"));
}

void TstEmulator::scenarioSources()
{
    // The auth_code wins over the queue, the queue over the default; control requests need no auth.
    const Reply queued
        = exchange(QUrl(m_http->apiUrl().toString() + QStringLiteral("/emulator/scenario")), "POST",
                   "create=canceled", {{"Content-Type", "text/plain"}});
    QCOMPARE(queued.status, 200);
    const Reply fromCode = post(false, QStringLiteral("payments"),
                                paymentBody(QStringLiteral("emu:create=weird")), "{src-1}");
    QCOMPARE(fromCode.json().value(QStringLiteral("status")).toString(), QStringLiteral("weird"));
    const Reply fromQueue = post(false, QStringLiteral("payments"), paymentBody(), "{src-2}");
    QCOMPARE(fromQueue.json().value(QStringLiteral("status")).toString(),
             QStringLiteral("canceled"));
    const Reply fromDefault = post(false, QStringLiteral("payments"), paymentBody(), "{src-3}");
    QCOMPARE(fromDefault.json().value(QStringLiteral("status")).toString(),
             QStringLiteral("succeeded"));

    const Reply listing
        = exchange(QUrl(m_http->apiUrl().toString() + QStringLiteral("/emulator/operations")),
                   "GET", QByteArray(), {});
    const QJsonArray payments = listing.json().value(QStringLiteral("payments")).toArray();
    QCOMPARE(payments.size(), m_http->server()->operationCount(QStringLiteral("payments")));
}

void TstEmulator::bodyFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("body"); // empty: check "status" instead
    QTest::addColumn<QString>("status");
    QTest::newRow("not json") << "notjson" << QByteArray("this is not json") << QString();
    QTest::newRow("array") << "array" << QByteArray("[1,2,3]") << QString();
    QTest::newRow("unknown status") << "unknown" << QByteArray() << "mystery";
    QTest::newRow("bad utf-8") << "badutf8" << QByteArray() << QString();
    QTest::newRow("big") << "big" << QByteArray() << "succeeded";
}

void TstEmulator::bodyFaults()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    // Creation is damaged once (fault_count=1), the poll by the same fault kind always.
    m_http->server()->queueScenario(QStringLiteral("fault=%1;fault_count=1").arg(fault));
    const QByteArray key = "{body-" + fault.toLatin1() + '}';
    const Reply damaged = post(false, QStringLiteral("payments"), paymentBody(), key);
    QCOMPARE(damaged.status, 200);
    if (!body.isEmpty()) {
        QCOMPARE(damaged.body, body);
    } else if (fault == QLatin1String("badutf8")) {
        // A strict parser refuses the whole object; the rest of it is the real reply.
        QVERIFY(damaged.body.contains("\xFF\xFE"));
        QVERIFY(damaged.body.contains("\"status\":\"succeeded\""));
        QVERIFY(QJsonDocument::fromJson(damaged.body).isNull());
    } else {
        QCOMPARE(damaged.json().value(QStringLiteral("status")).toString(), status);
    }
    if (fault == QLatin1String("big"))
        QVERIFY(damaged.body.size() > 10 * 1000 * 1000);
    // The fault is spent: the repeat gets the normal object.
    const Reply repeat = post(false, QStringLiteral("payments"), paymentBody(), key);
    QCOMPARE(repeat.json().value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));
    QVERIFY(repeat.body.size() < 10000);
}

void TstEmulator::networkFaults_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QList<int>>("errors"); // any of these is right
    QTest::addColumn<int>("status");        // what the client saw of the status line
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

void TstEmulator::networkFaults()
{
    QFETCH(QString, scenario);
    QFETCH(QList<int>, errors);
    QFETCH(int, status);
    for (bool https : {false, true}) {
        runner(https).server()->queueScenario(scenario);
        const QList<QPair<QByteArray, QByteArray>> headers{
            {"Authorization", basic("test-shop", "test-secret")},
            {"Content-Type", "application/json"},
            {"Idempotence-Key", QByteArray("{net-") + QTest::currentDataTag() + "}"}};
        const Reply reply
            = exchange(QUrl(runner(https).apiUrl().toString() + QStringLiteral("/payments")),
                       "POST", paymentBody(), headers, 1000);
        QVERIFY2(errors.contains(int(reply.error)), qPrintable(QString::number(reply.error)));
        QCOMPARE(reply.status, status);
        QVERIFY(!QJsonDocument::fromJson(reply.body).isObject());
    }
}

void TstEmulator::socketBehaviour_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("patienceMs");
    QTest::addColumn<bool>("complete"); // a whole reply arrived
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("normal, request in pieces") << "" << 20000 << true << false << false;
    QTest::newRow("drip") << "fault=drip;drip_ms=2" << 20000 << true << false << false;
    QTest::newRow("reset sends RST after half") << "fault=reset" << 20000 << false << true << false;
    QTest::newRow("close sends nothing") << "fault=close" << 20000 << false << false << false;
    QTest::newRow("stall keeps the socket open") << "stall=3" << 1000 << false << false << true;
}

// A plain socket shows what Qt's network layer hides: RST against FIN, silence against a close,
// and that a request split over several segments is still read as one.
void TstEmulator::socketBehaviour()
{
    QFETCH(QString, scenario);
    QFETCH(int, patienceMs);
    QFETCH(bool, complete);
    QFETCH(bool, reset);
    QFETCH(bool, timedOut);

    m_http->server()->queueScenario(scenario);
    const QByteArray body = paymentBody();
    const QByteArray head = "POST /api/v3/payments HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Authorization: "
        + basic("test-shop", "test-secret")
        + "\r\nContent-Type: application/json\r\nIdempotence-Key: {raw-" + QTest::currentDataTag()
        + "}\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    const RawResult result
        = raw({head.left(20), head.mid(20), body.left(10), body.mid(10)}, patienceMs);
    QCOMPARE(result.reset, reset);
    QCOMPARE(result.timedOut, timedOut);
    const int split = result.bytes.indexOf("\r\n\r\n");
    const bool whole = split > 0 && result.bytes.startsWith("HTTP/1.1 200")
        && QJsonDocument::fromJson(result.bytes.mid(split + 4)).isObject();
    QCOMPARE(whole, complete);
    if (reset)
        QVERIFY(result.bytes.startsWith("HTTP/1.1 200"));
    if (!complete && !reset)
        QVERIFY(result.bytes.isEmpty());
}

void TstEmulator::restartKeepsState()
{
    EmulatorRunner runner{EmulatorConfig()};
    QString error;
    QVERIFY2(runner.start(&error), qPrintable(error));
    const quint16 port = runner.port();
    const QList<QPair<QByteArray, QByteArray>> headers{
        {"Authorization", basic("test-shop", "test-secret")},
        {"Content-Type", "application/json"},
        {"Idempotence-Key", "{restart}"}};
    const QUrl payments(runner.apiUrl().toString() + QStringLiteral("/payments"));
    const Reply created = exchange(payments, "POST", paymentBody(), headers);
    QCOMPARE(created.status, 200);

    runner.stop();
    QCOMPARE(exchange(payments, "POST", paymentBody(), headers).error,
             QNetworkReply::ConnectionRefusedError);
    QVERIFY2(runner.restart(&error), qPrintable(error));
    QCOMPARE(runner.port(), port);
    const Reply repeated = exchange(payments, "POST", paymentBody(), headers);
    QCOMPARE(repeated.json().value(QStringLiteral("id")),
             created.json().value(QStringLiteral("id")));
    QCOMPARE(runner.server()->operationCount(QStringLiteral("payments")), 1);
}

void TstEmulator::journal()
{
    EmulatorServer *server = m_http->server();
    server->clearJournal();
    post(false, QStringLiteral("payments"), paymentBody(QStringLiteral("buyer-secret-code")),
         "{journal}");
    get(false, QStringLiteral("payments/none"));

    QFile file(m_dir.filePath(QStringLiteral("http.jsonl")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty text after the last newline
    QVERIFY(lines.last().isEmpty());
    QVERIFY(!lines.at(0).contains("buyer-secret-code"));
    QVERIFY(!lines.at(0).contains(basic("test-shop", "test-secret")));

    const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    const QList<QJsonObject> memory = server->journal();
    QCOMPARE(memory.size(), 2);
    const QStringList methods{QStringLiteral("POST"), QStringLiteral("GET")};
    const QStringList paths{QStringLiteral("/api/v3/payments"),
                            QStringLiteral("/api/v3/payments/none")};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject entry = QJsonDocument::fromJson(lines.at(i)).object();
        QVERIFY(time.match(entry.value(QStringLiteral("time")).toString()).hasMatch());
        QCOMPARE(entry.value(QStringLiteral("method")).toString(), methods.at(i));
        QCOMPARE(entry.value(QStringLiteral("path")).toString(), paths.at(i));
        const QJsonObject headers = entry.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("Authorization")).toString(),
                 QStringLiteral("Basic ***"));
        QCOMPARE(memory.at(i)
                     .value(QStringLiteral("headers"))
                     .toObject()
                     .value(QStringLiteral("Authorization")),
                 headers.value(QStringLiteral("Authorization")));
    }
    const QJsonObject sent = QJsonDocument::fromJson(QJsonDocument::fromJson(lines.at(0))
                                                         .object()
                                                         .value(QStringLiteral("body"))
                                                         .toString()
                                                         .toUtf8())
                                 .object();
    QCOMPARE(sent.value(QStringLiteral("payment_method_data"))
                 .toObject()
                 .value(QStringLiteral("auth_code"))
                 .toString(),
             QStringLiteral("***"));
    QCOMPARE(memory.at(0).value(QStringLiteral("body")).toString(),
             QString::fromUtf8(paymentBody(QStringLiteral("buyer-secret-code"))));
}

void TstEmulator::certificates_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("sslError"); // QSslError::NoError: trusted
    QTest::newRow("from the test CA")
        << m_authority.serverCertificate() << m_authority.serverKey() << int(QSslError::NoError);
    QTest::newRow("self-signed") << m_authority.selfSignedCertificate()
                                 << m_authority.selfSignedKey()
                                 << int(QSslError::SelfSignedCertificate);
    QTest::newRow("wrong host") << m_authority.wrongHostCertificate() << m_authority.wrongHostKey()
                                << int(QSslError::HostNameMismatch);
    QTest::newRow("expired") << m_authority.expiredCertificate() << m_authority.expiredKey()
                             << int(QSslError::CertificateExpired);
}

// The throw-away authority's certificates fail for exactly the reason they were made for, with
// the CA trusted through the process's default configuration only.
void TstEmulator::certificates()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(int, sslError);
    EmulatorConfig config;
    config.certificateFile = certificate;
    config.keyFile = key;
    EmulatorRunner runner(config);
    QString error;
    QVERIFY2(runner.start(&error), qPrintable(error));
    QList<QSslError::SslError> errors;
    const Reply reply
        = exchange(QUrl(runner.apiUrl().toString() + QStringLiteral("/emulator/operations")), "GET",
                   QByteArray(), {}, 20000, &errors);
    if (sslError == QSslError::NoError) {
        QCOMPARE(reply.error, QNetworkReply::NoError);
        QVERIFY(errors.isEmpty());
    } else {
        QCOMPARE(reply.error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY2(errors.contains(QSslError::SslError(sslError)),
                 qPrintable(QString::number(errors.size())));
    }
}

void TstEmulator::program_data()
{
    QTest::addColumn<bool>("https");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

// The program of the build tree on its own: listens, serves a payment, logs it, exits cleanly.
void TstEmulator::program()
{
    QFETCH(bool, https);
    const QString journalFile = m_dir.filePath(QStringLiteral("program-%1.jsonl").arg(https));
    QStringList arguments{QStringLiteral("--port"),       QStringLiteral("0"),
                          QStringLiteral("--shop-id"),    QStringLiteral("shop"),
                          QStringLiteral("--secret-key"), QStringLiteral("key"),
                          QStringLiteral("--journal"),    journalFile};
    if (https) {
        arguments << QStringLiteral("--cert") << m_authority.serverCertificate()
                  << QStringLiteral("--key") << m_authority.serverKey();
    }
    EmulatorProcess process(arguments);
    QString error;
    QVERIFY2(process.start(&error), qPrintable(error));
    QCOMPARE(process.apiUrl().scheme(), https ? QStringLiteral("https") : QStringLiteral("http"));

    const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", basic("shop", "key")},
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
    QCOMPARE(process.stop(), 0);

    QFile file(journalFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count('\n'), 2);
}

Reply TstEmulator::exchange(const QUrl &url, const QByteArray &method, const QByteArray &body,
                            QList<QPair<QByteArray, QByteArray>> headers, int transferTimeoutMs,
                            QList<QSslError::SslError> *sslErrors)
{
    QNetworkRequest request(url);
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = method == "GET" ? m_manager.get(request)
                                           : m_manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::sslErrors, this, [sslErrors](const QList<QSslError> &errors) {
        for (const QSslError &e : errors) {
            if (sslErrors)
                sslErrors->append(e.error());
        }
    });
    if (!reply->isFinished())
        loop.exec();
    Reply result;
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

Reply TstEmulator::post(bool https, const QString &endpoint, const QByteArray &body,
                        const QByteArray &key)
{
    return exchange(QUrl(runner(https).apiUrl().toString() + QLatin1Char('/') + endpoint), "POST",
                    body,
                    {{"Authorization", basic("test-shop", "test-secret")},
                     {"Content-Type", "application/json"},
                     {"Idempotence-Key", key}});
}

Reply TstEmulator::get(bool https, const QString &path)
{
    // The service client sends all three headers on its status polls too.
    return exchange(QUrl(runner(https).apiUrl().toString() + QLatin1Char('/') + path), "GET",
                    QByteArray(),
                    {{"Authorization", basic("test-shop", "test-secret")},
                     {"Content-Type", "application/json"},
                     {"Idempotence-Key", "{poll}"}});
}

// Sends the pieces with short pauses, so that they travel as separate segments, then reads
// until the peer closes (FIN), resets (RST) or stays silent for `patienceMs`.
RawResult TstEmulator::raw(const QList<QByteArray> &pieces, int patienceMs)
{
    RawResult result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_http->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        qWarning("raw connect failed: %s", strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    for (const QByteArray &piece : pieces) {
        if (::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) != piece.size())
            break;
        QTest::qWait(30);
    }
    for (;;) {
        pollfd p{fd, POLLIN, 0};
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
        result.reset = n < 0 && errno == ECONNRESET;
        break;
    }
    ::close(fd);
    return result;
}

QTEST_GUILESS_MAIN(TstEmulator)
#include "tst_emulator.moc"
