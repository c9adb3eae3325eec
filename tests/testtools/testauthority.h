#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away certificate authority and the server certificates the TLS tests need, made with
// the openssl command at test time in a private temporary directory; nothing of it is committed
// or outlives the test process.
class TestAuthority
{
public:
    TestAuthority();

    // Makes the CA and every certificate; once per process is enough.
    bool create(QString *error = nullptr);

    QString caCertificate() const { return file("ca.pem"); }
    QString serverCertificate() const { return file("server.pem"); } // 127.0.0.1, from the CA
    QString serverKey() const { return file("server.key"); }
    QString selfSignedCertificate() const { return file("selfsigned.pem"); } // not from the CA
    QString selfSignedKey() const { return file("selfsigned.key"); }
    QString wrongHostCertificate() const { return file("wronghost.pem"); } // DNS:wrong.example
    QString wrongHostKey() const { return file("wronghost.key"); }
    QString expiredCertificate() const { return file("expired.pem"); } // 127.0.0.1, expired
    QString expiredKey() const { return file("expired.key"); }

    // Adds the CA to this process's default TLS configuration, so that every QSslSocket and
    // QNetworkAccessManager made afterwards trusts it. The system's store is left alone.
    void trustInThisProcess() const;

private:
    QString file(const char *name) const;
    bool openssl(const QStringList &arguments, QString *error) const;
    bool writeText(const char *name, const QByteArray &text, QString *error) const;
    bool makeCa(QString *error) const;
    bool makeSigned(const char *base, const QString &commonName, const QString &altNames,
                    QString *error) const;
    bool makeSelfSigned(QString *error) const;
    bool makeExpired(QString *error) const;

    QTemporaryDir m_dir;
    bool m_created = false;
};
