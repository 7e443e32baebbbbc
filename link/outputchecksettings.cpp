/*
 * Reads the operator's typed check delay and check levels, and decides whether a set of check
 * settings may run. Each entry function reports whether the text was a number and whether it had
 * to be held to its range. On unreadable text it returns the kept value, so the caller can restore
 * the field. CheckSettingsFault tests the final numbers against the unit's ratings.
 */
#include "outputchecksettings.h"

#include <cmath>

#include "numtext.h"

CheckEntry CheckDelayEntry(const QString &text, qint32 kept)
{
    CheckEntry e;
    double v = 0;
    e.readable = TryParseDouble(text, v);
    if (!e.readable) {
        e.value = kept;
        return e;
    }
    // Rounding comes before bounding: "4999.6" gives 5000 with held false, and "7000" gives 5000
    // with held true.
    const qint64 ms = Round(v);
    const qint64 bounded = qBound<qint64>(CheckDelayMinMs, ms, CheckDelayMaxMs);
    e.held = bounded != ms;
    e.value = double(bounded);
    return e;
}

CheckEntry CheckLevelEntry(const QString &text, double rating, double kept)
{
    CheckEntry e;
    double v = 0;
    e.readable = TryParseDouble(text, v);
    if (!e.readable) {
        e.value = kept;
        return e;
    }
    // With rating 30, "45" gives 30 and "-2" gives 0, both held. A rating of 0 or less sets no
    // upper bound.
    double bounded = v < 0 ? 0.0 : v;
    if (rating > 0 && bounded > rating)
        bounded = rating;
    e.held = bounded != v;
    e.value = bounded;
    return e;
}

QString CheckSettingsFault(double volt, double amp, qint32 delayMs, double maxVoltage, double maxCurrent)
{
    if (!std::isfinite(volt) || volt < 0 || (maxVoltage > 0 && volt > maxVoltage))
        return QStringLiteral("check voltage %1 V is outside 0..%2 V").arg(volt).arg(maxVoltage);
    if (!std::isfinite(amp) || amp < 0 || (maxCurrent > 0 && amp > maxCurrent))
        return QStringLiteral("check current %1 A is outside 0..%2 A").arg(amp).arg(maxCurrent);
    if (delayMs < CheckDelayMinMs || delayMs > CheckDelayMaxMs)
        return QStringLiteral("check delay %1 ms is outside %2..%3 ms")
            .arg(delayMs).arg(CheckDelayMinMs).arg(CheckDelayMaxMs);
    return QString();
}
