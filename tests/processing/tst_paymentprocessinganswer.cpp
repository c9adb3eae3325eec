#include <paymentprocessinganswer.h>

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

// The answer record as the host reads it: defaults, one field per setter, and
// equality over every field but qrCode.
class TestPaymentProcessingAnswer : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void settersReplaceOneField();
    void copyKeepsEveryField();
    void successFollowsStatus();
    void unknownStatusIsNotSuccess_data();
    void unknownStatusIsNotSuccess();
    void equalityPerField_data();
    void equalityPerField();
    void nanNeverEqual_data();
    void nanNeverEqual();
    void signedZeroEqual();
    void listOrderMatters();

private:
    static PaymentProcessingAnswer filled();
};

// An answer with every field away from its default.
PaymentProcessingAnswer TestPaymentProcessingAnswer::filled()
{
    PaymentProcessingAnswer a;
    a.setCode(7);
    a.setMessage(tr::Tr(QStringLiteral("key"), QStringLiteral("Текст")));
    a.setStatus(PaymentProcessingAnswer::Success);
    a.setPrintImages({QStringLiteral("a.png"), QStringLiteral("b.png")});
    a.setTerminalNumber(12);
    a.setCardType(QStringLiteral("VISA"));
    a.setCardNumber(QStringLiteral("4111"));
    a.setAuthorizationCode(QStringLiteral("AUTH"));
    a.setRRN(QStringLiteral("2a1b-000f"));
    a.setSum(123.45);
    a.setPosName(QStringLiteral("pos"));
    a.setBalance(9.5);
    a.setDiscCardNumber(QStringLiteral("disc"));
    a.setLoyaltyCards({QStringLiteral("l1"), QStringLiteral("l2")});
    a.setHashedCardNumber(QStringLiteral("hash"));
    a.setCardMark(static_cast<CardMark>(3));
    a.setQrCode(QStringLiteral("qr"));
    a.setPaymentMethod(ElectronicPaymentMethod);
    return a;
}

void TestPaymentProcessingAnswer::defaults()
{
    const PaymentProcessingAnswer a;
    QVERIFY(!a.isSuccess());
    QCOMPARE(int(a.getStatus()), 1);
    QCOMPARE(a.getCode(), 0);
    QVERIFY(a.getMessage() == tr::Tr());
    QVERIFY(a.getPrintImages().isEmpty());
    QCOMPARE(a.getTerminalNumber(), 0);
    QVERIFY(a.getCardType().isEmpty());
    QVERIFY(a.getCardNumber().isEmpty());
    QVERIFY(a.getAuthorizationCode().isEmpty());
    QVERIFY(a.getRRN().isEmpty());
    QCOMPARE(a.getSum(), 0.0);
    QVERIFY(a.getPosName().isEmpty());
    QCOMPARE(a.getBalance(), 0.0);
    QVERIFY(a.getDiscCardNumber().isEmpty());
    QVERIFY(a.getLoyaltyCards().isEmpty());
    QVERIFY(a.getHashedCardNumber().isEmpty());
    QCOMPARE(int(a.getCardMark()), 0);
    QVERIFY(a.getQrCode().isEmpty());
    QCOMPARE(int(a.getPaymentMethod()), 0);
    QVERIFY(a == PaymentProcessingAnswer());
}

