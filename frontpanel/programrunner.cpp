/*
 * Keeps the program data and a parallel list of Runtime texts, one per step, and evaluates both
 * against io.Clock once per pass. Pass first sets the channel states and output bits, then finds
 * the active curve step and asks the host to apply it. It then ends the program once the clock is
 * past the curve's total time and has the host's output follow the running flag. An end-of-curve
 * restart runs a nested Pass of its own, guarded by m_restartDepth. Program is public and its step
 * count can change between calls, so each entry point first calls SyncRuntime.
 */
#include "programrunner.h"

#include <limits>

#include "numtext.h"
#include "textutilu.h"

namespace {

const QString DoneText = QStringLiteral("Done");
const QString WaitingText = QStringLiteral("Waiting");

// Saturates instead of wrapping: 3000000000 gives 2147483647.
qint32 Clamp32(qint64 v)
{
    if (v > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (v < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return qint32(v);
}

// ON + OFF of 0 (or summing to 0) has no period to divide the clock by.
qint64 Period(const ChannelRecord &c)
{
    // Summed in 64 bits so two large 32-bit times cannot overflow.
    return qint64(c.OnTime) + qint64(c.OffTime);
}

} // namespace

QString TProgramRunner::RuntimeText(int row) const
{
    if (row < 1 || row > int(m_runtime.size()))
        return QString();
    return m_runtime[size_t(row - 1)];
}

void TProgramRunner::SyncRuntime()
{
    // Existing texts keep their rows; added rows start empty.
    m_runtime.resize(Program.Steps.size());
}

qint64 TProgramRunner::EndOfRow(int row) const
{
    qint64 sum = 0;
    // Row 0 gives 0, and a row past the end counts every step; e.g. durations 10, 20, 30 give
    // EndOfRow(2) = 30.
    const int n = std::min(row, StepCount());
    for (int i = 0; i < n; ++i)
        sum += Program.Steps[size_t(i)].Duration;
    return sum;
}

// ---- texts ---------------------------------------------------------------------------

QString TProgramRunner::ChannelStatusText(const ChannelRecord &c)
{
    const bool noPeriod = Period(c) == 0;
    switch (c.State) {
    case 1:
        return noPeriod ? QStringLiteral("ON  no period") : QStringLiteral("ON  ") + FormatDuration(c.Remain);
    case 0:
        return noPeriod ? QStringLiteral("OFF no period") : QStringLiteral("OFF ") + FormatDuration(c.Remain);
    case -2:
        return QStringLiteral("Done...");
    case -1:
        return QStringLiteral("Disabled");
    default:
        return QString();
    }
}

QString TProgramRunner::ChannelTotalText(const ChannelRecord &c)
{
    // While ON or OFF this shows the run time still left (Total - Count, computed in 64 bits and
    // clamped); otherwise it shows the stored total.
    if (c.State == 0 || c.State == 1)
        return FormatDuration(Clamp32(qint64(c.Total) - qint64(c.Count)));
    return FormatDuration(c.Total);
}

QString TProgramRunner::BlinkText(const ChannelRecord &c)
{
    return c.Blink == 1 ? QStringLiteral("Blink") : QStringLiteral("Light");
}

QString TProgramRunner::ActiveText(const ChannelRecord &c)
{
    return c.Active ? QStringLiteral("ON") : QStringLiteral("off");
}

QString TProgramRunner::CurveNumberText(double v)
{
    return FormatFixed(v, 2);
}

// ---- the pass ------------------------------------------------------------------------

void TProgramRunner::Pass(ProgramIo &io, TProgramHost &host)
{
    SyncRuntime();
    // Taken before this pass can clear Running, so a program ending here still switches the output
    // off.
    const bool wasRunning = io.Running;
    // 1. a new second
    const bool newSecond = io.Clock != LastStepClock;
    if (newSecond)
        LastStepClock = io.Clock;
    // 2.-5. channels
    if (io.Running)
        io.Outputs = 0;
    // The blink word is rebuilt every pass. Outputs is cleared only while running, so a stopped
    // pass keeps the previous word.
    io.BlinkMask = 0;
    EvaluateChannels(io, newSecond);
    if (io.Outputs != LastOutputs)
        LastOutputs = io.Outputs;

    // 7. curve; an end-of-curve restart runs a pass of its own, which did the rest.
    // A program whose output was lost applies no step (nor restarts): step 9
    // stops it, and the unit keeps the set-points it has.
    qint64 rest = RestTime;
    // With the output lost, rest keeps the last RestTime, so the label stays as it was.
    if (!(io.Running && io.OutputLost)) {
        rest = 0;
        if (EvaluateCurve(io, host, rest))
            return;
    }

    // 8. end of the program
    if (TotalTime < io.Clock) {
        ProgramDone = true;
        io.Running = false;
    }
    // 9. the output follows while running, and when the program has just
    // ended or been stopped; a pass while stopped leaves the operator's output alone.
    if (io.Running || wasRunning || io.Stopping)
        host.FollowOutput(io.Running);
    // 10.
    RestTime = rest;
}

void TProgramRunner::EvaluateChannels(ProgramIo &io, bool newSecond)
{
    for (int k = 0; k < ProgramChannels; ++k) {
        ChannelRecord &c = Program.Channels[size_t(k)];
        const qint32 bit = qint32(1) << k;
        // A Total of -1 (the missing-key default) is never above Count 0, so such a channel shows
        // "Done...".
        if (qint64(c.Count) < qint64(c.Total)) {
            if (c.Active) {
                const qint64 period = Period(c);
                if (newSecond)
                    ++c.Count;
                if (period == 0) {
                    // No period to run on: the channel keeps its state, and
                    // its status text says why.
                    if (c.State != 1)
                        c.State = 0;
                    c.Remain = 0;
                } else {
                    // Remainder with the sign of the clock.
                    const qint64 d = qint64(io.Clock) % period;
                    // On 3 and Off 2 give period 5. Clock 7 leaves d = 2, so the channel is ON
                    // with 1 s left. Clock 9 leaves d = 4, so it is OFF with 1 s left. d equal to
                    // OnTime still counts as ON, with 0 left.
                    if (d <= c.OnTime) {
                        c.State = 1;
                        c.Remain = Clamp32(qint64(c.OnTime) - d);
                    } else {
                        c.State = 0;
                        c.Remain = Clamp32(period - d);
                    }
                }
                if (c.State == 1 && io.Running)
                    io.Outputs |= bit;
            } else {
                c.State = -1;
            }
        } else {
            c.State = -2;
        }
        // The mask starts at 0 and each bit is toggled once, so every channel with Blink above 0
        // ends with its bit set.
        if (c.Blink > 0)
            io.BlinkMask ^= bit;
    }
}

bool TProgramRunner::EvaluateCurve(ProgramIo &io, TProgramHost &host, qint64 &rest)
{
    bool found = false;
    // S is the end time of the current row, T the whole curve's time, and R the time from the
    // active row to the end.
    qint64 S = 0, T = 0, R = 0;
    CurrentStep = 0;
    const int n = StepCount();
    for (int i = 1; i <= n; ++i) {
        const CurveStepRecord &step = Program.Steps[size_t(i - 1)];
        S += step.Duration;
        T += step.Duration;
        if (!found) {
            // A step shorter than one second is applied once, by the pass
            // that reaches it, and then marked "Done" while the program runs.
            if (m_runtime[size_t(i - 1)] != DoneText && step.Duration < 1) {
                ActivateCurveStep(i, S, io, host);
                found = true;
            }
            // Rows reached up to the active one are marked "Done". The activated row's text is
            // replaced by its time left, and a short step marked here is skipped by later passes.
            if (io.Running)
                m_runtime[size_t(i - 1)] = DoneText;
            R = Program.Steps[size_t(i - 1)].Remain;
            // With durations 10, 20, 30 and clock 15, row 1 ends at 10 and is passed. Row 2 ends
            // at 30 and is activated with 15 s left; row 3 becomes "Waiting" and the total is 60.
            if (io.Clock < S) {
                ActivateCurveStep(i, S, io, host);
                found = true;
            } else if (i == n && io.RestartAtEnd && io.Running && T > 0 && m_restartDepth == 0) {
                // Only a running program restarts, only a curve that takes
                // time, and never from within a restart's own pass.
                TotalTime = T;
                Restart(io, host);
                return true;
            }
        } else {
            m_runtime[size_t(i - 1)] = WaitingText;
            // While R is still 0, the previous row's full duration is counted before this row's.
            if (R == 0)
                R += Program.Steps[size_t(i - 2)].Duration;
            R += step.Duration;
        }
    }
    TotalTime = T;
    rest = R;
    return false;
}

void TProgramRunner::ActivateCurveStep(int row, qint64 &S, ProgramIo &io, TProgramHost &host)
{
    CurveStepRecord &step = Program.Steps[size_t(row - 1)];
    CurrentStep = row;
    ActiveLine = QStringLiteral("Active line: ") + QString::number(row);
    // S is the row's end time, so Remain is the time from now to that end.
    step.Remain = Clamp32(S - io.Clock);
    S -= step.Duration;
    m_runtime[size_t(row - 1)] = FormatDuration(step.Remain);
    ActiveCaption = FormatPrintf("%6.2fV", step.Volt) + FormatPrintf(" %6.2fA", step.Amp);
    if (io.FileLoaded && !io.Running) {
        host.ShowActiveStep(row);
        return;
    }
    // Each step is sent once per activation while running; a LastSentStep of -1 makes the next
    // activation send again.
    const bool send = io.Running && CurrentStep != LastSentStep;
    host.ApplyCurveStep(row, step, send, step.Duration > 5);
    if (send)
        LastSentStep = CurrentStep;
}

// ---- start, stop, restart, position ------------------------------------------------------

void TProgramRunner::StartStop(ProgramIo &io, TProgramHost &host)
{
    ProgramDone = false;
    LastOutputs = 0xFFFF;
    io.Running = !io.Running;
    LastSentStep = -1;
    // Stopping is true only for this one pass, so stopping calls FollowOutput(false) even though
    // Running is now false.
    io.Stopping = !io.Running;
    Pass(io, host);
    io.Stopping = false;
}

void TProgramRunner::Restart(ProgramIo &io, TProgramHost &host)
{
    SyncRuntime();
    // The host resets the worker's clock before the local clock is zeroed and the nested pass
    // runs.
    host.RestartClock();
    LastOutputs = 0xFFFF;
    io.Clock = 0;
    LastSentStep = -1;
    CurrentStep = -1;
    // Set-and-continue steps fire again.
    for (QString &t : m_runtime)
        t = WaitingText;
    for (ChannelRecord &c : Program.Channels)
        c.Count = 0;
    io.Running = true;
    // While the depth is above 0, EvaluateCurve cannot restart again. The outer EvaluateCurve then
    // returns true, and the outer Pass stops there.
    ++m_restartDepth;
    Pass(io, host);
    --m_restartDepth;
    host.RestartDone();
}

qint32 TProgramRunner::SetPosition(int row)
{
    SyncRuntime();
    const int n = StepCount();
    // An empty curve takes no time: position 0.
    if (n == 0)
        return 0;
    row = std::max(1, std::min(row, n));
    CurrentStep = row;
    ActiveLine = QStringLiteral("Active line: ") + QString::number(row);
    // The clock value is the sum of the rows before; with durations 10, 20, 30, row 3 starts at
    // 30.
    const qint64 start = EndOfRow(row - 1);
    // Only the chosen row and those after it become "Waiting"; earlier rows keep their texts.
    for (int i = n; i >= row; --i)
        m_runtime[size_t(i - 1)] = WaitingText;
    RestTime = start;
    return Clamp32(start);
}

// ---- rows ------------------------------------------------------------------------------------

bool TProgramRunner::InsertStep(int row)
{
    SyncRuntime();
    if (StepCount() >= MaxCurveSteps)
        return false;
    // A row past the end is clamped to count + 1, so the step is appended.
    row = std::max(1, std::min(row, StepCount() + 1));
    Program.Steps.insert(Program.Steps.begin() + (row - 1), CurveStepRecord());
    // Kept parallel to Steps so each Runtime text stays with its row.
    m_runtime.insert(m_runtime.begin() + (row - 1), QString());
    return true;
}

bool TProgramRunner::AppendStep()
{
    return InsertStep(StepCount() + 1);
}

bool TProgramRunner::DeleteStep(int row)
{
    SyncRuntime();
    if (row < 1 || row > StepCount())
        return false;
    Program.Steps.erase(Program.Steps.begin() + (row - 1));
    m_runtime.erase(m_runtime.begin() + (row - 1));
    return true;
}

void TProgramRunner::SetProgram(const ProgramData &program)
{
    Program = program;
    // A program longer than 999 steps loses its extra steps, and every Runtime text starts empty.
    if (Program.Steps.size() > size_t(MaxCurveSteps))
        Program.Steps.resize(size_t(MaxCurveSteps));
    m_runtime.assign(Program.Steps.size(), QString());
}
