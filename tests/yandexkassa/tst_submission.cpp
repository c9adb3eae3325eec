#include <interface.h>
#include <mockfactory.h>
#include <ykrestclient.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <climits>

namespace {

// One scripted answer of a substitute client.
struct Reply
{
    int error = 0; // QNetworkReply::NetworkError
    int status = 200;
    QByteArray body;
    int durationMs = 0; // how long the exchange takes
};

// One exchange as the substitute saw it.
struct Exchange
{
    QString method;
    QUrl url;
    int timeout = 0;
    QByteArray body;
    QHash<QString, QString> headers;
    qint64 startMs = 0;
    qint64 endMs = 0;
};

// The script shared by every substitute client of a test: answers for POSTs
// and for GETs, each taken in turn; the last one repeats when the queue runs
// dry. Records every exchange.
struct Script
{
    QList<Reply> posts;
    QList<Reply> gets;
    QList<Exchange> exchanges;
    int clientsCreated = 0;
    QElapsedTimer clock;

    Reply next(QList<Reply> &queue)
    {
        if (queue.isEmpty())
            qFatal("the script has no answer");
        return queue.size() > 1 ? queue.takeFirst() : queue.first();
    }

    QList<Exchange> ofMethod(const QString &method) const
    {
        QList<Exchange> result;
        for (const Exchange &exchange : exchanges) {
            if (exchange.method == method)
                result.append(exchange);
        }
        return result;
    }
};

Script *script = nullptr;

QByteArray json(const QVariantMap &object)
{
    return QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact);
}

QByteArray statusBody(const QString &status, const QString &id = QStringLiteral("op-1"),
                      const QVariant &retryAfter = QVariant())
{
    QVariantMap object{{QStringLiteral("id"), id},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("amount"),
                        QVariantMap{{QStringLiteral("value"), QStringLiteral("1.00")},
                                    {QStringLiteral("currency"), QStringLiteral("RUB")}}}};
    if (retryAfter.isValid())
        object.insert(QStringLiteral("retry_after"), retryAfter);
    return json(object);
}

Reply ok(const QByteArray &body, int durationMs = 0)
{
    Reply reply;
    reply.body = body;
    reply.durationMs = durationMs;
    return reply;
}

Reply httpStatus(int error, int status, int durationMs = 0)
{
    Reply reply;
    reply.error = error;
    reply.status = status;
    reply.body = "{\"type\":\"error\",\"code\":\"x\"}";
    reply.durationMs = durationMs;
    return reply;
}

// A client that answers from the script instead of the network.
class ScriptedClient : public YkRestClient
{
public:
    void request(const QUrl &address, int timeout, const QHash<QString, QString> &headers) override
    {
        exchange(QStringLiteral("GET"), address, timeout, QByteArray(), headers, script->gets);
    }
    void send(const QUrl &address, int timeout, const QByteArray &body,
              const QHash<QString, QString> &headers) override
    {
        exchange(QStringLiteral("POST"), address, timeout, body, headers, script->posts);
    }
    int error() const override { return reply.error; }
    bool isContentErrorCode() const override
    {
        return reply.error == 0 || (reply.error >= 200 && reply.error <= 299);
    }
    int statusCode() const override { return reply.status; }
    // Tells the client's description apart from the service client's texts.
    tr::Tr errorDescr() const override
    {
        return tr::Tr(QStringLiteral("substitute%1").arg(reply.error),
                      QStringLiteral("description of %1").arg(reply.error));
    }
    QMap<QString, QVariant> readData() const override
    {
        return QJsonDocument::fromJson(reply.body).object().toVariantMap();
    }

private:
    void exchange(const QString &method, const QUrl &address, int timeout, const QByteArray &body,
                  const QHash<QString, QString> &headers, QList<Reply> &queue)
    {
        Exchange record{method, address, timeout, body, headers, script->clock.elapsed(), 0};
        reply = script->next(queue);
        if (reply.durationMs > 0)
            QThread::msleep(reply.durationMs);
        record.endMs = script->clock.elapsed();
        script->exchanges.append(record);
    }

