// The program's memory against a peer that answers every poll with junk.
//
// The whole program (its windows, as vpqctl starts them) runs in this process,
// connected in fast mode to psusim --hostile junk, a child process answering
// every poll with 1-4096 random bytes. First it stays connected for SECONDS
// (default 900): resident memory and the heap in use every minute. Then it
// disconnects and connects RECONNECTS times (default 200), each time taking
// junk for a moment: memory, threads and descriptors every 20 cycles, and the
// growth per cycle, over all cycles and over the last half, once the comm log
// holds its most lines. Resident memory includes the mapped files (fonts,
// libraries), shown apart; "pixmaps" is what Qt's pixmap cache holds, in MiB
// rounded up, which PIXCACHE_KB caps (Qt's own cap when not given).
//
//   build/bench/bench_memory [SECONDS [RECONNECTS [PIXCACHE_KB]]]
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
// Q_TEST_QPIXMAPCACHE declares QPixmapCache::totalUsed(), which Qt exports.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cstdio>
#include <malloc.h>

#include "benchutil.h"
#include "clnttcpth.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "startup.h"
#include "numtext.h"

namespace {

// Lines of a connection answered as a unit does, so that it identifies and
// polls before the junk starts.
const int LinesBeforeJunk = 40;

qint64 StatusKiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The comm window's log, whose lines of junk make most of the growth.
QPlainTextEdit *CommLog = nullptr;

struct Sample {
    double rssMiB = 0, fileMiB = 0, heapMiB = 0;
    int threads = 0, fds = 0, pixmapMiB = 0, logLines = 0, logKiChars = 0;
};

Sample Take()
{
    Sample s;
    s.rssMiB = double(StatusKiB("VmRSS:")) / 1024.0;
    s.fileMiB = double(StatusKiB("RssFile:")) / 1024.0;
    s.heapMiB = double(mallinfo2().uordblks) / (1024.0 * 1024.0);
    s.threads = int(StatusKiB("Threads:"));
    s.fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    s.pixmapMiB = QPixmapCache::totalUsed();
    if (CommLog) {
        s.logLines = CommLog->document()->blockCount();
        s.logKiChars = CommLog->document()->characterCount() / 1024;
    }
    return s;
}

void Print(const char *label, double at, const Sample &s)
{
    std::printf("%-6s %4.0f  rss %6.2f MiB (files %5.2f)  heap %6.2f MiB  pixmaps %2d MiB  log %3d lines %4d Ki chars  "
                "threads %2d  fds %3d\n",
                label, at, s.rssMiB, s.fileMiB, s.heapMiB, s.pixmapMiB, s.logLines, s.logKiChars, s.threads, s.fds);
    std::fflush(stdout);
}

void Spin(int ms)
{
    SpinUntil([] { return false; }, ms);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());

    InitSharedState();
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    UseCNumbers();
    app.setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? args.at(1).toInt() : 900;
    const int reconnects = args.size() > 2 ? args.at(2).toInt() : 200;
    if (args.size() > 3)
        QPixmapCache::setCacheLimit(args.at(3).toInt());
    std::printf("pixmap cache limit %d KiB\n", QPixmapCache::cacheLimit());

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(PSUSIM_PATH),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--hostile"), QStringLiteral("junk"),
               QStringLiteral("--hostile-after"), QString::number(LinesBeforeJunk)});
    // "psusim listening on 127.0.0.1:PORT"
    QByteArray said;
    while (!said.contains('\n') && sim.waitForReadyRead(10000))
        said += sim.readAllStandardOutput();
    const QString port = QString::fromLatin1(said).trimmed().section(QLatin1Char(':'), -1);
    if (port.toInt() <= 0) {
        std::fprintf(stderr, "bench_memory: psusim did not start\n");
        return 1;
    }

    StartedWindows w = StartProgram(
        CommandLine({QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port,
                     QStringLiteral("-c"), QStringLiteral("-f")}));
    w.main->show();
    CommLog = w.comm->findChild<QPlainTextEdit *>(QStringLiteral("LogMemo"));
    QAction *connect = w.main->findChild<QAction *>(QStringLiteral("connectmi"));
    int rc = 0;
    if (!connect || !SpinUntil([] { return LinkReady.load(); }, 20000)) {
        std::fprintf(stderr, "bench_memory: the link did not come up\n");
        rc = 1;
    }

    std::printf("junk for %d s, fast mode\n", seconds);
    QElapsedTimer clock;
    clock.start();
    Print("minute", 0, Take());
    for (int minute = 1; rc == 0 && minute * 60 <= seconds; ++minute) {
        Spin(int(minute * 60000 - clock.elapsed()));
        Print("minute", minute, Take());
    }

    std::printf("%d reconnects, each with junk for 300 ms\n", reconnects);
    Sample first, half, low, high;
    for (int cycle = 0; rc == 0 && cycle <= reconnects; ++cycle) {
        if (TClntTcpTh::RunningWorkers() > 0)
            connect->trigger();
        if (!SpinUntil([] { return TClntTcpTh::RunningWorkers() == 0; }, 20000)) {
            std::fprintf(stderr, "bench_memory: the link did not end\n");
            rc = 1;
            break;
        }
        Spin(50);
        const Sample s = Take();
        if (cycle == 0)
            first = s;
        if (cycle == reconnects / 2)
            half = low = high = s;
        if (cycle > reconnects / 2) {
            low.rssMiB = qMin(low.rssMiB, s.rssMiB);
            low.heapMiB = qMin(low.heapMiB, s.heapMiB);
            high.rssMiB = qMax(high.rssMiB, s.rssMiB);
            high.heapMiB = qMax(high.heapMiB, s.heapMiB);
        }
        if (cycle % 20 == 0)
            Print("cycle", cycle, s);
        if (cycle == reconnects) {
            std::printf("per cycle after the first: rss %+.1f KiB, heap %+.1f KiB\n",
                        (s.rssMiB - first.rssMiB) * 1024.0 / reconnects,
                        (s.heapMiB - first.heapMiB) * 1024.0 / reconnects);
            const int later = reconnects - reconnects / 2;
            if (later > 0)
                std::printf("per cycle over the last %d: rss %+.1f KiB, heap %+.1f KiB\n", later,
                            (s.rssMiB - half.rssMiB) * 1024.0 / later, (s.heapMiB - half.heapMiB) * 1024.0 / later);
            std::printf("over the last %d: rss %.2f-%.2f MiB, heap %.2f-%.2f MiB\n", later, low.rssMiB, high.rssMiB,
                        low.heapMiB, high.heapMiB);
            break;
        }
        connect->trigger();
        if (!SpinUntil([] { return LinkReady.load(); }, 20000)) {
            std::fprintf(stderr, "bench_memory: the link did not come up again\n");
            rc = 1;
            break;
        }
        Spin(300);
    }

    if (connect && TClntTcpTh::RunningWorkers() > 0)
        connect->trigger();
    SpinUntil([] { return TClntTcpTh::RunningWorkers() == 0; }, 20000);
    sim.terminate();
    sim.waitForFinished(5000);
    TClntTcpTh::WaitForAllEnded(3000);
    delete w.msgWindow;
    delete w.graph;
    delete w.comm;
    delete w.main;
    return rc;
}
