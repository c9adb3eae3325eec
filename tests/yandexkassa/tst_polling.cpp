/*
 * Runs sendRequest against prepared replies instead of a network and checks both the result and
 * the requests that were made. A test puts the replies to the creation request and to the polls
 * into the script, builds an Interface with scriptedInterface, and calls sendRequest, which posts
 * once and then polls while the operation is pending. The substitute clients record each exchange
 * with its address, headers and times in the same script. init must install the script before the
 * first request and cleanup takes it away again.
 */
#include "scriptedclient.h"
#include "servicetexts.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace ServiceTexts;

// The polling of a pending operation: what settles the creation reply and a
// poll, the status address and headers, the deadline and the pacing between
// polls, with substitute clients handed out by the creator.
class TestPolling : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every test function and every row of a table, so no
    // row sees the replies or recordings of another.
    void init();
    void cleanup();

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

private:
    // A payment the service answers with `pending` every time, under a polling deadline of 2 s
    // and a delay of 100 ms; `took` is how long the call blocked.
    Interface::ResponseResult payPastDeadline(const QByteArray &pending, qint64 *took);

    QTemporaryDir dir;
    // Holds the replies to give and the exchanges recorded. The substitute clients get its
    // address, so it is a member that outlives each call and not a local of init.
    Script current;
};

void TestPolling::init()
{
    // Assigned before the install, so the clients start with an empty recording and a client count
    // of zero.
    current = Script();
    ScriptedClient::install(&current);
}

void TestPolling::cleanup()
{
    ScriptedClient::uninstall();
}

Interface::ResponseResult TestPolling::payPastDeadline(const QByteArray &pending, qint64 *took)
{
    current.posts = {ok(pending)};
    // One reply is enough for any number of polls: the last one is repeated when the list runs
    // out. deadlinePassesWithoutFinalStatus counts at least three polls on it.
    current.gets = {ok(pending)};
    const auto object
        = scriptedInterface(dir,
                            {{QStringLiteral("transactionTime"), QStringLiteral("2")},
                             {QStringLiteral("operationDelay"), QStringLiteral("100")}});
    QElapsedTimer elapsed;
    // Started after the object is built, so writing and reading the settings isn't part of the
    // measured time.
    elapsed.start();
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());
    *took = elapsed.elapsed();
    return result;
}

// The last column is the number of polls expected. "pending" is the one creation status that leads
// to polling; the others settle the operation with no GET at all.
void TestPolling::creationReply_data()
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
    // The status is compared with letter case, so this is treated like an unknown word.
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
void TestPolling::creationReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(tr::Tr, message);
    QFETCH(int, polls);

    current.posts = {ok(body)};
    // The poll's reply has another identifier than the creation reply, whose default is "op-1".
    // The identifier in the result therefore shows which of the two replies it was taken from.
    current.gets = {ok(statusBody(QStringLiteral("succeeded"), QStringLiteral("from-poll")))};
    const auto object
        = scriptedInterface(dir, {{QStringLiteral("transactionTime"), QStringLiteral("30")}});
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
        // A failed result carries no data, even though the creation reply may have had an
        // identifier and a status.
        QVERIFY(result.data.isEmpty());
    }
}

