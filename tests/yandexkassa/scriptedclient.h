#pragma once

#include <interface.h>
#include <ykrestclient.h>

#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QTemporaryDir>

// One scripted answer of a substitute client.
struct Reply
{
    int error = 0; // QNetworkReply::NetworkError
    int status = 200;
    QByteArray body;
    int durationMs = 0; // how long the exchange takes
};
Q_DECLARE_METATYPE(Reply)

// One exchange as the substitute saw it; times in ms from the script's start.
struct Exchange
{
    QString method;
    QUrl url;
    int timeout = 0;
    QByteArray body;
    QHash<QString, QString> headers;
    qint64 startMs = 0;
    qint64 endMs = 0;
};

// What the substitute clients of one test answer, and what they saw: answers
// for POSTs and for GETs, each taken in turn, the last one repeating when
// its queue runs dry.
struct Script
{
    QList<Reply> posts;
    QList<Reply> gets;
    QList<Exchange> exchanges;
    int clientsCreated = 0;
    QElapsedTimer clock;

    QList<Exchange> ofMethod(const QString &method) const;
};

// A client that answers from the script instead of the network. Its
// description of an error is "substitute<error>", so that a test can tell it
// from the service client's own texts.
class ScriptedClient : public YkRestClient
{
public:
    // Makes the creator hand out scripted clients that use `script`.
    static void install(Script *script);
    // Gives the creator back its default.
    static void uninstall();

    void request(const QUrl &address, int timeout, const QHash<QString, QString> &headers) override;
    void send(const QUrl &address, int timeout, const QByteArray &body,
              const QHash<QString, QString> &headers) override;
    int error() const override;
    bool isContentErrorCode() const override;
    int statusCode() const override;
    tr::Tr errorDescr() const override;
    QMap<QString, QVariant> readData() const override;

private:
    void exchange(const QString &method, const QUrl &address, int timeout, const QByteArray &body,
                  const QHash<QString, QString> &headers, QList<Reply> &queue);

    Reply reply;
};

// The host these tests' service client is configured with.
QString scriptedApi();

// A service client initialised from a settings file in `dir`: scriptedApi(),
// shop "shop-7" / "secret-7", timeout 17, no repeat window, no polling
// deadline and no delay, with `mainKeys` replacing any of them.
QSharedPointer<Interface> scriptedInterface(const QTemporaryDir &dir,
                                            const QMap<QString, QVariant> &mainKeys);

// A service reply object with "id", "status", an amount of 1.00 and, when
// valid, "retry_after".
QByteArray statusBody(const QString &status, const QString &id = QStringLiteral("op-1"),
                      const QVariant &retryAfter = QVariant());
// A 200 reply with `body`.
Reply ok(const QByteArray &body, int durationMs = 0);
// A reply with an error body, the network error and the HTTP status given.
Reply httpStatus(int error, int status, int durationMs = 0);
