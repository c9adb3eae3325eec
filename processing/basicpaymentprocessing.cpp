/*
 * Gives each payment operation a default that does no payment work, so that a real processing
 * overrides just what it supports. Operations that return an answer look up their text in one
 * table by an enum value and wrap it with makeResult(); the capability queries say no, and the
 * remaining methods do nothing or return a neutral value. Options and the processing directory are
 * the state that callers can set. Apart from these, two methods space out operations:
 * setLastOperationTime() records a moment, and waitBeforeNextOperation() sleeps until the wanted
 * number of seconds has passed since then.
 */
#include "basicpaymentprocessing.h"

#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace {

// The operations that the base answers as unavailable.
enum class Unavailable {
    // Each value needs a row in unavailableTexts; one without a row would compile, but its
    // operation would answer with a default-constructed text.
    Payment,
    Change,
    Cancel,
    CheckTotals,
    CheckTotalsByMerchantId,
    PrintCopy,
    PrintReport,
    PrintReportByMerchantId,
    PrintShortReport,
    Balance,
    DiscountCard,
    LoyaltyCards,
    TestConnection,
    DemandPinCode,
    DemandQRCode,
    GetPaymentByQRCodeStatus,
    PaymentByQRCodeOnPinPad,
    CancelByQRCodeOnPinPad,
    GetHashedCardNumber,
};

// One row of the table below. Plain pointers to literals keep it a compile-time constant; the
// QStrings are made at lookup.
struct UnavailableText
{
    Unavailable operation;
    const char *key;
    const char *text; // UTF-8
};

// Every cashier text of the base. The keys are the host's translation keys
// and must stay as they are, irregular ones included ("ByMerchant",
// "DemandQrCode"); checkTotals and printShortReport share one text.
constexpr UnavailableText unavailableTexts[] = {
    {Unavailable::Payment, "basicPaymentProcessingPayment", "Операция оплаты недоступна"},
    {Unavailable::Change, "basicPaymentProcessingChange", "Операция сдачи недоступна"},
    {Unavailable::Cancel, "basicPaymentProcessingCancel", "Операция отмены недоступна"},
    {Unavailable::CheckTotals, "basicPaymentProcessingCheckTotals",
     "Операция печати короткого отчета недоступна"},
    {Unavailable::CheckTotalsByMerchantId, "basicPaymentProcessingCheckTotalsByMerchant",
     "Операция сверки итогов для юр. лица недоступна"},
    {Unavailable::PrintCopy, "basicPaymentProcessingPrintCopy", "Операция печати копии недоступна"},
    {Unavailable::PrintReport, "basicPaymentProcessingPrintReport",
     "Операция печати полного отчета недоступна"},
    {Unavailable::PrintReportByMerchantId, "basicPaymentProcessingPrintReportByMerchant",
     "Операция печати полного отчета для юр. лица недоступна"},
    {Unavailable::PrintShortReport, "basicPaymentProcessingPrintShortReport",
     "Операция печати короткого отчета недоступна"},
    {Unavailable::Balance, "basicPaymentProcessingBalance", "Операция запроса баланса недоступна"},
    {Unavailable::DiscountCard, "basicPaymentProcessingDiscountCard",
     "Операция получения скидочной карты недоступна"},
    {Unavailable::LoyaltyCards, "basicPaymentProcessingLoyaltyCards",
     "Операция получения списка карт лояльности недоступна"},
    {Unavailable::TestConnection, "basicPaymentProcessingTestConnection",
     "Операция проверки связи недоступна"},
    {Unavailable::DemandPinCode, "basicPaymentProcessingDemandPinCode",
     "Операция запроса пин-кода недоступна"},
    {Unavailable::DemandQRCode, "basicPaymentProcessingDemandQrCode",
     "Операция запроса QR-кода недоступна"},
    {Unavailable::GetPaymentByQRCodeStatus, "basicPaymentProcessingGetPaymentByQRCodeStatus",
     "Операция получения статуса оплаты по QR-коду недоступна"},
    {Unavailable::PaymentByQRCodeOnPinPad, "basicPaymentProcessingPaymentByQRCodeOnPinPad",
     "Операция оплаты по QR-коду на PinPad недоступна"},
    {Unavailable::CancelByQRCodeOnPinPad, "basicPaymentProcessingCancelByQRCodeOnPinPad",
     "Операция отмены оплаты по QR-коду на PinPad недоступна"},
    {Unavailable::GetHashedCardNumber, "basicPaymentProcessingGetHashedCardNumber",
     "Операция получения хэшированного номера карты недоступна"},
};