// In a poll, anything but "succeeded" and "canceled" is not final: unknown
// statuses, failed polls and bodies that are no object all keep it going.
void TestPolling::pollKeepsGoingUntilFinal()
{
    current.posts = {ok(statusBody(QStringLiteral("pending")))};
    Reply failed = httpStatus(203, 404);
    Reply refused = httpStatus(1, 0);
    // With the body emptied this poll brings nothing to parse, unlike the failed one before it.
    refused.body.clear();
    // Polling stops at the seventh reply, "canceled". The "succeeded" after it is there to be left
    // unread: a poll too many would turn the result into a success.
    current.gets = {ok(statusBody(QStringLiteral("weird"))),
                    ok(statusBody(QStringLiteral("SUCCEEDED"))),
                    ok(statusBody(QStringLiteral("pending"))),
                    failed,
                    refused,
                    ok("[1,2,3]"),
                    ok(statusBody(QStringLiteral("canceled"))),
                    ok(statusBody(QStringLiteral("succeeded")))};
    const auto object
        = scriptedInterface(dir, {{QStringLiteral("transactionTime"), QStringLiteral("60")}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QVERIFY(!result.success);
    QCOMPARE(result.message, operationCanceled);
    QCOMPARE(current.ofMethod(QStringLiteral("GET")).size(), 7);
}

// The poll address is the creation address plus the identifier from the creation reply, so refunds
// are polled under "/refunds" and a reply without an identifier gives an address ending in a
// slash.
void TestPolling::pollAddressAndHeaders_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("creation");
    QTest::addColumn<QString>("pollUrl");

    QTest::newRow("payment") << int(Interface::Payment)
                             << statusBody(QStringLiteral("pending"), QStringLiteral("2a1b-00f"))
                             << scriptedApi() + QStringLiteral("/payments/2a1b-00f");
    QTest::newRow("refund") << int(Interface::Refund)
                            << statusBody(QStringLiteral("pending"), QStringLiteral("rf-9"))
                            << scriptedApi() + QStringLiteral("/refunds/rf-9");
    QTest::newRow("no id") << int(Interface::Payment) << QByteArray("{\"status\":\"pending\"}")
                           << scriptedApi() + QStringLiteral("/payments/");
    // The slashes, the question mark and the hash are escaped, so the whole identifier stays one
    // segment under "/payments". The dots are followed by "%2F" and not by a real slash, so they
    // don't lead upwards.
    QTest::newRow("hostile id") << int(Interface::Payment)
                                << statusBody(QStringLiteral("pending"),
                                              QStringLiteral("../refunds/x?y#z"))
                                << scriptedApi()
            + QStringLiteral("/payments/..%2Frefunds%2Fx%3Fy%23z");
}

// Every poll goes to the operation's own address with the creation request's
// headers, its key included.
void TestPolling::pollAddressAndHeaders()
{
    QFETCH(int, method);
    QFETCH(QByteArray, creation);
    QFETCH(QString, pollUrl);

    current.posts = {ok(creation)};
    // The first poll's reply names "op-1", which none of the rows uses. The second poll must still
    // go to the address made from the creation reply, so the address is fixed once and not rebuilt
    // from later replies.
    current.gets
        = {ok(statusBody(QStringLiteral("pending"))), ok(statusBody(QStringLiteral("succeeded")))};
    const auto object
        = scriptedInterface(dir, {{QStringLiteral("transactionTime"), QStringLiteral("60")}});
    const Interface::ResponseResult result = object->sendRequest(
        object->getOperationUrl(static_cast<Interface::Method>(method)), QVariantMap());
    QVERIFY(result.success);

    const Exchange post = current.exchanges.first();
    const QList<Exchange> polls = current.ofMethod(QStringLiteral("GET"));
    QCOMPARE(polls.size(), 2);
    for (const Exchange &poll : polls) {
        QCOMPARE(QString::fromLatin1(poll.url.toEncoded()), pollUrl);
        // Equal headers mean that the creation request's idempotence key goes out again. A new key
        // for each poll would fail here.
        QCOMPARE(poll.headers, post.headers);
        QCOMPARE(poll.timeout, 17);
        QVERIFY(poll.body.isEmpty());
    }
    // One client for the creation and one for each of the two polls, so a client isn't reused
    // between requests.
    QCOMPARE(current.clientsCreated, 3);
}

// transactionTime 0: the first poll is always made, and no second one.
void TestPolling::deadlineGivesOnePoll()
{
    current.posts = {ok(statusBody(QStringLiteral("pending")))};
    current.gets = {ok(statusBody(QStringLiteral("pending")))};
    const auto object
        = scriptedInterface(dir, {{QStringLiteral("operationDelay"), QStringLiteral("50")}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());

    QVERIFY(!result.success);
    // Running out of time is reported differently from a cancellation, because the operation's
    // outcome isn't known at this point.
    QCOMPARE(result.message, getStatusError);
    QVERIFY(result.data.isEmpty());
    QCOMPARE(current.ofMethod(QStringLiteral("GET")).size(), 1);
}

void TestPolling::deadlinePassesWithoutFinalStatus()
{
    qint64 took = 0;
    const Interface::ResponseResult result
        = payPastDeadline(statusBody(QStringLiteral("pending")), &took);

    QVERIFY(!result.success);
    QCOMPARE(result.message, getStatusError);
    // The window is wide around the 2 s deadline. Less than 900 ms would mean that polling gave up
    // early, and 10 s that it ran on past the deadline.
    QVERIFY2(took >= 900 && took < 10000, qPrintable(QString::number(took)));
    // With a delay of 100 ms there is time for more polls than this. Three is enough to show that
    // they go on until the deadline.
    QVERIFY(current.ofMethod(QStringLiteral("GET")).size() >= 3);
}

// The delay in the settings is 5000 ms where "retry_after" should win and 300 ms where it should
// be passed over. Taking the wrong source gives a gap near 5 s, beyond the limit in the test, or
// hardly any gap.
void TestPolling::pacing_data()
{
    QTest::addColumn<QVariant>("retryAfter");
    QTest::addColumn<QString>("operationDelay");

    QTest::newRow("retry_after over the delay") << QVariant(300) << "5000";
    QTest::newRow("fractional retry_after") << QVariant(300.7) << "5000";
    QTest::newRow("retry_after as text") << QVariant(QStringLiteral("300")) << "5000";
    QTest::newRow("no retry_after: the delay") << QVariant() << "300";
    QTest::newRow("zero: the delay") << QVariant(0) << "300";
    QTest::newRow("negative: the delay") << QVariant(-100) << "300";
    // A text counts when it reads as a number, like "300" above. This one doesn't, so it is
    // treated as if the field were absent.
    QTest::newRow("not a number: the delay") << QVariant(QStringLiteral("soon")) << "300";
    // Cut to whole milliseconds 0.4 is 0, and that is no positive delay. Using it as it stands
    // would make the polls follow each other without a pause.
    QTest::newRow("below a millisecond: the delay") << QVariant(0.4) << "300";
}

// Poll starts follow each other by about 300 ms, from "retry_after" when it
// names a positive delay, else from operationDelay.
void TestPolling::pacing()
{
    QFETCH(QVariant, retryAfter);
    QFETCH(QString, operationDelay);

    const QByteArray pending
        = statusBody(QStringLiteral("pending"), QStringLiteral("op-1"), retryAfter);
    current.posts = {ok(pending)};
    // Each pending poll takes 20 ms itself. The delay is counted from the start of a poll, so the
    // pause after it is about 280 ms and not 300.
    current.gets = {ok(pending, 20), ok(pending, 20), ok(pending, 20),
                    ok(statusBody(QStringLiteral("succeeded")))};
    const auto object = scriptedInterface(dir,
                                          {{QStringLiteral("transactionTime"), QStringLiteral("60")},
                                           {QStringLiteral("operationDelay"), operationDelay}});
    const Interface::ResponseResult result
        = object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap());
    QVERIFY(result.success);

    const QList<Exchange> polls = current.ofMethod(QStringLiteral("GET"));
    QCOMPARE(polls.size(), 4);
    // The first poll follows the creation reply at once.
    QVERIFY(polls.first().startMs - current.exchanges.first().endMs < 250);
    // Four polls have three gaps between them, each measured from start to start. The loop begins
    // at 1 because the first poll has no earlier one and was checked separately above.
    for (int i = 1; i < polls.size(); ++i) {
        const qint64 gap = polls[i].startMs - polls[i - 1].startMs;
        QVERIFY2(gap >= 250 && gap < 3000, qPrintable(QString::number(gap)));
    }
}

void TestPolling::hugeRetryAfterStaysWithinDeadline_data()
{
    QTest::addColumn<QVariant>("retryAfter");

    QTest::newRow("microseconds past 32 bits") << QVariant(qint64(3000000000));
    QTest::newRow("milliseconds past 32 bits") << QVariant(qint64(1000000000000));
    // No 64-bit integer can hold this, and converting such a double to an integer is undefined in
    // C++. The value has to be limited while it is still a floating-point number.
    QTest::newRow("past 64 bits") << QVariant(1e300);
    // Times 1000 this is 2147484000 microseconds, 353 more than a signed 32-bit number holds.
    // Wrapped, it would be -2147483296, a negative pause and so no pause at all.
    QTest::newRow("just past the 32-bit wrap") << QVariant(2147484);
}

// A delay that does not fit in 32 bits of microseconds neither wraps into a
// burst of polls nor blocks the till beyond the polling deadline.
void TestPolling::hugeRetryAfterStaysWithinDeadline()
{
    QFETCH(QVariant, retryAfter);

    qint64 took = 0;
    const Interface::ResponseResult result = payPastDeadline(
        statusBody(QStringLiteral("pending"), QStringLiteral("op-1"), retryAfter), &took);

    QVERIFY(!result.success);
    QCOMPARE(result.message, getStatusError);
    // The pause after the first poll is cut to what is left before the deadline, and then the call
    // ends without polling again. The time checked below shows that the call did wait and didn't
    // just give up.
    QCOMPARE(current.ofMethod(QStringLiteral("GET")).size(), 1);
    QVERIFY2(took >= 900 && took < 10000, qPrintable(QString::number(took)));
}

// A poll that takes longer than the delay is followed by the next at once.
void TestPolling::slowPollIsNotFollowedByPause()
{
    const QByteArray pending = statusBody(QStringLiteral("pending"));
    current.posts = {ok(pending)};
    // Each poll takes 800 ms against a delay of 500, so the delay is over before the reply arrives
    // and 500 - 800 leaves nothing to wait.
    current.gets = {ok(pending, 800), ok(pending, 800), ok(statusBody(QStringLiteral("succeeded")))};
    const auto object
        = scriptedInterface(dir,
                            {{QStringLiteral("transactionTime"), QStringLiteral("60")},
                             {QStringLiteral("operationDelay"), QStringLiteral("500")}});
    QVERIFY(object->sendRequest(object->getOperationUrl(Interface::Payment), QVariantMap()).success);

    const QList<Exchange> polls = current.ofMethod(QStringLiteral("GET"));
    QCOMPARE(polls.size(), 3);
    for (int i = 1; i < polls.size(); ++i) {
        // Measured from the end of one poll to the start of the next. A full delay added after
        // each poll would show here as about 500 ms, over the limit of 300.
        const qint64 idle = polls[i].startMs - polls[i - 1].endMs;
        QVERIFY2(idle < 300, qPrintable(QString::number(idle)));
    }
}

QTEST_GUILESS_MAIN(TestPolling)
#include "tst_polling.moc"
