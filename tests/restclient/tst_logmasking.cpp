#include <logmasking.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <string>

using namespace std::string_literals;

// The text under which request bodies and Qt's error texts reach the log.
class TestLogMasking : public QObject
{
    Q_OBJECT

private slots:
    void maskedBody_data();
    void maskedBody();
    void maskedBodyKeepsWhatIsSent();
    void withoutUserInfo_data();
    void withoutUserInfo();
};

void TestLogMasking::maskedBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged");

    const auto wrap = [](const char *authCode) {
        return QByteArray(R"({"amount":{"value":"1.00","currency":"RUB"},)"
                          R"("payment_method_data":{"type":"wechat","auth_code":)")
            + authCode + "}}";
    };
    const auto wrapped = [&wrap](const char *authCode) { return QString::fromUtf8(wrap(authCode)); };

    QTest::newRow("no code") << QByteArray(R"({"amount":{"value":"1.00"},"capture":true})")
                             << QStringLiteral(R"({"amount":{"value":"1.00"},"capture":true})");
    QTest::newRow("ten digits") << wrap(R"("1234567890")") << wrapped(R"("******7890")");
    QTest::newRow("five") << wrap(R"("12345")") << wrapped(R"("*2345")");
    QTest::newRow("four") << wrap(R"("1234")") << wrapped(R"("****")");
    QTest::newRow("one") << wrap(R"("7")") << wrapped(R"("*")");
    QTest::newRow("empty") << wrap(R"("")") << wrapped(R"("")");
    QTest::newRow("escaped quote in code") << wrap(R"("12\"34567")") << wrapped(R"("****4567")");
    QTest::newRow("escaped key")
        << QByteArray(R"({"payment_method_data":{"auth\u005fcode":"123456"}})")
        << QStringLiteral(R"({"payment_method_data":{"auth\u005fcode":"**3456"}})");
    QTest::newRow("escaped outer key")
        << QByteArray(R"({"payment\u005Fmethod_data":{"auth_code":"123456"}})")
        << QStringLiteral(R"({"payment\u005Fmethod_data":{"auth_code":"**3456"}})");
    QTest::newRow("code escaped as unicode")
        << wrap(R"("\u0031\u0032\u0033\u0034\u0035\u0036")") << wrapped(R"("**3456")");
    QTest::newRow("cyrillic code") << wrap(u8"\"абвгдеж\"") << wrapped(u8"\"***гдеж\"");
    QTest::newRow("number") << wrap("1234567890") << wrapped(R"("******7890")");
    QTest::newRow("object") << wrap(R"({"a":"123456789"})") << wrapped(R"("*************89\"}")");
    QTest::newRow("pretty printed")
        << QByteArray(
               "{\n    \"payment_method_data\" : {\n        \"auth_code\" : \"1234567890\",\n"
               "        \"type\" : \"wechat\"\n    }\n}\n")
        << QStringLiteral("{\n    \"payment_method_data\" : {\n        \"auth_code\" : "
                          "\"******7890\",\n        \"type\" : \"wechat\"\n    }\n}\n");
    QTest::newRow("duplicate keys")
        << QByteArray(R"({"payment_method_data":{"auth_code":"11112222","auth_code":"33334444"}})")
        << QStringLiteral(
               R"({"payment_method_data":{"auth_code":"****2222","auth_code":"****4444"}})");
    QTest::newRow("duplicate outer keys")
        << QByteArray(R"({"payment_method_data":{"auth_code":"11112222"},)"
                      R"("payment_method_data":{"auth_code":"33334444"}})")
        << QStringLiteral(R"({"payment_method_data":{"auth_code":"****2222"},)"
                          R"("payment_method_data":{"auth_code":"****4444"}})");
    QTest::newRow("other keys around")
        << QByteArray(
               R"({"metadata":{"auth_code":"keep-me","x":[1,{"y":"z"}]},)"
               R"("payment_method_data":{"list":[{"auth_code":"keep"}],"auth_code":"123456"},)"
               R"("auth_code":"top level stays"})")
        << QStringLiteral(
               R"({"metadata":{"auth_code":"keep-me","x":[1,{"y":"z"}]},)"
               R"("payment_method_data":{"list":[{"auth_code":"keep"}],"auth_code":"**3456"},)"
               R"("auth_code":"top level stays"})");
    QTest::newRow("placeholders and cyrillic kept")
        << QByteArray(
               u8R"({"description":"Оплата %1 %2","payment_method_data":{"auth_code":"123456"}})")
        << QString::fromUtf8(
               u8R"({"description":"Оплата %1 %2","payment_method_data":{"auth_code":"**3456"}})");
    QTest::newRow("cut inside the code")
        << QByteArray(R"({"payment_method_data":{"auth_code":"1234567890)")
        << QStringLiteral(R"({"payment_method_data":{"auth_code":"******7890")");
    QTest::newRow("cut after the code")
        << QByteArray(R"({"payment_method_data":{"auth_code":"1234567890", "type")")
        << QStringLiteral(R"({"payment_method_data":{"auth_code":"******7890", "type")");
    QTest::newRow("up to the zero byte") << QByteArray::fromStdString(
        "{\"a\":\"b\"}\0{\"payment_method_data\":{\"auth_code\":\"123456\"}}"s)
                                         << QStringLiteral(R"({"a":"b"})");
    QTest::newRow("zero byte inside the code")
        << QByteArray::fromStdString("{\"payment_method_data\":{\"auth_code\":\"12345678\0tail\"}}"s)
        << QStringLiteral(R"({"payment_method_data":{"auth_code":"****5678")");
    QTest::newRow("not json") << QByteArray("auth_code=123456")
                              << QStringLiteral("auth_code=123456");
}

