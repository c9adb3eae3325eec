/*
 * Connects the host's payment processing to the service client. Construction names the logger,
 * sets two options and initialises the client from a settings file, so the client is ready before
 * the host's first operation. After that each operation is logged and passed to the client, whose
 * answer goes back unchanged. The fixed strings sit in one shared constant object, which the scan
 * dialog's texts and picture also come from.
 */
#include "yandexkassa.h"

#include "interface.h"

#include <log4qt/logger.h>
#include <log4qt/logmanager.h>

namespace {

// The scan dialog's texts, the log lines and the fixed names of this object.
struct Texts
{
    const QString titleKey = QStringLiteral("yandexKassaScanTitle");
    const QString title = QString::fromUtf8("Ввод QR-кода");
    const QString messageKey = QStringLiteral("yandexKassaScanMessage");
    const QString message = QString::fromUtf8("Отсканируйте QR-код");
    const QString errorKey = QStringLiteral("yandexKassaScanError");
    const QString error = QString::fromUtf8("Ошибка считывания QR-кода,\nповторите сканирование");

    const QString paymentLog = QString::fromUtf8("Оплата на сумму %1");
    const QString cancelLog = QString::fromUtf8("Отмена операции: %1");

    const QString loggerName = QStringLiteral("yandexkassaprocessing");
    const QString imagePath = QStringLiteral(":/yandexkassa/scan_token.png");
    const QString settingsFile
        = QStringLiteral("/quorvan/cash/paysystems/yandexkassa/yandexkassa.conf");
    const char *settingsVariable = "YANDEXKASSA_SETTINGS_FILE";
};

// Built on the first call, which is the constructor's logger lookup, and shared from then on, so
// no string depends on the order of static initialisation.
const Texts &texts()
{
    static const Texts t;
    return t;
}

// Options the host reads from this processing; their meaning is the host's.
constexpr int scanOptions = 16400;
constexpr int extraOptions = 32;

} // namespace

YandexKassa::YandexKassa()
    : QObject(nullptr)
    , BasicPaymentProcessing()
    , paymentInterface(new Interface)
    , logger(Log4Qt::LogManager::logger(texts().loggerName))
{
    setOption(static_cast<EPaymentProcessingOption::Option>(scanOptions), true);
    setOption(static_cast<EPaymentProcessingOption::Option>(extraOptions), true);
    // The path is resolved once, here; changing the environment variable later does not affect an
    // existing object.
    paymentInterface->init(settingsPath());
}

YandexKassa::~YandexKassa() = default;

QString YandexKassa::settingsPath()
{
    // A variable that is set but empty counts as unset.
    const QString fromEnvironment = qEnvironmentVariable(texts().settingsVariable);
    return fromEnvironment.isEmpty() ? texts().settingsFile : fromEnvironment;
}

bool YandexKassa::isPaymentEnable(PaymentProcessingRequest::Type type) const
{
    return type == PaymentProcessingRequest::Sale || type == PaymentProcessingRequest::Return;
}

bool YandexKassa::isCancelEnable(PaymentProcessingRequest::Type type) const
{
    return type == PaymentProcessingRequest::Sale;
}

PaymentProcessingAnswer YandexKassa::payment(const PaymentProcessingRequest &request)
{
    // The sum is in minor units: 12345 is logged as "123.45".
    logger->info(texts().paymentLog, QString::number(double(request.sum) * 0.01, 'f', 2));
    if (request.type == PaymentProcessingRequest::Sale)
        return paymentInterface->payment(request);
    // Not only Return lands here: a type that isPaymentEnable rejects would also be refunded if
    // the host passed it.
    return paymentInterface->refund(request);
}

PaymentProcessingAnswer YandexKassa::cancel(const PaymentProcessingRequest &request)
{
    logger->info(texts().cancelLog, request.rrn);
    // createRefund takes payment_id from rrn and the amount from sum, so the request needs both.
    return paymentInterface->refund(request);
}

QMap<EPaymentProcessingInfo::MessageType, tr::Tr> YandexKassa::getMessageInfo() const
{
    const Texts &t = texts();
    QMap<EPaymentProcessingInfo::MessageType, tr::Tr> info;
    info.insert(EPaymentProcessingInfo::Title, tr::Tr(t.titleKey, t.title));
    info.insert(EPaymentProcessingInfo::Message, tr::Tr(t.messageKey, t.message));
    info.insert(EPaymentProcessingInfo::Error, tr::Tr(t.errorKey, t.error));
    return info;
}

QString YandexKassa::getDialogImagePath() const
{
    return texts().imagePath;
}
