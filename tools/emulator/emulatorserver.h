#pragma once

#include "emulatorconfig.h"
#include "journal.h"
#include "operationstore.h"
#include "servicehandler.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUrl>

#include <atomic>

class EmulatorListener;

// An emulated Yandex.Kassa REST API v3 on a loopback port, over HTTP or HTTPS. The object lives
// in one thread, which must run an event loop; start() and stop() are called there. Operations,
// idempotence keys and the journal survive stop() and start(), so that a test can take the
// service away and bring it back on the same port. The state queries are safe from any thread.
class EmulatorServer : public QObject
{
    Q_OBJECT
public:
    explicit EmulatorServer(QObject *parent = nullptr);
    ~EmulatorServer() override;

    bool start(const EmulatorConfig &config, QString *error = nullptr);
    void stop(); // stops listening and drops open connections
    bool isListening() const;
    quint16 port() const { return m_port; }
    QUrl apiUrl() const; // "http(s)://127.0.0.1:<port>/api/v3"

    // Thread-safe.
    int operationCount(const QString &kind) const { return m_store.operationCount(kind); }
    QJsonObject operations() const { return m_store.listing(); }
    QList<QJsonObject> journal() const { return m_journal.entries(); }
    void queueScenario(const QString &scenario) { m_store.queueScenario(scenario); }
    void clearJournal() { m_journal.clear(); }
    void resetState(); // forgets operations, keys, queued scenarios and the journal

private:
    void acceptPending();
    bool configureTls(const EmulatorConfig &config, QString *error);

    EmulatorListener *m_listener;
    OperationStore m_store;
    Journal m_journal;
    ServiceHandler m_handler;
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_https{false};
    QString m_host;
};
