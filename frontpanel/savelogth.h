// The recording thread: writes the batches of one slot to their measurement
// files and frees itself. It touches no window and no shared variable; its
// only hand-shake with the GUI thread is the slot's busy flag, which it
// clears as its last access to the slot, and a queued notice afterwards.
// At the program's end EndAll stops the notices and waits for the threads,
// so none runs on while the application object goes away.
#pragma once

#include <QThread>
#include <functional>
#include <memory>

struct TSaveSlot;

class TSaveLogTH : public QThread {
    Q_OBJECT
public:
    // Starts at once unless createSuspended; call start() later then.
    TSaveLogTH(bool createSuspended, std::shared_ptr<TSaveSlot> slot, std::function<void(TSaveSlot &)> writer,
               std::function<void()> finishedInGui);
    ~TSaveLogTH() override;

    // Called by the GUI thread once its event loop has ended: no notice is
    // posted any more; waits up to ms for every thread to finish. False when
    // one is still writing then.
    static bool EndAll(int ms);

protected:
    void run() override;

private:
    std::shared_ptr<TSaveSlot> m_slot;
    std::function<void(TSaveSlot &)> m_writer;
    std::function<void()> m_finishedInGui;
};
