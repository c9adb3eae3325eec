#pragma once

#include <ykrestclient.h>

#include <QVector>

// A REST client that notes, for each exchange it carries out, when it began
// and ended and how much CPU time the process and the calling thread had
// used by then, and otherwise does exactly what the plain client does (it
// calls the plain request() and send()). Handed to the plug-in through
// MockFactory<YkRestClient>::creator, which the plug-in shares with this
// program, it shows when the plug-in's polls really begin and what the
// exchanges cost apart from the waiting between them.
class ExchangeProbeClient : public YkRestClient
{
public:
    struct Exchange
    {
        bool post;
        qint64 startNs;
        qint64 endNs;
        qint64 processCpuUs; // used during the exchange
        qint64 threadCpuUs;
    };

    void request(const QUrl &address, int timeout, const QHash<QString, QString> &headers) override;
    void send(const QUrl &address, int timeout, const QByteArray &body,
              const QHash<QString, QString> &headers) override;

    // Installs this class as the creator's product / puts the plain one back.
    static void install();
    static void uninstall();

    // The exchanges so far, oldest first; take() forgets them.
    static QVector<Exchange> take();

private:
    class Probe;

    static QVector<Exchange> exchanges;
};
