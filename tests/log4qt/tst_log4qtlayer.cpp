/*
 * Checks the logging calls against real loggers from the process-wide registry of LogManager. Most
 * tests attach a ListAppender, write through a logger and compare the captured events; the last
 * two redirect standard error to see what is printed, or not printed, without one. Loggers outlive
 * the test that fetched them, so a level or appender left behind would change the next test. Qt
 * Test runs cleanup() after each test function and data row to prevent that, and a new logger name
 * has to be added to its list.
 */
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/varia/listappender.h>

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using Log4Qt::Level;
using Log4Qt::ListAppender;
using Log4Qt::Logger;
using Log4Qt::LoggingEvent;
using Log4Qt::LogManager;

namespace {

// Runs write with standard error sent to a temporary file and returns what
// was written to it.
QByteArray captureStderr(const std::function<void()> &write)
{
    // The redirection works on the file descriptor, so output is caught whether it goes through
    // stdio or straight to descriptor 2. The file removes itself when the function returns.
    QTemporaryFile file;
    // The text is returned instead of an empty array because noDefaultOutputWithAppender() expects
    // empty output and would otherwise pass without having captured anything.
    if (!file.open())
        return QByteArray("cannot open a temporary file");
    // Text buffered before the switch would otherwise be flushed into the file and counted as
    // output of write.
    std::fflush(stderr);
    // dup2() closes the old descriptor 2, so the original stream must first be kept alive under
    // another number.
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    write();
    // Flushes while descriptor 2 still leads to the file; later, the buffered text would go to the
    // real standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its offset with the file, and the writes left it at their
    // end.
    file.seek(0);
    return file.readAll();
}

} // namespace

using Write = std::function<void(Logger *)>;
// Lets the function object travel inside a QVariant, which is how addColumn() and QFETCH hand over
// row data.
Q_DECLARE_METATYPE(Write)

// The subset of Log4Qt that the plug-in and its tests rely on: one logger per
// name, capture through ListAppender, placeholder filling, delivery to the
// root logger's appenders, the level threshold and the default output.
class TestLog4QtLayer : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void oneLoggerPerName();
    void listAppenderCapturesEvents();
    // Qt Test pairs the two by name: the _data function fills the table, then placeholders() runs
    // once per row.
    void placeholders_data();
    void placeholders();
    void rootAppendersReceiveChildEvents();
    void appenderAddedOnce();
    void levelThreshold();
    void defaultOutputFormat_data();
    void defaultOutputFormat();
    void noDefaultOutputWithAppender();
};

// Every test leaves the shared registry without appenders or levels.
void TestLog4QtLayer::cleanup()
{
    // An appender left on the root would also suppress the default output that
    // defaultOutputFormat() reads.
    LogManager::rootLogger()->removeAllAppenders();
    // The names used by the tests below. The root's level is not reset because no test here sets
    // it.
    for (const char *name : {"layertest", "layerchild", "layerstderr"}) {
        Logger *logger = LogManager::logger(QString::fromLatin1(name));
        logger->removeAllAppenders();
        logger->setLevel(Level::NULL_INT);
    }
}

void TestLog4QtLayer::oneLoggerPerName()
{
    Logger *first = LogManager::logger(QStringLiteral("layertest"));
    QVERIFY(first);
    QCOMPARE(first->name(), QStringLiteral("layertest"));
    // Pointers are compared, not names: an appender or level set through one lookup has to be in
    // effect for whoever looks the logger up again.
    QCOMPARE(LogManager::logger(QStringLiteral("layertest")), first);
    QVERIFY(LogManager::logger(QStringLiteral("layerchild")) != first);

    Logger *root = LogManager::rootLogger();
    QVERIFY(root);
    QVERIFY(root != first);
    QCOMPARE(LogManager::rootLogger(), root);
    // The name "root" and an empty name both lead to the root logger, so neither can serve as the
    // name of a separate one.
    QCOMPARE(LogManager::logger(QStringLiteral("root")), root);
    QCOMPARE(LogManager::logger(QString()), root);
}

