// A reply body and a request body from outside, through the real exchange of
// the transport: the body is posted (and logged, masked) and comes back as the
// reply, which readData parses. Neither may crash, and the buyer's code never
// reaches the log.
#include "cannedreply.h"
#include "fuzzsupport.h"

#include <ykrestclient.h>

#include <log4qt/logger.h>
#include <log4qt/logmanager.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Keeps the last lines written, so that a run costs no terminal output.
class LastLines : public Log4Qt::Appender
{
public:
    void doAppend(const Log4Qt::LoggingEvent &event) override { lines.append(event.message()); }
    QStringList lines;
};

class EchoClient : public YkRestClient
{
public:
    void echo(const QByteArray &body)
    {
        QObject owner;
        commonRequest([&](const QNetworkRequest &) { return new CannedReply(&owner, body); },
                      QUrl(QStringLiteral("https://127.0.0.1:9/api/v3/payments")), 30, {},
                      QStringLiteral("POST"), body);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_readdata";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static LastLines *log = [] {
        auto *appender = new LastLines;
        Log4Qt::LogManager::rootLogger()->addAppender(appender);
        return appender;
    }();
    log->lines.clear();

    const QByteArray input = fuzz::bytes(data, size);
    EchoClient client;
    client.echo(input);
    const QMap<QString, QVariant> reply = client.readData();

    const QJsonDocument document = QJsonDocument::fromJson(input);
    fuzz::require(reply.isEmpty() || document.isObject(), "only an object gives a map");

    // The code as the service would take it: a text under payment_method_data.
    const QString code = document.object()
                             .value(QStringLiteral("payment_method_data"))
                             .toObject()
                             .value(QStringLiteral("auth_code"))
                             .toString();
    const QByteArray raw = code.toUtf8();
    if (code.size() > 4 && input.count(raw) == 1 && !input.contains('\0')) {
        // The body line is where the code would show; the other lines are
        // fixed texts and the address, which a short code could match by chance.
        for (const QString &line : qAsConst(log->lines)) {
            if (line.startsWith(QStringLiteral(" данные запроса: ")))
                fuzz::require(!line.contains(code), "the buyer's code is masked");
        }
    }
    return 0;
}
