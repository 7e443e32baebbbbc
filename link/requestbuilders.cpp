/*
 * Builds the SCPI request texts from a RequestValues snapshot. CurrentRequestValues copies the
 * shared globals and forces the output off while outputhold reports a check in progress. The text
 * builders read only the struct, so any text can be built from given values. SetpointText picks
 * one of three forms by unit type: CP, P150/P300 or other. Numbers go through FormatFixed, so the
 * decimal point stays "." whatever the locale.
 */
#include "requestbuilders.h"

#include "globalsu.h"
#include "outputhold.h"
#include "numtext.h"

#include <QtNumeric>

namespace {

// Every set-point text begins with this, so each one re-arms the watchdog with the same 5000 as
// CheckDelayMaxMs.
const QString WatchdogPrefix = QStringLiteral("SYST:COM:WAT SET,5000");

// Volts and amps take three decimals and watts none, so 12.3456 A gives "12.346" and 150.6 W gives
// "151".
QString Amps(double v) { return FormatFixed(v, 3); }
QString Volts(double v) { return FormatFixed(v, 3); }
QString Watts(double v) { return FormatFixed(v, 0); }
QString OutputDigit(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }
// Gives "1" when any bit of the mask is set in the word.
QString Bit(qint32 word, qint32 mask) { return (word & mask) ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

RequestValues CurrentRequestValues()
{
    RequestValues v;
    // Even when the operator asked for on, the output is sent as off while a check holds it.
    v.outputRequested = OutputRequested && !OutputHeldForCheck();
    v.isCpModel = IsCpModel;
    v.hasP150P300 = HasP150P300;
    v.isPscEth = IsPscEth;
    v.setVoltage = SetVoltage;
    v.setCurrent = SetCurrent;
    v.setPower = SetPower;
    v.setNegCurrent = SetNegCurrent;
    v.setNegPower = SetNegPower;
    v.channelOutputs = ChannelOutputs;
    v.relayBits = RelayBits;
    v.sinkConfig = SinkConfig;
    v.dioSlot = DioSlot;
    v.icoSlot = IcoSlot;
    return v;
}

QString SetpointText(const RequestValues &v)
{
    // A CP unit at 12 V, 2 A and 100 W with the output on gives "SYST:COM:WAT SET,5000;sour:volt
    // 12.000;sour:curr 2.000;sour:pow 100;output 1".
    const QString out = QStringLiteral(";output ") + OutputDigit(v.outputRequested);
    if (v.isCpModel)
        return WatchdogPrefix + QStringLiteral(";sour:volt ") + Volts(v.setVoltage) +
               QStringLiteral(";sour:curr ") + Amps(v.setCurrent) + QStringLiteral(";sour:pow ") +
               Watts(v.setPower) + out;
    if (v.hasP150P300) {
        // These units have no output command: the output off is 0 V and 0 A.
        if (!v.outputRequested)
            return WatchdogPrefix + QStringLiteral(";sour:volt 0;sour:curr 0");
        return WatchdogPrefix + QStringLiteral(";sour:volt ") + Volts(v.setVoltage) +
               QStringLiteral(";sour:curr ") + Amps(v.setCurrent);
    }
    return WatchdogPrefix + QStringLiteral(";sour:volt ") + Volts(v.setVoltage) +
           QStringLiteral(";sour:curr ") + Amps(v.setCurrent) + out;
}

QString NegSetpointText(const RequestValues &v)
{
    return WatchdogPrefix + QStringLiteral(";sour:curr:neg ") + Amps(v.setNegCurrent) +
           QStringLiteral(";sour:pow:neg ") + Watts(v.setNegPower) + QStringLiteral(";output ") +
           OutputDigit(v.outputRequested);
}

QString DioOutputsText(const RequestValues &v)
{
    // The unsigned cast prints a word with the top bit set as positive, so -1 gives "4294967295".
    const QString bits = QString::number(quint32(v.channelOutputs));
    if (v.isPscEth)
        return QStringLiteral("UOUT ") + bits;
    return QStringLiteral("SYST:INT:DIO:OUT ") + QString::number(v.dioSlot) + QLatin1Char(',') + bits;
}

QString RelaysText(const RequestValues &v)
{
    const QString slot = QString::number(v.icoSlot);
    QString t;
    // Contacts 1 to 4 read bits 1, 2, 4 and 8, so relayBits 5 switches contacts 1 and 3 on. Each
    // command, the last included, ends with ';'.
    for (int k = 1; k <= 4; ++k)
        t += QStringLiteral("SYST:INT:ICO:REL ") + slot + QLatin1Char(',') + QString::number(k) +
             QLatin1Char(',') + Bit(v.relayBits, 1 << (k - 1)) + QLatin1Char(';');
    return t;
}

QString SinkSettingsText(const RequestValues &v)
{
    QString t;
    // CP units get no enable command; the other three options are sent for every unit.
    if (!v.isCpModel)
        t += QStringLiteral("syst:pow enable,") + Bit(v.sinkConfig, 1) + QLatin1Char(';');
    t += QStringLiteral("syst:pow rsd,") + Bit(v.sinkConfig, 2) + QLatin1Char(';');
    t += QStringLiteral("syst:pow interlock,") + Bit(v.sinkConfig, 4) + QLatin1Char(';');
    t += QStringLiteral("syst:pow output,") + Bit(v.sinkConfig, 8) + QLatin1Char(';');
    return t;
}

QString SequenceSelectText(const QString &sequence) { return QStringLiteral("prog:sel:nam ") + sequence; }

QString OutputText(bool on) { return QStringLiteral("output ") + OutputDigit(on); }

QString TriggerText() { return QStringLiteral("trig:imm"); }

QString SendLogText(const QString &text) { return QStringLiteral("SEND> ") + text; }

bool FiniteSetpoints(const RequestValues &v)
{
    // All five values are checked, including the negative ones that only CP units send.
    return qIsFinite(v.setVoltage) && qIsFinite(v.setCurrent) && qIsFinite(v.setPower) &&
           qIsFinite(v.setNegCurrent) && qIsFinite(v.setNegPower);
}
