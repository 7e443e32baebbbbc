// The measurement buffer, its hand-over rules, the measurement file and the
// program log, without a power supply: clocks and folders are the test's own.
#include <QtTest>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include <QPlainTextEdit>

#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "measrecording.h"
#include "programlog.h"
#include "savelogth.h"
#include "statistics.h"
#include "widgetlookup.h"
#include "winmsg.h"

namespace {

// The writer runs below normal priority: on a machine busy with builds a
// batch may take many seconds.
constexpr int WriteWaitMs = 60000;

// 2026-03-05 14:07:09.250 as a date-time double.
double At(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    // Callers step these values by seconds as s / 86400, so one day is 1.0; measurementFileLines
    // shows t + 1/86400 printing one second later.
    return DateTimeToDouble(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

// Reads the whole file as UTF-8 and splits it on '\n'. A file that cannot be opened gives an empty
// list, so a missing file compares as zero lines.
QStringList FileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // A trailing newline leaves one empty element: "a\nb\n" splits into "a", "b", "" and comes
    // back as two lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Drops every line that starts with '#', so the size is the number of records, whatever the header
// holds.
QStringList DataLines(const QString &path)
{
    QStringList out;
    for (const QString &l : FileLines(path))
        if (!l.startsWith(QLatin1Char('#')))
            out << l;
    return out;
}

// The braces follow MeasRecord's member order: the third value is read back as Volt in
// storeInterval, and the fourth is the current.
MeasRecord Rec(double t, qint32 flags, double v, double a) { return MeasRecord{t, flags, v, a}; }

} // namespace

// Each test runs on the global recorder and shared settings: initTestCase moves HOME, init resets
// the globals and wipes the folder, and the recorder reads the clocks below through callbacks.
class TestRecording : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // Monotonic clock in milliseconds, handed to the recorder through TickNow and moved by hand.
    // storeInterval shows 10 s as 10000 ticks.
    qint64 tick = 0;
    // Date-time double handed over through DateNow. It also sets whether a hand-over is too early
    // after StartupTime.
    double now = 0;
    // Texts the recorder reports through its Log, Status and Warning callbacks. FreshRecorder
    // clears them, and tests count on them to see when a hand-over happened or failed.
    QStringList log, status, warnings;

    // The recorder on the test's clocks, with its reports collected.
    void FreshRecorder()
    {
        // Reset comes first so the callbacks set below are the ones in force.
        MeasRecorder.Reset();
        // The real writer. Some tests wrap it in a lambda that blocks on a semaphore so a batch
        // stays "being written".
        MeasRecorder.Writer = WriteSlot;
        // The lambdas capture this, so each call reads the current tick and now after a test has
        // moved them.
        MeasRecorder.TickNow = [this] { return tick; };
        MeasRecorder.DateNow = [this] { return now; };
        MeasRecorder.Log = [this](const QString &t) { log << t; };
        MeasRecorder.Status = [this](const QString &t) { status << t; };
        MeasRecorder.Warning = [this](const QString &t) { warnings << t; };
        log.clear();
        status.clear();
        warnings.clear();
    }

    QString MeasuredFile() const
    {
        // Builds the path from the same globals the recorder uses. The name comes from StartupTime
        // (see targetFolders), so a test that changes StartupTime before its records are written
        // also changes this path.
        return MeasurementTargetFor(DataDir, DirForSN, PsuSerial.get(), StartupTime).fileName;
    }

    // A plain file where the measurement folder goes: every write fails
    // until it is removed. Its path, or empty when it could not be made.
    QString BlockMeasuredFolder() const
    {
        // The parent must exist before the blocking file can be created in it.
        QDir().mkpath(DataDir);
        // A file named "Measured" takes the folder's place, so creating that folder fails
        // (writeErrorKeepsRecords checks the "Error while creating directory" log).
        QFile blocker(DataDir + QStringLiteral("Measured"));
        // QFile closes on destruction and leaves an empty file behind. The path is returned only
        // when the open succeeded.
        return blocker.open(QIODevice::WriteOnly) ? blocker.fileName() : QString();
    }

private slots:
    void initTestCase()
    {
        // Every file the tests write goes under this folder, so it must exist before HOME points
        // at it.
        QVERIFY(home.isValid());
        // Set before any test runs, so InitSharedState in init derives DataDir from the temporary
        // folder.
        qputenv("HOME", home.path().toLocal8Bit());
    }

    void init()
    {
        // The check below must pass before the folder is wiped, so removeRecursively can only
        // reach the temporary folder.
        InitSharedState();
        QVERIFY(DataDir.startsWith(home.path()));
        // Each test starts with no measurement or log files from an earlier one.
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        tick = 1000;
        now = At(2026, 3, 5, 14, 7, 9);
        // Date-time doubles count days, so one day before now is far past any start-up delay;
        // tests that need "too early" set StartupTime = now.
        StartupTime = now - 1.0;   // long past the start-up delay
        FreshRecorder();
        // The buffer starts its hand-over timing at the current tick; handOverMoments restarts it
        // the same way.
        MeasRecorder.Buffer.Identified(tick);
    }

    // ---- the refusals, in their order -------------------------------------------------------

    void handOverDecision_data()
    {
        // every is SaveMeasEvery, where -1 is saving off. count is the index of the last record,
        // where -1 is empty and 2 means three records. result 1 means started, -1 busy, -2 saving
        // off, -3 too early, -4 too few.
        QTest::addColumn<qint32>("every");
        QTest::addColumn<double>("secondsSinceStart");
        QTest::addColumn<qint32>("count");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("final");
        QTest::addColumn<int>("result");
        QTest::newRow("started") << 10 << 60.0 << 2 << false << false << 1;
        // Saving off with an empty buffer gives -2 before any other check, even when too early and
        // busy.
        QTest::newRow("saving off first") << -1 << 1.0 << -1 << true << false << -2;
        // Too early wins over an empty buffer and over busy.
        QTest::newRow("too early before too few") << 10 << 51.0 << -1 << true << false << -3;
        // 51.0 s is refused in the row above and 51.9 s passes here, so the start-up limit lies
        // between them.
        QTest::newRow("51.84 s is not too early") << 10 << 51.9 << 5 << false << false << 1;
        QTest::newRow("two records are too few") << 10 << 60.0 << 1 << false << false << -4;
        // Too few wins over busy, so no conflict is logged when there is nothing worth writing.
        QTest::newRow("too few before busy") << 10 << 60.0 << 1 << true << false << -4;
        QTest::newRow("busy") << 10 << 60.0 << 3600 << true << false << -1;
        // A final hand-over skips the start-up delay and the minimum count: one record (count 0)
        // goes 1 s after start. An empty buffer still gives -4, and busy still gives -1.
        QTest::newRow("final: early and one record") << 10 << 1.0 << 0 << false << true << 1;
        QTest::newRow("final: nothing") << 10 << 100.0 << -1 << false << true << -4;
        QTest::newRow("final: busy") << 10 << 100.0 << 5 << true << true << -1;
        QTest::newRow("final: saving off, nothing") << -1 << 100.0 << -1 << false << true << -2;
        // Readings taken before saving was switched off.
        QTest::newRow("saving off, records") << -1 << 60.0 << 5 << false << false << 1;
        // Records already taken still face the start-up delay when saving is off.
        QTest::newRow("saving off, records, too early") << -1 << 1.0 << 5 << false << false << -3;
        QTest::newRow("final: saving off, records") << -1 << 100.0 << 5 << false << true << 1;
    }
    void handOverDecision()
    {
        QFETCH(qint32, every);
        QFETCH(double, secondsSinceStart);
        QFETCH(qint32, count);
        QFETCH(bool, busy);
        QFETCH(bool, final);
        QFETCH(int, result);
        const double start = At(2026, 1, 1, 12, 0, 0);
        // Seconds become days because the date-time double counts days.
        QCOMPARE(HandOverDecision(every, start + secondsSinceStart / 86400.0, start, count, busy, final), result);
    }

    // ---- the moments of a hand-over ----------------------------------------------------------------

    void storeInterval()
    {
        // A bare buffer, without the recorder's callbacks or writer.
        TMeasBuffer b;
        // Far ahead, so no hand-over deadline plays a part in these calls.
        b.NextFlushTick = 1000000;
        // Every 10 s: a call 9.999 s after the last record stores nothing.
        QVERIFY(b.Add(10000, 10, 50.0, 1, 1.0, 2.0).stored);
        // 19999 is 9999 ms after the record at 10000, one tick short of 10 s.
        QVERIFY(!b.Add(19999, 10, 50.0, 1, 1.0, 2.0).stored);
        QVERIFY(b.Add(20000, 10, 50.0, 1, 1.0, 2.0).stored);
        // Every 0 s: every call.
        QVERIFY(b.Add(20000, 0, 50.0, 1, 1.0, 2.0).stored);
        // Three records were stored (the first, third and fourth calls), at indices 0 to 2.
        QCOMPARE(b.MeasCount, 2);
        QCOMPARE(b.MeasBuffer[1].Volt, 1.0);
    }

    void firstReadingIsStoredAtOnce()
    {
        // The monotonic clock starts with the program: a long interval must not
        // hold back the first record until that long after start-up.
        TMeasBuffer b;
        b.NextFlushTick = 1000000;
        // Tick 5 is stored although it is far less than 600 s after the clock started.
        QVERIFY(b.Add(5, 600, 50.0, 1, 1.0, 2.0).stored);
        // 599999 is 599994 ms after the first record, short of 600000.
        QVERIFY(!b.Add(599999, 600, 50.0, 1, 1.0, 2.0).stored);
        // Exactly 600000 ms after the first record counts as due, so the interval is measured from
        // the last stored record.
        QVERIFY(b.Add(600005, 600, 50.0, 1, 1.0, 2.0).stored);
        // Two records: indices 0 and 1.
        QCOMPARE(b.MeasCount, 1);
    }

    void handOverMoments()
    {
        // Records once a second from identification on.
        PsuSerial.set(QStringLiteral("SN1"));
        // Restarts the hand-over timing at the tick used as zero below.
        MeasRecorder.Buffer.Identified(tick);
        const qint64 identified = tick;
        QList<qint64> handOvers;
        for (int s = 1; s <= 700; ++s) {
            // Tick and date both move one second per step, so interval and start-up checks see the
            // same time.
            tick = identified + s * 1000;
            now += 1.0 / 86400.0;
            const int before = status.size();
            MeasRecorder.Add(true, 1, 0, s, 0.5);
            // A new status line is the only sign of a hand-over here.
            if (status.size() > before) {
                QCOMPARE(status.last(), QStringLiteral(" Writing data to measurement file 1"));
                handOvers << s;
                // Waiting keeps the next hand-over from being refused as busy.
                QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
            }
        }
        // 66 s after identification (the first call past the deadline), then every 5 minutes.
        QCOMPARE(handOvers, (QList<qint64>{67, 368, 669}));
        // Every one of the 700 calls stored a record, since SaveMeasEvery allows one per second
        // here.
        QCOMPARE(MeasRecorder.StoredRecords, qint64(700));
        // 67 + 301 + 301 = 669 records went in three batches; records 670 to 700 are still in the
        // buffer.
        QCOMPARE(DataLines(MeasuredFile()).size(), 669);
        // First batch holds seconds 1 to 67, then each five-minute batch holds 301 records.
        QCOMPARE(log.count(QStringLiteral("Measurements to file: 67 ") + MeasuredFile()), 1);
        QCOMPARE(log.count(QStringLiteral("Measurements to file: 301 ") + MeasuredFile()), 2);
    }

    void notConnectedStoresNothing()
    {
        MeasRecorder.Add(false, 0, 0, 1.0, 1.0);
        // -1 is the empty buffer: a disconnected reading is not stored.
        QCOMPARE(MeasRecorder.Buffer.MeasCount, -1);
    }

    void fullBufferHandsOver()
    {
        MeasRecorder.Buffer.Identified(tick);
        // The tick never moves, so each call must be stored; the interval in force from init is
        // evidently 0.
        for (int k = 0; k < MeasBufferSize; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        // The 3601st record fills the buffer, which goes at once.
        QCOMPARE(status, QStringList{QStringLiteral(" Writing data to measurement file 1")});
        // The hand-over emptied the buffer at once; the records now belong to the writer.
        QCOMPARE(MeasRecorder.Buffer.MeasCount, -1);
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        // One batch held all MeasBufferSize records.
        QCOMPARE(DataLines(MeasuredFile()).size(), MeasBufferSize);
    }

    void fullBufferWhileRefusedDropsAndRetries()
    {
        StartupTime = now;   // every hand-over is too early
        MeasRecorder.Buffer.Identified(tick);
        // Five more calls than the buffer has room for.
        for (int k = 0; k < MeasBufferSize + 5; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        // MeasCountLimit is the last index of a full buffer: it stays full.
        QCOMPARE(MeasRecorder.Buffer.MeasCount, MeasCountLimit);
        // One record dropped for each call past the full buffer.
        QCOMPARE(MeasRecorder.DroppedRecords, qint64(5));
        // Every store attempt on a full buffer tried again and was refused.
        QCOMPARE(status.size(), 6);
        // " -3" is the too-early refusal from handOverDecision.
        QVERIFY(status.last().endsWith(QStringLiteral(" -3")));
        // The full-buffer notice appears once, not once per dropped record.
        QCOMPARE(log.count(QStringLiteral("Measurement buffer full: readings are not recorded until a batch is written")), 1);
        // Once allowed, the kept records go.
        now += 0.001;
        QCOMPARE(MeasRecorder.StartSaveThread(), 1);
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        QCOMPARE(DataLines(MeasuredFile()).size(), MeasBufferSize);
        // Oldest first: the kept records are the earliest ones, and the overflow ones were
        // dropped.
        QCOMPARE(DataLines(MeasuredFile()).first().section('\t', 1, 1), QStringLiteral("0.000"));
    }

    void refusalsKeepRecords_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("early");
        QTest::addColumn<bool>("off");
        QTest::addColumn<int>("result");
        QTest::newRow("too early") << 10 << true << false << -3;
        QTest::newRow("two records") << 2 << false << false << -4;
        QTest::newRow("two records, saving off") << 2 << false << true << -4;
    }
    void refusalsKeepRecords()
    {
        QFETCH(int, records);
        QFETCH(bool, early);
        QFETCH(bool, off);
        QFETCH(int, result);
        // StartupTime equal to now makes every ordinary hand-over too early.
        if (early)
            StartupTime = now;
        for (int k = 0; k < records; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        // Set after the records are in, so the "off" row tests records taken before saving was
        // switched off.
        SaveMeasEvery = off ? -1 : 0;
        // A disconnect, a request, or a new identification: nothing is lost.
        QCOMPARE(MeasRecorder.StartSaveThread(), result);
        // A new identification on the buffer itself keeps what it holds; MeasCount records - 1
        // means nothing was dropped.
        MeasRecorder.Buffer.Identified(tick);
        QCOMPARE(MeasRecorder.Buffer.MeasCount, records - 1);
        // Refusals for too early or too few write nothing to the log, unlike busy.
        QVERIFY(log.isEmpty());
        QVERIFY(!QFile::exists(MeasuredFile()));
    }

    void busyRefusesAndLogs()
    {
        QSemaphore release;
        // The writer blocks until a permit is released, so the first batch stays in progress.
        MeasRecorder.Writer = [&](TSaveSlot &s) {
            release.acquire();
            WriteSlot(s);
        };
        for (int k = 0; k < 5; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        // Five records, enough for a hand-over: the writer starts and blocks.
        QCOMPARE(MeasRecorder.StartSaveThread(), 1);
        for (int k = 5; k < 10; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        // A second hand-over while one is being written is refused and logged.
        QCOMPARE(MeasRecorder.StartSaveThread(), -1);
        QCOMPARE(log, QStringList{QStringLiteral("Measurements to file Error: thread conflict...")});
        // Records 5 to 9 stay in the buffer (index 4 is the fifth).
        QCOMPARE(MeasRecorder.Buffer.MeasCount, 4);
        // Two permits: one for the blocked writer, and one for the writer call started below.
        release.release(2);
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        QCOMPARE(MeasRecorder.StartSaveThread(), 1);
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        QStringList volts;
        for (const QString &l : DataLines(MeasuredFile()))
            volts << l.section('\t', 1, 1);
        // Both batches landed in one file in order, with the records held back by the conflict
        // after the first five.
        QCOMPARE(volts.size(), 10);
        QCOMPARE(volts.first(), QStringLiteral("0.000"));
        QCOMPARE(volts.last(), QStringLiteral("9.000"));
    }

    // ---- an unwritable folder, then a writable one ---------------------------------------------

    // Records held over a reconnect go to the file of the unit they came from,
    // under that unit's header, also when another unit is identified meanwhile.
    void heldRecordsStayWithTheirUnit()
    {
        // Each serial gets its own folder, so the two units' files can be told apart.
        DirForSN = true;
        MainCaption.set(QStringLiteral("Zenvold Controller"));
        // Sets the unit's serial, IDN and PUD before Identified, so whatever Identified takes from
        // them belongs to this unit.
        const auto identify = [](const QString &serial) {
            PsuSerial.set(serial);
            PsuIdn.set(QStringLiteral("DELTA ELEKTRONIKA BV,SM15-100,") + serial + QStringLiteral(",V1"));
            PsuPud.set(QStringLiteral("Bench ") + serial);
            MeasRecorder.Identified();
        };
        // Computes each unit's path directly, since MeasuredFile follows whichever serial is
        // current.
        const auto file = [](const QString &serial) {
            return MeasurementTargetFor(DataDir, true, serial, StartupTime).fileName;
        };
        identify(QStringLiteral("111"));
        for (int k = 1; k <= 2; ++k) {
            tick += 1000;
            MeasRecorder.Add(true, 1, 0, 1.0 * k, 0.5);
        }
        // Two records are too few, so they stay in the buffer.
        QCOMPARE(MeasRecorder.StartSaveThread(), int(HandOverTooFew));   // the disconnect: kept

        // The same unit again: its records simply continue.
        identify(QStringLiteral("111"));
        tick += 1000;
        MeasRecorder.Add(true, 1, 0, 3.0, 0.5);
        // The same serial again: the two earlier records stay in the buffer, and this third one
        // joins them (index 2).
        QCOMPARE(MeasRecorder.Buffer.MeasCount, 2);
        tick += 1000;
        MeasRecorder.Add(true, 1, 0, 4.0, 0.5);
        QCOMPARE(MeasRecorder.StartSaveThread(), int(HandOverStarted));
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));

        // Another unit: what the first one left goes to its own file.
        tick += 1000;
        MeasRecorder.Add(true, 1, 0, 5.0, 0.5);
        // Written after the batch went, this record is the only one in the buffer.
        QCOMPARE(MeasRecorder.Buffer.MeasCount, 0);
        identify(QStringLiteral("222"));
        QCOMPARE(MeasRecorder.Buffer.MeasCount, -1);
        // A new serial moves the leftover record out of the buffer into a held batch for unit 111.
        QCOMPARE(MeasRecorder.HeldRecords(), qint64(1));
        for (int k = 6; k <= 8; ++k) {
            tick += 1000;
            MeasRecorder.Add(true, 1, 0, 1.0 * k, 0.5);
        }
        // The held record goes to 111's file, and the three new ones to 222's.
        QCOMPARE(MeasRecorder.StartSaveThread(), int(HandOverStarted));
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        QCOMPARE(MeasRecorder.HeldRecords(), qint64(0));

        const QStringList first = FileLines(file(QStringLiteral("111")));
        // Index 0 is the title line; the IDN and PUD lines come from unit 111 even though 222 was
        // current when this was written.
        QCOMPARE(first.at(1), QStringLiteral("# PSU IDN: \tDELTA ELEKTRONIKA BV,SM15-100,111,V1"));
        QCOMPARE(first.at(2), QStringLiteral("# PSU PUD: \tBench 111"));
        QStringList volts;
        // mid(4) skips the four header lines: title, IDN, PUD and column names.
        for (const QString &l : first.mid(4))
            volts << l.section('\t', 1, 1);
        // Two batches appended to one file in order, with one header.
        QCOMPARE(volts, (QStringList{"1.000", "2.000", "3.000", "4.000", "5.000"}));

        const QStringList second = FileLines(file(QStringLiteral("222")));
        QCOMPARE(second.at(1), QStringLiteral("# PSU IDN: \tDELTA ELEKTRONIKA BV,SM15-100,222,V1"));
        volts.clear();
        for (const QString &l : second.mid(4))
            volts << l.section('\t', 1, 1);
        QCOMPARE(volts, (QStringList{"6.000", "7.000", "8.000"}));
    }

    void writeErrorKeepsRecords()
    {
        // A blocked folder makes every write fail until the blocker is removed.
        const QString blocker = BlockMeasuredFolder();
        QVERIFY(!blocker.isEmpty());
        for (int k = 0; k < 5; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        // The hand-over itself starts; the failure comes from the writer thread.
        QCOMPARE(MeasRecorder.StartSaveThread(), 1);
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        // The first log line comes from creating the folder, before the file write fails.
        QCOMPARE(log.first(), QStringLiteral("Error while creating directory: ") + DataDir + QStringLiteral("Measured"));
        QVERIFY(log.last().startsWith(QStringLiteral("Measurements to file Error: Error in file operation ReWrite: ")));
        QVERIFY(log.last().endsWith(QStringLiteral("(5 records kept for the next try)")));
        QCOMPARE(status.last(), QStringLiteral(" Measurement file not written, 5 records kept"));
        // One warning per failed write, ending with a newline and the file path.
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().endsWith(QLatin1Char('\n') + MeasuredFile()));
        // The five records are held for the next try instead of being lost.
        QCOMPARE(MeasRecorder.HeldRecords(), qint64(5));

        // Writable again: the kept records go first, then the new ones.
        QVERIFY(QFile::remove(blocker));
        for (int k = 5; k < 8; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        QCOMPARE(MeasRecorder.StartSaveThread(), 1);
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        QCOMPARE(MeasRecorder.HeldRecords(), qint64(0));
        // Held and new records go out as one batch of 8.
        QCOMPARE(log.last(), QStringLiteral("Measurements to file: 8 ") + MeasuredFile());
        const QStringList lines = FileLines(MeasuredFile());
        // Four header lines, then the held records 0 to 4 before the new 5 to 7.
        QCOMPARE(lines.size(), 4 + 8);
        for (int k = 0; k < 8; ++k)
            QCOMPARE(lines.at(4 + k).section('\t', 1, 1), QString::number(k) + QStringLiteral(".000"));
    }

    // Switching saving off stops new records; those taken before still reach
    // the file at the next hand-over, or at the end.
    void recordsTakenBeforeSavingOffAreWritten_data()
    {
        QTest::addColumn<bool>("final");
        QTest::newRow("disconnect") << false;
        QTest::newRow("end") << true;
    }
    void recordsTakenBeforeSavingOffAreWritten()
    {
        QFETCH(bool, final);
        for (int k = 0; k < 5; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        // Switched off only after five records were stored.
        SaveMeasEvery = -1;
        if (final) {
            MeasRecorder.FinalFlush(WriteWaitMs);
        } else {
            QCOMPARE(MeasRecorder.StartSaveThread(), 1);
            QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        }
        QCOMPARE(DataLines(MeasuredFile()).size(), 5);
        // Either path empties the buffer.
        QCOMPARE(MeasRecorder.Buffer.MeasCount, -1);
        // Nothing more is taken, nor handed over.
        QCOMPARE(MeasRecorder.StartSaveThread(), -2);
    }

    // At the end the log window goes with the program: what could not be
    // written is said on standard error as well, and only then.
    void finalFailureIsSaidOnStandardError()
    {
        // Both writes below must fail, so their messages can be compared.
        QVERIFY(!BlockMeasuredFolder().isEmpty());
        for (int k = 0; k < 5; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        QTemporaryFile err;
        QVERIFY(err.open());
        // Points descriptor 2 at the temporary file while run executes, then puts the original
        // back and returns everything the file holds.
        const auto standardError = [&err](const std::function<void()> &run) {
            // Flushing before the swap keeps earlier buffered stderr text out of the file.
            std::fflush(stderr);
            // Kept so the original standard error can be restored afterwards.
            const int saved = dup(2);
            dup2(err.handle(), 2);
            run();
            // Flushing before restoring makes text buffered during run land in the file.
            std::fflush(stderr);
            dup2(saved, 2);
            close(saved);
            // The file is never truncated, so the second call reads what the first wrote as well;
            // the first is checked to be empty.
            err.seek(0);
            return QString::fromLocal8Bit(err.readAll());
        };
        // An ordinary failed hand-over reports only through the log callback.
        QString said = standardError([] {
            QCOMPARE(MeasRecorder.StartSaveThread(), 1);
            QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        });
        // Nothing on stderr while the program keeps running.
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QVERIFY(log.last().startsWith(QStringLiteral("Measurements to file Error: Error in file operation ReWrite: ")));

        // At the end, the same failure and the lost-record count also go to stderr.
        said = standardError([] { MeasRecorder.FinalFlush(WriteWaitMs); });
        QVERIFY2(said.contains(QStringLiteral("Measurements to file Error: Error in file operation ReWrite: ")),
                 qPrintable(said));
        const QString lost = QStringLiteral("Measurements to file Error: 5 records could not be written before the end");
        QVERIFY2(said.contains(lost), qPrintable(said));
        QVERIFY(log.contains(lost));
    }

    void finalFlushWritesWhatIsLeft()
    {
        StartupTime = now;   // too early for an ordinary hand-over
        MeasRecorder.Add(true, 0, 0, 1.0, 0.0);
        // Refused as too early, so the record stays for the final flush.
        QCOMPARE(MeasRecorder.StartSaveThread(), -3);
        // The final flush ignores the start-up delay (see the "final" rows of handOverDecision)
        // and waits up to 10 s.
        MeasRecorder.FinalFlush(10000);
        QCOMPARE(DataLines(MeasuredFile()).size(), 1);
        QCOMPARE(MeasRecorder.Buffer.MeasCount, -1);
    }

    // The end that cannot wait for a slow write says what may be missing.
    void finalFlushReportsABatchStillBeingWritten()
    {
        QSemaphore release;
        MeasRecorder.Writer = [&](TSaveSlot &s) {
            release.acquire();
            WriteSlot(s);
        };
        for (int k = 0; k < 3; ++k)
            MeasRecorder.Add(true, 0, 0, k, 0.0);
        // The batch of three starts and its writer blocks.
        QCOMPARE(MeasRecorder.StartSaveThread(), 1);
        // The thread must not outlive the semaphore, whatever fails below.
        auto unblock = qScopeGuard([&] {
            release.release();
            MeasRecorder.WaitIdle(WriteWaitMs);
        });
        // 100 ms is far too short while the writer waits for the semaphore, so the flush gives up
        // and reports it.
        MeasRecorder.FinalFlush(100);
        QVERIFY(MeasRecorder.Busy());
        QVERIFY2(log.contains(QStringLiteral("Measurements to file Error: 3 records were still being written at the end")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        // From here the release is done by hand, so the guard must not release a second permit.
        unblock.dismiss();
        release.release();
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        // The batch that was cut off at the end still arrives in full.
        QCOMPARE(DataLines(MeasuredFile()).size(), 3);
    }

    // ---- where the file goes ------------------------------------------------------------------------

    void safeSerialFolder_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "1234567" << "1234567";
        QTest::newRow("letters and dashes") << "SM-15_A.2" << "SM-15_A.2";
        // A name of dots only gives no folder at all.
        QTest::newRow("parent") << ".." << "";
        // Slashes are dropped and dots kept, so the result is one name with no separator.
        QTest::newRow("path") << "../../etc" << "....etc";
        QTest::newRow("absolute") << "/tmp/x" << "tmpx";
        // Blanks, tabs and line ends are removed from inside and around the name.
        QTest::newRow("blanks and controls") << " 12\t3\r\n" << "123";
        QTest::newRow("dots only") << "...." << "";
        QTest::newRow("empty") << "" << "";
        // Names longer than 64 characters are cut to 64.
        QTest::newRow("long") << QString(100, 'A') << QString(64, 'A');
    }
    void safeSerialFolder()
    {
        QFETCH(QString, serial);
        QFETCH(QString, folder);
        QCOMPARE(SafeSerialFolder(serial), folder);
    }

    void targetFolders()
    {
        // 45 ms, to show the milliseconds in the file name.
        const double start = At(2026, 3, 5, 4, 7, 9, 45);
        const QString d = QStringLiteral("/h/D/");
        MeasurementTarget t = MeasurementTargetFor(d, true, QStringLiteral("77"), start);
        // Parent first, in the order the folders must be created.
        QCOMPARE(t.folders, (QStringList{"/h/D/Measured", "/h/D/Measured/77"}));
        // Date, time and milliseconds padded to three digits: 45 ms becomes 045.
        QCOMPARE(t.fileName, QStringLiteral("/h/D/Measured/77/2026-03-05_04-07-09_045.txt"));
        t = MeasurementTargetFor(d, false, QStringLiteral("77"), start);
        QCOMPARE(t.folders, QStringList{"/h/D/Measured"});
        QCOMPARE(t.fileName, QStringLiteral("/h/D/Measured/2026-03-05_04-07-09_045.txt"));
        // An empty serial falls back to the Measured folder even with per-serial folders on.
        t = MeasurementTargetFor(d, true, QString(), start);
        QCOMPARE(t.fileName, QStringLiteral("/h/D/Measured/2026-03-05_04-07-09_045.txt"));
        t = MeasurementTargetFor(d, true, QStringLiteral("../../x"), start);
        // An unsafe serial goes through SafeSerialFolder, so the file stays inside Measured.
        QCOMPARE(t.fileName, QStringLiteral("/h/D/Measured/....x/2026-03-05_04-07-09_045.txt"));
    }

    // ---- the file formats, line by line ------------------------------------------------------------------

    void dateTimeText_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("text");
        // Milliseconds are cut, not rounded: .999 still prints 09. Day and month have no leading
        // zero, and the year has two digits.
        QTest::newRow("afternoon") << At(2026, 3, 5, 14, 7, 9, 999) << "5-3-26 14:07:09";
        QTest::newRow("morning") << At(2009, 11, 25, 4, 0, 1) << "25-11-09 04:00:01";
        // Exact midnight prints the date only; one millisecond later the time appears (next row).
        QTest::newRow("midnight: date only") << At(2026, 1, 1, 0, 0, 0) << "1-1-26";
        QTest::newRow("just after midnight") << At(2026, 1, 1, 0, 0, 0, 1) << "1-1-26 00:00:00";
        QTest::newRow("last second") << At(2026, 12, 31, 23, 59, 59, 500) << "31-12-26 23:59:59";
    }
    void dateTimeText()
    {
        QFETCH(double, time);
        QFETCH(QString, text);
        QCOMPARE(DefaultDateTimeText(time), text);
    }

    void measurementFileLines()
    {
        PsuIdn.set(QStringLiteral("DELTA ELEKTRONIKA,SM15-100,123,P0.1"));
        PsuPud.set(QStringLiteral("Bench 3"));
        MainCaption.set(QStringLiteral("Zenvold Controller"));
        const double t = At(2026, 3, 5, 14, 7, 9);
        // Sets the count directly to index 2, so three slots are candidates for the file.
        MeasRecorder.Buffer.MeasCount = 2;
        MeasRecorder.Buffer.MeasBuffer[0] = Rec(t, 0x00020001, 12.3456, -0.0004);
        MeasRecorder.Buffer.MeasBuffer[1] = Rec(5.0, 7, 1, 1);   // never filled: skipped
        // Flags with the top bit set, to check how the flag column prints.
        MeasRecorder.Buffer.MeasBuffer[2] = Rec(t + 1.0 / 86400, qint32(0xFFFF0000u), 0.0005, 100.0);
        QCOMPARE(MeasRecorder.StartSaveThread(), 1);
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        // 12.3456 rounds to 12.346; -0.0004 keeps its sign as -0.000; 0x00020001 prints as 131073;
        // 0xFFFF0000 prints unsigned as 4294901760.
        const QStringList expected{
            "# Title: \tZenvold Controller",
            "# PSU IDN: \tDELTA ELEKTRONIKA,SM15-100,123,P0.1",
            "# PSU PUD: \tBench 3",
            "# date time\tVoltage V\tCurrent A\tFlag DEC",
            "5-3-26 14:07:09\t12.346\t-0.000\t131073",
            "5-3-26 14:07:10\t0.001\t100.000\t4294901760",
        };
        QCOMPARE(FileLines(MeasuredFile()), expected);
        // The next batch of the run appends data lines only.
        MeasRecorder.Buffer.MeasCount = 2;
        for (auto &r : MeasRecorder.Buffer.MeasBuffer)
            r = Rec(t, 0, 1.0, 2.0);
        QCOMPARE(MeasRecorder.StartSaveThread(), 1);
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        const QStringList lines = FileLines(MeasuredFile());
        // Six lines from the first batch, then three data lines with no second header.
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines.mid(0, 6), expected);
        QCOMPARE(lines.at(8), QStringLiteral("5-3-26 14:07:09\t1.000\t2.000\t0"));
        // The count logged is the number of lines written in this batch.
        QCOMPARE(log.last(), QStringLiteral("Measurements to file: 3 ") + MeasuredFile());
    }

    void programLogFormat()
    {
        const double start = At(2026, 3, 5, 4, 7, 9, 45);
        // The log name stops at seconds; the 45 ms of start are not in it.
        QCOMPARE(ProgramLogName(start), QStringLiteral("2026-03-05_04-07-09"));
        QCOMPARE(ProgramLogPath(QStringLiteral("/h/D/"), start), QStringLiteral("/h/D/data/2026-03-05_04-07-09.txt"));
        // Field order follows the header lines: file, title, IP address, IDN, PUD.
        ProgramLogHeader h{"/h/D/Default.time", "Bench 3", "127.0.0.1", "IDN", "PUD"};
        QCOMPARE(QString::fromUtf8(ProgramLogHeaderText(h)),
                 QStringLiteral("# File: \t/h/D/Default.time\n# Title: \tBench 3\n# IP Address: \t127.0.0.1\n"
                                "# PSU IDN: \tIDN\n# PSU PUD: \tPUD\n"
                                "# date time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\n"));
        TLogIntervalStats s;
        s.Reset();
        const double t = At(2026, 3, 5, 14, 7, 9);
        // Reset statistics print the sentinel extremes, -1e14 as max and 1e14 as min, with mean 0.
        QCOMPARE(QString::fromLatin1(ProgramLogLine(t, s, 0)),
                 QStringLiteral("5-3-26 14:07:09\t-100000000000000.00\t0.00\t100000000000000.00"
                                "\t-100000000000000.00\t0.00\t100000000000000.00\t0\n"));
        s.Add(10.0, 1.0);
        // Volts 10 and 12 give max 12, mean 11 and min 10; amps 1 and 2.5 give 2.50, 1.75 and
        // 1.00.
        s.Add(12.0, 2.5);
        // The flag prints as upper-case hex without leading zeros.
        QCOMPARE(QString::fromLatin1(ProgramLogLine(t, s, qint32(0xAB0000))),
                 QStringLiteral("5-3-26 14:07:09\t12.00\t11.00\t10.00\t2.50\t1.75\t1.00\tAB0000\n"));
        // A flag with the top bit set still prints as eight hex digits with no sign.
        QCOMPARE(QString::fromLatin1(ProgramLogLine(t, s, qint32(0xFF000000u))).section('\t', 7),
                 QStringLiteral("FF000000\n"));
    }

    void programLogFile()
    {
        const double start = At(2026, 3, 5, 4, 7, 9);
        ProgramLogHeader h{"p.time", "", "10.0.0.5", "IDN", "PUD"};
        // The first append makes the data folder and the file, and writes the header before the
        // text.
        ProgramLogOutcome out = AppendProgramLog(DataDir, start, h, "line 1\n");
        QVERIFY(out.written);
        QVERIFY(out.created);
        QCOMPARE(out.path, DataDir + QStringLiteral("data/2026-03-05_04-07-09.txt"));
        // The same start time gives the same file: appended, not created again.
        out = AppendProgramLog(DataDir, start, h, "line 2\n");
        QVERIFY(out.written);
        QVERIFY(!out.created);
        const QStringList lines = FileLines(out.path);
        // Six header lines and the two appended lines.
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.at(0), QStringLiteral("# File: \tp.time"));
        // An empty title still writes its line, ending in the tab.
        QCOMPARE(lines.at(1), QStringLiteral("# Title: \t"));
        QCOMPARE(lines.mid(6), (QStringList{"line 1", "line 2"}));

        // An unusable folder: not written, the message names the path.
        QVERIFY(QDir(DataDir + QStringLiteral("data")).removeRecursively());
        QFile blocker(DataDir + QStringLiteral("data"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        out = AppendProgramLog(DataDir, start, h, "line 3\n");
        QVERIFY(!out.written);
        QVERIFY(out.error.startsWith(QStringLiteral("Error in file operation ReWrite: ")));
        // The error text ends with a newline and the file path.
        QVERIFY(out.error.endsWith(QLatin1Char('\n') + out.path));
    }

    // The main window's program log: one line per clock value; a failure keeps the interval.
    void windowProgramLog()
    {
        // Set up before the windows so their messages have somewhere to go.
        InitMessageLayer();
        auto *w = new TPsuFrontpF;
        auto *comm = new Tpsucomf;
        // Both clocks at zero, so the first call below is a no-op.
        LastLogClock = 0;
        ProgramClock = 0;
        w->WriteProgramLog();   // the clock stands at 0: nothing
        const QString path = ProgramLogPath(DataDir, ProgramStartTime);
        QVERIFY(!QFile::exists(path));

        LogStatistics.Add(10.0, 1.0);
        // A new clock value with one sample gathered: one line is due.
        ProgramClock = 360;
        w->WriteProgramLog();
        w->WriteProgramLog();   // the same clock value: no second line
        // Six header lines and one data line.
        QCOMPARE(FileLines(path).size(), 7);
        // A written line clears the gathered statistics.
        QCOMPARE(LogStatistics.LogCount, qint64(0));
        const QString logText = NamedChild<QPlainTextEdit>(comm, "LogMemo")->toPlainText();
        // Only the one successful write is announced in the log memo.
        QCOMPARE(logText.count(QStringLiteral("Log to file: ") + path), 1);

        // The data folder cannot be used: the line is not written and its values wait.
        const QString data = DataDir + QStringLiteral("data");
        QVERIFY(QDir(data).removeRecursively());
        QFile blocker(data);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LogStatistics.Add(20.0, 2.0);
        ProgramClock = 720;
        w->WriteProgramLog();
        // The clock value counts as handled even though the write failed, so it is not retried at
        // this clock value.
        QCOMPARE(LastLogClock, qint64(720));
        // The failed interval's sample stays in the statistics for the next line.
        QCOMPARE(LogStatistics.LogCount, qint64(1));
        QVERIFY(NamedChild<QPlainTextEdit>(comm, "LogMemo")->toPlainText().contains(
            QStringLiteral("Log to file Error: Error in file operation ReWrite: ")));
        // A program log failure shows no modal dialog.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(blocker.remove());
        LogStatistics.Add(30.0, 3.0);
        ProgramClock = 1080;
        w->WriteProgramLog();
        const QStringList lines = FileLines(path);
        QCOMPARE(lines.size(), 6 + 1);   // a new file: the old one went with the folder
        // The line after recovery covers both intervals: volts 20 and 30 give max 30, mean 25, min
        // 20.
        QCOMPARE(lines.last().section('\t', 1, 3), QStringLiteral("30.00\t25.00\t20.00"));
        // Back to zero so the globals carry no clock value into later tests.
        ProgramClock = 0;
        delete comm;
        delete w;
    }

    // The program's end waits for a write still running, and no notice from
    // it reaches an application that is going away. Last: the end is for good.
    void endWaitsForAWriteAndPostsNothing()
    {
        QSemaphore release;
        std::atomic<bool> wrote{false};
        int notices = 0;
        // Marked busy as a hand-over would, so the thread's clearing of it can be checked.
        auto slot = std::make_shared<TSaveSlot>();
        slot->busy.store(true);
        // Not deleted by the test; EndAll below waits for it.
        new TSaveLogTH(false, slot, [&](TSaveSlot &) {
            release.acquire();
            wrote = true;
        }, [&] { ++notices; });
        // If a check fails, the writer is freed so the thread can finish.
        auto unblock = qScopeGuard([&] { release.release(); });
        // EndAll returns false while the writer is still blocked after 100 ms.
        QVERIFY(!TSaveLogTH::EndAll(100));
        QVERIFY(!wrote);
        unblock.dismiss();
        release.release();
        // Once the writer can go on, EndAll sees the thread finish within 10 s.
        QVERIFY(TSaveLogTH::EndAll(10000));
        QVERIFY(wrote);
        // The thread clears busy after writing.
        QVERIFY(!slot->busy.load());
        // Runs any posted events and deferred deletes, so a notice from the thread would have
        // arrived by now.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(notices, 0);
    }
};

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
