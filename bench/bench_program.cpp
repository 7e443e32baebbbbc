// A program of 999 steps: loading and saving its file, one pass of the
// runner on its own, and one pass of the main window's program step (runner,
// grids and labels), each as median and maximum.
//
//   bench_program [repeats]     (200 by default; QT_QPA_PLATFORM=offscreen to run headless)
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "frontp.h"
#include "globalsu.h"
#include "programfile.h"
#include "programrunner.h"
#include "winmsg.h"

namespace {

// Every host callback does nothing, so the "runner pass" timing counts only the runner's own work.
struct NullHost : TProgramHost {
    void ApplyCurveStep(int, const CurveStepRecord &, bool, bool) override {}
    void ShowActiveStep(int) override {}
    void RestartClock() override {}
    void RestartDone() override {}
    void FollowOutput(bool) override {}
};

// Builds the test program: every channel is active, with its own on and off times and Blink
// alternating -1 and 1. Each seventh step has Duration 0, and each eleventh step has its Amp
// lowered by 5. For example, j=11 gives Duration 21, Volt 0.407 and Amp 0.583-5 = -4.417.
ProgramData BigProgram()
{
    ProgramData p;
    for (int k = 0; k < ProgramChannels; ++k) {
        ChannelRecord &c = p.Channels[size_t(k)];
        c.OnTime = 3 + k;
        c.OffTime = 5 + k;
        c.Blink = k % 2 ? 1 : -1;
        c.Total = 100000;
        c.Active = true;
    }
    for (int j = 1; j <= MaxCurveSteps; ++j) {
        CurveStepRecord s;
        s.Duration = j % 7 == 0 ? 0 : 10 + j % 50;
        s.Volt = 0.001 * (j * 37 % 15000);
        s.Amp = 0.001 * (j * 53 % 20000) - (j % 11 == 0 ? 5.0 : 0.0);
        p.Steps.push_back(s);
    }
    return p;
}

void Report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %8.3f ms   max %8.3f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

// Each call gets its run index, so callers can change the input from run to run.
std::vector<double> Time(int repeats, const std::function<void(int)> &f)
{
    std::vector<double> ms;
    for (int k = 0; k < repeats; ++k) {
        QElapsedTimer t;
        t.start();
        f(k);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // atoi gives 0 for a non-numeric argument, and std::max raises that to 1 run.
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    InitMessageLayer();
    InitSharedState();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.time"));
    const ProgramData program = BigProgram();
    QString error;
    if (!SaveProgramFile(path, program, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        return 1;
    }

    Report("load 999-step file", Time(repeats, [&](int) {
        ProgramData p;
        LoadProgramFile(path, p, nullptr, nullptr);
    }));
    Report("save 999-step file", Time(repeats, [&](int) { SaveProgramFile(path, program, nullptr); }));

    TProgramRunner runner;
    runner.SetProgram(program);
    NullHost host;
    ProgramIo io;
    io.Running = true;
    runner.StartStop(io, host);
    qint64 total = runner.TotalTime;
    // Ten times as many runs, because a single pass is short. Integer division by 5 makes the
    // clock advance every fifth run, so k=12 gives clock 2.
    Report("runner pass", Time(repeats * 10, [&](int k) {
        io.Clock = qint32((k / 5) % total);
        runner.Pass(io, host);
    }));

    // The window's pass: runner, curve grid of 999 rows, labels.
    TPsuFrontpF w;
    w.show();
    QCoreApplication::processEvents();
    // The window is shown and its events are processed before the file is loaded into it.
    if (!w.LoadProgram(path)) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
        return 1;
    }
    ProgramRunning = true;
    Report("main window program step", Time(repeats, [&](int k) {
        // Uses the same clock sequence as the runner pass.
        ProgramClock = qint32((k / 5) % total);
        w.ProgramStep();
    }));
    ProgramRunning = false;
    return 0;
}
