/*
 * Checks what a client reports before any request, after a canned reply and after a refused
 * connection. CannedClient pushes a chosen error code, status and body through commonRequest(),
 * while requests to a closed port give a real failure. The creator tests share one program-wide
 * factory function, so a test that replaces it has to put the default back. The last test follows
 * who owns a network manager and its reply.
 */
#include "cannedreply.h"
#include "closedport.h"
#include "logcapture.h"

#include <networkmanager.h>
#include <ykrestclient.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTest>

#include <string>

using namespace std::string_literals;

namespace {

// A client whose exchange is answered by a CannedReply instead of a manager.
class CannedClient : public YkRestClient
{
public:
    void answer(QNetworkReply::NetworkError code, const QByteArray &body = QByteArray())
    {
        // Parent of the reply, so a reply that still exists when this call ends is destroyed with
        // it.
        QObject owner;
        // The lambda ignores the request, so nothing connects to the URL. Status 299 differs from
        // a new client's 200, which shows that it came from this reply.
        commonRequest(
            [&](const QNetworkRequest &) { return new CannedReply(&owner, body, code, 299); },
            QUrl(QStringLiteral("http://127.0.0.1:9/canned")), 30, {}, QStringLiteral("GET"),
            QByteArray());
    }
};

// A substitute as a test of the service client would hand out.
class SubstituteClient : public YkRestClient
{
public:
    // A new plain client reports 0, so this value proves that the override answered.
    int error() const override { return QNetworkReply::ProtocolFailure; }
};

// A new client counts as successful, with error 0 and status 200, before any request. A failed
// check returns only from this helper: the test is marked as failed, but its caller carries on.
void verifyInitialState(const YkRestClient &client)
{
    QCOMPARE(client.error(), 0);
    QCOMPARE(client.statusCode(), 200);
    QVERIFY(client.isContentErrorCode());
    QCOMPARE(client.errorDescr().getKey(), QStringLiteral("restClientSuccess"));
    QVERIFY(client.readData().isEmpty());
}

} // namespace

// The client's state and queries, its creator and its network managers.
class TestRestClientState : public QObject
{
    Q_OBJECT

private slots:
    void errorBounds_data();
    void errorBounds();
    void replyLineEndsAtZeroByte();
    void creatorGivesDistinctClients();
    void creatorSubstituteAndDefault();
    void networkManagers();
};

// The rows sit at the edges of the ranges: 1 to 99 is connection, 101 to 199 proxy, 201 to 299
// data and 301 to 399 protocol, while the round hundreds between them are unknown. The content
// flag follows its own rule: 200 counts as content although its description is the unknown one.
void TestRestClientState::errorBounds_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    const QString success = QStringLiteral("restClientSuccess");
    const QString connection = QStringLiteral("restClientConnectionError");
    const QString proxy = QStringLiteral("restClientProxyError");
    const QString data = QStringLiteral("restClientDataAccessError");
    const QString protocol = QStringLiteral("restClientPrtocolError");
    const QString unknown = QStringLiteral("restClientUnknownError");
    const QString successText = QStringLiteral("Нет ошибок");
    const QString connectionText = QStringLiteral("Ошибка соединения с сервером");
    const QString proxyText = QStringLiteral("Ошибка прокси");
    const QString dataText = QStringLiteral("Ошибка доступа к данным на сервере");
    const QString protocolText = QStringLiteral("Ошибка протокола");
    const QString unknownText = QStringLiteral("Неизвестная ошибка");

    QTest::newRow("0") << 0 << true << success << successText;
    QTest::newRow("1") << 1 << false << connection << connectionText;
    QTest::newRow("4 time-out") << 4 << false << connection << connectionText;
    QTest::newRow("6 tls") << 6 << false << connection << connectionText;
    QTest::newRow("99") << 99 << false << connection << connectionText;
    QTest::newRow("100") << 100 << false << unknown << unknownText;
    QTest::newRow("101") << 101 << false << proxy << proxyText;
    QTest::newRow("199") << 199 << false << proxy << proxyText;
    QTest::newRow("200") << 200 << true << unknown << unknownText;
    QTest::newRow("201") << 201 << true << data << dataText;
    QTest::newRow("203") << 203 << true << data << dataText;
    QTest::newRow("299") << 299 << true << data << dataText;
    QTest::newRow("300") << 300 << false << unknown << unknownText;
    QTest::newRow("301") << 301 << false << protocol << protocolText;
    QTest::newRow("399") << 399 << false << protocol << protocolText;
    QTest::newRow("400") << 400 << false << unknown << unknownText;
    QTest::newRow("401") << 401 << false << unknown << unknownText;
    QTest::newRow("499") << 499 << false << unknown << unknownText;
}