void TestLog4QtLayer::listAppenderCapturesEvents()
{
    Logger *logger = LogManager::logger(QStringLiteral("layertest"));
    QSharedPointer<ListAppender> appender(new ListAppender);
    logger->addAppender(appender);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    logger->info(QStringLiteral("Оплата на сумму 1.00"));
    logger->error(QStringLiteral("Превышено время ожидания"));

    const QList<LoggingEvent> events = appender->list();
    QCOMPARE(events.size(), 2);
    // QCOMPARE needs operands of one type, hence the Level built around the constant.
    QCOMPARE(events.at(0).level(), Level(Level::INFO_INT));
    QCOMPARE(events.at(0).message(), QStringLiteral("Оплата на сумму 1.00"));
    QCOMPARE(events.at(0).loggename(), QStringLiteral("layertest"));
    QCOMPARE(events.at(0).logger(), logger);
    // Only a lower bound with a second of slack: the stamp has to be current, its precision is
    // checked in defaultOutputFormat().
    QVERIFY(events.at(0).timeStamp() >= before - 1000);
    QCOMPARE(events.at(1).level(), Level(Level::ERROR_INT));
    QCOMPARE(events.at(1).level().toString(), QStringLiteral("ERROR"));
    QCOMPARE(events.at(1).message(), QStringLiteral("Превышено время ожидания"));

    // clearList() hands back the events it removes, so the count is still 2 while the list is
    // empty afterwards.
    QCOMPARE(appender->clearList().size(), 2);
    QVERIFY(appender->list().isEmpty());

    // Through the raw-pointer form that Log4Qt code uses; the logger then
    // shares the appender's ownership.
    Logger *other = LogManager::logger(QStringLiteral("layerchild"));
    other->addAppender(new ListAppender);
    other->info(QStringLiteral("x"));
    // This copy of the shared pointer keeps the appender alive after removeAppender(), so its list
    // can still be read below.
    const Log4Qt::AppenderSharedPtr held = other->appenders().value(0);
    QVERIFY(held);
    other->removeAppender(held);
    QVERIFY(other->appenders().isEmpty());
    other->info(QStringLiteral("y"));
    // The list is a member of ListAppender, not of the base the pointer is typed for. The static
    // cast is right only because the appender was created as a ListAppender above.
    const auto *raw = static_cast<const ListAppender *>(held.data());
    // Still one event: "y" was written after the removal and must not arrive.
    QCOMPARE(raw->list().size(), 1);
    QCOMPARE(raw->list().at(0).message(), QStringLiteral("x"));
}

// Each row holds a logging call, the level and the finished text. Arguments are filled in one
// after another: for "%1 -> %2" with "x%2" and "y" the first step gives "x%2 -> %2", and the
// second replaces both marks, giving "xy -> y".
void TestLog4QtLayer::placeholders_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");

    const QString one = QStringLiteral("Сумма: %1");
    const QString two = QStringLiteral("%1 -> %2");
    // The lambdas capture by value because they run after this function has returned and its local
    // strings are gone.
    QTest::newRow("info, one text")
        << Write([=](Logger *l) { l->info(one, QStringLiteral("1.00")); }) << int(Level::INFO_INT)
        << QStringLiteral("Сумма: 1.00");
    QTest::newRow("info, two in order")
        << Write([=](Logger *l) { l->info(two, QStringLiteral("a"), QStringLiteral("b")); })
        << int(Level::INFO_INT) << QStringLiteral("a -> b");
    // A plain "%1" formats the number without digit grouping, so 12345 gets no separator.
    QTest::newRow("info, number") << Write([=](Logger *l) { l->info(one, 12345); })
                                  << int(Level::INFO_INT) << QStringLiteral("Сумма: 12345");
    QTest::newRow("error, two mixed")
        << Write([=](Logger *l) { l->error(two, 429, QStringLiteral("Too Many Requests")); })
        << int(Level::ERROR_INT) << QStringLiteral("429 -> Too Many Requests");
    // The number in the mark decides, not its position: "a" goes to %1 at the end and "b" to %2 at
    // the start.
    QTest::newRow("placeholders out of order") << Write([](Logger *l) {
        l->info(QStringLiteral("%2 %1"), QStringLiteral("a"), QStringLiteral("b"));
    }) << int(Level::INFO_INT) << QStringLiteral("b a");
    // One QString::arg per argument: a placeholder inside an argument is
    // filled by the next argument, as in Log4Qt.
    QTest::newRow("argument with a placeholder")
        << Write([=](Logger *l) { l->info(two, QStringLiteral("x%2"), QStringLiteral("y")); })
        << int(Level::INFO_INT) << QStringLiteral("xy -> y");
    // Without arguments the text passes unchanged, its "%1" included.
    QTest::newRow("no argument leaves %1")
        << Write([=](Logger *l) { l->info(one); }) << int(Level::INFO_INT) << one;
}

