#pragma once

#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/varia/listappender.h>

#include <QSharedPointer>
#include <QStringList>

// Collects what the REST client writes to "ykrestclient" while it lives.
class LogCapture
{
public:
    LogCapture()
        : appender(new Log4Qt::ListAppender)
    {
        Log4Qt::LogManager::logger(QStringLiteral("ykrestclient"))->addAppender(appender);
    }
    ~LogCapture()
    {
        Log4Qt::LogManager::logger(QStringLiteral("ykrestclient"))->removeAppender(appender);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Log4Qt::LoggingEvent> events() const { return appender->list(); }
    QStringList messages() const
    {
        QStringList result;
        for (const Log4Qt::LoggingEvent &event : appender->list())
            result << event.message();
        return result;
    }
    // Every line in one text, for checks that nothing secret got through.
    QString all() const { return messages().join(QLatin1Char('\n')); }
    void clear() { appender->clearList(); }

private:
    QSharedPointer<Log4Qt::ListAppender> appender;
};
