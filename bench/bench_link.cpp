// The poll path's cost, in two parts.
//
// By default: the program itself (vpqctl, offscreen) against the simulator,
// side by side in one run with a minimal C poller (bench_cpoller) on the same
// poll line, both polling at the same time, each against its own simulator:
// CPU per poll and the poll interval at 86 ms, polls per second in fast mode,
// system calls per poll; and the idle cost of "vpqctl -n" against
// a Qt program without a timer and with an empty 100 ms one (bench_qtidle)
// and a C loop that only sleeps to every 100 ms (bench_csleep);
// and the floor of the design, the C poller's loop inside a Qt program with
// one event per poll to its GUI thread and a 100 ms timer (bench_qtfloor).
// Three runs, min/median/max.
//
// With --worker: the link worker alone in this process: polls per second and
// poll period (normal and fast mode), CPU time per poll, and the time from a
// request put into the mailbox to its line arriving at the unit.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "clnttcpth.h"
#include "globalsu.h"
#include "linkmailbox.h"
#include "psusim.h"
#include "winmsg.h"
#include "sidebyside.h"

namespace {

double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class Window : public QObject, public TMessageWindow {
public:
    explicit Window(bool comm) : comm(comm) {}
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override
    {
        if (comm && msg == LinkCommand && wParam == 201)
            LinkLogText.take();
        else if (!comm && wParam == 101)
            identified = true;
        else if (!comm && wParam == 102)
            periods.push_back(int(lParam));
    }
    bool comm;
    bool identified = false;
    std::vector<int> periods;
};

// Runs the GUI event loop for ms, as an idle window would.
void Spin(double ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time in ms of each thread of the process, by thread name; with
// "#" before the name, how often the thread went to sleep.
std::map<QString, double> ThreadCpu()
{
    std::map<QString, double> cpu;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        QFile sched(tasks.filePath(tid + "/schedstat"));
        QFile status(tasks.filePath(tid + "/status"));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        const double ns = QString::fromLatin1(sched.readAll()).section(' ', 0, 0).toDouble();
        cpu[name] += ns / 1e6;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                cpu[QLatin1Char('#') + name] += line.mid(24).trimmed().toDouble();
        }
    }
    return cpu;
}

double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Stats {
    double mean = 0, min = 0, max = 0, p95 = 0;
    size_t n = 0;
};

Stats Summarise(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.n = v.size();
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    s.min = v.front();
    s.max = v.back();
    s.p95 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
    return s;
}

// Round trip of one poll line over a socket of its own.
Stats RoundTrip(quint16 port, int count)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(2000))
        return {};
    s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    std::vector<double> times;
    const QByteArray line = "syst:com:wat?;meas:volt?;meas:curr?;stat:reg:a?;stat:reg:b?;"
                            "SYST:INT:DIO:INP 2?;SYST:INT:ICO:INT 4?\n";
    for (int i = 0; i < count; ++i) {
        const double t0 = NowMs();
        s.write(line);
        s.waitForBytesWritten(1000);
        QByteArray reply;
        while (!reply.endsWith('\n') && s.waitForReadyRead(1000))
            reply += s.readAll();
        times.push_back(NowMs() - t0);
    }
    s.disconnectFromHost();
    return Summarise(times);
}

struct PhaseResult {
    double pollsPerSecond = 0;
    Stats period;
    double processCpuPerPollMs = 0, workerCpuPerPollMs = 0, guiCpuPerPollMs = 0, simCpuPerPollMs = 0;
    double ownCpuPercent = 0;   // worker + GUI thread, of one core
    double workerSleepsPerPoll = 0;
};

PhaseResult RunPhase(Window &main, int interval, int idle, double seconds, const QString &guiName)
{
    PollInterval = interval;
    PollIdleSleep = idle;
    Spin(1000);   // settle into the new rhythm
    main.periods.clear();
    const auto cpu0 = ThreadCpu();
    const double proc0 = ProcessCpuMs();
    const double t0 = NowMs();
    Spin(seconds * 1000);
    const double elapsed = NowMs() - t0;
    const double proc1 = ProcessCpuMs();
    auto cpu1 = ThreadCpu();

    PhaseResult r;
    const double polls = double(main.periods.size());
    std::vector<double> periods(main.periods.begin(), main.periods.end());
    r.period = Summarise(periods);
    r.pollsPerSecond = polls / (elapsed / 1000);
    auto delta = [&](const QString &name) { return cpu1[name] - (cpu0.count(name) ? cpu0.at(name) : 0.0); };
    r.processCpuPerPollMs = (proc1 - proc0) / polls;
    r.workerCpuPerPollMs = delta(QStringLiteral("TClntTcpTh")) / polls;
    r.guiCpuPerPollMs = delta(guiName) / polls;
    r.simCpuPerPollMs = delta(QStringLiteral("psusim")) / polls;
    r.ownCpuPercent = (delta(QStringLiteral("TClntTcpTh")) + delta(guiName)) / elapsed * 100;
    r.workerSleepsPerPoll = delta(QStringLiteral("#TClntTcpTh")) / polls;
    return r;
}

