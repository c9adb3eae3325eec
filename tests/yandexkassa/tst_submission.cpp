/*
 * Sends creation requests through Interface with scripted clients in place of the network, then
 * checks both the result and the traffic. A test puts its replies into current.posts and
 * current.gets, calls sendRequest, payment or refund, and reads what was sent from
 * current.exchanges. init installs a fresh script before each test or data row and cleanup
 * uninstalls it afterwards. Most tests vary the reply and the connectionTimeout setting, which
 * serves as the window for repeats. The last one uses a subclass that records the order of the
 * steps.
 */
#include "scriptedclient.h"
#include "servicetexts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace ServiceTexts;

// The submission of a creation request: the request as sent, the mapping of
// HTTP statuses and network errors, and the repeats of 429 and 500 within
// the window, with substitute clients handed out by the creator.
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
    void chainRunsThroughTheObject();

private:
    QTemporaryDir dir;
    // Carries the replies in and the recorded exchanges out. The client setup gets its address, so
    // it has to stay in place while installed.
    Script current;
};

// Assigning a new Script drops the replies, exchanges and counters of the previous row, so that
// counts start from zero.
void TestSubmission::init()
{
    current = Script();
    ScriptedClient::install(&current);
}

void TestSubmission::cleanup()
{
    ScriptedClient::uninstall();
}

// The message depends on the error number and the status together. substitute(n) is the text
// expected for error number n where the pair has no text of its own.
void TestSubmission::statusMapping_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<tr::Tr>("message");

    // The same status 400 gives its own text with error 0 but the substitute text with error 302.
    QTest::newRow("400") << 0 << 400 << incorrectRequest;
    QTest::newRow("400 with protocol error") << 302 << 400 << substitute(302);
    QTest::newRow("401") << 204 << 401 << wrongCredentials;
    QTest::newRow("403") << 201 << 403 << permissionDenied;
    QTest::newRow("404") << 203 << 404 << substitute(203);
    QTest::newRow("409") << 206 << 409 << substitute(206);
    // Statuses 201 and 202 count as failures even with error 0; they are not treated like 200.
    QTest::newRow("201") << 0 << 201 << substitute(0);
    QTest::newRow("202") << 0 << 202 << substitute(0);
    QTest::newRow("503") << 299 << 503 << substitute(299);
    // The error outweighs the status: 401 gives wrongCredentials with error 204 above, but with
    // error 1 the status is ignored.
    QTest::newRow("refused, status 401") << 1 << 401 << substitute(1);
    // A 429 is not repeated when its error is 6, nor is the 500 with error 401 further down. The
    // repeats tested later have 299 with 429 and 0 with 500.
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
    const auto object
        = scriptedInterface(dir, {{QStringLiteral("connectionTimeout"), QStringLiteral("30")}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QVERIFY(!result.success);
    QCOMPARE(result.message, message);
    QVERIFY(result.data.isEmpty());
    // The window of 30 leaves ample room for repeats, so a single exchange shows that the outcome
    // itself ended the call.
    QCOMPARE(current.exchanges.size(), 1);
    QCOMPARE(current.clientsCreated, 1);
}

void TestSubmission::oneAttemptWithoutWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("status");
    QTest::addColumn<tr::Tr>("message");

    // Windows of zero, below zero or without a number still allow the first attempt, but no second
    // one. "soon" is no integer and so reads as 0.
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

    // Builds the pairs that are repeated when there is a window, 299 with 429 and 0 with 500, so
    // that here the window alone prevents the repeat.
    current.posts = {httpStatus(status == 429 ? 299 : 0, status)};
    const auto object = scriptedInterface(dir, {{QStringLiteral("connectionTimeout"), window}});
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
    // The request may have reached the service: the same key asks it again.
    QTest::newRow("connection closed by the service") << 2 << 200 << substitute(2);
    // Status 200 does not make this a success, because error 4 decides. The same holds for error 2
    // in the row above.
    QTest::newRow("time-out") << 4 << 200 << substitute(4);
}

