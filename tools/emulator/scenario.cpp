/*
 * Reads a scenario text, key=value parts separated by semicolons, into typed settings. Parsing
 * never reports an error: unknown keys are skipped, and an unusable value either leaves the
 * setting as it was or turns it into "none", depending on the key. Parts are applied from left to
 * right, so a repeated key works on top of the earlier one.
 */
#include "scenario.h"

#include <QStringList>

// "pending=2; retry_after=500" sets m_pending to 2 and m_retryAfter to 500. m_text keeps the whole
// trimmed text, ignored parts included.
Scenario Scenario::parse(const QString &text)
{
    Scenario s;
    s.m_text = text.trimmed();
    const QStringList parts = s.m_text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        // Without "=" the index is -1 and left(-1) returns the whole part, so a bare "pending" is
        // a key with an empty value, which toInt() then refuses. Only the first "=" splits, so
        // later ones belong to the value.
        const QString key = part.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        bool ok = false;
        if (key == QLatin1String("pending")) {
            const int n = value.toInt(&ok);
            if (ok && n >= 0)
                s.m_pending = n;
        } else if (key == QLatin1String("final")) {
            if (!value.isEmpty())
                s.m_final = value;
        } else if (key == QLatin1String("create")) {
            // Unlike "final", an empty value is stored here and clears an earlier one.
            s.m_create = value;
        } else if (key == QLatin1String("retry_after")) {
            // Negative numbers are accepted, unlike for the other counts; they make
            // Operation::toJson() leave the field out.
            const int ms = value.toInt(&ok);
            if (ok)
                s.m_retryAfter = ms;
        } else if (key == QLatin1String("http")) {
            s.m_http = parseStatusList(value);
        } else if (key == QLatin1String("poll_http")) {
            s.m_pollHttp = parseStatusList(value);
        } else if (key == QLatin1String("stall")) {
            s.m_stallMs = parseSecondsAsMs(value);
        } else if (key == QLatin1String("poll_stall")) {
            s.m_pollStallMs = parseSecondsAsMs(value);
        } else if (key == QLatin1String("fault")) {
            // An unknown name yields None, so it also cancels a fault set by an earlier part.
            s.m_fault = faultFromName(value);
        } else if (key == QLatin1String("poll_fault")) {
            s.m_pollFault = faultFromName(value);
        } else if (key == QLatin1String("fault_count")) {
            const int n = value.toInt(&ok);
            if (ok && n >= 0)
                s.m_faultCount = n;
        } else if (key == QLatin1String("drip_ms")) {
            const int ms = value.toInt(&ok);
            if (ok && ms >= 0)
                s.m_dripMs = ms;
        }
    }
    return s;
}

Scenario::Fault Scenario::faultFromName(const QString &name, bool *ok)
{
    // Names are compared exactly, case included: "Reset" is not found and gives None with *ok set
    // to false.
    static const struct
    {
        const char *name;
        Fault fault;
    } table[] = {
        {"reset", Fault::Reset},     {"close", Fault::Close}, {"drip", Fault::Drip},
        {"notjson", Fault::NotJson}, {"array", Fault::Array}, {"empty", Fault::Empty},
        {"unknown", Fault::Unknown}, {"big", Fault::Big},     {"nested", Fault::Nested},
        {"badutf8", Fault::BadUtf8},
    };
    for (const auto &entry : table) {
        if (name == QLatin1String(entry.name)) {
            if (ok)
                *ok = true;
            return entry.fault;
        }
    }
    if (ok)
        *ok = false;
    return Fault::None;
}

QList<int> Scenario::parseStatusList(const QString &value)
{
    // Order and duplicates are kept, and entries that are not numbers from 100 to 999 are dropped:
    // "500, 42,x,500" gives 500, 500.
    QList<int> statuses;
    const QStringList items = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        bool ok = false;
        const int status = item.trimmed().toInt(&ok);
        if (ok && status >= 100 && status <= 999)
            statuses.append(status);
    }
    return statuses;
}

// Stalls are given in seconds; fractions ("0.5") are accepted so that tests can stay short.
int Scenario::parseSecondsAsMs(const QString &value)
{
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // Text that is not a number, zero and negative values all mean no stall.
    if (!ok || seconds <= 0)
        return 0;
    // The cast cuts off fractions of a millisecond: "0.5" gives 500, but "0.0005" gives 0.
    return int(seconds * 1000.0);
}
