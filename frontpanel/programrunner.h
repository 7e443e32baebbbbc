// The application's own program: eight timed channels and a U/I curve of up
// to 999 timed steps, stepped on the link's seconds clock. Plain state and
// rules; the main window gathers the clock and the running flag, runs a pass
// and shows the texts, and carries out what the pass asks of it (TProgramHost).
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <vector>

constexpr int ProgramChannels = 8;
constexpr int MaxCurveSteps = 999;

// One timed channel.
struct ChannelRecord {
    qint32 State = 0;    // 1 ON, 0 OFF, -1 disabled, -2 done
    qint32 Remain = 0;   // seconds left in the ON or OFF phase
    qint32 OnTime = 0;
    qint32 OffTime = 0;
    qint32 Blink = 0;    // 1 blink, -1 steady
    bool Active = false;
    qint32 Total = 0;    // run time, seconds
    qint32 Count = 0;    // run time used so far
};

// One step of the U/I curve; an Amp below 0 is a negative current set-point,
// a Duration below 1 s a set-and-continue step.
struct CurveStepRecord {
    double Volt = 0;
    double Amp = 0;
    qint32 Duration = 0;
    qint32 Remain = 0;   // seconds left, written when the step is activated
};

struct ProgramData {
    std::array<ChannelRecord, ProgramChannels> Channels{};   // channel k = Channels[k - 1]
    std::vector<CurveStepRecord> Steps;                      // step i = Steps[i - 1]
};

// What a pass needs from outside and hands back: the link's clock, the
// running flag and the two channel words (the shared variables of the window).
struct ProgramIo {
    qint32 Clock = 0;
    bool Running = false;
    bool RestartAtEnd = false;   // "Restart program at End" is ticked
    qint32 Outputs = 0;          // ChannelOutputs
    qint32 BlinkMask = 0;        // ChannelBlinkMask
    // The caller has just stopped the program: the output follows.
    bool Stopping = false;
    // The output went off while the program ran, without the program being
    // stopped (the link was lost): the program does not go on.
    bool OutputLost = false;
    // The pass after a program file was loaded: while stopped the unit keeps
    // its set-points, so the window's stay as they are too (only the active
    // step is shown).
    bool FileLoaded = false;
};

// What the runner asks of the window while it runs.
class TProgramHost {
public:
    virtual ~TProgramHost() = default;
    // Row became the active step: its set-points go into the set-point
    // variables and controls; with send they also go to the unit (allowSlow:
    // the operator's slow change may approach them).
    virtual void ApplyCurveStep(int row, const CurveStepRecord &step, bool send, bool allowSlow) = 0;
    // Row became the active step, its set-points left where they are.
    virtual void ShowActiveStep(int row) = 0;
    // The end of the curve restarts the program: the worker's clock to 0 and
    // a new program start time. Called before the runner's own restart.
    virtual void RestartClock() = 0;
    // After a restart's pass: the output check, or the set-points with the output.
    virtual void RestartDone() = 0;
    // The output toggle follows the running flag (on while running, off when
    // the program ends or is stopped).
    virtual void FollowOutput(bool on) = 0;
};

class TProgramRunner {
public:
    ProgramData Program;

    qint32 CurrentStep = 0;   // row of the active step; -1 after restart
    qint32 LastSentStep = 0;  // row whose set-points were last sent; -1 forces the next send
    qint32 LastStepClock = 0;
    qint32 LastOutputs = 0;
    bool ProgramDone = false;

    // Labels of the curve page after the last pass: time to the end (R) and
    // total time (T), and the active step's caption and hint.
    qint64 RestTime = 0;
    qint64 TotalTime = 0;
    QString ActiveCaption;   // "%6.2fV %6.2fA" of the active step
    QString ActiveLine;      // "Active line: " + row

    int StepCount() const { return int(Program.Steps.size()); }
    // The Runtime cell of a step row: "Done", "Waiting", the remaining time or empty.
    QString RuntimeText(int row) const;

    // One evaluation pass. A step is sent only while the program runs: a pass
    // while stopped shows the active step but never reaches the unit, and
    // after a program file was loaded it leaves the set-points alone.
    void Pass(ProgramIo &io, TProgramHost &host);
    // Start or stop (the Control menu's START/STOP).
    void StartStop(ProgramIo &io, TProgramHost &host);
    // Restart from the first row: clock 0, channel run times cleared, running.
    void Restart(ProgramIo &io, TProgramHost &host);
    // Moves the program to the start of row: marks that row and those after
    // it "Waiting" and returns the clock value the worker is to take.
    qint32 SetPosition(int row);

    // Rows of the curve: insert before row (1-based), append, delete row.
    // False when the curve is full (999) or, for delete, the row does not
    // exist. The last row may go too: a curve without rows takes no time.
    bool InsertStep(int row);
    bool AppendStep();
    bool DeleteStep(int row);
    // Replaces the whole program (a file or the configuration was loaded).
    void SetProgram(const ProgramData &program);

    // Texts of the grids.
    static QString ChannelStatusText(const ChannelRecord &c);
    static QString ChannelTotalText(const ChannelRecord &c);
    static QString BlinkText(const ChannelRecord &c);
    static QString ActiveText(const ChannelRecord &c);
    static QString CurveNumberText(double v);   // "%.2f"

    // Sum of the durations of rows 1 .. row.
    qint64 EndOfRow(int row) const;

private:
    void EvaluateChannels(ProgramIo &io, bool newSecond);
    // True when it ended in a restart, whose own pass has done the rest.
    bool EvaluateCurve(ProgramIo &io, TProgramHost &host, qint64 &rest);
    void ActivateCurveStep(int row, qint64 &S, ProgramIo &io, TProgramHost &host);
    void SyncRuntime();

    std::vector<QString> m_runtime;   // Runtime cell per step row
    int m_restartDepth = 0;           // an end-of-curve restart never nests
};
