/*
 * Starts the HTTP and the HTTPS emulator on a newly made authority, whose certificate files must
 * exist before the TLS configuration names them.
 */
#include "emulatorpair.h"

#include <QTest>

void EmulatorPair::startEmulators()
{
    // Each failed check returns from this method at once, so the runners after it stay null and
    // must not be used.
    QString error;
    QVERIFY2(m_authority.create(&error), qPrintable(error));
    m_authority.trustInThisProcess();
    QVERIFY(m_dir.isValid());

    EmulatorConfig plain;
    plain.journalFile = m_dir.filePath(QStringLiteral("http.jsonl"));
    m_http = std::make_unique<EmulatorRunner>(plain);
    QVERIFY2(m_http->start(&error), qPrintable(error));
    QCOMPARE(m_http->apiUrl().scheme(), QStringLiteral("http"));

    EmulatorConfig tls;
    tls.certificateFile = m_authority.serverCertificate();
    tls.keyFile = m_authority.serverKey();
    m_https = std::make_unique<EmulatorRunner>(tls);
    QVERIFY2(m_https->start(&error), qPrintable(error));
    QCOMPARE(m_https->apiUrl().toString(),
             QStringLiteral("https://127.0.0.1:%1/api/v3").arg(m_https->port()));
}
