/*
 * Checks what an Interface object builds without sending anything: request bodies, addresses,
 * keys, answers and clock readings. Each test gets its object from makeInterface, which writes the
 * wanted settings to an INI file and passes the path to init, then calls a builder and compares
 * the whole result with a literal. The table tests feed one check with rows from their "_data"
 * slot. The tests share just the temporary directory and a file counter, so they don't depend on
 * each other's order.
 */
#include <interface.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <time.h>

// The builders of the service client: request bodies, endpoint and status
// addresses, idempotence keys, the answer and the clock. The settings reach
// the object the way they do in the plug-in, through init with a file.
class TestInterfaceBodies : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: the one ending in "_data" fills a table first, then the test
    // runs once for each row. Renaming one without the other breaks the pair, and QFETCH then
    // finds no data.
    void amountText_data();
    void amountText();
    void paymentBodyShape();
    void emptyCodeAndIdentifier();
    void metadata_data();
    void metadata();
    void metadataIsNotLimitedInCount();
    void operationUrl_data();
    void operationUrl();
    void statusUrl_data();
    void statusUrl();
    void statusUrlStaysUnderEndpoint_data();
    void statusUrlStaysUnderEndpoint();
    void uuidKeys();
    void answer_data();
    void answer();
    void clockIsMonotonic();

private:
    // An Interface initialised from an INI file holding the given [Main] keys.
    QSharedPointer<Interface> makeInterface(const QMap<QString, QString> &mainKeys);

    // Removed with its contents when the test object is destroyed, so a settings file outlives the
    // Interface that was initialised from it.
    QTemporaryDir dir;
    // Raised before use, so the files are settings1.conf, settings2.conf and so on. No two objects
    // share a path, and one test's keys can't reach another test's object.
    int fileNumber = 0;
};

// An empty map still gives a file with the section header, so the object then runs on its
// defaults. The caller holds the first reference, and the object is deleted when the last one
// goes.
QSharedPointer<Interface> TestInterfaceBodies::makeInterface(const QMap<QString, QString> &mainKeys)
{
    const QString path = dir.filePath(QStringLiteral("settings%1.conf").arg(++fileNumber));
    QFile file(path);
    // QVERIFY returns without a value on failure and so can't be used in a function that returns a
    // pointer. qFatal ends the whole run instead of letting a test go on with default settings.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the settings file");
    // Keys and values go in as they are, with no INI quoting or escaping. A value with characters
    // that have a meaning in the INI format would need quoting added here first.
    QByteArray text = "[Main]\n";
    for (auto it = mainKeys.cbegin(); it != mainKeys.cend(); ++it)
        text += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    file.write(text);
    // Closing flushes the buffered text. Without it init could read an empty or partial file.
    file.close();

    QSharedPointer<Interface> object(new Interface);
    object->init(path);
    return object;
}

// The request's sum is a whole number of hundredths, and the service gets a text with exactly two
// decimals. For 5 the whole part is 0 and the rest is padded to "05", which gives "0.05" and not
// "0.5".
void TestInterfaceBodies::amountText_data()
{
    QTest::addColumn<int>("sum");
    QTest::addColumn<QString>("value");

    QTest::newRow("zero") << 0 << "0.00";
    QTest::newRow("five kopecks") << 5 << "0.05";
    QTest::newRow("ten") << 10 << "0.10";
    QTest::newRow("ordinary") << 12345 << "123.45";
    QTest::newRow("negative") << -250 << "-2.50";
    // Plain division loses the sign here: -1 / 100 is 0, and 0 has no minus. The sign has to be
    // taken from the sum itself.
    QTest::newRow("one negative kopeck") << -1 << "-0.01";
    // Negating INT_MIN overflows int, since 2147483648 is one more than INT_MAX. The row fails if
    // the digits are made from a negated int.
    QTest::newRow("INT_MIN") << INT_MIN << "-21474836.48";
    QTest::newRow("INT_MAX") << INT_MAX << "21474836.47";
}

// The same amount object in both bodies, with the configured currency.
void TestInterfaceBodies::amountText()
{
    QFETCH(int, sum);
    QFETCH(QString, value);

    // The default currency is RUB, as paymentBodyShape shows, so a different one here proves that
    // the setting reaches the body.
    const auto object = makeInterface({{QStringLiteral("currency"), QStringLiteral("USD")}});
    PaymentProcessingRequest request;
    request.sum = sum;

    // The whole map is compared, so an extra member in the amount fails the test just as a wrong
    // value does.
    const QVariantMap expected{{QStringLiteral("value"), value},
                               {QStringLiteral("currency"), QStringLiteral("USD")}};
    QCOMPARE(object->createPayment(request).value(QStringLiteral("amount")).toMap(), expected);
    QCOMPARE(object->createRefund(request).value(QStringLiteral("amount")).toMap(), expected);
}

