#pragma once

#include <paymentprocessinganswer.h>
#include <paymentprocessingrequest.h>
#include <tr.h>

#include <QHash>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <ctime>

namespace Log4Qt {
class Logger;
}

// The client of the Yandex.Kassa payment service (REST API v3): turns a host
// request into a request to the service and the service's final reply into a
// PaymentProcessingAnswer. Every step is virtual and called through the
// object, so that a derived class can replace any of them.
//
// Construct, then call init() once with the settings file; afterwards no
// operation changes the object. Every operation blocks the calling thread
// until the service has answered (see YkRestClient::wait for the nested event
// loop that runs meanwhile).
class Interface
{
public:
    // The outcome of one exchange with the service. success is true only when
    // the service said "succeeded"; then data holds that reply. Otherwise
    // message holds the cashier's text and data is empty.
    struct ResponseResult
    {
        bool success = false;
        tr::Tr message;
        QMap<QString, QVariant> data;
    };

    enum Method { Payment = 0, Refund = 1 };

    Interface();
    virtual ~Interface();

    // Reads the settings file (INI, section Main; every key optional) and
    // prepares the Authorization and Content-Type headers. Never fails.
    virtual void init(const QString &settingsPath);

    virtual PaymentProcessingAnswer payment(const PaymentProcessingRequest &request) const;
    virtual PaymentProcessingAnswer refund(const PaymentProcessingRequest &request) const;

    // Posts body to url with a fresh Idempotence-Key, repeating 429 and 500
    // with the same bytes and key until connectionTimeout seconds have passed,
    // and maps the HTTP status to a result; a 200 reply goes to getResponse.
    virtual ResponseResult sendRequest(const QUrl &url, const QMap<QString, QVariant> &body) const;
    // Settles a creation reply: "succeeded" at once, "pending" by polling.
    virtual ResponseResult getResponse(const QMap<QString, QVariant> &reply, const QUrl &url,
                                       const QHash<QString, QString> &headers) const;
    // Polls statusUrl until "succeeded", "canceled" or transactionTime seconds
    // have passed, pausing "retry_after" (or operationDelay) milliseconds
    // between poll starts. The thread sleeps during a pause.
    virtual ResponseResult waitForResponse(const QUrl &statusUrl,
                                           const QHash<QString, QString> &headers) const;

    virtual QMap<QString, QVariant> createPayment(const PaymentProcessingRequest &request) const;
    virtual QMap<QString, QVariant> createRefund(const PaymentProcessingRequest &request) const;
    virtual PaymentProcessingAnswer createAnswer(const ResponseResult &result) const;

    // host followed by "/payments" or "/refunds".
    virtual QUrl getOperationUrl(Method method) const;
    // url followed by "/" and id as one path segment: an id cannot leave the
    // endpoint it belongs to.
    virtual QUrl getStatusUrl(const QUrl &url, const QString &id) const;
    // A new braced UUID for each call.
    virtual QString getUuid() const;

    // The monotonic clock.
    timespec getCurrentTime() const;

protected:
    int connectionTimeout;
    int timeout;
    int transactionTime;
    int operationDelay;
    QString host;
    QString currency;
    QHash<QString, QString> headers;
    Log4Qt::Logger *logger;
};
