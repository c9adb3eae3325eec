#pragma once

#include "emulatorrunner.h"
#include "servicetestclient.h"
#include "testauthority.h"

#include <QTemporaryDir>

#include <memory>

// The fixture the emulator's tests share: a trusted throw-away authority, an HTTP emulator that
// journals to "http.jsonl" in a private directory, an HTTPS one with the authority's server
// certificate, and a client for both. A test class derives from it next to QObject and calls
// startEmulators() from its initTestCase().
class EmulatorPair
{
protected:
    // Makes and trusts the authority and starts both emulators; a failure fails the calling test.
    void startEmulators();

    EmulatorRunner &runner(bool https) { return https ? *m_https : *m_http; }
    EmulatorRunner &httpRunner() { return *m_http; }
    EmulatorRunner &httpsRunner() { return *m_https; }
    const TestAuthority &authority() const { return m_authority; }
    const QTemporaryDir &dir() const { return m_dir; }

    ServiceReply exchange(const QUrl &url, const QByteArray &method, const QByteArray &body,
                          const HeaderList &headers, int transferTimeoutMs = 20000,
                          QList<QSslError::SslError> *sslErrors = nullptr)
    {
        return m_client.send(url, method, body, headers, transferTimeoutMs, sslErrors);
    }
    ServiceReply post(bool https, const QString &endpoint, const QByteArray &body,
                      const QByteArray &key)
    {
        return m_client.post(runner(https).apiUrl(), endpoint, body, key);
    }
    ServiceReply get(bool https, const QString &path)
    {
        return m_client.get(runner(https).apiUrl(), path);
    }

private:
    TestAuthority m_authority;
    QTemporaryDir m_dir;
    std::unique_ptr<EmulatorRunner> m_http;
    std::unique_ptr<EmulatorRunner> m_https;
    ServiceTestClient m_client;
};
