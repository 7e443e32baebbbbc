// The graph of the running program, connected to the simulated power supply:
// set-points change, the four traces follow, pause and read-out reach the
// main window, and the menu clears the history.
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "clnttcpth.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "graphimage.h"
#include "graphscale.h"
#include "ngrafu.h"
#include "psusim.h"
#include "statistics.h"
#include "transcriptlines.h"
#include "waits.h"
#include "widgetlookup.h"
#include "winmsg.h"

namespace {

qint64 Count()
{
    QMutexLocker l(&GraphLock);
    return GraphCount;
}

// Poll lines the unit has received, and those since an earlier count.
int Polls(const PsuSim &sim)
{
    const QStringList lines = sim.transcript();
    return int(std::count_if(lines.begin(), lines.end(), IsPoll));
}
int PollsSince(const PsuSim &sim, int before) { return Polls(sim) - before; }

} // namespace

class TestGraphE2E : public QObject {
    Q_OBJECT

    TPsuFrontpF *w = nullptr;
    Tpsucomf *comm = nullptr;
    TNgrafF *graph = nullptr;

    template <typename T> T *child(const QString &name) { return NamedChild<T>(w, name); }

    void Enter(const QString &edit, const QString &value)
    {
        auto *e = child<QLineEdit>(edit);
        e->setText(value);
        QTest::keyClick(e, Qt::Key_Return, Qt::ShiftModifier);
    }

    bool ConnectTo(PsuSim &sim)
    {
        comm->hoste()->setText(QStringLiteral("127.0.0.1"));
        comm->porte()->setText(QString::number(sim.port()));
        child<QAction>("connectmi")->trigger();
        return QTest::qWaitFor([] { return LinkReady.load(); }, SoonMs) &&
               QTest::qWaitFor([] { return MeasStatistics.StatCount >= 3; }, SoonMs);
    }

    // Until the graph has drawn a newest sample of this voltage.
    bool DrawnAt(double volt)
    {
        return QTest::qWaitFor(
            [&] { return graph->Frame.Window.LastX >= 0 && graph->Frame.Drawn[0].Voltage == volt; }, SoonMs);
    }

    // Polls seen by the statistics from now on.
    bool WaitPolls(int n)
    {
        const qint64 until = MeasStatistics.StatCount + n;
        return QTest::qWaitFor([&] { return MeasStatistics.StatCount >= until; }, SoonMs);
    }

private slots:
    void initTestCase() { InitMessageLayer(); }

    void init()
    {
        InitSharedState();
        w = new TPsuFrontpF;
        comm = new Tpsucomf;
        graph = new TNgrafF;
        w->show();
        QCoreApplication::processEvents();
    }

