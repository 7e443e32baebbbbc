// The graph: time to paint one frame of a full history (8193 samples) at the
// window's sizes, median and maximum, a new sample before each frame as while
// polling (a frame that shows nothing new costs next to nothing); frames of
// readings that keep the scales, while the history grows and once it moves;
// then the CPU of the whole program connected to the simulator (a separate
// psusim process) at 10 polls a second, with the graph shown and hidden in turn.
//
//   bench_graph [seconds [cpu] [steady] [noisy] [floor]]
//       seconds per CPU run, 20 by default, 0 for none; "cpu" skips the paint times; "steady"
//       measures once the history is wider than the graph (after about a minute) instead of
//       from the first samples on; "noisy": the readings wander in their last digits, as a
//       real unit's do, instead of standing still (in the frames of steady readings too);
//       "floor": the graph's frames give way to the least any frame of a moving picture
//       costs (below), and a picture of the graph's size is moved in memory, warm and
//       after the 100 ms a poll leaves between two frames.
//       QT_QPA_PLATFORM=offscreen to run headless.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "clnttcpth.h"
#include "emnet.h"
#include "benchutil.h"
#include "frontp.h"
#include "globalsu.h"
#include "graphimage.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "startup.h"
#include "windowpixels.h"
#include "winmsg.h"
#include "numtext.h"

