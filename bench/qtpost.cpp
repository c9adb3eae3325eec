/*
 * Sends one prepared HTTP POST and waits for its outcome. The network manager starts the exchange,
 * a local event loop runs until the reply finishes or the timer fires, and the error, status and
 * body then decide the result.
 */
#include "qtpost.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUuid>

QtPost::QtPost(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
               const QByteArray &body)
    : url(url)
    , headers(headers)
    , body(body)
{ }

bool QtPost::post(QString *error)
{
    QScopedPointer<QNetworkAccessManager> manager(new QNetworkAccessManager);
    QNetworkRequest request(url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::AnyProtocol);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    // A new UUID per call, so repeated posts of one object carry different keys.
    request.setRawHeader("Idempotence-Key", QUuid::createUuid().toByteArray(QUuid::WithoutBraces));

    // The manager is the reply's parent, so the scoped pointer frees both.
    QNetworkReply *reply = manager->post(request, body);
    QTimer timer;
    timer.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(20000);
    // Entering the loop after the reply had finished would miss its signal and wait out the timer.
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray replyBody = reply->readAll();
    // If the timer fires before any headers arrive, status is 0 and the 200 test fails.
    if (reply->error() != QNetworkReply::NoError || status != 200
        || !replyBody.contains("\"succeeded\"")) {
        *error = QStringLiteral("HTTP %1: %2").arg(status).arg(reply->errorString());
        return false;
    }
    return true;
}
