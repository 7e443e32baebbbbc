// The application's own program driving the simulated power supply through
// the real communication window and link worker: a curve loaded from a file
// runs on the link's seconds clock, and what the unit receives is compared
// with the step that the clock points at.
#include <QtTest>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include "clnttcpth.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "psusim.h"
#include "statistics.h"
#include "transcriptlines.h"
#include "windowsfixture.h"
#include "winmsg.h"
#include "waits.h"

Q_DECLARE_METATYPE(SimProfile)

namespace {

// Steps of 2, 3 and 2 s; channel 1 ON 1 s / OFF 2 s, channel 2 ON all the
// time for a run time of 4 s, channel 3 blinking but not active.
const QByteArray Program = "[Timing]\n"
                           "On001=1\nOff001=2\nBlink001=-1\nRuntime001=100\nActive001=1\n"
                           "On002=2\nOff002=1\nBlink002=-1\nRuntime002=4\nActive002=1\n"
                           "On003=1\nOff003=1\nBlink003=1\nRuntime003=100\nActive003=0\n"
                           "[Curve]\n"
                           "Duration001=2\nVolt001=2500\nAmpe001=500\n"
                           "Duration002=3\nVolt002=5000\nAmpe002=1000\n"
                           "Duration003=2\nVolt003=7500\nAmpe003=250\n";

double VoltAt(qint32 clock)
{
    return clock < 2 ? 2.5 : clock < 5 ? 5.0 : 7.5;
}

// Channel bits the link should carry at a clock value (last pass of that second).
qint32 OutputsAt(qint32 clock)
{
    qint32 bits = clock % 3 <= 1 ? 1 : 0;
    if (clock < 4)
        bits |= 2;
    return bits;
}

struct Sample {
    qint32 clock;
    double volt, amp;
    bool output;
    qint32 outputs;
};

} // namespace

class TestProgramE2E : public QObject, WindowsFixture {
    Q_OBJECT

public:
    TestProgramE2E() : WindowsFixture(ConnectUntil::Scaled) {}

private:
    QTemporaryDir dir;

    QString WriteProgram(const QByteArray &text)
    {
        const QString path = dir.filePath(QStringLiteral("curve.time"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase() { InitMessageLayer(); }

    void init()
    {
        InitSharedState();
        OpenWindowsForPrograms();
    }

    void cleanup()
    {
        Disconnect();
        CloseWindows();
    }

    void curveRunsOnTheClock()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        sim.setLoadOhms(100);
        QVERIFY(ConnectTo(sim));
        QVERIFY(WaitFurtherPolls(sim));
        sim.clearTranscript();

        // Loaded while stopped: the grids fill, nothing reaches the unit.
        const QString path = WriteProgram(Program);
        QVERIFY(w->LoadProgram(path));
        QCOMPARE(child<QTableWidget>("vacurvesg")->rowCount(), 3);
        QVERIFY(WaitFurtherPolls(sim));
        QCOMPARE(ChangingLines(sim.transcript()), QStringList());

        QVector<Sample> samples;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            samples.append({ProgramClock.load(), sim.voltageSet(), sim.currentSet(), sim.outputOn(), LinkOutputs.load()});
        });
        sampler.start(10);
        action("statstopmenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(ProgramDone, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!sim.outputOn(), SoonMs);
        sampler.stop();
        QVERIFY(!ProgramRunning);

        // Each step's set-points arrived at the second of its start (a pass
        // and a poll late at most), never before it.
        QMap<double, qint32> firstSeen;
        for (const Sample &s : samples) {
            if (!firstSeen.contains(s.volt))
                firstSeen[s.volt] = s.clock;
            if (s.clock >= 0 && s.clock <= 7 && s.output) {
                const bool now = qFuzzyCompare(s.volt, VoltAt(s.clock));
                const bool late = s.clock > 0 && qFuzzyCompare(s.volt, VoltAt(s.clock - 1));
                QVERIFY2(now || late, qPrintable(QStringLiteral("clock %1: %2 V").arg(s.clock).arg(s.volt)));
            }
        }
        // START sends the first step; the link's seconds run on from its own
        // start and may count one before that step goes out.
        QVERIFY2(firstSeen.value(2.5, -1) == 0 || firstSeen.value(2.5, -1) == 1, qPrintable(QString::number(firstSeen.value(2.5, -1))));
        QVERIFY2(firstSeen.value(5.0, -1) == 2 || firstSeen.value(5.0, -1) == 3, qPrintable(QString::number(firstSeen.value(5.0, -1))));
        QVERIFY2(firstSeen.value(7.5, -1) == 5 || firstSeen.value(7.5, -1) == 6, qPrintable(QString::number(firstSeen.value(7.5, -1))));
        // The set-point lines as the unit received them, in order.
        const QStringList lines = ChangingLines(sim.transcript());
        QStringList volts;
        for (const QString &l : lines) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("sour:volt ([0-9.]+);sour:curr ([0-9.]+)")).match(l);
            if (m.hasMatch() && (volts.isEmpty() || volts.last() != m.captured(1) + QLatin1Char('/') + m.captured(2)))
                volts << m.captured(1) + QLatin1Char('/') + m.captured(2);
        }
        QCOMPARE(volts, (QStringList{"2.500/0.500", "5.000/1.000", "7.500/0.250"}));
        QVERIFY(lines.last().endsWith(QStringLiteral("output 0")));