// Puts `count` send requests at random moments and times each one's arrival.
Stats RequestLatency(PsuSim &sim, int count, int spread)
{
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        Spin(QRandomGenerator::global()->bounded(spread));
        const QString text = QStringLiteral("sour:volt %1.%2").arg(1 + i % 9).arg(i, 3, 10, QLatin1Char('0'));
        std::atomic<double> arrived{0};
        std::thread watcher([&] {
            if (sim.waitForLine(text, 3000))
                arrived = NowMs();
        });
        QThread::usleep(300);   // the watcher is waiting before the request goes out
        const double put = NowMs();
        PutLinkRequest(LinkReq::Send, text, 0);
        while (arrived.load() == 0 && NowMs() - put < 3000)
            Spin(1);
        watcher.join();
        if (arrived.load() > 0)
            latencies.push_back(arrived.load() - put);
        sim.clearTranscript();
    }
    return Summarise(latencies);
}

const char *Mark(bool ok) { return ok ? "ok" : "MISSED"; }

} // namespace

int RunWorkerBench()
{
    InitSharedState();
    InitMessageLayer();
    QFile self(QStringLiteral("/proc/self/comm"));
    self.open(QIODevice::ReadOnly);
    const QString guiName = QString::fromLocal8Bit(self.readAll()).trimmed();   // the GUI thread's name

    Window comm(true), main(false);
    CommHandle = RegisterMessageWindow(&comm, &comm);
    MainHandle = RegisterMessageWindow(&main, &main);

    PsuSim sim(SimProfile::Plain);
    if (!sim.start()) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    const Stats rtt = RoundTrip(sim.port(), 300);

    RecvTimeout = 1000;
    QPointer<TClntTcpTh> worker = new TClntTcpTh;
    worker->SetTarget(QStringLiteral("127.0.0.1"), sim.port());
    worker->start();
    const double t0 = NowMs();
    while (!main.identified && NowMs() - t0 < 5000)
        Spin(5);
    if (!main.identified) {
        std::fprintf(stderr, "the unit was not identified\n");
        return 1;
    }

    const PhaseResult normal = RunPhase(main, 86, 10, 10, guiName);
    const Stats normalLatency = RequestLatency(sim, 60, 100);
    const PhaseResult fast = RunPhase(main, 7, 4, 5, guiName);
    const Stats fastLatency = RequestLatency(sim, 60, 20);

    worker->requestTerminate();
    TClntTcpTh::WaitForAllEnded(5000);
    Spin(50);

    std::printf("round trip of one poll line: mean %.3f ms, max %.3f ms (%zu exchanges)\n\n", rtt.mean, rtt.max,
                rtt.n);
    auto report = [&](const char *name, const PhaseResult &r, int interval, int idle, const Stats &lat) {
        std::printf("%s mode (PollInterval %d ms, PollIdleSleep %d ms)\n", name, interval, idle);
        std::printf("  polls per second      %8.2f\n", r.pollsPerSecond);
        std::printf("  poll period           mean %.2f ms, min %.0f ms, max %.0f ms, p95 %.0f ms (%zu polls)\n",
                    r.period.mean, r.period.min, r.period.max, r.period.p95, r.period.n);
        std::printf("  CPU per poll          process %.3f ms = worker %.3f + GUI %.3f + simulator %.3f (+ rest)\n",
                    r.processCpuPerPollMs, r.workerCpuPerPollMs, r.guiCpuPerPollMs, r.simCpuPerPollMs);
        std::printf("  CPU of worker + GUI   %.3f %% of one core\n", r.ownCpuPercent);
        std::printf("  worker sleeps         %.2f per poll\n", r.workerSleepsPerPoll);
        std::printf("  request to the wire   mean %.2f ms, p95 %.2f ms, max %.2f ms (%zu requests)\n", lat.mean,
                    lat.p95, lat.max, lat.n);
    };
    report("normal", normal, 86, 10, normalLatency);
    report("fast", fast, 7, 4, fastLatency);

    const double rttMax = std::max(rtt.max, 1.0);
    std::printf("\ntargets\n");
    std::printf("  normal mean period in [86, %.1f] ms            %s\n", 86 + 10 + rttMax,
                Mark(normal.period.mean >= 86 && normal.period.mean <= 86 + 10 + rttMax));
    std::printf("  normal max period <= 172 ms                    %s\n", Mark(normal.period.max <= 172));
    const double fastAllowed = 1000.0 / (7 + 1 + rtt.mean);   // a poll when more than 7 ms have passed
    std::printf("  fast polls/s >= 90%% of %.1f                   %s\n", fastAllowed,
                Mark(fast.pollsPerSecond >= 0.9 * fastAllowed));
    std::printf("  request on the wire within %.1f ms (normal)     %s\n", 10 + rttMax,
                Mark(normalLatency.max <= 10 + rttMax + 1));
    std::printf("  request on the wire within %.1f ms (fast)        %s\n", 4 + rttMax,
                Mark(fastLatency.max <= 4 + rttMax + 1));
    std::printf("  worker + GUI below 0.5 %% of a core at 10/s     %s\n", Mark(normal.ownCpuPercent < 0.5));
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--worker")))
        return RunWorkerBench();
    return RunSideBySide();
}