    Reply reply;
};

tr::Tr text(const char *key, const char *defaultText)
{
    return tr::Tr(QString::fromUtf8(key), QString::fromUtf8(defaultText));
}

const tr::Tr incorrectRequest = text("yandexKassaIncorrectRequest", "Неправильный запрос");
const tr::Tr wrongCredentials
    = text("yandexKassaWrongCredentials", "Неверный идентификатор аккаунта или пароль");
const tr::Tr permissionDenied
    = text("yandexKassaPermissionDenied", "Недостаточно прав для совершения операции");
const tr::Tr frequencyLimit
    = text("yandexKassaRequestFrequencyLimitExceeded", "Превышен лимит запросов в единицу времени");
const tr::Tr internalError
    = text("yandexKassaInternalError", "На стороне Яндекс.Кассы что-то пошло не так");
const tr::Tr operationCanceled = text("yandexKassaOperationCanceled", "Операция отменена");
const tr::Tr getStatusError = text(
    "yandexKassaGetStatusError", "Не удалось получить статус платежа. Обратитесь к администратору");

tr::Tr substitute(int error)
{
    return tr::Tr(QStringLiteral("substitute%1").arg(error),
                  QStringLiteral("description of %1").arg(error));
}

const QString api = QStringLiteral("https://127.0.0.1:9/api/v3");

} // namespace

Q_DECLARE_METATYPE(tr::Tr)
Q_DECLARE_METATYPE(Reply)

namespace tr {
// Readable failures for QCOMPARE on cashier texts.
char *toString(const Tr &text)
{
    return qstrdup(
        QStringLiteral("%1 / %2").arg(text.getKey(), text.getDefaultText()).toUtf8().constData());
}
} // namespace tr

// The submission of a creation request with its repeats and error mapping,
// and the polling of a pending operation, with substitute clients handed out
// by the creator.
class TestSubmission : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusMapping_data();
    void statusMapping();
    void oneAttemptWithoutWindow_data();
    void oneAttemptWithoutWindow();
    void repeatsUntilWindowEnds_data();
    void repeatsUntilWindowEnds();
    void repeatThenOutcome_data();
    void repeatThenOutcome();
    void requestAsSent();
    void creationReply_data();
    void creationReply();
    void pollKeepsGoingUntilFinal();
    void pollAddressAndHeaders_data();
    void pollAddressAndHeaders();
    void deadlineGivesOnePoll();
    void deadlinePassesWithoutFinalStatus();
    void pacing_data();
    void pacing();
    void hugeRetryAfterStaysWithinDeadline_data();
    void hugeRetryAfterStaysWithinDeadline();
    void slowPollIsNotFollowedByPause();
    void chainRunsThroughTheObject();

private:
    QSharedPointer<Interface> makeInterface(const QMap<QString, QString> &mainKeys);

    QTemporaryDir dir;
    int fileNumber = 0;
    Script current;
};

void TestSubmission::init()
{
    current = Script();
    current.clock.start();
    script = &current;
    MockFactory<YkRestClient>::creator = [] {
        ++script->clientsCreated;
        return QSharedPointer<YkRestClient>(new ScriptedClient);
    };
}

void TestSubmission::cleanup()
{
    MockFactory<YkRestClient>::creator = [] { return MockFactory<YkRestClient>::defaultCreator(); };
    script = nullptr;
}

QSharedPointer<Interface> TestSubmission::makeInterface(const QMap<QString, QString> &mainKeys)
{
    QMap<QString, QString> keys{{QStringLiteral("host"), api},
                                {QStringLiteral("shopId"), QStringLiteral("shop-7")},
                                {QStringLiteral("password"), QStringLiteral("secret-7")},
                                {QStringLiteral("timeout"), QStringLiteral("17")},
                                {QStringLiteral("connectionTimeout"), QStringLiteral("0")},
                                {QStringLiteral("transactionTime"), QStringLiteral("0")},
                                {QStringLiteral("operationDelay"), QStringLiteral("0")}};
    for (auto it = mainKeys.cbegin(); it != mainKeys.cend(); ++it)
        keys.insert(it.key(), it.value());

    const QString path = dir.filePath(QStringLiteral("settings%1.conf").arg(++fileNumber));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the settings file");
    QByteArray content = "[Main]\n";
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        content += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    file.write(content);
    file.close();

    QSharedPointer<Interface> object(new Interface);
    object->init(path);
    return object;
}

