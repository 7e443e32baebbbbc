/*
 * Turns one reading into what the main window's displays show: numeric texts in short or SI form,
 * load-bar geometry on a 208 px scale, and the two status registers decoded into flags, texts and
 * colours. Each function depends only on its arguments and keeps no state, so the memo class in
 * displaytexts.h can call it again only when its inputs change. The current and power bars share
 * ScaledWidth's rule of limiting the fraction before rounding. Both register decoders first reject
 * any word outside 16 bits through IsParsedRegister.
 */
#include "displayformat.h"

#include <cmath>
#include <cstdio>

#include "globalsu.h"
#include "globalsu_fmt.h"
#include "numtext.h"

namespace {

// Above this no reading of a lab supply is real (volts, amperes).
constexpr double ReadingLimit = 1e7;

const QString Ohm = QString(QChar(0x03A9));

// Round(fraction of full scale x 207) + 1, the fraction limited first so
// that nothing overflows; the result is clamped to 1..208.
int ScaledWidth(double value, double max)
{
    // A zero or infinite max gives an infinite or NaN fraction, which is drawn as double scale.
    // The sign is dropped here; the callers place negative bars by their left edge. Example: 25 of
    // 100 gives 0.25 x 207 = 51.75, rounded to 52, plus 1 = 53 px. Anything beyond full scale ends
    // at 208.
    double f = value / max;
    if (!std::isfinite(f))
        f = 2.0;
    f = std::min(2.0, std::fabs(f));
    const qint64 w = Round(f * 207.0) + 1;
    return int(std::clamp<qint64>(w, 1, BarFullScale));
}

} // namespace

bool IsUsableReading(double v)
{
    // NoValue is compared exactly, so only the marker itself is rejected; a magnitude of 1e7 or
    // more is refused like a NaN.
    return std::isfinite(v) && v != double(NoValue) && std::fabs(v) < ReadingLimit;
}

bool IsParsedRegister(qint32 v) { return v >= 0 && v <= 0xFFFF; }

QString VoltageDisplayText(double v, double maxVoltage, bool shortForm)
{
    // The short form uses one decimal on units above 100 V and two otherwise: 12.3 V on a 60 V
    // unit shows "12.30V".
    if (shortForm)
        return FormatPrintf(maxVoltage > 100 ? "%.1fV" : "%.2fV", v);
    return FormatSI(v) + QLatin1Char('V');
}

QString CurrentDisplayText(double i, double maxCurrent, bool shortForm)
{
    if (shortForm)
        return FormatPrintf(maxCurrent > 45 ? "%.1fA" : "%.2fA", i);
    return FormatSI(i) + QLatin1Char('A');
}

QString PowerDisplayText(double p, bool shortForm)
{
    // Kilowatts only above 3999 W, not from 4000.
    if (std::fabs(p) > 3999)
        return FormatPrintf("%6.2f", p * 0.001) + QStringLiteral("kW");
    if (shortForm)
        return FormatPrintf("%6.2fW", p);
    return FormatSI(p) + QLatin1Char('W');
}

QString ResistanceDisplayText(double r, bool shortForm)
{
    if (shortForm)
        return FormatFixed(r, 2) + Ohm;
    return FormatSI(r) + Ohm;
}

QString ResistanceHint(double shownR, double r)
{
    return QStringLiteral("Old R and R ... ") + FormatFixed(shownR, 6) + QLatin1Char(' ') + Ohm +
           QStringLiteral("   R ") + FormatFixed(r, 6) + QLatin1Char(' ') + Ohm;
}

QString TaskbarTitleText(double p, double v, double i)
{
    const QString power = std::fabs(p) > 1000 ? FormatPrintf("%0.1fkW", p * 0.001)
                                              : FormatPrintf("%0.1fW", p);
    return power + QLatin1Char(' ') + FormatPrintf("%0.1fV", v) + QLatin1Char(' ') +
           FormatPrintf("%0.1fA", i);
}

QString DiagnosticsText(qint32 statusA, qint32 statusB, qint32 watchdog, qint32 linkMs,
                        double chartPaintMs)
{
    // Made after every poll: the integer part in one go, not from a string per field.
    char head[64];
    // Both status words are printed as unsigned hex, so a -1 marker shows as FFFFFFFF.
    std::snprintf(head, sizeof head, "%X %X HEX;  %4d %4d ", unsigned(statusA), unsigned(statusB), int(watchdog),
                  int(linkMs));
    QString text = QLatin1String(head);
    text += FormatPrintf("%5f", chartPaintMs);
    text += QLatin1String(" ms ");
    return text;
}