void TestLog4QtLayer::placeholders()
{
    QFETCH(Write, write);
    QFETCH(int, level);
    QFETCH(QString, message);
    Logger *logger = LogManager::logger(QStringLiteral("layertest"));
    QSharedPointer<ListAppender> appender(new ListAppender);
    logger->addAppender(appender);
    write(logger);
    const QList<LoggingEvent> events = appender->list();
    // One call, one event. The count also relies on cleanup() having detached the appender of the
    // previous row.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).level().toInt(), level);
    QCOMPARE(events.at(0).message(), message);
}

void TestLog4QtLayer::rootAppendersReceiveChildEvents()
{
    Logger *root = LogManager::rootLogger();
    Logger *child = LogManager::logger(QStringLiteral("layerchild"));
    QSharedPointer<ListAppender> atRoot(new ListAppender);
    QSharedPointer<ListAppender> atChild(new ListAppender);
    root->addAppender(atRoot);

    child->info(QStringLiteral("первое"));
    // The child has no appender of its own yet; the event climbs to the root and keeps the child's
    // name.
    QCOMPARE(atRoot->list().size(), 1);
    QCOMPARE(atRoot->list().at(0).loggename(), QStringLiteral("layerchild"));
    QCOMPARE(atRoot->list().at(0).message(), QStringLiteral("первое"));

    // With appenders at both, each receives the event once.
    child->addAppender(atChild);
    child->error(QStringLiteral("второе"));
    QCOMPARE(atRoot->list().size(), 2);
    QCOMPARE(atChild->list().size(), 1);
    QCOMPARE(atChild->list().at(0).message(), QStringLiteral("второе"));

    // The root's own events reach its appenders once.
    root->info(QStringLiteral("корень"));
    // Three at the root: two from the child and its own. The child's list stays at 1, since events
    // travel up to the root and not down.
    QCOMPARE(atRoot->list().size(), 3);
    QCOMPARE(atRoot->list().at(2).loggename(), QStringLiteral("root"));
    QCOMPARE(atChild->list().size(), 1);
}

void TestLog4QtLayer::appenderAddedOnce()
{
    Logger *logger = LogManager::logger(QStringLiteral("layertest"));
    QSharedPointer<ListAppender> appender(new ListAppender);
    logger->addAppender(appender);
    logger->addAppender(appender);
    // Adding the same pointer again is ignored; a second entry would deliver the event twice.
    QCOMPARE(logger->appenders().size(), 1);
    logger->info(QStringLiteral("once"));
    QCOMPARE(appender->list().size(), 1);
    // One removal is enough, although the appender was passed in twice.
    logger->removeAppender(appender);
    QVERIFY(logger->appenders().isEmpty());
}

// The list is never cleared, so the expected counts add up over the steps: 2, 3, 3, 4.
void TestLog4QtLayer::levelThreshold()
{
    Logger *logger = LogManager::logger(QStringLiteral("layertest"));
    QSharedPointer<ListAppender> appender(new ListAppender);
    logger->addAppender(appender);

    QCOMPARE(logger->level(), Level(Level::NULL_INT));
    logger->setLevel(Level::ERROR_INT);
    logger->info(QStringLiteral("dropped"));
    logger->error(QStringLiteral("kept"));
    logger->log(Level::FATAL_INT, QStringLiteral("above"));
    // ERROR equals the threshold and FATAL lies above it, so both pass; INFO is below and is
    // dropped.
    QCOMPARE(appender->list().size(), 2);
    QCOMPARE(appender->list().at(0).message(), QStringLiteral("kept"));

    logger->setLevel(Level::INFO_INT);
    logger->info(QStringLiteral("at the threshold"));
    logger->log(Level::DEBUG_INT, QStringLiteral("below"));
    QCOMPARE(appender->list().size(), 3);

    // OFF lies above the ordinary levels, so even an error is held back.
    logger->setLevel(Level::OFF_INT);
    logger->error(QStringLiteral("off"));
    QCOMPARE(appender->list().size(), 3);

    // NULL_INT means the logger has no threshold of its own; even TRACE then passes. cleanup()
    // relies on this to undo setLevel().
    logger->setLevel(Level::NULL_INT);
    logger->log(Level::TRACE_INT, QStringLiteral("everything"));
    QCOMPARE(appender->list().size(), 4);
}