void TestLogMasking::maskedBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);
    QCOMPARE(maskedBodyForLog(body), logged);
}

// The masked text stays the same JSON apart from the code, as a reader of the
// log would parse it.
void TestLogMasking::maskedBodyKeepsWhatIsSent()
{
    QJsonObject method{{QStringLiteral("type"), QStringLiteral("wechat")},
                       {QStringLiteral("auth_code"), QStringLiteral("134567890123456789")}};
    QJsonObject body{{QStringLiteral("payment_method_data"), method},
                     {QStringLiteral("capture"), true}};
    const QByteArray sent = QJsonDocument(body).toJson();
    const QByteArray copy = sent;

    const QJsonDocument logged = QJsonDocument::fromJson(maskedBodyForLog(sent).toUtf8());
    QVERIFY(logged.isObject());
    method[QStringLiteral("auth_code")] = QStringLiteral("**************6789");
    body[QStringLiteral("payment_method_data")] = method;
    QCOMPARE(logged.object(), body);
    QCOMPARE(sent, copy);
}

void TestLogMasking::withoutUserInfo_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QStringLiteral("http://shop:hunter2@127.0.0.1:8080/api/v3/payments")
                           << QStringLiteral(
                                  "Error transferring http://shop:hunter2@127.0.0.1:8080/api/v3/"
                                  "payments - server replied: Not Found")
                           << QStringLiteral(
                                  "Error transferring http://127.0.0.1:8080/api/v3/payments"
                                  " - server replied: Not Found");
    QTest::newRow("encoded") << QStringLiteral("https://sh%2Fop:p%25w%40d@h.example/x%2F%251")
                             << QStringLiteral(
                                    "Error transferring https://sh%2Fop:p%25w%40d@h.example/"
                                    "x%2F%251 - server replied: Bad Request")
                             << QStringLiteral("Error transferring https://h.example/x%2F%251"
                                               " - server replied: Bad Request");
    QTest::newRow("user only") << QStringLiteral("http://shop@h/x")
                               << QStringLiteral("see http://shop@h/x")
                               << QStringLiteral("see http://h/x");
    QTest::newRow("another spelling")
        << QStringLiteral("http://shop:pw@h/a b")
        << QStringLiteral("at shop:pw@h/a%20b and shop:pw@h") << QStringLiteral("at h/a%20b and h");
    QTest::newRow("no user info") << QStringLiteral("http://h/x%251")
                                  << QStringLiteral("Error transferring http://h/x%251")
                                  << QStringLiteral("Error transferring http://h/x%251");
}

void TestLogMasking::withoutUserInfo()
{
    QFETCH(QString, address);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::withoutUserInfo(text, QUrl(address)), expected);
}

QTEST_GUILESS_MAIN(TestLogMasking)
#include "tst_logmasking.moc"
