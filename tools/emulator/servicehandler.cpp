/*
 * Takes a request through fixed stages: journal, path prefix, control commands, credentials, then
 * creation or polling of a payment or refund. A creation files its body and scenario under kind
 * and idempotence key; the operation itself is made by the first post that the scenario does not
 * turn into an error. Counters kept in the store's records decide which scripted status or fault
 * comes next. Creation and polling hold the store's mutex from lookup to finished plan, and the
 * methods ending in Locked rely on their caller holding it.
 */
#include "servicehandler.h"

#include "journal.h"
#include "operationstore.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QUuid>

namespace {

const QByteArray apiPrefix = "/api/v3/";

// applied counts the faults already sent: a limit of 2 admits 0 and 1 and stops at 2. A limit of 0
// admits none, a negative one has no end.
bool faultApplies(int applied, int limit)
{
    return limit < 0 || applied < limit;
}

} // namespace

ServiceHandler::ServiceHandler(OperationStore &store, Journal &journal)
    : m_store(store)
    , m_journal(journal)
{ }

ReplyPlan ServiceHandler::handle(const HttpRequest &request)
{
    // Recorded before any check, so that refused requests reach the journal too.
    m_journal.record(request);
    const QByteArray path = request.path();
    if (!path.startsWith(apiPrefix))
        return ReplyPlan::error(404, ReplyPlan::errorCode(404), QStringLiteral("unknown path"));
    const QByteArray rest = path.mid(apiPrefix.size());
    // Control commands branch off before the credentials check, so they need no Authorization
    // header. 9 is the length of "emulator/".
    if (rest.startsWith("emulator/"))
        return handleControl(request, rest.mid(9));

    if (!authorised(request)) {
        return ReplyPlan::error(401, ReplyPlan::errorCode(401),
                                QStringLiteral("Authentication by given credentials failed"));
    }
    // "payments" gives one part and "payments/abc" two; "payments/" gives an empty second part and
    // ends in the 404 below.
    const QList<QByteArray> parts = rest.split('/');
    const QString kind = QString::fromLatin1(parts.value(0));
    if (kind != QLatin1String("payments") && kind != QLatin1String("refunds"))
        return ReplyPlan::error(404, ReplyPlan::errorCode(404), QStringLiteral("unknown path"));
    if (parts.size() == 1) {
        if (request.method != "POST")
            return ReplyPlan::error(405, ReplyPlan::errorCode(405), QStringLiteral("use POST"));
        return create(request, kind);
    }
    if (parts.size() == 2 && !parts.at(1).isEmpty()) {
        if (request.method != "GET")
            return ReplyPlan::error(405, ReplyPlan::errorCode(405), QStringLiteral("use GET"));
        // An escape still in the segment, such as %2F, is decoded only after the split, so it
        // cannot add a path segment.
        return poll(kind, QString::fromUtf8(QByteArray::fromPercentEncoding(parts.at(1))));
    }
    return ReplyPlan::error(404, ReplyPlan::errorCode(404), QStringLiteral("unknown path"));
}

// Command and method are matched together, so a known command with the wrong method gets 404, not
// the 405 used for operations.
ReplyPlan ServiceHandler::handleControl(const HttpRequest &request, const QByteArray &command)
{
    QJsonObject answer;
    if (command == "scenario" && request.method == "POST") {
        // The text is queued unparsed; a later creation that takes it does the parsing, so a
        // mistyped scenario is not reported here.
        m_store.queueScenario(QString::fromUtf8(request.body));
        answer.insert(QStringLiteral("queued"), QString::fromUtf8(request.body));
    } else if (command == "operations" && request.method == "GET") {
        answer = m_store.listing();
    } else if (command == "reset" && request.method == "POST") {
        m_store.clear();
        m_journal.clear();
        answer.insert(QStringLiteral("reset"), true);
    } else {
        return ReplyPlan::error(404, ReplyPlan::errorCode(404), QStringLiteral("unknown command"));
    }
    return ReplyPlan::object(answer);
}

