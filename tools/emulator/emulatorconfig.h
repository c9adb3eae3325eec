#pragma once

#include <QHostAddress>
#include <QString>

// How one emulator instance is started: the credentials it accepts, where it listens, whether it
// speaks TLS, where its journal goes and which scenario operations get when they name none.
struct EmulatorConfig
{
    QString shopId = QStringLiteral("test-shop");      // the Basic user name expected
    QString secretKey = QStringLiteral("test-secret"); // the Basic password expected
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;        // 0: pick a free one
    QString certificateFile; // PEM; certificate and key both set => HTTPS, both empty => HTTP
    QString keyFile;
    QString journalFile;     // JSON lines; empty => kept in memory only
    QString defaultScenario; // scenario text for operations that name none
};
