// Builds as a host program does: the one host header, Qt and the library.
#include <abstractpaymentprocessing.h>

#include <QtTest>

// What a host relies on when it loads a processing: the interface identifier,
// the enumeration values and the value types it exchanges.
class TestHostContract : public QObject
{
    Q_OBJECT

private slots:
    void interfaceIdentifier();
    void enumerationValues();
    void defaultRequest();
    void translatableText();
};

void TestHostContract::interfaceIdentifier()
{
    QCOMPARE(QByteArray(qobject_interface_iid<AbstractPaymentProcessing *>()),
             QByteArray("MorvexPaymentProcessing/1.0"));
}

void TestHostContract::enumerationValues()
{
    QCOMPARE(int(PaymentProcessingRequest::Sale), 1);
    QCOMPARE(int(PaymentProcessingRequest::Return), 3);
    QCOMPARE(int(EPaymentProcessingInfo::Title), 0);
    QCOMPARE(int(EPaymentProcessingInfo::Message), 1);
    QCOMPARE(int(EPaymentProcessingInfo::Error), 2);
    QCOMPARE(int(ElectronicPaymentMethod), 2);
    QCOMPARE(int(PaymentProcessingAnswer::Success), 0);
    QCOMPARE(int(PaymentProcessingAnswer::Failure), 1);
    // The host's enumerations are 32-bit values.
    QCOMPARE(sizeof(PaymentProcessingRequest::Type), size_t(4));
    QCOMPARE(sizeof(PaymentProcessingAnswer::Status), size_t(4));
    QCOMPARE(sizeof(EPaymentProcessingOption::Options), size_t(4));
    QCOMPARE(sizeof(CardMark), size_t(4));
}

void TestHostContract::defaultRequest()
{
    const PaymentProcessingRequest request;
    QVERIFY(request.type != PaymentProcessingRequest::Sale);
    QVERIFY(request.type != PaymentProcessingRequest::Return);
    QCOMPARE(request.sum, 0);
    QVERIFY(request.rrn.isEmpty());
    QVERIFY(request.qrCode.isEmpty());
    QVERIFY(request.metadata.isEmpty());
}

void TestHostContract::translatableText()
{
    const tr::Tr empty;
    QVERIFY(empty.isEmpty());
    QVERIFY(empty == tr::Tr(QString(), QString()));

    const tr::Tr text(QStringLiteral("someKey"), QStringLiteral("Текст"));
    QCOMPARE(text.getKey(), QStringLiteral("someKey"));
    QCOMPARE(text.getDefaultText(), QStringLiteral("Текст"));
    QVERIFY(!(text == empty));
    // Key and text both count.
    QVERIFY(!(text == tr::Tr(QStringLiteral("someKey"), QStringLiteral("Другой"))));
    QVERIFY(!(text == tr::Tr(QStringLiteral("otherKey"), QStringLiteral("Текст"))));

    tr::Tr copy(text);
    QVERIFY(copy == text);
    tr::Tr assigned;
    assigned = text;
    QVERIFY(assigned == text);

    copy.clear();
    QVERIFY(copy.isEmpty());
    QVERIFY(copy == empty);
    QVERIFY(assigned == text); // copies are independent
}

QTEST_APPLESS_MAIN(TestHostContract)
#include "tst_hostcontract.moc"