// Exactly five members, whatever the request's type, and the JSON text that
// goes over the wire lists them in key order.
void TestInterfaceBodies::paymentBodyShape()
{
    const auto object = makeInterface({});
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    request.sum = 100;
    request.qrCode = QStringLiteral("134567890123456789");
    // createPayment must leave this out, while createRefund below sends it as "payment_id". The
    // exact key list of the payment body catches a leak.
    request.rrn = QStringLiteral("ignored-by-payments");

    const QVariantMap body = object->createPayment(request);
    // A QVariantMap keeps its keys sorted, so this list is alphabetical whatever order the builder
    // inserts them in.
    QCOMPARE(body.keys(),
             (QStringList{QStringLiteral("amount"), QStringLiteral("capture"),
                          QStringLiteral("confirmation"), QStringLiteral("metadata"),
                          QStringLiteral("payment_method_data")}));
    // The text also pins the JSON types, which the map comparison doesn't show: "capture" is a
    // bare true, the amount's value is quoted, and empty metadata is sent as {} and not left out.
    QCOMPARE(QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact),
             QByteArray("{\"amount\":{\"currency\":\"RUB\",\"value\":\"1.00\"},\"capture\":true,"
                        "\"confirmation\":{\"type\":\"external\"},\"metadata\":{},"
                        "\"payment_method_data\":{\"auth_code\":\"134567890123456789\","
                        "\"type\":\"wechat\"}}"));

    // The caller picks the operation by calling createPayment or createRefund. The type in the
    // request changes neither body, so each builder is tried with both types.
    request.type = PaymentProcessingRequest::Return;
    QCOMPARE(object->createPayment(request), body);

    const QVariantMap refund = object->createRefund(request);
    QCOMPARE(refund.keys(), (QStringList{QStringLiteral("amount"), QStringLiteral("payment_id")}));
    QCOMPARE(refund.value(QStringLiteral("payment_id")).toString(),
             QStringLiteral("ignored-by-payments"));
    request.type = PaymentProcessingRequest::Sale;
    QCOMPARE(object->createRefund(request), refund);
}

// A default request has no scanned code and no identifier. Both members must still be in the
// bodies as empty texts.
void TestInterfaceBodies::emptyCodeAndIdentifier()
{
    const auto object = makeInterface({});
    const PaymentProcessingRequest request;

    const QVariant code = object->createPayment(request)
                              .value(QStringLiteral("payment_method_data"))
                              .toMap()
                              .value(QStringLiteral("auth_code"));
    // The type check is what tells an empty text from a missing member: value() gives an invalid
    // variant for an absent key, and that also reads as an empty string.
    QCOMPARE(code.type(), QVariant::String);
    QCOMPARE(code.toString(), QString());

    const QVariant id = object->createRefund(request).value(QStringLiteral("payment_id"));
    QCOMPARE(id.type(), QVariant::String);
    QCOMPARE(id.toString(), QString());
}