namespace {

// Lets the event loop run idle for ms, as the program's own loop does.
void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A bench-like history: slow ramps with some noise, 20 ms apart; sample i
// steps back from t0 (negative i: the ones that come after).
GraphSample BenchSample(int i, double t0)
{
    GraphSample s;
    s.Voltage = 12 + 5 * std::sin(i * 0.003) + 0.05 * std::sin(i * 1.7);
    s.Current = 1.2 + 0.8 * std::cos(i * 0.0021) + 0.01 * std::sin(i * 2.3);
    s.Power = s.Voltage * s.Current;
    s.Resistance = s.Voltage / s.Current;
    s.Time = t0 - i * 0.02 / 86400;
    return s;
}

double HistoryT0 = 0;
int NextSample = 0;

void FillHistory()
{
    QMutexLocker l(&GraphLock);
    HistoryT0 = NowDateTime();
    for (int i = GraphBufferSize - 1; i >= 0; --i)
        GraphBuffer.Push(BenchSample(i, HistoryT0));
    NextSample = -1;
    GraphCount = 100000;
}

// One more sample, as the worker adds it: every frame then has a new picture to paint.
void AddSample()
{
    QMutexLocker l(&GraphLock);
    GraphBuffer.Push(BenchSample(NextSample--, HistoryT0));
    ++GraphCount;
}

// Paint events that reach the graph's image: its repaints through Qt (a frame
// that can go straight into the window has none).
class PaintCounter : public QObject {
public:
    bool counting = false;
    qint64 count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (counting && event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The least a frame costs when the picture moves one pixel per sample, as it
// does once the history is wider than the graph and the readings wander: at
// each of the worker's notices with a new sample, the drawn samples are copied
// under the lock and what the window shows moves one pixel to the left with a
// new column on the right, written straight into the window as the graph's
// own frames are. No scales, traces or texts: a yardstick, not a graph.
class FloorGraph : public QObject {
public:
    FloorGraph(QWidget *mainWindow, QWidget *graph) : m_area(new QWidget(graph->parentWidget()))
    {
        m_area->setAttribute(Qt::WA_OpaquePaintEvent);
        m_area->setGeometry(graph->geometry());
        m_area->hide();
        // The main window's messages arrive at a plain object of its own.
        for (QObject *o : mainWindow->children())
            if (!o->isWidgetType())
                o->installEventFilter(this);
    }
    void SetShown(bool shown) { m_area->setVisible(shown); }
    double AverageMs() const { return m_frames > 0 ? m_ns / 1e6 / double(m_frames) : 0.0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The worker's notices come as the message layer's events.
        if (event->type() > QEvent::User && m_area->isVisible()) {
            QElapsedTimer t;
            t.start();
            const int width = m_area->width();
            bool fresh = false;
            {
                QMutexLocker l(&GraphLock);
                fresh = GraphCount != m_count;
                if (fresh) {
                    m_count = GraphCount;
                    CopyGraphFrame(GraphBuffer, GraphCount, width, 0, m_frame);
                }
            }
            if (fresh && !m_frame.Drawn.empty()) {
                quint64 bits;
                std::memcpy(&bits, &m_frame.Drawn[0].Voltage, sizeof bits);
                const quint32 colour = 0xFF000000u | quint32(bits ^ (bits >> 24));
                WriteOnWindow(m_area, m_area->rect(), [colour](QImage &window, const QRect &to, QPoint) {
                    const qsizetype stride = window.bytesPerLine();
                    for (int y = to.top(); y <= to.bottom(); ++y) {
                        quint32 *row = reinterpret_cast<quint32 *>(window.bits() + y * stride) + to.left();
                        std::memmove(row, row + 1, size_t(to.width() - 1) * 4);
                        row[to.width() - 1] = colour;
                    }
                });
                m_ns += t.nsecsElapsed();
                ++m_frames;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_area;
    qint64 m_count = -1;
    GraphFrame m_frame;
    qint64 m_ns = 0, m_frames = 0;
};

struct Times {
    double median = 0, max = 0;
};
Times Summary(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Times t;
    if (!v.empty()) {
        t.median = v[v.size() / 2];
        t.max = v.back();
    }
    return t;
}

// A picture of w x h moved one pixel sideways in memory, as a frame of a
// moving graph must at least once: back to back, and after sleeping as long as
// a poll leaves between two frames.
void MoveBench(int w, int h)
{
    std::vector<quint32> picture(size_t(w) * size_t(h), 0xFF808080u);
    std::vector<double> times[2];
    for (int asleep = 0; asleep < 2; ++asleep) {
        for (int i = 0; i < 45; ++i) {
            if (asleep)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            QElapsedTimer t;
            t.start();
            for (int y = 0; y < h; ++y)
                std::memmove(picture.data() + size_t(y) * size_t(w), picture.data() + size_t(y) * size_t(w) + 1,
                             size_t(w - 1) * 4);
            if (i >= 5)
                times[asleep].push_back(double(t.nsecsElapsed()) / 1e3);
        }
    }
    const Times warm = Summary(times[0]), cold = Summary(times[1]);
    printf("picture %4d x %-4d moved one pixel: back to back median %.1f us; after 100 ms asleep median %.1f us, "
           "max %.1f us\n", w, h, warm.median, cold.median, cold.max);
}

void PaintBench(int w, int h, const char *name)
{
    TNgrafF g;
    g.resize(w, h);
    g.show();
    SpinUntil([&] { return g.GrafIM()->size() == QSize(w, h); }, 5000);
    g.CursorX = w / 2;
    std::vector<double> paint, frame;
    for (int i = 0; i < 20; ++i) {
        AddSample();
        g.PaintGraph();
    }
    for (int i = 0; i < 1000; ++i) {
        AddSample();
        QElapsedTimer t;
        t.start();
        g.PaintGraph();
        paint.push_back(double(t.nsecsElapsed()) / 1e6);
        g.GrafIM()->repaint();   // and on to the window's backing store
        frame.push_back(double(t.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    const Times p = Summary(paint), f = Summary(frame);
    printf("paint %-22s %4d x %-4d  bitmap: median %.3f ms, max %.3f ms;  with the window update: median %.3f ms, max %.3f ms\n",
           name, w, h, p.median, p.max, f.median, f.max);
}

// Frames of readings that keep the scales, as a bench run looks most of the
// time: while the history grows across the image from empty, then once it is
// wider than the image and the picture moves. Each frame as the program makes
// it: the paint, then the window's update of what changed. Cold: the caches
// are emptied before each frame, as 100 ms of other work between two polls
// leaves them.
void SteadyBench(int w, int h, const char *name, bool cold, bool noisy)
{
    QRandomGenerator random(1);
    const auto sample = [&](qint64 j) {
        GraphSample s;
        // Noisy: the last digits wander as a real unit's do, and the
        // automatic scales show the wander across the whole height.
        s.Voltage = 5 + 0.002 * (noisy ? random.generateDouble() : double(j % 5));
        s.Current = 0.5 + 0.001 * (noisy ? random.generateDouble() : double((j * 3) % 5));
        s.Power = s.Voltage * s.Current;
        s.Resistance = s.Voltage / s.Current;
        s.Time = HistoryT0 + double(j) * 0.1 / 86400;
        return s;
    };
    qint64 j = 0;
    {
        QMutexLocker l(&GraphLock);
        GraphBuffer.fill(GraphSample());
        for (; j < 5; ++j)
            GraphBuffer.Push(sample(j));
        GraphCount = j;
    }
    TNgrafF g;
    g.resize(w, h);
    g.show();
    SpinUntil([&] { return g.GrafIM()->size() == QSize(w, h); }, 5000);
    g.CursorX = -1;
    QCoreApplication::processEvents();
    std::vector<double> frame[2];
    for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1) {
            QMutexLocker l(&GraphLock);
            while (GraphCount < w + 100) {
                GraphBuffer.Push(sample(j++));
                ++GraphCount;
            }
        }
        for (int i = 0; i < std::min(300, w - 20); ++i) {
            {
                QMutexLocker l(&GraphLock);
                GraphBuffer.Push(sample(j++));
                ++GraphCount;
            }
            if (cold) {
                static std::vector<char> other(64 << 20);
                for (size_t k = 0; k < other.size(); k += 64)
                    ++other[k];
            }
            QElapsedTimer t;
            t.start();
            g.UpdateGraph();
            QCoreApplication::sendPostedEvents();   // the update reaches the window
            frame[phase].push_back(double(t.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
    }
    const Times grow = Summary(frame[0]), move = Summary(frame[1]);
    printf("steady %-21s %4d x %-4d  %s%s growing: median %.3f ms, max %.3f ms;  moving: median %.3f ms, max %.3f ms\n",
           name, w, h, cold ? "cold" : "warm", noisy ? " noisy" : "", grow.median, grow.max, move.median, move.max);
}

} // namespace

int main(int argc, char *argv[])
{
    const int seconds = argc > 1 ? atoi(argv[1]) : 20;   // 0: paint times only
    InitSharedState();
    QApplication app(argc, argv);
    UseCNumbers();
    app.setQuitOnLastWindowClosed(false);
    InitMessageLayer();

    // ---- paint time -----------------------------------------------------------------
    const QStringList args = QCoreApplication::arguments();
    const bool steady = args.contains(QStringLiteral("steady"));
    const bool noisy = args.contains(QStringLiteral("noisy"));
    const bool floorRun = args.contains(QStringLiteral("floor"));
    const bool cpuOnly = argc > 2 && QByteArray(argv[2]) == "cpu";
    if (!cpuOnly) {
        FillHistory();
        PaintBench(486, 204, "(narrow layout)");
        PaintBench(900 - 529 - 17, 580 - 23 - 15 - 8, "(wide layout 900x580)");
        PaintBench(1920 - 529 - 17, 1000, "(wide, full HD)");
        PaintBench(3599, 1000, "(widest drawn)");
        for (const bool cold : {false, true}) {
            SteadyBench(486, 204, "(narrow layout)", cold, noisy);
            SteadyBench(900 - 529 - 17, 580 - 23 - 15 - 8, "(wide layout 900x580)", cold, noisy);
            SteadyBench(1920 - 529 - 17, 1000, "(wide, full HD)", cold, noisy);
        }
    }
    if (seconds <= 0)
        return 0;

    // ---- CPU, graph shown and hidden ----------------------------------------------------
    const QString simPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/psusim");
    QStringList simArgs{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--load"), QStringLiteral("10")};
    if (noisy)
        simArgs << QStringLiteral("--noise") << QStringLiteral("0.002");
    QProcess sim;
    sim.start(simPath, simArgs);
    quint16 port = 0;
    QByteArray out;
    SpinUntil([&] {
        out += sim.readAllStandardOutput();
        const auto m = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(out));
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
        return port != 0;
    }, 10000);
    if (port == 0) {
        fprintf(stderr, "psusim (%s) did not start\n", qPrintable(simPath));
        return 1;
    }
    InitSharedState();
    StartedWindows w = StartProgram(CommandLine({QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                 QString::number(port), QStringLiteral("-n")}));
    w.main->show();
    SpinUntil([&] { return w.main->windowHandle() && w.main->windowHandle()->isExposed(); }, 10000);
    PollInterval = 100;   // 10 polls a second
    w.main->findChild<QAction *>(QStringLiteral("connectmi"))->trigger();
    if (!SpinUntil([] { return LinkReady.load(); }, 15000)) {
        fprintf(stderr, "no link to the simulator\n");
        return 1;
    }
    SetVoltage = 5;
    SetCurrent = 1;
    w.main->findChild<QAction *>(QStringLiteral("OutputMN"))->trigger();
    SpinUntil([&] { return w.graph->isVisible(); }, 5000);
    Spin(2000);
    // Steady state: the history wider than the graph, as after the first minute.
    if (steady) {
        const int width = w.graph->GrafIM()->width();
        SpinUntil([&] {
            QMutexLocker l(&GraphLock);
            return GraphCount > width + 50;
        }, 120000);
    }

    std::unique_ptr<FloorGraph> floorGraph;
    if (floorRun) {
        MoveBench(w.graph->GrafIM()->width(), w.graph->GrafIM()->height());
        floorGraph = std::make_unique<FloorGraph>(w.main, w.graph);
    }

    double cpu[2] = {0, 0}, wall[2] = {0, 0};
    // Shown and hidden in turn, 5 s each: drift of the machine falls on both alike.
    const int runs = std::max(4, (2 * seconds / 5) & ~1);
    std::vector<double> runPct(size_t(runs), 0.0);
    qint64 samples[2] = {0, 0};
    PaintCounter screenUpdates;
    w.graph->GrafIM()->installEventFilter(&screenUpdates);
    for (int run = 0; run < runs; ++run) {
        const int shown = run % 2 == 0 ? 0 : 1;   // index 0 shown, 1 hidden
        w.graph->setVisible(shown == 0 && !floorGraph);
        if (floorGraph)
            floorGraph->SetShown(shown == 0);
        Spin(500);
        qint64 c0;
        {
            QMutexLocker l(&GraphLock);
            c0 = GraphCount;
        }
        screenUpdates.counting = shown == 0;
        const double before = CpuSeconds();
        QElapsedTimer t;
        t.start();
        Spin(seconds * 2000 / runs);
        const double used = CpuSeconds() - before, elapsed = t.elapsed() / 1000.0;
        screenUpdates.counting = false;
        cpu[shown] += used;
        wall[shown] += elapsed;
        runPct[size_t(run)] = 100 * used / elapsed;
        QMutexLocker l(&GraphLock);
        samples[shown] += GraphCount - c0;
    }
    const double shownPct = 100 * cpu[0] / wall[0], hiddenPct = 100 * cpu[1] / wall[1];
    std::vector<double> pairs;
    for (int run = 0; run + 1 < runs; run += 2)
        pairs.push_back(runPct[size_t(run + 1)] > 0 ? runPct[size_t(run)] / runPct[size_t(run + 1)] : 0.0);
    std::sort(pairs.begin(), pairs.end());
    printf("CPU, whole program     graph shown  %.2f %% of one core (%.1f s, %.1f samples/s, paint avg %.3f ms, "
           "%.1f repaints through Qt/s)\n",
           shownPct, wall[0], samples[0] / wall[0], floorGraph ? floorGraph->AverageMs() : ChartPaintMs,
           screenUpdates.count / wall[0]);
    printf("CPU, whole program     graph hidden %.2f %% of one core (%.1f s, %.1f samples/s)\n", hiddenPct, wall[1],
           samples[1] / wall[1]);
    printf("shown / hidden         %.3f (%s%s%s; %d pairs: median %.3f, %.3f to %.3f)\n",
           hiddenPct > 0 ? shownPct / hiddenPct : 0.0, steady ? "history wider than the graph" : "from the first samples",
           noisy ? ", noisy readings" : "", floorGraph ? ", the least frame of a moving picture instead of the graph's" : "",
           int(pairs.size()), pairs[pairs.size() / 2], pairs.front(), pairs.back());

    SendMessage(CommHandle, LinkCommand, 3, 0);
    SpinUntil([] { return TClntTcpTh::RunningWorkers() == 0; }, 5000);
    sim.terminate();
    sim.waitForFinished(3000);
    delete w.msgWindow;
    delete w.graph;
    delete w.comm;
    delete w.main;
    return 0;
}
