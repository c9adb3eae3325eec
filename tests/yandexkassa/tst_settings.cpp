/*
 * Feeds settings files of exact bytes to Interface::init and compares the seven resulting fields
 * and the two request headers with expected values. The data rows pair a file text and a locale
 * codec with those values. For a row, readSettings installs the codec, writes the file under a
 * fresh name, runs init on a new SettingsProbe and compares. The locale codec is state of the
 * whole process, so cleanup resets it before the next row runs. secondInitReadsAgain instead keeps
 * one object through three calls of init, to show that nothing is left over from an earlier file.
 */
#include <interface.h>

#include <log4qt/logmanager.h>
#include <log4qt/varia/listappender.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

// Opens the fields that init fills.
class SettingsProbe : public Interface
{
public:
    using Interface::connectionTimeout;
    using Interface::currency;
    using Interface::headers;
    using Interface::host;
    using Interface::operationDelay;
    using Interface::timeout;
    using Interface::transactionTime;
};

// Expected wherever [Main] has no host key. It has no slash at its end, in line with the form init
// gives to hosts read from a file.
const QString defaultHost = QStringLiteral("https://payment.yandex.net/api/v3");

// "Basic " and the Base64 of the credentials' bytes as they go on the wire.
QString basic(const QByteArray &credentials)
{
    // toBase64 without options adds no line breaks and keeps the padding. With neither shop id nor
    // password the credentials are ":" and the header is "Basic Og==".
    return QStringLiteral("Basic ") + QString::fromLatin1(credentials.toBase64());
}

} // namespace

// Interface::init against settings files written byte for byte, as an
// administrator edits them.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void readSettings_data();
    void readSettings();
    // QtTest calls this after every test function and after every data row, also when the row
    // failed.
    void cleanup();
    void secondInitReadsAgain();

private:
    QString write(const QByteArray &text);

    QTemporaryDir dir;
    // Numbers the files, so that a row cannot read what an earlier row left under the same name.
    int fileCount = 0;
};

// Returns the path of the new file, or a null string if the file could not be opened or took fewer
// bytes than given; callers must check for that. The file is opened without the text flag, so "\n"
// and "\r\n" land on disk as written. Leaving the function closes and flushes it before init reads
// it.
QString TestSettings::write(const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("yandexkassa%1.conf").arg(++fileCount));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

