// bench_payment: the wall time of one payment that succeeds at once, through
// the loaded plug-in against the emulator over HTTPS on loopback, side by side
// with the same POST made by libcurl over a fresh TLS connection each time.
//
//   bench_payment [runs]      (default 200 runs of each variant, interleaved)

#include "benchbed.h"
#include "processprobe.h"
#include "qtpost.h"
#include "samples.h"
#ifdef YK_HAVE_CURL
#include "curlpost.h"

#include <curl/curl.h>
#endif

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include <unistd.h>

namespace {

const int warmUpRuns = 5;
const useconds_t settleUs = 2000;
// A run this much slower than its variant's median counts as a stall.
const double stallMs = 30;

// One way of making the payment's POST, timed run after run.
struct Variant
{
    const char *name;
    std::function<bool(QString *)> run;
    Samples ms;
    int failures = 0;
};

// The creation body the plug-in sends for a sale of 123.45 with the code
// "buyer-code" and no metadata, byte for byte.
QByteArray paymentBody()
{
    const QJsonObject body{
        {QStringLiteral("amount"),
         QJsonObject{{QStringLiteral("value"), QStringLiteral("123.45")},
                     {QStringLiteral("currency"), QStringLiteral("RUB")}}},
        {QStringLiteral("payment_method_data"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("wechat")},
                     {QStringLiteral("auth_code"), QStringLiteral("buyer-code")}}},
        {QStringLiteral("confirmation"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("external")}}},
        {QStringLiteral("capture"), true},
        {QStringLiteral("metadata"), QJsonObject()}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void printRow(const Variant &v)
{
    std::printf("  %-40s %7.2f %7.2f %7.2f %7.2f %7.2f %6d %6d\n", v.name, v.ms.median(),
                v.ms.mean(), v.ms.quantile(0.9), v.ms.worst(), v.ms.best(),
                v.ms.countAbove(v.ms.median() + stallMs), v.failures);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 200;

    BenchBed bed;
    QString error;
    if (!bed.start({}, &error)) {
        std::fprintf(stderr, "bench_payment: %s\n", qPrintable(error));
        return 1;
    }

    QList<Variant> variants;
    variants.append(Variant{"plug-in payment() via QPluginLoader",
                            [&bed](QString *error) {
                                const PaymentProcessingAnswer answer = bed.pay();
                                if (answer.getStatus() == PaymentProcessingAnswer::Success)
                                    return true;
                                *error = QStringLiteral("the plug-in answered with a failure");
                                return false;
                            },
                            {}});

    const QByteArray body = paymentBody();
    const QByteArray basic
        = (BenchBed::shopId() + QLatin1Char(':') + BenchBed::secretKey()).toUtf8().toBase64();
    const QUrl paymentsUrl(bed.apiUrl().toString() + QStringLiteral("/payments"));
    QtPost qtPost(paymentsUrl,
                  {{"Authorization", "Basic " + basic}, {"Content-Type", "application/json"}},
                  body);
    variants.append(Variant{"Qt QNetworkAccessManager POST alone",
                            [&qtPost](QString *error) { return qtPost.post(error); },
                            {}});

#ifdef YK_HAVE_CURL
    CurlPost::globalInit();
    const QList<QByteArray> headers{"Authorization: Basic " + basic,
                                    "Content-Type: application/json"};
    CurlPost curlCaOnly(paymentsUrl, bed.caCertificate(), headers, body);
    variants.append(Variant{"libcurl POST, test CA only",
                            [&curlCaOnly](QString *error) { return curlCaOnly.post(error); },
                            {}});

    // The system's bundle with the test authority appended, so that the
    // emulator's certificate still checks out.
    QTemporaryDir bundleDir;
    const QString systemBundle = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    const QString bundle = bundleDir.filePath(QStringLiteral("bundle.pem"));
    QFile systemFile(systemBundle);
    QFile caFile(bed.caCertificate());
    QFile bundleFile(bundle);
    const bool haveBundle = systemFile.open(QIODevice::ReadOnly) && caFile.open(QIODevice::ReadOnly)
        && bundleFile.open(QIODevice::WriteOnly);
    int bundleCount = 0;
    if (haveBundle) {
        const QByteArray systemPem = systemFile.readAll();
        bundleCount = systemPem.count("BEGIN CERTIFICATE");
        bundleFile.write(systemPem + '\n' + caFile.readAll());
        bundleFile.close();
    }
    CurlPost curlBundle(paymentsUrl, bundle, headers, body);
    if (haveBundle)
        variants.append(Variant{"libcurl POST, system bundle + test CA",
                                [&curlBundle](QString *error) { return curlBundle.post(error); },
                                {}});
#endif

    for (Variant &v : variants) {
        for (int i = 0; i < warmUpRuns; ++i) {
            if (!v.run(&error)) {
                std::fprintf(stderr, "bench_payment: %s: %s\n", v.name, qPrintable(error));
                return 1;
            }
        }
    }
    const qint64 linesBefore = bed.logLines();
    // The variants take turns in an order shuffled anew each round (with a
    // fixed seed, so that runs are comparable): none always follows the
    // costly bundle variant, and none profits from a fixed position. A short
    // pause between runs lets the previous exchange's threads and the
    // emulator's connection wind down outside the timed span.
    QVector<int> order;
    for (int i = 0; i < variants.size(); ++i)
        order.append(i);
    std::mt19937 shuffler(4711);
    for (int round = 0; round < runs; ++round) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (int index : order) {
            Variant &v = variants[index];
            usleep(settleUs);
            const qint64 start = ProcessProbe::monotonicNs();
            const bool ok = v.run(&error);
            const qint64 end = ProcessProbe::monotonicNs();
            v.ms.add((end - start) / 1e6);
            if (!ok)
                ++v.failures;
        }
    }

