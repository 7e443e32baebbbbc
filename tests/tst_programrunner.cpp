// The program runner on a simulated seconds clock: what reaches the unit and
// the channel output bits at each second, and the runner's texts.
#include <QtTest>

#include "programrunner.h"

namespace {

// Stands in for the main window: records what the runner asks of it.
struct TraceHost : TProgramHost {
    QStringList sends;             // "r<row>" per step sent, this second
    QStringList negSends;          // "r<row> <amp>" for negative-current steps sent
    QList<int> allowSlow;          // rows sent with slow change allowed
    int applied = 0;               // steps applied, sent or not
    QList<int> shown;              // rows shown as active, set-points left alone
    int restarts = 0;
    int restartsDone = 0;
    QList<bool> follow;            // FollowOutput calls
    double volt = 0, amp = 0, neg = 0;

    void ApplyCurveStep(int row, const CurveStepRecord &step, bool send, bool slow) override
    {
        ++applied;
        volt = step.Volt;
        if (step.Amp < 0)
            neg = step.Amp;
        else
            amp = step.Amp;
        if (!send)
            return;
        sends << QStringLiteral("r%1").arg(row);
        if (step.Amp < 0)
            negSends << QStringLiteral("r%1 %2").arg(row).arg(step.Amp);
        if (slow)
            allowSlow << row;
    }
    void ShowActiveStep(int row) override { shown << row; }
    void RestartClock() override { ++restarts; }
    void RestartDone() override { ++restartsDone; }
    void FollowOutput(bool on) override { follow << on; }
};

// "dur:V:A" separated by blanks.
std::vector<CurveStepRecord> Steps(const QString &text)
{
    std::vector<CurveStepRecord> out;
    for (const QString &s : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList p = s.split(QLatin1Char(':'));
        CurveStepRecord r;
        r.Duration = p[0].toInt();
        r.Volt = p[1].toDouble();
        r.Amp = p[2].toDouble();
        out.push_back(r);
    }
    return out;
}

// "on/off/total[/a][/b]" per channel, blank-separated: a = active, b = blink.
std::array<ChannelRecord, ProgramChannels> Channels(const QString &text)
{
    std::array<ChannelRecord, ProgramChannels> out{};
    for (ChannelRecord &c : out) {
        c.Total = -1;
        c.Blink = -1;
    }
    const QStringList list = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int k = 0; k < list.size() && k < ProgramChannels; ++k) {
        const QStringList p = list[k].split(QLatin1Char('/'));
        ChannelRecord &c = out[size_t(k)];
        c.OnTime = p[0].toInt();
        c.OffTime = p[1].toInt();
        c.Total = p[2].toInt();
        c.Active = p.contains(QStringLiteral("a"));
        c.Blink = p.contains(QStringLiteral("b")) ? 1 : -1;
    }
    return out;
}

// The link's clock and the window around a runner: two passes per second as
// the main window's updates come, the clock counting while the program runs.
struct Bench {
    TProgramRunner runner;
    TraceHost host;
    ProgramIo io;
    qint32 clock = 0;

    // What reached the unit since the last line (a start's pass included),
    // the output bits and the state after this second's passes.
    QString Second()
    {
        const qint32 at = clock;
        for (int k = 0; k < 2; ++k) {
            io.Clock = clock;
            runner.Pass(io, host);
            clock = io.Clock;   // a restart moved it
        }
        const QString line = QStringLiteral("%1:%2:%3:%4")
                                 .arg(at)
                                 .arg(host.sends.join(QLatin1Char(' ')))
                                 .arg(io.Outputs, 2, 16, QLatin1Char('0'))
                                 .arg(io.Running ? QStringLiteral("R") : runner.ProgramDone ? QStringLiteral("D")
                                                                                             : QStringLiteral("S"));
        host.sends.clear();
        if (io.Running)
            ++clock;
        return line;
    }

    void Start()
    {
        io.Clock = clock;
        runner.StartStop(io, host);
    }
};

} // namespace

class TestProgramRunner : public QObject
{
    Q_OBJECT

private slots:
    void clockTraces_data();
    void clockTraces();
    void channelTexts();
    void setPosition();
    void startStopAndRestart();
    void endOfCurveRestartNeverLoops_data();
    void endOfCurveRestartNeverLoops();
    void passWhileStoppedLeavesTheUnitAlone();
    void lostOutputAppliesNoStep_data();
    void lostOutputAppliesNoStep();
    void channelWithoutPeriod_data();
    void channelWithoutPeriod();
    void negativeCurrentSteps();
    void curveRowsAndLabels();
    void hugeValuesStayInRange();
};