void TestPaymentProcessingAnswer::settersReplaceOneField()
{
    const PaymentProcessingAnswer a = filled();
    QCOMPARE(a.getCode(), 7);
    QVERIFY(a.getMessage() == tr::Tr(QStringLiteral("key"), QStringLiteral("Текст")));
    QCOMPARE(a.getStatus(), PaymentProcessingAnswer::Success);
    QCOMPARE(a.getPrintImages(), QStringList({QStringLiteral("a.png"), QStringLiteral("b.png")}));
    QCOMPARE(a.getTerminalNumber(), 12);
    QCOMPARE(a.getCardType(), QStringLiteral("VISA"));
    QCOMPARE(a.getCardNumber(), QStringLiteral("4111"));
    QCOMPARE(a.getAuthorizationCode(), QStringLiteral("AUTH"));
    QCOMPARE(a.getRRN(), QStringLiteral("2a1b-000f"));
    QCOMPARE(a.getSum(), 123.45);
    QCOMPARE(a.getPosName(), QStringLiteral("pos"));
    QCOMPARE(a.getBalance(), 9.5);
    QCOMPARE(a.getDiscCardNumber(), QStringLiteral("disc"));
    QCOMPARE(a.getLoyaltyCards(), QStringList({QStringLiteral("l1"), QStringLiteral("l2")}));
    QCOMPARE(a.getHashedCardNumber(), QStringLiteral("hash"));
    QCOMPARE(int(a.getCardMark()), 3);
    QCOMPARE(a.getQrCode(), QStringLiteral("qr"));
    QCOMPARE(a.getPaymentMethod(), ElectronicPaymentMethod);

    // Changing one field leaves the others as they were.
    PaymentProcessingAnswer b = a;
    b.setRRN(QStringLiteral("other"));
    QCOMPARE(b.getRRN(), QStringLiteral("other"));
    b.setRRN(a.getRRN());
    QVERIFY(b == a);
    QCOMPARE(b.getQrCode(), a.getQrCode());
}

void TestPaymentProcessingAnswer::copyKeepsEveryField()
{
    const PaymentProcessingAnswer a = filled();
    PaymentProcessingAnswer assigned;
    assigned = a;
    const PaymentProcessingAnswer copied(a);
    const PaymentProcessingAnswer *const both[] = {&assigned, &copied};
    for (const PaymentProcessingAnswer *c : both) {
        QVERIFY(*c == a);
        // qrCode is outside the comparison, so check it by hand.
        QCOMPARE(c->getQrCode(), QStringLiteral("qr"));
    }
}

void TestPaymentProcessingAnswer::successFollowsStatus()
{
    PaymentProcessingAnswer a;
    a.setSuccess(true);
    QVERIFY(a.isSuccess());
    QCOMPARE(int(a.getStatus()), 0);
    a.setSuccess(false);
    QVERIFY(!a.isSuccess());
    QCOMPARE(int(a.getStatus()), 1);

    a.setStatus(PaymentProcessingAnswer::Success);
    QVERIFY(a.isSuccess());

    // setSuccess(false) gives Failure whatever the status held before.
    a.setStatus(static_cast<PaymentProcessingAnswer::Status>(5));
    a.setSuccess(false);
    QCOMPARE(int(a.getStatus()), 1);
    a.setStatus(static_cast<PaymentProcessingAnswer::Status>(5));
    a.setSuccess(true);
    QCOMPARE(int(a.getStatus()), 0);
}

void TestPaymentProcessingAnswer::unknownStatusIsNotSuccess_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("2") << 2;
    QTest::newRow("7") << 7;
    QTest::newRow("-1") << -1;
    QTest::newRow("int max") << std::numeric_limits<int>::max();
    QTest::newRow("int min") << std::numeric_limits<int>::min();
}

void TestPaymentProcessingAnswer::unknownStatusIsNotSuccess()
{
    QFETCH(int, status);
    PaymentProcessingAnswer a;
    a.setStatus(static_cast<PaymentProcessingAnswer::Status>(status));
    QCOMPARE(int(a.getStatus()), status);
    QVERIFY(!a.isSuccess());
}

using Change = std::function<void(PaymentProcessingAnswer &)>;
Q_DECLARE_METATYPE(Change)

