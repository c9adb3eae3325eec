// The exchanges of Interface with the service: the submission of a creation
// request with its repeats and error mapping, and the polling of a pending
// operation. Nothing here writes a log line; the REST client logs every
// exchange itself, with the buyer's code masked.

#include "interface.h"

#include <mockfactory.h>
#include <ykrestclient.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSharedPointer>

#include <climits>
#include <cmath>

#include <unistd.h>

namespace {

// The cashier's texts of the service client. A row with an HTTP status maps
// that status of a creation reply; it is only consulted when the network
// error lies in Qt's content class. Rows marked repeated are posted again
// within the repeat window.
struct CashierText
{
    int httpStatus;
    bool repeated;
    const char *key;
    const char *text;
};

enum TextRow {
    IncorrectRequestRow,
    WrongCredentialsRow,
    PermissionDeniedRow,
    FrequencyLimitRow,
    InternalErrorRow,
    OperationCanceledRow,
    GetStatusErrorRow,
    TextRowCount
};

const CashierText cashierTexts[] = {
    {400, false, "yandexKassaIncorrectRequest", "Неправильный запрос"},
    {401, false, "yandexKassaWrongCredentials", "Неверный идентификатор аккаунта или пароль"},
    {403, false, "yandexKassaPermissionDenied", "Недостаточно прав для совершения операции"},
    {429, true, "yandexKassaRequestFrequencyLimitExceeded",
     "Превышен лимит запросов в единицу времени"},
    {500, true, "yandexKassaInternalError", "На стороне Яндекс.Кассы что-то пошло не так"},
    {0, false, "yandexKassaOperationCanceled", "Операция отменена"},
    {0, false, "yandexKassaGetStatusError",
     "Не удалось получить статус платежа. Обратитесь к администратору"},
};
static_assert(sizeof(cashierTexts) / sizeof(cashierTexts[0]) == TextRowCount, "one row per TextRow");

tr::Tr cashierText(const CashierText &row)
{
    return tr::Tr(QString::fromUtf8(row.key), QString::fromUtf8(row.text));
}

const CashierText *rowForStatus(int httpStatus)
{
    for (const CashierText &row : cashierTexts) {
        if (row.httpStatus != 0 && row.httpStatus == httpStatus)
            return &row;
    }
    return nullptr;
}

Interface::ResponseResult failure(const tr::Tr &message)
{
    Interface::ResponseResult result;
    result.message = message;
    return result;
}

Interface::ResponseResult success(const QVariantMap &reply)
{
    Interface::ResponseResult result;
    result.success = true;
    result.data = reply;
    return result;
}

// The longest pause between two polls. usleep takes 32 bits of
// microseconds, and a pause is never longer than the polling deadline anyway.
const qint64 maxPauseUs = INT_MAX;

// The delay a reply asks for with "retry_after", in whole milliseconds; 0 when
// it names none. The service sends an integer, but whatever arrives (a
// fraction, a number too large for an int, a numeric text) is read in 64 bits
// so that it can never wrap into a negative or a huge delay.
qint64 retryAfterMs(const QVariant &value)
{
    bool ok = false;
    const double ms = value.toDouble(&ok);
    if (!ok || !std::isfinite(ms) || ms < 1)
        return 0;
    return ms >= double(maxPauseUs) ? maxPauseUs : qint64(ms);
}

qint64 microsecondsBetween(const timespec &from, const timespec &to)
{
    return qint64(to.tv_sec - from.tv_sec) * 1000000 + qint64(to.tv_nsec - from.tv_nsec) / 1000;
}

// A connection that the service closed, or a reply that did not come in
// time, may have carried a request that the service has carried out: the
// payment may exist, succeeded, while its reply was lost. Failing then would
// send the cashier to take the sale again, with a new key, and charge the
// buyer twice. Such an attempt is posted again within the repeat window, with
// the same key, so the service answers with the operation it already made.
// A refused connection or a TLS failure never reached the service, and fails
// at once.
bool mayHaveReachedService(int networkError)
{
    return networkError == QNetworkReply::RemoteHostClosedError
        || networkError == QNetworkReply::TimeoutError;
}

QString statusOf(const QVariantMap &reply)
{
    return reply.value(QStringLiteral("status")).toString();
}

} // namespace