void TestProgramRunner::clockTraces_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<bool>("restartAtEnd");
    QTest::addColumn<QStringList>("trace");

    // Set-and-continue step 3 is applied at its second and handed on at once.
    QTest::newRow("steps with set-and-continue")
        << "3:1:0.5 2:2:0.6 0:3:-1 2:4:0.7" << "" << false
        << QStringList{"0:r1:00:R", "1::00:R", "2::00:R", "3:r2:00:R", "4::00:R",
                       "5:r3 r4:00:R", "6::00:R", "7::00:R", "8::00:D", "8::00:D"};
    QTest::newRow("chain of set-and-continue steps")
        << "0:1:1 0:2:1 0:3:1 2:4:1" << "" << false
        << QStringList{"0:r1 r2 r3:00:R", "1:r4:00:R", "2::00:R", "3::00:D"};
    QTest::newRow("restart at end")
        << "2:1:1 3:2:1" << "" << true
        << QStringList{"0:r1:00:R", "1::00:R", "2:r2:00:R", "3::00:R", "4::00:R",
                       "5:r1:00:R", "1::00:R", "2:r2:00:R"};
    QTest::newRow("no restart: ends one second after the total")
        << "2:1:1 3:2:1" << "" << false
        << QStringList{"0:r1:00:R", "1::00:R", "2:r2:00:R", "3::00:R", "4::00:R", "5::00:R", "6::00:D"};
    // ch1 5/3; ch2 OFF 0: always ON; ch3 ON 0: one second per period;
    // ch4 run time 3 s; ch5 ON+OFF 0; ch6 disabled, blinking; ch7 done, blinking.
    QTest::newRow("channels")
        << "100:1:1" << "5/3/100/a 2/0/100/a 0/4/100/a 2/2/3/a 0/0/10/a 1/1/10/b 1/1/-1/a/b" << false
        << QStringList{"0:r1:0f:R", "1::0b:R", "2::0b:R", "3::03:R", "4::07:R",
                       "5::03:R", "6::02:R", "7::02:R", "8::07:R", "9::03:R"};
}

void TestProgramRunner::clockTraces()
{
    QFETCH(QString, steps);
    QFETCH(QString, channels);
    QFETCH(bool, restartAtEnd);
    QFETCH(QStringList, trace);
    Bench b;
    ProgramData p;
    p.Steps = Steps(steps);
    p.Channels = Channels(channels);
    b.runner.SetProgram(p);
    b.io.RestartAtEnd = restartAtEnd;
    b.Start();
    QStringList got;
    for (int k = 0; k < trace.size(); ++k)
        got << b.Second();
    QCOMPARE(got, trace);
    QCOMPARE(b.host.restarts, restartAtEnd ? 1 : 0);
}

void TestProgramRunner::channelTexts()
{
    Bench b;
    ProgramData p;
    p.Steps = Steps("100:1:1");
    p.Channels = Channels("5/3/100/a 0/0/10/a 1/1/10/b 1/1/-1/a");
    b.runner.SetProgram(p);
    b.Start();
    const auto &ch = b.runner.Program.Channels;
    QCOMPARE(TProgramRunner::ChannelStatusText(ch[0]), QStringLiteral("ON  0m 5s"));
    QCOMPARE(TProgramRunner::ChannelTotalText(ch[0]), QStringLiteral("1m 40s"));
    QCOMPARE(TProgramRunner::ChannelStatusText(ch[1]), QStringLiteral("OFF no period"));
    QCOMPARE(TProgramRunner::ChannelStatusText(ch[2]), QStringLiteral("Disabled"));
    QCOMPARE(TProgramRunner::ChannelTotalText(ch[2]), QStringLiteral("0m 10s"));
    QCOMPARE(TProgramRunner::BlinkText(ch[2]), QStringLiteral("Blink"));
    QCOMPARE(TProgramRunner::ActiveText(ch[2]), QStringLiteral("off"));
    QCOMPARE(TProgramRunner::ChannelStatusText(ch[3]), QStringLiteral("Done..."));
    QCOMPARE(TProgramRunner::ChannelTotalText(ch[3]), QStringLiteral("0s"));
    QCOMPARE(TProgramRunner::BlinkText(ch[3]), QStringLiteral("Light"));
    QCOMPARE(TProgramRunner::ActiveText(ch[3]), QStringLiteral("ON"));
    QCOMPARE(b.io.BlinkMask, 0x4);
    for (int s = 0; s < 6; ++s)
        b.Second();
    // Clock 6: OFF with 2 s left; 6 of 100 s used.
    b.io.Clock = 6;
    b.runner.Pass(b.io, b.host);
    QCOMPARE(TProgramRunner::ChannelStatusText(ch[0]), QStringLiteral("OFF 0m 2s"));
    QCOMPARE(ch[0].Remain, 2);
    QCOMPARE(ch[0].Count, 6);
    QCOMPARE(TProgramRunner::ChannelTotalText(ch[0]), QStringLiteral("1m 34s"));
}

