#pragma once

#include "paymentprocessingtypes.h"
#include "tr.h"

#include <QString>
#include <QStringList>

// The outcome of a host operation, as the host reads it. A plain value:
// copied member by member, returned by value. Its sum is in major currency
// units (123.45), unlike the request's.
class PaymentProcessingAnswer
{
public:
    // The host defines further values; none of them is a success.
    enum Status : int { Success = 0, Failure = 1 };

    PaymentProcessingAnswer();

    int getCode() const;
    void setCode(int code);
    tr::Tr getMessage() const;
    void setMessage(const tr::Tr &message);
    Status getStatus() const;
    void setStatus(Status status);
    // Only Success (0) is a success; every other value is not.
    bool isSuccess() const;
    // true gives Success, false gives Failure, whatever the status was.
    void setSuccess(bool success);
    QStringList getPrintImages() const;
    void setPrintImages(const QStringList &printImages);
    int getTerminalNumber() const;
    void setTerminalNumber(int terminalNumber);
    QString getCardType() const;
    void setCardType(const QString &cardType);
    QString getCardNumber() const;
    void setCardNumber(const QString &cardNumber);
    QString getAuthorizationCode() const;
    void setAuthorizationCode(const QString &authorizationCode);
    QString getRRN() const;
    void setRRN(const QString &rrn);
    double getSum() const;
    void setSum(double sum);
    QString getPosName() const;
    void setPosName(const QString &posName);
    double getBalance() const;
    void setBalance(double balance);
    QString getDiscCardNumber() const;
    void setDiscCardNumber(const QString &discCardNumber);
    QStringList getLoyaltyCards() const;
    void setLoyaltyCards(const QStringList &loyaltyCards);
    QString getHashedCardNumber() const;
    void setHashedCardNumber(const QString &hashedCardNumber);
    CardMark getCardMark() const;
    void setCardMark(const CardMark &cardMark);
    QString getQrCode() const;
    void setQrCode(const QString &qrCode);
    EPaymentMethod getPaymentMethod() const;
    void setPaymentMethod(EPaymentMethod paymentMethod);

    // Compares every field but qrCode, in declared order; sums with plain
    // floating-point equality (so a NaN sum is unequal even to itself).
    bool operator==(const PaymentProcessingAnswer &other) const;

private:
    int code;
    tr::Tr message;
    Status status;
    QStringList printImages;
    int terminalNumber;
    QString cardType;
    QString cardNumber;
    QString authorizationCode;
    QString rrn;
    double sum;
    QString posName;
    double balance;
    QString discCardNumber;
    QStringList loyaltyCards;
    QString hashedCardNumber;
    CardMark cardMark;
    QString qrCode;
    EPaymentMethod paymentMethod;
};
