#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// The payment's creation POST made with Qt's network access manager alone,
// set up as the plug-in's REST client sets up its exchanges (a new manager,
// the default TLS configuration with peer verification, the raw headers, a
// local event loop), but without the plug-in around it: what Qt itself costs.
class QtPost
{
public:
    QtPost(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
           const QByteArray &body);

    // Posts once with a new "Idempotence-Key"; true when the service answered
    // 200 with a succeeded payment.
    bool post(QString *error);

private:
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};
