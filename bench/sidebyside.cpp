/*
 * Runs vpqctl and the C poller at the same time, each against its own PsuSim, over three rounds of
 * normal-rate, fast-rate and Qt-floor windows plus idle runs, then prints min/median/max tables
 * and target marks. Each window clears a simulator's transcript, samples scheduler CPU time from
 * /proc before and after a fixed sleep, and divides it by the poll lines the simulator logged
 * meanwhile. A Runner is bound to one simulator and gives the programs it starts a private HOME
 * and an offscreen platform. It also remembers the poll line vpqctl sent, so the C poller can send
 * that same line. strace, when found, counts system calls per poll in the first round only.
 */
#include "sidebyside.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <utility>
#include <vector>

#include "psusim.h"

namespace {

// Poll interval in ms given to the C poller and the Qt floor in the normal rounds; the interval
// target checks vpqctl's median against it.
const int NormalInterval = 86;
// Fast-round interval in ms: 1000 / 7 is about 142.9 polls/s, of which vpqctl must reach 95 %,
// about 135.7.
const int FastInterval = 7;
// Length of each normal-rate window; MeasureTogether waits 1.5 s before it begins.
const double MeasureSeconds = 10;
const double FastSeconds = 5;
// An idle program gets 3 s to settle, then is measured over these seconds.
const double IdleSeconds = 10;
// Window strace counts over, after a 500 ms wait for it to attach.
const double SyscallSeconds = 4;
// Start of every poll line; only transcript lines beginning with it count as polls.
const char *const PollPrefix = "syst:com:wat?;meas:volt?";

// The program under test; BENCH_VPQCTL names another build of it (an older one, to compare).
QString VpqctlPath() { return qEnvironmentVariable("BENCH_VPQCTL", QStringLiteral(VPQCTL_PATH)); }

// The ids of a process's live threads, or of those of that name.
QStringList ThreadIds(qint64 pid, const QString &name = QString())
{
    // An empty name takes every thread without reading comm. A named search skips any thread whose
    // comm cannot be opened, e.g. one that ended between the listing and the read.
    QStringList ids;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // Each directory under task is one thread id; the list is a snapshot, so threads started later
    // are not in it.
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (name.isEmpty() || (comm.open(QIODevice::ReadOnly) && QString::fromLatin1(comm.readAll()).trimmed() == name))
            ids << tid;
    }
    return ids;
}

// CPU time in ms of all live threads of a process (scheduler time, ns exact),
// or of the threads of that name.
double ProcessCpuMs(qint64 pid, const QString &thread = QString())
{
    double ms = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : ThreadIds(pid, thread)) {
        // The first schedstat field is time on CPU in ns, so dividing by 1e6 gives ms. A thread
        // that ends before its file is read adds nothing, so a later sample can come out smaller.
        QFile f(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            ms += QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 0).toDouble() / 1e6;
    }
    return ms;
}

// The first three space-separated fields of /proc/loadavg, or an empty string when it cannot be
// read.
QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// Kills at once, with no gentler signal first, and waits up to 5 s; a process that has already
// ended is left alone.
void Stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.kill();
    p.waitForFinished(5000);
}

// What one window yields for one poller. The CPU figures are CPU ms divided by the polls seen, and
// meanIntervalMs is the first-to-last poll spacing.
struct Figures {
    double cpuPerPollMs = 0, meanIntervalMs = 0, pollsPerSecond = 0;
    double workerCpuPerPollMs = 0;   // the link worker thread alone
    int polls = 0;
};

// Poll lines the simulator received since the last clear, and their spacing.
Figures FromTranscript(PsuSim &sim, double cpuMs, double seconds)
{
    Figures f;
    std::vector<qint64> t;
    // Each transcript entry pairs a time with a line. The interval figure is compared with
    // NormalInterval, so the times are taken as ms.
    for (const auto &line : sim.timedTranscript()) {
        if (line.second.startsWith(QLatin1String(PollPrefix)))
            t.push_back(line.first);
    }
    f.polls = int(t.size());
    // The rate is taken over the whole window, not over the span of the polls.
    f.pollsPerSecond = double(t.size()) / seconds;
    // Spacing is (last - first) / (n - 1). For example, 117 polls from 0 to 10000 ms give 86.2 ms.
    // Fewer than two polls give 0.
    f.meanIntervalMs = t.size() > 1 ? double(t.back() - t.front()) / double(t.size() - 1) : 0;
    // With no polls the CPU figure is 0 instead of a division by zero.
    f.cpuPerPollMs = t.empty() ? 0 : cpuMs / double(t.size());
    return f;
}

