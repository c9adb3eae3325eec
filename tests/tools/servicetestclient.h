#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QSslError>
#include <QUrl>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// What a client saw of one exchange with the emulated service.
struct ServiceReply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A blocking HTTP(S) client on Qt's network access manager, independent of the plug-in's own
// transport so that the emulator is tested against a client it was not written with.
class ServiceTestClient
{
public:
    ServiceReply send(const QUrl &url, const QByteArray &method, const QByteArray &body,
                      const HeaderList &headers, int transferTimeoutMs = 20000,
                      QList<QSslError::SslError> *sslErrors = nullptr);
    // POST to `api` + "/" + `endpoint` with the default credentials and the given key.
    ServiceReply post(const QUrl &api, const QString &endpoint, const QByteArray &body,
                      const QByteArray &key);
    // GET of `api` + "/" + `path` with all three headers, as the service client polls.
    ServiceReply get(const QUrl &api, const QString &path);

private:
    QNetworkAccessManager m_manager;
};

// "Basic " and base64 of user:password.
QByteArray basicAuthorization(const QByteArray &user, const QByteArray &password);
// Authorization with the emulator's default credentials, Content-Type and Idempotence-Key.
HeaderList serviceHeaders(const QByteArray &key);
// A payment body as the plug-in builds it.
QByteArray paymentBody(const QString &authCode = QStringLiteral("1234567890"),
                       const QString &value = QStringLiteral("123.45"));
