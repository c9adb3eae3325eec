#pragma once

#include <log4qt/appender.h>

#include <QList>
#include <QMutex>

namespace Log4Qt {

// Keeps every event it receives, so that a test can read what was logged.
class ListAppender : public Appender
{
public:
    void doAppend(const LoggingEvent &event) override;

    QList<LoggingEvent> list() const;
    // Returns the events received so far and forgets them.
    QList<LoggingEvent> clearList();

private:
    mutable QMutex mMutex;
    QList<LoggingEvent> mList;
};

} // namespace Log4Qt