        // Channels: the link carried each second's ON and OFF bits.
        QMap<qint32, qint32> lastAt;
        for (const Sample &s : samples)
            lastAt[s.clock] = s.outputs;
        for (qint32 c = 1; c <= 7; ++c)
            QVERIFY2(lastAt.value(c, -1) == OutputsAt(c),
                     qPrintable(QStringLiteral("clock %1: %2").arg(c).arg(lastAt.value(c, -1))));
        QCOMPARE(ChannelBlinkMask.load(), 0x4);
        QCOMPARE(NamedChild<QTableWidget>(w, "programsgrid")->item(1, 1)->text(), QStringLiteral("Done..."));
    }

    void restartAndSetPosition()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(w->LoadProgram(WriteProgram(Program)));
        action("statstopmenu")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(sim.voltageSet(), 2.5, SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);

        // Set position on row 3, stopped: the link's clock moves to the row's
        // start and stays there, as it counts only while the program runs (a
        // running program could pass the row's 2 s before a slow machine
        // looks). START goes on from there, with the row's set-points.
        action("statstopmenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sim.outputOn(), SoonMs);
        QVERIFY(WaitFurtherPolls(sim));   // the link has taken the stop
        child<QTableWidget>("vacurvesg")->setCurrentCell(2, 1);
        action("setactualmn")->trigger();
        QCOMPARE(SecondsCounter.load(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(ProgramClock.load(), 5, SoonMs);
        action("statstopmenu")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(sim.voltageSet(), 7.5, SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);

        // Restart: the clock back from where it stood (5 s or more) to 0, row 1
        // again, running. Restart at the end is ticked before any pass can
        // reach the end, so the program runs on however late what follows comes.
        const qint32 before = ProgramClock;
        action("restartm")->trigger();
        QVERIFY2(ProgramClock < before, qPrintable(QStringLiteral("%1 after %2").arg(ProgramClock.load()).arg(before)));
        QVERIFY(ProgramRunning);
        comm->prgrestartmn()->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(sim.voltageSet(), 2.5, SoonMs);

        // Restart at the end: after 7 s the curve begins again, with the
        // clock from 0, and keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(sim.voltageSet() == 7.5, SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(sim.voltageSet() == 2.5, SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(ProgramClock <= 2, SoonMs);
        QVERIFY(ProgramRunning);
        QVERIFY(!ProgramDone);
        QVERIFY(sim.outputOn());

        // Stop: the output goes off, the clock stays. The link takes the stop
        // with its next poll and may count a second until then: the clock
        // stands once a poll after the stop has come back.
        action("statstopmenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sim.outputOn(), SoonMs);
        QVERIFY(WaitFurtherPolls(sim));
        const qint32 clock = ProgramClock;
        QTest::qWait(1500);
        QVERIFY(WaitFurtherPolls(sim));   // the link has gone on meanwhile
        QCOMPARE(ProgramClock.load(), clock);
    }

    void negativeCurrentStepReachesTheUnit()
    {
        PsuSim sim(SimProfile::Cp);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(sim.waitForLine(QStringLiteral("sour:curr:neg"), SoonMs));
        QVERIFY(WaitFurtherPolls(sim));
        sim.clearTranscript();
        // Set-and-continue steps, each with its own negative current, each
        // followed by a long step: a newer negative set-point would replace
        // one still waiting for the link, and none comes here until the
        // clock is moved on.
        QVERIFY(w->LoadProgram(WriteProgram("[Curve]\nDuration001=0\nVolt001=3000\nAmpe001=-2000\n"
                                            "Duration002=600\nVolt002=3500\nAmpe002=500\n"
                                            "Duration003=0\nVolt003=3700\nAmpe003=-3000\n"
                                            "Duration004=600\nVolt004=4000\nAmpe004=1000\n")));
        action("statstopmenu")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(sim.negCurrentSet(), -2.0, SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim.voltageSet(), 3.5, SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim.currentSet(), 0.5, SoonMs);
        QVERIFY(sim.transcript().join(QLatin1Char('\n')).contains(QLatin1String("sour:curr:neg -2.000")));
        SendMessage(CommHandle, LinkCommand, 51, 600);
        QTRY_COMPARE_WITH_TIMEOUT(sim.negCurrentSet(), -3.0, SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim.voltageSet(), 4.0, SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim.currentSet(), 1.0, SoonMs);
        // The positive step leaves the negative set-point alone.
        QCOMPARE(sim.negCurrentSet(), -3.0);
        action("statstopmenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sim.outputOn(), SoonMs);
    }

    void stopEndsASlowChange()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        action("animateMN")->setChecked(true);
        QVERIFY(w->LoadProgram(WriteProgram("[Curve]\nDuration001=30\nVolt001=12000\nAmpe001=1000\n")));
        action("statstopmenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(sim.voltageSet() > 0.5, SoonMs);
        action("statstopmenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sim.outputOn(), SoonMs);
        // The change stops where it stood; the polls after it move nothing.
        QVERIFY(WaitFurtherPolls(sim));
        const double atStop = sim.voltageSet();
        QVERIFY2(atStop < 12.0, qPrintable(QString::number(atStop)));
        QTest::qWait(3000);
        QVERIFY(WaitFurtherPolls(sim));   // the link has gone on meanwhile
        QCOMPARE(sim.voltageSet(), atStop);
        QVERIFY(!sim.outputOn());
    }

    void reconnectAfterLinkLossSendsNoStep()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        // Steps long enough that the program still runs when the link ends, however slow the machine.
        QVERIFY(w->LoadProgram(WriteProgram("[Curve]\nDuration001=600\nVolt001=2000\nAmpe001=500\n"
                                            "Duration002=600\nVolt002=4000\nAmpe002=500\n")));
        action("statstopmenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim.voltageSet(), 2.0, SoonMs);
        Disconnect();
        // A pass of the link's last poll may come after the link's end has
        // switched the toggle off: it finds the output lost and stops the
        // program before the reconnect (the clock still in step 1, nothing to
        // send). The reconnect is to meet the program as it stands when no
        // such pass came: running, its output lost.
        if (!ProgramRunning) {
            QCOMPARE(w->StatusText(), QStringLiteral(" Program stopped: the output is off"));
            ProgramRunning = true;
        }
        QVERIFY(!child<QPushButton>("output")->isChecked());
        // The clock has passed into step 2 by the first pass after the link is back.
        SendMessage(CommHandle, LinkCommand, 51, 605);
        sim.clearTranscript();
        QVERIFY(ConnectTo(sim));
        QTRY_VERIFY_WITH_TIMEOUT(!ProgramRunning, SoonMs);
        QVERIFY(WaitStatCount(MeasStatistics.StatCount + 5));
        QCOMPARE(ChangingLines(sim.transcript()).filter(QStringLiteral("sour:volt")), QStringList());
        QCOMPARE(sim.voltageSet(), 2.0);
        QVERIFY(!sim.outputOn());
    }
};

QTEST_MAIN(TestProgramE2E)
#include "tst_program_e2e.moc"
