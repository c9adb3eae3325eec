#include "processprobe.h"

#include <QDir>
#include <QFile>

#include <malloc.h>
#include <time.h>

namespace {

// CPU clocks rather than getrusage(): they read the scheduler's exact
// run time, where getrusage() splits and smooths it at tick granularity and
// jitters by a millisecond or so between two close readings.
qint64 cpuUs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The number after "<key>:" in /proc/self/status.
qint64 statusField(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            QByteArray value = line.mid(prefix.size()).trimmed();
            const int space = value.indexOf(' ');
            if (space > 0)
                value.truncate(space);
            return value.toLongLong();
        }
    }
    return -1;
}

} // namespace

namespace ProcessProbe {

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 processCpuUs()
{
    return cpuUs(CLOCK_PROCESS_CPUTIME_ID);
}

qint64 threadCpuUs()
{
    return cpuUs(CLOCK_THREAD_CPUTIME_ID);
}

qint64 residentKb()
{
    return statusField("VmRSS");
}

qint64 heapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

int openDescriptors()
{
    // The listing itself holds one descriptor while it reads.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   .size())
        - 1;
}

int threads()
{
    return int(statusField("Threads"));
}

} // namespace ProcessProbe
