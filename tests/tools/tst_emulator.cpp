// The emulated payment service over HTTP and HTTPS, as a client sees it: the service's rules
// (credentials, headers, idempotence), the scenarios and the journal.

#include "emulatorpair.h"
#include "emulatorserver.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using Reply = ServiceReply;

// Qt Test runs the slots in the order of their declaration, and one with a "_data" partner once
// per row. Both emulators live through the whole run, so payments, queued scenarios and journal
// entries carry over from case to case. The cases therefore compare operation counts with a value
// taken beforehand, use idempotence keys of their own and use up the scenarios they queue. A new
// case has to do the same.
class TstEmulator
    : public QObject
    , protected EmulatorPair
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
    void journal();
};

// A failed check in here makes Qt Test skip the test functions, so they can rely on both runners
// being there.
void TstEmulator::initTestCase()
{
    startEmulators();
}

void TstEmulator::createAndReadBack_data()
{
    QTest::addColumn<bool>("https");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

// Follows one payment through its life: created, read back by its identifier, refunded in full,
// and the refund read back. Both rows may use the same keys because they talk to different
// emulators.
void TstEmulator::createAndReadBack()
{
    QFETCH(bool, https);
    EmulatorServer *server = runner(https).server();
    // Earlier cases may have left payments on this server, so only the difference counts.
    const int before = server->operationCount(QStringLiteral("payments"));

    const Reply created = post(https, QStringLiteral("payments"), paymentBody(), "{key-create}");
    QCOMPARE(created.error, QNetworkReply::NoError);
    QCOMPARE(created.status, 200);
    const QJsonObject payment = created.json();
    const QString id = payment.value(QStringLiteral("id")).toString();
    // The identifier goes into a URL path further down. The pattern asks for at least 16
    // characters, limited to digits, lower-case letters and hyphens, which need no escaping there.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-z-]{16,}$")).match(id).hasMatch());
    QCOMPARE(payment.value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));
    QCOMPARE(payment.value(QStringLiteral("paid")).toBool(), true);
    // The amount must come back as the text that was sent; a JSON number here would make
    // toString() return an empty text and fail the check.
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

    // The amount object is taken over from the payment's reply, so the refund covers the full
    // 123.45 in the same currency.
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

// Each row spoils one thing and keeps the rest valid, so the expected status can be traced to that
// one cause. An empty authorization or key means that the header is left out, not sent empty.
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

    const QByteArray good = basicAuthorization("test-shop", "test-secret");
    const QByteArray json = "application/json";
    // Well-formed and sent with good headers, so that the unknown payment is the only reason left
    // to refuse it.
    const QByteArray refundOfNothing
        = R"({"payment_id":"no-such-payment","amount":{"value":"1.00","currency":"RUB"}})";
    QTest::newRow("wrong password")
        << QByteArray("POST") << "payments" << basicAuthorization("test-shop", "nope") << json
        << QByteArray("k1") << paymentBody() << 401 << "invalid_credentials";
    // No payment "x" exists either, so 401 instead of 404 shows that the credentials are judged
    // before the path is looked up.
    QTest::newRow("wrong shop") << QByteArray("GET") << "payments/x"
                                << basicAuthorization("other", "test-secret") << json
                                << QByteArray() << QByteArray() << 401 << "invalid_credentials";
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
    // An unknown payment named in the path is 404, while the row above expects 400 for one named
    // in a refund's body.
    QTest::newRow("unknown payment id")
        << QByteArray("GET") << "payments/no-such-id" << good << json << QByteArray()
        << QByteArray() << 404 << "not_found";
    QTest::newRow("unknown endpoint") << QByteArray("GET") << "receipts" << good << json
                                      << QByteArray() << QByteArray() << 404 << "not_found";
}

