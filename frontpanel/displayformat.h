// What the main window's displays show for one reading: the texts of the
// four numeric displays, the load bars, and the status registers decoded to
// texts and colours. Plain functions, no widgets.
#pragma once

#include <QString>
#include <QtGlobal>

#include "colorsu.h"

namespace DisplayColour {
constexpr TColor Blue = 0xFF0080;    // normal display text and bars
constexpr TColor Grey = 0x808080;
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x008000;
constexpr TColor Lime = 0x00FF00;
constexpr TColor Orange = 0x0080FF;
}

// A measured value worth showing and counting: parsed (not NoValue), finite
// and of a size a lab supply can produce.
bool IsUsableReading(double v);
// A status or input word as the unit reports it: 16 bits. Anything else
// (the marker of a reply that did not parse, a negative number) is unknown.
bool IsParsedRegister(qint32 v);

// Numeric displays; shortForm is "Show less digits on displays".
QString VoltageDisplayText(double v, double maxVoltage, bool shortForm);
QString CurrentDisplayText(double i, double maxCurrent, bool shortForm);
QString PowerDisplayText(double p, bool shortForm);
QString ResistanceDisplayText(double r, bool shortForm);
QString ResistanceHint(double shownR, double r);
// Readings for the application title (task bar).
QString TaskbarTitleText(double p, double v, double i);
// The diagnostics line of the Info tab.
QString DiagnosticsText(qint32 statusA, qint32 statusB, qint32 watchdog, qint32 linkMs,
                        double chartPaintMs);
// The device error shown in place of the resistance; empty for 0.
QString DeviceErrorText(qint32 code);

// Load bars under the displays: 208 px full scale, from x = 6 (or growing
// from the right edge at 214 for negative values).
constexpr int BarFullScale = 208;
struct BarGeometry {
    bool keep = false;   // leave the bar as it is
    int left = -1;       // -1: do not move the left edge
    int width = 0;
};
BarGeometry VoltageBar(double v, double maxVoltage);
BarGeometry CurrentBar(double i, double maxCurrent);
BarGeometry PowerBar(double p, double maxPower);

// Status register A.
struct StatusAView {
    bool valid = false;                  // false: the word did not parse, show nothing from it
    bool voltageLimit = false, currentLimit = false, powerLimit = false;   // bits 0..2
    TColor statvColour = DisplayColour::Blue, stataColour = DisplayColour::Blue,
           statpColour = DisplayColour::Blue;                              // bits 3..5
    QString statusText;                  // the status label
    QString alarmText;                   // shown in place of the resistance, empty when none
    bool outputOn = false;               // bit $2000
};
// webIndicators: the device status page's indicator bits, -1 when it had none.
StatusAView DecodeStatusA(qint32 statusA, qint32 webIndicators);

// Status register B: the unit's sequencer.
struct SequencerView {
    bool valid = false;
    bool waitsForTrigger = false;        // bit $10
    bool running = false;                // bit $8
    QString sign;
    TColor colour = DisplayColour::Grey;
};
SequencerView DecodeStatusB(qint32 statusB);