// Two pollers measured over the same seconds, each against its own
// simulator: the machine's drift then touches both alike.
std::pair<Figures, Figures> MeasureTogether(QProcess &a, PsuSim &simA, QProcess &b, PsuSim &simB, double seconds)
{
    // 1.5 s lets both pollers settle before the transcripts are cleared and counting begins.
    QThread::msleep(1500);
    simA.clearTranscript();
    simB.clearTranscript();
    // Thread name as read from comm; this thread's CPU is sampled apart from its whole process.
    const QString worker = QStringLiteral("TClntTcpTh");
    // Process a, its worker and process b are sampled back to back, before and after the same
    // sleep, so both pollers share one window.
    const double a0 = ProcessCpuMs(a.processId()), w0 = ProcessCpuMs(a.processId(), worker);
    const double b0 = ProcessCpuMs(b.processId());
    QThread::msleep(ulong(seconds * 1000));
    const double a1 = ProcessCpuMs(a.processId()), w1 = ProcessCpuMs(a.processId(), worker);
    const double b1 = ProcessCpuMs(b.processId());
    Figures fa = FromTranscript(simA, a1 - a0, seconds);
    // Divided by the same poll count as cpuPerPollMs, so the two figures compare directly; no
    // polls give 0.
    fa.workerCpuPerPollMs = fa.polls > 0 ? (w1 - w0) / fa.polls : 0;
    return {fa, FromTranscript(simB, b1 - b0, seconds)};
}

// System calls while it polls, per poll: of the whole process, or of its thread of that name.
double SyscallsPerPoll(QProcess &p, PsuSim &sim, const QString &thread = QString())
{
    // Without strace on PATH the figure is -1, which the table prints as -1.0.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        return -1;
    // -c has strace count calls per system call instead of printing each one.
    QStringList args{QStringLiteral("-c")};
    if (thread.isEmpty()) {
        // With -f and -p, strace takes every thread of the process. A named thread is traced
        // alone, by its thread id.
        args << QStringLiteral("-f") << QStringLiteral("-p") << QString::number(p.processId());
    } else {
        const QStringList tids = ThreadIds(p.processId(), thread);
        if (tids.isEmpty())
            return -1;
        // Only the first thread of that name is traced.
        args << QStringLiteral("-p") << tids.first();
    }
    // The directory and the file in it are removed when this function returns, after the file has
    // been read.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("strace.txt"));
    args << QStringLiteral("-o") << out;
    QProcess s;
    s.setProcessChannelMode(QProcess::MergedChannels);
    s.start(strace, args);
    if (!s.waitForStarted(3000))
        return -1;
    // The 500 ms wait lets strace attach before the transcript is cleared, so the polls counted
    // and the calls counted cover about the same time.
    QThread::msleep(500);
    sim.clearTranscript();
    QThread::msleep(ulong(SyscallSeconds * 1000));
    ::kill(pid_t(s.processId()), SIGINT);
    s.waitForFinished(5000);
    // cpuMs is passed as 0 because only the poll count is used here.
    const Figures f = FromTranscript(sim, 0, SyscallSeconds);
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly) || f.polls == 0)
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        // Splitting the whitespace-collapsed line makes the column index independent of the
        // summary's column widths.
        if (w.size() >= 4 && w.last() == "total") {
            // % time, seconds, usecs/call, calls, [errors,] total
            const double calls = w.at(3).toDouble();
            // strace's own slowness makes fewer polls: count those it saw.
            return calls / double(f.polls);
        }
    }
    // No total row, e.g. when strace wrote nothing, gives -1.
    return -1;
}

