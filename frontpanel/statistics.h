// Measurement statistics of the Statistic tab (minimum, mean, maximum and
// peak-to-peak of voltage, current, power and resistance) and the interval
// statistics of the program log. Plain values, no widgets.
#pragma once

#include <QString>
#include <QtGlobal>

#include "colorsu.h"

// What the minimum and maximum hold while nothing has been counted.
constexpr double StatEmptyMin = 1e14;
constexpr double StatEmptyMax = -1e14;

// Below this a resistance is not a reading but "no load / no current".
constexpr double ValidResistanceFloor = 0.0001;

// The power below which the resistance is not worth computing: 20 W on units
// rated above 3500 W, 2 W on the others.
double PowerFloor(double maxPower);

// Load resistance of one reading: |V / I| when |I| > 0.1 A and |P| above the
// power floor, else 0. With the output off it is 0 unless the current is
// clearly negative (I <= -0.5 A: a source pushing back into the unit).
double ResistanceOf(double v, double i, double maxPower, bool outputOn);

class TMeasStatistics {
public:
    qint64 StatCount = 0;        // points counted since the last clear
    qint64 StatStartTick = 0;    // monotonic ms of the last clear
    double StatVMin = StatEmptyMin, StatVMax = StatEmptyMax, StatVSum = 0;
    double StatIMin = StatEmptyMin, StatIMax = StatEmptyMax, StatISum = 0;
    double StatPMin = StatEmptyMin, StatPMax = StatEmptyMax, StatPSum = 0;
    double StatRMin = StatEmptyMin, StatRMax = StatEmptyMax, StatRSum = 0;
    // Points in StatRSum: only from the first valid resistance on, so the
    // mean is never pulled towards a made-up 0.
    qint64 StatRCount = 0;
    // The resistance shown: the last valid one, or the mean while the output
    // is off. A clear leaves it alone.
    double LastResistance = 0;
    bool Paused = false;

    void Clear(qint64 nowTick);
    // Counts one reading unless paused; r is the reading's resistance
    // (ResistanceOf). A resistance at or below ValidResistanceFloor leaves
    // the resistance minimum and maximum alone and repeats LastResistance in
    // the sum. Returns whether r counted as a valid resistance.
    bool Add(double v, double i, double p, double r);
    // With the output off the resistance display shows the mean so far.
    void ShowMeanResistance();

    double MeanVoltage() const { return StatCount > 0 ? StatVSum / double(StatCount) : 0; }
    double MeanCurrent() const { return StatCount > 0 ? StatISum / double(StatCount) : 0; }
    double MeanPower() const { return StatCount > 0 ? StatPSum / double(StatCount) : 0; }
    double MeanResistance() const { return StatRCount > 0 ? StatRSum / double(StatRCount) : 0; }
};

// The voltage and current of every reading between two program log lines,
// paused or not.
class TLogIntervalStats {
public:
    qint64 LogCount = 0;
    double LogVMax = StatEmptyMax, LogVMin = StatEmptyMin, LogVSum = 0;
    double LogIMax = StatEmptyMax, LogIMin = StatEmptyMin, LogISum = 0;

    void Reset();
    void Add(double v, double i);
};

// Texts of one row of the statistics grid; empty while the row holds nothing.
struct StatRowTexts {
    QString min, mean, max, pkpk;
};
// Each text is FormatSI of the value and one blank.
StatRowTexts StatRowText(double min, double max, double sum, qint64 count);
// The energy row: negative counter, nothing, positive counter, their sum.
StatRowTexts EnergyRowText(double negative, double positive);

// Text colours of the statistics rows 1..5 (voltage, current, resistance,
// power, energy), also the graph's trace colours; index 0 is not used.
extern TColor StatColours[6];

// The main window's statistics, read by the graph's adaptive scale and the program log.
extern TMeasStatistics MeasStatistics;
extern TLogIntervalStats LogStatistics;
// Flag column of the program log: the channel output word in the high half.
extern qint32 LogFlag;
