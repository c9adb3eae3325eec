// The settings file: whatever it holds, reading it must not crash and must
// leave exactly the two headers every request carries.
#include "fuzzsupport.h"

#include <interface.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Reads the headers and host that Interface holds, so that they can be checked after init.
class Probe : public Interface
{
public:
    int headerCount() const { return headers.size(); }
    bool hasHeaders() const
    {
        return headers.value(QStringLiteral("Authorization")).startsWith(QLatin1String("Basic "))
            && headers.value(QStringLiteral("Content-Type")) == QLatin1String("application/json");
    }
    bool hostWithoutSlash() const
    {
        return !host.endsWith(QLatin1String("/")) || host.endsWith(QLatin1String("//"))
            || host == QLatin1String("/");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One directory serves the whole run; each input overwrites the same file, and Truncate
    // removes what a longer one left.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("yandexkassa.conf"));
    QFile file(path);
    // A file that cannot be opened skips the input instead of counting as a broken invariant.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(fuzz::bytes(data, size));
    file.close();

    // A new object for each input, so that headers from an earlier file cannot affect the count.
    Probe probe;
    probe.init(path);
    fuzz::require(probe.headerCount() == 2, "exactly two headers after init");
    fuzz::require(probe.hasHeaders(), "Authorization is Basic, Content-Type is JSON");
    return 0;
}
