/*
 * Pins down what a processing does when it overrides nothing, by running the base class itself.
 * Operations and queries are tables of lambdas, each called again with other arguments or changed
 * state to show that the result stays the same. Options, directory and pacing are driven through
 * sequences of calls and then read back or timed, with Probe opening the protected members. Each
 * test or row builds its own object, so there is no state to reset in between. The pacing tests
 * really sleep and measure, which is why their bounds are wide.
 */
#include <basicpaymentprocessing.h>

#include <QtTest>

#include <time.h>

#include <functional>
#include <limits>

namespace {

// Opens the members the base keeps for derived processings.
class Probe : public BasicPaymentProcessing
{
public:
    using BasicPaymentProcessing::getProcessingDirectory;
    using BasicPaymentProcessing::makeResult;
    using BasicPaymentProcessing::setLastOperationTime;
    using BasicPaymentProcessing::waitBeforeNextOperation;
};

// A request with every field the plug-in reads filled in, to show that the
// base ignores its arguments.
PaymentProcessingRequest fullRequest()
{
    // The values are arbitrary; they only have to differ from those of a default request.
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    request.sum = 12345;
    request.rrn = QStringLiteral("2a1b");
    request.qrCode = QStringLiteral("134567890123456789");
    request.metadata.insert(QStringLiteral("order"), 42);
    return request;
}

} // namespace

using Operation = std::function<PaymentProcessingAnswer(BasicPaymentProcessing &, bool)>;
using Query = std::function<QVariant(const BasicPaymentProcessing &)>;
using OptionSteps = QVector<QPair<int, bool>>;
// The aliases are needed here: written out, QVector<QPair<int, bool>> has a comma that the macro
// would take for the start of a second argument.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Query)
Q_DECLARE_METATYPE(OptionSteps)

// The defaults that every processing inherits: unavailable answers, fixed
// query results, option flags, the working directory and operation pacing.
class TestBasicPaymentProcessing : public QObject
{
    Q_OBJECT

private slots:
    void unavailableAnswers_data();
    void unavailableAnswers();
    void makeResultKeepsDefaults();
    void fixedQueries_data();
    void fixedQueries();
    void operationsWithoutResultChangeNothing();
    void options_data();
    void options();
    void processingDirectory();
    void waitReturnsAtOnce_data();
    void waitReturnsAtOnce();
    void waitSleepsUntilDue();
    void waitSleepsOnlyTheRest();
    void waitAfterDueReturnsAtOnce();
};

