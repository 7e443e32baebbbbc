/*
 * Turns the stored sample history into what one paint of the graph shows, without drawing
 * anything. CopyGraphFrame runs first and copies the window of samples that GraphWindowFor picks
 * for the width and scroll position. GraphScales, CursorSampleOf and GraphSpanMs then read only
 * that frame. The span and paint-time helpers keep running averages that their callers hold
 * between paints. UpdateGraphSpanText keeps the span text and the span it was made for, so the
 * text is rebuilt only when its rounding can change.
 */
#include "graphscale.h"

#include <QDateTime>
#include <QStringBuilder>
#include <algorithm>
#include <cmath>

#include "globalsu.h"
#include "numtext.h"
#include "statistics.h"

// The tests run in order and a later match overrides an earlier one. For example, 0.0005 passes
// both small tests and becomes 500 with μ, 2500 becomes 2.5 with k, and 1500 keeps no prefix.
QString GraphSIText(double x)
{
    const double a = std::fabs(x);
    double v = x;
    const char *prefix = "";
    if (a < 0.1) {
        v = x * 1000;
        prefix = "m";
    }
    if (a < 0.001) {
        v = x * 1000000;
        prefix = "\u03BC";
    }
    if (a > 1999) {
        v = x * 0.001;
        prefix = "k";
    }
    if (a > 999999) {
        v = x * 0.000001;
        prefix = "M";
    }
    if (a > 999999999) {
        v = x * 0.000000001;
        prefix = "G";
    }
    return FormatFixed(v, 2) + QString::fromUtf8(prefix);
}

GraphWindow GraphWindowFor(qint64 count, int width, int scrollPos)
{
    GraphWindow w;
    if (width <= 0 || count <= 0)
        return w;
    // With fewer samples than pixels, Start stays 0, so all samples are drawn, the newest at x =
    // count - 1.
    if (width > count) {
        w.LastX = int(count) - 1;
        return w;
    }
    w.LastX = width - 1;
    // Only the stored samples, and never the history's last place: a window
    // widened while scrolled back is pulled forward.
    const qint64 furthest = std::max<qint64>(0, std::min<qint64>(count, GraphDrawable) - width);
    // scrollPos comes from a bar whose minimum ScrollMinimumFor makes zero or negative, so
    // -scrollPos counts samples back from the newest. A positive value clamps to 0.
    const qint64 wanted = -qint64(scrollPos);
    w.Start = int(std::clamp<qint64>(wanted, 0, furthest));
    // A window wider than the drawable history shows what there is.
    if (w.Start + w.LastX >= GraphDrawable)
        w.LastX = GraphDrawable - 1 - w.Start;
    return w;
}

bool ScrollMinimumFor(qint64 count, int width, int &minimum)
{
    if (count <= width)
        return false;
    // For count 5000 and width 800, with 5000 samples drawable, the minimum is -4200.
    // GraphWindowFor then gives Start 4200, which puts the oldest sample at x = 0.
    minimum = int(std::min<qint64>(0, width - std::min<qint64>(count, GraphDrawable)));
    return true;
}

void CopyGraphFrame(const TGraphHistory &history, qint64 count, int width, int scrollPos, GraphFrame &out)
{
    out.Count = count;
    out.Window = GraphWindowFor(count, width, scrollPos);
    const int n = out.Window.LastX + 1;
    out.Drawn.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        out.Drawn[size_t(i)] = history[out.Window.Start + i];
    // Without samples, Newest and AtLastX are default samples rather than reads of the history.
    out.Newest = count > 0 ? history[0] : GraphSample();
    out.AtLastX = n > 0 ? history[out.Window.LastX] : GraphSample();
}

GraphScaleMode ScaleModeOf(bool fixedScale, bool adaptiveFixedScale)
{
    if (!fixedScale)
        return GraphScaleMode::Automatic;
    return adaptiveFixedScale ? GraphScaleMode::FixedAdaptive : GraphScaleMode::FixedRatings;
}

GraphRatings CurrentRatings()
{
    GraphRatings r;
    r.MaxVoltage = MaxVoltage;
    r.MaxCurrent = MaxCurrent;
    r.MaxNegCurrent = MaxNegCurrent;
    r.MaxPower = MaxPower;
    r.MaxNegPower = MaxNegPower;
    return r;
}

namespace {

void SampleLimits(const GraphFrame &frame, int k, double &max, double &min)
{
    max = GraphNoMax;
    min = GraphNoMin;
    for (const GraphSample &s : frame.Drawn) {
        const double v = TraceValue(s, k);
        if (v > max)
            max = v;
        if (v < min)
            min = v;
    }
}

} // namespace

