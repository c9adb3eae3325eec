#pragma once

#include <log4qt/appender.h>

#include <atomic>

// Takes every log line of the plug-in, as a host's file appender would, but
// keeps only a count: the lines are still formatted and delivered, and the
// benchmark's own output stays readable and its memory flat.
class CountingAppender : public Log4Qt::Appender
{
public:
    void doAppend(const Log4Qt::LoggingEvent &event) override;

    qint64 lines() const { return count.load(); }
    qint64 characters() const { return length.load(); }

private:
    std::atomic<qint64> count{0};
    std::atomic<qint64> length{0};
};
