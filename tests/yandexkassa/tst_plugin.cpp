/*
 * Loads the built plug-in library and drives the object it exports through the abstract payment
 * interface, with an emulated service at the other end. initTestCase starts the emulator, writes
 * its address to a settings file and names that file in the environment, where the plug-in's
 * object finds it when it is created. The tests share the loader, its single instance and the
 * emulator's operation count, so they build on each other. The first one needs the library not yet
 * loaded, and the last one replaces the instance.
 */
#include <abstractpaymentprocessing.h>
#include <emulatorrunner.h>
#include <emulatorserver.h>
#include <testsettings.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The build has to define the macro with the library's path. The constant is set before main runs,
// so the loader member can be constructed from it.
const QString pluginFile = QStringLiteral(YK_PLUGIN_FILE);
const QString picturePath = QStringLiteral(":/yandexkassa/scan_token.png");

// The cast asks the object by interface identifier through its meta-object. It gives null when the
// object is null or doesn't know the identifier, which is why callers check the result.
AbstractPaymentProcessing *processingOf(QObject *object)
{
    return qobject_cast<AbstractPaymentProcessing *>(object);
}

} // namespace

// The plug-in as the host meets it: loaded from the build tree through
// QPluginLoader, cast through the interface identifier, paying against the
// emulated service on 127.0.0.1.
class TestPlugin : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order they are declared, with initTestCase before them and
    // cleanupTestCase after. Moving a test that calls loader.instance() above
    // pictureIsThereOnceLoaded would break that one's first check.
    void initTestCase();
    void pictureIsThereOnceLoaded();
    void resourceEntryPoints();
    void metadata();
    void oneInstanceUntilDeleted();
    void metacast_data();
    void metacast();
    void capabilities_data();
    void capabilities();
    void options_data();
    void options();
    void scanDialog();
    void newInstanceReadsSettingsAgain();
    void cleanupTestCase();

private:
    QString writeSettings(const QString &password);
    PaymentProcessingAnswer pay(AbstractPaymentProcessing *processing);

    QTemporaryDir dir;
    QString settingsFile;
    // Constructing the loader with a path loads nothing yet. The library comes in with load() or
    // the first instance().
    QPluginLoader loader{pluginFile};
    QScopedPointer<EmulatorRunner> emulator;
};

// The emulator must be running already, because its address goes into the file. Repeated calls
// overwrite the same path, which newInstanceReadsSettingsAgain relies on, and an empty result
// means that writing failed.
QString TestPlugin::writeSettings(const QString &password)
{
    return writeSettingsFile(dir,
                             {{QStringLiteral("host"), emulator->apiUrl().toString()},
                              {QStringLiteral("shopId"), QStringLiteral("test-shop")},
                              {QStringLiteral("password"), password},
                              {QStringLiteral("connectionTimeout"), 5},
                              {QStringLiteral("timeout"), 20},
                              {QStringLiteral("transactionTime"), 20},
                              {QStringLiteral("operationDelay"), 100}});
}

// Makes one sale of 12345 hundredths, which a successful answer reports as 123.45. The call
// returns when the outcome is known, and the caller must pass a pointer that isn't null.
PaymentProcessingAnswer TestPlugin::pay(AbstractPaymentProcessing *processing)
{
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    request.sum = 12345;
    request.qrCode = QStringLiteral("buyer-code");
    return processing->payment(request);
}

void TestPlugin::initTestCase()
{
    QVERIFY(dir.isValid());
    emulator.reset(new EmulatorRunner);
    QString error;
    QVERIFY2(emulator->start(&error), qPrintable(error));
    settingsFile = writeSettings(QStringLiteral("test-secret"));
    QVERIFY(!settingsFile.isEmpty());
    // The first instance is made after this: it reads this file, not the
    // register's standard path (which does not exist here).
    qputenv("YANDEXKASSA_SETTINGS_FILE", QFile::encodeName(settingsFile));
}