    void cleanup()
    {
        if (child<QAction>("connectmi")->text() == QStringLiteral("&Disconnect!"))
            child<QAction>("connectmi")->trigger();
        QVERIFY(QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, SoonMs));
        delete graph;
        delete comm;
        delete w;
    }

    void tracesFollowTheSetpoints()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        sim.setLoadOhms(10);
        QVERIFY(ConnectTo(sim));
        QTRY_VERIFY_WITH_TIMEOUT(graph->isVisible(), SoonMs);
        QCOMPARE(graph->parentWidget(), child<QWidget>("centralwidget"));

        Enter(QStringLiteral("amped"), QStringLiteral("2"));
        Enter(QStringLiteral("volted"), QStringLiteral("5"));
        QVERIFY(sim.waitForLine(QStringLiteral("sour:volt 5.000"), SoonMs));
        QTest::mouseClick(child<QPushButton>("output"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        QVERIFY(DrawnAt(5.0));
        const GraphSample at5 = graph->Frame.Drawn[0];
        QCOMPARE(at5.Current, 0.5);
        QCOMPARE(at5.Power, 2.5);
        QCOMPARE(at5.Resistance, 10.0);

        Enter(QStringLiteral("volted"), QStringLiteral("12"));
        QVERIFY(DrawnAt(12.0));
        QVERIFY(WaitPolls(3));
        QVERIFY(DrawnAt(12.0));
        const GraphFrame &f = graph->Frame;
        const GraphSample now = f.Drawn[0];
        QCOMPARE(now.Current, 1.2);
        QCOMPARE(now.Power, 14.4);
        QCOMPARE(now.Resistance, 10.0);
        QVERIFY(now.Time > at5.Time);
        // The newest, highest voltage a pixel below the top at the right end of
        // the trace; the 5 V samples further left and lower.
        const QImage img = graph->Bitmap();
        const QRgb volt = TColorToQColor(TraceColour(0)).rgb() & 0xFFFFFF;
        const int n = f.Window.LastX;
        QCOMPARE(img.pixel(n, 1) & 0xFFFFFF, volt);
        int fiveAt = -1;
        for (int i = 0; i <= n && fiveAt < 0; ++i)
            if (f.Drawn[size_t(i)].Voltage == 5.0)
                fiveAt = i;
        QVERIFY(fiveAt > 0);
        const int y5 = TraceY(graph->Scales, 0, 5.0, img.height());
        QVERIFY(y5 > 1);
        QCOMPARE(img.pixel(n - fiveAt, y5) & 0xFFFFFF, volt);
        QCOMPARE(graph->Scales.Max[0], 12.0);
        QCOMPARE(graph->Scales.Max[1], 1.2);
        QVERIFY(ChartPaintMs > 0);
        QVERIFY(graph->PaintAvgMs > 0 && std::isfinite(graph->PaintAvgMs));

        // A click freezes the graph: the notice, no more samples, the read-out under the mouse.
        QTest::mouseClick(graph->GrafIM(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("freezel")->isVisible(), SoonMs);
        QCOMPARE(child<QLabel>("freezel")->text(), QStringLiteral("Graph Paused!"));
        QVERIFY(WaitPolls(1));
        const qint64 frozen = Count();
        QVERIFY(WaitPolls(3));
        QCOMPARE(Count(), frozen);
        QTest::mouseMove(graph->GrafIM(), QPoint(graph->Frame.Window.LastX, 20));
        QTRY_VERIFY_WITH_TIMEOUT(w->StatusText().startsWith(QStringLiteral(" 12.00V  1.20A  14.40W  10.00\u03A9  ")),
                                 SoonMs);
        // Another click: the graph runs again.
        QTest::mouseClick(graph->GrafIM(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>("freezel")->isVisible(), SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(Count() > frozen + 2, SoonMs);

        // Clear Graph! starts the history again: from then on it holds a
        // sample for each poll the unit received since, and the one a poll
        // under way at the clear may still add; the picture starts again at
        // the left with them.
        const int pollsAtClear = Polls(sim);
        child<QAction>("ClerGraphMN")->trigger();
        const qint64 afterClear = Count();
        QVERIFY2(afterClear <= PollsSince(sim, pollsAtClear) + 1, qPrintable(QString::number(afterClear)));
        QVERIFY(WaitPolls(3));
        const qint64 later = Count();
        QVERIFY2(later <= PollsSince(sim, pollsAtClear) + 1, qPrintable(QString::number(later)));
        QVERIFY(QTest::qWaitFor([&] {
            const GraphFrame &f = graph->Frame;
            return f.Window.LastX >= 0 && f.Drawn[0].Voltage == 12.0 && f.Count <= PollsSince(sim, pollsAtClear) + 1;
        }, SoonMs));
        QVERIFY2(graph->Frame.Window.LastX <= PollsSince(sim, pollsAtClear),
                 qPrintable(QString::number(graph->Frame.Window.LastX)));
    }

    void lowPowerPausesTheDrawing()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        sim.setLoadOhms(10);
        QVERIFY(ConnectTo(sim));
        QTRY_VERIFY_WITH_TIMEOUT(graph->isVisible(), SoonMs);
        Enter(QStringLiteral("amped"), QStringLiteral("2"));
        Enter(QStringLiteral("volted"), QStringLiteral("5"));
        QTest::mouseClick(child<QPushButton>("output"), Qt::LeftButton);
        QVERIFY(DrawnAt(5.0));
        // 2.5 W: the history grows, the picture stays.
        child<QAction>("autostop")->trigger();
        QVERIFY(WaitPolls(2));
        const qint64 drawn = graph->Frame.Count;
        QVERIFY(WaitPolls(3));
        QCOMPARE(graph->Frame.Count, drawn);
        QVERIFY(Count() > drawn + 1);
        // A click on the program status panel draws it once.
        QTest::mouseClick(child<QLabel>("runpan"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(graph->Frame.Count > drawn + 1, SoonMs);
        // 14.4 W: drawn again with every sample, however far the paints lag behind the polls.
        Enter(QStringLiteral("volted"), QStringLiteral("12"));
        QVERIFY(DrawnAt(12.0));
        QVERIFY(WaitPolls(2));
        const qint64 now = Count();
        QTRY_VERIFY_WITH_TIMEOUT(graph->Frame.Count >= now, SoonMs);
    }

    void hiddenTracesAndFixedScalesFromTheMenu()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        sim.setLoadOhms(10);
        QVERIFY(ConnectTo(sim));
        QTRY_VERIFY_WITH_TIMEOUT(graph->isVisible(), SoonMs);
        // A click on the power display hides the power trace.
        QTest::mouseClick(child<QLabel>("statp"), Qt::LeftButton);
        QVERIFY(!child<QAction>("powcvisMN")->isChecked());
        QVERIFY(!ShowP);
        child<QAction>("graphtimevisMN")->trigger();
        QVERIFY(!WholeGraphTime);
        // Fixed scale from the ratings of the unit.
        QVERIFY(!child<QAction>("adaptfixmn")->isEnabled());
        child<QAction>("fixedscalemn")->trigger();
        QVERIFY(FixedScale);
        QVERIFY(child<QAction>("adaptfixmn")->isEnabled());
        child<QAction>("adaptfixmn")->trigger();
        QVERIFY(!AdaptiveFixedScale);
        QVERIFY(WaitPolls(3));
        QTRY_COMPARE_WITH_TIMEOUT(graph->Scales.Max[0], MaxVoltage.load(), SoonMs);
        QVERIFY(MaxVoltage > 0);
        const QRgb power = TColorToQColor(TraceColour(2)).rgb() & 0xFFFFFF;
        const QImage img = graph->Bitmap();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QVERIFY((img.pixel(x, y) & 0xFFFFFF) != power);
    }
};

QTEST_MAIN(TestGraphE2E)
#include "tst_graph_e2e.moc"
