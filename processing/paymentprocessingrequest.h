#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// The host's request for one operation. The plug-in reads type, sum, rrn,
// qrCode and metadata; the other fields belong to the host.
struct PaymentProcessingRequest
{
    enum Type : int { Unknown = 0, Sale = 1, Reversal = 2, Return = 3 };

    PaymentProcessingRequest() = default;

    Type type = Unknown;
    int sum = 0; // minor currency units (kopecks)
    QString merchantId;
    QString rrn; // the service's identifier of the payment to cancel or refund
    QString authorizationCode;
    QString qrCode; // the code scanned from the buyer's phone
    QString cardNumber;
    QMap<QString, QVariant> metadata; // passed on to the service
};