void TestPlugin::pictureIsThereOnceLoaded()
{
    // Without this check the test would prove nothing: the picture has to appear because of the
    // load below, not be there from the start.
    QVERIFY(!QFile::exists(picturePath));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));

    // No instance yet, no call: loading registers the resource collection.
    QImageReader reader(picturePath);
    // The format is detected from the file's content, so a picture of another kind under a .png
    // name fails here.
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage picture = reader.read();
    QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(picture.size(), QSize(453, 350));
    QVERIFY(picture.hasAlphaChannel());
    // Transparent outside the rounded card, opaque in the middle.
    QCOMPARE(qAlpha(picture.pixel(0, 0)), 0);
    // The middle of a 453 by 350 picture: 453 / 2 is 226 and 350 / 2 is 175 in whole numbers.
    QCOMPARE(qAlpha(picture.pixel(226, 175)), 255);
}

void TestPlugin::resourceEntryPoints()
{
    // The library is already loaded, so this object gets the same copy in memory. The functions
    // found here therefore act on the registration that the loading made.
    QLibrary library(pluginFile);
    using ResourceFunction = int (*)();
    // C++ names, as rcc declares them.
    const auto initResources
        = reinterpret_cast<ResourceFunction>(library.resolve("_Z26qInitResources_yandexkassav"));
    // The number in a mangled name is the length of the identifier: "qCleanupResources", "_" and
    // "yandexkassa" have 17 + 1 + 11 = 29 characters. The final v stands for an empty parameter
    // list. A renamed resource collection changes both the number and the name.
    const auto cleanupResources
        = reinterpret_cast<ResourceFunction>(library.resolve("_Z29qCleanupResources_yandexkassav"));
    QVERIFY2(initResources && cleanupResources, qPrintable(library.errorString()));

    QCOMPARE(cleanupResources(), 1);
    QVERIFY(!QFile::exists(picturePath));
    // Registering again is part of the test and also restores the state for scanDialog, which
    // opens the same picture later.
    QCOMPARE(initResources(), 1);
    QVERIFY(QFile::exists(picturePath));
    QCOMPARE(QImage(picturePath).size(), QSize(453, 350));
}

// The loader reads this data from the library file itself, so no instance is needed for it.
void TestPlugin::metadata()
{
    const QJsonObject metaData = loader.metaData();
    QCOMPARE(metaData.value(QStringLiteral("IID")).toString(), QStringLiteral("YandexKassa"));
    QCOMPARE(metaData.value(QStringLiteral("className")).toString(), QStringLiteral("YandexKassa"));
    // No metadata file: nothing beyond what Qt itself records.
    QVERIFY(metaData.value(QStringLiteral("MetaData")).toObject().isEmpty());
}

void TestPlugin::oneInstanceUntilDeleted()
{
    QObject *first = loader.instance();
    QVERIFY2(first, qPrintable(loader.errorString()));
    QCOMPARE(loader.instance(), first);
    // Loaders for the same file share one library and one root object. Destroying this temporary
    // loader doesn't unload the library, so the pointer stays valid.
    QCOMPARE(QPluginLoader(pluginFile).instance(), first);
    QCOMPARE(first->metaObject()->className(), "YandexKassa");
    // With no parent nothing deletes the object automatically. It lives until someone deletes it
    // explicitly.
    QVERIFY(!first->parent());
    QVERIFY(processingOf(first));
}

