#pragma once

#include <log4qt/loggingevent.h>

#include <QSharedPointer>

namespace Log4Qt {

// Receives the events of the loggers it is attached to.
class Appender
{
public:
    virtual ~Appender() = default;
    virtual void doAppend(const LoggingEvent &event) = 0;
};

// A shared appender. Like Log4Qt's own pointer it is implicitly made from a
// raw pointer, so `logger->addAppender(new ListAppender)` works; the logger
// then owns the appender together with everyone else who holds it.
template<class T>
class LogObjectPtr : public QSharedPointer<T>
{
public:
    LogObjectPtr() = default;
    LogObjectPtr(T *object) : QSharedPointer<T>(object) { }
    template<class X>
    LogObjectPtr(const QSharedPointer<X> &other) : QSharedPointer<T>(other) { }
};

using AppenderSharedPtr = LogObjectPtr<Appender>;

} // namespace Log4Qt
