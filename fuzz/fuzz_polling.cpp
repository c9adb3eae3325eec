// The polling decision from arbitrary replies: the creation reply and every
// status reply come from the input. Whatever they hold, a success is reported
// only for a reply whose "status" is "succeeded", and the call ends.
#include "fuzzsupport.h"

#include <interface.h>
#include <ykrestclient.h>

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <unistd.h>

// The pauses between polls are taken, not slept: the fuzzer's own usleep
// stands in for the C library's in this program.
extern "C" int usleep(useconds_t)
{
    return 0;
}

namespace {

// Answers every poll with the next reply cut from the input; sends nothing.
class ScriptedClient : public YkRestClient
{
public:
    static QList<QMap<QString, QVariant>> replies;

    void request(const QUrl &, int, const QHash<QString, QString> &) override { }
    void send(const QUrl &, int, const QByteArray &, const QHash<QString, QString> &) override { }
    QMap<QString, QVariant> readData() const override
    {
        return replies.isEmpty() ? QMap<QString, QVariant>() : replies.takeFirst();
    }
};
QList<QMap<QString, QVariant>> ScriptedClient::replies;

// No pause and a single poll window, so that one input runs in microseconds.
const Interface &client()
{
    static QTemporaryDir dir;
    static Interface *instance = [] {
        const QString path = dir.filePath(QStringLiteral("fuzz.conf"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("[Main]\ntransactionTime=0\noperationDelay=0\nhost=http://127.0.0.1:9/api/v3\n");
        file.close();
        auto *i = new Interface;
        i->init(path);
        return i;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz::bytes(data, size).split('\n');
    const QMap<QString, QVariant> creation = fuzz::replyMap(parts.value(0));
    ScriptedClient::replies.clear();
    for (int i = 1; i < parts.size(); ++i)
        ScriptedClient::replies.append(fuzz::replyMap(parts.at(i)));

    MockFactory<YkRestClient>::creator
        = [] { return QSharedPointer<YkRestClient>(new ScriptedClient); };
    const Interface::ResponseResult result = client().getResponse(
        creation, QUrl(QStringLiteral("http://127.0.0.1:9/api/v3/payments")), {});
    MockFactory<YkRestClient>::creator = [] { return MockFactory<YkRestClient>::defaultCreator(); };

    if (result.success) {
        fuzz::require(result.data.value(QStringLiteral("status")).toString()
                          == QLatin1String("succeeded"),
                      "a success holds the reply that said succeeded");
        fuzz::require(result.message == tr::Tr(), "a success has no message");
    } else {
        fuzz::require(result.data.isEmpty(), "a failure holds no reply");
        fuzz::require(!(result.message == tr::Tr()), "a failure has a text");
    }
    return 0;
}
