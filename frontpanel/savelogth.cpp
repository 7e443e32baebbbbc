#include "savelogth.h"

#include <QCoreApplication>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "measrecording.h"

namespace {
constexpr uint RecordingStackSize = 4 * 1024 * 1024;
constexpr int RecordingNice = 10;
}

TSaveLogTH::TSaveLogTH(bool createSuspended, std::shared_ptr<TSaveSlot> slot,
                       std::function<void(TSaveSlot &)> writer, std::function<void()> finishedInGui)
    : m_slot(std::move(slot)), m_writer(std::move(writer)), m_finishedInGui(std::move(finishedInGui))
{
    setStackSize(RecordingStackSize);
    // The thread frees itself; nobody keeps a pointer to it.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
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
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, m_finishedInGui, Qt::QueuedConnection);
    }
}
