/*
 * Keeps the global measurement and log-interval statistics as a running minimum, maximum and sum
 * with a count. Clear and Reset put the sentinel extremes back, so the first value added replaces
 * both. ResistanceOf gives each reading's resistance before TMeasStatistics::Add, and StatRowText
 * turns the totals into grid texts.
 */
#include "statistics.h"

#include <cmath>

#include "globalsu_fmt.h"

TMeasStatistics MeasStatistics;
TLogIntervalStats LogStatistics;
qint32 LogFlag = 0;
TColor StatColours[6] = {clDefault, 0x804000, 0x000040, 0x0080FF, 0xFF0080, 0x436343};

namespace {

void AddTo(double x, double &min, double &max, double &sum)
{
    // The two tests are separate, so the first value after a clear sets both the minimum and the
    // maximum.
    if (x > max)
        max = x;
    if (x < min)
        min = x;
    sum += x;
}

QString Cell(double x) { return FormatSI(x) + QLatin1Char(' '); }

} // namespace

double PowerFloor(double maxPower) { return maxPower > 3500 ? 20.0 : 2.0; }

double ResistanceOf(double v, double i, double maxPower, bool outputOn)
{
    const double p = v * i;
    double r = 0;
    // 12 V at 0.5 A is 6 W. Above the 2 W floor this gives 24 ohm; below the 20 W floor of a unit
    // rated above 3500 W it gives 0.
    if (std::fabs(i) > 0.1 && std::fabs(p) > PowerFloor(maxPower))
        r = std::fabs(v / i);
    if (!outputOn && i > -0.5)
        r = 0;
    return std::isfinite(r) ? r : 0;
}

void TMeasStatistics::Clear(qint64 nowTick)
{
    StatCount = 0;
    StatStartTick = nowTick;
    StatVMin = StatIMin = StatPMin = StatRMin = StatEmptyMin;
    StatVMax = StatIMax = StatPMax = StatRMax = StatEmptyMax;
    StatVSum = StatISum = StatPSum = StatRSum = 0;
    StatRCount = 0;
}

bool TMeasStatistics::Add(double v, double i, double p, double r)
{
    // While paused nothing is counted, but validity is still reported.
    if (Paused)
        return r > ValidResistanceFloor;
    ++StatCount;
    const bool valid = r > ValidResistanceFloor;
    // Two valid 10 ohm readings and then an invalid one give sum 30, count 3, and a mean that is
    // still 10.
    if (valid) {
        AddTo(r, StatRMin, StatRMax, StatRSum);
        ++StatRCount;
        LastResistance = r;
    } else if (StatRCount > 0) {
        // Keeps the mean where it is; before any valid resistance there is nothing to repeat.
        StatRSum += LastResistance;
        ++StatRCount;
    }
    AddTo(i, StatIMin, StatIMax, StatISum);
    AddTo(v, StatVMin, StatVMax, StatVSum);
    AddTo(p, StatPMin, StatPMax, StatPSum);
    return valid;
}

void TMeasStatistics::ShowMeanResistance()
{
    if (StatRCount > 0)
        LastResistance = MeanResistance();
}

void TLogIntervalStats::Reset()
{
    LogCount = 0;
    LogVMax = LogIMax = StatEmptyMax;
    LogVMin = LogIMin = StatEmptyMin;
    LogVSum = LogISum = 0;
}

void TLogIntervalStats::Add(double v, double i)
{
    ++LogCount;
    AddTo(v, LogVMin, LogVMax, LogVSum);
    AddTo(i, LogIMin, LogIMax, LogISum);
}

StatRowTexts StatRowText(double min, double max, double sum, qint64 count)
{
    StatRowTexts t;
    // An empty row avoids dividing by zero and showing the sentinels.
    if (count <= 0)
        return t;
    t.min = Cell(min);
    t.max = Cell(max);
    t.pkpk = Cell(max - min);
    t.mean = Cell(sum / double(count));
    return t;
}

StatRowTexts EnergyRowText(double negative, double positive)
{
    StatRowTexts t;
    t.min = Cell(negative);
    t.max = Cell(positive);
    t.pkpk = Cell(negative + positive);
    return t;
}