void TestSubmission::statusMapping_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<tr::Tr>("message");

    QTest::newRow("400") << 0 << 400 << incorrectRequest;
    QTest::newRow("400 with protocol error") << 302 << 400 << substitute(302);
    QTest::newRow("401") << 204 << 401 << wrongCredentials;
    QTest::newRow("403") << 201 << 403 << permissionDenied;
    QTest::newRow("404") << 203 << 404 << substitute(203);
    QTest::newRow("409") << 206 << 409 << substitute(206);
    QTest::newRow("201") << 0 << 201 << substitute(0);
    QTest::newRow("202") << 0 << 202 << substitute(0);
    QTest::newRow("503") << 299 << 503 << substitute(299);
    QTest::newRow("refused, status 401") << 1 << 401 << substitute(1);
    QTest::newRow("time-out, status 200") << 4 << 200 << substitute(4);
    QTest::newRow("TLS error, status 429") << 6 << 429 << substitute(6);
    QTest::newRow("proxy error, status 403") << 101 << 403 << substitute(101);
    QTest::newRow("500 with server error") << 401 << 500 << substitute(401);
}

// One attempt, even with a long window: only 429 and 500 inside the content
// class are repeated.
void TestSubmission::statusMapping()
{
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(tr::Tr, message);

    current.posts = {httpStatus(error, status)};
    const auto object = makeInterface({{QStringLiteral("connectionTimeout"), QStringLiteral("30")}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QVERIFY(!result.success);
    QCOMPARE(result.message, message);
    QVERIFY(result.data.isEmpty());
    QCOMPARE(current.exchanges.size(), 1);
    QCOMPARE(current.clientsCreated, 1);
}

void TestSubmission::oneAttemptWithoutWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("status");
    QTest::addColumn<tr::Tr>("message");

    QTest::newRow("429, window 0") << "0" << 429 << frequencyLimit;
    QTest::newRow("500, window 0") << "0" << 500 << internalError;
    QTest::newRow("429, window -5") << "-5" << 429 << frequencyLimit;
    QTest::newRow("500, window not a number") << "soon" << 500 << internalError;
}

void TestSubmission::oneAttemptWithoutWindow()
{
    QFETCH(QString, window);
    QFETCH(int, status);
    QFETCH(tr::Tr, message);

    current.posts = {httpStatus(status == 429 ? 299 : 0, status)};
    const auto object = makeInterface({{QStringLiteral("connectionTimeout"), window}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QVERIFY(!result.success);
    QCOMPARE(result.message, message);
    QCOMPARE(current.exchanges.size(), 1);
}

void TestSubmission::repeatsUntilWindowEnds_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<tr::Tr>("message");

    QTest::newRow("429") << 299 << 429 << frequencyLimit;
    QTest::newRow("500") << 0 << 500 << internalError;
}

// Window 2 s and a service that never stops refusing: the same bytes with the
// same key, back to back, each on a new client, until the window has passed.
void TestSubmission::repeatsUntilWindowEnds()
{
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(tr::Tr, message);

    current.posts = {httpStatus(error, status, 20)};
    const auto object = makeInterface({{QStringLiteral("connectionTimeout"), QStringLiteral("2")}});
    PaymentProcessingRequest request;
    request.sum = 700;
    request.qrCode = QStringLiteral("code");

    QElapsedTimer elapsed;
    elapsed.start();
    const Interface::ResponseResult result = object->sendRequest(
        object->getOperationUrl(Interface::Payment), object->createPayment(request));
    const qint64 took = elapsed.elapsed();

    QVERIFY(!result.success);
    QCOMPARE(result.message, message);
    QVERIFY2(took >= 1000 && took < 10000, qPrintable(QString::number(took)));

    const QList<Exchange> posts = current.ofMethod(QStringLiteral("POST"));
    QVERIFY2(posts.size() >= 3, qPrintable(QString::number(posts.size())));
    QCOMPARE(current.exchanges.size(), posts.size());
    QCOMPARE(current.clientsCreated, posts.size());
    const QString key = posts.first().headers.value(QStringLiteral("Idempotence-Key"));
    QCOMPARE(key.size(), 38);
    for (int i = 0; i < posts.size(); ++i) {
        QCOMPARE(posts[i].body, posts.first().body);
        QCOMPARE(posts[i].headers, posts.first().headers);
        QCOMPARE(posts[i].url, posts.first().url);
        if (i > 0)
            QVERIFY2(posts[i].startMs - posts[i - 1].endMs < 1000, "a pause between repeats");
    }
}

void TestSubmission::repeatThenOutcome_data()
{
    QTest::addColumn<QList<Reply>>("posts");
    QTest::addColumn<bool>("success");
    QTest::addColumn<tr::Tr>("message");

    QTest::newRow("429 then 200") << QList<Reply>{httpStatus(299, 429),
                                                  ok(statusBody(QStringLiteral("succeeded")))}
                                  << true << tr::Tr();
    QTest::newRow("500 then 400") << QList<Reply>{httpStatus(0, 500), httpStatus(0, 400)} << false
                                  << incorrectRequest;
    QTest::newRow("429 then refused")
        << QList<Reply>{httpStatus(299, 429), httpStatus(1, 0)} << false << substitute(1);
    QTest::newRow("500, 429, then canceled")
        << QList<Reply>{httpStatus(0, 500), httpStatus(299, 429),
                        ok(statusBody(QStringLiteral("canceled")))}
        << false << operationCanceled;
}

// An attempt inside the window that ends differently ends the call with
// that outcome.
void TestSubmission::repeatThenOutcome()
{
    QFETCH(QList<Reply>, posts);
    QFETCH(bool, success);
    QFETCH(tr::Tr, message);

    const int attempts = posts.size();
    current.posts = posts;
    current.posts.append(httpStatus(0, 418)); // never reached
    const auto object = makeInterface({{QStringLiteral("connectionTimeout"), QStringLiteral("60")}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QCOMPARE(result.success, success);
    QCOMPARE(result.message, message);
    QCOMPARE(current.exchanges.size(), attempts);
    for (const Exchange &exchange : qAsConst(current.exchanges))
        QCOMPARE(exchange.headers, current.exchanges.first().headers);
    if (success)
        QCOMPARE(result.data.value(QStringLiteral("id")).toString(), QStringLiteral("op-1"));
}

// The endpoint, the time-out of the settings, the body serialised in key
// order and exactly three headers; every call has its own key.
void TestSubmission::requestAsSent()
{
    current.posts = {ok(statusBody(QStringLiteral("succeeded")))};
    const auto object = makeInterface({});
    PaymentProcessingRequest request;
    request.sum = 12345;
    request.qrCode = QStringLiteral("134567890123456789");
    request.metadata.insert(QStringLiteral("order"), 17);
    const QUrl url = object->getOperationUrl(Interface::Payment);

    QVERIFY(object->sendRequest(url, object->createPayment(request)).success);
    QVERIFY(object->sendRequest(url, object->createPayment(request)).success);

    QCOMPARE(current.exchanges.size(), 2);
    const Exchange first = current.exchanges.first();
    QCOMPARE(first.method, QStringLiteral("POST"));
    QCOMPARE(first.url, QUrl(api + QStringLiteral("/payments")));
    QCOMPARE(first.timeout, 17);
    QCOMPARE(first.body,
             QByteArray("{\"amount\":{\"currency\":\"RUB\",\"value\":\"123.45\"},\"capture\":true,"
                        "\"confirmation\":{\"type\":\"external\"},\"metadata\":{\"order\":\"17\"},"
                        "\"payment_method_data\":{\"auth_code\":\"134567890123456789\","
                        "\"type\":\"wechat\"}}"));
    QCOMPARE(first.headers.size(), 3);
    QCOMPARE(first.headers.value(QStringLiteral("Authorization")),
             QStringLiteral("Basic ")
                 + QString::fromLatin1(QByteArray("shop-7:secret-7").toBase64()));
    QCOMPARE(first.headers.value(QStringLiteral("Content-Type")),
             QStringLiteral("application/json"));
    const QString firstKey = first.headers.value(QStringLiteral("Idempotence-Key"));
    const QString secondKey
        = current.exchanges.last().headers.value(QStringLiteral("Idempotence-Key"));
    QCOMPARE(firstKey.size(), 38);
    QCOMPARE(secondKey.size(), 38);
    QVERIFY(firstKey != secondKey);
}

void TestSubmission::creationReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<tr::Tr>("message");
    QTest::addColumn<int>("polls");

    QTest::newRow("succeeded") << statusBody(QStringLiteral("succeeded")) << true << tr::Tr() << 0;
    QTest::newRow("canceled") << statusBody(QStringLiteral("canceled")) << false
                              << operationCanceled << 0;
    QTest::newRow("unknown status")
        << statusBody(QStringLiteral("weird")) << false << operationCanceled << 0;
    QTest::newRow("other case") << statusBody(QStringLiteral("Succeeded")) << false
                                << operationCanceled << 0;
    QTest::newRow("no status") << QByteArray("{\"id\":\"op-1\"}") << false << operationCanceled
                               << 0;
    QTest::newRow("empty body") << QByteArray() << false << operationCanceled << 0;
    QTest::newRow("not an object")
        << QByteArray("[\"succeeded\"]") << false << operationCanceled << 0;
    QTest::newRow("pending, then succeeded")
        << statusBody(QStringLiteral("pending")) << true << tr::Tr() << 1;
}

// Only "succeeded" is a success; an unknown creation status cancels at once.
void TestSubmission::creationReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(tr::Tr, message);
    QFETCH(int, polls);

    current.posts = {ok(body)};
    current.gets = {ok(statusBody(QStringLiteral("succeeded"), QStringLiteral("from-poll")))};
    const auto object = makeInterface({{QStringLiteral("transactionTime"), QStringLiteral("30")}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QCOMPARE(result.success, success);
    QCOMPARE(result.message, message);
    QCOMPARE(current.ofMethod(QStringLiteral("GET")).size(), polls);
    if (success) {
        QCOMPARE(result.data.value(QStringLiteral("status")).toString(),
                 QStringLiteral("succeeded"));
        QCOMPARE(result.data.value(QStringLiteral("id")).toString(),
                 polls ? QStringLiteral("from-poll") : QStringLiteral("op-1"));
    } else {
        QVERIFY(result.data.isEmpty());
    }
}

// In a poll, anything but "succeeded" and "canceled" is not final: unknown
// statuses, failed polls and bodies that are no object all keep it going.
void TestSubmission::pollKeepsGoingUntilFinal()
{
    current.posts = {ok(statusBody(QStringLiteral("pending")))};
    Reply failed = httpStatus(203, 404);
    Reply refused = httpStatus(1, 0);
    refused.body.clear();
    current.gets = {ok(statusBody(QStringLiteral("weird"))),
                    ok(statusBody(QStringLiteral("SUCCEEDED"))),
                    ok(statusBody(QStringLiteral("pending"))),
                    failed,
                    refused,
                    ok("[1,2,3]"),
                    ok(statusBody(QStringLiteral("canceled"))),
                    ok(statusBody(QStringLiteral("succeeded")))};
    const auto object = makeInterface({{QStringLiteral("transactionTime"), QStringLiteral("60")}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QVERIFY(!result.success);
    QCOMPARE(result.message, operationCanceled);
    QCOMPARE(current.ofMethod(QStringLiteral("GET")).size(), 7);
}

void TestSubmission::pollAddressAndHeaders_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("creation");
    QTest::addColumn<QString>("pollUrl");

    QTest::newRow("payment") << int(Interface::Payment)
                             << statusBody(QStringLiteral("pending"), QStringLiteral("2a1b-00f"))
                             << api + QStringLiteral("/payments/2a1b-00f");
    QTest::newRow("refund") << int(Interface::Refund)
                            << statusBody(QStringLiteral("pending"), QStringLiteral("rf-9"))
                            << api + QStringLiteral("/refunds/rf-9");
    QTest::newRow("no id") << int(Interface::Payment) << QByteArray("{\"status\":\"pending\"}")
                           << api + QStringLiteral("/payments/");
    QTest::newRow("hostile id") << int(Interface::Payment)
                                << statusBody(QStringLiteral("pending"),
                                              QStringLiteral("../refunds/x?y#z"))
                                << api + QStringLiteral("/payments/..%2Frefunds%2Fx%3Fy%23z");
}

// Every poll goes to the operation's own address with the creation request's
// headers, its key included.
void TestSubmission::pollAddressAndHeaders()
{
    QFETCH(int, method);
    QFETCH(QByteArray, creation);
    QFETCH(QString, pollUrl);

    current.posts = {ok(creation)};
    current.gets
        = {ok(statusBody(QStringLiteral("pending"))), ok(statusBody(QStringLiteral("succeeded")))};
    const auto object = makeInterface({{QStringLiteral("transactionTime"), QStringLiteral("60")}});
    const Interface::ResponseResult result = object->sendRequest(
        object->getOperationUrl(static_cast<Interface::Method>(method)), QVariantMap());
    QVERIFY(result.success);

    const Exchange post = current.exchanges.first();
    const QList<Exchange> polls = current.ofMethod(QStringLiteral("GET"));
    QCOMPARE(polls.size(), 2);
    for (const Exchange &poll : polls) {
        QCOMPARE(QString::fromLatin1(poll.url.toEncoded()), pollUrl);
        QCOMPARE(poll.headers, post.headers);
        QCOMPARE(poll.timeout, 17);
        QVERIFY(poll.body.isEmpty());
    }
    QCOMPARE(current.clientsCreated, 3);
}

// transactionTime 0: the first poll is always made, and no second one.
void TestSubmission::deadlineGivesOnePoll()
{
    current.posts = {ok(statusBody(QStringLiteral("pending")))};
    current.gets = {ok(statusBody(QStringLiteral("pending")))};
    const auto object = makeInterface({{QStringLiteral("operationDelay"), QStringLiteral("50")}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QVERIFY(!result.success);
    QCOMPARE(result.message, getStatusError);
    QVERIFY(result.data.isEmpty());
    QCOMPARE(current.ofMethod(QStringLiteral("GET")).size(), 1);
}

void TestSubmission::deadlinePassesWithoutFinalStatus()
{
    current.posts = {ok(statusBody(QStringLiteral("pending")))};
    current.gets = {ok(statusBody(QStringLiteral("pending")))};
    const auto object = makeInterface({{QStringLiteral("transactionTime"), QStringLiteral("2")},
                                       {QStringLiteral("operationDelay"), QStringLiteral("100")}});
    QElapsedTimer elapsed;
    elapsed.start();
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());
    const qint64 took = elapsed.elapsed();

    QVERIFY(!result.success);
    QCOMPARE(result.message, getStatusError);
    QVERIFY2(took >= 900 && took < 10000, qPrintable(QString::number(took)));
    QVERIFY(current.ofMethod(QStringLiteral("GET")).size() >= 3);
}

void TestSubmission::pacing_data()
{
    QTest::addColumn<QVariant>("retryAfter");
    QTest::addColumn<QString>("operationDelay");

    QTest::newRow("retry_after over the delay") << QVariant(300) << "5000";
    QTest::newRow("fractional retry_after") << QVariant(300.7) << "5000";
    QTest::newRow("retry_after as text") << QVariant(QStringLiteral("300")) << "5000";
    QTest::newRow("no retry_after: the delay") << QVariant() << "300";
    QTest::newRow("zero: the delay") << QVariant(0) << "300";
    QTest::newRow("negative: the delay") << QVariant(-100) << "300";
    QTest::newRow("not a number: the delay") << QVariant(QStringLiteral("soon")) << "300";
    QTest::newRow("below a millisecond: the delay") << QVariant(0.4) << "300";
}

// Poll starts follow each other by about 300 ms, from "retry_after" when it
// names a positive delay, else from operationDelay.
void TestSubmission::pacing()
{
    QFETCH(QVariant, retryAfter);
    QFETCH(QString, operationDelay);

    const QByteArray pending
        = statusBody(QStringLiteral("pending"), QStringLiteral("op-1"), retryAfter);
    current.posts = {ok(pending)};
    current.gets = {ok(pending, 20), ok(pending, 20), ok(pending, 20),
                    ok(statusBody(QStringLiteral("succeeded")))};
    const auto object = makeInterface({{QStringLiteral("transactionTime"), QStringLiteral("60")},
                                       {QStringLiteral("operationDelay"), operationDelay}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());
    QVERIFY(result.success);

    const QList<Exchange> polls = current.ofMethod(QStringLiteral("GET"));
    QCOMPARE(polls.size(), 4);
    // The first poll follows the creation reply at once.
    QVERIFY(polls.first().startMs - current.exchanges.first().endMs < 250);
    for (int i = 1; i < polls.size(); ++i) {
        const qint64 gap = polls[i].startMs - polls[i - 1].startMs;
        QVERIFY2(gap >= 250 && gap < 3000, qPrintable(QString::number(gap)));
    }
}

void TestSubmission::hugeRetryAfterStaysWithinDeadline_data()
{
    QTest::addColumn<QVariant>("retryAfter");

    QTest::newRow("microseconds past 32 bits") << QVariant(qint64(3000000000));
    QTest::newRow("milliseconds past 32 bits") << QVariant(qint64(1000000000000));
    QTest::newRow("past 64 bits") << QVariant(1e300);
    QTest::newRow("just past the 32-bit wrap") << QVariant(2147484);
}

// A delay that does not fit in 32 bits of microseconds neither wraps into a
// burst of polls nor blocks the till beyond the polling deadline.
void TestSubmission::hugeRetryAfterStaysWithinDeadline()
{
    QFETCH(QVariant, retryAfter);

    const QByteArray pending
        = statusBody(QStringLiteral("pending"), QStringLiteral("op-1"), retryAfter);
    current.posts = {ok(pending)};
    current.gets = {ok(pending)};
    const auto object = makeInterface({{QStringLiteral("transactionTime"), QStringLiteral("2")},
                                       {QStringLiteral("operationDelay"), QStringLiteral("100")}});
    QElapsedTimer elapsed;
    elapsed.start();
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());
    const qint64 took = elapsed.elapsed();

    QVERIFY(!result.success);
    QCOMPARE(result.message, getStatusError);
    QCOMPARE(current.ofMethod(QStringLiteral("GET")).size(), 1);
    QVERIFY2(took >= 900 && took < 10000, qPrintable(QString::number(took)));
}

// A poll that takes longer than the delay is followed by the next at once.
void TestSubmission::slowPollIsNotFollowedByPause()
{
    const QByteArray pending = statusBody(QStringLiteral("pending"));
    current.posts = {ok(pending)};
    current.gets = {ok(pending, 800), ok(pending, 800), ok(statusBody(QStringLiteral("succeeded")))};
    const auto object = makeInterface({{QStringLiteral("transactionTime"), QStringLiteral("60")},
                                       {QStringLiteral("operationDelay"), QStringLiteral("500")}});
    QVERIFY(object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap()).success);

    const QList<Exchange> polls = current.ofMethod(QStringLiteral("GET"));
    QCOMPARE(polls.size(), 3);
    for (int i = 1; i < polls.size(); ++i) {
        const qint64 idle = polls[i].startMs - polls[i - 1].endMs;
        QVERIFY2(idle < 300, qPrintable(QString::number(idle)));
    }
}

namespace {

// Replaces every step but the ones under test, and records the calls.
class RecordingInterface : public Interface
{
public:
    mutable QStringList calls;
    mutable QVariantMap sentBody;

    QUrl getOperationUrl(Method method) const override
    {
        calls << QStringLiteral("url%1").arg(int(method));
        return QUrl(QStringLiteral("https://example.test/op%1").arg(int(method)));
    }
    QMap<QString, QVariant> createPayment(const PaymentProcessingRequest &request) const override
    {
        calls << QStringLiteral("createPayment");
        return Interface::createPayment(request);
    }
    QMap<QString, QVariant> createRefund(const PaymentProcessingRequest &request) const override
    {
        calls << QStringLiteral("createRefund");
        return Interface::createRefund(request);
    }
    QString getUuid() const override
    {
        calls << QStringLiteral("uuid");
        return QStringLiteral("{fixed}");
    }
    ResponseResult getResponse(const QMap<QString, QVariant> &reply, const QUrl &url,
                               const QHash<QString, QString> &headers) const override
    {
        calls << QStringLiteral("getResponse ") + url.toString() + QLatin1Char(' ')
                + headers.value(QStringLiteral("Idempotence-Key"));
        return Interface::getResponse(reply, url, headers);
    }
    QUrl getStatusUrl(const QUrl &url, const QString &id) const override
    {
        calls << QStringLiteral("statusUrl ") + id;
        return QUrl(url.toString() + QStringLiteral("/status-of-") + id);
    }
    ResponseResult waitForResponse(const QUrl &statusUrl,
                                   const QHash<QString, QString> &headers) const override
    {
        calls << QStringLiteral("wait ") + statusUrl.toString();
        return Interface::waitForResponse(statusUrl, headers);
    }
    PaymentProcessingAnswer createAnswer(const ResponseResult &result) const override
    {
        calls << QStringLiteral("answer %1").arg(result.success);
        PaymentProcessingAnswer answer = Interface::createAnswer(result);
        answer.setCode(99);
        return answer;
    }
};

} // namespace

// payment and refund run their chain through the object, so that a derived
// class replaces any step; so do the submission and the polling.
void TestSubmission::chainRunsThroughTheObject()
{
    current.posts = {ok(statusBody(QStringLiteral("pending"), QStringLiteral("p-1"))),
                     ok(statusBody(QStringLiteral("succeeded"), QStringLiteral("rf-2")))};
    current.gets = {ok(statusBody(QStringLiteral("succeeded"), QStringLiteral("p-1")))};
    RecordingInterface object;
    object.init(dir.filePath(QStringLiteral("none.conf")));
    PaymentProcessingRequest request;
    request.sum = 100;
    request.rrn = QStringLiteral("p-1");

    const PaymentProcessingAnswer paid = object.payment(request);
    QCOMPARE(paid.getCode(), 99);
    QVERIFY(paid.isSuccess());
    QCOMPARE(paid.getRRN(), QStringLiteral("p-1"));
    QCOMPARE(object.calls,
             (QStringList{QStringLiteral("url0"), QStringLiteral("createPayment"),
                          QStringLiteral("uuid"),
                          QStringLiteral("getResponse https://example.test/op0 {fixed}"),
                          QStringLiteral("statusUrl p-1"),
                          QStringLiteral("wait https://example.test/op0/status-of-p-1"),
                          QStringLiteral("answer 1")}));
    QCOMPARE(current.exchanges.last().url,
             QUrl(QStringLiteral("https://example.test/op0/status-of-p-1")));

    object.calls.clear();
    const PaymentProcessingAnswer refunded = object.refund(request);
    QVERIFY(refunded.isSuccess());
    QCOMPARE(refunded.getRRN(), QStringLiteral("rf-2"));
    QCOMPARE(
        object.calls,
        (QStringList{QStringLiteral("url1"), QStringLiteral("createRefund"), QStringLiteral("uuid"),
                     QStringLiteral("getResponse https://example.test/op1 {fixed}"),
                     QStringLiteral("answer 1")}));
    QCOMPARE(QJsonDocument::fromJson(current.exchanges.last().body)
                 .object()
                 .value(QStringLiteral("payment_id"))
                 .toString(),
             QStringLiteral("p-1"));
}

QTEST_GUILESS_MAIN(TestSubmission)
#include "tst_submission.moc"
