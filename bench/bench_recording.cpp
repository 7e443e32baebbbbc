// The measurement file: the time to write one full batch of 3601 records
// (formatted, written, flushed and synced to disk), and the longest stall of
// the GUI thread's event loop while full batches are handed over and written.
// Files go to a temporary folder (on the disk of TMPDIR, /tmp by default).
//
//   bench_recording [batches]        (50 by default)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "globalsu.h"
#include "measrecording.h"

namespace {

void FillBuffer(TMeasBuffer &b, double start)
{
    for (int k = 0; k < MeasBufferSize; ++k)
        b.MeasBuffer[size_t(k)] = MeasRecord{start + k / 86400.0, 0x00082001, 12.345 + k * 0.001, 3.21 - k * 0.0005};
    b.MeasCount = MeasCountLimit;
}

void Report(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return;
    printf("%-34s median %.3f ms, 95 %% %.3f ms, max %.3f ms (%d runs)\n", what, v[v.size() / 2],
           v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back(), int(v.size()));
}

// The longest gap between the ticks of a 1 ms timer while the loop runs.
class LoopGapWatch {
public:
    LoopGapWatch()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
        m_tick.start(1);
        m_clock.start();
    }
    qint64 elapsedNs() const { return m_clock.nsecsElapsed(); }
    double worstMs() const { return m_worst / 1e6; }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_worst = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    const int batches = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    InitSharedState();
    QCoreApplication app(argc, argv);
    StartupTime = NowDateTime() - 1.0;

    // 1. One batch, in the recording thread's own function.
    std::vector<double> writeMs;
    for (int k = 0; k < batches; ++k) {
        TSaveSlot slot;
        TMeasBuffer b;
        FillBuffer(b, StartupTime + 0.5);
        slot.batches.push_back(MeasBatch{home.path() + QStringLiteral("/batch.txt"), b.Take(), QString(), QString(), QString()});
        QElapsedTimer t;
        t.start();
        WriteSlot(slot);
        writeMs.push_back(t.nsecsElapsed() / 1e6);
        if (!slot.errorText.isEmpty()) {
            fprintf(stderr, "%s\n", qPrintable(slot.errorText));
            return 1;
        }
    }

    // 2. The event loop while the recorder hands full batches over and the thread writes them.
    std::vector<double> handOverMs, stallMs, batchMs;
    for (int k = 0; k < batches; ++k) {
        FillBuffer(MeasRecorder.Buffer, StartupTime + 0.5);
        LoopGapWatch loop;
        QElapsedTimer batch;
        QTimer::singleShot(5, [&] {
            batch.start();
            QElapsedTimer t;
            t.start();
            MeasRecorder.StartSaveThread();
            handOverMs.push_back(t.nsecsElapsed() / 1e6);
        });
        while (!batch.isValid() || MeasRecorder.Busy())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        batchMs.push_back(batch.nsecsElapsed() / 1e6);
        // A few more ticks after the end of the batch.
        const qint64 end = loop.elapsedNs();
        while (loop.elapsedNs() - end < 5000000)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        stallMs.push_back(loop.worstMs());
        MeasRecorder.Collect();
    }

    // 3. The same loop with nothing to write: what the machine alone gives.
    std::vector<double> idleMs;
    for (int k = 0; k < batches; ++k) {
        LoopGapWatch loop;
        const qint64 span = qint64(batchMs[size_t(k)] * 1e6) + 10000000;
        while (loop.elapsedNs() < span)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        idleMs.push_back(loop.worstMs());
    }

    printf("records per batch                  %d\n", MeasBufferSize);
    Report("batch written (flushed, synced)", writeMs);
    Report("hand-over in the GUI thread", handOverMs);
    Report("hand-over to batch on disk", batchMs);
    Report("longest event-loop gap per batch", stallMs);
    Report("same loop, nothing written", idleMs);
    return 0;
}