// A row names an operation, the translation key and the default text of its refusal. A new
// operation in the base needs a row here to be covered.
void TestBasicPaymentProcessing::unavailableAnswers_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    // The bool selects one of two different arguments: the answer must not
    // depend on it.
    using B = BasicPaymentProcessing;
    // False gives a default request, true the filled one.
    const auto request
        = [](bool other) { return other ? fullRequest() : PaymentProcessingRequest(); };
    const auto id = [](bool other) { return other ? QStringLiteral("merchant-7") : QString(); };
    // Taking the lambda as an Operation parameter converts it to the column's exact type, which
    // the stream operator needs. The texts are UTF-8 bytes in the source, hence fromUtf8().
    const auto row = [](const char *name, Operation op, const char *key, const char *text) {
        QTest::newRow(name) << op << QString::fromUtf8(key) << QString::fromUtf8(text);
    };
    // Rows that use request or id capture them by value, since they run only after this function
    // has returned.
    row(
        "payment", [=](B &b, bool o) { return b.payment(request(o)); },
        "basicPaymentProcessingPayment", "Операция оплаты недоступна");
    row(
        "change", [=](B &b, bool o) { return b.change(request(o)); },
        "basicPaymentProcessingChange", "Операция сдачи недоступна");
    row(
        "cancel", [=](B &b, bool o) { return b.cancel(request(o)); },
        "basicPaymentProcessingCancel", "Операция отмены недоступна");
    row(
        "checkTotals", [](B &b, bool o) { return b.checkTotals(o ? 5 : 0); },
        "basicPaymentProcessingCheckTotals", "Операция печати короткого отчета недоступна");
    // The key ends in "ByMerchant", without the "Id" of the method's name; the same holds for
    // printReportByMerchantId.
    row(
        "checkTotalsByMerchantId", [=](B &b, bool o) { return b.checkTotalsByMerchantId(id(o)); },
        "basicPaymentProcessingCheckTotalsByMerchant",
        "Операция сверки итогов для юр. лица недоступна");
    // A negative number is among the arguments on purpose: it is refused with the same answer as
    // zero, not with an error of its own.
    row(
        "printCopy", [](B &b, bool o) { return b.printCopy(o ? -3 : 0); },
        "basicPaymentProcessingPrintCopy", "Операция печати копии недоступна");
    // Takes no arguments, so the bool goes unused and the repeated calls only show that the answer
    // is stable.
    row(
        "printReport", [](B &b, bool) { return b.printReport(); },
        "basicPaymentProcessingPrintReport", "Операция печати полного отчета недоступна");
    row(
        "printReportByMerchantId", [=](B &b, bool o) { return b.printReportByMerchantId(id(o)); },
        "basicPaymentProcessingPrintReportByMerchant",
        "Операция печати полного отчета для юр. лица недоступна");
    // The text is the same as for checkTotals; only the key tells the two apart.
    row(
        "printShortReport", [](B &b, bool) { return b.printShortReport(); },
        "basicPaymentProcessingPrintShortReport", "Операция печати короткого отчета недоступна");
    row(
        "balance", [=](B &b, bool o) { return b.balance(id(o)); }, "basicPaymentProcessingBalance",
        "Операция запроса баланса недоступна");
    row(
        "discountCard", [](B &b, bool) { return b.discountCard(); },
        "basicPaymentProcessingDiscountCard", "Операция получения скидочной карты недоступна");
    row(
        "loyaltyCards", [=](B &b, bool o) { return b.loyaltyCards(id(o)); },
        "basicPaymentProcessingLoyaltyCards",
        "Операция получения списка карт лояльности недоступна");
    row(
        "testConnection", [](B &b, bool) { return b.testConnection(); },
        "basicPaymentProcessingTestConnection", "Операция проверки связи недоступна");
    row(
        "demandPinCode", [](B &b, bool) { return b.demandPinCode(); },
        "basicPaymentProcessingDemandPinCode", "Операция запроса пин-кода недоступна");
    // The key spells "Qr" where the method has "QR". The comparison is case-sensitive, so the key
    // must stay exactly so.
    row(
        "demandQRCode", [=](B &b, bool o) { return b.demandQRCode(request(o)); },
        "basicPaymentProcessingDemandQrCode", "Операция запроса QR-кода недоступна");
    row(
        "getPaymentByQRCodeStatus", [=](B &b, bool o) { return b.getPaymentByQRCodeStatus(id(o)); },
        "basicPaymentProcessingGetPaymentByQRCodeStatus",
        "Операция получения статуса оплаты по QR-коду недоступна");
    row(
        "paymentByQRCodeOnPinPad",
        [=](B &b, bool o) { return b.paymentByQRCodeOnPinPad(request(o)); },
        "basicPaymentProcessingPaymentByQRCodeOnPinPad",
        "Операция оплаты по QR-коду на PinPad недоступна");
    row(
        "cancelByQRCodeOnPinPad",
        [=](B &b, bool o) { return b.cancelByQRCodeOnPinPad(request(o)); },
        "basicPaymentProcessingCancelByQRCodeOnPinPad",
        "Операция отмены оплаты по QR-коду на PinPad недоступна");
    row(
        "getHashedCardNumber", [](B &b, bool) { return b.getHashedCardNumber(); },
        "basicPaymentProcessingGetHashedCardNumber",
        "Операция получения хэшированного номера карты недоступна");
}

