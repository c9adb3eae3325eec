/*
 * Declares the operations through which a host drives a payment plug-in, and the identifier by
 * which Qt recognises the interface. The host calls through a pointer to the abstract class;
 * operations that can succeed or fail return a PaymentProcessingAnswer by value, while the query
 * methods return plain values. BasicPaymentProcessing supplies a default for each operation, so a
 * processing built on it overrides just what it supports.
 */
#pragma once

// The one header a point-of-sale host includes to load and drive a payment
// processing plug-in.

#include "paymentprocessinganswer.h"
#include "paymentprocessingrequest.h"
#include "paymentprocessingtypes.h"
#include "tr.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QtPlugin>

// A fiscal document of the host; processings receive it and may ignore it.
class AbstractDocument;

// The host's interface to a payment processing. The order of the operations
// is the host's binary contract: do not reorder.
class AbstractPaymentProcessing
{
public:
    // Virtual, so that deleting through an interface pointer runs the plug-in's own destructor.
    virtual ~AbstractPaymentProcessing() = default;

    virtual void init() = 0;
    virtual bool isPaymentEnable(PaymentProcessingRequest::Type type) const = 0;
    // An overload of the query by type: a class that overrides one of the two hides the other for
    // calls made through its own type.
    virtual bool isPaymentEnable(const QSharedPointer<AbstractDocument> &document) const = 0;
    virtual bool isCancelEnable(PaymentProcessingRequest::Type type) const = 0;
    virtual bool isCheckTotalsEnable() const = 0;
    virtual bool isUsePaymentAsDiscount() const = 0;
    virtual PaymentProcessingAnswer payment(const PaymentProcessingRequest &request) = 0;
    virtual PaymentProcessingAnswer change(const PaymentProcessingRequest &request) = 0;
    virtual PaymentProcessingAnswer cancel(const PaymentProcessingRequest &request) = 0;
    virtual PaymentProcessingAnswer checkTotals(int terminal) = 0;
    virtual PaymentProcessingAnswer checkTotalsByMerchantId(const QString &merchantId) = 0;
    virtual PaymentProcessingAnswer printCopy(int terminal) = 0;
    virtual PaymentProcessingAnswer printReport() = 0;
    virtual PaymentProcessingAnswer printReportByMerchantId(const QString &merchantId) = 0;
    virtual PaymentProcessingAnswer printShortReport() = 0;
    virtual PaymentProcessingAnswer balance(const QString &card) = 0;
    virtual PaymentProcessingAnswer discountCard() = 0;
    virtual PaymentProcessingAnswer loyaltyCards(const QString &card) = 0;
    virtual bool checkOption(EPaymentProcessingOption::Option option) const = 0;
    // In the base, switching off an option that is not set changes nothing.
    virtual void setOption(EPaymentProcessingOption::Option option, bool on) = 0;
    virtual void cancelCardRequest() = 0;
    virtual QMap<EPaymentProcessingInfo::MessageType, tr::Tr> getMessageInfo() const = 0;
    virtual QString getDialogScanMask() const = 0;
    virtual QString getDialogImagePath() const = 0;
    virtual PaymentProcessingAnswer testConnection() = 0;
    virtual PaymentProcessingAnswer demandPinCode() = 0;
    virtual PaymentProcessingAnswer demandQRCode(const PaymentProcessingRequest &request) = 0;
    virtual PaymentProcessingAnswer getPaymentByQRCodeStatus(const QString &id) = 0;
    virtual int getWaitPaymentByQRCodeDuration() const = 0;
    virtual void cancelPaymentByQRCodeInQueue(const PaymentProcessingRequest &request) = 0;
    virtual PaymentProcessingAnswer paymentByQRCodeOnPinPad(const PaymentProcessingRequest &request) = 0;
    virtual PaymentProcessingAnswer cancelByQRCodeOnPinPad(const PaymentProcessingRequest &request) = 0;
    // The base ignores an empty directory and keeps the one it had.
    virtual void setProcessingDirectory(const QString &directory) = 0;
    virtual bool interruptPayment() = 0;
    virtual int getValutCodeForGetHashedCardNumber() const = 0;
    virtual PaymentProcessingAnswer getHashedCardNumber() = 0;
};

// qobject_cast compares this string, so host and plug-in must be built with the same one; an
// incompatible change to the operations needs a new string.
#define AbstractPaymentProcessing_iid "MorvexPaymentProcessing/1.0"
// The macro specialises Qt templates and must stand outside any namespace, after the class.
Q_DECLARE_INTERFACE(AbstractPaymentProcessing, AbstractPaymentProcessing_iid)