// The limits the rows probe are 16 characters for a key and 512 for a value. Anything longer is
// cut to the limit and not rejected, and each limit has a row that just fits.
void TestInterfaceBodies::metadata_data()
{
    QTest::addColumn<QVariantMap>("metadata");
    QTest::addColumn<QVariantMap>("expected");

    const QString key16 = QStringLiteral("abcdefghijklmnop");
    const QString long600 = QString(600, QLatin1Char('x'));

    QTest::newRow("none") << QVariantMap() << QVariantMap();
    QTest::newRow("short kept") << QVariantMap{{QStringLiteral("order"), QStringLiteral("A-17")}}
                                << QVariantMap{{QStringLiteral("order"), QStringLiteral("A-17")}};
    QTest::newRow("key of 16 kept")
        << QVariantMap{{key16, QStringLiteral("v")}} << QVariantMap{{key16, QStringLiteral("v")}};
    QTest::newRow("key of 20 cut")
        << QVariantMap{{key16 + QStringLiteral("qrst"), QStringLiteral("v")}}
        << QVariantMap{{key16, QStringLiteral("v")}};
    QTest::newRow("value of 600 cut") << QVariantMap{{QStringLiteral("k"), long600}}
                                      << QVariantMap{{QStringLiteral("k"), long600.left(512)}};
    QTest::newRow("value of 512 kept") << QVariantMap{{QStringLiteral("k"), long600.left(512)}}
                                       << QVariantMap{{QStringLiteral("k"), long600.left(512)}};
    // All three keys shorten to the same 16 letters. The source map is walked in key order, so the
    // bare key comes first, then the one ending in 1, then the one ending in 2, and each
    // overwrites the one before. "second" is left, although it is listed first here.
    QTest::newRow("collision: later key wins")
        << QVariantMap{{key16 + QStringLiteral("2"), QStringLiteral("second")},
                       {key16 + QStringLiteral("1"), QStringLiteral("first")},
                       {key16, QStringLiteral("plain")}}
        << QVariantMap{{key16, QStringLiteral("second")}};
    // The texts are those of the variant's own conversion, so 1.5 has no padding and true becomes
    // the word "true".
    QTest::newRow("numbers as text")
        << QVariantMap{{QStringLiteral("int"), 42},
                       {QStringLiteral("negative"), -7},
                       {QStringLiteral("double"), 1.5},
                       {QStringLiteral("bool"), true}}
        << QVariantMap{{QStringLiteral("int"), QStringLiteral("42")},
                       {QStringLiteral("negative"), QStringLiteral("-7")},
                       {QStringLiteral("double"), QStringLiteral("1.5")},
                       {QStringLiteral("bool"), QStringLiteral("true")}};
    // These have no text form, so the conversion gives an empty string. The key is kept with that
    // empty value and not dropped.
    QTest::newRow("map, list and invalid as empty text")
        << QVariantMap{{QStringLiteral("map"), QVariantMap{{QStringLiteral("a"), 1}}},
                       {QStringLiteral("list"),
                        QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                       {QStringLiteral("invalid"), QVariant()},
                       {QStringLiteral("empty"), QString()}}
        << QVariantMap{{QStringLiteral("map"), QString()},
                       {QStringLiteral("list"), QString()},
                       {QStringLiteral("invalid"), QString()},
                       {QStringLiteral("empty"), QString()}};
    // The variant's own conversion: a list of one text reads as that text.
    QTest::newRow("list of one text")
        << QVariantMap{{QStringLiteral("list"), QStringList{QStringLiteral("a")}}}
        << QVariantMap{{QStringLiteral("list"), QStringLiteral("a")}};
    // Each of these letters takes two bytes in UTF-8. A cut by bytes would leave 8 letters of the
    // key and 256 of the value, where 16 and 512 are expected.
    QTest::newRow("Cyrillic cut by characters")
        << QVariantMap{{QString(20, QChar(0x0436)), QString(600, QChar(0x0451))}}
        << QVariantMap{{QString(16, QChar(0x0436)), QString(512, QChar(0x0451))}};
}

// Every value is a text; "metadata" is present even when empty.
void TestInterfaceBodies::metadata()
{
    QFETCH(QVariantMap, metadata);
    QFETCH(QVariantMap, expected);

    const auto object = makeInterface({});
    PaymentProcessingRequest request;
    request.metadata = metadata;

    const QVariantMap body = object->createPayment(request);
    QVERIFY(body.contains(QStringLiteral("metadata")));
    const QVariant sent = body.value(QStringLiteral("metadata"));
    QCOMPARE(sent.type(), QVariant::Map);
    const QVariantMap map = sent.toMap();
    QCOMPARE(map, expected);
    // Comparing variants may convert between types, so the number 42 could pass for the text "42"
    // in the map comparison above. Checking the stored type closes that gap.
    for (const QVariant &value : map)
        QCOMPARE(value.type(), QVariant::String);
}

// The size limits apply to each entry, not to the number of entries: 300 go in and 300 must come
// out.
void TestInterfaceBodies::metadataIsNotLimitedInCount()
{
    const auto object = makeInterface({});
    PaymentProcessingRequest request;
    // The number is padded to three digits, so 7 gives "key007". All the keys are six characters
    // long and different, well under the 16-character cut, so no two can merge and lower the
    // count.
    for (int i = 0; i < 300; ++i)
        request.metadata.insert(QStringLiteral("key%1").arg(i, 3, 10, QLatin1Char('0')), i);

    const QVariantMap map = object->createPayment(request).value(QStringLiteral("metadata")).toMap();
    QCOMPARE(map.size(), 300);
    QCOMPARE(map.value(QStringLiteral("key299")).toString(), QStringLiteral("299"));
}

// The address is the configured host, less one trailing slash, plus a path chosen by the method.
// Method 0 gives payments, and the other values tried here all give refunds.
void TestInterfaceBodies::operationUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("expected");

    const QString api = QStringLiteral("https://127.0.0.1:8443/api/v3");
    QTest::newRow("payments") << api << 0 << api + QStringLiteral("/payments");
    QTest::newRow("refunds") << api << 1 << api + QStringLiteral("/refunds");
    QTest::newRow("unknown 2 is refunds") << api << 2 << api + QStringLiteral("/refunds");
    QTest::newRow("unknown -1 is refunds") << api << -1 << api + QStringLiteral("/refunds");
    QTest::newRow("trailing slash removed")
        << api + QStringLiteral("/") << 0 << api + QStringLiteral("/payments");
    // Just one slash is taken off: "v3//" becomes "v3/", and adding "/refunds" gives
    // "v3//refunds".
    QTest::newRow("second slash stays")
        << api + QStringLiteral("//") << 1 << api + QStringLiteral("//refunds");
    QTest::newRow("default host") << QString() << 0
                                  << QStringLiteral("https://payment.yandex.net/api/v3/payments");
}