// Names are matched exactly, letter case and version included. The interface answers to its
// identifier but not to its C++ class name.
void TestPlugin::metacast_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("answer"); // "object", "processing" or "null"

    QTest::newRow("class") << QByteArray("YandexKassa") << "object";
    QTest::newRow("QObject") << QByteArray("QObject") << "object";
    QTest::newRow("base") << QByteArray("BasicPaymentProcessing") << "processing";
    QTest::newRow("interface identifier")
        << QByteArray("MorvexPaymentProcessing/1.0") << "processing";
    QTest::newRow("interface class name") << QByteArray("AbstractPaymentProcessing") << "null";
    QTest::newRow("other version") << QByteArray("MorvexPaymentProcessing/1.1") << "null";
    QTest::newRow("plug-in identifier in lower case") << QByteArray("yandexkassa") << "null";
    QTest::newRow("foreign") << QByteArray("QWidget") << "null";
    QTest::newRow("empty") << QByteArray("") << "null";
    QTest::newRow("null") << QByteArray() << "null";
}

void TestPlugin::metacast()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, answer);
    QObject *object = loader.instance();
    QVERIFY(object);
    AbstractPaymentProcessing *processing = processingOf(object);
    // The processing part is the second base: its address differs.
    QVERIFY(static_cast<void *>(processing) != static_cast<void *>(object));

    // The lookup returns an untyped address that the caller casts back. For the interface and its
    // base it must be the address of that part. The object's own address would make virtual calls
    // go through the wrong table.
    void *expected = nullptr;
    if (answer == QLatin1String("object"))
        expected = object;
    else if (answer == QLatin1String("processing"))
        expected = processing;
    // constData() of a null QByteArray points to an empty string, so the null row needs a real
    // null pointer passed by hand. Otherwise it would repeat the "empty" row.
    QCOMPARE(object->qt_metacast(name.isNull() ? nullptr : name.constData()), expected);
}

// Sales and returns can both be carried out, but of the two just the sale can be cancelled. Every
// other number tried is refused for both.
void TestPlugin::capabilities_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("payment");
    QTest::addColumn<bool>("cancel");

    QTest::newRow("0") << 0 << false << false;
    QTest::newRow("Sale") << int(PaymentProcessingRequest::Sale) << true << true;
    QTest::newRow("2") << 2 << false << false;
    QTest::newRow("Return") << int(PaymentProcessingRequest::Return) << true << false;
    QTest::newRow("4") << 4 << false << false;
    QTest::newRow("-1") << -1 << false << false;
}

void TestPlugin::capabilities()
{
    QFETCH(int, type);
    QFETCH(bool, payment);
    QFETCH(bool, cancel);
    AbstractPaymentProcessing *processing = processingOf(loader.instance());
    QVERIFY(processing);
    const auto requestType = static_cast<PaymentProcessingRequest::Type>(type);
    QCOMPARE(processing->isPaymentEnable(requestType), payment);
    QCOMPARE(processing->isCancelEnable(requestType), cancel);
}

// An option counts as set when all of its bits are among those the plug-in has, and 0 doesn't
// count. 16400 is 16384 + 16, and with 32 the full set is 16432.
void TestPlugin::options_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("set");

    QTest::newRow("16400") << 16400 << true;
    QTest::newRow("16384") << 16384 << true;
    QTest::newRow("16") << 16 << true;
    QTest::newRow("32") << 32 << true;
    QTest::newRow("all three bits") << (16400 | 32) << true;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << false;
    QTest::newRow("64") << 64 << false;
    // 16448 has one known bit and one unknown. A test for any common bit would accept it, so the
    // row tells the two rules apart.
    QTest::newRow("a set bit with an unset one") << (16384 | 64) << false;
}

void TestPlugin::options()
{
    QFETCH(int, option);
    QFETCH(bool, set);
    AbstractPaymentProcessing *processing = processingOf(loader.instance());
    QVERIFY(processing);
    QCOMPARE(processing->checkOption(static_cast<EPaymentProcessingOption::Option>(option)), set);
}