// Makes three calls on one object: with default arguments, with other ones, then with the defaults
// again.
void TestBasicPaymentProcessing::unavailableAnswers()
{
    QFETCH(Operation, operation);
    QFETCH(QString, key);
    QFETCH(QString, text);

    BasicPaymentProcessing base;
    // Kept as the reference that both later calls are compared with.
    const PaymentProcessingAnswer answer = operation(base, false);

    QVERIFY(!answer.isSuccess());
    // A refusal is told by the status, 1, while the code stays 0. The cast lets the enumeration be
    // compared as a plain number.
    QCOMPARE(int(answer.getStatus()), 1);
    QCOMPARE(answer.getCode(), 0);
    const tr::Tr message = answer.getMessage();
    QCOMPARE(message.getKey(), key);
    QCOMPARE(message.getDefaultText(), text);

    // Every other field keeps its default (qrCode checked apart: equality
    // leaves it out).
    PaymentProcessingAnswer expected;
    // Starts from a default answer and sets the message alone, so the comparison below fails if
    // the operation touched any other field that equality covers.
    expected.setMessage(tr::Tr(key, text));
    QVERIFY(answer == expected);
    QVERIFY(answer.getQrCode().isEmpty());

    // Other arguments, and a second call, give the same answer.
    QVERIFY(operation(base, true) == answer);
    // Back to the first arguments after a call with others: an answer that depended on the
    // previous call would show here.
    QVERIFY(operation(base, false) == answer);
}

void TestBasicPaymentProcessing::makeResultKeepsDefaults()
{
    // Const, so this also requires that makeResult() can be called without changing the object.
    const Probe probe;
    const tr::Tr text(QStringLiteral("someKey"), QStringLiteral("Какой-то текст"));
    PaymentProcessingAnswer expected;
    expected.setMessage(text);
    const PaymentProcessingAnswer answer = probe.makeResult(text);
    QVERIFY(answer == expected);
    QVERIFY(!answer.isSuccess());
    // An empty text gives exactly a default answer, which shows that makeResult() adds nothing
    // besides the message.
    QVERIFY(probe.makeResult(tr::Tr()) == PaymentProcessingAnswer());
}

// Each row holds a query and its expected value, both as QVariant so that booleans, numbers and
// strings fit one table.
void TestBasicPaymentProcessing::fixedQueries_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QVariant>("expected");

    using B = BasicPaymentProcessing;
    using R = PaymentProcessingRequest;
    // The parameter types do the conversion: a lambda returning bool or int becomes a Query whose
    // result is wrapped in a QVariant.
    const auto row = [](const char *name, Query query, const QVariant &expected) {
        QTest::newRow(name) << query << expected;
    };
    row(
        "isPaymentEnable(Sale)", [](const B &b) { return b.isPaymentEnable(R::Sale); }, false);
    row(
        "isPaymentEnable(Return)", [](const B &b) { return b.isPaymentEnable(R::Return); }, false);
    // The overload for a document gets a null pointer, so the row also shows that it accepts one.
    row(
        "isPaymentEnable(no document)",
        [](const B &b) { return b.isPaymentEnable(QSharedPointer<AbstractDocument>()); }, false);
    row(
        "isCancelEnable(Sale)", [](const B &b) { return b.isCancelEnable(R::Sale); }, false);
    row(
        "isCancelEnable(Return)", [](const B &b) { return b.isCancelEnable(R::Return); }, false);
    row(
        "isCheckTotalsEnable", [](const B &b) { return b.isCheckTotalsEnable(); }, false);
    row(
        "isUsePaymentAsDiscount", [](const B &b) { return b.isUsePaymentAsDiscount(); }, false);
    // Only emptiness is compared, so the expected value is true and not an empty container.
    row(
        "getMessageInfo is empty", [](const B &b) { return b.getMessageInfo().isEmpty(); }, true);
    row(
        "getDialogScanMask", [](const B &b) { return b.getDialogScanMask(); }, QStringLiteral(".*"));
    // An empty QString rather than an empty QVariant: fixedQueries() compares types too and would
    // reject the latter.
    row(
        "getDialogImagePath", [](const B &b) { return b.getDialogImagePath(); }, QString());
    row(
        "getWaitPaymentByQRCodeDuration",
        [](const B &b) { return b.getWaitPaymentByQRCodeDuration(); }, 0);
    // interruptPayment() is not const, while Query passes a const reference. Casting that away is
    // allowed because the object in fixedQueries() is not const itself.
    row(
        "interruptPayment", [](const B &b) { return const_cast<B &>(b).interruptPayment(); }, false);
    // The default is -1, not 0, so a caller can tell it from a code of zero.
    row(
        "getValutCodeForGetHashedCardNumber",
        [](const B &b) { return b.getValutCodeForGetHashedCardNumber(); }, -1);
}

