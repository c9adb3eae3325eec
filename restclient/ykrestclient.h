#pragma once

#include "mockfactory.h"

#include <tr.h>

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QNetworkReply>
#include <QString>
#include <QVariant>

#include <functional>

class QNetworkRequest;
class QUrl;

namespace Log4Qt {
class Logger;
}

// One blocking HTTP exchange with the payment service: a GET (request) or a
// POST (send) with the caller's headers and a time-out in seconds. The outcome
// (network error, HTTP status, raw body) stays in the client for the caller to
// query. Every step is logged to "ykrestclient". Obtain clients through
// MockFactory<YkRestClient>::creator so that tests can substitute them; every
// operation a caller uses is virtual for that reason.
class YkRestClient : public MockFactory<YkRestClient>
{
public:
    YkRestClient();
    virtual ~YkRestClient();

    // GET address; blocks until the reply or the time-out (see wait()). The
    // time-out is in seconds; zero or less gives up at the first turn of the
    // event loop, and values past what QTimer takes are capped.
    virtual void request(const QUrl &address, int timeout, const QHash<QString, QString> &headers);
    // POST body to address; blocks until the reply or the time-out.
    virtual void send(const QUrl &address, int timeout, const QByteArray &body,
                      const QHash<QString, QString> &headers);

    // The network error of the last exchange (QNetworkReply::NetworkError).
    virtual int error() const;
    // True for no error and for Qt's content group (200..299): the HTTP
    // status then carries the service's answer. The time-out gives false.
    virtual bool isContentErrorCode() const;
    // The HTTP status of the last reply that finished; 200 on a new client.
    virtual int statusCode() const;
    // The cashier's text for error().
    virtual tr::Tr errorDescr() const;
    // The body parsed as a JSON object; empty for an empty body, invalid JSON
    // or a top level that is not an object.
    virtual QMap<QString, QVariant> readData() const;

    // Forgets the error and the body; the status stays.
    void clear();

protected:
    using Issue = std::function<QNetworkReply *(const QNetworkRequest &)>;

    // The body of request() and send(): builds the request (TLS configuration
    // for https, the caller's headers), logs it, issues it and waits.
    void commonRequest(Issue issue, const QUrl &address, int timeout,
                       const QHash<QString, QString> &headers, const QString &method,
                       const QByteArray &body);

    // Runs a local event loop until reply finishes or timeout seconds pass,
    // and records the outcome; true when the reply finished.
    //
    // Re-entrancy: the nested loop dispatches every event of the calling
    // thread, the host's user input and timers included, so host code can run
    // while this call is blocked. The client and its reply must not be
    // destroyed by that code; the caller holds the only references to both.
    bool wait(QNetworkReply *reply, int timeout);

private:
    Log4Qt::Logger *logger;
    QNetworkReply::NetworkError replyError;
    int replyStatusCode;
    QByteArray replyData;
};
