/*
 * Drives YandexKassa through its public calls and compares settings paths, answers and log
 * messages with fixed expectations. The settings variable is process-wide state: a test sets it
 * before constructing the object, and cleanup() clears it afterwards. For the log tests,
 * initTestCase() first writes a settings file that points at a closed port; record() then makes
 * one call with it and hands the captured messages back for comparison.
 */
#include "closedport.h"
#include "logwatch.h"

#include <yandexkassa.h>

#include <log4qt/logmanager.h>
#include <log4qt/varia/listappender.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

namespace {

const QByteArray settingsVariable("YANDEXKASSA_SETTINGS_FILE");
const QString standardPath
    = QStringLiteral("/quorvan/cash/paysystems/yandexkassa/yandexkassa.conf");
// Distinctive text to search the log for: paymentLogLine() sends it as the QR code and also names
// it to the watch as a secret.
const QString buyerCode = QStringLiteral("SECRET-CODE-4711");

} // namespace

// The processing object from the static core: where it takes its settings
// from, and the one log line it writes for each payment and cancellation.
class TestYandexKassa : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsPath_data();
    void settingsPath();
    void constructionWhateverTheFile_data();
    void constructionWhateverTheFile();
    void paymentLogLine_data();
    void paymentLogLine();
    void cancelLogLine_data();
    void cancelLogLine();
    void cleanup();
    void cleanupTestCase();

private:
    // The events of one call: those of "yandexkassaprocessing" and all.
    template<typename Call> void record(Call call, QStringList *own, QStringList *all);

    // The directory and the files in it are removed when the test object is destroyed.
    QTemporaryDir dir;
    QString refusingSettings;
};

void TestYandexKassa::initTestCase()
{
    // A failed check in initTestCase() makes Qt Test skip the test functions, so none runs without
    // its directory or port.
    QVERIFY(dir.isValid());
    // A port nobody listens on: every exchange fails at once, so that a call
    // returns quickly after writing its line.
    const quint16 port = closedPort();
    QVERIFY(port != 0);

    refusingSettings = dir.filePath(QStringLiteral("refusing.conf"));
    QFile file(refusingSettings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // QFile flushes and closes when this function returns, so the settings are on disk before
    // record() first needs them.
    file.write(QStringLiteral("[Main]\nhost=http://127.0.0.1:%1/api/v3\nconnectionTimeout=0\n"
                              "timeout=10\ntransactionTime=0\nshopId=shop-77\n"
                              "password=very-secret\n")
                   .arg(port)
                   .toUtf8());
}

void TestYandexKassa::settingsPath_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("path");

    // Unset and empty both fall back to the standard path, while a single blank counts as a path:
    // nothing is trimmed.
    QTest::newRow("unset") << false << QByteArray() << standardPath;
    QTest::newRow("empty") << true << QByteArray("") << standardPath;
    QTest::newRow("a file") << true << QByteArray("/tmp/kassa/test.conf") << "/tmp/kassa/test.conf";
    QTest::newRow("a relative file") << true << QByteArray("test.conf") << "test.conf";
    QTest::newRow("a blank") << true << QByteArray(" ") << " ";
}

void TestYandexKassa::settingsPath()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QString, path);
    // The variable may be inherited from the environment the test was started in, so the unset
    // case has to remove it explicitly.
    if (set)
        qputenv(settingsVariable, value);
    else
        qunsetenv(settingsVariable);
    QCOMPARE(YandexKassa::settingsPath(), path);
}

void TestYandexKassa::constructionWhateverTheFile_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("no such file") << dir.filePath(QStringLiteral("missing.conf"));
    QTest::newRow("a directory") << dir.path();
    const QString garbage = dir.filePath(QStringLiteral("garbage.conf"));
    QFile file(garbage);
    // The explicit length keeps the leading null byte, at which a plain C string would end.
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray("\x00\xff[Main\n=\n\\\n[]\n\"\n", 16) + QByteArray(4096, '\x01'));
    QTest::newRow("not an INI file") << garbage;
}

void TestYandexKassa::constructionWhateverTheFile()
{
    QFETCH(QString, path);
    qputenv(settingsVariable, QFile::encodeName(path));
    YandexKassa processing;
    // The same answers are expected for each row, so they must not depend on the settings being
    // readable.
    QVERIFY(processing.checkOption(static_cast<EPaymentProcessingOption::Option>(16400)));
    QVERIFY(processing.checkOption(static_cast<EPaymentProcessingOption::Option>(32)));
    QCOMPARE(processing.getMessageInfo().size(), 3);
}

// Appends the messages logged during one call on a fresh object to own and all. It returns void
// because a failing QVERIFY or QCOMPARE leaves with a bare return; that ends only this helper, and
// the calling test carries on.
template<typename Call> void TestYandexKassa::record(Call call, QStringList *own, QStringList *all)
{
    qputenv(settingsVariable, QFile::encodeName(refusingSettings));
    YandexKassa processing;

    auto ownEvents = QSharedPointer<Log4Qt::ListAppender>::create();
    auto allEvents = QSharedPointer<Log4Qt::ListAppender>::create();
    Log4Qt::Logger *logger = Log4Qt::LogManager::logger(QStringLiteral("yandexkassaprocessing"));
    // Attached after construction, so lines the constructor may log are not counted as the call's
    // own.
    logger->addAppender(ownEvents);
    Log4Qt::LogManager::rootLogger()->addAppender(allEvents);
    const PaymentProcessingAnswer answer = call(processing);
    // The loggers outlive this function and share ownership of the appenders, which would
    // otherwise pile up from row to row.
    logger->removeAppender(ownEvents);
    Log4Qt::LogManager::rootLogger()->removeAppender(allEvents);

    // The refused connection comes back as a failure, not as a success.
    QVERIFY(!answer.isSuccess());
    for (const Log4Qt::LoggingEvent &event : ownEvents->list()) {
        QCOMPARE(event.level(), Log4Qt::Level(Log4Qt::Level::INFO_INT));
        *own << event.message();
    }
    for (const Log4Qt::LoggingEvent &event : allEvents->list())
        *all << event.message();
}

