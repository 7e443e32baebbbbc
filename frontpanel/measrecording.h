// The measurement buffer and its hand-over to the recording thread, as plain
// state and rules: which readings become records, when a batch is handed
// over, which hand-overs are refused, and where the batch goes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// One measurement: wall-clock date-time (days), StatusB << 16 | StatusA, volts, amperes.
struct MeasRecord {
    double Time = 0;
    qint32 Flags = 0;
    double Volt = 0;
    double Amp = 0;
};

constexpr int MeasBufferSize = 3601;
constexpr qint32 MeasCountLimit = MeasBufferSize - 1;
// A batch is handed over this long after identification, then at this interval.
constexpr qint64 FirstFlushDelayMs = 66000;
constexpr qint64 FlushIntervalMs = 300000;
// No hand-over in the first 0.0006 day (51.84 s) of the program run.
constexpr double HandOverStartDelayDays = 0.0006;
// Records kept in memory while the measurement file cannot be written (about
// twelve days at one record a second); beyond it the oldest are dropped, and
// the log says so.
constexpr qint64 MaxHeldRecords = 1 << 20;

// Results of a hand-over.
enum HandOverResult : int {
    HandOverStarted = 1,
    HandOverBusy = -1,
    HandOverSavingOff = -2,
    HandOverTooEarly = -3,
    HandOverTooFew = -4,
};

// The refusal of a hand-over, tested in this order, or HandOverStarted when it
// may go on. A final hand-over (the program ends) writes any record it holds.
// With saving off only an empty buffer is refused: readings taken before it
// was switched off were asked for and still go to the file.
int HandOverDecision(qint32 saveMeasEvery, double now, double startupTime, qint32 measCount, bool busy,
                     bool final = false);

// What one reading did to the buffer.
struct AddOutcome {
    bool stored = false;     // a record was stored
    bool dropped = false;    // the buffer was full: the reading is lost
    int flushes = 0;         // hand-overs due now (deadline and/or full buffer): 0, 1 or 2
};

// The buffer of the current batch, filled by the GUI thread.
class TMeasBuffer {
public:
    std::array<MeasRecord, MeasBufferSize> MeasBuffer{};
    qint32 MeasCount = -1;        // index of the last record; -1 empty
    // Tick of the last record. The first reading of a run is stored at once,
    // however long the interval: the clock starts with the program, not the machine.
    static constexpr qint64 NeverSaved = std::numeric_limits<qint64>::min();
    qint64 LastSaveTick = NeverSaved;
    qint64 NextFlushTick = 0;

    // One reading at monotonic tick `tick` and date-time `now`: stored when
    // `saveEvery` seconds have passed since the last one. The caller hands the
    // buffer over once per flush due and calls FlushAttempted(tick) before each.
    AddOutcome Add(qint64 tick, qint32 saveEvery, double now, qint32 flags, double volt, double amp);
    // Whether the full-buffer hand-over is still due after a deadline hand-over.
    bool Full() const { return MeasCount >= MeasCountLimit; }
    void FlushAttempted(qint64 tick) { NextFlushTick = tick + FlushIntervalMs; }
    // The unit was identified: the first hand-over is due 66 s later. Records
    // held from before stay: they were never written.
    void Identified(qint64 tick) { NextFlushTick = tick + FirstFlushDelayMs; }
    // The records 0..MeasCount, and the buffer emptied.
    std::vector<MeasRecord> Take();
};

// ---- where a batch goes ----------------------------------------------------------

// The serial number as a folder name: only letters, digits, "-", "_" and "."
// are kept, at most 64 characters, and a name of dots only becomes empty, so
// the unit's text can never lead out of the "Measured" folder.
QString SafeSerialFolder(const QString &serial);
// "yyyy-mm-dd_hh-nn-ss_zzz.txt" from the program's start time.
QString MeasurementFileName(double startupTime);
struct MeasurementTarget {
    QStringList folders;   // to create, in order
    QString fileName;      // full path
};
// dataDir ends with "/".
MeasurementTarget MeasurementTargetFor(const QString &dataDir, bool dirForSN, const QString &serial,
                                       double startupTime);

