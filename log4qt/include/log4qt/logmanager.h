#pragma once

#include <log4qt/logger.h>

#include <QString>

namespace Log4Qt {

// The registry of loggers: one logger per name for the whole process.
class LogManager
{
public:
    static Logger *logger(const QString &name);
    static Logger *rootLogger();
};

} // namespace Log4Qt
