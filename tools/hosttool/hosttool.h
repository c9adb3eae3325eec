#pragma once

#include <abstractpaymentprocessing.h>

#include <QPluginLoader>
#include <QStringList>
#include <QTextStream>

class QObject;

// One run of yk-host: loads a payment plug-in through QPluginLoader, as the
// point-of-sale host does (metadata, instance, cast through the interface
// identifier), and carries out one command against it.
//
//   yk-host [--ca-file <pem>] <plugin.so> info
//   yk-host [--ca-file <pem>] <plugin.so> pay <sum-in-kopecks> <code> [key=value ...]
//   yk-host [--ca-file <pem>] <plugin.so> refund <sum-in-kopecks> <payment-id>
//   yk-host [--ca-file <pem>] <plugin.so> cancel <payment-id> <sum-in-kopecks>
//
// Exit codes: 0 done (or a successful answer), 1 usage or load failure,
// 2 the plug-in answered with a failure.
class HostTool
{
public:
    explicit HostTool(const QStringList &arguments);
    ~HostTool();

    int run();

private:
    int usage(const QString &problem);
    // Adds the authorities in pemFile to the process's default TLS settings.
    bool trustAuthorities(const QString &pemFile);
    bool load(const QString &pluginFile);

    int info();
    int pay(const QStringList &args);
    int refund(const QStringList &args);
    int cancel(const QStringList &args);

    void printRequest(const PaymentProcessingRequest &request);
    // Prints the answer as the host receives it; returns the exit code.
    int printAnswer(const PaymentProcessingAnswer &answer);
    bool parseSum(const QString &text, int *sum);

    QStringList arguments;
    QTextStream out;
    QTextStream err;
    QPluginLoader loader;
    QObject *instance = nullptr;
    AbstractPaymentProcessing *processing = nullptr;
};
