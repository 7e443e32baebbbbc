// The measurement file and the program log written by the real main window,
// communication window and link worker from a simulated power supply: every
// record stored reaches the file, in order, with the value the unit gave.
#include <QtTest>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include "clnttcpth.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "measrecording.h"
#include "programlog.h"
#include "programrunner.h"
#include "psusim.h"
#include "windowsfixture.h"
#include "winmsg.h"
#include "waits.h"

namespace {

// The writer runs below normal priority: on a machine busy with builds a
// batch may take many seconds.
constexpr int WriteWaitMs = 60000;

struct FileRecord {
    QString time;
    double volt = 0, amp = 0;
    quint32 flags = 0;
};

// The data lines of a measurement file; a line that does not parse fails the test.
QVector<FileRecord> ReadRecords(const QString &path, QStringList *header = nullptr)
{
    QVector<FileRecord> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QString &l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (l.startsWith(QLatin1Char('#'))) {
            if (header)
                *header << l;
            continue;
        }
        const QStringList c = l.split(QLatin1Char('\t'));
        FileRecord r;
        bool ok[3] = {false, false, false};
        if (c.size() == 4) {
            r.time = c[0];
            r.volt = c[1].toDouble(&ok[0]);
            r.amp = c[2].toDouble(&ok[1]);
            r.flags = c[3].toUInt(&ok[2]);
        }
        if (!(ok[0] && ok[1] && ok[2]))
            qFatal("bad measurement line: %s", qPrintable(l));
        out << r;
    }
    return out;
}

} // namespace

class TestRecordingE2E : public QObject, WindowsFixture {
    Q_OBJECT

    QTemporaryDir home;
    PsuSim *sim = nullptr;

    bool Connect()
    {
        const qint64 before = MeasRecorder.StoredRecords;
        StartConnect(sim->port());
        return WaitLinkReady() &&
               QTest::qWaitFor([&] { return MeasRecorder.StoredRecords >= before + 3; }, SoonMs);
    }

