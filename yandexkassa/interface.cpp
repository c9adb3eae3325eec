#include "interface.h"

#include <log4qt/logger.h>
#include <log4qt/logmanager.h>

#include <QSettings>
#include <QStringList>
#include <QTextCodec>

namespace {

const QString defaultHost = QStringLiteral("https://payment.yandex.net/api/v3");

// QSettings reads an unquoted value holding commas as a list of texts; a
// password or a shop identifier with a comma must still arrive whole.
QString textValue(const QSettings &settings, const QString &key, const QString &defaultValue)
{
    const QVariant value = settings.value(key, defaultValue);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

} // namespace

Interface::Interface()
    : connectionTimeout(0)
    , timeout(0)
    , transactionTime(0)
    , operationDelay(0)
    , logger(Log4Qt::LogManager::logger(QStringLiteral("yandexkassainterface")))
{ }

Interface::~Interface() = default;

void Interface::init(const QString &settingsPath)
{
    QSettings settings(settingsPath, QSettings::IniFormat);
    // Unescaped bytes are text in the locale's encoding, as the administrator
    // typed them; without a codec QSettings would take them as Latin-1 and
    // the credentials would reach the service altered.
    settings.setIniCodec(QTextCodec::codecForLocale());

    connectionTimeout = settings.value(QStringLiteral("Main/connectionTimeout"), 120).toInt();
    timeout = settings.value(QStringLiteral("Main/timeout"), 120).toInt();
    transactionTime = settings.value(QStringLiteral("Main/transactionTime"), 300).toInt();
    operationDelay = settings.value(QStringLiteral("Main/operationDelay"), 2000).toInt();

    host = textValue(settings, QStringLiteral("Main/host"), defaultHost);
    if (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    currency = textValue(settings, QStringLiteral("Main/currency"), QStringLiteral("RUB"));

    // The credentials live only inside the header value, never in a field.
    const QString credentials = QStringLiteral("%1:%2").arg(
        textValue(settings, QStringLiteral("Main/shopId"), QString()),
        textValue(settings, QStringLiteral("Main/password"), QString()));
    headers.insert(
        QStringLiteral("Authorization"),
        QStringLiteral("Basic %1").arg(QString::fromLatin1(credentials.toLocal8Bit().toBase64())));
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
}

PaymentProcessingAnswer Interface::payment(const PaymentProcessingRequest &request) const
{
    const QUrl url = getOperationUrl(Payment);
    const QMap<QString, QVariant> body = createPayment(request);
    return createAnswer(sendRequest(url, body));
}

PaymentProcessingAnswer Interface::refund(const PaymentProcessingRequest &request) const
{
    const QUrl url = getOperationUrl(Refund);
    const QMap<QString, QVariant> body = createRefund(request);
    return createAnswer(sendRequest(url, body));
}

PaymentProcessingAnswer Interface::createAnswer(const ResponseResult &result) const
{
    PaymentProcessingAnswer answer;
    if (result.success) {
        answer.setSuccess(true);
        const QVariantMap amount = result.data.value(QStringLiteral("amount")).toMap();
        answer.setSum(amount.value(QStringLiteral("value")).toDouble());
        answer.setRRN(result.data.value(QStringLiteral("id")).toString());
    } else {
        answer.setSuccess(false);
        answer.setMessage(result.message);
    }
    answer.setPaymentMethod(ElectronicPaymentMethod);
    return answer;
}