ReplyPlan ServiceHandler::create(const HttpRequest &request, const QString &kind)
{
    // Parameters are cut off: "application/json; charset=utf-8" passes as "application/json".
    const QByteArray contentType = request.header("Content-Type").split(';').value(0).trimmed();
    if (contentType.compare("application/json", Qt::CaseInsensitive) != 0) {
        return ReplyPlan::error(400, ReplyPlan::errorCode(400),
                                QStringLiteral("Content-Type must be application/json"));
    }
    const QString key = QString::fromLatin1(request.header("Idempotence-Key"));
    if (key.isEmpty()) {
        return ReplyPlan::error(400, ReplyPlan::errorCode(400),
                                QStringLiteral("Idempotence-Key header is required"));
    }

    QMutexLocker lock(&m_store.mutex());
    OperationStore::KeyRecord *record = m_store.findKeyLocked(kind, key);
    // The comparison is byte for byte: the same JSON with other spacing or key order counts as
    // another body.
    if (record && record->body != request.body) {
        return ReplyPlan::error(400, ReplyPlan::errorCode(400),
                                QStringLiteral("idempotence key reused with another body"));
    }
    QJsonObject body;
    // Only the first valid post of a key gets here. Repeats reuse the stored scenario and so take
    // nothing more from the queue.
    if (!record) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            return ReplyPlan::error(400, ReplyPlan::errorCode(400),
                                    QStringLiteral("the body is not a JSON object"));
        }
        body = doc.object();
        const QString invalid = validateLocked(kind, body);
        // Returning before the insert leaves the key unused, so a corrected body may be sent with
        // it, and no queued scenario is spent.
        if (!invalid.isEmpty())
            return ReplyPlan::error(400, ReplyPlan::errorCode(400), invalid);
        OperationStore::KeyRecord fresh;
        fresh.body = request.body;
        fresh.scenario = Scenario::parse(scenarioTextLocked(kind, body));
        record = &m_store.insertKeyLocked(kind, key, fresh);
    }

    const Scenario scenario = record->scenario;
    // Counts this post too, so post 1 reads entry 0. With the list 500, 200, 429 the first post
    // fails with 500, the second goes through, the third gets 429 and later ones go through.
    ++record->posts;
    const QList<int> http = scenario.createHttp();
    if (record->posts <= http.size() && http.at(record->posts - 1) != 200) {
        const int status = http.at(record->posts - 1);
        ReplyPlan plan = ReplyPlan::error(status, ReplyPlan::errorCode(status),
                                          QStringLiteral("status set by the scenario"));
        plan.delayMs = scenario.createStallMs();
        return plan;
    }

    // One operation per key: a repeated post finds the identifier set and answers with the same
    // operation.
    if (record->operationId.isEmpty()) {
        // The body is empty here when an earlier post filed the key but got a scripted error; the
        // stored bytes were validated then.
        if (body.isEmpty())
            body = QJsonDocument::fromJson(record->body).object();
        OperationStore::Operation op;
        op.kind = kind;
        op.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        op.base = newOperationBase(kind, op.id, body);
        op.scenario = scenario;
        record->operationId = m_store.addLocked(op).id;
    }
    const OperationStore::Operation *op = m_store.findLocked(kind, record->operationId);
    QString status = op->statusAfter(op->polls);
    // The override holds only until a poll gets through; a post repeated after that shows the
    // status the polls have reached.
    if (!scenario.createStatus().isEmpty() && op->polls == 0)
        status = scenario.createStatus();

    // Creation faults are counted in the key record and poll faults in the operation, so each side
    // may use the full faultCount.
    Scenario::Fault fault = scenario.createFault();
    if (fault != Scenario::Fault::None && faultApplies(record->createFaults, scenario.faultCount()))
        ++record->createFaults;
    else
        fault = Scenario::Fault::None;
    ReplyPlan plan = ReplyPlan::object(op->toJson(status), fault, scenario.dripMs());
    plan.delayMs = scenario.createStallMs();
    return plan;
}