// Window 2 s and a service that never stops refusing: the same bytes with the
// same key, back to back, each on a new client, until the window has passed.
void TestSubmission::repeatsUntilWindowEnds()
{
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(tr::Tr, message);

    // A single reply is scripted for many attempts; the test relies on the last reply being served
    // again.
    current.posts = {httpStatus(error, status, 20)};
    const auto object
        = scriptedInterface(dir, {{QStringLiteral("connectionTimeout"), QStringLiteral("2")}});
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
    // elapsed() is in milliseconds. The call must last at least half of the 2 s window, which
    // rules out giving up after the first refusal, and must end before 10 s, which rules out
    // endless repeats.
    QVERIFY2(took >= 1000 && took < 10000, qPrintable(QString::number(took)));

    const QList<Exchange> posts = current.ofMethod(QStringLiteral("POST"));
    QVERIFY2(posts.size() >= 3, qPrintable(QString::number(posts.size())));
    // Equal sizes mean that nothing but POST was sent: a refused creation leads to no status
    // query.
    QCOMPARE(current.exchanges.size(), posts.size());
    QCOMPARE(current.clientsCreated, posts.size());
    const QString key = posts.first().headers.value(QStringLiteral("Idempotence-Key"));
    // A UUID has 36 characters with its hyphens, and the two braces around it make 38.
    QCOMPARE(key.size(), 38);
    for (int i = 0; i < posts.size(); ++i) {
        QCOMPARE(posts[i].body, posts.first().body);
        // Comparing all headers covers the Idempotence-Key too. A new key on a repeat could make
        // the service create a second payment for one sale.
        QCOMPARE(posts[i].headers, posts.first().headers);
        QCOMPARE(posts[i].url, posts.first().url);
        // The first attempt has none before it. For the others, the gap runs from the end of one
        // exchange to the start of the next.
        if (i > 0)
            QVERIFY2(posts[i].startMs - posts[i - 1].endMs < 1000, "a pause between repeats");
    }
}