void TestProgramRunner::setPosition()
{
    Bench b;
    ProgramData p;
    p.Steps = Steps("10:1:1 10:2:1 10:3:1");
    b.runner.SetProgram(p);
    b.Start();
    QCOMPARE(b.Second(), QStringLiteral("0:r1:00:R"));
    QCOMPARE(b.Second(), QStringLiteral("1::00:R"));
    QCOMPARE(b.runner.SetPosition(3), 20);
    QCOMPARE(b.runner.CurrentStep, 3);
    QCOMPARE(b.runner.ActiveLine, QStringLiteral("Active line: 3"));
    QCOMPARE(b.runner.RuntimeText(3), QStringLiteral("Waiting"));
    QCOMPARE(b.runner.RestTime, qint64(20));
    b.clock = 20;   // the worker takes the new clock
    QCOMPARE(b.Second(), QStringLiteral("20:r3:00:R"));
    QCOMPARE(b.runner.RuntimeText(3), QStringLiteral("0m 10s"));
    QCOMPARE(b.runner.RuntimeText(1), QStringLiteral("Done"));
    // Back to row 1.
    QCOMPARE(b.runner.SetPosition(1), 0);
    QCOMPARE(b.runner.RuntimeText(2), QStringLiteral("Waiting"));
    b.clock = 0;
    QCOMPARE(b.Second(), QStringLiteral("0:r1:00:R"));
    // Rows out of range are brought into it.
    QCOMPARE(b.runner.SetPosition(7), 20);
    QCOMPARE(b.runner.SetPosition(-2), 0);
}

void TestProgramRunner::startStopAndRestart()
{
    Bench b;
    ProgramData p;
    p.Steps = Steps("3:1:1 3:2:1");
    p.Channels = Channels("1/2/100/a");
    b.runner.SetProgram(p);
    b.Start();
    QCOMPARE(b.host.follow, QList<bool>{true});
    QCOMPARE(b.Second(), QStringLiteral("0:r1:01:R"));
    QCOMPARE(b.Second(), QStringLiteral("1::01:R"));
    QCOMPARE(b.Second(), QStringLiteral("2::00:R"));
    QCOMPARE(b.Second(), QStringLiteral("3:r2:01:R"));
    // Stop: the clock, Count and the outputs stay; the output toggle goes off.
    b.host.follow.clear();
    b.Start();
    QVERIFY(!b.io.Running);
    QCOMPARE(b.host.follow, QList<bool>{false});
    QVERIFY(b.host.sends.isEmpty());
    QCOMPARE(b.runner.Program.Channels[0].Count, 4);   // the stop's pass saw second 4
    QCOMPARE(b.Second(), QStringLiteral("4::01:S"));
    QCOMPARE(b.Second(), QStringLiteral("4::01:S"));
    // Start again: continues at the same clock and sends the active step again.
    b.Start();
    QCOMPARE(b.host.sends, QStringList{"r2"});
    QCOMPARE(b.Second(), QStringLiteral("4:r2:01:R"));
    // Restart: clock 0, run time counts from 0, every row fires again.
    b.io.Clock = b.clock;
    b.host.sends.clear();
    b.runner.Restart(b.io, b.host);
    b.clock = b.io.Clock;
    QCOMPARE(b.clock, 0);
    QCOMPARE(b.host.restarts, 1);
    QCOMPARE(b.host.restartsDone, 1);
    QCOMPARE(b.host.sends, QStringList{"r1"});
    QCOMPARE(b.runner.Program.Channels[0].Count, 1);   // the restart's pass saw a new clock value
    QCOMPARE(b.runner.RuntimeText(2), QStringLiteral("Waiting"));
    QVERIFY(b.io.Running);
    // Run past the end: done, output off; restart does not clear done.
    for (int s = 0; s < 8; ++s)
        b.Second();
    QVERIFY(b.runner.ProgramDone);
    QVERIFY(!b.io.Running);
    QCOMPARE(b.host.follow.last(), false);
    b.runner.Restart(b.io, b.host);
    QVERIFY(b.runner.ProgramDone);
    QVERIFY(b.io.Running);
    // Only a six-second step or longer may go out by slow change.
    Bench s;
    p.Steps = Steps("6:1:1 5:2:1");
    s.runner.SetProgram(p);
    s.Start();
    for (int k = 0; k < 8; ++k)
        s.Second();
    QCOMPARE(s.host.allowSlow, QList<int>{1});
}