void TestLog4QtLayer::defaultOutputFormat_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("levelName");
    QTest::newRow("info") << false << QStringLiteral("INFO");
    QTest::newRow("error") << true << QStringLiteral("ERROR");
}

void TestLog4QtLayer::defaultOutputFormat()
{
    QFETCH(bool, error);
    QFETCH(QString, levelName);
    Logger *logger = LogManager::logger(QStringLiteral("layerstderr"));
    // The bare percent sign at the end is not followed by a digit, so filling "%1" must leave it
    // alone.
    const QString message = QStringLiteral("Запрос: %1 - 100%");
    const QDateTime before = QDateTime::currentDateTime();
    const QByteArray output = captureStderr([&] {
        if (error)
            logger->error(message, QStringLiteral("POST"));
        else
            logger->info(message, QStringLiteral("POST"));
    });
    const QDateTime after = QDateTime::currentDateTime();

    const QString line = QString::fromUtf8(output);
    // Time, level, logger name and message. The message itself contains " - ", but level and name
    // cannot contain spaces, so the first separator after the name is the one that splits. The dot
    // does not match a newline, so a second line of text fails the match.
    const QRegularExpression format(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}) (\\S+) (\\S+) - (.*)\\n$"));
    const QRegularExpressionMatch match = format.match(line);
    // Shows the raw output on failure, including the text captureStderr() returns when it has no
    // file.
    QVERIFY2(match.hasMatch(), output.constData());
    QCOMPARE(match.captured(2), levelName);
    QCOMPARE(match.captured(3), QStringLiteral("layerstderr"));
    QCOMPARE(match.captured(4), QStringLiteral("Запрос: POST - 100%"));
    const QDateTime stamp
        = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // The pattern checks digits only and would accept month 99; the parsed date does not.
    QVERIFY(stamp.isValid());
    // Local time, to the millisecond.
    QVERIFY2(stamp >= before.addMSecs(-1) && stamp <= after.addMSecs(1),
             qPrintable(match.captured(1)));
}

void TestLog4QtLayer::noDefaultOutputWithAppender()
{
    Logger *logger = LogManager::logger(QStringLiteral("layerstderr"));
    QSharedPointer<ListAppender> appender(new ListAppender);

    logger->addAppender(appender);
    // An empty and a null QByteArray compare equal, so this holds for no output at all.
    QCOMPARE(captureStderr([&] { logger->info(QStringLiteral("own")); }), QByteArray());
    // Takes the logger's own appender off so that the next silence can only come from the root's.
    logger->removeAllAppenders();

    LogManager::rootLogger()->addAppender(appender);
    QCOMPARE(captureStderr([&] { logger->info(QStringLiteral("root")); }), QByteArray());
    // One event from each call: nothing was printed, yet nothing was lost.
    QCOMPARE(appender->list().size(), 2);

    // A dropped event writes nothing either.
    LogManager::rootLogger()->removeAllAppenders();
    // No appender is left anywhere now, so only the threshold can keep the message from being
    // printed.
    logger->setLevel(Level::ERROR_INT);
    QCOMPARE(captureStderr([&] { logger->info(QStringLiteral("dropped")); }), QByteArray());
}

// Runs without a QCoreApplication, as no test needs an event loop. The .moc file is included
// because the Q_OBJECT class is declared in this source file.
QTEST_APPLESS_MAIN(TestLog4QtLayer)
#include "tst_log4qtlayer.moc"
