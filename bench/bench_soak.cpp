// bench_soak: resident memory, heap in use, open file descriptors and threads
// of one process after 1, 100 and 2,000 payments that succeed at once, with
// a few more points between. They must not grow with the count.
//
//   bench_soak [payments]     (default 2000)

#include "benchbed.h"
#include "processprobe.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // An argument that isn't a number converts to 0 and is raised to 1, so at least one payment is
    // made.
    const int total = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 2000;

    BenchBed bed;
    QString error;
    if (!bed.start({}, &error)) {
        std::fprintf(stderr, "bench_soak: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("== memory and descriptors over %d payments in one process\n", total);
    std::printf("  payments that succeed at once, HTTPS on 127.0.0.1, yk-emulator as a child "
                "process\n");
    std::printf("  %s\n", BenchBed::trustNote());
    std::printf("  rss: VmRSS; heap: bytes malloc has handed out (mallinfo2, all arenas)\n");
    std::printf("  %9s %10s %12s %5s %8s %10s\n", "payments", "rss kB", "heap bytes", "fds",
                "threads", "log lines");
    // The row for 0 payments shows the process with the plug-in loaded and the emulator running,
    // before the first exchange.
    std::printf("  %9d %10lld %12lld %5d %8d %10lld\n", 0, ProcessProbe::residentKb(),
                ProcessProbe::heapInUseBytes(), ProcessProbe::openDescriptors(),
                ProcessProbe::threads(), bed.logLines());

    QVector<int> checkpoints{1, 10, 100, 500, 1000, 2000};
    // Above 2000 a row is added every 2000 payments, and the total itself closes the list if it is
    // larger than the last entry. With 5000 the list gains 4000 and then 5000; with 2500 it gains
    // only 2500.
    for (int more = 4000; more <= total; more += 2000)
        checkpoints.append(more);
    if (checkpoints.constLast() < total)
        checkpoints.append(total);
    qint64 rss100 = -1;
    qint64 heap100 = -1;
    int fds100 = -1;
    int failures = 0;
    int done = 0;
    for (const int checkpoint : checkpoints) {
        // A total below a checkpoint cuts it short: with 50 the rows are 1, 10 and 50. As done
        // carries over between rows, each row pays only the difference, such as 90 payments from
        // 10 to 100.
        const int target = qMin(checkpoint, total);
        for (; done < target; ++done) {
            if (bed.pay().getStatus() != PaymentProcessingAnswer::Success)
                ++failures;
        }
        const qint64 rss = ProcessProbe::residentKb();
        const qint64 heap = ProcessProbe::heapInUseBytes();
        const int fds = ProcessProbe::openDescriptors();
        std::printf("  %9d %10lld %12lld %5d %8d %10lld\n", done, rss, heap, fds,
                    ProcessProbe::threads(), bed.logLines());
        // The baseline is taken at 100 rather than at 0, so one-time costs of the first payments
        // don't count as growth.
        if (done == 100) {
            rss100 = rss;
            heap100 = heap;
            fds100 = fds;
        }
        // Without this, a small total would print the same count again for every larger
        // checkpoint.
        if (done == total)
            break;
    }
    // The baseline stays at -1 when fewer than 100 payments were made, and at exactly 100 there is
    // nothing to compare yet.
    if (rss100 >= 0 && done > 100) {
        std::printf("  from 100 to %d payments: rss %+lld kB, heap %+lld bytes, fds %+d\n", done,
                    ProcessProbe::residentKb() - rss100, ProcessProbe::heapInUseBytes() - heap100,
                    ProcessProbe::openDescriptors() - fds100);
    }
    std::printf("  failed payments: %d\n", failures);
    std::printf("  target: memory and descriptors flat from 100 to 2,000 payments\n");
    return 0;
}
