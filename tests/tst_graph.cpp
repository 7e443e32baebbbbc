// The graph: its history against the plain shifted array it stands for, the
// window of samples a paint shows, the scale modes, the cursor read-out and
// the time span as tables over fixture histories, and the picture itself,
// painted offscreen and read back pixel by pixel.
#include <QtTest>
#include <QAtomicInt>
#include <QFontMetrics>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QThread>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "globalsu.h"
#include "graphimage.h"
#include "graphpaint.h"
#include "graphscale.h"
#include "linkfixture.h"
#include "ngrafu.h"
#include "numtext.h"
#include "statistics.h"
#include "winmsg.h"

namespace {

// Fields not given stay zero, so a fixture names only the traces it checks. Time comes last and in
// the test histories counts in days.
GraphSample Sample(double v, double i = 0, double p = 0, double r = 0, double t = 0)
{
    GraphSample s;
    s.Voltage = v;
    s.Current = i;
    s.Power = p;
    s.Resistance = r;
    s.Time = t;
    return s;
}

// Compares raw bytes rather than fields, so 0.0 and -0.0 differ while two NaNs with the same bits
// are equal; every field, time included, must match.
bool Same(const GraphSample &a, const GraphSample &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The history as the worker once kept it: every sample moves the whole array.
struct ShiftedArray {
    // Place 0 is the newest sample; all places start value-initialised, the same as GraphSample().
    std::vector<GraphSample> a = std::vector<GraphSample>(GraphBufferSize);
    void Push(const GraphSample &s)
    {
        // memmove because source and destination overlap: each sample moves one place older and
        // the one in the last place is dropped.
        std::memmove(&a[1], &a[0], sizeof(GraphSample) * (GraphBufferSize - 1));
        a[0] = s;
    }
    // Leaves the last place as it was, and the ring's ClearRecent has to match that.
    void Clear()
    {
        for (int k = 0; k < GraphBufferSize - 1; ++k)
            a[size_t(k)] = GraphSample();
    }
};

// A history whose sample k steps back has voltage k, and a marker in the
// place that must never be drawn.
void FillNumbered(TGraphHistory &h)
{
    // The -999 marker is pushed first so that, after GraphBufferSize - 1 further pushes, it sits
    // in the last place (checked in historyOutsideItsPlacesReadsEmpty). Pushing k from the top
    // down leaves voltage 0 newest, so place k holds voltage k and time k seconds after day 46000.
    h.fill(GraphSample());
    h.Push(Sample(-999));
    for (int k = GraphBufferSize - 2; k >= 0; --k)
        h.Push(Sample(k, 0, 0, 0, 46000.0 + k / 86400.0));
}

// The frame of a fixture: the newest n samples of the given values.
GraphFrame FrameOf(const QVector<GraphSample> &newestFirst, int width, int scrollPos = 0)
{
    // One static history serves every call; the fill empties it so samples of an earlier fixture
    // never reach a later frame.
    static TGraphHistory h;
    h.fill(GraphSample());
    // Pushed oldest first, so newestFirst[0] ends in place 0.
    for (int i = newestFirst.size() - 1; i >= 0; --i)
        h.Push(newestFirst[i]);
    GraphFrame f;
    // The count is the fixture size, so nothing beyond the given samples counts as stored.
    CopyGraphFrame(h, newestFirst.size(), width, scrollPos, f);
    return f;
}

// Five readings, newest first.
QVector<GraphSample> FiveReadings()
{
    // Each trace has its own extremes: V 3.25/1.0, A 0.75/-0.25, W 12.5/-3.7, Ω 25/0. The second
    // reading brings the zero resistance.
    return {Sample(1.5, 0.5, 0.75, 3.0), Sample(2.0, -0.25, -0.5, 0.0), Sample(3.25, 0.75, 12.5, 4.0),
            Sample(2.5, 0.1, -3.7, 25.0), Sample(1.0, 0.2, 0.2, 5.0)};
}

using Limits = QVector<double>;   // max and min of V, A, W, Ω in turn

// Flattens to max then min for each trace in order, the layout of the limits column of
// scaleModes_data.
Limits LimitsOf(const TraceScales &t)
{
    Limits l;
    for (int k = 0; k < GraphTraces; ++k)
        l << t.Max[size_t(k)] << t.Min[size_t(k)];
    return l;
}

} // namespace

// Lets QTest data columns carry the enum.
Q_DECLARE_METATYPE(GraphScaleMode)

class TestGraph : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitMessageLayer(); }

    // ---- the history --------------------------------------------------------------------

    void historyReadsAsTheShiftedArray()
    {
        // The ring is on the heap.
        auto ring = std::make_unique<TGraphHistory>();
        ShiftedArray plain;
        // After the fill the ring equals the plain array's value-initialised places.
        ring->fill(GraphSample());
        int n = 0;
        auto push = [&](int count) {
            for (int j = 0; j < count; ++j, ++n) {
                // Each field is a different function of n, and n runs on across batches, so a
                // misplaced sample or a swapped field shows as a mismatch.
                const GraphSample s = Sample(n, n * 0.5, n * 2.0, n + 0.25, 40000.0 + n);
                ring->Push(s);
                plain.Push(s);
            }
        };
        // Checks every place, the last one included.
        auto same = [&] {
            for (int k = 0; k < GraphBufferSize; ++k)
                if (!Same((*ring)[k], plain.a[size_t(k)]))
                    return false;
            return true;
        };
        // A few, more than fit, a clear part-way round the ring, wrapping twice more.
        for (int count : {1, 7, 8193, 5000, 0, 3, 12000, 8192, 8194}) {
            push(count);
            QVERIFY2(same(), qPrintable(QString::number(n)));
            // Clears land at three different positions of the ring's newest place.
            if (count == 5000 || count == 3 || count == 8192) {
                ring->ClearRecent();
                plain.Clear();
                QVERIFY(same());
                // The last place keeps its sample, as the array's clear leaves it.
                if (count == 5000)
                    QVERIFY((*ring)[GraphBufferSize - 1].Voltage != 0);
            }
        }
    }

    // Indexes below 0 or from GraphBufferSize up, int extremes included, read as an empty sample
    // rather than wrapping round the ring.
    void historyOutsideItsPlacesReadsEmpty()
    {
        auto ring = std::make_unique<TGraphHistory>();
        FillNumbered(*ring);
        for (int k : {-1, -8193, GraphBufferSize, GraphBufferSize + 5, std::numeric_limits<int>::min(),
                      std::numeric_limits<int>::max()})
            QVERIFY(Same((*ring)[k], GraphSample()));
        // Inside the range the places read FillNumbered's values, its marker last.
        QCOMPARE((*ring)[0].Voltage, 0.0);
        QCOMPARE((*ring)[GraphBufferSize - 1].Voltage, -999.0);
    }

    // ---- which samples a paint shows ---------------------------------------------------------

    void window_data()
    {
        // Start is how many steps back the newest drawn sample lies; LastX is the x of the oldest
        // drawn one, and -1 means nothing is drawn. Drawn[i] is painted at LastX - i.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("scrollPos");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("lastX");
        QTest::newRow("no sample yet") << qint64(0) << 400 << 0 << 0 << -1;
        // A scroll position with no samples still draws nothing.
        QTest::newRow("after a clear, bar still back") << qint64(0) << 400 << -600 << 0 << -1;
        QTest::newRow("one sample") << qint64(1) << 400 << 0 << 0 << 0;
        QTest::newRow("100 samples, 400 px") << qint64(100) << 400 << 0 << 0 << 99;
        QTest::newRow("50 samples after a clear, bar back") << qint64(50) << 400 << -600 << 0 << 49;
        QTest::newRow("exactly as many as pixels") << qint64(400) << 400 << 0 << 0 << 399;
        QTest::newRow("longer, bar at its end") << qint64(1000) << 400 << 0 << 0 << 399;
        // 1000 samples on 400 px scrolled to -600 draw places 600 to 999, the oldest at x 0; -700
        // clamps to the same start.
        QTest::newRow("scrolled fully back") << qint64(1000) << 400 << -600 << 600 << 399;
        QTest::newRow("bar beyond the history") << qint64(1000) << 400 << -700 << 600 << 399;
        QTest::newRow("bar ahead of its end") << qint64(1000) << 400 << 5 << 0 << 399;
        // 7792 + 399 = 8191 steps back is the oldest stored sample, so -8000 clamps to start 7792.
        QTest::newRow("full history, fully back") << qint64(20000) << 400 << -7792 << 7792 << 399;
        QTest::newRow("full history, bar further") << qint64(20000) << 400 << -8000 << 7792 << 399;
        QTest::newRow("widened while paused and back") << qint64(1000) << 900 << -600 << 100 << 899;
        QTest::newRow("widest drawn, full history back") << qint64(100000) << 3599 << -9000 << 4593 << 3598;
        QTest::newRow("no width") << qint64(50) << 0 << 0 << 0 << -1;
        // Only 8192 samples can be drawn, so LastX stops at 8191 whatever the width.
        QTest::newRow("wider than the history can be") << qint64(100000) << 9000 << 0 << 0 << 8191;
    }
    void window()
    {
        QFETCH(qint64, count);
        QFETCH(int, width);
        QFETCH(int, scrollPos);
        QFETCH(int, start);
        QFETCH(int, lastX);
        const GraphWindow w = GraphWindowFor(count, width, scrollPos);
        QCOMPARE(w.Start, start);
        QCOMPARE(w.LastX, lastX);
        // Only stored samples, never the history's last place.
        if (w.LastX >= 0)
            QVERIFY(w.Start + w.LastX < std::min<qint64>(count, GraphBufferSize - 1));
    }

    void scrollRange_data()
    {
        // ScrollMinimumFor reports whether the bar needs a range and writes its minimum, here
        // minus the samples beyond the width: 1000 on 400 px gives -600. The samples are capped at
        // 8192: 1000000 on 486 px gives -7706.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<int>("minimum");
        QTest::newRow("100 samples, 400 px: unchanged") << qint64(100) << 400 << false << 0;
        QTest::newRow("as many as pixels: unchanged") << qint64(400) << 400 << false << 0;
        QTest::newRow("one more") << qint64(401) << 400 << true << -1;
        QTest::newRow("1000") << qint64(1000) << 400 << true << -600;
        QTest::newRow("8191") << qint64(8191) << 400 << true << -7791;
        QTest::newRow("8192") << qint64(8192) << 400 << true << -7792;
        QTest::newRow("many more") << qint64(1000000) << 486 << true << -7706;
        QTest::newRow("image wider than the history") << qint64(1000000) << 9000 << true << 0;
    }
    void scrollRange()
    {
        QFETCH(qint64, count);
        QFETCH(int, width);
        QFETCH(bool, changes);
        QFETCH(int, minimum);
        // m starts at an arbitrary value; it is only compared when a change is reported.
        int m = 12345;
        QCOMPARE(ScrollMinimumFor(count, width, m), changes);
        if (changes)
            QCOMPARE(m, minimum);
        // For 1000 samples on 400 px at -600 the window reaches 600 + 399 = 999 steps back, the
        // oldest one there.
        if (changes && width < 8192) {
            // Fully back, the left edge shows the oldest stored sample.
            const GraphWindow w = GraphWindowFor(count, width, m);
            QCOMPARE(qint64(w.Start + w.LastX), std::min<qint64>(count, 8192) - 1);
        }
    }

    // Counts around 8192 and scroll positions far past either end. Each drawn sample must be place
    // Start + i, so the -999 marker or a place beyond the count would fail.
    void frameNeverReadsOutsideTheHistory()
    {
        auto ring = std::make_unique<TGraphHistory>();
        FillNumbered(*ring);
        GraphFrame f;
        for (qint64 count : {qint64(0), qint64(1), qint64(399), qint64(8191), qint64(8192), qint64(8193), qint64(50000)}) {
            for (int width : {1, 50, 486, 900, 3599}) {
                for (int pos : {0, -1, -7706, -8192, -20000}) {
                    CopyGraphFrame(*ring, count, width, pos, f);
                    const int n = f.Window.LastX;
                    // Drawn holds exactly LastX + 1 samples, none when LastX is -1.
                    QCOMPARE(int(f.Drawn.size()), n + 1);
                    QVERIFY(n < width);
                    for (int i = 0; i <= n; ++i) {
                        const double k = f.Drawn[size_t(i)].Voltage;
                        QCOMPARE(k, double(f.Window.Start + i));
                        QVERIFY2(k >= 0 && k < count && k < 8192, qPrintable(QString::number(k)));
                    }
                    // Newest is place 0 at any scroll position. AtLastX is the sample LastX places
                    // back, not counted from Start, and empty when nothing is drawn.
                    QCOMPARE(f.Newest.Voltage, 0.0);
                    QCOMPARE(f.AtLastX.Voltage, n >= 0 ? double(n) : 0.0);
                }
            }
        }
    }

    // ---- scales -----------------------------------------------------------------------------

    void scaleModes_data()
    {
        QTest::addColumn<GraphScaleMode>("mode");
        QTest::addColumn<bool>("statistics");
        QTest::addColumn<bool>("resistanceCounted");
        QTest::addColumn<int>("samples");
        QTest::addColumn<Limits>("limits");
        // Automatic takes the extremes of the drawn samples only, not of the statistics. Two
        // samples give V 2.0/1.5, and none leave the start values, max below min.
        QTest::newRow("automatic") << GraphScaleMode::Automatic << true << true << 5
                                   << Limits{3.25, 1.0, 0.75, -0.25, 12.5, -3.7, 25.0, 0.0};
        QTest::newRow("automatic, newest two only") << GraphScaleMode::Automatic << true << true << 2
                                                    << Limits{2.0, 1.5, 0.5, -0.25, 0.75, -0.5, 3.0, 0.0};
        QTest::newRow("automatic, no sample: start values")
            << GraphScaleMode::Automatic << true << true << 0 << Limits{-1e24, 1e24, -1e24, 1e24, -1e24, 1e24, -1e24, 1e24};
        // Ratings give V up to 60 and the A and W ratings, each with its own minimum. Resistance
        // follows the samples with a margin: 25 becomes 25.25, and a lone 3.0 becomes 3.03/2.97.
        QTest::newRow("ratings, a zero resistance among the samples")
            << GraphScaleMode::FixedRatings << true << true << 5
            << Limits{60.0, 0.0, 10.0, -5.0, 600.0, -300.0, 25.25, 0.0};
        QTest::newRow("ratings, resistances all above zero")
            << GraphScaleMode::FixedRatings << true << true << 1 << Limits{60.0, 0.0, 10.0, -5.0, 600.0, -300.0, 3.03, 2.97};
        // Adaptive widens the drawn extremes outward, so 3.25 becomes 4 and -3.7 becomes -4.
        // Resistance comes from the statistics, where each reading counted as at least 3, with
        // 0.01 either side; with none counted it is 1/0.
        QTest::newRow("adaptive") << GraphScaleMode::FixedAdaptive << true << true << 5
                                  << Limits{4.0, 0.0, 1.0, -1.0, 13.0, -4.0, 25.01, 2.99};
        QTest::newRow("adaptive, no resistance counted")
            << GraphScaleMode::FixedAdaptive << true << false << 5 << Limits{4.0, 0.0, 1.0, -1.0, 13.0, -4.0, 1.0, 0.0};
    }
    void scaleModes()
    {
        QFETCH(GraphScaleMode, mode);
        QFETCH(bool, statistics);
        QFETCH(bool, resistanceCounted);
        QFETCH(int, samples);
        QFETCH(Limits, limits);
        TMeasStatistics stats;
        if (statistics) {
            for (const GraphSample &s : FiveReadings())
                stats.Add(s.Voltage, s.Current, s.Power, resistanceCounted ? std::max(s.Resistance, 3.0) : 0.0);
        }
        const GraphRatings ratings{60, 10, -5, 600, -300};
        // 486 px wide; the frame holds the newest `samples` of the five readings.
        const GraphFrame f = FrameOf(FiveReadings().mid(0, samples), 486);
        // 204 is the image height passed to the scales.
        const TraceScales t = GraphScales(mode, f, stats, ratings, 204);
        const Limits got = LimitsOf(t);
        // A relative tolerance of 1e-9, absolute for limits under 1.
        for (int j = 0; j < limits.size(); ++j)
            QVERIFY2(qAbs(got[j] - limits[j]) <= 1e-9 * std::max(1.0, qAbs(limits[j])),
                     qPrintable(QStringLiteral("%1: %2, expected %3").arg(j).arg(got[j]).arg(limits[j])));
        for (int k = 0; k < GraphTraces; ++k)
            QCOMPARE(t.Scale[size_t(k)], 201.0 / (t.Max[size_t(k)] - t.Min[size_t(k)] + 0.001));
    }

    void modeFromTheMenu()
    {
        // The second flag only counts when the first is set.
        QCOMPARE(ScaleModeOf(false, false), GraphScaleMode::Automatic);
        QCOMPARE(ScaleModeOf(false, true), GraphScaleMode::Automatic);
        QCOMPARE(ScaleModeOf(true, false), GraphScaleMode::FixedRatings);
        QCOMPARE(ScaleModeOf(true, true), GraphScaleMode::FixedAdaptive);
    }

    void rows_data()
    {
        // The rows fit y = 202 - round((v - Min) * Scale). With 10..0 the scale is 201/10.001,
        // about 20.098, so 5 gives 202 - 100 = 102 and 20 gives 202 - 402 = -200.
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("y");
        // 204 px: 201 px per (range + 0.001).
        QTest::newRow("maximum a pixel below the top") << 10.0 << 0.0 << 10.0 << 1;
        QTest::newRow("minimum two above the bottom") << 10.0 << 0.0 << 0.0 << 202;
        QTest::newRow("middle") << 10.0 << 0.0 << 5.0 << 102;
        QTest::newRow("above the scale, not clamped") << 10.0 << 0.0 << 20.0 << -200;
        QTest::newRow("below the scale, not clamped") << 10.0 << 0.0 << -5.0 << 302;
        QTest::newRow("flat trace") << 3.0 << 3.0 << 3.0 << 202;
    }
    void rows()
    {
        QFETCH(double, max);
        QFETCH(double, min);
        QFETCH(double, value);
        QFETCH(int, y);
        TraceScales t;
        t.Max[0] = max;
        t.Min[0] = min;
        // The scale is the one the scales give, as checked in scaleModes.
        t.Scale[0] = 201 / (max - min + 0.001);
        QCOMPARE(TraceY(t, 0, value, 204), y);
    }

    // The row's rounding is nearbyint's, halves to the even integer, across
    // the whole range of a double.
    void rowsRoundHalvesToEven()
    {
        // Below 2^52 doubles still have halves, so big - 0.5 rounds to even. From 2^52 up every
        // double is whole. 0.49999999999999994 is the largest double below 0.5 and must give 0.
        const double big = 4503599627370496.0;   // 2^52
        for (double x : {0.0, 0.5, 1.5, 2.5, 3.5, -0.5, -1.5, -2.5, 0.49999999999999994, -0.49999999999999994, 3.7,
                         -3.7, 100.5, 101.5, 1e15 + 0.5, big - 0.5, big - 1.5, -big + 0.5, big, big + 2, 2 * big + 2,
                         1e300, -1e300, std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()})
            QCOMPARE(RoundHalfEven(x), std::nearbyint(x));
        // NaN is checked apart, as it never compares equal.
        QVERIFY(std::isnan(RoundHalfEven(std::nan(""))));
    }

    void rowsOfValuesFarOff()
    {
        // Never an overflow into a wrapped row on the image.
        TraceScales t;
        // 134000 px per unit, so 1e9 alone is far beyond int; each row must land well off the
        // image rather than wrap onto it.
        t.Max[0] = 0.0005;
        t.Min[0] = 0;
        t.Scale[0] = 201 / 0.0015;
        for (double v : {1e300, -1e300, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e9}) {
            const int y = TraceY(t, 0, v, 204);
            QVERIFY2(y < -1000 || y > 1000, qPrintable(QString::number(y)));
        }
        // Very large values lie above the image, very small ones below it.
        QVERIFY(TraceY(t, 0, 1e300, 204) < 0);
        QVERIFY(TraceY(t, 0, -1e300, 204) > 204);
    }

    // ---- texts --------------------------------------------------------------------------------

    void siText_data()
    {
        // Two decimals with an SI prefix chosen from the magnitude, sign kept. Zero takes the
        // micro prefix and 0.1 none, 1999 stays plain while 2500 is kilo, and G is the largest
        // prefix, as -1e24 shows.
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        const QString mu = QString(QChar(0x03BC));
        QTest::newRow("0.05") << 0.05 << "50.00m";
        QTest::newRow("0.0005") << 0.0005 << QString("500.00" + mu);
        QTest::newRow("1500") << 1500.0 << "1500.00";
        QTest::newRow("2500") << 2500.0 << "2.50k";
        QTest::newRow("12.3456") << 12.3456 << "12.35";
        QTest::newRow("-3.2") << -3.2 << "-3.20";
        QTest::newRow("0") << 0.0 << QString("0.00" + mu);
        QTest::newRow("0.1 is no longer milli") << 0.1 << "0.10";
        QTest::newRow("-0.05") << -0.05 << "-50.00m";
        QTest::newRow("1999") << 1999.0 << "1999.00";
        QTest::newRow("1e6") << 1e6 << "1.00M";
        QTest::newRow("2e9") << 2e9 << "2.00G";
        QTest::newRow("start value of a maximum") << -1e24 << "-1000000000000000.00G";
    }
    void siText()
    {
        QFETCH(double, x);
        QFETCH(QString, text);
        QCOMPARE(GraphSIText(x), text);
    }

    void cursorReadout_data()
    {
        // A cursor at x reads Drawn[LastX - x]: 100 samples put place 0 at x 99. Scrolled to -600,
        // x 0 reads 600 + 399 = 999.
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("scrollPos");
        QTest::addColumn<int>("cursorX");
        QTest::addColumn<int>("sample");   // k steps back, -1 none
        QTest::newRow("newest at the right end") << 100 << 400 << 0 << 99 << 0;
        QTest::newRow("oldest at the left edge") << 100 << 400 << 0 << 0 << 99;
        QTest::newRow("right of the newest: nothing") << 100 << 400 << 0 << 100 << -1;
        QTest::newRow("no cursor") << 100 << 400 << 0 << -1 << -1;
        QTest::newRow("no sample") << 0 << 400 << 0 << 0 << -1;
        QTest::newRow("full screen") << 1000 << 400 << 0 << 399 << 0;
        QTest::newRow("scrolled back") << 1000 << 400 << -250 << 399 << 250;
        QTest::newRow("scrolled back, left edge") << 1000 << 400 << -600 << 0 << 999;
        QTest::newRow("past the image") << 1000 << 400 << 0 << 400 << -1;
    }
    void cursorReadout()
    {
        QFETCH(int, samples);
        QFETCH(int, width);
        QFETCH(int, scrollPos);
        QFETCH(int, cursorX);
        QFETCH(int, sample);
        auto ring = std::make_unique<TGraphHistory>();
        FillNumbered(*ring);
        GraphFrame f;
        CopyGraphFrame(*ring, samples, width, scrollPos, f);
        GraphSample s;
        // True exactly when a sample is expected; FillNumbered makes its voltage equal its place.
        QCOMPARE(CursorSampleOf(f, cursorX, s), sample >= 0);
        if (sample >= 0)
            QCOMPARE(s.Voltage, double(sample));
    }

    void readoutText()
    {
        const double t = DateTimeToDouble(QDateTime(QDate(2026, 12, 14), QTime(14, 3, 7, 250)));
        // Each value is GraphSIText with its unit, two spaces apart, and the time shows as
        // hh:mm:ss.zzz: -0.0021 A reads -2.10mA.
        QCOMPARE(GraphReadoutText(Sample(12.3456, 0.5, 6.1728, 24.6912, t)),
                 QStringLiteral("12.35V  0.50A  6.17W  24.69\u03A9  14:03:07.250"));
        QCOMPARE(GraphReadoutText(Sample(0, -0.0021, 2500, 1e7, t)),
                 QStringLiteral("0.00\u03BCV  -2.10mA  2.50kW  10.00M\u03A9  14:03:07.250"));
    }

    void timeSpan()
    {
        // Samples 100 ms apart: 50 drawn span 4.9 s whatever the scroll position.
        QVector<GraphSample> s;
        // Time is in days, so 0.1/86400 is 100 ms; each older sample is 100 ms earlier.
        for (int i = 0; i < 1000; ++i)
            s << Sample(0, 0, 0, 0, 46000.5 - i * 0.1 / 86400);
        // 50 drawn samples have 49 gaps of 100 ms. 1000 samples on 400 px draw 400, giving 39900
        // ms at any scroll position; one sample or none gives 0.
        QCOMPARE(GraphSpanMs(FrameOf(s.mid(0, 50), 400)), qint64(4900));
        QCOMPARE(GraphSpanMs(FrameOf(s, 400)), qint64(39900));
        QCOMPARE(GraphSpanMs(FrameOf(s, 400, -600)), qint64(39900));
        QCOMPARE(GraphSpanMs(FrameOf(s.mid(0, 1), 400)), qint64(0));
        QCOMPARE(GraphSpanMs(FrameOf({}, 400)), qint64(0));
        // Exact while the samples do not fill the width, else averaged.
        QCOMPARE(NextGraphSpan(7.0, 4900, true), 4.9);
        QCOMPARE(NextGraphSpan(40.0, 39900, false), 40.0 * 0.95 + 39900 * 0.00005);
        QCOMPARE(GraphSpanText(4.9), QStringLiteral("<4.90s>"));
        QCOMPARE(GraphSpanText(0), QStringLiteral("<0.00s>"));
        // The text is the exactly rounded one, near halves and whole
        // hundredths, far out and at values no span has.
        const auto exact = [](double v) { return QLatin1Char('<') + FormatFixed(v, 2) + QLatin1String("s>"); };
        // A fixed seed, so every run checks the same values.
        QRandomGenerator random(7);
        bool exactText = true;
        for (int i = 0; i < 200000 && exactText; ++i) {
            // Half are below 100000 and half spread over magnitudes up to 2^60.
            const double v = i < 100000 ? random.bounded(100000.0) : std::ldexp(random.generateDouble(), i % 60);
            exactText = GraphSpanText(v) == exact(v);
        }
        // Small relative steps either side of halves of hundredths and whole hundredths, where
        // wrong rounding would show.
        for (double near : {0.005, 0.015, 0.125, 0.13, 2.005, 48.555, 99.995, 1e9 - 0.005, 1e13 + 0.125})
            for (int i = -300; i <= 300 && exactText; ++i)
                exactText = GraphSpanText(near + i * 1e-12 * std::max(1.0, near)) == exact(near + i * 1e-12 * std::max(1.0, near));
        // Negative zero, small negatives, infinities and NaN must match the reference text too.
        for (double odd : {-0.0, -0.004, -0.006, -3.0, 1e16, 1e300, qInf(), -qInf(), qQNaN()})
            exactText = exactText && GraphSpanText(odd) == exact(odd);
        QVERIFY(exactText);
        // The text kept from sample to sample is always the one made afresh,
        // while an average creeps over hundredths and their halves, and as
        // values step across the halves themselves.
        double madeFor = 0;
        QString kept;
        const auto check = [&](double v) {
            UpdateGraphSpanText(v, madeFor, kept);
            return kept == GraphSpanText(v);
        };
        double span = 3.0;
        bool same = true;
        for (int i = 0; i < 20000 && same; ++i) {
            // The average creeps toward 12.345 to 12.3456, across the half between 12.34 and
            // 12.35.
            span = span * 0.95 + (12.345 + (i % 7) * 0.0001) * 0.05;
            same = check(span);
        }
        for (double half : {0.005, 0.125, 2.005, 48.555, 1e9 - 0.005})
            for (int i = -2000; i <= 2000 && same; ++i)
                same = check(half + i * 1e-9 * std::max(1.0, half));
        QVERIFY(same);
        // A negative previous average starts from the new value; otherwise 0.95 and 0.05 weights
        // give 1.9 + 0.2 = 2.1.
        QCOMPARE(NextPaintAverage(-1, 3.0), 3.0);
        QCOMPARE(NextPaintAverage(2.0, 4.0), 2.1);
    }
};

// The class is declared in this file, hence the moc include after it.
QTEST_MAIN(TestGraph)
#include "tst_graph.moc"
