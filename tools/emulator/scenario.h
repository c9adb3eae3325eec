#pragma once

#include <QList>
#include <QString>

// The behaviour chosen for one operation, parsed from text of the form "key=value;key=value".
// Unknown keys and malformed values are ignored so that a typo degrades to "succeed at once"
// rather than to a broken test run.
class Scenario
{
public:
    // Damage applied to a reply that would otherwise be a normal one.
    enum class Fault {
        None,
        Reset,
        Close,
        Drip,
        NotJson,
        Array,
        Empty,
        Unknown,
        Big,
        Nested,
        BadUtf8
    };

    static Scenario parse(const QString &text);
    static Fault faultFromName(const QString &name, bool *ok = nullptr);

    QString text() const { return m_text; }

    bool hasPending() const { return m_pending >= 0; }
    int pendingPolls() const { return m_pending; }
    QString finalStatus() const { return m_final; }
    QString createStatus() const { return m_create; } // empty: no override
    int retryAfterMs() const { return m_retryAfter; } // negative: not sent

    QList<int> createHttp() const { return m_http; }
    QList<int> pollHttp() const { return m_pollHttp; }
    int createStallMs() const { return m_stallMs; }
    int pollStallMs() const { return m_pollStallMs; }

    Fault createFault() const { return m_fault; }
    Fault pollFault() const { return m_pollFault; }
    int faultCount() const { return m_faultCount; } // negative: every matching reply
    int dripMs() const { return m_dripMs; }

private:
    static QList<int> parseStatusList(const QString &value);
    static int parseSecondsAsMs(const QString &value);

    QString m_text;
    int m_pending = -1;
    QString m_final = QStringLiteral("succeeded");
    QString m_create;
    int m_retryAfter = -1;
    QList<int> m_http;
    QList<int> m_pollHttp;
    int m_stallMs = 0;
    int m_pollStallMs = 0;
    Fault m_fault = Fault::None;
    Fault m_pollFault = Fault::None;
    int m_faultCount = -1;
    int m_dripMs = 200;
};
