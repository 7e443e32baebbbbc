// The whole program against a unit that turns hostile once it is polled: it
// floods without line ends, sends lines of 1 MiB, laces its replies with NUL
// bytes, writes them a byte at a time, or resets the connection mid-reply.
// The program keeps polling or ends the link cleanly, its event loop keeps
// turning, and its memory stays bounded.
#include <QtTest>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "clnttcpth.h"
#include "emnet.h"
#include "foreigntext.h"
#include "frontp.h"
#include "globalsu.h"
#include "psusim.h"
#include "sanitized.h"
#include "statistics.h"
#include "winmsg.h"
#include "widgetlookup.h"
#include "waits.h"

Q_DECLARE_METATYPE(SimHostile)

namespace {

const QString PollPrefix = QStringLiteral("syst:com:wat?;meas:volt?;meas:curr?;stat:reg:a?;stat:reg:b?");

// Resident memory of this process in KiB.
qint64 ResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Watches the GUI thread's event loop and the process's memory while it runs.
// The loop's pauses leave out the time the thread waited for a CPU: what
// counts is what held it up, its own work or a wait, not a busy machine.
class Watch : public QObject {
public:
    Watch()
    {
        m_baseKiB = ResidentKiB();
        m_peakKiB = m_baseKiB;
        m_clock.start();
        m_lastQueuedMs = RunQueueWaitMs();
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 queued = RunQueueWaitMs();
            m_longestGapMs = std::max(m_longestGapMs, m_clock.restart() - (queued - m_lastQueuedMs));
            m_lastQueuedMs = queued;
            m_peakKiB = std::max(m_peakKiB, ResidentKiB());
        });
        m_timer.start();
    }
    qint64 longestGapMs() const { return m_longestGapMs; }
    qint64 growthMiB() const { return (m_peakKiB - m_baseKiB) / 1024; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastQueuedMs = 0;
    qint64 m_longestGapMs = 0;
    qint64 m_baseKiB = 0, m_peakKiB = 0;
};

// Limits generous enough for a machine shared with builds, far below what an
// unbounded reply or log costs (hundreds of MB, seconds of lag).
constexpr qint64 MaxGapMs = 3000;
constexpr qint64 MaxGrowthMiB = 150 + SanitizerQuarantineMiB;

} // namespace

class TestHostileE2E : public QObject {
    Q_OBJECT

    TPsuFrontpF *w = nullptr;
    Tpsucomf *comm = nullptr;

    QAction *action(const QString &name) { return NamedChild<QAction>(w, name); }

    bool ConnectTo(PsuSim &sim)
    {
        comm->hoste()->setText(QStringLiteral("127.0.0.1"));
        comm->porte()->setText(QString::number(sim.port()));
        action("connectmi")->trigger();
        return QTest::qWaitFor([] { return LinkReady.load(); }, SoonMs)
            && QTest::qWaitFor([] { return MeasStatistics.StatCount >= 3; }, SoonMs);
    }

    static int Polls(const PsuSim &sim) { return sim.transcript().filter(PollPrefix).size(); }

private slots:
    void initTestCase() { InitMessageLayer(); }

    void init()
    {
        InitSharedState();
        w = new TPsuFrontpF;
        comm = new Tpsucomf;
        w->show();
        QCoreApplication::processEvents();
    }

    void cleanup()
    {
        if (action("connectmi")->text() == QStringLiteral("&Disconnect!"))
            action("connectmi")->trigger();
        QVERIFY(QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, SoonMs));
        delete comm;
        comm = nullptr;
        delete w;
        w = nullptr;
    }

    void hostileUnit_data()
    {
        QTest::addColumn<SimHostile>("mode");
        QTest::addColumn<bool>("keepsPolling");   // else the link ends by itself
        QTest::newRow("flood without line ends") << SimHostile::Flood << true;
        QTest::newRow("lines of 1 MiB") << SimHostile::HugeLines << true;
        QTest::newRow("NUL bytes") << SimHostile::NulBytes << true;
        QTest::newRow("a byte at a time") << SimHostile::ByteByByte << true;
        QTest::newRow("reset mid-reply") << SimHostile::ResetMidReply << false;
        QTest::newRow("random junk") << SimHostile::Junk << true;
    }
    void hostileUnit()
    {
        QFETCH(SimHostile, mode);
        QFETCH(bool, keepsPolling);
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));

        // From the next line on the unit turns hostile.
        SimFaults faults;
        faults.hostile = mode;
        faults.hostileAfter = 0;
        Watch watch;
        const int pollsBefore = Polls(sim);
        sim.setFaults(faults);
        if (keepsPolling) {
            QVERIFY(QTest::qWaitFor([&] { return Polls(sim) >= pollsBefore + 8; }, SoonMs));
            QVERIFY(QTest::qWaitFor([&] { return Polls(sim) >= pollsBefore + 10; }, SoonMs));
            QCOMPARE(action("connectmi")->text(), QStringLiteral("&Disconnect!"));
            action("connectmi")->trigger();
            QVERIFY(QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, SoonMs));
            // The orderly end got through to the unit: it reads it once done writing.
            QVERIFY(QTest::qWaitFor([&] { return sim.openConnections() == 0; }, SoonMs));
            QVERIFY(sim.transcript().contains(QStringLiteral("SYST:COM:WAT STOP")));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(action("connectmi")->text(), QStringLiteral("&Connect!"), SoonMs);
            QVERIFY(QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, SoonMs));
            QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Zenvold Controller"), SoonMs);
            QTRY_COMPARE_WITH_TIMEOUT(comm->windowTitle(), QStringLiteral("PSU Communication"), SoonMs);
            QVERIFY(!NamedChild<QPushButton>(w, "output")->isChecked());
            QTest::qWait(500);
            QCOMPARE(sim.connections(), 1);   // no reconnection
        }
        QVERIFY(!LinkReady);
        qInfo("longest pause of the event loop %lld ms, CPU waits left out, memory growth %lld MiB", watch.longestGapMs(),
              watch.growthMiB());
        QVERIFY2(watch.longestGapMs() < MaxGapMs, qPrintable(QString::number(watch.longestGapMs())));
        QVERIFY2(watch.growthMiB() < MaxGrowthMiB, qPrintable(QString::number(watch.growthMiB())));
        // The log shows what the unit sent in short, in characters of a
        // bounded set (each one drawn stays in the font caches).
        const QStringList log = NamedChild<QPlainTextEdit>(comm, "LogMemo")->toPlainText().split('\n');
        for (const QString &l : log) {
            QVERIFY2(l.size() < 400, qPrintable(l.left(80)));
            for (const QChar c : l) {
                QVERIFY2(c.unicode() <= ForeignTextTopChar || c == QChar(0xFFFD) || c == QChar(0x2026),
                         qPrintable(QStringLiteral("U+%1 in: %2").arg(c.unicode(), 4, 16, QLatin1Char('0')).arg(l.left(80))));
            }
        }
    }
};

QTEST_MAIN(TestHostileE2E)
#include "tst_hostile_e2e.moc"