void TestInterfaceBodies::operationUrl()
{
    QFETCH(QString, host);
    QFETCH(int, method);
    QFETCH(QString, expected);

    QMap<QString, QString> keys;
    // An empty host in the table means that the key is left out of the file, which brings in the
    // built-in address. Writing "host=" would test a different case.
    if (!host.isEmpty())
        keys.insert(QStringLiteral("host"), host);
    const auto object = makeInterface(keys);
    // The cast lets a row pass a number that names no method, such as 2 or -1, to see which branch
    // it falls into.
    const QUrl url = object->getOperationUrl(static_cast<Interface::Method>(method));
    QVERIFY(url.isValid());
    QCOMPARE(url.toString(), expected);
}

// The identifier is percent-encoded and added as one path segment. Letters, digits and hyphens
// pass unchanged, while characters with a meaning in an address are escaped: "a/b" becomes
// "a%2Fb".
void TestInterfaceBodies::statusUrl_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");

    const QString endpoint = QStringLiteral("https://127.0.0.1:8443/api/v3/payments");
    QTest::newRow("service identifier")
        << QStringLiteral("2a1b7e5c-000f-5000-9000-1b68e7b15f3f")
        << endpoint + QStringLiteral("/2a1b7e5c-000f-5000-9000-1b68e7b15f3f");
    QTest::newRow("letters digits hyphens")
        << QStringLiteral("AbC-09-z") << endpoint + QStringLiteral("/AbC-09-z");
    // With no identifier the address is still valid and ends in the slash that would have come
    // before it.
    QTest::newRow("empty") << QString() << endpoint + QStringLiteral("/");
    QTest::newRow("slash") << QStringLiteral("a/b") << endpoint + QStringLiteral("/a%2Fb");
    QTest::newRow("query") << QStringLiteral("a?x=1") << endpoint + QStringLiteral("/a%3Fx%3D1");
    QTest::newRow("fragment") << QStringLiteral("a#b") << endpoint + QStringLiteral("/a%23b");
    // Escaping leaves dots alone, and a parser treats "%2E%2E" as ".." too. So the dots become %2E
    // and their percent signs are escaped again as %25, giving "%252E%252E", which no longer means
    // the parent directory.
    QTest::newRow("parent") << QStringLiteral("..") << endpoint + QStringLiteral("/%252E%252E");
    QTest::newRow("self") << QStringLiteral(".") << endpoint + QStringLiteral("/%252E");
}

// Addresses as they go over the wire (fully encoded).
void TestInterfaceBodies::statusUrl()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);

    // The host ends in a slash while the expected addresses have a single one before "payments",
    // so the trimming done for the endpoint carries over to the status address.
    const auto object = makeInterface(
        {{QStringLiteral("host"), QStringLiteral("https://127.0.0.1:8443/api/v3/")}});
    const QUrl endpoint = object->getOperationUrl(Interface::Payment);
    const QUrl url = object->getStatusUrl(endpoint, id);
    QVERIFY(url.isValid());
    // toString() may show some escapes decoded. toEncoded() gives the bytes that are really sent,
    // so an escape that got lost is visible here.
    QCOMPARE(QString::fromLatin1(url.toEncoded()), expected);
}

