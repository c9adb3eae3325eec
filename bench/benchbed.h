#pragma once

#include "countingappender.h"

#include <abstractpaymentprocessing.h>
#include <emulatorprocess.h>
#include <testauthority.h>

#include <QMap>
#include <QPluginLoader>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

// What every benchmark stands on: a throw-away certificate authority that
// this process trusts alone, the emulated service as a child process over
// HTTPS on 127.0.0.1 (so that its CPU time and memory stay out of the
// figures), and the plug-in loaded through QPluginLoader as the host loads
// it, with its log lines taken by a counting appender.
class BenchBed
{
public:
    BenchBed();
    ~BenchBed();

    // Settings given here replace the defaults of the bench's settings file.
    bool start(const QMap<QString, QVariant> &settings = {}, QString *error = nullptr);

    // One sale through the host interface. A code "emu:<scenario>" makes the
    // emulator follow that scenario; any other code succeeds at once.
    PaymentProcessingAnswer pay(const QString &code = QStringLiteral("buyer-code"), int sum = 12345);

    QUrl apiUrl() const;
    QString caCertificate() const { return authority.caCertificate(); }
    qint64 logLines() const { return appender->lines(); }

    static QString shopId();
    static QString secretKey();
    // How this process trusts the emulator, for the benchmarks' headers.
    static const char *trustNote();

private:
    // The process default TLS configuration with the test authority as its
    // only trusted one (the system's store is not consulted).
    bool trustOnlyTheTestAuthority(QString *error);

    TestAuthority authority;
    QScopedPointer<EmulatorProcess> emulator;
    QTemporaryDir dir;
    QPluginLoader loader;
    QObject *instance = nullptr;
    AbstractPaymentProcessing *processing = nullptr;
    QSharedPointer<CountingAppender> appender;
};
