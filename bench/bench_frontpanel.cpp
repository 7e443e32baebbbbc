// The main window connected to the in-process simulator at 10 polls a second:
// CPU of the whole process (simulator included), the time one display update
// takes (median and maximum), peak memory, and the time from the start of the
// program to the main window shown.
//
//   bench_frontpanel [seconds]        (60 by default; QT_QPA_PLATFORM=offscreen to run headless)
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "clnttcpth.h"
#include "emnet.h"
#include "benchutil.h"
#include "frontp.h"
#include "globalsu.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "psusim.h"
#include "startup.h"
#include "statistics.h"
#include "winmsg.h"
#include "numtext.h"

namespace {

// Times every window message handled by the main window; a message during
// which the statistics counted a point was a display update.
class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    QObject *mainWindow = nullptr;
    bool recording = false;
    std::vector<double> updateMs;

    bool notify(QObject *receiver, QEvent *e) override
    {
        const bool mine = recording && e->type() == QEvent::Type(QEvent::User + 101) && mainWindow &&
                          receiver->parent() == mainWindow;
        if (!mine)
            return QApplication::notify(receiver, e);
        const qint64 before = MeasStatistics.StatCount;
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, e);
        const qint64 ns = t.nsecsElapsed();
        if (MeasStatistics.StatCount != before)
            updateMs.push_back(double(ns) / 1e6);
        return r;
    }
};

long PeakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    // Never the operator's own configuration or data folders.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    InitSharedState();
    BenchApp app(argc, argv);
    UseCNumbers();
    app.setQuitOnLastWindowClosed(false);

    PsuSim sim(SimProfile::Plain);
    if (!sim.start(0)) {
        fprintf(stderr, "simulator cannot listen\n");
        return 1;
    }
    sim.setLoadOhms(10);

    StartedWindows w = StartProgram(CommandLine({QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                 QString::number(sim.port()), QStringLiteral("-n")}));
    w.main->show();
    SpinUntil([&] { return w.main->windowHandle() && w.main->windowHandle()->isExposed(); }, 10000);
    const qint64 startupMs = sinceStart.elapsed();

    PollInterval = 100;   // 10 polls a second
    app.mainWindow = w.main;
    w.main->findChild<QAction *>(QStringLiteral("connectmi"))->trigger();
    if (!SpinUntil([] { return LinkReady.load(); }, 15000)) {
        fprintf(stderr, "no link to the simulator\n");
        return 1;
    }
    // A live reading: 5 V into 10 ohm, output on, statistics page showing.
    SetVoltage = 5;
    SetCurrent = 1;
    auto *tabs = w.main->tabInfo();
    tabs->setCurrentWidget(tabs->findChild<QWidget *>(QStringLiteral("Tabstatistic")));
    w.main->findChild<QAction *>(QStringLiteral("OutputMN"))->trigger();
    SpinUntil([&] { return sim.outputOn(); }, 5000);
    SpinUntil([] { return false; }, 1000);

    const int pollsBefore = int(MeasStatistics.StatCount);
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    app.recording = true;
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    app.recording = false;
    const double wallS = wall.elapsed() / 1000.0;
    const double cpuS = CpuSeconds() - cpuBefore;
    const int counted = int(MeasStatistics.StatCount) - pollsBefore;

    SendMessage(CommHandle, LinkCommand, 3, 0);
    SpinUntil([] { return TClntTcpTh::RunningWorkers() == 0; }, 5000);

    std::vector<double> &u = app.updateMs;
    std::sort(u.begin(), u.end());
    const double median = u.empty() ? 0 : u[u.size() / 2];
    const double maximum = u.empty() ? 0 : u.back();
    printf("run                    %.1f s, %d display updates (%.1f per s)\n", wallS, int(u.size()),
           u.size() / wallS);
    printf("points counted         %d\n", counted);
    printf("CPU, whole process     %.2f %% of one core (%.2f s)\n", 100.0 * cpuS / wallS, cpuS);
    printf("display update         median %.3f ms, max %.3f ms\n", median, maximum);
    printf("peak memory            %.1f MiB\n", PeakKiB() / 1024.0);
    printf("start to window shown  %lld ms\n", static_cast<long long>(startupMs));

    delete w.msgWindow;
    delete w.graph;
    delete w.comm;
    delete w.main;
    return 0;
}
