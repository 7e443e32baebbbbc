// The texts and decoded status words of the display update, each made again
// only when what it shows has changed. The update runs after every poll and
// the readings often repeat (an output that is off reads 0 V for hours):
// formatting the same numbers into new strings each time was most of its cost.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstring>

#include "displayformat.h"

// A value and the inputs it was made from. Doubles are compared by their
// bits: 0.0 and -0.0 print differently, and a NaN is the same NaN again.
template <typename T, int N>
class TMemo {
public:
    using Key = std::array<quint64, N>;
    template <typename Make>
    const T &Get(const Key &key, Make &&make)
    {
        if (!m_valid || key != m_key) {
            m_value = make();
            m_key = key;
            m_valid = true;
        }
        return m_value;
    }

private:
    Key m_key{};
    T m_value{};
    bool m_valid = false;
};

inline quint64 KeyBits(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
inline quint64 KeyBits(qint64 v) { return quint64(v); }
inline quint64 KeyBits(qint32 v) { return quint64(quint32(v)); }
inline quint64 KeyBits(bool v) { return v ? 1 : 0; }

class TDisplayTexts {
public:
    const QString &Voltage(double v, double maxVoltage, bool shortForm)
    {
        return m_voltage.Get({KeyBits(v), KeyBits(maxVoltage), KeyBits(shortForm)},
                             [&] { return VoltageDisplayText(v, maxVoltage, shortForm); });
    }
    const QString &Current(double i, double maxCurrent, bool shortForm)
    {
        return m_current.Get({KeyBits(i), KeyBits(maxCurrent), KeyBits(shortForm)},
                             [&] { return CurrentDisplayText(i, maxCurrent, shortForm); });
    }
    const QString &Power(double p, bool shortForm)
    {
        return m_power.Get({KeyBits(p), KeyBits(shortForm)}, [&] { return PowerDisplayText(p, shortForm); });
    }
    const QString &Resistance(double r, bool shortForm)
    {
        return m_resistance.Get({KeyBits(r), KeyBits(shortForm)},
                                [&] { return ResistanceDisplayText(r, shortForm); });
    }
    const QString &Hint(double shownR, double r)
    {
        return m_hint.Get({KeyBits(shownR), KeyBits(r)}, [&] { return ResistanceHint(shownR, r); });
    }
    const QString &Diagnostics(qint32 statusA, qint32 statusB, qint32 watchdog, qint32 linkMs, double chartPaintMs)
    {
        return m_diagnostics.Get(
            {KeyBits(statusA), KeyBits(statusB), KeyBits(watchdog), KeyBits(linkMs), KeyBits(chartPaintMs)},
            [&] { return DiagnosticsText(statusA, statusB, watchdog, linkMs, chartPaintMs); });
    }
    const StatusAView &StatusA(qint32 statusA, qint32 webIndicators)
    {
        return m_statusA.Get({KeyBits(statusA), KeyBits(webIndicators)},
                             [&] { return DecodeStatusA(statusA, webIndicators); });
    }
    const SequencerView &StatusB(qint32 statusB)
    {
        return m_statusB.Get({KeyBits(statusB)}, [&] { return DecodeStatusB(statusB); });
    }

private:
    TMemo<QString, 3> m_voltage, m_current;
    TMemo<QString, 2> m_power, m_resistance, m_hint;
    TMemo<QString, 5> m_diagnostics;
    TMemo<StatusAView, 2> m_statusA;
    TMemo<SequencerView, 1> m_statusB;
};
