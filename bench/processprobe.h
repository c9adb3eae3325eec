#pragma once

#include <QtGlobal>

// Readings of this process's own resources, taken from the kernel and the C
// library between benchmark steps.
namespace ProcessProbe {

// The monotonic clock, in nanoseconds.
qint64 monotonicNs();
// CPU time (user + system) of the whole process, in microseconds
// (CLOCK_PROCESS_CPUTIME_ID: every thread, those that have ended included).
qint64 processCpuUs();
// CPU time (user + system) of the calling thread, in microseconds
// (CLOCK_THREAD_CPUTIME_ID).
qint64 threadCpuUs();
// Resident set size, in kilobytes ("VmRSS" of /proc/self/status).
qint64 residentKb();
// Bytes the heap has handed out and not yet taken back (mallinfo2), a finer
// sign of growth than the resident size, which the allocator rounds to pages.
qint64 heapInUseBytes();
// Open file descriptors (entries of /proc/self/fd).
int openDescriptors();
// Threads of the process ("Threads" of /proc/self/status).
int threads();

} // namespace ProcessProbe
