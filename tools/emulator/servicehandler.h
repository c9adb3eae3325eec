#pragma once

#include "emulatorconfig.h"
#include "httprequest.h"
#include "replyplan.h"

#include <QJsonObject>

class Journal;
class OperationStore;

// The emulated payment service: turns one received request into a reply plan. It checks
// credentials, headers and idempotence like the real service, keeps operations in the store and
// lets each operation's scenario decide statuses, delays and faults. Runs on the server's thread.
class ServiceHandler
{
public:
    ServiceHandler(OperationStore &store, Journal &journal);

    void setConfig(const EmulatorConfig &config) { m_config = config; }
    ReplyPlan handle(const HttpRequest &request);

private:
    ReplyPlan handleControl(const HttpRequest &request, const QByteArray &command);
    ReplyPlan create(const HttpRequest &request, const QString &kind);
    ReplyPlan poll(const QString &kind, const QString &id);
    bool authorised(const HttpRequest &request) const;
    // Checks the parsed creation body; returns an error text, empty when the body is usable.
    QString validateLocked(const QString &kind, const QJsonObject &body);
    QString scenarioTextLocked(const QString &kind, const QJsonObject &body);
    QJsonObject newOperationBase(const QString &kind, const QString &id,
                                 const QJsonObject &body) const;

    OperationStore &m_store;
    Journal &m_journal;
    EmulatorConfig m_config;
};
