/*
 * Replaces the service client's network with scripted answers. Once install() has set the
 * factory's creator, new clients take replies from the script's queues and record what they were
 * asked there. A client keeps its latest reply, and the accessors for error, status and data read
 * from it, so they describe the last request() or send(). The remaining functions build a
 * configured Interface and ready-made replies.
 */
#include "scriptedclient.h"

#include <mockfactory.h>
#include <testsettings.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

// Shared by all scripted clients and not owned. It is null outside install() and uninstall(), and
// clients use it unchecked, so the script has to outlive their requests.
Script *current = nullptr;

// A queue of A and B answers A, B, B and so on, because the last reply is copied and not removed.
// An empty queue aborts the test program.
Reply next(QList<Reply> &queue)
{
    if (queue.isEmpty())
        qFatal("the script has no answer");
    return queue.size() > 1 ? queue.takeFirst() : queue.first();
}

} // namespace

QList<Exchange> Script::ofMethod(const QString &method) const
{
    QList<Exchange> result;
    for (const Exchange &exchange : exchanges) {
        if (exchange.method == method)
            result.append(exchange);
    }
    return result;
}

void ScriptedClient::install(Script *script)
{
    current = script;
    // Starting the clock here makes the recorded times count from installation.
    current->clock.start();
    MockFactory<YkRestClient>::creator = [] {
        ++current->clientsCreated;
        return QSharedPointer<YkRestClient>(new ScriptedClient);
    };
}

void ScriptedClient::uninstall()
{
    // The creator is reset before the pointer is cleared, so that no new scripted client can be
    // created without a script.
    MockFactory<YkRestClient>::creator = [] { return MockFactory<YkRestClient>::defaultCreator(); };
    current = nullptr;
}

void ScriptedClient::request(const QUrl &address, int timeout,
                             const QHash<QString, QString> &headers)
{
    exchange(QStringLiteral("GET"), address, timeout, QByteArray(), headers, current->gets);
}

void ScriptedClient::send(const QUrl &address, int timeout, const QByteArray &body,
                          const QHash<QString, QString> &headers)
{
    exchange(QStringLiteral("POST"), address, timeout, body, headers, current->posts);
}

int ScriptedClient::error() const
{
    return reply.error;
}

bool ScriptedClient::isContentErrorCode() const
{
    // Qt numbers its content errors 201 to 299, so 203 (not found) counts as one while 301 does
    // not. No error, 0, counts too.
    return reply.error == 0 || (reply.error >= 200 && reply.error <= 299);
}

int ScriptedClient::statusCode() const
{
    return reply.status;
}

tr::Tr ScriptedClient::errorDescr() const
{
    return tr::Tr(QStringLiteral("substitute%1").arg(reply.error),
                  QStringLiteral("description of %1").arg(reply.error));
}

QMap<QString, QVariant> ScriptedClient::readData() const
{
    // A body that is not a JSON object gives an empty map, not a failure.
    return QJsonDocument::fromJson(reply.body).object().toVariantMap();
}

void ScriptedClient::exchange(const QString &method, const QUrl &address, int timeout,
                              const QByteArray &body, const QHash<QString, QString> &headers,
                              QList<Reply> &queue)
{
    // The start is taken before the simulated delay, and the end is filled in after it.
    Exchange record{method, address, timeout, body, headers, current->clock.elapsed(), 0};
    reply = next(queue);
    // Blocks the calling thread, so a reply with a duration of 50 is recorded as ending at least
    // about 50 ms after its start.
    if (reply.durationMs > 0)
        QThread::msleep(reply.durationMs);
    record.endMs = current->clock.elapsed();
    current->exchanges.append(record);
}

QString scriptedApi()
{
    return QStringLiteral("https://127.0.0.1:9/api/v3");
}

QSharedPointer<Interface> scriptedInterface(const QTemporaryDir &dir,
                                            const QMap<QString, QVariant> &mainKeys)
{
    QMap<QString, QVariant> keys{{QStringLiteral("host"), scriptedApi()},
                                 {QStringLiteral("shopId"), QStringLiteral("shop-7")},
                                 {QStringLiteral("password"), QStringLiteral("secret-7")},
                                 {QStringLiteral("timeout"), 17},
                                 {QStringLiteral("connectionTimeout"), 0},
                                 {QStringLiteral("transactionTime"), 0},
                                 {QStringLiteral("operationDelay"), 0}};
    // insert() replaces an existing value, so the caller's keys win over the defaults above and
    // may also add new ones.
    for (auto it = mainKeys.cbegin(); it != mainKeys.cend(); ++it)
        keys.insert(it.key(), it.value());
    const QString path = writeSettingsFile(dir, keys);
    if (path.isEmpty())
        qFatal("cannot write the settings file");

    QSharedPointer<Interface> object(new Interface);
    object->init(path);
    return object;
}

QByteArray statusBody(const QString &status, const QString &id, const QVariant &retryAfter)
{
    QVariantMap object{{QStringLiteral("id"), id},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("amount"),
                        QVariantMap{{QStringLiteral("value"), QStringLiteral("1.00")},
                                    {QStringLiteral("currency"), QStringLiteral("RUB")}}}};
    // A retry_after of 0 is a valid variant and is written; only a default-constructed one leaves
    // the field out.
    if (retryAfter.isValid())
        object.insert(QStringLiteral("retry_after"), retryAfter);
    return QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact);
}

Reply ok(const QByteArray &body, int durationMs)
{
    // The defaults of Reply already mean success: error 0 and status 200.
    Reply reply;
    reply.body = body;
    reply.durationMs = durationMs;
    return reply;
}

// The two codes are stored as given, with no check that they fit together, so the caller has to
// pass a matching pair.
Reply httpStatus(int error, int status, int durationMs)
{
    Reply reply;
    reply.error = error;
    reply.status = status;
    reply.body = "{\"type\":\"error\",\"code\":\"x\"}";
    reply.durationMs = durationMs;
    return reply;
}
