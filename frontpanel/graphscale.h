// What the graph draws, without a screen: which samples of the history a
// paint shows, the vertical scales of the four traces, the pixel row of a
// value, the cursor read-out, the time-span text and the number texts.
#pragma once

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "graphhistory.h"

class TMeasStatistics;

// Traces: 0 voltage, 1 current, 2 power, 3 resistance.
constexpr int GraphTraces = 4;
// The sample's member that trace k shows.
inline double GraphSample::*TraceField(int k)
{
    switch (k) {
    case 0: return &GraphSample::Voltage;
    case 1: return &GraphSample::Current;
    case 2: return &GraphSample::Power;
    default: return &GraphSample::Resistance;
    }
}
inline double TraceValue(const GraphSample &s, int k) { return s.*TraceField(k); }

// An image this wide or wider is not drawn (one pixel column per sample).
constexpr int GraphMaxWidth = 3600;
// The places of the history that a paint may show: the last one never.
constexpr int GraphDrawable = GraphBufferSize - 1;

// Number with two decimals and an SI prefix after it: "50.00m", "2.50k";
// prefixes from m below 0.1, μ below 0.001, k above 1999, M and G.
QString GraphSIText(double x);

// The samples of one paint: history[Start + i] is drawn at x = LastX - i.
struct GraphWindow {
    int Start = 0;
    int LastX = -1;   // x of the newest drawn sample; drawn samples - 1
};
// With fewer samples than pixels all of them from x = 0; else one screen from
// -scrollPos samples back, held inside the stored samples for this width.
GraphWindow GraphWindowFor(qint64 count, int width, int scrollPos);
// The scroll bar's minimum that reaches the oldest stored sample; false while
// the history is not wider than the image (the bar then stays as it is).
bool ScrollMinimumFor(qint64 count, int width, int &minimum);

// What a paint reads from the history, copied under the history's lock so
// the drawing never holds it.
struct GraphFrame {
    qint64 Count = 0;
    GraphWindow Window;
    std::vector<GraphSample> Drawn;   // Drawn[i] = history[Start + i], i = 0 .. LastX
    GraphSample Newest;               // history[0]
    GraphSample AtLastX;              // history[LastX]; the time span runs between the two
};
void CopyGraphFrame(const TGraphHistory &history, qint64 count, int width, int scrollPos, GraphFrame &out);

enum class GraphScaleMode { Automatic, FixedRatings, FixedAdaptive };
GraphScaleMode ScaleModeOf(bool fixedScale, bool adaptiveFixedScale);

struct GraphRatings {
    double MaxVoltage = 0, MaxCurrent = 0, MaxNegCurrent = 0, MaxPower = 0, MaxNegPower = 0;
};
GraphRatings CurrentRatings();

// Start values of limits taken from the samples: what the labels show when
// there is none.
constexpr double GraphNoMax = -1e24;
constexpr double GraphNoMin = 1e24;

struct TraceScales {
    std::array<double, GraphTraces> Max{}, Min{}, Scale{};
};
// Limits of each trace for the mode (from the statistics, from the ratings
// with the resistance from the samples, or all from the samples) and the
// pixels per unit for an image `height` pixels high.
TraceScales GraphScales(GraphScaleMode mode, const GraphFrame &frame, const TMeasStatistics &stats,
                        const GraphRatings &ratings, int height);
// The nearest integer, halves to the even one: what nearbyint gives in the
// default rounding mode, without its call (a paint takes thousands).
inline double RoundHalfEven(double x)
{
    // From 2^52 on every double is a whole number; below it, adding 2^52
    // leaves no bits for a fraction, so the addition itself rounds.
    constexpr double Whole = 4503599627370496.0;
    if (!(std::fabs(x) < Whole))
        return x;   // whole already, or not a number
    return x >= 0 ? (x + Whole) - Whole : (x - Whole) + Whole;
}

// Pixel row of value v of trace k: the maximum about one pixel below the top,
// the minimum two above the bottom. Values far off the image (or not a
// number) come back as a row far outside it, never as an overflow.
inline int TraceY(const TraceScales &scales, int k, double v, int height)
{
    // Far enough off any image that a line towards it leaves at the same
    // slope, near enough that the rasteriser's fixed point never overflows.
    constexpr double FarOff = 1 << 20;
    const double y = RoundHalfEven(height - (v - scales.Min[size_t(k)]) * scales.Scale[size_t(k)]);
    if (std::isnan(y))
        return -int(FarOff);
    return int(std::clamp(y, -FarOff, FarOff)) - 2;
}

// The sample under the cursor column, or false when the column shows none.
bool CursorSampleOf(const GraphFrame &frame, int cursorX, GraphSample &out);
// "12.35V  500.00mA  6.17W  24.69Ω  14:03:07.250"
QString GraphReadoutText(const GraphSample &s);

// Whole milliseconds between the newest sample and the one at the left edge
// of an unscrolled screen; 0 without samples.
qint64 GraphSpanMs(const GraphFrame &frame);
// The span in seconds: exact while the samples do not fill the width, else
// an exponential average of the successive spans.
double NextGraphSpan(double span, qint64 spanMs, bool fewerSamplesThanPixels);
QString GraphSpanText(double span);   // "<12.34s>"
// GraphSpanText(span) into `text`, made anew only when it can differ from the
// text made for `madeFor` (then set to span): the averaged span moves by far
// less than a hundredth from one sample to the next.
void UpdateGraphSpanText(double span, double &madeFor, QString &text);

// Average paint time: the first paint sets it, each next one moves it 5 %.
double NextPaintAverage(double average, double elapsedMs);