void TestPaymentProcessingAnswer::equalityPerField_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("equal");

    using A = PaymentProcessingAnswer;
    const auto differs
        = [](const char *name, Change change) { QTest::newRow(name) << change << false; };
    const auto same = [](const char *name, Change change) { QTest::newRow(name) << change << true; };
    differs("code", [](A &a) { a.setCode(8); });
    differs("message key",
            [](A &a) { a.setMessage(tr::Tr(QStringLiteral("key2"), QStringLiteral("Текст"))); });
    differs("message text",
            [](A &a) { a.setMessage(tr::Tr(QStringLiteral("key"), QStringLiteral("Другой"))); });
    differs("message cleared", [](A &a) { a.setMessage(tr::Tr()); });
    differs("status", [](A &a) { a.setSuccess(false); });
    differs("printImages", [](A &a) { a.setPrintImages({QStringLiteral("a.png")}); });
    differs("terminalNumber", [](A &a) { a.setTerminalNumber(13); });
    differs("cardType", [](A &a) { a.setCardType(QStringLiteral("MIR")); });
    differs("cardNumber", [](A &a) { a.setCardNumber(QStringLiteral("4112")); });
    differs("authorizationCode", [](A &a) { a.setAuthorizationCode(QString()); });
    differs("rrn", [](A &a) { a.setRRN(QStringLiteral("2a1b-000e")); });
    differs("sum", [](A &a) { a.setSum(123.46); });
    differs("posName", [](A &a) { a.setPosName(QStringLiteral("Pos")); });
    differs("balance", [](A &a) { a.setBalance(9.25); });
    differs("discCardNumber", [](A &a) { a.setDiscCardNumber(QStringLiteral("disk")); });
    differs("loyaltyCards", [](A &a) { a.setLoyaltyCards({QStringLiteral("l1")}); });
    differs("hashedCardNumber", [](A &a) { a.setHashedCardNumber(QStringLiteral("hasH")); });
    differs("cardMark", [](A &a) { a.setCardMark(static_cast<CardMark>(4)); });
    differs("paymentMethod", [](A &a) { a.setPaymentMethod(NoPaymentMethod); });
    same("qrCode", [](A &a) { a.setQrCode(QStringLiteral("another code")); });
    same("qrCode cleared", [](A &a) { a.setQrCode(QString()); });
    same("message copied", [](A &a) { a.setMessage(tr::Tr(a.getMessage())); });
}

void TestPaymentProcessingAnswer::equalityPerField()
{
    QFETCH(Change, change);
    QFETCH(bool, equal);
    const PaymentProcessingAnswer original = filled();
    PaymentProcessingAnswer changed = original;
    change(changed);
    QCOMPARE(changed == original, equal);
    QCOMPARE(original == changed, equal);
}

void TestPaymentProcessingAnswer::nanNeverEqual_data()
{
    QTest::addColumn<bool>("inSum");
    QTest::newRow("sum") << true;
    QTest::newRow("balance") << false;
}

void TestPaymentProcessingAnswer::nanNeverEqual()
{
    QFETCH(bool, inSum);
    PaymentProcessingAnswer a;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (inSum)
        a.setSum(nan);
    else
        a.setBalance(nan);
    QVERIFY(std::isnan(inSum ? a.getSum() : a.getBalance()));
    const PaymentProcessingAnswer copy = a;
    QVERIFY(!(copy == a));
    QVERIFY(!(a == a));
}

void TestPaymentProcessingAnswer::signedZeroEqual()
{
    PaymentProcessingAnswer positive;
    PaymentProcessingAnswer negative;
    negative.setSum(-0.0);
    negative.setBalance(-0.0);
    QVERIFY(std::signbit(negative.getSum()));
    QVERIFY(negative == positive);
    QVERIFY(positive == negative);
}

void TestPaymentProcessingAnswer::listOrderMatters()
{
    const QStringList forward = {QStringLiteral("x"), QStringLiteral("y")};
    const QStringList backward = {QStringLiteral("y"), QStringLiteral("x")};
    PaymentProcessingAnswer a;
    PaymentProcessingAnswer b;
    a.setPrintImages(forward);
    b.setPrintImages(backward);
    QVERIFY(!(a == b));
    b.setPrintImages(forward);
    QVERIFY(a == b);

    a.setLoyaltyCards(forward);
    b.setLoyaltyCards(backward);
    QVERIFY(!(a == b));
    b.setLoyaltyCards(forward);
    QVERIFY(a == b);

    // A list that is a prefix of the other is not equal to it.
    b.setLoyaltyCards(forward.mid(0, 1));
    QVERIFY(!(a == b));
}

QTEST_APPLESS_MAIN(TestPaymentProcessingAnswer)
#include "tst_paymentprocessinganswer.moc"
