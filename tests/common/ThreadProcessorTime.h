#pragma once

#include <QtGlobal>

#include <ctime>

// Processor time the calling thread has used, in ns: what other threads and programs do does not
// count, so a busy machine cannot stretch it the way it stretches the clock on the wall.
inline qint64 threadProcessorNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
