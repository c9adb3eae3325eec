/*
 * Builds the surroundings of a benchmark in a fixed order, each step using the result of the one
 * before: certificates, process-wide TLS trust, the emulator, a settings file holding the
 * emulator's address, and last the plug-in. A step that fails ends the start with a message in the
 * caller's string. Payments then go straight to the loaded plug-in object, so they need a start
 * that returned true.
 */
#include "benchbed.h"

#include <testsettings.h>

#include <log4qt/logger.h>
#include <log4qt/logmanager.h>

#include <QSslCertificate>
#include <QSslConfiguration>

BenchBed::BenchBed()
    : appender(new CountingAppender)
{ }

BenchBed::~BenchBed()
{
    // The root logger outlives the bed, so the appender is taken off it first; lines logged while
    // the plug-in object is deleted are no longer counted.
    Log4Qt::LogManager::rootLogger()->removeAppender(appender);
    delete instance; // the host owns the processing object
    // Ends the emulator only after the plug-in object that talks to it is gone.
    emulator.reset();
}

QString BenchBed::shopId()
{
    return QStringLiteral("bench-shop");
}

QString BenchBed::secretKey()
{
    return QStringLiteral("bench-secret");
}

const char *BenchBed::trustNote()
{
    return "TLS trust: the plug-in trusts only the test authority "
           "(QSslConfiguration::setDefaultConfiguration, caCertificates = {test CA})";
}

QUrl BenchBed::apiUrl() const
{
    return emulator ? emulator->apiUrl() : QUrl();
}

bool BenchBed::trustOnlyTheTestAuthority(QString *error)
{
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(authority.caCertificate());
    // A file that is missing or can't be parsed gives an empty list, which is caught here rather
    // than as a failed handshake later.
    if (ca.size() != 1) {
        *error = QStringLiteral("cannot read the test authority");
        return false;
    }
    // Starts from a copy of the current default, so only the authorities change and the other TLS
    // settings stay.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

bool BenchBed::start(const QMap<QString, QVariant> &settings, QString *error)
{
    QString problem;
    // Lets the steps below write their message without checking for null each time.
    if (!error)
        error = &problem;
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }
    if (!authority.create(error) || !trustOnlyTheTestAuthority(error))
        return false;

    emulator.reset(new EmulatorProcess({QStringLiteral("--cert"), authority.serverCertificate(),
                                        QStringLiteral("--key"), authority.serverKey(),
                                        QStringLiteral("--shop-id"), shopId(),
                                        QStringLiteral("--secret-key"), secretKey()}));
    if (!emulator->start(error))
        return false;

    // The address is read only now, once the emulator has started.
    QMap<QString, QVariant> keys{{QStringLiteral("host"), emulator->apiUrl().toString()},
                                 {QStringLiteral("shopId"), shopId()},
                                 {QStringLiteral("password"), secretKey()},
                                 {QStringLiteral("connectionTimeout"), 5},
                                 {QStringLiteral("timeout"), 20},
                                 {QStringLiteral("transactionTime"), 60},
                                 {QStringLiteral("operationDelay"), 2000}};
    // The caller's values go in last, since insert() replaces the value of a key that is already
    // there.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        keys.insert(it.key(), it.value());
    const QString settingsFile = writeSettingsFile(dir, keys);
    if (settingsFile.isEmpty()) {
        *error = QStringLiteral("cannot write the settings file");
        return false;
    }
    // Set before the plug-in is loaded, so that code run during loading already finds it; the
    // appender below is added early for the same reason.
    qputenv("YANDEXKASSA_SETTINGS_FILE", QFile::encodeName(settingsFile));

    Log4Qt::LogManager::rootLogger()->addAppender(appender);
    loader.setFileName(QStringLiteral(YK_PLUGIN_FILE));
    instance = loader.instance();
    // The cast gives null both when loading failed and when the object lacks the interface.
    processing = qobject_cast<AbstractPaymentProcessing *>(instance);
    if (!processing) {
        *error = QStringLiteral("cannot load the plug-in: %1").arg(loader.errorString());
        return false;
    }
    return true;
}

PaymentProcessingAnswer BenchBed::pay(const QString &code, int sum)
{
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    // The sum is in hundredths: 12345 stands for 123.45.
    request.sum = sum;
    request.qrCode = code;
    return processing->payment(request);
}
