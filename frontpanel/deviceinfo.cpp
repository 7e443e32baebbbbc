/*
 * Turns the connected unit's identity and the user's options into a DeviceView that describes what
 * the window should show and enable. CurrentDeviceIdentity and CurrentDeviceOptions copy shared
 * globals into plain values, so DeviceInfoView works only from its two arguments. The text helpers
 * format numbers and the information page. StepSerialNumber advances the shared serial counter
 * atomically and pairs the new value with its colour.
 */
#include "deviceinfo.h"

#include <QChar>
#include <climits>
#include <cmath>

#include "globalsu.h"
#include "numtext.h"
#include "sequencerui.h"
#include "setpointinput.h"

const QString SlaveRefusalText = QStringLiteral("I am slave, please contact my Master!\n\nDisconnecting...");

namespace {

QString OnOff(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

// True when any bit of value is set in word; the callers pass single-bit masks from 1 to 16.
bool Bit(qint32 word, qint32 value) { return (word & value) != 0; }

// "+ 0.0" turns -0 into 0, which C's printf would write as "-0.00".
QString Fixed(const char *fmt, double v) { return FormatPrintf(fmt, v + 0.0); }

// IsSlave is tested before IsMaster, so a unit flagged as both is described as a slave.
QString RoleLine(const DeviceIdentity &id)
{
    const QString units = QString::number(id.UnitCount) + QStringLiteral(" units, ID ") + QString::number(id.UnitId);
    if (id.IsSlave)
        return QStringLiteral("Slave PSU of ") + units;
    if (id.IsMaster)
        return QStringLiteral("Master PSU of ") + units;
    return QStringLiteral("Single PSU");
}

// Semicolons in the card list become blanks. The negative current and power limits are added to
// the Limit line only for "-CP-" units.
QString InfoText(const DeviceIdentity &id, const QString &host)
{
    QString cards = id.InterfaceCards;
    cards.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString t = RoleLine(id);
    t += QLatin1Char('\n') + id.Idn + QLatin1Char('\n') + id.Pud + QStringLiteral("\n\n");
    t += Fixed("Max. Voltage:  %8.2f V", id.MaxVoltage) + QLatin1Char('\n');
    t += Fixed("Max. Current:  %8.2f A", id.MaxCurrent);
    t += QLatin1Char('\n') + Fixed("Sink Current:  %8.2f A", id.MaxNegCurrent) + QLatin1Char('\n');
    t += Fixed("Max. Power:   %9.2f W", id.MaxPower) + QLatin1Char('\n');
    t += Fixed("Sink Power:   %9.2f W", id.MaxNegPower);
    t += QStringLiteral("\n\nInterfaces: ") + cards;
    t += QStringLiteral("\nLimit: ") + FloatText(id.LimitVoltage) + QStringLiteral("V ") + OnOff(id.LimitVoltageOn)
        + QStringLiteral(", ") + FloatText(id.LimitCurrent) + QStringLiteral("A ") + OnOff(id.LimitCurrentOn);
    if (id.IsCpModel) {
        t += QLatin1Char(' ') + FloatText(id.LimitNegCurrent) + QLatin1Char(' ') + OnOff(id.LimitNegCurrentOn)
            + QStringLiteral(", ") + FloatText(id.LimitPower) + QStringLiteral("W ") + OnOff(id.LimitPowerOn)
            + QLatin1Char(' ') + FloatText(id.LimitNegPower) + QLatin1Char(' ') + OnOff(id.LimitNegPowerOn);
    }
    t += QStringLiteral("\nIP Address: ") + host;
    return t;
}

QString LimitHint(double a) { return QStringLiteral("Limit: ") + FloatText(a); }
QString LimitHint(double a, double b) { return LimitHint(a) + QLatin1Char(' ') + FloatText(b); }

// A configured start value beyond the unit's rating is held to the rating:
// the bar could not show it, and the unit would refuse it.
double AtMost(double v, double rating) { return rating > 0 && v > rating ? rating : v; }
// The mirror of AtMost for negative ratings: with a rating of -10, a value of -20 becomes -10. A
// rating of 0 or more leaves the value unchanged, just as AtMost does for a rating of 0 or less.
double AtLeast(double v, double negRating) { return negRating < 0 && v < negRating ? negRating : v; }

} // namespace

// Copies each global once into a value, so the view that follows reads no globals.
DeviceIdentity CurrentDeviceIdentity()
{
    DeviceIdentity d;
    d.Idn = PsuIdn.get();
    d.Pud = PsuPud.get();
    d.InterfaceCards = InterfaceCards.get();
    d.SequenceList = SequenceList.get();
    d.SelectedSequence = SelectedSequence.get();
    d.MaxVoltage = MaxVoltage;
    d.MaxCurrent = MaxCurrent;
    d.MaxPower = MaxPower;
    d.MaxNegCurrent = MaxNegCurrent;
    d.MaxNegPower = MaxNegPower;
    d.IsCpModel = IsCpModel;
    d.IsPscEth = IsPscEth;
    d.HasP150P300 = HasP150P300;
    d.DioSlot = DioSlot;
    d.IcoSlot = IcoSlot;
    d.SinkStatus = SinkStatus;
    d.IsMaster = IsMaster;
    d.IsSlave = IsSlave;
    d.UnitCount = UnitCount;
    d.UnitId = UnitId;
    d.LimitVoltage = LimitVoltage;
    d.LimitCurrent = LimitCurrent;
    d.LimitNegCurrent = LimitNegCurrent;
    d.LimitPower = LimitPower;
    d.LimitNegPower = LimitNegPower;
    d.LimitVoltageOn = LimitVoltageOn;
    d.LimitCurrentOn = LimitCurrentOn;
    d.LimitNegCurrentOn = LimitNegCurrentOn;
    d.LimitPowerOn = LimitPowerOn;
    d.LimitNegPowerOn = LimitNegPowerOn;
    return d;
}

DeviceOptions CurrentDeviceOptions(const QString &hostText, const QString &mainCaption)
{
    DeviceOptions o;
    o.DefaultWatt = DefaultWatt;
    o.DefNegWatt = DefNegWatt;
    o.DefNegAmp = DefNegAmp;
    o.PUD2Title = PUD2Title;
    o.TitleFromOption = TitleFromOption;
    o.ShiftDown = ShiftDown;
    o.HostText = hostText;
    o.MainCaption = mainCaption;
    return o;
}

DeviceView DeviceInfoView(const DeviceIdentity &id, const DeviceOptions &opt)
{
    DeviceView v;
    const bool cp = id.IsCpModel;

    // "-CP-" units: voltage and current bars 1 % beyond the rating, power bars 1.9 %.
    v.VoltBarMax = BarLimit(id.MaxVoltage, cp ? 10.1 : 10.0);
    v.AmpBarMax = BarLimit(id.MaxCurrent, cp ? 10.1 : 10.0);
    v.PowerBars = cp;
    if (cp) {
        v.WattBarMax = BarLimit(id.MaxPower, 1.019);
        v.NegAmpBarMin = BarLimit(id.MaxNegCurrent, 10.1);
        v.NegWattBarMin = BarLimit(id.MaxNegPower, 1.019);
    }

    // PSC-ETH units have input and output lines of their own.
    v.OutsEnabled = id.DioSlot > 0 || (!id.HasP150P300 && id.IsPscEth);
    v.RelaysEnabled = id.IcoSlot > 0;
    // Bit 1 of the sink status enables the power sink. "-CP-" units show bits 4, 8 and 16 as three
    // boxes, and other units show bits 2, 4, 8 and 16 as four items.
    v.PowerSinkEnabled = Bit(id.SinkStatus, 1);
    v.Sequences = SequenceItems(id.SequenceList);
    v.SelectedSequence = id.SelectedSequence;
    v.DisableSequencer = v.Sequences.isEmpty();

    v.CpControlsVisible = cp;
    v.PowerSinkVisible = !cp;
    v.PowerPanelAsSetpoint = cp;
    if (cp) {
        v.NegSinkBoxes = {Bit(id.SinkStatus, 4), Bit(id.SinkStatus, 8), Bit(id.SinkStatus, 16)};
    } else {
        v.PowerSinkItems = {Bit(id.SinkStatus, 2), Bit(id.SinkStatus, 4), Bit(id.SinkStatus, 8),
                            Bit(id.SinkStatus, 16)};
    }

    v.InfoText = InfoText(id, opt.HostText);
    v.ShowInfoPage = id.IsSlave;
    v.WebStatusCaption = id.IsPscEth ? QStringLiteral("No monitoring for PSC-ETH.")
                                     : QStringLiteral("Waiting for data...");

    v.VoltLimit = {id.LimitVoltageOn, QStringLiteral("L+"), LimitHint(id.LimitVoltage)};
    // The voltage label always reads "L+", but the current and power labels read "L" when their
    // positive limit is off.
    v.AmpLimit = {id.LimitCurrentOn, id.LimitCurrentOn ? QStringLiteral("L+") : QStringLiteral("L"),
                  LimitHint(id.LimitCurrent)};
    v.WattLimit = {id.LimitPowerOn, id.LimitPowerOn ? QStringLiteral("L+") : QStringLiteral("L"),
                   LimitHint(id.LimitPower)};
    if (cp) {
        v.AmpLimit.Hint = LimitHint(id.LimitCurrent, id.LimitNegCurrent);
        v.WattLimit.Hint = LimitHint(id.LimitPower, id.LimitNegPower);
        // A negative limit that is on makes the label visible even when the positive limit is off:
        // "L±" when both are on, "L-" when only the negative one is.
        if (id.LimitNegCurrentOn) {
            v.AmpLimit.Visible = true;
            v.AmpLimit.Caption = id.LimitCurrentOn ? QStringLiteral("L±") : QStringLiteral("L-");
        }
        if (id.LimitNegPowerOn) {
            v.WattLimit.Visible = true;
            v.WattLimit.Caption = id.LimitPowerOn ? QStringLiteral("L±") : QStringLiteral("L-");
        }

        v.StartSetpoints = true;
        // A DefaultWatt of 0 or less picks the rating: with the default -1 and a rating of 3000 W,
        // the result is 3000, and a DefaultWatt of 5000 is held to 3000.
        v.SetPower = AtMost(opt.DefaultWatt > 0 ? opt.DefaultWatt : id.MaxPower, id.MaxPower);
        // A non-negative DefNegAmp (default 1.0) gives -1.0; a negative one is used but held to
        // the rating, so -20 against a rating of -10 gives -10.
        v.SetNegCurrent = AtLeast(opt.DefNegAmp < 0 ? opt.DefNegAmp : -1.0, id.MaxNegCurrent);
        v.SetNegPower = AtLeast(opt.DefNegWatt < 0 ? opt.DefNegWatt : id.MaxNegPower, id.MaxNegPower);
        v.WattBarPos = BarPosition(v.SetPower, SetpointKind::Power);
        v.NegAmpBarPos = BarPosition(v.SetNegCurrent, SetpointKind::Current);
        v.NegWattBarPos = BarPosition(v.SetNegPower, SetpointKind::Power);
        // Every "-CP-" unit; the link decides whether a set-point goes out.
        v.SendNegSetpoints = true;
    }

    v.CommItemsEnabled = !id.HasP150P300;

    // The title switches to the identification text only when that text is longer than two
    // characters.
    v.ChangeTitle = opt.PUD2Title && !opt.TitleFromOption && id.Pud.size() > 2;
    v.Title = v.ChangeTitle ? id.Pud : opt.MainCaption;
    v.CommCaption = QStringLiteral("Communication: ") + v.Title;

    // Refusal is skipped while Shift is held.
    v.RefuseSlave = id.IsSlave && !opt.ShiftDown;
    return v;
}

QString FloatText(double x)
{
    if (std::isnan(x))
        return QStringLiteral("Nan");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    // "+ 0.0" turns -0 into 0. The format is %g with 15 significant digits, so 1e-05 comes out as
    // "1e-05": the steps below strip the "-", then the leading zero, and give "1E-5"; 1.5e+20
    // becomes "1.5E20".
    QString s = QString::number(x + 0.0, 'g', 15);
    // Exponent form as "1.5E20" and "1E-5": no "+" and no leading zeros.
    const int e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString mantissa = s.left(e);
        QString exponent = s.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (negative || exponent.startsWith(QLatin1Char('+')))
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        s = mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return s;
}

QString InfoClipboardText(const QString &info)
{
    QString t = info;
    // Pairs are replaced left to right without overlap, so three line feeds become two, not one.
    return t.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
}

qint32 NegSinkConfig(bool rsd, bool interlock, bool outputOff)
{
    // The flags are summed: rsd and outputOff give 2 + 8 = 10.
    return (rsd ? 2 : 0) + (interlock ? 4 : 0) + (outputOff ? 8 : 0);
}

qint32 NextSerialNumber(qint32 n)
{
    // Wraps to 0 after INT_MAX, and a negative counter also restarts at 0.
    if (n < 0 || n == INT_MAX)
        return 0;
    return n + 1;
}

SerialStep StepSerialNumber()
{
    qint32 old = PsuSerialNumber.load();
    // On failure, compare_exchange_weak reloads old with the current value and the loop retries.
    // When it succeeds, old is the value this call replaced, so concurrent callers each get a
    // different next number.
    while (!PsuSerialNumber.compare_exchange_weak(old, NextSerialNumber(old))) {
    }
    SerialStep s;
    // Recomputed from the winning old value: 41 gives 42, and INT_MAX gives 0.
    s.Serial = NextSerialNumber(old);
    s.Colour = SerialColour(s.Serial);
    return s;
}
