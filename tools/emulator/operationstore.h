#pragma once

#include "scenario.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>

// The emulated service's memory: operations, idempotence keys and queued scenarios. The server's
// thread changes it while holding mutex(); the public queries lock by themselves so that a test
// can ask from its own thread while the server runs in another.
class OperationStore
{
public:
    // One payment or refund as the service keeps it.
    struct Operation
    {
        QString kind; // "payments" or "refunds"
        QString id;
        QJsonObject base; // everything but the status fields
        Scenario scenario;
        int polls = 0;        // status GETs answered normally
        int pollAttempts = 0; // status GETs received, poll_http counts these
        int pollFaults = 0;   // poll faults applied so far

        // The status text after `servedPolls` polls ("pending" while the scenario holds it).
        QString statusAfter(int servedPolls) const;
        // The reply object with "status", "paid" for payments and "retry_after" when pending.
        QJsonObject toJson(const QString &status) const;
    };

    // What one idempotence key of one endpoint has seen.
    struct KeyRecord
    {
        QByteArray body;
        Scenario scenario;
        QString operationId; // empty until a creation POST got past the http= list
        int posts = 0;
        int createFaults = 0;
    };

    // Thread-safe queries and commands.
    int operationCount(const QString &kind) const;
    QJsonObject listing() const; // {"payments":[...],"refunds":[...]} with current statuses
    void queueScenario(const QString &text);
    void clear();

    // The rest is for the request handler, which holds mutex() while calling it.
    QMutex &mutex() const { return m_mutex; }
    // The next queued scenario text, or a null text when the queue is empty.
    QString takeQueuedScenarioLocked();
    KeyRecord *findKeyLocked(const QString &kind, const QString &key);
    KeyRecord &insertKeyLocked(const QString &kind, const QString &key, const KeyRecord &record);
    Operation *findLocked(const QString &kind, const QString &id);
    Operation &addLocked(const Operation &operation);

private:
    QJsonObject listingLocked() const;

    mutable QMutex m_mutex;
    QHash<QString, QHash<QString, KeyRecord>> m_keys;       // kind -> idempotence key -> record
    QHash<QString, QHash<QString, Operation>> m_operations; // kind -> id -> operation
    QHash<QString, QStringList> m_order;                    // kind -> ids in creation order
    QStringList m_queue;
};
