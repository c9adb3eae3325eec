// bench_pacing: how closely the plug-in's status polls keep to the pause the
// service asks for. A payment stays pending with a "retry_after" of 100, 500
// and 2000 ms; the gap between the starts of consecutive polls is compared
// with it. The starts are taken on the client side, when the plug-in's REST
// client enters request().
//
//   bench_pacing [seconds]    (default 6: about that long per value)

#include "benchbed.h"
#include "exchangeprobeclient.h"
#include "samples.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 6;

    BenchBed bed;
    QString error;
    if (!bed.start({}, &error)) {
        std::fprintf(stderr, "bench_pacing: %s\n", qPrintable(error));
        return 1;
    }
    // After loading: the plug-in's static initialisation has run by now.
    ExchangeProbeClient::install();

    std::printf("== poll pacing: gap between poll starts against \"retry_after\"\n");
    std::printf("  one payment per value that stays pending, polled over HTTPS on 127.0.0.1;\n"
                "  error = gap - retry_after, in ms (positive: late)\n");
    std::printf("  %s\n", BenchBed::trustNote());
    std::printf("  %-13s %5s %12s %12s %12s %12s\n", "retry_after", "gaps", "median err",
                "worst |err|", "min gap", "max gap");

    const int values[] = {100, 500, 2000};
    for (const int retryAfter : values) {
        // At least ten gaps, about `seconds` of polling.
        const int pending = qMax(10, seconds * 1000 / retryAfter);
        ExchangeProbeClient::take();
        const PaymentProcessingAnswer answer
            = bed.pay(QStringLiteral("emu:pending=%1;retry_after=%2").arg(pending).arg(retryAfter));
        QVector<qint64> starts;
        for (const ExchangeProbeClient::Exchange &exchange : ExchangeProbeClient::take()) {
            if (!exchange.post)
                starts.append(exchange.startNs);
        }
        if (answer.getStatus() != PaymentProcessingAnswer::Success || starts.size() != pending + 1) {
            std::fprintf(stderr, "bench_pacing: retry_after %d: %s, %d polls\n", retryAfter,
                         answer.getStatus() == PaymentProcessingAnswer::Success ? "succeeded"
                                                                                : "failed",
                         int(starts.size()));
            return 1;
        }
        Samples error;
        Samples absolute;
        Samples gaps;
        for (int i = 1; i < starts.size(); ++i) {
            const double gap = (starts.at(i) - starts.at(i - 1)) / 1e6;
            gaps.add(gap);
            error.add(gap - retryAfter);
            absolute.add(std::fabs(gap - retryAfter));
        }
        std::printf("  %-10d ms %5d %+9.3f ms %9.3f ms %9.3f ms %9.3f ms\n", retryAfter,
                    gaps.count(), error.median(), absolute.worst(), gaps.best(), gaps.worst());
    }
    std::printf("  target: median error within 2 ms, worst within 10 ms\n");
    ExchangeProbeClient::uninstall();
    return 0;
}
