/*
 * Counts each log event and adds up the message lengths.
 */
#include "countingappender.h"

#include <log4qt/loggingevent.h>

void CountingAppender::doAppend(const Log4Qt::LoggingEvent &event)
{
    ++count;
    length += event.message().size();
}
