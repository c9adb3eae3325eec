// yk-emulator: the emulated payment service as a program of its own, for the demo and for
// exchanges by hand (curl). Prints one "listening on <url>" line once it listens.

#include "emulatorserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Carries a signal into the event loop: onSignal() writes to [1] and main() watches [0].
int signalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions. write() is one of them and Qt calls
// are not, so quitting is left to the event loop.
void onSignal(int)
{
    // The value has no meaning; one byte is enough to make the read end ready.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// Returns 2 for a bad port, 1 when the pipe or the server cannot be set up or the loop ends with a
// nonzero code, and 0 after a normal quit. process() exits by itself for --help and for unknown
// options.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("yk-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Emulated Yandex.Kassa REST API v3 on loopback"));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: pick one)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption cert(
        QStringLiteral("cert"), QStringLiteral("PEM certificate (HTTPS)."), QStringLiteral("PEM"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("PEM private key (HTTPS)."),
                                 QStringLiteral("PEM"));
    const QCommandLineOption shop(QStringLiteral("shop-id"), QStringLiteral("Expected shop id."),
                                  QStringLiteral("S"), QStringLiteral("test-shop"));
    const QCommandLineOption secret(QStringLiteral("secret-key"),
                                    QStringLiteral("Expected secret key."), QStringLiteral("K"),
                                    QStringLiteral("test-secret"));
    const QCommandLineOption journal(QStringLiteral("journal"),
                                     QStringLiteral("Append a JSON line per request here."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption scenario(
        QStringLiteral("scenario"),
        QStringLiteral("Default scenario, e.g. pending=2;retry_after=500."),
        QStringLiteral("TEXT"));
    parser.addOptions({port, cert, key, shop, secret, journal, scenario});
    parser.process(app);

    EmulatorConfig config;
    bool portOk = false;
    // toUInt() refuses text and negative numbers. The range check keeps the quint16 cast from
    // wrapping: 65536 would become 0, which asks for any free port.
    const uint portValue = parser.value(port).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        std::fprintf(stderr, "yk-emulator: bad --port\n");
        return 2;
    }
    config.port = quint16(portValue);
    config.certificateFile = parser.value(cert);
    config.keyFile = parser.value(key);
    config.shopId = parser.value(shop);
    config.secretKey = parser.value(secret);
    config.journalFile = parser.value(journal);
    config.defaultScenario = parser.value(scenario);

    // The pipe has to exist before the handlers are installed, since the descriptors are -1 until
    // then.
    if (::pipe(signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // A signal that arrives before exec() leaves its byte in the pipe, so the notifier fires as
    // soon as the loop runs.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    // Declared after app, so it is destroyed while the application object still exists.
    EmulatorServer server;
    QString error;
    if (!server.start(config, &error)) {
        std::fprintf(stderr, "yk-emulator: %s\n", qPrintable(error));
        return 1;
    }
    // Printed only after a successful start, so the URL holds the real port even for --port 0.
    std::printf("listening on %s\n", qPrintable(server.apiUrl().toString()));
    // Output to a pipe or file is buffered, so without the flush a waiting parent process would
    // not see the line while the loop runs.
    std::fflush(stdout);
    const int rc = app.exec();
    server.stop();
    return rc == 0 ? 0 : 1;
}