QString DeviceErrorText(qint32 code)
{
    if (code == 0)
        return QString();
    if (code == -222)
        return QStringLiteral("Limit! ");
    return QStringLiteral("ERR") + QString::number(code);
}

BarGeometry VoltageBar(double v, double maxVoltage)
{
    BarGeometry g;
    // Unlike current and power, a zero voltage empties the bar instead of keeping it, and left
    // stays -1. A negative fraction plus 1 is clamped at 0, so a negative voltage shows a bar of 1
    // px or none at all; the bar never grows from the right.
    if (v == 0)
        return g;   // width 0
    double f = v / maxVoltage;
    if (!std::isfinite(f))
        f = v > 0 ? 2.0 : -2.0;
    f = std::clamp(f, -2.0, 2.0);
    g.width = int(std::clamp<qint64>(Round(f * 207.0) + 1, 0, BarFullScale));
    return g;
}

BarGeometry CurrentBar(double i, double maxCurrent)
{
    BarGeometry g;
    if (i == 0) {
        g.keep = true;
        return g;
    }
    g.width = ScaledWidth(i, maxCurrent);
    // A negative current grows leftward from x = 215: a width of 53 gives left 162.
    g.left = i > 0 ? 6 : 215 - g.width;
    return g;
}

BarGeometry PowerBar(double p, double maxPower)
{
    BarGeometry g;
    if (p == 0) {
        g.keep = true;
        return g;
    }
    g.width = ScaledWidth(p, maxPower);
    // The left edge is also kept within 1..208 here, so a 1 px negative power bar starts at 208
    // rather than 214.
    g.left = p > 0 ? 6 : std::clamp(215 - g.width, 1, BarFullScale);
    return g;
}

StatusAView DecodeStatusA(qint32 a, qint32 webIndicators)
{
    StatusAView s;
    // Only the text is filled in: valid stays false, and every flag and colour keeps its default.
    if (!IsParsedRegister(a)) {
        s.statusText = QStringLiteral("UNKNOWN");
        return s;
    }
    s.valid = true;
    s.voltageLimit = a & 0x1;
    s.currentLimit = a & 0x2;
    s.powerLimit = a & 0x4;
    s.statvColour = (a & 0x8) ? DisplayColour::Red : DisplayColour::Blue;
    s.stataColour = (a & 0x10) ? DisplayColour::Red : DisplayColour::Blue;
    s.statpColour = (a & 0x20) ? DisplayColour::Red : DisplayColour::Blue;

    static const struct { qint32 bit; const char *text; } flags[] = {
        {0x40, " DCF"}, {0x80, " 1"}, {0x200, " 5"}, {0x4000, " Lock"}, {0x8000, " 32"},
    };
    for (const auto &f : flags) {
        if (a & f.bit)
            s.statusText += QLatin1String(f.text);
    }
    // The highest alarm bit names the alarm.
    static const struct { qint32 bit; const char *text; } alarms[] = {
        {0x100, "OverTemp"}, {0x200, "PS Over"}, {0x400, "AC Fail"}, {0x800, "Int.Lock"}, {0x1000, " RSD"},
    };
    // Later entries overwrite earlier ones. With 0x100 and 0x800 both set, the text is "Int.Lock".
    // Bit 0x200 also appends " 5" to the status text above.
    for (const auto &al : alarms) {
        if (a & al.bit)
            s.alarmText = QLatin1String(al.text);
    }
    // -1 means the status page had no indicator block: no system error known.
    if (webIndicators >= 0 && (webIndicators & 1))
        s.statusText.prepend(QStringLiteral("IntERR! "));
    s.outputOn = a & 0x2000;
    return s;
}

SequencerView DecodeStatusB(qint32 b)
{
    SequencerView s;
    if (!IsParsedRegister(b))
        return s;
    s.valid = true;
    s.waitsForTrigger = b & 0x10;
    s.running = b & 0x8;
    // When both bits are set, waiting for a trigger wins over running.
    if (s.waitsForTrigger) {
        s.sign = QString(QChar(0x00BB));   // »
        s.colour = DisplayColour::Red;
    } else if (s.running) {
        s.sign = QString(QChar(0x25BA));   // ►
        s.colour = DisplayColour::Green;
    } else {
        s.sign = QString(QChar(0x25A0));   // ■
        s.colour = DisplayColour::Grey;
    }
    return s;
}
