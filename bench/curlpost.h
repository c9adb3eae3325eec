#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The payment's creation POST made with libcurl, as the yardstick for the
// plug-in: a new easy handle, and so a new TCP connection and a full TLS
// handshake, for every call. The peer is verified against caFile alone.
class CurlPost
{
public:
    CurlPost(const QUrl &url, const QString &caFile, const QList<QByteArray> &headers,
             const QByteArray &body);

    // Posts once with a new "Idempotence-Key"; true when the service answered
    // 200 with a succeeded payment.
    bool post(QString *error);

    static void globalInit();

private:
    QByteArray url;
    QByteArray caFile;
    QList<QByteArray> headers;
    QByteArray body;
};