void TestBasicPaymentProcessing::fixedQueries()
{
    QFETCH(Query, query);
    QFETCH(QVariant, expected);
    BasicPaymentProcessing base;
    const QVariant actual = query(base);
    // Comparing two QVariants may convert between types, so that false could equal 0. Checking the
    // type first rules this out.
    QCOMPARE(actual.userType(), expected.userType());
    QCOMPARE(actual, expected);
    // The result does not change with state that the base keeps.
    base.setOption(static_cast<EPaymentProcessingOption::Option>(0x4010), true);
    base.setProcessingDirectory(QStringLiteral("/tmp"));
    // Runs the same query on the same object after both setters, so a result derived from options
    // or directory would differ.
    QCOMPARE(query(base), expected);
}

// These three operations return nothing, so the only thing to check is that the stored option and
// directory survive them.
void TestBasicPaymentProcessing::operationsWithoutResultChangeNothing()
{
    Probe probe;
    const auto option = static_cast<EPaymentProcessingOption::Option>(32);
    probe.setOption(option, true);
    probe.setProcessingDirectory(QStringLiteral("/var/lib/pos"));

    probe.init();
    probe.cancelCardRequest();
    probe.cancelPaymentByQRCodeInQueue(fullRequest());

    QVERIFY(probe.checkOption(option));
    // NoOption is reported only while no flag is set. With 32 on it has to be false; true would
    // mean the flags had been wiped.
    QVERIFY(!probe.checkOption(EPaymentProcessingOption::NoOption));
    QCOMPARE(probe.getProcessingDirectory(), QStringLiteral("/var/lib/pos"));
}

// Rows run setOption() steps and then list what checkOption() must say. A value with several bits
// counts as set only when all of them are, and 0 asks whether no bit is set. 16400 is 16384 + 16,
// the two-bit value of the table.
void TestBasicPaymentProcessing::options_data()
{
    QTest::addColumn<OptionSteps>("steps");  // setOption(value, on) in order
    QTest::addColumn<OptionSteps>("checks"); // checkOption(value) == expected

    const OptionSteps none;
    // With no flags set, 0 is true and single bits are false.
    QTest::newRow("fresh") << none << OptionSteps{{0, true}, {32, false}, {16, false}};
    QTest::newRow("set 32") << OptionSteps{{32, true}}
                            << OptionSteps{{0, false}, {32, true}, {16400, false}, {16, false}};
    // Setting must not toggle: a toggle would switch 32 off again on the second call.
    QTest::newRow("set twice stays set")
        << OptionSteps{{32, true}, {32, true}} << OptionSteps{{32, true}, {0, false}};
    QTest::newRow("set 16400 sets both bits")
        << OptionSteps{{16400, true}}
        << OptionSteps{{16, true}, {16384, true}, {16400, true}, {32, false}, {0, false}};
    QTest::newRow("clear 16400 clears both bits")
        << OptionSteps{{16400, true}, {16400, false}}
        << OptionSteps{{16, false}, {16384, false}, {16400, false}, {0, true}};
    // Clearing acts only on a value that is fully set. With 16 alone present, 16400 does not count
    // as set, so the call does nothing and 16 stays on.
    QTest::newRow("partly set 16400 is not cleared")
        << OptionSteps{{16, true}, {16400, false}}
        << OptionSteps{{16, true}, {16384, false}, {16400, false}};
    // The other direction works bit by bit: removing 16 leaves 16384, and 16400 is then no longer
    // complete.
    QTest::newRow("clear one bit of 16400")
        << OptionSteps{{16400, true}, {16, false}}
        << OptionSteps{{16, false}, {16384, true}, {16400, false}};
    // 16400 and 32 together make 16432; taking 16400 out must leave exactly 32.
    QTest::newRow("clear keeps other bits")
        << OptionSteps{{16400, true}, {32, true}, {16400, false}}
        << OptionSteps{{32, true}, {16, false}, {16384, false}};
    // XOR without the check would set the bit again on the second clear.
    QTest::newRow("clear twice stays clear")
        << OptionSteps{{32, true}, {32, false}, {32, false}} << OptionSteps{{32, false}, {0, true}};
    // Covers a single bit and a two-bit value, neither of which may appear through being cleared.
    QTest::newRow("clear on fresh sets nothing")
        << OptionSteps{{32, false}, {16400, false}}
        << OptionSteps{{32, false}, {16, false}, {16384, false}, {0, true}};
    QTest::newRow("set 0 changes nothing") << OptionSteps{{0, true}} << OptionSteps{{0, true}};
    // Clearing 0 must not be read as clearing the flags: 32 stays set, and so 0 still checks as
    // false.
    QTest::newRow("clear 0 changes nothing")
        << OptionSteps{{32, true}, {0, false}} << OptionSteps{{32, true}, {0, false}};
    // The top bit makes the int negative, so a check written as "masked value greater than zero"
    // would miss it.
    QTest::newRow("high bit") << OptionSteps{{int(0x80000000u), true}}
                              << OptionSteps{{int(0x80000000u), true}, {0, false}};
    QTest::newRow("high bit cleared")
        << OptionSteps{{int(0x80000000u), true}, {int(0x80000000u), false}}
        << OptionSteps{{int(0x80000000u), false}, {0, true}};
}

