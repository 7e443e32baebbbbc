#include "savelogth.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "measrecording.h"

namespace {
constexpr uint RecordingStackSize = 4 * 1024 * 1024;
constexpr int RecordingNice = 10;

// Threads not yet deleted. They are deleted only in the GUI thread, which is
// also the one that calls EndAll, so what EndAll copies stays valid.
QMutex ThreadsLock;
QSet<TSaveLogTH *> Threads;
bool Ending = false;
}

TSaveLogTH::TSaveLogTH(bool createSuspended, std::shared_ptr<TSaveSlot> slot,
                       std::function<void(TSaveSlot &)> writer, std::function<void()> finishedInGui)
    : m_slot(std::move(slot)), m_writer(std::move(writer)), m_finishedInGui(std::move(finishedInGui))
{
    setStackSize(RecordingStackSize);
    // The thread frees itself; nobody keeps a pointer to it.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    {
        QMutexLocker l(&ThreadsLock);
        Threads.insert(this);
    }
    if (!createSuspended)
        start();
}

void TSaveLogTH::run()
{
    // Below the GUI thread on a busy machine: the display and the event loop come first.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), RecordingNice);
    TSaveSlot &slot = *m_slot;
    if (m_writer)
        m_writer(slot);
    slot.ran = true;
    // Everything written to the slot above is visible to whoever sees busy clear.
    slot.busy.store(false, std::memory_order_release);
    if (m_finishedInGui) {
        QMutexLocker l(&ThreadsLock);
        if (!Ending) {
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, m_finishedInGui, Qt::QueuedConnection);
        }
    }
}

TSaveLogTH::~TSaveLogTH()
{
    QMutexLocker l(&ThreadsLock);
    Threads.remove(this);
}

bool TSaveLogTH::EndAll(int ms)
{
    QList<TSaveLogTH *> running;
    {
        QMutexLocker l(&ThreadsLock);
        Ending = true;
        running = Threads.values();
    }
    QDeadlineTimer deadline(ms);
    bool ended = true;
    // One never started counts as ended.
    for (TSaveLogTH *t : running)
        ended = t->wait(deadline) && ended;
    return ended;
}
