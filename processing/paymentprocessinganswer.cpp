/*
 * Holds the result of one operation as independent fields, filled in through setters and read back
 * through getters. The setters neither check nor convert what they are given, and they may be
 * called in any order. Only the status has two setters, setStatus() and setSuccess(), and the
 * later call wins. An answer that is reused keeps every field that is not set again.
 */
#include "paymentprocessinganswer.h"

// A new answer is a failure until a setter says otherwise, so one returned half-filled is not
// taken for a success. Code 0 here does not mean success. The strings, lists and message start
// empty through their own default constructors.
PaymentProcessingAnswer::PaymentProcessingAnswer()
    : code(0)
    , status(Failure)
    , terminalNumber(0)
    , sum(0.0)
    , balance(0.0)
    , cardMark(NoCardMark)
    , paymentMethod(NoPaymentMethod)
{ }

int PaymentProcessingAnswer::getCode() const
{
    return code;
}

// Leaves the status alone: an answer given code 0 still fails isSuccess() until the status is set
// too.
void PaymentProcessingAnswer::setCode(int code)
{
    this->code = code;
}

tr::Tr PaymentProcessingAnswer::getMessage() const
{
    return message;
}

void PaymentProcessingAnswer::setMessage(const tr::Tr &message)
{
    this->message = message;
}

PaymentProcessingAnswer::Status PaymentProcessingAnswer::getStatus() const
{
    return status;
}

// Keeps the host's further values as they are, so getStatus() can return a number that has no
// enumerator here.
void PaymentProcessingAnswer::setStatus(Status status)
{
    this->status = status;
}

// Looks at the status only; neither the code nor a filled-in message affects it.
bool PaymentProcessingAnswer::isSuccess() const
{
    return status == Success;
}

// Loses any finer status: after setStatus() with 5, setSuccess(false) leaves 1.
void PaymentProcessingAnswer::setSuccess(bool success)
{
    status = success ? Success : Failure;
}

// The caller gets its own list (Qt shares the data until one side changes it), so editing it does
// not alter the answer.
QStringList PaymentProcessingAnswer::getPrintImages() const
{
    return printImages;
}

void PaymentProcessingAnswer::setPrintImages(const QStringList &printImages)
{
    this->printImages = printImages;
}

int PaymentProcessingAnswer::getTerminalNumber() const
{
    return terminalNumber;
}

void PaymentProcessingAnswer::setTerminalNumber(int terminalNumber)
{
    this->terminalNumber = terminalNumber;
}

QString PaymentProcessingAnswer::getCardType() const
{
    return cardType;
}

void PaymentProcessingAnswer::setCardType(const QString &cardType)
{
    this->cardType = cardType;
}

QString PaymentProcessingAnswer::getCardNumber() const
{
    return cardNumber;
}

void PaymentProcessingAnswer::setCardNumber(const QString &cardNumber)
{
    this->cardNumber = cardNumber;
}

QString PaymentProcessingAnswer::getAuthorizationCode() const
{
    return authorizationCode;
}

void PaymentProcessingAnswer::setAuthorizationCode(const QString &authorizationCode)
{
    this->authorizationCode = authorizationCode;
}

QString PaymentProcessingAnswer::getRRN() const
{
    return rrn;
}

void PaymentProcessingAnswer::setRRN(const QString &rrn)
{
    this->rrn = rrn;
}

double PaymentProcessingAnswer::getSum() const
{
    return sum;
}

// Stores the number unscaled, so a request's 12345 kopecks must be divided by 100 before it is
// passed here as 123.45.
void PaymentProcessingAnswer::setSum(double sum)
{
    this->sum = sum;
}

QString PaymentProcessingAnswer::getPosName() const
{
    return posName;
}

void PaymentProcessingAnswer::setPosName(const QString &posName)
{
    this->posName = posName;
}

double PaymentProcessingAnswer::getBalance() const
{
    return balance;
}

void PaymentProcessingAnswer::setBalance(double balance)
{
    this->balance = balance;
}

QString PaymentProcessingAnswer::getDiscCardNumber() const
{
    return discCardNumber;
}

void PaymentProcessingAnswer::setDiscCardNumber(const QString &discCardNumber)
{
    this->discCardNumber = discCardNumber;
}

QStringList PaymentProcessingAnswer::getLoyaltyCards() const
{
    return loyaltyCards;
}

void PaymentProcessingAnswer::setLoyaltyCards(const QStringList &loyaltyCards)
{
    this->loyaltyCards = loyaltyCards;
}

QString PaymentProcessingAnswer::getHashedCardNumber() const
{
    return hashedCardNumber;
}

void PaymentProcessingAnswer::setHashedCardNumber(const QString &hashedCardNumber)
{
    this->hashedCardNumber = hashedCardNumber;
}

CardMark PaymentProcessingAnswer::getCardMark() const
{
    return cardMark;
}

void PaymentProcessingAnswer::setCardMark(const CardMark &cardMark)
{
    this->cardMark = cardMark;
}

QString PaymentProcessingAnswer::getQrCode() const
{
    return qrCode;
}

// Two answers that differ only in this field compare equal, so operator== cannot be used to notice
// a new code.
void PaymentProcessingAnswer::setQrCode(const QString &qrCode)
{
    this->qrCode = qrCode;
}

EPaymentMethod PaymentProcessingAnswer::getPaymentMethod() const
{
    return paymentMethod;
}

void PaymentProcessingAnswer::setPaymentMethod(EPaymentMethod paymentMethod)
{
    this->paymentMethod = paymentMethod;
}

// Stops at the first differing field. qrCode is deliberately not compared.
bool PaymentProcessingAnswer::operator==(const PaymentProcessingAnswer &other) const
{
    // A field added to the class has to be added here by hand. Sum and balance have no tolerance:
    // 0.1 + 0.2 does not equal 0.3.
    return code == other.code && message == other.message && status == other.status
        && printImages == other.printImages && terminalNumber == other.terminalNumber
        && cardType == other.cardType && cardNumber == other.cardNumber
        && authorizationCode == other.authorizationCode && rrn == other.rrn && sum == other.sum
        && posName == other.posName && balance == other.balance
        && discCardNumber == other.discCardNumber && loyaltyCards == other.loyaltyCards
        && hashedCardNumber == other.hashedCardNumber && cardMark == other.cardMark
        && paymentMethod == other.paymentMethod;
}
