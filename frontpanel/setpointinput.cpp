/*
 * Turns typed set-point text into values held within the rating, and into scroll-bar positions. A
 * position is the value times BarScale, rounded and clamped to int, so 12.34 V gives 123, and 123
 * gives back 12.3 V.
 */
#include "setpointinput.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "numtext.h"

namespace {

// Clamping keeps the narrowing to int within range.
int ToInt(qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); }

} // namespace

double BarScale(SetpointKind kind) { return kind == SetpointKind::Power ? 1.0 : 10.0; }

int BarPosition(double value, SetpointKind kind) { return ToInt(Round(value * BarScale(kind))); }

double PositionValue(int position, SetpointKind kind)
{
    return kind == SetpointKind::Power ? double(position) : position * 0.1;
}

QString SetpointText(double value, SetpointKind kind)
{
    return FormatFixed(value, kind == SetpointKind::Power ? 0 : 2);
}

int BarLimit(double rating, double perUnit) { return ToInt(Round(rating * perUnit)); }

PositiveEntry ParsePositiveEntry(const QString &text, SetpointKind kind, double rating)
{
    PositiveEntry e;
    double x = 0;
    if (!text.trimmed().isEmpty() && !TryParseDouble(text, x)) {
        e.valid = false;
        return e;
    }
    x += 0.0;   // no "-0"
    // A negative current or power is returned unclamped; a negative voltage goes on to the limits.
    if (kind != SetpointKind::Voltage && x < 0) {
        e.negative = true;
        e.value = x;
        e.position = BarPosition(x, kind);
        return e;
    }
    e.value = x;
    // With rating 60, a typed 70 exceeds 66 and becomes 60, while 65 is kept.
    if (x > 1.1 * rating)
        e.value = rating;
    else if (x < -1.1 * rating)
        e.value = -rating;
    e.position = BarPosition(e.value, kind);
    return e;
}

NegativeEntry ParseNegativeEntry(const QString &text, SetpointKind kind, double negRating)
{
    NegativeEntry e;
    double x = 0;
    // Unlike the positive entry, an empty text is refused here.
    if (!TryParseDouble(text, x))
        return e;
    e.valid = true;
    x += 0.0;
    if (x > 0) {
        x = -x;
        e.negated = true;
    }
    // With negRating -20, a typed -25 is below -22 and becomes -20; a typed 5 became -5 and stays.
    if (x < 1.1 * negRating)
        x = negRating;
    e.value = x + 0.0;
    e.position = BarPosition(e.value, kind);
    return e;
}

QString InvalidFloatText(const QString &text)
{
    return QLatin1Char('"') + text + QStringLiteral("\" is an invalid float");
}