// Builds its headers by hand and uses exchange(), because post() and get() would add the correct
// credentials, content type and key.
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
    // Payments and refunds are summed, so one check at the end covers the rows of both endpoints:
    // a refused request must leave no operation behind.
    const int before = httpRunner().server()->operationCount(QStringLiteral("payments"))
        + httpRunner().server()->operationCount(QStringLiteral("refunds"));
    const Reply reply = exchange(QUrl(httpRunner().apiUrl().toString() + QLatin1Char('/') + path),
                                 method, body, headers);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json().value(QStringLiteral("type")).toString(), QStringLiteral("error"));
    QCOMPARE(reply.json().value(QStringLiteral("code")).toString(), code);
    QCOMPARE(httpRunner().server()->operationCount(QStringLiteral("payments"))
                 + httpRunner().server()->operationCount(QStringLiteral("refunds")),
             before);
}

// Sends the same key three times to one endpoint: twice with the same body, which must yield one
// payment, and once with another body, which must be refused.
void TstEmulator::idempotence()
{
    EmulatorServer *server = httpRunner().server();
    const int before = server->operationCount(QStringLiteral("payments"));
    const Reply first = post(false, QStringLiteral("payments"), paymentBody(), "{same-key}");
    const Reply again = post(false, QStringLiteral("payments"), paymentBody(), "{same-key}");
    QCOMPARE(first.status, 200);
    QCOMPARE(again.status, 200);
    // The same identifier and a count raised by one, not two, show that the second reply repeats
    // the first payment.
    QCOMPARE(again.json().value(QStringLiteral("id")), first.json().value(QStringLiteral("id")));
    QCOMPARE(server->operationCount(QStringLiteral("payments")), before + 1);

    // Only the amount differs from the first request, 1.00 instead of 123.45; the key and the
    // buyer's code are unchanged.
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

// The number after "pending=" counts the polls that still answer "pending"; the creation itself
// does so in any case. With 2, the creation and polls one and two are pending and poll three is
// final. With 0, the first poll is already final.
void TstEmulator::pendingThenFinal_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("pendingPolls");
    QTest::addColumn<QString>("finalStatus");
    QTest::addColumn<int>("retryAfter"); // -1: not sent

    QTest::newRow("pending 2, retry_after, succeeded")
        << "pending=2;retry_after=300" << 2 << "succeeded" << 300;
    QTest::newRow("pending 1, canceled") << "pending=1;final=canceled" << 1 << "canceled" << -1;
    // A status the service does not define must be passed on as it stands, and such a payment does
    // not count as paid.
    QTest::newRow("pending 0, odd final") << "pending=0;final=weird" << 0 << "weird" << -1;
}

