/*
 * Keeps operations and key records in hashes by kind, with a separate list of ids because QHash
 * has no stable order. An operation's status is not stored but worked out from its scenario and
 * poll count whenever it is needed. Public queries and commands take the mutex themselves; it is
 * not recursive, so a thread that already holds it must use the methods ending in Locked instead.
 */
#include "operationstore.h"

#include <QJsonArray>
#include <QMutexLocker>

// With hasPending() true and pendingPolls() at 2, counts 0, 1 and 2 give "pending" and 3 gives the
// final status.
QString OperationStore::Operation::statusAfter(int servedPolls) const
{
    if (scenario.hasPending() && servedPolls <= scenario.pendingPolls())
        return QStringLiteral("pending");
    return scenario.finalStatus();
}

QJsonObject OperationStore::Operation::toJson(const QString &status) const
{
    QJsonObject object = base;
    object.insert(QStringLiteral("status"), status);
    if (kind == QLatin1String("payments"))
        object.insert(QStringLiteral("paid"), status == QLatin1String("succeeded"));
    // A negative retryAfterMs() leaves the field out, while 0 is sent.
    if (status == QLatin1String("pending") && scenario.retryAfterMs() >= 0)
        object.insert(QStringLiteral("retry_after"), scenario.retryAfterMs());
    return object;
}

int OperationStore::operationCount(const QString &kind) const
{
    QMutexLocker lock(&m_mutex);
    // value() yields an empty hash for an unknown kind, so the count is 0 and nothing is inserted.
    return m_operations.value(kind).size();
}

QJsonObject OperationStore::listing() const
{
    QMutexLocker lock(&m_mutex);
    return listingLocked();
}

void OperationStore::queueScenario(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_queue.append(text);
}

void OperationStore::clear()
{
    QMutexLocker lock(&m_mutex);
    m_keys.clear();
    m_operations.clear();
    m_order.clear();
    m_queue.clear();
}

QString OperationStore::takeQueuedScenarioLocked()
{
    return m_queue.isEmpty() ? QString() : m_queue.takeFirst();
}

// The pointer leads into the hash, so use it before the next insertion or clear(). It is null for
// an unknown kind as well as an unknown key.
OperationStore::KeyRecord *OperationStore::findKeyLocked(const QString &kind, const QString &key)
{
    auto kindIt = m_keys.find(kind);
    if (kindIt == m_keys.end())
        return nullptr;
    auto it = kindIt->find(key);
    return it == kindIt->end() ? nullptr : &it.value();
}

OperationStore::KeyRecord &OperationStore::insertKeyLocked(const QString &kind, const QString &key,
                                                           const KeyRecord &record)
{
    // The inner hash is created with the first key of a kind; a record already stored under the
    // key is replaced.
    return m_keys[kind].insert(key, record).value();
}

OperationStore::Operation *OperationStore::findLocked(const QString &kind, const QString &id)
{
    auto kindIt = m_operations.find(kind);
    if (kindIt == m_operations.end())
        return nullptr;
    auto it = kindIt->find(id);
    return it == kindIt->end() ? nullptr : &it.value();
}

OperationStore::Operation &OperationStore::addLocked(const Operation &operation)
{
    // The id must be new: a repeated one would replace the operation in the hash but stand twice
    // in the order, and so twice in the listing.
    m_order[operation.kind].append(operation.id);
    return m_operations[operation.kind].insert(operation.id, operation).value();
}

QJsonObject OperationStore::listingLocked() const
{
    QJsonObject result;
    // The kinds are fixed here, so both arrays are present even when empty.
    for (const QString &kind : {QStringLiteral("payments"), QStringLiteral("refunds")}) {
        QJsonArray items;
        const QHash<QString, Operation> operations = m_operations.value(kind);
        for (const QString &id : m_order.value(kind)) {
            const Operation &op = operations[id];
            // Uses the polls served so far without counting another, so a listing never moves an
            // operation on.
            QJsonObject item = op.toJson(op.statusAfter(op.polls));
            item.insert(QStringLiteral("emulator"),
                        QJsonObject{{QStringLiteral("scenario"), op.scenario.text()},
                                    {QStringLiteral("polls"), op.polls}});
            items.append(item);
        }
        result.insert(kind, items);
    }
    return result;
}