void TestRestClientState::errorBounds()
{
    QFETCH(int, code);
    QFETCH(bool, content);
    QFETCH(QString, key);
    QFETCH(QString, text);

    CannedClient client;
    client.answer(QNetworkReply::NetworkError(code));
    QCOMPARE(client.error(), code);
    QCOMPARE(client.isContentErrorCode(), content);
    QCOMPARE(client.errorDescr().getKey(), key);
    QCOMPARE(client.errorDescr().getDefaultText(), text);
}

void TestRestClientState::replyLineEndsAtZeroByte()
{
    LogCapture log;
    CannedClient client;
    // The s suffix keeps the full length, 15 bytes here. Without it the string would end at the
    // zero byte, after 7, and the test would prove nothing.
    client.answer(QNetworkReply::NoError, QByteArray::fromStdString("{\"a\":1}\0{\"b\":2}"s));
    QCOMPARE(log.messages().value(2), QStringLiteral("Ответ от сервера: {\"a\":1}"));
    QCOMPARE(client.statusCode(), 299);
}

// State must belong to each client: after the first one fails, the second, made before that
// failure, and a newly made one must both still be untouched.
void TestRestClientState::creatorGivesDistinctClients()
{
    const QSharedPointer<YkRestClient> first = MockFactory<YkRestClient>::creator();
    const QSharedPointer<YkRestClient> second = MockFactory<YkRestClient>::creator();
    QVERIFY(first);
    QVERIFY(second);
    QVERIFY(first != second);
    verifyInitialState(*first);

    const quint16 port = closedPort();
    QVERIFY(port != 0);
    first->request(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), 30, {});
    QCOMPARE(first->error(), int(QNetworkReply::ConnectionRefusedError));
    QCOMPARE(first->statusCode(), 0);
    verifyInitialState(*second);
    verifyInitialState(*MockFactory<YkRestClient>::creator());
}

void TestRestClientState::creatorSubstituteAndDefault()
{
    MockFactory<YkRestClient>::creator
        = [] { return QSharedPointer<YkRestClient>(new SubstituteClient); };
    const QSharedPointer<YkRestClient> substitute = MockFactory<YkRestClient>::creator();
    const QSharedPointer<YkRestClient> again = MockFactory<YkRestClient>::creator();
    // Restored before the first check, because a failing QVERIFY leaves the function at once and
    // the substitute would stay for later tests.
    MockFactory<YkRestClient>::creator = [] { return MockFactory<YkRestClient>::defaultCreator(); };

    QVERIFY(dynamic_cast<SubstituteClient *>(substitute.data()));
    QVERIFY(dynamic_cast<SubstituteClient *>(again.data()));
    QVERIFY(substitute != again);
    QCOMPARE(substitute->error(), int(QNetworkReply::ProtocolFailure));

    const QSharedPointer<YkRestClient> plain = MockFactory<YkRestClient>::creator();
    QVERIFY(plain);
    QVERIFY(!dynamic_cast<SubstituteClient *>(plain.data()));
    verifyInitialState(*plain);
}

void TestRestClientState::networkManagers()
{
    QSharedPointer<QNetworkAccessManager> first = getNetworkManager();
    const QSharedPointer<QNetworkAccessManager> second = getNetworkManager();
    QVERIFY(first);
    QVERIFY(second);
    QVERIFY(first != second);
    // A parent would be a second owner beside the shared pointer and could delete the manager
    // under it.
    QVERIFY(!first->parent());

    const quint16 port = closedPort();
    QPointer<QNetworkAccessManager> manager = first.data();
    QPointer<QNetworkReply> reply
        = first->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port))));
    // The reply is a child of its manager, so dropping the last reference destroys both at once.
    // No event loop runs before the checks, so a deletion deferred to one would fail them.
    first.reset();
    QVERIFY(manager.isNull());
    QVERIFY(reply.isNull());
}

QTEST_GUILESS_MAIN(TestRestClientState)
#include "tst_restclientstate.moc"