Interface::ResponseResult Interface::sendRequest(const QUrl &url,
                                                 const QMap<QString, QVariant> &body) const
{
    QHash<QString, QString> requestHeaders = headers;
    requestHeaders.insert(QStringLiteral("Idempotence-Key"), getUuid());
    const QByteArray bytes
        = QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact);
    const qint64 windowEnd = qint64(getCurrentTime().tv_sec) + connectionTimeout;

    for (;;) {
        QVariantMap reply;
        {
            const QSharedPointer<YkRestClient> client = MockFactory<YkRestClient>::creator();
            client->send(url, timeout, bytes, requestHeaders);
            if (!client->isContentErrorCode()) {
                if (!mayHaveReachedService(client->error())
                    || windowEnd <= qint64(getCurrentTime().tv_sec))
                    return failure(client->errorDescr());
                continue; // the same key: the service answers with the operation it made
            }

            const int httpStatus = client->statusCode();
            if (httpStatus != 200) {
                const CashierText *row = rowForStatus(httpStatus);
                if (!row)
                    return failure(client->errorDescr());
                if (!row->repeated || windowEnd <= qint64(getCurrentTime().tv_sec))
                    return failure(cashierText(*row));
                continue; // at once, with a new client, the same bytes and key
            }
            reply = client->readData();
        }
        return getResponse(reply, url, requestHeaders);
    }
}

Interface::ResponseResult Interface::getResponse(const QMap<QString, QVariant> &reply,
                                                 const QUrl &url,
                                                 const QHash<QString, QString> &headers) const
{
    const QString status = statusOf(reply);
    if (status == QLatin1String("succeeded"))
        return success(reply);
    if (status == QLatin1String("pending")) {
        const QString id = reply.value(QStringLiteral("id")).toString();
        return waitForResponse(getStatusUrl(url, id), headers);
    }
    return failure(cashierText(cashierTexts[OperationCanceledRow]));
}

Interface::ResponseResult Interface::waitForResponse(const QUrl &statusUrl,
                                                     const QHash<QString, QString> &headers) const
{
    const qint64 deadline = qint64(getCurrentTime().tv_sec) + transactionTime;

    for (;;) {
        const timespec pollStart = getCurrentTime();
        QVariantMap reply;
        {
            const QSharedPointer<YkRestClient> client = MockFactory<YkRestClient>::creator();
            client->request(statusUrl, timeout, headers);
            reply = client->readData();
        }

        // Only the body decides: a failed poll has no "status" and is simply
        // not final.
        const QString status = statusOf(reply);
        if (status == QLatin1String("succeeded"))
            return success(reply);
        if (status == QLatin1String("canceled"))
            return failure(cashierText(cashierTexts[OperationCanceledRow]));

        qint64 delayMs = retryAfterMs(reply.value(QStringLiteral("retry_after")));
        if (delayMs <= 0)
            delayMs = operationDelay;

        // Poll starts are one delay apart: the poll's own time is subtracted.
        // No poll follows once the deadline second has begun, so the pause
        // never reaches beyond it.
        const timespec now = getCurrentTime();
        const timespec deadlineStart{time_t(deadline), 0};
        qint64 pauseUs = delayMs * 1000 - microsecondsBetween(pollStart, now);
        pauseUs = qMin(pauseUs, microsecondsBetween(now, deadlineStart));
        pauseUs = qMin(pauseUs, maxPauseUs);
        if (pauseUs > 0)
            usleep(useconds_t(pauseUs));

        if (deadline <= qint64(getCurrentTime().tv_sec))
            return failure(cashierText(cashierTexts[GetStatusErrorRow]));
    }
}