// One column of the final table, with one entry per round. The system call counts stay -1 unless
// the first round's strace run succeeds.
struct Side {
    std::vector<double> cpu, workerCpu, interval, fastRate, idle, idleTimer, idleSleep;
    std::vector<double> floorCpu, cpuBesideFloor;   // the Qt floor and the C poller beside it
    double syscalls = -1, workerSyscalls = -1;
};

// Sorts a copy and returns the middle element, which for an even count is the upper of the two
// middles; an empty vector gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Formats as min/median/max with the given decimals, e.g. 0.120/0.131/0.140, or "-" for a figure
// that was never measured.
QString Spread(const std::vector<double> &v, int decimals)
{
    if (v.empty())
        return QStringLiteral("-");
    const auto mm = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1/%2/%3")
        .arg(*mm.first, 0, 'f', decimals)
        .arg(Median(v), 0, 'f', decimals)
        .arg(*mm.second, 0, 'f', decimals);
}

// Starts programs against one simulator in a shared environment and keeps vpqctl's poll line; it
// must not outlive that simulator.
class Runner {
public:
    explicit Runner(PsuSim &sim) : m_sim(sim)
    {
        m_env = QProcessEnvironment::systemEnvironment();
        // Every program started here gets an empty home directory of its own, which is removed
        // with the Runner.
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        // offscreen lets the Qt programs show their windows without a display.
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    }

    // Output goes to the null device so that no pipe can fill. Returns false if the process does
    // not start within 5 s.
    bool StartProgram(QProcess &p, const QString &path, const QStringList &args)
    {
        p.setProcessEnvironment(m_env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(path, args);
        return p.waitForStarted(5000);
    }

    // vpqctl connected to the simulator, polling; fast adds "-f".
    bool StartVpqctl(QProcess &p, bool fast)
    {
        // Cleared first, so the transcript holds only this run's lines.
        m_sim.clearTranscript();
        QStringList args{QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(m_sim.port()), QStringLiteral("-c")};
        if (fast)
            args << QStringLiteral("-f");
        // Counted as started only once polling begins: it waits up to 20 s for the first poll
        // line.
        if (!StartProgram(p, VpqctlPath(), args) || !m_sim.waitForLine(QLatin1String(PollPrefix), 20000))
            return false;
        // The poll line is taken from the first vpqctl run only. Of that transcript, the last
        // matching line is the one kept.
        if (m_pollLine.isEmpty()) {
            for (const QString &line : m_sim.transcript()) {
                if (line.startsWith(QLatin1String(PollPrefix)))
                    m_pollLine = line;
            }
        }
        return true;
    }

    // The C poller, or with floor the same loop inside a Qt program (bench_qtfloor).
    bool StartPoller(QProcess &p, int interval, bool floor = false)
    {
        m_sim.clearTranscript();
        // Passes the port, the interval in ms, 3600 s so the poller runs until stopped, and the
        // poll line. m_pollLine must already be set, either by StartVpqctl on this Runner or
        // copied from another Runner.
        return StartProgram(p, floor ? QStringLiteral(QTFLOOR_PATH) : QStringLiteral(CPOLLER_PATH),
                            {QString::number(m_sim.port()), QString::number(interval), QStringLiteral("3600"), m_pollLine})
            && m_sim.waitForLine(QLatin1String(PollPrefix), 5000);
    }

    // Returns CPU ms over the window divided by the window's ms, times 100: 5 ms in 10000 ms is
    // 0.05 % of a core. Returns -1 if the program does not start.
    double IdlePercent(const QString &path, const QStringList &args)
    {
        QProcess p;
        if (!StartProgram(p, path, args))
            return -1;
        // 3 s lets start-up work finish before the first sample.
        QThread::msleep(3000);
        const double cpu0 = ProcessCpuMs(p.processId());
        QThread::msleep(ulong(IdleSeconds * 1000));
        const double cpu1 = ProcessCpuMs(p.processId());
        Stop(p);
        return (cpu1 - cpu0) / (IdleSeconds * 1000) * 100;
    }

    // Public so RunSideBySide can copy it from one Runner to the other.
    QString m_pollLine;

private:
    PsuSim &m_sim;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
};

} // namespace

