/*
 * Turns Qt's asynchronous network access into blocking calls by running a local event loop until
 * the reply has finished. post() and get() only build the URL and the headers and go through
 * send(). The free functions make the credentials, headers and payment body that the tests share.
 */
#include "servicetestclient.h"

#include <QEventLoop>
#include <QNetworkRequest>

ServiceReply ServiceTestClient::send(const QUrl &url, const QByteArray &method,
                                     const QByteArray &body, const HeaderList &headers,
                                     int transferTimeoutMs, QList<QSslError::SslError> *sslErrors)
{
    QNetworkRequest request(url);
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    // A stalled transfer is aborted after this time. The reply then still finishes, with an error,
    // so the loop below ends.
    request.setTransferTimeout(transferTimeoutMs);
    // A body passed along with "GET" is not sent.
    QNetworkReply *reply = method == "GET" ? m_manager.get(request)
                                           : m_manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The errors are recorded, not ignored: without ignoreSslErrors() the handshake still fails
    // and the reply ends with an error.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [sslErrors](const QList<QSslError> &errors) {
                         for (const QSslError &e : errors) {
                             if (sslErrors)
                                 sslErrors->append(e.error());
                         }
                     });
    // A reply that has already finished would not emit finished() again, and the loop would never
    // end.
    if (!reply->isFinished())
        loop.exec();
    ServiceReply result;
    result.error = reply->error();
    // Without an HTTP response the attribute is an invalid variant, so the status is 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        result.body = reply->readAll();
    delete reply;
    return result;
}

ServiceReply ServiceTestClient::post(const QUrl &api, const QString &endpoint,
                                     const QByteArray &body, const QByteArray &key)
{
    return send(QUrl(api.toString() + QLatin1Char('/') + endpoint), "POST", body,
                serviceHeaders(key));
}

ServiceReply ServiceTestClient::get(const QUrl &api, const QString &path)
{
    // Polls share one fixed key.
    return send(QUrl(api.toString() + QLatin1Char('/') + path), "GET", QByteArray(),
                serviceHeaders("{poll}"));
}

QByteArray basicAuthorization(const QByteArray &user, const QByteArray &password)
{
    // For user "a" and password "b" this encodes "a:b" and returns "Basic YTpi".
    return "Basic " + (user + ':' + password).toBase64();
}

HeaderList serviceHeaders(const QByteArray &key)
{
    return {{"Authorization", basicAuthorization("test-shop", "test-secret")},
            {"Content-Type", "application/json"},
            {"Idempotence-Key", key}};
}

// Equal arguments give equal bytes, because QJsonObject keeps its keys sorted. The repeated
// requests of the idempotence test are therefore identical.
QByteArray paymentBody(const QString &authCode, const QString &value)
{
    const QJsonObject body{
        {QStringLiteral("amount"),
         QJsonObject{{QStringLiteral("value"), value},
                     {QStringLiteral("currency"), QStringLiteral("RUB")}}},
        {QStringLiteral("capture"), true},
        {QStringLiteral("confirmation"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("external")}}},
        {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("check"), QStringLiteral("42")}}},
        {QStringLiteral("payment_method_data"),
         QJsonObject{{QStringLiteral("auth_code"), authCode},
                     {QStringLiteral("type"), QStringLiteral("wechat")}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}