void TestInterfaceBodies::statusUrlStaysUnderEndpoint_data()
{
    QTest::addColumn<QString>("id");
    // True when decoding the segment once gives the identifier back. The two dot rows are false
    // because of their double escaping: "%252E%252E" decodes once to "%2E%2E", not to "..".
    QTest::addColumn<bool>("keptAsIs");

    QTest::newRow("plain") << QStringLiteral("2a1b-000f") << true;
    QTest::newRow("parent") << QStringLiteral("..") << false;
    QTest::newRow("self") << QStringLiteral(".") << false;
    // Three dots are an ordinary name in a path, so they need no special treatment.
    QTest::newRow("three dots") << QStringLiteral("...") << true;
    QTest::newRow("up and over") << QStringLiteral("../refunds/xyz") << true;
    QTest::newRow("up twice") << QStringLiteral("../../../other") << true;
    // Resolved as a relative reference, this would replace the endpoint's whole path, and the next
    // row would replace the host as well. Both hold only if the identifier is escaped before it
    // joins the address.
    QTest::newRow("absolute path") << QStringLiteral("/etc/passwd") << true;
    QTest::newRow("other host") << QStringLiteral("//evil.example/x") << true;
    QTest::newRow("full address") << QStringLiteral("https://evil.example/x") << true;
    QTest::newRow("query") << QStringLiteral("x?redirect=https://evil.example") << true;
    QTest::newRow("fragment") << QStringLiteral("x#y") << true;
    // The percent signs are escaped, so this ends up as the same segment as the ".." row, but here
    // one decoding does give the identifier back.
    QTest::newRow("encoded parent") << QStringLiteral("%2E%2E") << true;
    QTest::newRow("encoded slash") << QStringLiteral("a%2F..%2Fb") << true;
    QTest::newRow("backslash") << QStringLiteral("..\\..\\x") << true;
    QTest::newRow("space and Cyrillic") << QStringLiteral("платёж 1") << true;
    QTest::newRow("at sign") << QStringLiteral("user@evil.example") << true;
}

// Whatever the service sends as "id", the poll goes to the same scheme, host
// and port, to the endpoint path plus exactly one segment that is no dot
// segment, with no query or fragment.
void TestInterfaceBodies::statusUrlStaysUnderEndpoint()
{
    QFETCH(QString, id);
    QFETCH(bool, keptAsIs);

    const auto object = makeInterface(
        {{QStringLiteral("host"), QStringLiteral("https://127.0.0.1:8443/api/v3")}});
    const QUrl endpoint = object->getOperationUrl(Interface::Refund);
    const QUrl url = object->getStatusUrl(endpoint, id);

    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), endpoint.scheme());
    QCOMPARE(url.host(), endpoint.host());
    QCOMPARE(url.port(), endpoint.port());
    // An "@" in the identifier must stay inside the path and not turn what stands before it into a
    // user name.
    QCOMPARE(url.userInfo(), QString());
    QVERIFY(!url.hasQuery());
    QVERIFY(!url.hasFragment());

    const QString prefix = endpoint.path() + QLatin1Char('/');
    // path() decodes by default and would turn "%2F" back into a slash. An escaped slash would
    // then look like a separator and fail the single-segment check below.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    QVERIFY2(encodedPath.startsWith(prefix), qPrintable(encodedPath));
    const QString segment = encodedPath.mid(prefix.size());
    QVERIFY2(!segment.contains(QLatin1Char('/')), qPrintable(segment));
    QVERIFY(!segment.isEmpty());
    const QString decoded = QUrl::fromPercentEncoding(segment.toLatin1());
    QVERIFY(decoded != QLatin1String(".") && decoded != QLatin1String(".."));
    // Normalising removes "." and ".." segments, so an unchanged address proves that nothing on
    // the way can shorten the path.
    QCOMPARE(url.adjusted(QUrl::NormalizePathSegments), url);
    if (keptAsIs)
        QCOMPARE(decoded, id);
}

