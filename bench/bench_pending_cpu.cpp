// bench_pending_cpu: the CPU time a payment costs while it stays pending for
// ten seconds. The service answers "pending" to the creation and to the first
// five polls and "succeeded" to the sixth; with the default pause of 2000 ms
// between polls that takes ten seconds, seven exchanges in all. The emulator
// runs as a child process, so the process's CPU time is the plug-in's own
// (with Qt's network threads); the calling thread's share is shown as well.
// One more run with a probing client from the plug-in's creator splits the
// total into the exchanges and the waiting between them.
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
const int sleepRuns = 3;

struct Cost
{
    Samples wallMs;
    Samples processCpuMs;
    Samples threadCpuMs;
    Samples exchangeCpuMs;      // the exchanges' share of processCpuMs
    Samples waitingCpuMs;       // the rest: between and around the exchanges
    Samples waitingThreadCpuMs; // the calling thread's part of it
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
    double exchangesThreadMs = 0;
    const QVector<ExchangeProbeClient::Exchange> exchanges = ExchangeProbeClient::take();
    for (const ExchangeProbeClient::Exchange &exchange : exchanges) {
        exchangesMs += exchange.processCpuUs / 1e3;
        exchangesThreadMs += exchange.threadCpuUs / 1e3;
        cost->perExchangeCpuMs.add(exchange.processCpuUs / 1e3);
    }
    cost->exchangeCpuMs.add(exchangesMs);
    cost->waitingCpuMs.add(processMs - exchangesMs);
    cost->waitingThreadCpuMs.add(threadMs - exchangesThreadMs);
    cost->exchanges = exchanges.size();
    return answer.getStatus() == PaymentProcessingAnswer::Success;
}

void printRow(const char *name, const Cost &cost, int exchanges)
{
    std::printf("  %-21s %4d %5d %9.1f %8.2f %8.2f %8.2f", name, cost.wallMs.count(), exchanges,
                cost.wallMs.median(), cost.processCpuMs.median(), cost.processCpuMs.worst(),
                cost.threadCpuMs.median());
    if (cost.perExchangeCpuMs.isEmpty())
        std::printf(" %9s %9s\n", "-", "-");
    else
        std::printf(" %9.2f %9.2f\n", cost.perExchangeCpuMs.median(), cost.waitingCpuMs.median());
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
    // What a bare two-second sleep costs the sleeping thread on this machine:
    // the floor of the waiting, which the plug-in does with one usleep per
    // pause.
    Samples sleepCpuUs;
    for (int i = 0; i < sleepRuns; ++i) {
        const qint64 before = ProcessProbe::threadCpuUs();
        usleep(2000000);
        sleepCpuUs.add(ProcessProbe::threadCpuUs() - before);
    }
    Cost pending;
    for (int i = 0; i < runs; ++i) {
        if (!measure(bed, QStringLiteral("emu:pending=5"), &pending)) {
            std::fprintf(stderr, "bench_pending_cpu: the pending payment failed\n");
            return 1;
        }
    }
    // Once more with the probing client, to split the CPU time into the
    // exchanges and the waiting; the figures above come from the plain
    // plug-in.
    ExchangeProbeClient::install();
    Cost probed;
    if (!measure(bed, QStringLiteral("emu:pending=5"), &probed)) {
        std::fprintf(stderr, "bench_pending_cpu: the probed pending payment failed\n");
        return 1;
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
    printRow("succeeds at once", prompt, 1);
    printRow("the same, 2 s apart", spaced, 1);
    printRow("pending for 10 s", pending, 7);
    printRow("the same, probed", probed, probed.exchanges);
    std::printf("  (thread: the calling thread's CPU. The probed run hands the plug-in a client\n"
                "  from its creator that times each exchange; waiting is the CPU outside the\n"
                "  exchanges, of which the calling thread used %.2f ms)\n",
                probed.waitingThreadCpuMs.median());
    std::printf(
        "  a bare usleep(2 s) costs the sleeping thread %.0f us of CPU here (median of %d)\n",
        sleepCpuUs.median(), sleepCpuUs.count());
    std::printf("  target: under 20 ms of CPU for the pending payment\n");
    return 0;
}
