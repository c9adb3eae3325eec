/*
 * Runs the openssl command to fill one temporary directory with a CA, its server certificates and
 * their keys. create() drives the steps as a chain that stops at the first failure and passes the
 * reason up through the error text. The CA comes first, because the signed and the expired
 * certificates are issued with ca.pem and ca.key. The accessors in the header only build paths, so
 * the files behind them exist once create() has succeeded.
 */
#include "testauthority.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

const QString keySpec = QStringLiteral("rsa:2048");
const QString localNames = QStringLiteral("IP:127.0.0.1,DNS:localhost");

// Both the "x509" extension files and the [server] section of the "ca" configuration are built
// from this text. It has no section header of its own, so in the configuration it must come
// directly after "[server]".
QByteArray serverExtensions(const QString &altNames)
{
    return "basicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectAltName="
        + altNames.toLatin1() + "\n";
}

} // namespace

// QTemporaryDir replaces the XXXXXX with random characters, so parallel runs get separate
// directories, and removes the directory when this object is destroyed.
TestAuthority::TestAuthority()
    : m_dir(QDir::tempPath() + QStringLiteral("/yk-test-ca-XXXXXX"))
{ }

bool TestAuthority::create(QString *error)
{
    // Later calls return at once and keep the files. After a failure m_created stays false, so
    // another call runs every step again in the same directory.
    if (m_created)
        return true;
    if (!m_dir.isValid()) {
        if (error)
            *error = QStringLiteral("cannot create a temporary directory");
        return false;
    }
    m_created = makeCa(error)
        && makeSigned("server", QStringLiteral("127.0.0.1"), localNames, error)
        && makeSigned("wronghost", QStringLiteral("wrong.example"),
                      QStringLiteral("DNS:wrong.example"), error)
        && makeSelfSigned(error) && makeExpired(error);
    return m_created;
}

// Needs create() to have succeeded: without ca.pem, fromPath() yields an empty list and nothing is
// added. The default configuration is returned as a copy, so it has to be set back for the
// addition to count.
void TestAuthority::trustInThisProcess() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(caCertificate()));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QString TestAuthority::file(const char *name) const
{
    return m_dir.filePath(QString::fromLatin1(name));
}

bool TestAuthority::openssl(const QStringList &arguments, QString *error) const
{
    QProcess process;
    // The arguments name their files without a path, so this is what puts them into the temporary
    // directory.
    process.setWorkingDirectory(m_dir.path());
    // openssl writes its diagnostics to standard error; merged, they reach the failure text
    // through the one readAll() below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when openssl could not be started, and then errorString()
    // tells why. A run has 60 seconds, and a crash or a non-zero exit code counts as a failure
    // too.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (error) {
            *error = QStringLiteral("openssl %1 failed: %2 %3")
                         .arg(arguments.join(QLatin1Char(' ')), process.errorString(),
                              QString::fromLocal8Bit(process.readAll()));
        }
        return false;
    }
    return true;
}

bool TestAuthority::writeText(const char *name, const QByteArray &text, QString *error) const
{
    QFile out(file(name));
    // A short write is a failure as well. An empty text passes, since 0 bytes written equals its
    // size of 0; makeExpired() relies on that for its index file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(out.fileName());
        return false;
    }
    return true;
}

bool TestAuthority::makeCa(QString *error) const
{
    // "-nodes" leaves the key unencrypted, so openssl asks for no passphrase, which nobody could
    // type here.
    return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    keySpec, QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                    QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=yk throw-away test CA"), QStringLiteral("-addext"),
                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   error);
}

// Works in three steps: the extension file, a key with its request, then the CA's signature. For
// "server" that leaves server.ext, server.key, server.csr and server.pem. The extensions go
// through a file because "x509 -req" does not take them from the request by default.
bool TestAuthority::makeSigned(const char *base, const QString &commonName, const QString &altNames,
                               QString *error) const
{
    const QString name = QString::fromLatin1(base);
    const QByteArray extFile = QByteArray(base) + ".ext";
    return writeText(extFile.constData(), serverExtensions(altNames), error)
        && openssl({QStringLiteral("req"), QStringLiteral("-newkey"), keySpec,
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    name + QStringLiteral(".key"), QStringLiteral("-out"),
                    name + QStringLiteral(".csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=") + commonName},
                   error)
        && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                    QStringLiteral("30"), QStringLiteral("-sha256"), QStringLiteral("-extfile"),
                    QString::fromLatin1(extFile), QStringLiteral("-out"),
                    name + QStringLiteral(".pem")},
                   error);
}

bool TestAuthority::makeSelfSigned(QString *error) const
{
    return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    keySpec, QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    QStringLiteral("selfsigned.key"), QStringLiteral("-out"),
                    QStringLiteral("selfsigned.pem"), QStringLiteral("-days"), QStringLiteral("30"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                    QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + localNames},
                   error);
}

// "x509 -req" of this OpenSSL cannot set a validity in the past, "openssl ca" can: it takes
// explicit start and end dates, so the certificate is expired from birth and no clock is faked.
bool TestAuthority::makeExpired(QString *error) const
{
    // "openssl ca" reads its setup from here: [ca] points to [testca], which names the policy and
    // the extension section. The relative file names hold because openssl() runs in the temporary
    // directory. The policy demands a common name, which the request below supplies.
    const QByteArray config = "[ca]\n"
                              "default_ca = testca\n"
                              "[testca]\n"
                              "database = expired-index.txt\n"
                              "new_certs_dir = .\n"
                              "certificate = ca.pem\n"
                              "private_key = ca.key\n"
                              "serial = expired-serial\n"
                              "default_md = sha256\n"
                              "policy = anything\n"
                              "unique_subject = no\n"
                              "x509_extensions = server\n"
                              "[anything]\n"
                              "commonName = supplied\n"
                              "[server]\n"
        + serverExtensions(localNames);
    // The index and the serial file must exist before "openssl ca" runs: the index starts empty,
    // and the serial is the hexadecimal number 1000. "-batch" suppresses the questions that would
    // otherwise wait for an answer.
    return writeText("expired-ca.cnf", config, error) && writeText("expired-index.txt", "", error)
        && writeText("expired-serial", "1000\n", error)
        && openssl({QStringLiteral("req"), QStringLiteral("-newkey"), keySpec,
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    QStringLiteral("expired.key"), QStringLiteral("-out"),
                    QStringLiteral("expired.csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1")},
                   error)
        && openssl({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
                    QStringLiteral("-config"), QStringLiteral("expired-ca.cnf"),
                    QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"),
                    QStringLiteral("-enddate"), QStringLiteral("20200201000000Z"),
                    QStringLiteral("-in"), QStringLiteral("expired.csr"), QStringLiteral("-out"),
                    QStringLiteral("expired.pem")},
                   error);
}