// The steps all run before the first check, so a row describes the final state and not the states
// on the way.
void TestBasicPaymentProcessing::options()
{
    QFETCH(OptionSteps, steps);
    QFETCH(OptionSteps, checks);
    BasicPaymentProcessing base;
    for (const auto &step : steps)
        base.setOption(static_cast<EPaymentProcessingOption::Option>(step.first), step.second);
    for (const auto &check : checks) {
        const bool actual
            = base.checkOption(static_cast<EPaymentProcessingOption::Option>(check.first));
        // Compared by hand so that the failure message can name the option value; QCOMPARE would
        // show only true against false.
        if (actual != check.second)
            QFAIL(qPrintable(QStringLiteral("checkOption(%1) is %2").arg(check.first).arg(actual)));
    }
}

void TestBasicPaymentProcessing::processingDirectory()
{
    Probe probe;
    QVERIFY(probe.getProcessingDirectory().isEmpty());
    probe.setProcessingDirectory(QString());
    QVERIFY(probe.getProcessingDirectory().isEmpty());
    // A path with Cyrillic letters has to come back unchanged.
    probe.setProcessingDirectory(QStringLiteral("/opt/pos/первый"));
    QCOMPARE(probe.getProcessingDirectory(), QStringLiteral("/opt/pos/первый"));
    // An empty path is ignored and the earlier one stays, so a directory once set can be replaced
    // but not taken back.
    probe.setProcessingDirectory(QString());
    QCOMPARE(probe.getProcessingDirectory(), QStringLiteral("/opt/pos/первый"));
    probe.setProcessingDirectory(QLatin1String(""));
    QCOMPARE(probe.getProcessingDirectory(), QStringLiteral("/opt/pos/первый"));
    // Only emptiness is refused; whitespace is a value like any other.
    probe.setProcessingDirectory(QStringLiteral(" "));
    QCOMPARE(probe.getProcessingDirectory(), QStringLiteral(" "));
    // A new path replaces the old one and is not appended to it.
    probe.setProcessingDirectory(QStringLiteral("/second"));
    QCOMPARE(probe.getProcessingDirectory(), QStringLiteral("/second"));
}