TraceScales GraphScales(GraphScaleMode mode, const GraphFrame &frame, const TMeasStatistics &stats,
                        const GraphRatings &ratings, int height)
{
    TraceScales t;
    switch (mode) {
    case GraphScaleMode::FixedAdaptive:
        // trunc followed by ±1 widens each limit past the statistics. For example, a maximum of
        // 12.3 gives 13 and a minimum of -0.4 gives -1.
        t.Max[0] = std::trunc(stats.StatVMax) + 1;
        t.Min[0] = std::trunc(stats.StatVMin) - 1;
        t.Max[1] = std::trunc(stats.StatIMax) + 1;
        t.Min[1] = std::trunc(stats.StatIMin) - 1;
        t.Max[2] = std::trunc(stats.StatPMax) + 1;
        t.Min[2] = std::trunc(stats.StatPMin) - 1;
        // A minimum above the maximum gives the resistance the fixed range 0..1 instead.
        if (stats.StatRMin > stats.StatRMax) {
            t.Max[3] = 1.0;
            t.Min[3] = 0.0;
        } else {
            t.Max[3] = stats.StatRMax + 0.01;
            t.Min[3] = stats.StatRMin - 0.01;
        }
        break;
    case GraphScaleMode::FixedRatings: {
        t.Max[0] = ratings.MaxVoltage;
        t.Min[0] = 0;
        t.Max[1] = ratings.MaxCurrent;
        t.Min[1] = ratings.MaxNegCurrent;
        t.Max[2] = ratings.MaxPower;
        t.Min[2] = ratings.MaxNegPower;
        double max, min;
        SampleLimits(frame, 3, max, min);
        t.Max[3] = max * 1.01;
        // This leaves a 1 % margin: a positive minimum shrinks towards zero, while zero or a
        // negative minimum moves further down.
        t.Min[3] = min > 0 ? min * 0.99 : min * 1.01;
        break;
    }
    case GraphScaleMode::Automatic:
        for (int k = 0; k < GraphTraces; ++k)
            SampleLimits(frame, k, t.Max[size_t(k)], t.Min[size_t(k)]);
        break;
    }
    for (size_t k = 0; k < size_t(GraphTraces); ++k)
        t.Scale[k] = (height - 3) / (t.Max[k] - t.Min[k] + 0.001);
    return t;
}

bool CursorSampleOf(const GraphFrame &frame, int cursorX, GraphSample &out)
{
    const int n = frame.Window.LastX;
    if (cursorX < 0 || cursorX > n)
        return false;
    // Drawn[i] sits at x = LastX - i, so the column cursorX shows Drawn[LastX - cursorX].
    out = frame.Drawn[size_t(n - cursorX)];
    return true;
}

QString GraphReadoutText(const GraphSample &s)
{
    return GraphSIText(s.Voltage) + QStringLiteral("V  ") + GraphSIText(s.Current) + QStringLiteral("A  ") +
           GraphSIText(s.Power) + QStringLiteral("W  ") + GraphSIText(s.Resistance) + QStringLiteral("\u03A9  ") +
           DateTimeFromDouble(s.Time).toString(QStringLiteral("hh:mm:ss.zzz"));
}

qint64 GraphSpanMs(const GraphFrame &frame)
{
    if (frame.Window.LastX < 0)
        return 0;
    // Times count days, so the factor is milliseconds per day. fabs makes the order of the two
    // samples irrelevant.
    return Round(std::fabs(frame.AtLastX.Time - frame.Newest.Time) * 86400000.0);
}

double NextGraphSpan(double span, qint64 spanMs, bool fewerSamplesThanPixels)
{
    if (fewerSamplesThanPixels)
        return double(spanMs) * 0.001;
    // 0.00005 is 0.05 times the 0.001 that converts milliseconds to seconds.
    return span * 0.95 + double(spanMs) * 0.00005;
}

QString GraphSpanText(double span)
{
    // Made anew for nearly every sample, so in whole hundredths where their
    // rounding is clear: span * 100 is off the exact value by far less than
    // the margin, so only a value that close to a half needs the exact text.
    const double x = span * 100;
    if (!std::signbit(x) && x < 1e15) {   // not nan, inf or negative (-0 included)
        const double whole = std::floor(x);
        const double rest = x - whole;
        if (std::fabs(rest - 0.5) > 0.001) {
            // For span 12.3456, x is 1234.56, so n is 1235. The digits are written backwards with
            // the point before the third, giving "<12.35s>". The loop always writes at least three
            // digits, so 0.05 gives "<0.05s>".
            qint64 n = qint64(whole) + (rest > 0.5 ? 1 : 0);
            char text[32];
            char *p = text + sizeof text;
            *--p = '>';
            *--p = 's';
            for (int digit = 0; digit < 3 || n > 0; ++digit, n /= 10) {
                if (digit == 2)
                    *--p = '.';
                *--p = char('0' + n % 10);
            }
            *--p = '<';
            return QString::fromLatin1(p, int(text + sizeof text - p));
        }
    }
    // Values within the margin of a half, such as 12.345, and negative or non-finite spans take
    // the exact formatted text.
    return QLatin1Char('<') % FormatFixed(span, 2) % QLatin1String("s>");
}

namespace {

// Both round to the same hundredth: the same whole number of hundredths and
// on the same side of its half, each clear of the half and of the next
// hundredth by far more than the error of the multiplication, so the text's
// exact rounding cannot come out otherwise.
bool SameHundredth(double a, double b)
{
    constexpr double Margin = 0.001;
    if (!(a >= 0 && b >= 0 && a < 1e9 && b < 1e9))
        return false;
    const double x = a * 100, y = b * 100;
    if (std::floor(x) != std::floor(y))
        return false;
    const auto side = [](double r) {
        if (r > Margin && r < 0.5 - Margin)
            return 0;
        if (r > 0.5 + Margin && r < 1 - Margin)
            return 1;
        return -1;
    };
    const int sx = side(x - std::floor(x));
    // For example, 1.2341 and 1.2349 match, since both are below the half of 123. 1.2349 and
    // 1.2351 do not, since they fall on opposite sides.
    return sx >= 0 && sx == side(y - std::floor(y));
}

} // namespace

void UpdateGraphSpanText(double span, double &madeFor, QString &text)
{
    // madeFor changes only when the text is rebuilt, so each span is compared with the one the
    // text shows. Many small moves can add up until they cross a boundary. An empty text forces
    // the first build.
    if (!text.isEmpty() && SameHundredth(span, madeFor))
        return;
    text = GraphSpanText(span);
    madeFor = span;
}

double NextPaintAverage(double average, double elapsedMs)
{
    // A negative average stands for no paint yet.
    return average < 0 ? elapsedMs : average * 0.95 + 0.05 * elapsedMs;
}
