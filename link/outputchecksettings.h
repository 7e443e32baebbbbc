// The output check's delay, voltage and current as the operator types them
// in the communication window, and the test made before a check is asked for.
// The output is on for the whole delay at the check's voltage and current, so
// neither may go beyond what the unit and its watchdog allow.
#pragma once

#include <QString>
#include <QtGlobal>

constexpr qint32 CheckDelayMinMs = 10;
// The unit's watchdog is armed for 5 s: a longer delay would let it switch
// the output off during the check.
constexpr qint32 CheckDelayMaxMs = 5000;

struct CheckEntry {
    double value = 0;
    bool readable = false;   // the text was a finite number
    bool held = false;       // the number was outside its range and was held to it
};

// The delay in ms, rounded and held to 10..5000; `kept` when the text is not a number.
CheckEntry CheckDelayEntry(const QString &text, qint32 kept);
// A check voltage or current, held to 0..rating (no upper bound while the
// rating is unknown, 0); `kept` when the text is not a finite number.
CheckEntry CheckLevelEntry(const QString &text, double rating, double kept);

// Why an output check cannot run with these settings; empty when it can.
QString CheckSettingsFault(double volt, double amp, qint32 delayMs, double maxVoltage, double maxCurrent);
