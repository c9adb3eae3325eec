// The builders of Interface: request bodies, addresses, idempotence keys and
// the clock. None of them sends anything or writes a log line.

#include "interface.h"

#include <QUuid>

#include <time.h>

namespace {

const int metadataKeyLength = 16;
const int metadataValueLength = 512;

// The amount in major units with exactly two decimals ("123.45", "-2.50").
// A double holds every 32-bit sum divided by 100 closely enough for the two
// decimals to come out exact.
QVariantMap amountObject(int sum, const QString &currency)
{
    QVariantMap amount;
    amount.insert(QStringLiteral("value"), QString::number(sum / 100.0, 'f', 2));
    amount.insert(QStringLiteral("currency"), currency);
    return amount;
}

// The host's metadata as the service accepts it: keys of at most 16 and
// values of at most 512 characters, every value as text. Keys that agree in
// their first 16 characters collapse into one entry; the later key in the
// map's order wins.
QVariantMap cutMetadata(const QVariantMap &metadata)
{
    QVariantMap result;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        result.insert(it.key().left(metadataKeyLength),
                      it.value().toString().left(metadataValueLength));
    return result;
}

// An identifier as one path segment. Percent-encoding alone keeps "." and
// "..", and QUrl decodes "%2E" back to a dot, so a segment made only of dots
// would still be a dot segment that a server resolves to the endpoint or its
// parent. Such a segment is encoded once more ("%252E%252E"): the poll then
// asks the endpoint for an identifier that does not exist.
QString pathSegment(const QString &id)
{
    QByteArray segment = QUrl::toPercentEncoding(id);
    if (segment == "." || segment == "..")
        segment.replace('.', QByteArrayLiteral("%252E"));
    return QString::fromLatin1(segment);
}

} // namespace

QMap<QString, QVariant> Interface::createPayment(const PaymentProcessingRequest &request) const
{
    QVariantMap paymentMethod;
    paymentMethod.insert(QStringLiteral("type"), QStringLiteral("wechat"));
    paymentMethod.insert(QStringLiteral("auth_code"), request.qrCode);

    QVariantMap confirmation;
    confirmation.insert(QStringLiteral("type"), QStringLiteral("external"));

    QVariantMap body;
    body.insert(QStringLiteral("amount"), amountObject(request.sum, currency));
    body.insert(QStringLiteral("payment_method_data"), paymentMethod);
    body.insert(QStringLiteral("confirmation"), confirmation);
    body.insert(QStringLiteral("capture"), true);
    body.insert(QStringLiteral("metadata"), cutMetadata(request.metadata));
    return body;
}

QMap<QString, QVariant> Interface::createRefund(const PaymentProcessingRequest &request) const
{
    QVariantMap body;
    body.insert(QStringLiteral("payment_id"), request.rrn);
    body.insert(QStringLiteral("amount"), amountObject(request.sum, currency));
    return body;
}

QUrl Interface::getOperationUrl(Method method) const
{
    const QString path = method == Payment ? QStringLiteral("/payments")
                                           : QStringLiteral("/refunds");
    return QUrl(host + path, QUrl::TolerantMode);
}

QUrl Interface::getStatusUrl(const QUrl &url, const QString &id) const
{
    return QUrl(url.toString() + QLatin1Char('/') + pathSegment(id), QUrl::TolerantMode);
}

QString Interface::getUuid() const
{
    return QUuid::createUuid().toString();
}

timespec Interface::getCurrentTime() const
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}