void TestProgramRunner::endOfCurveRestartNeverLoops_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("trace");
    QTest::newRow("single step of 0 s") << "0:5:1" << QStringList{"0:r1:00:R", "1::00:D"};
    QTest::newRow("single step of -5 s") << "-5:5:1" << QStringList{"0:r1:00:D"};
    QTest::newRow("steps summing to 0") << "-2:5:1 2:6:1" << QStringList{"0:r1:00:R", "1::00:D"};
}

void TestProgramRunner::endOfCurveRestartNeverLoops()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, trace);
    Bench b;
    ProgramData p;
    p.Steps = Steps(steps);
    b.runner.SetProgram(p);
    b.io.RestartAtEnd = true;
    b.Start();
    QStringList got;
    for (int k = 0; k < trace.size(); ++k)
        got << b.Second();
    QCOMPARE(got, trace);
    QCOMPARE(b.host.restarts, 0);
}

void TestProgramRunner::passWhileStoppedLeavesTheUnitAlone()
{
    // A file loaded while stopped, clock past the end, restart at end on:
    // the active step shows, but nothing is sent, started or switched.
    Bench b;
    ProgramData p;
    p.Steps = Steps("2:1:1 0:2:-1 3:3:1");
    p.Channels = Channels("1/1/100/a");
    b.runner.SetProgram(p);
    b.io.RestartAtEnd = true;
    b.io.Outputs = 0x80;   // the operator's own output box
    for (qint32 clock : {0, 2, 50}) {
        b.io.Clock = clock;
        b.runner.Pass(b.io, b.host);
    }
    QVERIFY(b.host.sends.isEmpty());
    QVERIFY(b.host.follow.isEmpty());
    QCOMPARE(b.host.restarts, 0);
    QVERIFY(!b.io.Running);
    QCOMPARE(b.io.Outputs, 0x80);
    QVERIFY(b.host.applied > 0);
    QCOMPARE(b.host.volt, 2.0);   // clock 2 applied the set-and-continue step
    QCOMPARE(b.runner.RuntimeText(2), QStringLiteral("0s"));
    // Started now: the set-and-continue step not yet done, then the step at the clock.
    b.clock = 3;
    b.Start();
    QCOMPARE(b.host.sends, QStringList{"r2"});
    QCOMPARE(b.Second(), QStringLiteral("3:r2 r3:01:R"));

    // The pass after a program file was loaded while stopped: the active
    // step shows, the set-points stay as the unit has them.
    Bench f;
    f.runner.SetProgram(p);
    f.io.FileLoaded = true;
    for (qint32 clock : {0, 2}) {
        f.io.Clock = clock;
        f.runner.Pass(f.io, f.host);
    }
    QCOMPARE(f.host.applied, 0);
    QVERIFY(f.host.sends.isEmpty());
    QCOMPARE(f.host.shown, (QList<int>{1, 2}));
    QCOMPARE(f.runner.CurrentStep, 2);
    QCOMPARE(f.runner.ActiveCaption, QStringLiteral("  2.00V  -1.00A"));
    // Running, the flag changes nothing: the step goes out.
    f.clock = 2;
    f.Start();
    QCOMPARE(f.host.sends, QStringList{"r2"});
    QCOMPARE(f.host.negSends, QStringList{"r2 -1"});
    QCOMPARE(f.host.volt, 2.0);
}

