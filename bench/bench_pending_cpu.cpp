// bench_pending_cpu: the CPU time a payment costs while it stays pending for
// ten seconds. The service answers "pending" to the creation and to the first
// five polls and "succeeded" to the sixth; with the default pause of 2000 ms
// between polls that takes ten seconds, seven exchanges in all. The emulator
// runs as a child process, so the process's CPU time is the plug-in's own
// (with Qt's network threads); the calling thread's share is shown as well.
// A probing client from the plug-in's creator splits the total into the
// exchanges and the waiting between them.
//
//   bench_pending_cpu [runs]  (default 3)

#include "benchbed.h"
#include "exchangeprobeclient.h"
#include "processprobe.h"
#include "samples.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

namespace {

const int promptRuns = 20;
const int spacedRuns = 5;

struct Cost
{
    Samples wallMs;
    Samples processCpuMs;
    Samples threadCpuMs;
    Samples exchangeCpuMs; // the exchanges' share of processCpuMs
    Samples waitingCpuMs;  // the rest: between and around the exchanges
    Samples perExchangeCpuMs;
    int exchanges = 0;
};

bool measure(BenchBed &bed, const QString &code, Cost *cost)
{
    ExchangeProbeClient::take();
    const qint64 wall = ProcessProbe::monotonicNs();
    const qint64 process = ProcessProbe::processCpuUs();
    const qint64 thread = ProcessProbe::threadCpuUs();
    const PaymentProcessingAnswer answer = bed.pay(code);
    const double threadMs = (ProcessProbe::threadCpuUs() - thread) / 1e3;
    const double processMs = (ProcessProbe::processCpuUs() - process) / 1e3;
    cost->wallMs.add((ProcessProbe::monotonicNs() - wall) / 1e6);
    cost->processCpuMs.add(processMs);
    cost->threadCpuMs.add(threadMs);

    double exchangesMs = 0;
    const QVector<ExchangeProbeClient::Exchange> exchanges = ExchangeProbeClient::take();
    for (const ExchangeProbeClient::Exchange &exchange : exchanges) {
        exchangesMs += exchange.processCpuUs / 1e3;
        cost->perExchangeCpuMs.add(exchange.processCpuUs / 1e3);
    }
    cost->exchangeCpuMs.add(exchangesMs);
    cost->waitingCpuMs.add(processMs - exchangesMs);
    cost->exchanges = exchanges.size();
    return answer.getStatus() == PaymentProcessingAnswer::Success;
}

void printRow(const char *name, const Cost &cost)
{
    std::printf("  %-21s %4d %5d %9.1f %8.2f %8.2f %8.2f %9.2f %9.2f\n", name, cost.wallMs.count(),
                cost.exchanges, cost.wallMs.median(), cost.processCpuMs.median(),
                cost.processCpuMs.worst(), cost.threadCpuMs.median(),
                cost.perExchangeCpuMs.median(), cost.waitingCpuMs.median());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;

    BenchBed bed;
    QString error;
    if (!bed.start({{QStringLiteral("operationDelay"), 2000}}, &error)) {
        std::fprintf(stderr, "bench_pending_cpu: %s\n", qPrintable(error));
        return 1;
    }
    ExchangeProbeClient::install();
    // Warm-up: the first exchange loads Qt's TLS back end and its plug-ins.
    bed.pay();

    Cost prompt;
    for (int i = 0; i < promptRuns; ++i) {
        if (!measure(bed, QStringLiteral("buyer-code"), &prompt)) {
            std::fprintf(stderr, "bench_pending_cpu: a prompt payment failed\n");
            return 1;
        }
    }
    // The same, each payment two seconds after the previous, as the polls of
    // a pending payment follow each other: what an exchange costs once the
    // machine has idled for a while (cold caches, a slower clock).
    Cost spaced;
    for (int i = 0; i < spacedRuns; ++i) {
        usleep(2000000);
        if (!measure(bed, QStringLiteral("buyer-code"), &spaced)) {
            std::fprintf(stderr, "bench_pending_cpu: a prompt payment failed\n");
            return 1;
        }
    }
    Cost pending;
    for (int i = 0; i < runs; ++i) {
        if (!measure(bed, QStringLiteral("emu:pending=5"), &pending)) {
            std::fprintf(stderr, "bench_pending_cpu: the pending payment failed\n");
            return 1;
        }
    }
    ExchangeProbeClient::uninstall();

    std::printf("== CPU time of a payment that stays pending for ten seconds\n");
    std::printf(
        "  pending to the creation and five polls, 2000 ms between polls (operationDelay),\n"
        "  succeeded at the sixth poll: 1 POST + 6 GET over HTTPS; CPU of the whole\n"
        "  process (yk-emulator is a child process, its CPU is not counted)\n");
    std::printf("  %s\n", BenchBed::trustNote());
    std::printf("  %-21s %4s %5s %9s %8s %8s %8s %9s %9s\n", "payment (medians)", "runs", "exch.",
                "wall ms", "cpu ms", "worst", "thread", "per exch.", "waiting");
    printRow("succeeds at once", prompt);
    printRow("the same, 2 s apart", spaced);
    printRow("pending for 10 s", pending);
    std::printf("  (thread: the calling thread's CPU; waiting: CPU outside the exchanges)\n");
    std::printf("  target: under 20 ms of CPU for the pending payment\n");
    return 0;
}