void TestYandexKassa::paymentLogLine_data()
{
    // Kept as int and cast in the test, so a row can pass a bare number such as 0.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("sum");
    QTest::addColumn<QString>("line");

    const int sale = PaymentProcessingRequest::Sale;
    const int refund = PaymentProcessingRequest::Return;
    // Sums are in kopecks and printed as roubles with two decimals: 12345 gives 123.45, and 5
    // needs a padding zero to give 0.05.
    QTest::newRow("123.45") << sale << 12345 << "Оплата на сумму 123.45";
    QTest::newRow("five kopecks") << sale << 5 << "Оплата на сумму 0.05";
    QTest::newRow("ten kopecks") << sale << 10 << "Оплата на сумму 0.10";
    QTest::newRow("whole roubles") << sale << 100 << "Оплата на сумму 1.00";
    QTest::newRow("zero") << sale << 0 << "Оплата на сумму 0.00";
    QTest::newRow("negative") << sale << -150 << "Оплата на сумму -1.50";
    // Integer division turns -1 / 100 into 0, which drops the sign, so this row catches a minus
    // taken from the rouble part.
    QTest::newRow("minus one kopeck") << sale << -1 << "Оплата на сумму -0.01";
    QTest::newRow("largest") << sale << INT_MAX << "Оплата на сумму 21474836.47";
    // INT_MIN has no positive counterpart in int; negating it before formatting would overflow.
    QTest::newRow("smallest") << sale << INT_MIN << "Оплата на сумму -21474836.48";
    QTest::newRow("return") << refund << 12345 << "Оплата на сумму 123.45";
    QTest::newRow("type 0") << 0 << 250 << "Оплата на сумму 2.50";
}

void TestYandexKassa::paymentLogLine()
{
    QFETCH(int, type);
    QFETCH(int, sum);
    QFETCH(QString, line);

    QStringList own;
    QStringList all;
    // Created before record(), so its lifetime spans the object's construction as well as the
    // call. The credentials must match those initTestCase() writes.
    LogWatch watch(
        LogWatch::credentialSecrets(QStringLiteral("shop-77"), QStringLiteral("very-secret"))
        << buyerCode);
    record(
        [&](YandexKassa &processing) {
            PaymentProcessingRequest request;
            request.type = static_cast<PaymentProcessingRequest::Type>(type);
            request.sum = sum;
            request.qrCode = buyerCode;
            request.rrn = QStringLiteral("payment-1");
            return processing.payment(request);
        },
        &own, &all);
    // Comparing whole lists also fails on a missing or a second line.
    QCOMPARE(own, QStringList{line});
    // Neither the buyer's code nor the credentials reach any log, though the
    // exchange itself was logged.
    QVERIFY(all.size() > own.size());
    QVERIFY2(watch.offences().isEmpty(), qPrintable(watch.report()));
}

void TestYandexKassa::cancelLogLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("rrn");
    QTest::addColumn<QString>("line");

    const int sale = PaymentProcessingRequest::Sale;
    QTest::newRow("identifier") << sale << "2b6e1c8f-000f-5000-9000-1c2a7b3d4e5f"
                                << "Отмена операции: 2b6e1c8f-000f-5000-9000-1c2a7b3d4e5f";
    QTest::newRow("empty") << sale << ""
                           << "Отмена операции: ";
    // Catches an identifier inserted with QString::arg() and then treated as a template by a
    // further arg().
    QTest::newRow("placeholder text") << sale << "%1 %2"
                                      << "Отмена операции: %1 %2";
    QTest::newRow("blanks kept") << sale << " id "
                                 << "Отмена операции:  id ";
    QTest::newRow("type Return") << int(PaymentProcessingRequest::Return) << "id-3"
                                 << "Отмена операции: id-3";
}

void TestYandexKassa::cancelLogLine()
{
    QFETCH(int, type);
    QFETCH(QString, rrn);
    QFETCH(QString, line);

    QStringList own;
    QStringList all;
    record(
        [&](YandexKassa &processing) {
            PaymentProcessingRequest request;
            request.type = static_cast<PaymentProcessingRequest::Type>(type);
            // The expected lines hold the identifier alone, so this sum must not show up in them.
            request.sum = 500;
            request.rrn = rrn;
            return processing.cancel(request);
        },
        &own, &all);
    QCOMPARE(own, QStringList{line});
}

// Qt Test runs this after each data row, even a failed one, so no row inherits the path of the one
// before.
void TestYandexKassa::cleanup()
{
    qunsetenv(settingsVariable);
}

void TestYandexKassa::cleanupTestCase()
{
    qunsetenv(settingsVariable);
}

QTEST_GUILESS_MAIN(TestYandexKassa)
#include "tst_yandexkassa.moc"