// There are two reasons not to wait: no operation time has been taken, or the interval is zero or
// negative.
void TestBasicPaymentProcessing::waitReturnsAtOnce_data()
{
    QTest::addColumn<bool>("timeTaken");
    QTest::addColumn<int>("seconds");
    QTest::newRow("no time taken, 5 s") << false << 5;
    // If the missing operation time were not noticed, this row would block for more than 35
    // minutes.
    QTest::newRow("no time taken, 2146 s") << false << 2146;
    QTest::newRow("0 s") << true << 0;
    QTest::newRow("-1 s") << true << -1;
    // Scaled to a smaller unit in int arithmetic, or negated, this value would overflow and could
    // turn into a long wait.
    QTest::newRow("int min") << true << std::numeric_limits<int>::min();
}

// "At once" gets a 1 s bound: any real wait here would be seconds or more.
void TestBasicPaymentProcessing::waitReturnsAtOnce()
{
    QFETCH(bool, timeTaken);
    QFETCH(int, seconds);
    Probe probe;
    // Rows with false skip this step, so their object has never had an operation time.
    if (timeTaken)
        probe.setLastOperationTime();
    QElapsedTimer timer;
    timer.start();
    probe.waitBeforeNextOperation(seconds);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
}

void TestBasicPaymentProcessing::waitSleepsUntilDue()
{
    Probe probe;
    QElapsedTimer timer;
    // Started before the operation time is taken, so the measured span covers the whole interval.
    timer.start();
    probe.setLastOperationTime();
    probe.waitBeforeNextOperation(2);
    const qint64 elapsed = timer.elapsed();
    // Below the nominal 2000 ms to tolerate coarse clocks, and far above it so that a busy machine
    // does not fail the test.
    QVERIFY2(elapsed >= 1500 && elapsed < 10000, qPrintable(QString::number(elapsed)));
}

// The wait counts from the last operation, not from the call. The operation
// time is taken late in a second and the wait starts early in the next one,
// so that the nanosecond part of the delay must borrow from the seconds.
void TestBasicPaymentProcessing::waitSleepsOnlyTheRest()
{
    // Polls until the clock is between 0.5 and 0.8 s into a second. 200 rounds of 10 ms span at
    // least two seconds, so the window normally comes up; if it is missed, the test still runs and
    // its bounds still hold.
    for (int i = 0; i < 200; ++i) {
        timespec now{0, 0};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_nsec >= 500000000 && now.tv_nsec < 800000000)
            break;
        QTest::qSleep(10);
    }
    Probe probe;
    QElapsedTimer sinceOperation;
    sinceOperation.start();
    probe.setLastOperationTime();
    // Moves into the next second. An operation at 10.6 puts the wait at 11.3: the nanosecond parts
    // differ by 300 - 600 million, a negative number, although 0.7 s have passed.
    QTest::qSleep(700);
    QElapsedTimer inWait;
    inWait.start();
    probe.waitBeforeNextOperation(2);
    const qint64 waited = inWait.elapsed();
    const qint64 total = sinceOperation.elapsed();
    // Two seconds from the operation, less 100 ms of tolerance.
    QVERIFY2(total >= 1900 && total < 10000, qPrintable(QString::number(total)));
    // About 1300 ms should remain of the 2000. A wait counted from the call would take the full
    // 2000 and exceed this bound.
    QVERIFY2(waited < 1900, qPrintable(QString::number(waited)));
}

void TestBasicPaymentProcessing::waitAfterDueReturnsAtOnce()
{
    Probe probe;
    probe.setLastOperationTime();
    // Longer than the 1 s interval, so the next operation is already due.
    QTest::qSleep(1300);
    QElapsedTimer timer;
    timer.start();
    probe.waitBeforeNextOperation(1);
    // A wait counted from the call would last the full second and fail here.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // A new operation time starts a new wait.
    probe.setLastOperationTime();
    // start() resets the running timer, so only the second wait is measured.
    timer.start();
    probe.waitBeforeNextOperation(1);
    // The operation time was taken just before the timer started, so slightly less than 1000 ms
    // may be measured; 500 still tells a real wait from none.
    QVERIFY2(timer.elapsed() >= 500 && timer.elapsed() < 10000,
             qPrintable(QString::number(timer.elapsed())));
}

// Needs no QCoreApplication, since the waits under test are measured without an event loop.
QTEST_APPLESS_MAIN(TestBasicPaymentProcessing)
#include "tst_basicpaymentprocessing.moc"
