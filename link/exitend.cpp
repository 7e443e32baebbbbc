#include "exitend.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> Armed{false};
std::atomic<bool> Gone{false};

// Never freed: the exit handlers read it after every destructor of a static
// registered later has run.
std::function<void()> &ArmedEnd()
{
    static auto *end = new std::function<void()>;
    return *end;
}

extern "C" void RunArmedEnd()
{
    // Each arming registers this once more; the first call (the latest
    // registration) runs the end, the others find it done.
    if (!Armed.exchange(false))
        return;
    // Only the GUI thread's exit comes from the event loop; the windows are
    // not another thread's to touch.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    Gone = true;
    ArmedEnd()();
}

} // namespace

void ArmEndAtExit(std::function<void()> end)
{
    ArmedEnd() = std::move(end);
    Armed = true;
    std::atexit(RunArmedEnd);
}

void DisarmEndAtExit() { Armed = false; }

bool EventLoopGone() { return Gone.load(); }
