/*
 * Turns a value into short display text. The magnitude picks a format and a scale from a threshold
 * table in ascending order, and the signed value is printed scaled.
 */
#include "globalsu_fmt.h"

#include "numtext.h"

#include <cmath>

QString FormatSI(double x)
{
    if (std::isnan(x))
        return QStringLiteral("nan");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");

    struct Step { double above; const char *fmt; double scale; };
    // The prefixed steps start at 9999, 99999, ... rather than at powers of
    // ten, so 9999.5 already prints as "10.00k".
    static const Step steps[] = {
        {10.0, "%6.3f", 1.0},
        {100.0, "%6.2f", 1.0},
        {1000.0, "%6.1f", 1.0},
        {9999.0, "%.2fk", 0.001},
        {99999.0, "%.1fk", 0.001},
        {999999.0, "%.3fM", 0.000001},
        {9999999.0, "%.2fM", 0.000001},
        {99999999.0, "%.1fM", 0.000001},
        {999999999.0, "%.3fG", 0.000000001},
        {9999999999.0, "%.2fG", 0.000000001},
        {99999999999.0, "%.1fG", 0.000000001},
        {999999999999.0, "%.3fT", 0.000000000001},
        {9999999999999.0, "%.2fT", 0.000000000001},
        {99999999999999.0, "%.1fT", 0.000000000001},
    };
    const double a = std::fabs(x);
    const char *fmt = "%6.4f";
    double scale = 1.0;
    // Thresholds ascend, so the last one exceeded wins. 250000 passes 99999 but not 999999, giving
    // "%.1fk" and 250.0k. A value of 5 passes none and keeps "%6.4f", giving 5.0000.
    for (const Step &s : steps) {
        if (a > s.above) {
            fmt = s.fmt;
            scale = s.scale;
        }
    }
    return FormatPrintf(fmt, x * scale);
}
