#pragma once

#include <log4qt/level.h>

#include <QDateTime>
#include <QString>

namespace Log4Qt {

class Logger;

// One event as a logger hands it to its appenders.
class LoggingEvent
{
public:
    LoggingEvent() = default;
    LoggingEvent(const Logger *logger, Level level, const QString &message)
        : mLogger(logger), mLevel(level), mMessage(message),
          mTimeStamp(QDateTime::currentMSecsSinceEpoch())
    {
    }

    const Logger *logger() const { return mLogger; }
    Level level() const { return mLevel; }
    QString message() const { return mMessage; }
    qint64 timeStamp() const { return mTimeStamp; }
    // The name of the logger that wrote the event.
    QString loggename() const;

private:
    const Logger *mLogger = nullptr;
    Level mLevel;
    QString mMessage;
    qint64 mTimeStamp = 0;
};

} // namespace Log4Qt
