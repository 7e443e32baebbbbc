// How long a test waits for what it expects, and how long something took
// leaving out what a busy machine added.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>

// For a condition that comes at once, or within a second, on an idle machine:
// under the sanitizers on a fully loaded machine it may take many times
// longer, and a test that waits in vain only loses this time once.
constexpr int SoonMs = 30000;

// The receive time-out of the links in tests: far above what a reply takes on
// a loaded machine under the sanitizers, so only a unit that does not answer
// runs into it.
constexpr int LinkTestRecvTimeoutMs = 10000;

// How long the calling thread was ready to run but waited for a CPU, in ms.
inline qint64 RunQueueWaitMs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong() / 1000000;
}

// The same for all threads of this process, added up.
inline qint64 ProcessRunQueueWaitMs()
{
    const QString tasks = QStringLiteral("/proc/self/task");
    qint64 ns = 0;
    for (const QString &t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + '/' + t + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(1).toLongLong();
    }
    return ns / 1000000;
}

// Wall time less what the process's threads waited for a CPU meanwhile: for
// an upper bound that a fault (a wait of its own) exceeds, not a busy machine.
class WorkTimer {
public:
    void start()
    {
        m_queued = ProcessRunQueueWaitMs();
        m_clock.start();
    }
    qint64 elapsed() const
    {
        return m_clock.elapsed() - std::max<qint64>(0, ProcessRunQueueWaitMs() - m_queued);
    }

private:
    QElapsedTimer m_clock;
    qint64 m_queued = 0;
};
