/*
 * Stores events under one mutex, so that logging threads and a reader can share the list.
 */
#include <log4qt/varia/listappender.h>

#include <QMutexLocker>

namespace Log4Qt {

void ListAppender::doAppend(const LoggingEvent &event)
{
    QMutexLocker lock(&mMutex);
    mList.append(event);
}

QList<LoggingEvent> ListAppender::list() const
{
    QMutexLocker lock(&mMutex);
    return mList;
}

QList<LoggingEvent> ListAppender::clearList()
{
    QMutexLocker lock(&mMutex);
    QList<LoggingEvent> result;
    // Swapping under the lock loses no event between reading and clearing.
    result.swap(mList);
    return result;
}

} // namespace Log4Qt