// Keeps two counters: pollAttempts walks the list of scripted statuses, while polls counts only
// the attempts that got past it and drives the operation's status. With the list 500, 200 the
// second attempt is poll 1.
ReplyPlan ServiceHandler::poll(const QString &kind, const QString &id)
{
    QMutexLocker lock(&m_store.mutex());
    OperationStore::Operation *op = m_store.findLocked(kind, id);
    if (!op) {
        return ReplyPlan::error(404, ReplyPlan::errorCode(404),
                                QStringLiteral("no %1 with this id").arg(kind));
    }
    const Scenario &scenario = op->scenario;
    ++op->pollAttempts;
    const QList<int> http = scenario.pollHttp();
    if (op->pollAttempts <= http.size() && http.at(op->pollAttempts - 1) != 200) {
        const int status = http.at(op->pollAttempts - 1);
        ReplyPlan plan = ReplyPlan::error(status, ReplyPlan::errorCode(status),
                                          QStringLiteral("status set by the scenario"));
        plan.delayMs = scenario.pollStallMs();
        return plan;
    }
    // Raised before the status is computed: the first poll to get through asks for statusAfter(1),
    // a creation before it for statusAfter(0).
    ++op->polls;
    Scenario::Fault fault = scenario.pollFault();
    if (fault != Scenario::Fault::None && faultApplies(op->pollFaults, scenario.faultCount()))
        ++op->pollFaults;
    else
        fault = Scenario::Fault::None;
    ReplyPlan plan
        = ReplyPlan::object(op->toJson(op->statusAfter(op->polls)), fault, scenario.dripMs());
    plan.delayMs = scenario.pollStallMs();
    return plan;
}

// Compares the decoded credentials with "shopId:secretKey" in UTF-8. The scheme name must be
// spelled exactly "Basic ".
bool ServiceHandler::authorised(const HttpRequest &request) const
{
    const QByteArray value = request.header("Authorization");
    if (!value.startsWith("Basic "))
        return false;
    const QByteArray expected = (m_config.shopId + QLatin1Char(':') + m_config.secretKey).toUtf8();
    return QByteArray::fromBase64(value.mid(6).trimmed()) == expected;
}

QString ServiceHandler::validateLocked(const QString &kind, const QJsonObject &body)
{
    // A missing or non-object amount becomes an empty object and fails the same test. The value
    // must be text: "10.00" passes, the number 10.00 does not.
    const QJsonObject amount = body.value(QStringLiteral("amount")).toObject();
    if (!amount.value(QStringLiteral("value")).isString()
        || !amount.value(QStringLiteral("currency")).isString()) {
        return QStringLiteral("amount.value and amount.currency must be strings");
    }
    if (kind == QLatin1String("refunds")) {
        const QString paymentId = body.value(QStringLiteral("payment_id")).toString();
        // Any stored payment will do, whatever its status. One whose posts all got scripted errors
        // has no operation yet and is not found.
        if (!m_store.findLocked(QStringLiteral("payments"), paymentId))
            return QStringLiteral("payment_id names no payment");
    }
    return QString();
}

// The first source that applies wins: the payment's own auth code, then the queue, then the
// configured default. An auth code scenario leaves the queue untouched.
QString ServiceHandler::scenarioTextLocked(const QString &kind, const QJsonObject &body)
{
    if (kind == QLatin1String("payments")) {
        const QString authCode = body.value(QStringLiteral("payment_method_data"))
                                     .toObject()
                                     .value(QStringLiteral("auth_code"))
                                     .toString();
        if (authCode.startsWith(QLatin1String("emu:")))
            return authCode.mid(4);
    }
    const QString queued = m_store.takeQueuedScenarioLocked();
    // Tests for null, not for empty: an empty but non-null queued text is used and does not fall
    // back to the default.
    if (!queued.isNull())
        return queued;
    return m_config.defaultScenario;
}

// Builds the part of the reply that stays the same for the operation's life. The status is left
// out because each reply passes its own to toJson().
QJsonObject ServiceHandler::newOperationBase(const QString &kind, const QString &id,
                                             const QJsonObject &body) const
{
    QJsonObject base{
        {QStringLiteral("id"), id},
        {QStringLiteral("amount"), body.value(QStringLiteral("amount"))},
        {QStringLiteral("created_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("test"), true}};
    if (kind == QLatin1String("payments")) {
        base.insert(QStringLiteral("metadata"), body.value(QStringLiteral("metadata")).toObject());
        const QString method = body.value(QStringLiteral("payment_method_data"))
                                   .toObject()
                                   .value(QStringLiteral("type"))
                                   .toString();
        if (!method.isEmpty()) {
            base.insert(QStringLiteral("payment_method"),
                        QJsonObject{{QStringLiteral("type"), method}, {QStringLiteral("id"), id}});
        }
    } else {
        base.insert(QStringLiteral("payment_id"), body.value(QStringLiteral("payment_id")));
        base.insert(QStringLiteral("metadata"), QJsonObject());
    }
    return base;
}
