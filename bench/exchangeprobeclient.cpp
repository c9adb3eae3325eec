/*
 * Wraps the REST client's two calls so that each leaves a record of its start, end and CPU time in
 * one static list. Once installed in the factory, the probing client is what the creator hands
 * out; take() collects the records. The list has no lock, so exchanges and take() must not overlap
 * across threads.
 */
#include "exchangeprobeclient.h"

#include "processprobe.h"

QVector<ExchangeProbeClient::Exchange> ExchangeProbeClient::exchanges;

// Readings at the start of an exchange, recorded with those at its end.
class ExchangeProbeClient::Probe
{
public:
    explicit Probe(bool post)
        : post(post)
        , startNs(ProcessProbe::monotonicNs())
        , processCpuUs(ProcessProbe::processCpuUs())
        , threadCpuUs(ProcessProbe::threadCpuUs())
    { }
    ~Probe()
    {
        // The clocks are read in the reverse order of the constructor, so the thread's span lies
        // within the process's span, and that within the wall time.
        const qint64 thread = ProcessProbe::threadCpuUs() - threadCpuUs;
        const qint64 process = ProcessProbe::processCpuUs() - processCpuUs;
        exchanges.append(Exchange{post, startNs, ProcessProbe::monotonicNs(), process, thread});
    }

private:
    bool post;
    qint64 startNs;
    qint64 processCpuUs;
    qint64 threadCpuUs;
};

void ExchangeProbeClient::request(const QUrl &address, int timeout,
                                  const QHash<QString, QString> &headers)
{
    // A named object, so that it lives until the call below returns and its destructor records the
    // end.
    Probe probe(false);
    YkRestClient::request(address, timeout, headers);
}

void ExchangeProbeClient::send(const QUrl &address, int timeout, const QByteArray &body,
                               const QHash<QString, QString> &headers)
{
    Probe probe(true);
    YkRestClient::send(address, timeout, body, headers);
}

void ExchangeProbeClient::install()
{
    MockFactory<YkRestClient>::creator
        = [] { return QSharedPointer<YkRestClient>(new ExchangeProbeClient); };
}

void ExchangeProbeClient::uninstall()
{
    MockFactory<YkRestClient>::creator = [] { return MockFactory<YkRestClient>::defaultCreator(); };
}

QVector<ExchangeProbeClient::Exchange> ExchangeProbeClient::take()
{
    QVector<Exchange> result;
    // The swap leaves the shared list empty, so calling take() before a measurement discards older
    // records.
    result.swap(exchanges);
    return result;
}
