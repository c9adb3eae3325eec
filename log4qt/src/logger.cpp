/*
 * Carries a message from log() to the appenders. The threshold is tested first, then one event
 * goes to the logger's own appenders and to the root's, with standard error as the fallback. The
 * mutex guards the level and the appender list, and is not held while appenders run.
 */
#include <log4qt/logger.h>
#include <log4qt/loggingevent.h>

#include <QDateTime>
#include <QMutexLocker>

#include <cstdio>

namespace Log4Qt {

QString LoggingEvent::loggename() const
{
    return mLogger ? mLogger->name() : QString();
}

void Logger::setLevel(Level level)
{
    QMutexLocker lock(&mMutex);
    mLevel = level;
}

Level Logger::level() const
{
    QMutexLocker lock(&mMutex);
    return mLevel;
}

void Logger::addAppender(const AppenderSharedPtr &appender)
{
    // dispatch() calls each entry without a null check, so null is kept out here.
    if (!appender)
        return;
    QMutexLocker lock(&mMutex);
    // An appender listed twice would receive each event twice.
    if (!mAppenders.contains(appender))
        mAppenders.append(appender);
}

void Logger::removeAppender(const AppenderSharedPtr &appender)
{
    QMutexLocker lock(&mMutex);
    mAppenders.removeAll(appender);
}

void Logger::removeAllAppenders()
{
    QMutexLocker lock(&mMutex);
    mAppenders.clear();
}

QList<AppenderSharedPtr> Logger::appenders() const
{
    QMutexLocker lock(&mMutex);
    return mAppenders;
}

// Hands the event to this logger's appenders; false when it has none.
bool Logger::dispatch(const LoggingEvent &event) const
{
    // Works on a copy, so an appender may log or change the list without deadlocking on the mutex.
    const QList<AppenderSharedPtr> targets = appenders();
    for (const AppenderSharedPtr &appender : targets)
        appender->doAppend(event);
    return !targets.isEmpty();
}

void Logger::log(Level level, const QString &message) const
{
    const Level threshold = this->level();
    if (threshold != Level::NULL_INT && level < threshold)
        return;
    const LoggingEvent event(this, level, message);
    bool delivered = dispatch(event);
    // The root's dispatch stands first, because || would skip it once delivered is true.
    if (mRoot && mRoot != this)
        delivered = mRoot->dispatch(event) || delivered;
    if (delivered)
        return;
    const QString line = QStringLiteral("%1 %2 %3 - %4\n")
                                 .arg(QDateTime::fromMSecsSinceEpoch(event.timeStamp())
                                              .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                      level.toString(), mName, message);
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace Log4Qt