void TestSettings::readSettings_data()
{
    // A null file text: no file at all.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("localeCodec"); // empty: the system's
    QTest::addColumn<int>("connectionTimeout");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("transactionTime");
    QTest::addColumn<int>("operationDelay");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QByteArray>("credentials"); // bytes before Base64

    // Both are null arrays but are tested differently: the codec with isEmpty, the file with
    // isNull. An empty file therefore has to be given as QByteArray(""), which is empty but not
    // null.
    const QByteArray system;
    const QByteArray noFile;

    // A plain literal streamed into a row is stored as a QString, which suits host and currency.
    // The byte columns need an explicit QByteArray, or the row's type would not match its column.
    QTest::newRow("no file") << noFile << system << 120 << 120 << 300 << 2000 << defaultHost
                             << "RUB" << QByteArray(":");
    QTest::newRow("empty file") << QByteArray("") << system << 120 << 120 << 300 << 2000
                                << defaultHost << "RUB" << QByteArray(":");
    // Only keys under [Main] count: timeout=5 in another section leaves the default of 120.
    QTest::newRow("keys of another section")
        << QByteArray("[Other]\ntimeout=5\nhost=https://other.example\nshopId=x\n") << system << 120
        << 120 << 300 << 2000 << defaultHost << "RUB" << QByteArray(":");
    QTest::newRow("keys outside any section")
        << QByteArray("timeout=5\ncurrency=USD\n") << system << 120 << 120 << 300 << 2000
        << defaultHost << "RUB" << QByteArray(":");
    // The four numbers differ from one another and from the defaults, so two mixed-up keys would
    // show.
    QTest::newRow("every key") << QByteArray(
        "[Main]\nconnectionTimeout=30\ntimeout=15\ntransactionTime=600\n"
        "operationDelay=500\nhost=https://kassa.example/api/v3\ncurrency=USD\n"
        "shopId=123456\npassword=test_SECRET-key_9\n")
                               << system << 30 << 15 << 600 << 500 << "https://kassa.example/api/v3"
                               << "USD" << QByteArray("123456:test_SECRET-key_9");
    // The "\r" must not stay in a value. If it did, the host would end in "\r" instead of "/" and
    // the slash would not be cut off.
    QTest::newRow("every key, Windows line ends")
        << QByteArray("[Main]\r\ntimeout=15\r\nhost=https://kassa.example/api/v3/\r\n"
                      "shopId=1\r\npassword=2\r\n")
        << system << 120 << 15 << 300 << 2000 << "https://kassa.example/api/v3"
        << "RUB" << QByteArray("1:2");
    QTest::newRow("blanks around names and values")
        << QByteArray("[Main]\ntimeout = 7 \nhost = https://kassa.example/ \n"
                      "shopId = 42 \n")
        << system << 120 << 7 << 300 << 2000 << "https://kassa.example"
        << "RUB" << QByteArray("42:");
    // A key that is present but empty is not the same as a missing one: it gives 0 or an empty
    // string, not the default.
    QTest::newRow("empty values") << QByteArray(
        "[Main]\nconnectionTimeout=\ntimeout=\ntransactionTime=\n"
        "operationDelay=\nhost=\ncurrency=\nshopId=\npassword=\n")
                                  << system << 0 << 0 << 0 << 0 << ""
                                  << "" << QByteArray(":");
    QTest::newRow("host with one trailing slash")
        << QByteArray("[Main]\nhost=https://kassa.example/api/v3/\n") << system << 120 << 120 << 300
        << 2000 << "https://kassa.example/api/v3"
        << "RUB" << QByteArray(":");
    // One slash is removed, not all of them: "v3//" becomes "v3/".
    QTest::newRow("host with two trailing slashes")
        << QByteArray("[Main]\nhost=https://kassa.example/api/v3//\n") << system << 120 << 120
        << 300 << 2000 << "https://kassa.example/api/v3/"
        << "RUB" << QByteArray(":");
    QTest::newRow("host only a slash")
        << QByteArray("[Main]\nhost=/\n") << system << 120 << 120 << 300 << 2000 << ""
        << "RUB" << QByteArray(":");
    // Negative numbers are kept as they are, neither clamped to 0 nor replaced by defaults.
    QTest::newRow("negative numbers")
        << QByteArray("[Main]\nconnectionTimeout=-1\ntimeout=-120\ntransactionTime=-300\n"
                      "operationDelay=-2000\n")
        << system << -1 << -120 << -300 << -2000 << defaultHost << "RUB" << QByteArray(":");
    // The whole text must be a decimal integer. "12abc" does not give 12, nor "0x10" 16; both give
    // 0, and the default is not used either.
    QTest::newRow("numbers that are no integers")
        << QByteArray("[Main]\nconnectionTimeout=abc\ntimeout=12abc\ntransactionTime=1.5\n"
                      "operationDelay=0x10\n")
        << system << 0 << 0 << 0 << 0 << defaultHost << "RUB" << QByteArray(":");
    QTest::newRow("number with a comma")
        << QByteArray("[Main]\ntimeout=1,5\n") << system << 120 << 0 << 300 << 2000 << defaultHost
        << "RUB" << QByteArray(":");
    // 4294967296 is 2 to the power of 32 and does not fit an int, so the result is 0 and not the
    // default of 120.
    QTest::newRow("number beyond int")
        << QByteArray("[Main]\ntimeout=4294967296\n") << system << 120 << 0 << 300 << 2000
        << defaultHost << "RUB" << QByteArray(":");

    // QSettings splits an unquoted value at its commas into a list, which has to be joined again
    // to get "pass,word" back.
    QTest::newRow("password with a comma")
        << QByteArray("[Main]\nshopId=123\npassword=pass,word\n") << system << 120 << 120 << 300
        << 2000 << defaultHost << "RUB" << QByteArray("123:pass,word");
    // Empty list items count too: "c,,d," splits into "c", "", "d" and "", and joining must
    // restore both the double and the final comma.
    QTest::newRow("shop id and password with several commas")
        << QByteArray("[Main]\nshopId=a,b\npassword=c,,d,\n") << system << 120 << 120 << 300 << 2000
        << defaultHost << "RUB" << QByteArray("a,b:c,,d,");
    // The quotes belong to the file syntax and are dropped, while the blanks inside them, the last
    // one included, are part of the password.
    QTest::newRow("quoted password with a comma and blanks")
        << QByteArray("[Main]\nshopId=123\npassword=\"pass, word \"\n") << system << 120 << 120
        << 300 << 2000 << defaultHost << "RUB" << QByteArray("123:pass, word ");
    QTest::newRow("password with colons")
        << QByteArray("[Main]\nshopId=123\npassword=a:b:\n") << system << 120 << 120 << 300 << 2000
        << defaultHost << "RUB" << QByteArray("123:a:b:");
    // Chained arg() calls would break this: "%1:%2" filled with "id%2" gives "id%2:%2", and the
    // password would then replace both "%2".
    QTest::newRow("placeholders in the credentials stay as they are")
        << QByteArray("[Main]\nshopId=id%2\npassword=pw%1\n") << system << 120 << 120 << 300 << 2000
        << defaultHost << "RUB" << QByteArray("id%2:pw%1");
    QTest::newRow("currency with a comma")
        << QByteArray("[Main]\ncurrency=RUB,USD\n") << system << 120 << 120 << 300 << 2000
        << defaultHost << "RUB,USD" << QByteArray(":");
    // Base64 of long credentials must not be broken into lines.
    QTest::newRow("long credentials")
        << QByteArray("[Main]\nshopId=" + QByteArray(60, '7') + "\npassword=" + QByteArray(90, 'k')
                      + "\n")
        << system << 120 << 120 << 300 << 2000 << defaultHost << "RUB"
        << QByteArray(QByteArray(60, '7') + ':' + QByteArray(90, 'k'));

    // Non-ASCII credentials go out in the locale's 8-bit encoding, whether
    // the file holds them as QSettings writes them (\x escapes) or as the
    // bytes an administrator typed in that locale.
    const QByteArray magazinUtf8("\xd0\xbc\xd0\xb0\xd0\xb3");                       // "маг"
    const QByteArray parolUtf8("\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c"); // "пароль"
    const QByteArray magazinKoi8("\xcd\xc1\xc7");
    const QByteArray parolKoi8("\xd0\xc1\xd2\xcf\xcc\xd8");
    // The file itself is pure ASCII, as \x43c stands for the character U+043C. The same bytes can
    // thus serve both locales below, and only the encoding of the header differs.
    const QByteArray escaped("[Main]\nshopId=\\x43c\\x430\\x433\n"
                             "password=\\x43f\\x430\\x440\\x43e\\x43b\\x44c\n");
    QTest::newRow("non-ASCII, escaped, UTF-8 locale")
        << escaped << QByteArray("UTF-8") << 120 << 120 << 300 << 2000 << defaultHost << "RUB"
        << QByteArray(magazinUtf8 + ':' + parolUtf8);
    QTest::newRow("non-ASCII, escaped, KOI8-R locale")
        << escaped << QByteArray("KOI8-R") << 120 << 120 << 300 << 2000 << defaultHost << "RUB"
        << QByteArray(magazinKoi8 + ':' + parolKoi8);
    QTest::newRow("non-ASCII, typed in a UTF-8 locale")
        << QByteArray("[Main]\nshopId=" + magazinUtf8 + "\npassword=" + parolUtf8 + "\n")
        << QByteArray("UTF-8") << 120 << 120 << 300 << 2000 << defaultHost << "RUB"
        << QByteArray(magazinUtf8 + ':' + parolUtf8);
    // Here the codec works in both directions: it decodes the typed bytes and encodes the
    // credentials, so the same bytes come out again.
    QTest::newRow("non-ASCII, typed in a KOI8-R locale")
        << QByteArray("[Main]\nshopId=" + magazinKoi8 + "\npassword=" + parolKoi8 + "\n")
        << QByteArray("KOI8-R") << 120 << 120 << 300 << 2000 << defaultHost << "RUB"
        << QByteArray(magazinKoi8 + ':' + parolKoi8);
    // 0xfc and 0xdf do not form valid UTF-8 here, so reading the file as UTF-8 would lose them.
    QTest::newRow("Latin-1 password, Latin-1 locale")
        << QByteArray("[Main]\nshopId=1\npassword=gr\xfc\xdf\n") << QByteArray("ISO-8859-1") << 120
        << 120 << 300 << 2000 << defaultHost << "RUB" << QByteArray("1:gr\xfc\xdf");
}