// Finds the row by its operation field, not by position, so the order of the table need not follow
// the enum.
tr::Tr unavailableText(Unavailable operation)
{
    for (const UnavailableText &entry : unavailableTexts) {
        // The literals hold Cyrillic in UTF-8, so they must be decoded as such to reach the
        // cashier intact.
        if (entry.operation == operation)
            return tr::Tr(QString::fromUtf8(entry.key), QString::fromUtf8(entry.text));
    }
    return tr::Tr();
}

} // namespace

// A zero time means that no operation has been recorded yet, and waitBeforeNextOperation() then
// returns at once.
BasicPaymentProcessing::BasicPaymentProcessing()
    : lastOperationTime{0, 0}
{ }

BasicPaymentProcessing::~BasicPaymentProcessing() = default;

void BasicPaymentProcessing::init() { }

bool BasicPaymentProcessing::isPaymentEnable(PaymentProcessingRequest::Type) const
{
    return false;
}

// The document is not touched, so a null pointer is fine here.
bool BasicPaymentProcessing::isPaymentEnable(const QSharedPointer<AbstractDocument> &) const
{
    return false;
}

bool BasicPaymentProcessing::isCancelEnable(PaymentProcessingRequest::Type) const
{
    return false;
}

bool BasicPaymentProcessing::isCheckTotalsEnable() const
{
    return false;
}

bool BasicPaymentProcessing::isUsePaymentAsDiscount() const
{
    return false;
}

PaymentProcessingAnswer BasicPaymentProcessing::payment(const PaymentProcessingRequest &)
{
    return makeResult(unavailableText(Unavailable::Payment));
}

PaymentProcessingAnswer BasicPaymentProcessing::change(const PaymentProcessingRequest &)
{
    return makeResult(unavailableText(Unavailable::Change));
}

PaymentProcessingAnswer BasicPaymentProcessing::cancel(const PaymentProcessingRequest &)
{
    return makeResult(unavailableText(Unavailable::Cancel));
}

PaymentProcessingAnswer BasicPaymentProcessing::checkTotals(int)
{
    return makeResult(unavailableText(Unavailable::CheckTotals));
}

PaymentProcessingAnswer BasicPaymentProcessing::checkTotalsByMerchantId(const QString &)
{
    return makeResult(unavailableText(Unavailable::CheckTotalsByMerchantId));
}

PaymentProcessingAnswer BasicPaymentProcessing::printCopy(int)
{
    return makeResult(unavailableText(Unavailable::PrintCopy));
}

PaymentProcessingAnswer BasicPaymentProcessing::printReport()
{
    return makeResult(unavailableText(Unavailable::PrintReport));
}

PaymentProcessingAnswer BasicPaymentProcessing::printReportByMerchantId(const QString &)
{
    return makeResult(unavailableText(Unavailable::PrintReportByMerchantId));
}

PaymentProcessingAnswer BasicPaymentProcessing::printShortReport()
{
    return makeResult(unavailableText(Unavailable::PrintShortReport));
}

PaymentProcessingAnswer BasicPaymentProcessing::balance(const QString &)
{
    return makeResult(unavailableText(Unavailable::Balance));
}

PaymentProcessingAnswer BasicPaymentProcessing::discountCard()
{
    return makeResult(unavailableText(Unavailable::DiscountCard));
}

PaymentProcessingAnswer BasicPaymentProcessing::loyaltyCards(const QString &)
{
    return makeResult(unavailableText(Unavailable::LoyaltyCards));
}

// For an option of several bits, testFlag() wants all of them set.
bool BasicPaymentProcessing::checkOption(EPaymentProcessingOption::Option option) const
{
    return options.testFlag(option);
}

void BasicPaymentProcessing::setOption(EPaymentProcessingOption::Option option, bool on)
{
    // XOR clears bits only when they are set, hence the check before it: 0101 ^ 0100 gives 0001,
    // but 0001 ^ 0100 would switch the option on.
    if (on)
        options |= option;
    else if (checkOption(option))
        options ^= option;
}

void BasicPaymentProcessing::cancelCardRequest() { }

QMap<EPaymentProcessingInfo::MessageType, tr::Tr> BasicPaymentProcessing::getMessageInfo() const
{
    return {};
}

// Read as a regular expression, this mask accepts any text.
QString BasicPaymentProcessing::getDialogScanMask() const
{
    return QStringLiteral(".*");
}

QString BasicPaymentProcessing::getDialogImagePath() const
{
    return QString();
}

PaymentProcessingAnswer BasicPaymentProcessing::testConnection()
{
    return makeResult(unavailableText(Unavailable::TestConnection));
}