void TestProgramRunner::lostOutputAppliesNoStep_data()
{
    QTest::addColumn<qint32>("clock");
    QTest::addColumn<bool>("ended");   // the curve ran out meanwhile: the output stays off
    QTest::newRow("same step") << 1 << false;
    QTest::newRow("next steps") << 3 << false;
    QTest::newRow("past the end") << 9 << true;
}

void TestProgramRunner::lostOutputAppliesNoStep()
{
    // The link came back after its loss had taken the output off under the
    // running program: the first pass neither applies a step, not even one
    // the clock has moved on to, nor restarts; it asks for the output, which
    // the window refuses.
    QFETCH(qint32, clock);
    QFETCH(bool, ended);
    Bench b;
    ProgramData p;
    p.Steps = Steps("2:1:1 0:2:-1 3:3:1");
    b.runner.SetProgram(p);
    b.io.RestartAtEnd = true;
    b.Start();
    QCOMPARE(b.host.sends, QStringList{"r1"});
    b.host = TraceHost();
    b.io.OutputLost = true;
    b.io.Clock = clock;
    b.runner.Pass(b.io, b.host);
    QCOMPARE(b.host.applied, 0);
    QCOMPARE(b.host.restarts, 0);
    QCOMPARE(b.host.restartsDone, 0);
    QCOMPARE(b.host.follow, QList<bool>{!ended});
    QCOMPARE(b.runner.ProgramDone, ended);
    QCOMPARE(b.runner.CurrentStep, 1);
}

void TestProgramRunner::channelWithoutPeriod_data()
{
    QTest::addColumn<int>("on");
    QTest::addColumn<int>("off");
    QTest::newRow("0 and 0") << 0 << 0;
    QTest::newRow("-5 and 5") << -5 << 5;
}

void TestProgramRunner::channelWithoutPeriod()
{
    QFETCH(int, on);
    QFETCH(int, off);
    Bench b;
    ProgramData p;
    p.Steps = Steps("100:1:1");
    ChannelRecord c;
    c.OnTime = on;
    c.OffTime = off;
    c.Total = 3;
    c.Active = true;
    c.State = 1;   // was ON before the times were changed
    p.Channels[0] = c;
    b.runner.SetProgram(p);
    b.Start();
    QCOMPARE(b.Second(), QStringLiteral("0:r1:01:R"));
    QCOMPARE(TProgramRunner::ChannelStatusText(b.runner.Program.Channels[0]), QStringLiteral("ON  no period"));
    QCOMPARE(b.Second(), QStringLiteral("1::01:R"));
    QCOMPARE(b.Second(), QStringLiteral("2::01:R"));
    // Its run time still ends it: the third counted second is its last.
    QCOMPARE(b.Second(), QStringLiteral("3::00:R"));
    QCOMPARE(TProgramRunner::ChannelStatusText(b.runner.Program.Channels[0]), QStringLiteral("Done..."));
}

void TestProgramRunner::negativeCurrentSteps()
{
    Bench b;
    ProgramData p;
    p.Steps = Steps("0:1:-0.5 2:2:-1.5 0:3:-2 2:4:1");
    b.runner.SetProgram(p);
    b.Start();
    QStringList got;
    for (int k = 0; k < 5; ++k)
        got << b.Second();
    QCOMPARE(got, (QStringList{"0:r1 r2:00:R", "1::00:R", "2:r3 r4:00:R", "3::00:R", "4::00:R"}));
    // Every negative step, the short ones too, went out as negative set-points.
    QCOMPARE(b.host.negSends, (QStringList{"r1 -0.5", "r2 -1.5", "r3 -2"}));
    QCOMPARE(b.host.amp, 1.0);
}