// Runs once per row. A failed check returns from the function at once, which is why the shared
// state is undone before the comparisons or in cleanup.
void TestSettings::readSettings()
{
    QVERIFY(dir.isValid());
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, localeCodec);
    QFETCH(int, connectionTimeout);
    QFETCH(int, timeout);
    QFETCH(int, transactionTime);
    QFETCH(int, operationDelay);
    QFETCH(QString, host);
    QFETCH(QString, currency);
    QFETCH(QByteArray, credentials);

    if (!localeCodec.isEmpty()) {
        QTextCodec *codec = QTextCodec::codecForName(localeCodec);
        // Without this check an unknown codec name would pass a null pointer on, which selects the
        // system's codec, and the row would test the wrong locale.
        QVERIFY(codec);
        QTextCodec::setCodecForLocale(codec);
    }
    const QString path = file.isNull() ? dir.filePath(QStringLiteral("missing.conf")) : write(file);
    QVERIFY(!path.isEmpty());

    auto events = QSharedPointer<Log4Qt::ListAppender>::create();
    Log4Qt::LogManager::rootLogger()->addAppender(events);
    SettingsProbe probe;
    probe.init(path);
    // Detached before the first comparison, since a failing QCOMPARE returns and would leave the
    // appender on the root logger for later rows.
    Log4Qt::LogManager::rootLogger()->removeAppender(events);

    QCOMPARE(probe.connectionTimeout, connectionTimeout);
    QCOMPARE(probe.timeout, timeout);
    QCOMPARE(probe.transactionTime, transactionTime);
    QCOMPARE(probe.operationDelay, operationDelay);
    QCOMPARE(probe.host, host);
    QCOMPARE(probe.currency, currency);
    // With the size fixed at two, an additional header fails the row even if both known ones are
    // right.
    QCOMPARE(probe.headers.size(), 2);
    QCOMPARE(probe.headers.value(QStringLiteral("Authorization")), basic(credentials));
    QCOMPARE(probe.headers.value(QStringLiteral("Content-Type")),
             QStringLiteral("application/json"));
    // Reading settings writes nothing, so no credential can reach a log.
    QCOMPARE(events->list().size(), 0);
    // For the row without a file, init must not have created one.
    QVERIFY(!file.isNull() || !QFile::exists(path));
}