    void Disconnect()
    {
        if (w->Connected())
            action("connectmi")->trigger();
        QVERIFY(QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0 && !LinkReady; }, SoonMs));
        QVERIFY(QTest::qWaitFor([this] { return !w->Connected(); }, SoonMs));
    }

    void ClickOutputIndicator()
    {
        auto *p = child<QLabel>("outindpan");
        QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    }

    // Holds each load voltage for a while, and until records of it are stored
    // however slow the machine; the unit reads it with the output off.
    QVector<double> RunReadings(double first, int steps, int holdMs)
    {
        QVector<double> set;
        for (int k = 0; k < steps; ++k) {
            const double v = first + 0.125 * k;
            sim->setLoadEmf(v);
            set << v;
            QTest::qWait(holdMs);
            if (!QTest::qWaitFor([v] { return ReadMeasSnapshot().MeasVoltage == v; }, 20000))
                break;
            const qint64 stored = MeasRecorder.StoredRecords;
            if (!QTest::qWaitFor([stored] { return MeasRecorder.StoredRecords >= stored + 2; }, 20000))
                break;
        }
        return set;
    }

    QString MeasuredFile() const
    {
        return MeasurementTargetFor(DataDir, DirForSN, PsuSerial.get(), StartupTime).fileName;
    }

    QStringList LogLines() const { return LogText().split('\n'); }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        qputenv("HOME", home.path().toLocal8Bit());
        InitMessageLayer();
    }

    void init()
    {
        InitSharedState();
        QVERIFY(DataDir.startsWith(home.path()));
        QDir(DataDir).removeRecursively();
        MeasRecorder.Reset();
        MeasRecorder.Writer = WriteSlot;
        // The hand-overs due by the clock (66 s after identification, then
        // every 5 min) never fall due here, however slow the machine: only
        // those the tests make are taken.
        MeasRecorder.TickNow = [] { return qint64(0); };
        MeasRecorder.DateNow = NowDateTime;
        LastLogClock = 0;
        SaveMeasEvery = 0;   // every reading
        DirForSN = true;
        sim = new PsuSim(SimProfile::Plain);
        QVERIFY(sim->start(0));
        OpenWindows();
    }

    void cleanup()
    {
        if (w && w->Connected())
            Disconnect();
        QVERIFY(WaitNoWorker());
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        CloseWindows();
        delete sim;
        sim = nullptr;
    }

    void recordsMatchTheReadings()
    {
        StartupTime -= 1.0;   // past the start-up delay
        QVERIFY(Connect());
        const QVector<double> set = RunReadings(1.0, 12, 500);
        ClickOutputIndicator();
        QCOMPARE(w->StatusText(), QStringLiteral(" Writing data to measurement file 1"));
        const QVector<double> set2 = RunReadings(3.0, 6, 500);
        Disconnect();
        QCOMPARE(w->StatusText(), QStringLiteral(" Writing data to measurement file 1"));
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));

        QVERIFY(!PsuSerial.get().isEmpty());
        QVERIFY(MeasuredFile().contains(QStringLiteral("/Measured/") + SafeSerialFolder(PsuSerial.get()) + '/'));
        QStringList header;
        const QVector<FileRecord> file = ReadRecords(MeasuredFile(), &header);
        QCOMPARE(header.size(), 4);
        QCOMPARE(header.at(1), QStringLiteral("# PSU IDN: \t") + PsuIdn.get());
        // Every record stored is in the file, once, in the order of the readings.
        QCOMPARE(qint64(file.size()), MeasRecorder.StoredRecords);
        QVector<double> allSet = QVector<double>{0.0} + set + set2;
        int at = 0;
        QSet<double> seen;
        for (const FileRecord &r : file) {
            while (at < allSet.size() && !qFuzzyCompare(1.0 + allSet[at], 1.0 + r.volt))
                ++at;
            QVERIFY2(at < allSet.size(), qPrintable(QStringLiteral("voltage %1 out of order or never read").arg(r.volt)));
            QCOMPARE(r.amp, 0.0);
            QCOMPARE(r.flags, quint32(sim->statusB()) << 16 | quint32(sim->statusA()));
            seen.insert(r.volt);
        }
        for (double v : set + set2)
            QVERIFY2(seen.contains(v), qPrintable(QStringLiteral("reading %1 missing").arg(v)));
        // Both hand-overs are logged with the records they wrote.
        int logged = 0;
        for (const QString &l : LogLines()) {
            const int p = l.indexOf(QStringLiteral("Measurements to file: "));
            if (p >= 0) {
                QVERIFY(l.endsWith(' ' + MeasuredFile()));
                logged += l.mid(p + 22).section(' ', 0, 0).toInt();
            }
        }
        QCOMPARE(logged, file.size());
    }

    void reconnectAfterRefusedHandOver()
    {
        // Just started, for as long as the machine takes: the disconnect's
        // hand-over is too early.
        MeasRecorder.DateNow = [] { return StartupTime; };
        sim->setLoadEmf(2.0);
        QVERIFY(Connect());
        QTest::qWait(300);
        Disconnect();
        QCOMPARE(w->StatusText(), QStringLiteral(" Writing data to measurement file -3"));
        const qint32 held = MeasRecorder.Buffer.MeasCount;
        QVERIFY(held >= 2);
        // The next identification keeps them.
        sim->setLoadEmf(3.0);
        QVERIFY(Connect());
        QVERIFY(MeasRecorder.Buffer.MeasCount > held);
        MeasRecorder.DateNow = NowDateTime;
        StartupTime -= 1.0;
        ClickOutputIndicator();
        QCOMPARE(w->StatusText(), QStringLiteral(" Writing data to measurement file 1"));
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        const QVector<FileRecord> file = ReadRecords(MeasuredFile());
        QVERIFY(file.size() > held + 1);
        for (int k = 0; k <= held; ++k)
            QCOMPARE(file[k].volt, 2.0);
        QCOMPARE(file.last().volt, 3.0);
    }

    void unwritableFolderThenWritable()
    {
        StartupTime -= 1.0;
        QDir().mkpath(DataDir);
        QFile blocker(DataDir + QStringLiteral("Measured"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(Connect());
        RunReadings(1.0, 3, 300);
        ClickOutputIndicator();
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        QVERIFY(MeasRecorder.HeldRecords() > 0);
        QVERIFY(w->StatusText().startsWith(QStringLiteral(" Measurement file not written, ")));
        QVERIFY(LogLines().filter(QStringLiteral("Measurements to file Error: Error in file operation")).size() == 1);
        // The warning box is up and holds nothing up: records keep coming.
        bool boxShown = false;
        for (QWidget *t : QApplication::topLevelWidgets()) {
            if (auto *b = qobject_cast<QMessageBox *>(t))
                boxShown = boxShown || (b->isVisible() && b->text().startsWith(QStringLiteral("Error in file operation")));
        }
        QVERIFY(boxShown);
        QVERIFY(!QApplication::activeModalWidget());
        const qint64 stored = MeasRecorder.StoredRecords;
        QVERIFY(QTest::qWaitFor([&] { return MeasRecorder.StoredRecords > stored + 3; }, SoonMs));

        QVERIFY(blocker.remove());
        RunReadings(2.0, 3, 300);
        Disconnect();
        QVERIFY(MeasRecorder.WaitIdle(WriteWaitMs));
        QCOMPARE(MeasRecorder.HeldRecords(), qint64(0));
        const QVector<FileRecord> file = ReadRecords(MeasuredFile());
        QCOMPARE(qint64(file.size()), MeasRecorder.StoredRecords);
        QCOMPARE(file.first().volt, 0.0);
        QCOMPARE(file.last().volt, 2.25);
    }

    void programLogLines()
    {
        ProgramFileName = QStringLiteral("/x/Default.time");
        QVERIFY(Connect());
        // The program clock runs while a program runs (one long step at 0 V);
        // it stands just before 360 s.
        ProgramData program;
        program.Steps.assign(2, CurveStepRecord{0.0, 0.1, 100000, 0});
        w->SetProgramRecords(program);
        NamedChild<QAction>(w, "statstopmenu")->trigger();
        QVERIFY(QTest::qWaitFor([] { return bool(ProgramRunning); }, SoonMs));
        SendMessage(CommHandle, LinkCommand, 51, 359);
        const QString path = ProgramLogPath(DataDir, ProgramStartTime);
        auto lineCount = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
        };
        QVERIFY(QTest::qWaitFor([&] { return lineCount() == 7; }, SoonMs));
        SendMessage(CommHandle, LinkCommand, 51, 719);
        QVERIFY(QTest::qWaitFor([&] { return lineCount() == 8; }, SoonMs));
        NamedChild<QAction>(w, "statstopmenu")->trigger();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.at(0), QStringLiteral("# File: \t/x/Default.time"));
        QCOMPARE(lines.at(2), QStringLiteral("# IP Address: \t127.0.0.1"));
        for (int k = 6; k < 8; ++k) {
            const QStringList c = lines.at(k).split('\t');
            QCOMPARE(c.size(), 8);
            QCOMPARE(c.at(1), QStringLiteral("0.00"));   // output off: 0 V
        }
        QCOMPARE(LogLines().filter(QStringLiteral("Log to file: ") + path).size(), 1);
        ProgramFileName.clear();
    }

    // Last: closing ends the application's event loops.
    void closeDuringABatch()
    {
        StartupTime -= 1.0;
        // A slow disk: each batch takes a second, and none begins before the
        // close has been confirmed, so the close finds the first one under way
        // however late it comes.
        const auto closing = std::make_shared<std::atomic<bool>>(false);
        MeasRecorder.Writer = [closing](TSaveSlot &s) {
            QElapsedTimer waiting;
            waiting.start();
            while (!closing->load() && waiting.elapsed() < SoonMs)
                QThread::msleep(10);
            QThread::msleep(1000);
            WriteSlot(s);
        };
        QVERIFY(Connect());
        RunReadings(1.0, 2, 300);
        ClickOutputIndicator();
        QVERIFY(MeasRecorder.Busy());
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, timer, [timer, closing] {
            if (auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                closing->store(true);
                b->button(QMessageBox::Yes)->click();
                timer->deleteLater();
            }
        });
        timer->start(20);
        QVERIFY(w->close());
        // Both batches are on disk when the window lets the program go.
        QVERIFY(!MeasRecorder.Busy());
        QCOMPARE(MeasRecorder.Buffer.MeasCount, -1);
        QCOMPARE(qint64(ReadRecords(MeasuredFile()).size()), MeasRecorder.StoredRecords);
    }
};

QTEST_MAIN(TestRecordingE2E)
#include "tst_recording_e2e.moc"