// A key that came up twice would let an idempotent service take a new operation for a repeat of an
// old one. The test checks both the form and that 1000 keys in a row differ.
void TestInterfaceBodies::uuidKeys()
{
    const auto object = makeInterface({});
    // This is the form of a random (version 4) UUID in lower case with braces: the third group
    // starts with 4, and the fourth with 8, 9, a or b.
    const QRegularExpression form(QStringLiteral(
        "^\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString key = object->getUuid();
        // 32 hexadecimal digits, 4 hyphens and 2 braces.
        QCOMPARE(key.size(), 38);
        QVERIFY2(form.match(key).hasMatch(), qPrintable(key));
        seen.insert(key);
    }
    // A set drops duplicates, so a single repeated key would leave fewer than 1000 entries.
    QCOMPARE(seen.size(), 1000);
}

void TestInterfaceBodies::answer_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("messageKey");
    QTest::addColumn<double>("sum");
    QTest::addColumn<QString>("rrn");

    const QVariantMap amount{{QStringLiteral("value"), QStringLiteral("123.45")},
                             {QStringLiteral("currency"), QStringLiteral("RUB")}};
    QTest::newRow("success") << true
                             << QVariantMap{{QStringLiteral("id"), QStringLiteral("2a1b-000f")},
                                            {QStringLiteral("status"), QStringLiteral("succeeded")},
                                            {QStringLiteral("amount"), amount}}
                             << QString() << 123.45 << QStringLiteral("2a1b-000f");
    // A success stays a success when the reply lacks a field: without an amount the sum is 0, and
    // without an identifier, in the next row, the RRN is empty.
    QTest::newRow("success without amount")
        << true
        << QVariantMap{{QStringLiteral("id"), QStringLiteral("x")},
                       {QStringLiteral("status"), QStringLiteral("succeeded")}}
        << QString() << 0.0 << QStringLiteral("x");
    QTest::newRow("success without id")
        << true
        << QVariantMap{{QStringLiteral("status"), QStringLiteral("succeeded")},
                       {QStringLiteral("amount"), amount}}
        << QString() << 123.45 << QString();
    QTest::newRow("failure") << false << QVariantMap()
                             << QStringLiteral("yandexKassaGetStatusError") << 0.0 << QString();
}

// The service's "id" comes out as the answer's RRN. That is the same value createRefund sends as
// "payment_id", so losing it here would leave a later refund without its payment.
void TestInterfaceBodies::answer()
{
    QFETCH(bool, success);
    QFETCH(QVariantMap, data);
    QFETCH(QString, messageKey);
    QFETCH(double, sum);
    QFETCH(QString, rrn);

    const auto object = makeInterface({});
    Interface::ResponseResult result;
    result.success = success;
    result.data = data;
    // Without a key the message keeps its default value, and the comparison below then expects
    // that default in the answer.
    if (!messageKey.isEmpty())
        result.message = tr::Tr(messageKey, QStringLiteral("Текст"));

    const PaymentProcessingAnswer answer = object->createAnswer(result);
    QCOMPARE(answer.isSuccess(), success);
    QCOMPARE(answer.getStatus(),
             success ? PaymentProcessingAnswer::Success : PaymentProcessingAnswer::Failure);
    QCOMPARE(answer.getMessage(), result.message);
    // The service's text "123.45" becomes a number in whole currency units, whereas a request's
    // sum counts hundredths.
    QCOMPARE(answer.getSum(), sum);
    QCOMPARE(answer.getRRN(), rrn);
    // The payment method and the code don't depend on the outcome: the failure row expects the
    // same two values.
    QCOMPARE(answer.getPaymentMethod(), ElectronicPaymentMethod);
    QCOMPARE(answer.getCode(), 0);
}

// Deadlines must not jump with the wall clock: the readings are those of
// CLOCK_MONOTONIC.
void TestInterfaceBodies::clockIsMonotonic()
{
    const auto object = makeInterface({});
    timespec before{};
    // The reading under test is taken between two direct ones and must lie between them. A wall
    // clock counts from another starting point, so its value would fall outside.
    clock_gettime(CLOCK_MONOTONIC, &before);
    const timespec reading = object->getCurrentTime();
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);

    // The seconds are widened before the multiplication, because with a 32-bit time_t even 3 s
    // times 1000000000 would overflow. Equal readings are allowed, since two calls can fall on the
    // same tick.
    const auto ns = [](const timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    QVERIFY(ns(before) <= ns(reading));
    QVERIFY(ns(reading) <= ns(after));
}

// Runs on QCoreApplication, so no display is needed. The generated moc file is included below
// because a Q_OBJECT class defined in a source file has its meta-object code compiled with it.
QTEST_GUILESS_MAIN(TestInterfaceBodies)
#include "tst_interfacebodies.moc"
