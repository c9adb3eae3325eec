/*
 * Builds the replies the emulator sends, including the deliberately broken ones. Faults of the
 * content are worked into the body here, while faults of the transfer are only noted in the plan
 * for the code that sends it. serialize() measures the finished body, so Content-Length is right
 * even when the JSON inside is not.
 */
#include "replyplan.h"

#include <QJsonDocument>
#include <QUuid>

// Each call makes a new random id, so two errors with the same status can be told apart.
ReplyPlan ReplyPlan::error(int status, const QString &code, const QString &description)
{
    QJsonObject body{{QStringLiteral("type"), QStringLiteral("error")},
                     {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                     {QStringLiteral("code"), code},
                     {QStringLiteral("description"), description}};
    ReplyPlan plan;
    plan.status = status;
    plan.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return plan;
}

// Some faults replace the body and return early, others alter the object before it is serialized,
// and BadUtf8 edits the bytes afterwards. The status stays 200 unless the caller changes it in the
// returned plan.
ReplyPlan ReplyPlan::object(const QJsonObject &object, Scenario::Fault fault, int dripMs)
{
    ReplyPlan plan;
    plan.dripMs = dripMs;
    QJsonObject shown = object;
    switch (fault) {
    case Scenario::Fault::NotJson:
        plan.body = "this is not json";
        return plan;
    case Scenario::Fault::Array:
        plan.body = "[1,2,3]";
        return plan;
    // The body stays empty, which serialize() sends with Content-Length: 0.
    case Scenario::Fault::Empty:
        return plan;
    case Scenario::Fault::Nested: {
        // The brackets balance, 200000 bytes in all, so the text is valid JSON, but nested deeper
        // than many parsers accept.
        const int depth = 100000;
        plan.body = QByteArray(depth, '[') + QByteArray(depth, ']');
        return plan;
    }
    case Scenario::Fault::Unknown:
        // The reply stays well-formed JSON; only the status value is replaced.
        shown.insert(QStringLiteral("status"), QStringLiteral("mystery"));
        break;
    case Scenario::Fault::Big:
        // 10485760 characters of one byte each, so the body is slightly over 10 MiB.
        shown.insert(QStringLiteral("emulator_padding"),
                     QString(10 * 1024 * 1024, QLatin1Char('x')));
        break;
    case Scenario::Fault::Reset:
    case Scenario::Fault::Close:
    case Scenario::Fault::Drip:
        plan.delivery = fault;
        break;
    case Scenario::Fault::BadUtf8:
    case Scenario::Fault::None:
        break;
    }
    plan.body = QJsonDocument(shown).toJson(QJsonDocument::Compact);
    if (fault == Scenario::Fault::BadUtf8) {
        // QJsonDocument cannot produce invalid UTF-8, so the field is spliced in as raw bytes.
        plan.body.chop(1);
        // The closing brace was chopped off and is put back at the end of this text; the leading
        // comma needs an object with at least one member. C3 opens a two-byte sequence that 28
        // cannot continue, and FF and FE never occur in UTF-8.
        plan.body.append(",\"description\":\"bad \xC3\x28 \xFF\xFE utf-8\"}");
    }
    return plan;
}

QString ReplyPlan::errorCode(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("invalid_request");
    case 401:
        return QStringLiteral("invalid_credentials");
    case 403:
        return QStringLiteral("forbidden");
    case 404:
        return QStringLiteral("not_found");
    case 405:
        return QStringLiteral("method_not_allowed");
    case 429:
        return QStringLiteral("too_many_requests");
    case 500:
        return QStringLiteral("internal_server_error");
    // Also covers statuses that reasonPhrase() does know, such as 502.
    default:
        return QStringLiteral("emulated_status");
    }
}

QByteArray ReplyPlan::reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // Scenario lists may name any status from 100 to 999, so there is a text for the rest: 418
    // gives "HTTP/1.1 418 Emulated Status".
    default:
        return "Emulated Status";
    }
}

QByteArray ReplyPlan::serialize() const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    // The body is already encoded, so size() counts bytes, as the header requires.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Closing after one reply matches the parser, which reads a single request.
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}