void TestPlugin::scanDialog()
{
    AbstractPaymentProcessing *processing = processingOf(loader.instance());
    QVERIFY(processing);

    QMap<EPaymentProcessingInfo::MessageType, tr::Tr> expected;
    expected.insert(EPaymentProcessingInfo::Title,
                    tr::Tr(QStringLiteral("yandexKassaScanTitle"), QStringLiteral("Ввод QR-кода")));
    expected.insert(
        EPaymentProcessingInfo::Message,
        tr::Tr(QStringLiteral("yandexKassaScanMessage"), QStringLiteral("Отсканируйте QR-код")));
    expected.insert(EPaymentProcessingInfo::Error,
                    tr::Tr(QStringLiteral("yandexKassaScanError"),
                           QStringLiteral("Ошибка считывания QR-кода,\nповторите сканирование")));
    const auto info = processing->getMessageInfo();
    // Both maps list their keys in order, so an additional or missing message type fails here,
    // before the texts are compared.
    QCOMPARE(info.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QCOMPARE(info.value(it.key()).getKey(), it.value().getKey());
        QCOMPARE(info.value(it.key()).getDefaultText(), it.value().getDefaultText());
    }
    QVERIFY(processing->getMessageInfo() == info);

    // The pattern matches any text, so the mask turns no scanned code away.
    QCOMPARE(processing->getDialogScanMask(), QStringLiteral(".*"));
    QCOMPARE(processing->getDialogImagePath(), picturePath);
    QCOMPARE(QImage(processing->getDialogImagePath()).size(), QSize(453, 350));
}

// The settings are read when an instance is created and not again. The test pays with a right, a
// wrong and again a right password, replacing the instance in between, and follows the emulator's
// count of payments.
void TestPlugin::newInstanceReadsSettingsAgain()
{
    QPointer<QObject> first = loader.instance();
    QVERIFY(first);
    // A new object may be given the address of the deleted one, so comparing pointers can't show
    // that it is new. The name can: a fresh object has none.
    first->setObjectName(QStringLiteral("first"));

    // The first instance read the file named by YANDEXKASSA_SETTINGS_FILE:
    // it pays at the emulator with the right password.
    PaymentProcessingAnswer answer = pay(processingOf(first));
    QVERIFY(answer.isSuccess());
    QVERIFY(!answer.getRRN().isEmpty());
    QCOMPARE(answer.getSum(), 123.45);
    QCOMPARE(emulator->server()->operationCount(QStringLiteral("payments")), 1);

    // A changed file means nothing to a living instance.
    QCOMPARE(writeSettings(QStringLiteral("wrong-secret")), settingsFile);
    QVERIFY(pay(processingOf(first)).isSuccess());
    QCOMPARE(emulator->server()->operationCount(QStringLiteral("payments")), 2);

    // The host deletes the object; the next one reads the file again.
    delete first.data();
    // QPointer clears itself when its object is destroyed. A plain pointer would be left dangling
    // here.
    QVERIFY(first.isNull());
    QObject *second = loader.instance();
    QVERIFY(second);
    QVERIFY(second->objectName().isEmpty());
    QCOMPARE(loader.instance(), second);
    answer = pay(processingOf(second));
    QVERIFY(!answer.isSuccess());
    QVERIFY(!answer.getMessage().isEmpty());
    // The service turned the payment down for its password before making an operation, so the
    // count stays where it was.
    QCOMPARE(emulator->server()->operationCount(QStringLiteral("payments")), 2);

    // The right password has to be in the file before the next instance is made, since a later
    // change would go unnoticed.
    QCOMPARE(writeSettings(QStringLiteral("test-secret")), settingsFile);
    delete second;
    QVERIFY(pay(processingOf(loader.instance())).isSuccess());
    QCOMPARE(emulator->server()->operationCount(QStringLiteral("payments")), 3);
}

void TestPlugin::cleanupTestCase()
{
    // The host owns the object; the library stays loaded until the process ends.
    delete loader.instance();
    // Stopped after the instance is gone, so the object never outlives the service it was set up
    // for.
    emulator.reset();
}

// QImage and QImageReader work without a GUI application, so the picture checks need no display
// either.
QTEST_GUILESS_MAIN(TestPlugin)
#include "tst_plugin.moc"
