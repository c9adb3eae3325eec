#pragma once

#include <basicpaymentprocessing.h>

#include <QObject>
#include <QSharedPointer>
#include <QtPlugin>

class Interface;

namespace Log4Qt {
class Logger;
}

// The plug-in's one processing object, as the host sees it: announces what it
// supports and the texts and picture of the host's QR-code scan dialog, and
// hands payments, returns and cancellations to the service client. Every
// other host operation answers from BasicPaymentProcessing.
//
// The plug-in metadata (interface identifier and class name "YandexKassa")
// and the instance entry point, which keeps the object in a guarded pointer
// and makes a new one after the host has deleted it, come from moc. So does
// qt_metacast: it answers "YandexKassa" with the object, "BasicPaymentProcessing"
// and "MorvexPaymentProcessing/1.0" with the processing part, a null name with
// null and everything else through QObject.
class YandexKassa
    : public QObject
    , public BasicPaymentProcessing
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "YandexKassa")
    Q_INTERFACES(AbstractPaymentProcessing)

public:
    // Reads the settings file: YANDEXKASSA_SETTINGS_FILE when that is set and
    // not empty, the register's standard path otherwise.
    YandexKassa();
    ~YandexKassa() override;

    bool isPaymentEnable(PaymentProcessingRequest::Type type) const override;
    bool isCancelEnable(PaymentProcessingRequest::Type type) const override;
    // Sale goes to the service as a payment, every other type as a refund.
    PaymentProcessingAnswer payment(const PaymentProcessingRequest &request) override;
    // Always a refund of the request's rrn.
    PaymentProcessingAnswer cancel(const PaymentProcessingRequest &request) override;
    QMap<EPaymentProcessingInfo::MessageType, tr::Tr> getMessageInfo() const override;
    QString getDialogImagePath() const override;

    // Keeps the document overload visible next to the override above.
    using BasicPaymentProcessing::isPaymentEnable;

    // The settings file the constructor reads.
    static QString settingsPath();

private:
    QSharedPointer<Interface> paymentInterface;
    Log4Qt::Logger *logger;
};
