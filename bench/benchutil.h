// Small helpers the in-process benchmarks share.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <sys/resource.h>

// CPU time of the whole process so far (user and system), in seconds.
inline double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until cond holds; false after ms milliseconds.
inline bool SpinUntil(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
