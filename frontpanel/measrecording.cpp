/*
 * Records measurements to text files. TMeasBuffer keeps a reading at most once per saveEvery
 * seconds, and TMeasRecorder turns buffered records into batches, one per unit and target file.
 * Batches are handed to a TSaveLogTH thread through a shared TSaveSlot, which the main thread
 * leaves alone while Busy() is true. Collect runs before each hand-over, in the thread's callback
 * and in WaitIdle; it reports what was written and leaves failed batches in the slot for the next
 * try. FinalFlush waits for the thread, hands over what remains and reports records that were
 * lost.
 */
#include "measrecording.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "colorsu.h"
#include "frontp_util.h"
#include "globalsu.h"
#include "numtext.h"
#include "savelogth.h"

TMeasRecorder MeasRecorder;

namespace {

constexpr qint64 MsPerDay = 86400000;
constexpr int MaxSerialFolderLength = 64;

// A date-time double as whole days since 1899-12-30 and milliseconds of the day.
void SplitDateTime(double dateTime, qint64 &days, qint64 &ms)
{
    // Rounds to whole milliseconds first, then floors the days, so the millisecond part is never
    // negative: -0.25 gives total -21600000, days -1, ms 64800000.
    const qint64 total = qint64(std::llround(dateTime * double(MsPerDay)));
    days = total >= 0 ? total / MsPerDay : -((-total + MsPerDay - 1) / MsPerDay);
    ms = total - days * MsPerDay;
}

QString TwoDigits(qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

} // namespace

// ---- rules -------------------------------------------------------------------------------

int HandOverDecision(qint32 saveMeasEvery, double now, double startupTime, qint32 measCount, bool busy,
                     bool final)
{
    // SavingOff needs both a negative SaveMeasEvery and an empty buffer (MeasCount -1), so
    // readings already taken are still handed over.
    if (saveMeasEvery < 0 && measCount < 0)
        return HandOverSavingOff;
    // The final hand-over ignores the startup delay and takes a single record (MeasCount 0); only
    // an empty buffer counts as too few.
    if (final) {
        if (busy)
            return HandOverBusy;
        return measCount < 0 ? HandOverTooFew : HandOverStarted;
    }
    // Otherwise a hand-over waits HandOverStartDelayDays past startup and needs at least three
    // records (MeasCount 2). Too early and too few are reported before busy.
    if (now < startupTime + HandOverStartDelayDays)
        return HandOverTooEarly;
    if (measCount < 2)
        return HandOverTooFew;
    if (busy)
        return HandOverBusy;
    return HandOverStarted;
}

AddOutcome TMeasBuffer::Add(qint64 tick, qint32 saveEvery, double now, qint32 flags, double volt, double amp)
{
    AddOutcome out;
    // A reading less than saveEvery seconds after the last kept one changes nothing. Ticks are ms,
    // so after a save at 10000 with saveEvery 5, every tick below 15000 is skipped; the first
    // reading after NeverSaved is always taken.
    if (LastSaveTick != NeverSaved && tick < LastSaveTick + qint64(saveEvery) * 1000)
        return out;
    // The tick also advances for a dropped reading, so a full buffer is still paced by saveEvery.
    LastSaveTick = tick;
    // MeasCount is the index of the last record (-1 when empty), so the first record lands at
    // index 0.
    if (MeasCount < MeasCountLimit) {
        ++MeasCount;
        MeasRecord &r = MeasBuffer[size_t(MeasCount)];
        r.Volt = volt;
        r.Amp = amp;
        r.Flags = flags;
        r.Time = now;
        out.stored = true;
    } else {
        out.dropped = true;
    }
    // Two independent reasons may each ask for a hand-over: the flush time has passed, and the
    // buffer has reached its limit.
    if (NextFlushTick < tick)
        ++out.flushes;
    if (MeasCount >= MeasCountLimit)
        ++out.flushes;
    return out;
}

std::vector<MeasRecord> TMeasBuffer::Take()
{
    std::vector<MeasRecord> records;
    // Copies indices 0..MeasCount; with MeasCount -1 the result is empty. The buffer is emptied in
    // both cases.
    if (MeasCount >= 0)
        records.assign(MeasBuffer.begin(), MeasBuffer.begin() + MeasCount + 1);
    MeasCount = -1;
    return records;
}

// ---- where a batch goes ----------------------------------------------------------------

QString SafeSerialFolder(const QString &serial)
{
    QString out;
    for (const QChar c : serial) {
        const ushort u = c.unicode();
        // Keeps only ASCII letters, digits, '-', '_' and '.', drops anything else and stops at 64
        // kept characters.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '_' || u == '.';
        if (ok)
            out += c;
        if (out.size() >= MaxSerialFolderLength)
            break;
    }
    bool dotsOnly = true;
    for (const QChar c : out)
        dotsOnly = dotsOnly && c == QLatin1Char('.');
    // A result of dots only, or nothing, would name the current or parent folder; it becomes
    // empty, and the file then goes straight into Measured.
    return dotsOnly ? QString() : out;
}

QString MeasurementFileName(double startupTime)
{
    qint64 days = 0, ms = 0;
    SplitDateTime(startupTime, days, ms);
    // 45000.5 splits into day 45000 and 43200000 ms, which gives the time part 12-00-00_000. The
    // name's fields run from year down to ms, so names sort by time.
    const QDate d = QDate(1899, 12, 30).addDays(days);
    return QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') + TwoDigits(d.month()) +
           QLatin1Char('-') + TwoDigits(d.day()) + QLatin1Char('_') + TwoDigits(ms / 3600000) + QLatin1Char('-') +
           TwoDigits(ms / 60000 % 60) + QLatin1Char('-') + TwoDigits(ms / 1000 % 60) + QLatin1Char('_') +
           QString::number(ms % 1000).rightJustified(3, QLatin1Char('0')) + QStringLiteral(".txt");
}

MeasurementTarget MeasurementTargetFor(const QString &dataDir, bool dirForSN, const QString &serial,
                                       double startupTime)
{
    MeasurementTarget t;
    // No separator is added here, so dataDir must end with one.
    const QString measured = dataDir + QStringLiteral("Measured");
    t.folders << measured;
    const QString name = MeasurementFileName(startupTime);
    // With DirForSN off, or a serial that cleans to nothing, the file goes directly into Measured
    // and folders holds only that one folder.
    const QString folder = dirForSN ? SafeSerialFolder(serial) : QString();
    if (folder.isEmpty()) {
        t.fileName = measured + QLatin1Char('/') + name;
    } else {
        t.folders << measured + QLatin1Char('/') + folder;
        t.fileName = measured + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    }
    return t;
}

// ---- file format -----------------------------------------------------------------------------

QString DefaultDateTimeText(double dateTime)
{
    qint64 days = 0, ms = 0;
    SplitDateTime(dateTime, days, ms);
    const QDate d = QDate(1899, 12, 30).addDays(days);
    // Day and month are written without leading zeros, and the year as two digits; adding 100
    // before the second modulo keeps negative years' digits non-negative.
    QString text = QString::number(d.day()) + QLatin1Char('-') + QString::number(d.month()) + QLatin1Char('-') +
                   TwoDigits(((d.year() % 100) + 100) % 100);
    // A time of exactly midnight shows the date alone.
    if (ms != 0)
        text += QLatin1Char(' ') + TwoDigits(ms / 3600000) + QLatin1Char(':') + TwoDigits(ms / 60000 % 60) +
                QLatin1Char(':') + TwoDigits(ms / 1000 % 60);
    return text;
}

QByteArray MeasurementHeader(const QString &title, const QString &idn, const QString &pud)
{
    return (QStringLiteral("# Title: \t") + title + QLatin1Char('\n') + QStringLiteral("# PSU IDN: \t") + idn +
            QLatin1Char('\n') + QStringLiteral("# PSU PUD: \t") + pud + QLatin1Char('\n') +
            QStringLiteral("# date time\tVoltage V\tCurrent A\tFlag DEC\n"))
        .toUtf8();
}

QByteArray MeasurementLine(const MeasRecord &r)
{
    // A Time not above 10 days, or NaN, gives no line, so a record that was never set writes
    // nothing.
    if (!(r.Time > 10.0))
        return QByteArray();
    // Flags are printed as unsigned, so -1 appears as 4294967295.
    return (DefaultDateTimeText(r.Time) + QLatin1Char('\t') + FormatFixed(r.Volt, 3) + QLatin1Char('\t') +
            FormatFixed(r.Amp, 3) + QLatin1Char('\t') + QString::number(quint32(r.Flags)) + QLatin1Char('\n'))
        .toLatin1();
}

// ---- writing -----------------------------------------------------------------------------------

qint64 TSaveSlot::HeldRecords() const
{
    qint64 n = 0;
    for (const MeasBatch &b : batches)
        n += qint64(b.records.size());
    return n;
}

namespace {

// Appends one batch; an empty text when it is on disk, else the warning text.
QString WriteBatch(const MeasBatch &batch)
{
    // A batch kept from an earlier try may belong to a folder that failed
    // then; try it again (the hand-over already reported that failure).
    QDir().mkpath(QFileInfo(batch.fileName).path());
    QFile f(batch.fileName);
    const bool existed = f.exists();
    // The name only labels the failure text; both cases open in append mode.
    const QString operation = existed ? QStringLiteral("APPEND") : QStringLiteral("ReWrite");
    auto failure = [&](const QString &why) {
        return QStringLiteral("Error in file operation ") + operation + QStringLiteral(": ") + why +
               QLatin1Char('\n') + batch.fileName;
    };
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return failure(f.errorString());
    // The file is cut back to this size when the write fails.
    const qint64 before = f.size();
    QByteArray text;
    text.reserve(int(batch.records.size()) * 40 + 256);
    // A file that a failed batch left empty gets its header too.
    if (before == 0)
        text += MeasurementHeader(batch.title, batch.idn, batch.pud);
    for (const MeasRecord &r : batch.records)
        text += MeasurementLine(r);
    QString error;
    if (f.write(text) != text.size() || !f.flush())
        error = f.errorString();
    else if (::fsync(f.handle()) != 0)
        error = QString::fromLocal8Bit(strerror(errno));
    if (!error.isEmpty()) {
        // Cut the batch off again, so a later try neither repeats nor breaks a line.
        f.resize(before);
        f.close();
        // A file that this call created and left empty is removed, so the next try starts it
        // afresh with its header.
        if (!existed && before == 0)
            QFile::remove(batch.fileName);
        return failure(error);
    }
    f.close();
    return QString();
}

} // namespace

void WriteSlot(TSaveSlot &slot)
{
    // Each run starts with empty results; written lists, in order, the batches that reached their
    // files.
    slot.written.clear();
    slot.errorText.clear();
    slot.errorFile.clear();
    size_t done = 0;
    for (; done < slot.batches.size(); ++done) {
        const MeasBatch &b = slot.batches[done];
        const QString error = WriteBatch(b);
        // Stops at the first failure. That batch and all later ones stay in batches for the next
        // try, in file order, and only the written ones are erased.
        if (!error.isEmpty()) {
            slot.errorText = error;
            slot.errorFile = b.fileName;
            break;
        }
        slot.written.emplace_back(b.fileName, qint64(b.records.size()));
    }
    slot.batches.erase(slot.batches.begin(), slot.batches.begin() + qint64(done));
}

// ---- the recorder --------------------------------------------------------------------------------

TMeasRecorder::TMeasRecorder() : TickNow(MonotonicMs), DateNow(NowDateTime), m_slot(std::make_shared<TSaveSlot>()) {}

qint64 TMeasRecorder::HeldRecords() const
{
    // While the thread runs, the slot's batches belong to it and are not counted here; set-apart
    // batches always count.
    qint64 n = Busy() ? 0 : m_slot->HeldRecords();
    for (const MeasBatch &b : m_setApart)
        n += qint64(b.records.size());
    return n;
}

namespace {

// Into the slot's list; records for the file of the last batch join it.
void AppendBatch(TSaveSlot &slot, MeasBatch &&batch)
{
    if (batch.records.empty())
        return;
    // Consecutive records for the same file merge into one batch, written with one open.
    if (!slot.batches.empty() && slot.batches.back().fileName == batch.fileName) {
        std::vector<MeasRecord> &into = slot.batches.back().records;
        into.insert(into.end(), batch.records.begin(), batch.records.end());
    } else {
        slot.batches.push_back(std::move(batch));
    }
}

} // namespace

MeasBatch TMeasRecorder::BatchFor(std::vector<MeasRecord> records)
{
    // Records stored before any unit was noted (tests) belong to the unit now known.
    const QString serial = m_haveUnit ? m_serial : PsuSerial.get();
    const MeasurementTarget target = MeasurementTargetFor(DataDir, DirForSN, serial, StartupTime);
    for (const QString &folder : target.folders) {
        // A folder that fails is only logged here. WriteBatch tries mkpath again and reports a
        // failure as a write error.
        if (!QDir().mkpath(folder) && Log)
            Log(QStringLiteral("Error while creating directory: ") + folder);
    }
    // IDN and PUD come from the unit that gave the first buffered record when that unit is known,
    // otherwise from the current globals.
    return MeasBatch{target.fileName, std::move(records), MainCaption.get(), m_haveUnit ? m_idn : PsuIdn.get(),
                     m_haveUnit ? m_pud : PsuPud.get()};
}

void TMeasRecorder::Identified()
{
    Buffer.Identified(TickNow());
    // Readings of the unit connected before must not go into this unit's
    // folder or under its header.
    if (Buffer.MeasCount >= 0 && m_haveUnit && (m_serial != PsuSerial.get() || m_idn != PsuIdn.get())) {
        // The old unit's records become a batch for its file at once and wait in m_setApart until
        // the next hand-over. Clearing m_haveUnit lets the next first record note the new unit.
        m_setApart.push_back(BatchFor(Buffer.Take()));
        m_haveUnit = false;
    }
}

void TMeasRecorder::Report(const QString &log, const QString &status)
{
    if (Log && !log.isEmpty())
        Log(log);
    // At the end the failures only: the log window is about to go.
    if (m_ending && log.contains(QLatin1String("Error")))
        std::fprintf(stderr, "%s\n", log.toLocal8Bit().constData());
    if (Status && !status.isEmpty())
        Status(status);
}

void TMeasRecorder::Add(bool connected, qint32 saveEvery, qint32 flags, double volt, double amp)
{
    if (!connected)
        return;
    const qint64 tick = TickNow();
    const AddOutcome out = Buffer.Add(tick, saveEvery, DateNow(), flags, volt, amp);
    // MeasCount 0 after storing means the buffer was empty, so this record's unit names the folder
    // and header of the batch.
    if (out.stored && Buffer.MeasCount == 0) {
        m_serial = PsuSerial.get();
        m_idn = PsuIdn.get();
        m_pud = PsuPud.get();
        m_haveUnit = true;
    }
    if (out.stored) {
        // Every stored reading clears the flag, so each new spell of a full buffer is logged once.
        ++StoredRecords;
        m_fullReported = false;
    }
    if (out.dropped) {
        ++DroppedRecords;
        if (!m_fullReported && Log)
            Log(QStringLiteral("Measurement buffer full: readings are not recorded until a batch is written"));
        m_fullReported = true;
    }
    for (int k = 0; k < out.flushes; ++k) {
        // The second hand-over (full buffer) only when the first one left it full.
        if (k > 0 && !Buffer.Full())
            break;
        // Called before each hand-over, whatever the decision turns out to be; the status then
        // shows the decision code returned.
        Buffer.FlushAttempted(TickNow());
        const int r = StartSaveThread();
        if (Status)
            Status(QStringLiteral(" Writing data to measurement file ") + QString::number(r));
    }
}

int TMeasRecorder::StartSaveThread(bool final)
{
    // Collect comes first, so a finished run's results and failures are reported before new
    // batches join the kept ones.
    Collect();
    const bool busy = Busy();
    qint32 count = Buffer.MeasCount;
    // At the end a batch that failed before is worth a thread of its own.
    if (final && count < 0 && !busy && (m_slot->HeldRecords() > 0 || !m_setApart.empty()))
        count = 0;
    const int decision = HandOverDecision(SaveMeasEvery, DateNow(), StartupTime, count, busy, final);
    // Only busy is logged; the other refusals just return their code.
    if (decision == HandOverBusy && Log)
        Log(QStringLiteral("Measurements to file Error: thread conflict..."));
    if (decision != HandOverStarted)
        return decision;

    TSaveSlot &slot = *m_slot;
    // Set-apart batches go in first, because their records are older than the buffer's.
    for (MeasBatch &b : m_setApart)
        AppendBatch(slot, std::move(b));
    m_setApart.clear();
    std::vector<MeasRecord> records = Buffer.Take();
    if (!records.empty())
        AppendBatch(slot, BatchFor(std::move(records)));
    // The next stored record notes the unit afresh.
    m_haveUnit = false;
    // Memory stays bounded while the file cannot be written: the oldest go first.
    qint64 excess = slot.HeldRecords() - MaxHeldRecords;
    if (excess > 0) {
        if (Log)
            Log(QStringLiteral("Measurements to file Error: ") + QString::number(excess) +
                QStringLiteral(" oldest records dropped, the file could not be written for too long"));
        // With an excess of 150 and batches of 100 and 80 records, the first batch goes whole and
        // 50 records come off the second.
        while (excess > 0 && !slot.batches.empty()) {
            std::vector<MeasRecord> &first = slot.batches.front().records;
            const qint64 n = std::min<qint64>(excess, qint64(first.size()));
            first.erase(first.begin(), first.begin() + n);
            excess -= n;
            if (first.empty())
                slot.batches.erase(slot.batches.begin());
        }
    }
    // ran stays false until the run finishes. m_handedOver is the count FinalFlush reports if the
    // thread is still writing at the end.
    slot.ran = false;
    m_handedOver = slot.HeldRecords();
    // Stored with release order after the slot is filled, so the batches are published before the
    // slot counts as busy.
    slot.busy.store(true, std::memory_order_release);
    // The callback holds only a weak reference, so it never keeps the slot alive, and it collects
    // only while that slot is still the recorder's.
    std::weak_ptr<TSaveSlot> weak = m_slot;
    new TSaveLogTH(false, m_slot, Writer, [weak] {
        // The recorder may have been reset meanwhile (tests): only its own slot counts.
        if (const std::shared_ptr<TSaveSlot> s = weak.lock()) {
            if (s == MeasRecorder.m_slot)
                MeasRecorder.Collect();
        }
    });
    return HandOverStarted;
}

void TMeasRecorder::Collect()
{
    // Nothing happens while the thread runs, or when no run has finished since the last Collect;
    // clearing ran keeps a run from being reported twice.
    if (Busy() || !m_slot->ran)
        return;
    TSaveSlot &slot = *m_slot;
    slot.ran = false;
    for (const auto &w : slot.written)
        Report(QStringLiteral("Measurements to file: ") + QString::number(w.second) + QLatin1Char(' ') + w.first,
               QString());
    slot.written.clear();
    if (slot.errorText.isEmpty())
        return;
    const QString error = slot.errorText;
    slot.errorText.clear();
    // held counts the failed batch and every batch after it, all still in the slot.
    const qint64 held = slot.HeldRecords();
    QString oneLine = error;
    // The log gets the message on one line; Warning still gets it with its line break.
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Report(QStringLiteral("Measurements to file Error: ") + oneLine + QStringLiteral(" (") + QString::number(held) +
               QStringLiteral(" records kept for the next try)"),
           QStringLiteral(" Measurement file not written, ") + QString::number(held) + QStringLiteral(" records kept"));
    if (Warning)
        Warning(error);
}

bool TMeasRecorder::WaitIdle(int maxMs)
{
    QElapsedTimer t;
    t.start();
    // Polls in 10 ms steps until the thread is done or maxMs has passed; Collect then reports the
    // run if it finished.
    while (Busy() && t.elapsed() < maxMs)
        DelayWithMessages(10);
    Collect();
    return !Busy();
}

void TMeasRecorder::FinalFlush(int maxMs)
{
    // While m_ending is set, Report copies error lines to stderr.
    m_ending = true;
    QElapsedTimer t;
    t.start();
    // The wait comes first, so the final hand-over is not refused as busy. The second wait only
    // gets what is left of maxMs.
    WaitIdle(maxMs);
    const int r = StartSaveThread(true);
    if (r == HandOverStarted)
        WaitIdle(int(std::max<qint64>(0, maxMs - t.elapsed())));
    // Counts held and set-apart records plus the buffered ones; an empty buffer (MeasCount -1)
    // adds 0.
    const qint64 lost = HeldRecords() + qint64(std::max(0, Buffer.MeasCount + 1));
    if (lost > 0)
        Report(QStringLiteral("Measurements to file Error: ") + QString::number(lost) +
                   QStringLiteral(" records could not be written before the end"),
               QString());
    // The program ends with the thread still writing: its batch may not reach the file.
    if (Busy() && m_handedOver > 0)
        Report(QStringLiteral("Measurements to file Error: ") + QString::number(m_handedOver) +
                   QStringLiteral(" records were still being written at the end"),
               QString());
    std::fflush(stderr);
    m_ending = false;
}

void TMeasRecorder::Reset()
{
    // Waits up to 10 s for a running thread. A thread still running after that finds, in its
    // callback, a different slot and no longer collects.
    WaitIdle(10000);
    Buffer = TMeasBuffer();
    m_slot = std::make_shared<TSaveSlot>();
    m_setApart.clear();
    m_haveUnit = false;
    StoredRecords = 0;
    DroppedRecords = 0;
    m_fullReported = false;
}