void TstEmulator::pendingThenFinal()
{
    QFETCH(QString, scenario);
    QFETCH(int, pendingPolls);
    QFETCH(QString, finalStatus);
    QFETCH(int, retryAfter);

    // Has to be queued before the request, since a payment takes its scenario when it is created.
    httpsRunner().server()->queueScenario(scenario);
    // The row's name makes the key unique. With a shared key and the same body, the second row
    // would get the first row's payment back instead of its own scenario.
    const Reply created = post(true, QStringLiteral("payments"), paymentBody(),
                               QByteArray("{pending-") + QTest::currentDataTag() + '}');
    QCOMPARE(created.json().value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
    // toInt(-1) gives -1 when the field is absent, which is how the rows without "retry_after" are
    // checked by the same line.
    QCOMPARE(created.json().value(QStringLiteral("retry_after")).toInt(-1), retryAfter);
    const QString id = created.json().value(QStringLiteral("id")).toString();
    // Runs no pass when pendingPolls is 0.
    for (int i = 1; i <= pendingPolls; ++i) {
        const QJsonObject polled = get(true, QStringLiteral("payments/") + id).json();
        QCOMPARE(polled.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        QCOMPARE(polled.value(QStringLiteral("retry_after")).toInt(-1), retryAfter);
    }
    // This is poll number pendingPolls + 1, the first that may show the final status.
    const QJsonObject last = get(true, QStringLiteral("payments/") + id).json();
    QCOMPARE(last.value(QStringLiteral("status")).toString(), finalStatus);
    // The hint to ask again is gone from a final reply, even in the row whose scenario sets it.
    QVERIFY(!last.contains(QStringLiteral("retry_after")));
    QCOMPARE(last.value(QStringLiteral("paid")).toBool(), finalStatus == QLatin1String("succeeded"));
}

// Plays a client that repeats one request until it succeeds. The eight statuses are handed out one
// per attempt, in the order listed, and the attempts share one key.
void TstEmulator::statusSequence()
{
    EmulatorServer *server = httpRunner().server();
    const int before = server->operationCount(QStringLiteral("payments"));
    server->queueScenario(
        QStringLiteral("http=429,500,400,401,403,202,404,200;pending=0;poll_http=500"));
    const QList<int> expected{429, 500, 400, 401, 403, 202, 404, 200};
    QString id;
    for (int status : expected) {
        const Reply reply = post(false, QStringLiteral("payments"), paymentBody(), "{sequence}");
        QCOMPARE(reply.status, status);
        // This includes 202: although it is a 2xx status, its body is an error object and not a
        // payment.
        if (status != 200)
            QCOMPARE(reply.json().value(QStringLiteral("type")).toString(), QStringLiteral("error"));
        // Overwritten on each pass; the last one is the 200, so the polls below use the identifier
        // of the created payment.
        id = reply.json().value(QStringLiteral("id")).toString();
    }
    // Seven failed attempts and one success leave a single payment.
    QCOMPARE(server->operationCount(QStringLiteral("payments")), before + 1);
    // "poll_http=500" spoils the first poll only. As "pending=0" leaves no pending polls, the next
    // one gives the final status.
    QCOMPARE(get(false, QStringLiteral("payments/") + id).status, 500);
    QCOMPARE(get(false, QStringLiteral("payments/") + id)
                 .json()
                 .value(QStringLiteral("status"))
                 .toString(),
             QStringLiteral("succeeded"));
}

// Queues one scenario, then creates three payments whose statuses show which source each one used:
// "weird" from the buyer's code, "canceled" from the queue, "succeeded" by default. The order of
// the three requests matters.
void TstEmulator::scenarioSources()
{
    // The auth_code wins over the queue, the queue over the default; control requests need no auth.
    const Reply queued
        = exchange(QUrl(httpRunner().apiUrl().toString() + QStringLiteral("/emulator/scenario")),
                   "POST", "create=canceled", {{"Content-Type", "text/plain"}});
    QCOMPARE(queued.status, 200);
    // The text after "emu:" in the code is a scenario. The queued one is already waiting at this
    // point, and the next payment still gets it, so a code does not use up the queue.
    const Reply fromCode = post(false, QStringLiteral("payments"),
                                paymentBody(QStringLiteral("emu:create=weird")), "{src-1}");
    QCOMPARE(fromCode.json().value(QStringLiteral("status")).toString(), QStringLiteral("weird"));
    const Reply fromQueue = post(false, QStringLiteral("payments"), paymentBody(), "{src-2}");
    QCOMPARE(fromQueue.json().value(QStringLiteral("status")).toString(),
             QStringLiteral("canceled"));
    // A queued scenario serves one payment; this third one finds the queue empty again.
    const Reply fromDefault = post(false, QStringLiteral("payments"), paymentBody(), "{src-3}");
    QCOMPARE(fromDefault.json().value(QStringLiteral("status")).toString(),
             QStringLiteral("succeeded"));

    const Reply listing
        = exchange(QUrl(httpRunner().apiUrl().toString() + QStringLiteral("/emulator/operations")),
                   "GET", QByteArray(), {});
    const QJsonArray payments = listing.json().value(QStringLiteral("payments")).toArray();
    // The listing covers the payments of the earlier cases too, so it is compared with the
    // server's own count and not with 3.
    QCOMPARE(payments.size(), httpRunner().server()->operationCount(QStringLiteral("payments")));
}

// A row with a body is compared byte for byte, one with a status through the parsed reply. The
// "bad utf-8" row has neither, because bodyFaults() checks it in a branch of its own.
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
    httpRunner().server()->queueScenario(QStringLiteral("fault=%1;fault_count=1").arg(fault));
    // One key per fault, used for both requests, so the second is a repeat of the same payment and
    // not a new one.
    const QByteArray key = "{body-" + fault.toLatin1() + '}';
    const Reply damaged = post(false, QStringLiteral("payments"), paymentBody(), key);
    // The damage is confined to the body; the HTTP status still reports success.
    QCOMPARE(damaged.status, 200);
    if (!body.isEmpty()) {
        QCOMPARE(damaged.body, body);
    } else if (fault == QLatin1String("badutf8")) {
        // A strict parser refuses the whole object; the rest of it is the real reply.
        QVERIFY(damaged.body.contains("\xFF\xFE"));
        // Searched in the raw bytes, because json() yields an empty object for a body that does
        // not parse. The text has no space after the colon, so the reply has to be compact JSON.
        QVERIFY(damaged.body.contains("\"status\":\"succeeded\""));
        QVERIFY(QJsonDocument::fromJson(damaged.body).isNull());
    } else {
        // Reached by "unknown" and "big". The big reply must therefore still be valid JSON with a
        // readable status, in spite of its size.
        QCOMPARE(damaged.json().value(QStringLiteral("status")).toString(), status);
    }
    if (fault == QLatin1String("big"))
        QVERIFY(damaged.body.size() > 10 * 1000 * 1000);
    // The fault is spent: the repeat gets the normal object.
    const Reply repeat = post(false, QStringLiteral("payments"), paymentBody(), key);
    QCOMPARE(repeat.json().value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));
    // Together with the limit of 10,000,000 bytes above, this shows that the padding belonged to
    // the fault and not to the stored payment.
    QVERIFY(repeat.body.size() < 10000);
}

