#pragma once

#include <log4qt/appender.h>
#include <log4qt/level.h>

#include <QList>
#include <QMutex>
#include <QString>

#include <utility>

namespace Log4Qt {

class LogManager;

// A named logger. Loggers belong to the LogManager and live until the process
// ends; callers keep plain pointers to them and never delete them.
//
// An event goes to the logger's own appenders and then to the root logger's.
// When neither has an appender, it is written to standard error as
// "<yyyy-MM-dd hh:mm:ss.zzz> <LEVEL> <logger name> - <message>".
class Logger
{
public:
    QString name() const { return mName; }

    // The threshold: events below it are dropped. NULL_INT (the default)
    // lets every event through.
    void setLevel(Level level);
    Level level() const;

    void addAppender(const AppenderSharedPtr &appender);
    void removeAppender(const AppenderSharedPtr &appender);
    void removeAllAppenders();
    QList<AppenderSharedPtr> appenders() const;

    void info(const QString &message) const { log(Level::INFO_INT, message); }
    void error(const QString &message) const { log(Level::ERROR_INT, message); }

    // Fill the placeholders %1, %2, ... one argument at a time by QString::arg.
    template<typename T, typename... Ts>
    void info(const QString &message, T &&t, Ts &&...ts) const
    {
        info(message.arg(std::forward<T>(t)), std::forward<Ts>(ts)...);
    }
    template<typename T, typename... Ts>
    void error(const QString &message, T &&t, Ts &&...ts) const
    {
        error(message.arg(std::forward<T>(t)), std::forward<Ts>(ts)...);
    }

    void log(Level level, const QString &message) const;

private:
    friend class LogManager;
    explicit Logger(const QString &name, Logger *root) : mName(name), mRoot(root) { }
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;
    ~Logger() = default;

    bool dispatch(const LoggingEvent &event) const;

    const QString mName;
    Logger *const mRoot;
    mutable QMutex mMutex;
    Level mLevel;
    QList<AppenderSharedPtr> mAppenders;
};

} // namespace Log4Qt