    std::printf("== payment wall time: one payment that succeeds at once, HTTPS on 127.0.0.1\n");
    std::printf("  emulator: yk-emulator as a child process; a new TCP connection and a full TLS\n"
                "  handshake per exchange on both sides; %d runs of each variant, interleaved\n"
                "  in a shuffled order, 2 ms apart, after %d warm-up runs\n",
                runs, warmUpRuns);
    std::printf("  %s\n", BenchBed::trustNote());
#ifdef YK_HAVE_CURL
    std::printf("  libcurl %s: CURLOPT_CAINFO = the test CA alone, CURLOPT_CAPATH unset; the "
                "bundle\n  variant reads %s (%d certificates) + the test CA per request\n",
                curl_version_info(CURLVERSION_NOW)->version, qPrintable(systemBundle), bundleCount);
#endif
    std::printf("  plug-in log lines per payment: %.1f (all delivered to a counting appender)\n",
                double(bed.logLines() - linesBefore) / runs);
    std::printf("  %-40s %7s %7s %7s %7s %7s %6s %6s\n", "variant (ms)", "median", "mean", "p90",
                "worst", "best", "stalls", "failed");
    for (const Variant &v : variants)
        printRow(v);
    std::printf("  (stalls: runs more than %.0f ms above the variant's median)\n", stallMs);
    std::printf("  ratio plug-in / Qt alone: median %.2f (what the plug-in adds to Qt)\n",
                variants.at(0).ms.median() / variants.at(1).ms.median());
    if (variants.size() > 2) {
        const Samples &plugin = variants.at(0).ms;
        const Samples &curl = variants.at(2).ms;
        std::printf("  ratio plug-in / libcurl (test CA only): median %.2f, p90 %.2f "
                    "(target: at most 1.20)\n",
                    plugin.median() / curl.median(), plugin.quantile(0.9) / curl.quantile(0.9));
        if (variants.size() > 3)
            std::printf("  ratio plug-in / libcurl (system bundle): median %.2f (context only)\n",
                        plugin.median() / variants.at(3).ms.median());
    } else {
        std::printf("  libcurl was not found when this was built: no comparison\n");
    }
    return 0;
}