void TestSettings::cleanup()
{
    // A null codec brings back the system's own.
    QTextCodec::setCodecForLocale(nullptr);
}

void TestSettings::secondInitReadsAgain()
{
    const QString first = write("[Main]\nconnectionTimeout=1\ntimeout=2\ntransactionTime=3\n"
                                "operationDelay=4\nhost=https://first.example\ncurrency=EUR\n"
                                "shopId=first\npassword=one\n");
    // Leaves out five keys that the first file sets, so that values kept from the first call would
    // be noticed.
    const QString second = write("[Main]\ntimeout=20\nhost=https://second.example/\n"
                                 "shopId=second\n");
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    SettingsProbe probe;
    probe.init(first);
    QCOMPARE(probe.host, QStringLiteral("https://first.example"));

    // Every field and both headers come from the second file or the defaults.
    probe.init(second);
    // Kept values would show here as 1, 3 and 4 instead of the defaults.
    QCOMPARE(probe.connectionTimeout, 120);
    QCOMPARE(probe.timeout, 20);
    QCOMPARE(probe.transactionTime, 300);
    QCOMPARE(probe.operationDelay, 2000);
    QCOMPARE(probe.host, QStringLiteral("https://second.example"));
    QCOMPARE(probe.currency, QStringLiteral("RUB"));
    QCOMPARE(probe.headers.size(), 2);
    // The password is gone as well: "second:" and not "second:one".
    QCOMPARE(probe.headers.value(QStringLiteral("Authorization")), basic("second:"));

    // A missing file also resets the object to the defaults instead of leaving it as it was.
    probe.init(dir.filePath(QStringLiteral("missing.conf")));
    QCOMPARE(probe.timeout, 120);
    QCOMPARE(probe.host, defaultHost);
    QCOMPARE(probe.headers.value(QStringLiteral("Authorization")), basic(":"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