// Each list holds the replies in the order of the attempts, and its length is the number of
// requests expected. The last reply decides success and message.
void TestSubmission::repeatThenOutcome_data()
{
    QTest::addColumn<QList<Reply>>("posts");
    QTest::addColumn<bool>("success");
    QTest::addColumn<tr::Tr>("message");

    // A success after a repeat carries an empty message; the earlier refusal leaves no text
    // behind.
    QTest::newRow("429 then 200") << QList<Reply>{httpStatus(299, 429),
                                                  ok(statusBody(QStringLiteral("succeeded")))}
                                  << true << tr::Tr();
    QTest::newRow("500 then 400") << QList<Reply>{httpStatus(0, 500), httpStatus(0, 400)} << false
                                  << incorrectRequest;
    QTest::newRow("429 then refused")
        << QList<Reply>{httpStatus(299, 429), httpStatus(1, 0)} << false << substitute(1);
    QTest::newRow("connection closed, then the operation")
        << QList<Reply>{httpStatus(2, 200), ok(statusBody(QStringLiteral("succeeded")))} << true
        << tr::Tr();
    QTest::newRow("time-out, then the operation")
        << QList<Reply>{httpStatus(4, 200), ok(statusBody(QStringLiteral("succeeded")))} << true
        << tr::Tr();
    // Nothing reached the service: no repeat, however long the window.
    QTest::newRow("refused") << QList<Reply>{httpStatus(1, 0)} << false << substitute(1);
    QTest::newRow("TLS failure") << QList<Reply>{httpStatus(6, 0)} << false << substitute(6);
    // Two different repeatable refusals may follow one another. The third reply is a proper answer
    // from the service, but a canceled operation still means failure and is not repeated.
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

    // Taken before the extra reply is added. One request too many would then raise the count and
    // also change the message to that of status 418.
    const int attempts = posts.size();
    current.posts = posts;
    current.posts.append(httpStatus(0, 418)); // never reached
    const auto object
        = scriptedInterface(dir, {{QStringLiteral("connectionTimeout"), QStringLiteral("60")}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QCOMPARE(result.success, success);
    QCOMPARE(result.message, message);
    QCOMPARE(current.exchanges.size(), attempts);
    // Repeats after different kinds of refusal still share one set of headers, key included.
    // qAsConst keeps the loop from detaching the list.
    for (const Exchange &exchange : qAsConst(current.exchanges))
        QCOMPARE(exchange.headers, current.exchanges.first().headers);
    // On success the data must come from the final reply, whose body has the id "op-1".
    if (success)
        QCOMPARE(result.data.value(QStringLiteral("id")).toString(), QStringLiteral("op-1"));
}

// The endpoint, the time-out of the settings, the body serialised in key
// order and exactly three headers; every call has its own key.
void TestSubmission::requestAsSent()
{
    // Both calls below are answered from this one reply.
    current.posts = {ok(statusBody(QStringLiteral("succeeded")))};
    // No setting is overridden, so the time-out of 17 and the credentials "shop-7:secret-7"
    // expected below come from scriptedInterface itself.
    const auto object = scriptedInterface(dir, {});
    PaymentProcessingRequest request;
    request.sum = 12345;
    request.qrCode = QStringLiteral("134567890123456789");
    // Inserted as a number but expected in the body as the string "17".
    request.metadata.insert(QStringLiteral("order"), 17);
    const QUrl url = object->getOperationUrl(Interface::Payment);

    QVERIFY(object->sendRequest(url, object->createPayment(request)).success);
    QVERIFY(object->sendRequest(url, object->createPayment(request)).success);

    QCOMPARE(current.exchanges.size(), 2);
    const Exchange first = current.exchanges.first();
    QCOMPARE(first.method, QStringLiteral("POST"));
    QCOMPARE(first.url, QUrl(scriptedApi() + QStringLiteral("/payments")));
    QCOMPARE(first.timeout, 17);
    // The sum is given in hundredths: 12345 becomes the string "123.45". The QR code goes out as
    // auth_code, also as a string, so that its 18 digits are not rounded as a JSON number would
    // be.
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
    // The key belongs to one call of sendRequest, not to the content: two identical payments are
    // two operations, while repeats inside a call share a key.
    QVERIFY(firstKey != secondKey);
}

namespace {

// Replaces every step but the ones under test, and records the calls.
class RecordingInterface : public Interface
{
public:
    // Mutable because the overridden steps are const and still have to add their entries.
    mutable QStringList calls;
    mutable QVariantMap sentBody;

    // Replaces the address completely. The number is the enum value, so a payment shows as "url0"
    // and a refund as "url1".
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
    // A fixed key makes the entry of getResponse predictable and shows that the header takes its
    // value from here.
    QString getUuid() const override
    {
        calls << QStringLiteral("uuid");
        return QStringLiteral("{fixed}");
    }
    // The entry is added before the base class runs, so steps called from inside it come later in
    // the list. It includes the key, which shows that the header is already set at this point.
    ResponseResult getResponse(const QMap<QString, QVariant> &reply, const QUrl &url,
                               const QHash<QString, QString> &headers) const override
    {
        calls << QStringLiteral("getResponse ") + url.toString() + QLatin1Char(' ')
                + headers.value(QStringLiteral("Idempotence-Key"));
        return Interface::getResponse(reply, url, headers);
    }
    // Does not call the base class. The made-up address can be found again in the polling entry
    // and in the recorded exchange.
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
        // The bool is formatted as a number, so a success reads "answer 1".
        calls << QStringLiteral("answer %1").arg(result.success);
        PaymentProcessingAnswer answer = Interface::createAnswer(result);
        // Marks the answer, so that a caller receiving code 99 must have got it through this
        // override.
        answer.setCode(99);
        return answer;
    }
};

} // namespace

// payment and refund run their chain through the object, so that a derived
// class replaces any step; so do the submission and the polling.
void TestSubmission::chainRunsThroughTheObject()
{
    // The payment takes the first reply and, being pending, needs the one scripted GET to finish.
    // The refund takes the second reply and is complete at once.
    current.posts = {ok(statusBody(QStringLiteral("pending"), QStringLiteral("p-1"))),
                     ok(statusBody(QStringLiteral("succeeded"), QStringLiteral("rf-2")))};
    current.gets = {ok(statusBody(QStringLiteral("succeeded"), QStringLiteral("p-1")))};
    RecordingInterface object;
    // No file is written to this path in the test, so the object runs on the default settings.
    object.init(dir.filePath(QStringLiteral("none.conf")));
    PaymentProcessingRequest request;
    request.sum = 100;
    // Names the payment to be refunded; it has to turn up as payment_id in the body of the refund.
    request.rrn = QStringLiteral("p-1");

    const PaymentProcessingAnswer paid = object.payment(request);
    QCOMPARE(paid.getCode(), 99);
    QVERIFY(paid.isSuccess());
    QCOMPARE(paid.getRRN(), QStringLiteral("p-1"));
    // The whole chain in order: address, body, key and submission, then the status address and the
    // polling for the pending payment, and the answer last.
    QCOMPARE(object.calls,
             (QStringList{QStringLiteral("url0"), QStringLiteral("createPayment"),
                          QStringLiteral("uuid"),
                          QStringLiteral("getResponse https://example.test/op0 {fixed}"),
                          QStringLiteral("statusUrl p-1"),
                          QStringLiteral("wait https://example.test/op0/status-of-p-1"),
                          QStringLiteral("answer 1")}));
    // The polling must use the address from the overridden getStatusUrl, not one it builds itself.
    QCOMPARE(current.exchanges.last().url,
             QUrl(QStringLiteral("https://example.test/op0/status-of-p-1")));

    // Without this the seven entries of the payment would precede those of the refund.
    object.calls.clear();
    const PaymentProcessingAnswer refunded = object.refund(request);
    QVERIFY(refunded.isSuccess());
    // The answer carries the id of the refund, not that of the payment it refers to.
    QCOMPARE(refunded.getRRN(), QStringLiteral("rf-2"));
    // There is no status address and no polling here, since the reply was already final.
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

// Runs the tests under a QCoreApplication, without a display. The moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSubmission)
#include "tst_submission.moc"