PaymentProcessingAnswer BasicPaymentProcessing::demandPinCode()
{
    return makeResult(unavailableText(Unavailable::DemandPinCode));
}

PaymentProcessingAnswer BasicPaymentProcessing::demandQRCode(const PaymentProcessingRequest &)
{
    return makeResult(unavailableText(Unavailable::DemandQRCode));
}

PaymentProcessingAnswer BasicPaymentProcessing::getPaymentByQRCodeStatus(const QString &)
{
    return makeResult(unavailableText(Unavailable::GetPaymentByQRCodeStatus));
}

int BasicPaymentProcessing::getWaitPaymentByQRCodeDuration() const
{
    return 0;
}

// Does nothing, and being void gives the caller no sign of it.
void BasicPaymentProcessing::cancelPaymentByQRCodeInQueue(const PaymentProcessingRequest &) { }

PaymentProcessingAnswer BasicPaymentProcessing::paymentByQRCodeOnPinPad(
    const PaymentProcessingRequest &)
{
    return makeResult(unavailableText(Unavailable::PaymentByQRCodeOnPinPad));
}

PaymentProcessingAnswer BasicPaymentProcessing::cancelByQRCodeOnPinPad(
    const PaymentProcessingRequest &)
{
    return makeResult(unavailableText(Unavailable::CancelByQRCodeOnPinPad));
}

void BasicPaymentProcessing::setProcessingDirectory(const QString &directory)
{
    // An empty path leaves the earlier directory in force, so the directory cannot be cleared
    // through this method.
    if (!directory.isEmpty())
        processingDirectory = directory;
}

bool BasicPaymentProcessing::interruptPayment()
{
    return false;
}

int BasicPaymentProcessing::getValutCodeForGetHashedCardNumber() const
{
    return -1;
}

PaymentProcessingAnswer BasicPaymentProcessing::getHashedCardNumber()
{
    return makeResult(unavailableText(Unavailable::GetHashedCardNumber));
}

// Sets nothing but the message. Everything else stays as PaymentProcessingAnswer's constructor
// left it, so whether the answer counts as a failure rests on that default.
PaymentProcessingAnswer BasicPaymentProcessing::makeResult(const tr::Tr &message) const
{
    PaymentProcessingAnswer answer;
    answer.setMessage(message);
    return answer;
}

// The delay is a signed 32-bit count of microseconds, so callers keep seconds
// below 2147. Past that the count wraps (computed unsigned, so without undefined
// behaviour); a count that wrapped negative is not slept at all rather than
// handed to usleep as some seventy minutes.
void BasicPaymentProcessing::waitBeforeNextOperation(int seconds) const
{
    // No pause was asked for, or setLastOperationTime() has not run yet.
    if (seconds <= 0 || lastOperationTime.tv_sec <= 0)
        return;
    timespec now{0, 0};
    // Must be the clock that setLastOperationTime() reads, or the difference means nothing. Being
    // monotonic, it is not affected when the system time is set.
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds left until the deadline: a pause of 5 with the last operation at 100 and now
    // at 103 leaves 2. The nanosecond parts are still to be accounted for.
    const int32_t s = int32_t(seconds + lastOperationTime.tv_sec - now.tv_sec);
    if (s < 0)
        return;
    // The deadline falls in the current second, and its nanosecond part has been reached.
    if (s == 0 && lastOperationTime.tv_nsec <= now.tv_nsec)
        return;
    // Lies between -999999999 and 999999999, so it fits 32 bits. It is negative when the current
    // second is further along than the recorded one was.
    const int32_t nanoseconds = int32_t(lastOperationTime.tv_nsec - now.tv_nsec);
    // With s = 2, a recorded part of 200000000 and a current one of 700000000, the difference is
    // -500000000 ns, or -500000 us, and the delay is 2000000 - 500000 = 1500000 us. The negative
    // part wraps as unsigned, and the sum wraps back to the right value.
    const int32_t delay = int32_t(uint32_t(s) * 1000000u + uint32_t(nanoseconds / 1000));
    // Also covers less than a microsecond left: 900 ns divides down to 0.
    if (delay <= 0)
        return;
    // Blocks the calling thread for the rest of the pause.
    usleep(useconds_t(delay));
}

// Marks the start of the next pause. waitBeforeNextOperation() is const and does not move this
// mark, so a caller has to set it again for each operation that the next one should be spaced
// from.
void BasicPaymentProcessing::setLastOperationTime()
{
    clock_gettime(CLOCK_MONOTONIC, &lastOperationTime);
}