// Returns 1 when a simulator or a program fails to start. Otherwise it returns 0, whether or not
// the targets are met.
int RunSideBySide()
{
    // vpqctl polls one simulator while the C poller polls the other, at the same time.
    PsuSim sim(SimProfile::Plain), simC(SimProfile::Plain);
    if (!sim.start() || !simC.start()) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    // run drives vpqctl and the Qt floor against sim; runC drives the C poller against simC.
    Runner run(sim), runC(simC);
    Side prog, c;
    std::printf("program: %s\n", qPrintable(VpqctlPath()));
    std::printf("load average at start: %s\n", qPrintable(LoadAverage()));
    std::printf("vpqctl and the C poller run at the same time, each against a simulator of its own\n");
    for (int i = 0; i < 3; ++i) {
        {
            QProcess p, poller;
            if (!run.StartVpqctl(p, false)) {
                std::fprintf(stderr, "vpqctl did not poll the simulator\n");
                return 1;
            }
            // The C poller sends exactly the line vpqctl sent.
            runC.m_pollLine = run.m_pollLine;
            if (!runC.StartPoller(poller, NormalInterval)) {
                std::fprintf(stderr, "the C poller did not poll the simulator\n");
                return 1;
            }
            const auto f = MeasureTogether(p, sim, poller, simC, MeasureSeconds);
            prog.cpu.push_back(f.first.cpuPerPollMs);
            prog.workerCpu.push_back(f.first.workerCpuPerPollMs);
            prog.interval.push_back(f.first.meanIntervalMs);
            c.cpu.push_back(f.second.cpuPerPollMs);
            c.interval.push_back(f.second.meanIntervalMs);
            Stop(poller);
            // strace runs only in the first round: on vpqctl after the poller beside it has
            // stopped, then on a fresh C poller running alone.
            if (i == 0) {
                prog.syscalls = SyscallsPerPoll(p, sim);
                prog.workerSyscalls = SyscallsPerPoll(p, sim, QStringLiteral("TClntTcpTh"));
            }
            Stop(p);
            if (i == 0) {
                // A new C poller runs alone for its count, since the one measured beside vpqctl
                // has already been stopped.
                QProcess alone;
                if (!runC.StartPoller(alone, NormalInterval))
                    return 1;
                c.syscalls = SyscallsPerPoll(alone, simC);
                Stop(alone);
            }
        }
        {
            QProcess p, poller;
            // Fast round: vpqctl with -f beside the C poller at 7 ms, over 5 s; only the poll
            // rates are kept.
            if (!run.StartVpqctl(p, true) || !runC.StartPoller(poller, FastInterval))
                return 1;
            const auto f = MeasureTogether(p, sim, poller, simC, FastSeconds);
            prog.fastRate.push_back(f.first.pollsPerSecond);
            c.fastRate.push_back(f.second.pollsPerSecond);
            Stop(poller);
            Stop(p);
        }
        {
            QProcess floor, poller;
            // Floor round: the Qt floor takes vpqctl's place against sim, with the poll line run
            // took from vpqctl, beside a C poller against simC.
            if (!run.StartPoller(floor, NormalInterval, true) || !runC.StartPoller(poller, NormalInterval))
                return 1;
            const auto f = MeasureTogether(floor, sim, poller, simC, MeasureSeconds);
            c.floorCpu.push_back(f.first.cpuPerPollMs);
            c.cpuBesideFloor.push_back(f.second.cpuPerPollMs);
            Stop(poller);
            Stop(floor);
        }
        // The idle runs go one after another, each program alone, for 13 s each: vpqctl with -n,
        // the Qt idle program without and then with its timer, then the C sleeper.
        prog.idle.push_back(run.IdlePercent(VpqctlPath(), {QStringLiteral("-n")}));
        c.idle.push_back(run.IdlePercent(QStringLiteral(QTIDLE_PATH), {}));
        c.idleTimer.push_back(run.IdlePercent(QStringLiteral(QTIDLE_PATH), {QStringLiteral("timer")}));
        c.idleSleep.push_back(run.IdlePercent(QStringLiteral(CSLEEP_PATH), {}));
    }
    std::printf("load average at end:   %s\n", qPrintable(LoadAverage()));
    std::printf("poll line: %s\n\n", qPrintable(run.m_pollLine));

    // Dividing by at least 1e-9 turns a zero yardstick into a huge ratio instead of a division by
    // zero.
    const double cpuRatio = Median(prog.cpu) / std::max(Median(c.cpu), 1e-9);
    std::printf("%-36s %-24s %-24s %-8s\n", "figure (min/median/max of 3)", "vpqctl", "yardstick", "ratio");
    std::printf("%-36s %-24s %-24s %-8.2f\n", "CPU per poll at 86 ms, ms", qPrintable(Spread(prog.cpu, 3)),
                qPrintable(Spread(c.cpu, 3)), cpuRatio);
    // The worker thread's row is set against the C poller's CPU for its whole process, which runs
    // its loop in a single thread.
    std::printf("%-36s %-24s %-24s %-8.2f\n", "  of it the link worker thread, ms", qPrintable(Spread(prog.workerCpu, 3)),
                qPrintable(Spread(c.cpu, 3)), Median(prog.workerCpu) / std::max(Median(c.cpu), 1e-9));
    // The floor row compares the Qt floor with the C poller measured beside it in the same window.
    std::printf("%-36s %-24s %-24s %-8.2f\n", "  floor: that poller in a Qt program", qPrintable(Spread(c.floorCpu, 3)),
                qPrintable(Spread(c.cpuBesideFloor, 3)), Median(c.floorCpu) / std::max(Median(c.cpuBesideFloor), 1e-9));
    std::printf("%-36s (a thread, one posted event per poll, an empty 100 ms timer; run beside the C poller)\n", "");
    std::printf("%-36s %-24s %-24s %-8.3f\n", "mean poll interval at 86 ms, ms", qPrintable(Spread(prog.interval, 2)),
                qPrintable(Spread(c.interval, 2)), Median(prog.interval) / std::max(Median(c.interval), 1e-9));
    std::printf("%-36s %-24s %-24s %-8.3f\n", "fast mode (7 ms), polls per second", qPrintable(Spread(prog.fastRate, 1)),
                qPrintable(Spread(c.fastRate, 1)), Median(prog.fastRate) / std::max(Median(c.fastRate), 1e-9));
    std::printf("%-36s %-24s %-24s\n", "idle (-n / Qt, no timer), % of core", qPrintable(Spread(prog.idle, 3)),
                qPrintable(Spread(c.idle, 3)));
    std::printf("%-36s %-24s %-24s\n", "  Qt, an empty 100 ms timer", "", qPrintable(Spread(c.idleTimer, 3)));
    std::printf("%-36s %-24s %-24s\n", "  C, a sleep to every 100 ms", "", qPrintable(Spread(c.idleSleep, 3)));
    // -1.0 in this row means strace was not found or its count failed.
    std::printf("%-36s %-24.1f %-24.1f (first run, under strace)\n", "system calls per poll", prog.syscalls,
                c.syscalls);
    // The worker thread's count is set against the C poller's count for its whole process.
    std::printf("%-36s %-24.1f %-24.1f (first run, under strace)\n", "  of it the link worker thread",
                prog.workerSyscalls, c.syscalls);

    // These marks are printed only; the exit code does not depend on them.
    auto mark = [](bool ok) { return ok ? "ok" : "MISSED"; };
    std::printf("\ntargets\n");
    std::printf("  CPU per poll at most 2.5x the C poller              %s\n", mark(cpuRatio <= 2.5));
    std::printf("  fast mode at least 95%% of %.1f polls/s            %s\n", 1000.0 / FastInterval,
                mark(Median(prog.fastRate) >= 0.95 * 1000.0 / FastInterval));
    // The median must lie within 0.3 ms of 86: 86.25 passes and 86.35 misses.
    std::printf("  mean interval within 0.3 ms of %d ms                %s\n", NormalInterval,
                mark(std::abs(Median(prog.interval) - NormalInterval) <= 0.3));
    std::printf("  idle at most 0.1 %% of a core                       %s\n", mark(Median(prog.idle) <= 0.1));
    return 0;
}