// ---- file format -------------------------------------------------------------------

// "d-m-yy hh:nn:ss" (day and month without leading zeros, two-digit year);
// at exactly midnight the date only.
QString DefaultDateTimeText(double dateTime);
// The four header lines, each ending with "\n".
QByteArray MeasurementHeader(const QString &title, const QString &idn, const QString &pud);
// One data line with its "\n"; records never filled (Time <= 10) give nothing.
QByteArray MeasurementLine(const MeasRecord &r);

// ---- the hand-over and its outcome -----------------------------------------------------

// Records bound for one file, with the header texts of the unit they came from.
struct MeasBatch {
    QString fileName;
    std::vector<MeasRecord> records;
    QString title, idn, pud;
};

// What the recording thread works on: its own copies of everything. The GUI
// thread touches it only while `busy` is clear; the thread's clearing of
// `busy` (release) is its last access.
struct TSaveSlot {
    std::vector<MeasBatch> batches;        // written in order; what fails stays
    // Outcome of the last run, read by the GUI thread once busy is clear.
    bool ran = false;
    std::vector<std::pair<QString, qint64>> written;   // file and records written, per batch
    QString errorText;     // the warning for the first batch that failed
    QString errorFile;
    std::atomic<bool> busy{false};
    qint64 HeldRecords() const;
};

// Writes the batches of the slot in order: each is appended to its file (the
// header first when the file is new or empty), flushed and synced before it
// counts as written. A failed batch is cut back off the file and stays in the
// slot with the ones after it. Runs in the recording thread.
void WriteSlot(TSaveSlot &slot);

// The hand-over, the recording thread's outcome and the wait at the end of
// the program. GUI thread only; the thread sees only its slot.
class TMeasRecorder {
public:
    TMeasRecorder();

    TMeasBuffer Buffer;

    // Reports; set by the main window. Log: the communication window's log.
    std::function<void(const QString &)> Log, Status, Warning;
    // Writes a slot; runs in the recording thread. Tests may slow it down.
    std::function<void(TSaveSlot &)> Writer = WriteSlot;
    // Clocks, replaceable in tests.
    std::function<qint64()> TickNow;
    std::function<double()> DateNow;

    // Stores a reading and hands over as the rules say; true when connected.
    void Add(bool connected, qint32 saveEvery, qint32 flags, double volt, double amp);
    // A unit was identified: the first hand-over is due 66 s later. Records
    // still held from another unit are set apart for that unit's file.
    void Identified();
    // The hand-over; the HandOverResult.
    int StartSaveThread(bool final = false);
    // Takes the outcome of a finished recording thread: logs what was written,
    // reports a failure. Nothing when a thread runs or nothing finished.
    void Collect();
    bool Busy() const { return m_slot->busy.load(std::memory_order_acquire); }
    // Records waiting for a file write (a failed batch and what followed).
    qint64 HeldRecords() const;
    // Waits with the message loop running until no recording thread runs; true when none does.
    bool WaitIdle(int maxMs);
    // At the end of the program: waits for a running batch, hands the rest
    // over whatever the rules for early or small batches say, and waits for it.
    // What fails then is said on standard error too: the log goes with the program.
    void FinalFlush(int maxMs);
    // Start values (tests): waits for a running thread first.
    void Reset();

    qint64 StoredRecords = 0;    // records stored since the start
    qint64 DroppedRecords = 0;   // readings lost to a full buffer

private:
    void Report(const QString &log, const QString &status);
    // A batch of these records for the unit they came from; makes its folders.
    MeasBatch BatchFor(std::vector<MeasRecord> records);
    std::shared_ptr<TSaveSlot> m_slot;
    // The unit whose readings the buffer holds, taken with its first record.
    QString m_serial, m_idn, m_pud;
    bool m_haveUnit = false;
    // Records of an earlier unit, waiting for the next hand-over.
    std::vector<MeasBatch> m_setApart;
    bool m_fullReported = false;
    // Records handed to the running thread; the slot is its own until busy clears.
    qint64 m_handedOver = 0;
    bool m_ending = false;   // within FinalFlush
};

extern TMeasRecorder MeasRecorder;