void TestProgramRunner::curveRowsAndLabels()
{
    Bench b;
    ProgramData p;
    p.Steps = Steps("0:1:1 20:2:1 15:3:1");
    b.runner.SetProgram(p);
    b.Start();
    // Row 1 (0 s) fired and is done, rows 2 and 3 wait.
    QCOMPARE(b.host.sends, QStringList{"r1"});
    QCOMPARE(b.runner.RuntimeText(1), QStringLiteral("Done"));
    QCOMPARE(b.runner.RuntimeText(2), QStringLiteral("Waiting"));
    QCOMPARE(b.runner.RuntimeText(3), QStringLiteral("Waiting"));
    QCOMPARE(b.runner.TotalTime, qint64(35));
    QCOMPARE(b.runner.RestTime, qint64(35));
    QCOMPARE(b.runner.ActiveCaption, QStringLiteral("  1.00V   1.00A"));
    b.io.Clock = 0;
    b.host.sends.clear();
    b.runner.Pass(b.io, b.host);
    QCOMPARE(b.host.sends, QStringList{"r2"});
    QCOMPARE(b.runner.Program.Steps[1].Remain, 20);
    QCOMPARE(b.runner.RuntimeText(2), QStringLiteral("0m 20s"));
    QCOMPARE(b.runner.RestTime, qint64(35));
    QCOMPARE(b.runner.ActiveLine, QStringLiteral("Active line: 2"));
    // The last row: its Remain is known from its second pass on.
    b.io.Clock = 30;
    b.runner.Pass(b.io, b.host);
    QCOMPARE(b.runner.CurrentStep, 3);
    QCOMPARE(b.runner.RestTime, qint64(0));
    b.runner.Pass(b.io, b.host);
    QCOMPARE(b.runner.RestTime, qint64(5));

    // Rows: insert before 2, append, delete; at most 999.
    QVERIFY(b.runner.InsertStep(2));
    QCOMPARE(b.runner.StepCount(), 4);
    QCOMPARE(b.runner.Program.Steps[2].Volt, 2.0);
    QCOMPARE(b.runner.RuntimeText(2), QString());
    QCOMPARE(b.runner.RuntimeText(3), QStringLiteral("Done"));
    QVERIFY(b.runner.AppendStep());
    QCOMPARE(b.runner.StepCount(), 5);
    QVERIFY(b.runner.DeleteStep(1));
    QCOMPARE(b.runner.Program.Steps[0].Duration, 0);
    QCOMPARE(b.runner.Program.Steps[1].Volt, 2.0);
    QVERIFY(!b.runner.DeleteStep(9));
    p.Steps.assign(size_t(MaxCurveSteps), CurveStepRecord());
    b.runner.SetProgram(p);
    QVERIFY(!b.runner.AppendStep());
    QVERIFY(!b.runner.InsertStep(1));
    p.Steps = Steps("1:1:1");
    b.runner.SetProgram(p);
    QCOMPARE(b.runner.EndOfRow(1), qint64(1));
    // The last row may be deleted: a running program without rows ends
    // as soon as the clock is above 0, and rows can be added again.
    QVERIFY(b.runner.DeleteStep(1));
    QCOMPARE(b.runner.StepCount(), 0);
    QVERIFY(!b.runner.DeleteStep(1));
    b.io.Clock = 0;
    b.io.Running = true;
    b.runner.Pass(b.io, b.host);
    QVERIFY(b.io.Running);
    QCOMPARE(b.runner.CurrentStep, 0);
    QCOMPARE(b.runner.TotalTime, qint64(0));
    b.io.Clock = 1;
    b.runner.Pass(b.io, b.host);
    QVERIFY(!b.io.Running);
    QVERIFY(b.runner.ProgramDone);
    QVERIFY(b.runner.InsertStep(1));
    QCOMPARE(b.runner.StepCount(), 1);
}

void TestProgramRunner::hugeValuesStayInRange()
{
    // Sums beyond 32 bits and extreme times neither overflow nor crash.
    Bench b;
    ProgramData p;
    p.Steps = Steps("2147483647:1:1 2147483647:2:1 2147483647:3:1");
    p.Channels = Channels("2147483647/2147483647/2147483647/a -2147483648/-2147483648/5/a");
    b.runner.SetProgram(p);
    b.Start();
    QCOMPARE(b.runner.TotalTime, qint64(3) * 2147483647);
    b.io.Clock = 2147483647;
    b.runner.Pass(b.io, b.host);
    QCOMPARE(b.runner.CurrentStep, 2);
    QVERIFY(b.runner.Program.Channels[0].Remain >= 0);
    b.io.Clock = -2147483647 - 1;
    b.runner.Pass(b.io, b.host);
    QCOMPARE(b.runner.CurrentStep, 1);
    QCOMPARE(b.runner.SetPosition(3), 2147483647);
}

QTEST_APPLESS_MAIN(TestProgramRunner)
#include "tst_programrunner.moc"