// Compares the two forms of the journal for the same two requests. The file masks both the
// credentials and the buyer's code; the one in memory masks the credentials but keeps the body as
// sent. LogWatch::addAuthCodesFrom() depends on such unmasked codes to know what to search for.
void TstEmulator::journal()
{
    EmulatorServer *server = httpRunner().server();
    // The earlier cases wrote to this journal too. The counts below hold only if this empties the
    // file as well as the list in memory.
    server->clearJournal();
    // The code is a text that occurs nowhere else, so finding it in the file can only mean that it
    // was not masked. The GET that follows asks for an unknown payment: refused requests are
    // journaled too.
    post(false, QStringLiteral("payments"), paymentBody(QStringLiteral("buyer-secret-code")),
         "{journal}");
    get(false, QStringLiteral("payments/none"));

    QFile file(dir().filePath(QStringLiteral("http.jsonl")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty text after the last newline
    QVERIFY(lines.last().isEmpty());
    QVERIFY(!lines.at(0).contains("buyer-secret-code"));
    QVERIFY(!lines.at(0).contains(basicAuthorization("test-shop", "test-secret")));

    // Three digits of milliseconds are required, and the closing anchor rules out a time zone
    // suffix.
    const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    const QList<QJsonObject> memory = server->journal();
    QCOMPARE(memory.size(), 2);
    // Both lists are in the order of the requests above, which the file and the memory have to
    // keep.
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
        // Unlike the body, this header must be masked in memory in the same way as in the file.
        QCOMPARE(memory.at(i)
                     .value(QStringLiteral("headers"))
                     .toObject()
                     .value(QStringLiteral("Authorization")),
                 headers.value(QStringLiteral("Authorization")));
    }
    // The journal stores a request body as text inside its own JSON, so two parses are needed: the
    // line first, then its "body" field. The masked body must still be valid JSON for the second
    // one to work.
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
    // Compared as a whole, so any masking or reformatting of the body in memory would fail here.
    QCOMPARE(memory.at(0).value(QStringLiteral("body")).toString(),
             QString::fromUtf8(paymentBody(QStringLiteral("buyer-secret-code"))));
}

// Runs the class on a QCoreApplication, which is enough for the network and event loops and needs
// no display. The moc output is included below because the Q_OBJECT class is declared in a source
// file.
QTEST_GUILESS_MAIN(TstEmulator)
#include "tst_emulator.moc"
