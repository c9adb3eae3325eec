#pragma once

#include "abstractpaymentprocessing.h"

#include <ctime>

// The default of every host operation, so that a processing overrides only
// what it offers: queries answer no, operations answer that they are
// unavailable. Also keeps the option flags, the working directory and the time
// of the last operation, for processings that pace their operations.
class BasicPaymentProcessing : public AbstractPaymentProcessing
{
public:
    BasicPaymentProcessing();
    ~BasicPaymentProcessing() override;

    void init() override;
    bool isPaymentEnable(PaymentProcessingRequest::Type type) const override;
    bool isPaymentEnable(const QSharedPointer<AbstractDocument> &document) const override;
    bool isCancelEnable(PaymentProcessingRequest::Type type) const override;
    bool isCheckTotalsEnable() const override;
    bool isUsePaymentAsDiscount() const override;
    PaymentProcessingAnswer payment(const PaymentProcessingRequest &request) override;
    PaymentProcessingAnswer change(const PaymentProcessingRequest &request) override;
    PaymentProcessingAnswer cancel(const PaymentProcessingRequest &request) override;
    PaymentProcessingAnswer checkTotals(int terminal) override;
    PaymentProcessingAnswer checkTotalsByMerchantId(const QString &merchantId) override;
    PaymentProcessingAnswer printCopy(int terminal) override;
    PaymentProcessingAnswer printReport() override;
    PaymentProcessingAnswer printReportByMerchantId(const QString &merchantId) override;
    PaymentProcessingAnswer printShortReport() override;
    PaymentProcessingAnswer balance(const QString &card) override;
    PaymentProcessingAnswer discountCard() override;
    PaymentProcessingAnswer loyaltyCards(const QString &card) override;
    // True when every bit of option is set; for 0, only when no bit is set.
    bool checkOption(EPaymentProcessingOption::Option option) const override;
    // Clearing changes nothing unless every bit of option is set.
    void setOption(EPaymentProcessingOption::Option option, bool on) override;
    void cancelCardRequest() override;
    QMap<EPaymentProcessingInfo::MessageType, tr::Tr> getMessageInfo() const override;
    QString getDialogScanMask() const override;
    QString getDialogImagePath() const override;
    PaymentProcessingAnswer testConnection() override;
    PaymentProcessingAnswer demandPinCode() override;
    PaymentProcessingAnswer demandQRCode(const PaymentProcessingRequest &request) override;
    PaymentProcessingAnswer getPaymentByQRCodeStatus(const QString &id) override;
    int getWaitPaymentByQRCodeDuration() const override;
    void cancelPaymentByQRCodeInQueue(const PaymentProcessingRequest &request) override;
    PaymentProcessingAnswer paymentByQRCodeOnPinPad(const PaymentProcessingRequest &request) override;
    PaymentProcessingAnswer cancelByQRCodeOnPinPad(const PaymentProcessingRequest &request) override;
    // An empty directory keeps the one set before.
    void setProcessingDirectory(const QString &directory) override;
    bool interruptPayment() override;
    int getValutCodeForGetHashedCardNumber() const override;
    PaymentProcessingAnswer getHashedCardNumber() override;

protected:
    // A failure answer carrying message, every other field at its default.
    PaymentProcessingAnswer makeResult(const tr::Tr &message) const;
    // Blocks the calling thread (usleep, no events dispatched) until seconds
    // whole seconds have passed since setLastOperationTime(). Returns at once
    // when seconds <= 0 or no operation time was taken. Keep seconds < 2147.
    void waitBeforeNextOperation(int seconds) const;
    // Takes the monotonic clock as the time of the last operation.
    void setLastOperationTime();

    QString getProcessingDirectory() const { return processingDirectory; }

private:
    EPaymentProcessingOption::Options options;
    timespec lastOperationTime;
    QString processingDirectory;
};
