// What the main window shows and offers once a unit is identified, the
// sequencer buttons and what they ask of the unit, and the macro buttons:
// first as tables over the plain functions, then against the simulated units
// through a real link worker.
#include <QtTest>
#include <climits>

#include "colorsu.h"
#include "deviceinfo.h"
#include "emnet.h"
#include "globalsu.h"
#include "linkfixture.h"
#include "linkmailbox.h"
#include "macros.h"
#include "requestbuilders.h"
#include "sequencerui.h"
#include "waits.h"

// Registering these types lets QTest table columns and QFETCH carry them. SimProfile travels
// through the tables as an int instead, so it needs no registration.
Q_DECLARE_METATYPE(SeqControl)
Q_DECLARE_METATYPE(SeqFrame)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

const QString Host = QStringLiteral("127.0.0.1");
// Window caption handed in through PlainOptions. The expected Title and the "Communication: "
// caption are built from it whenever the unit's user data does not replace the title.
const QString Caption = QStringLiteral("Varnik Quorvin power supply controller");

// ---- each simulated unit as the link worker leaves it -----------------------------------

DeviceIdentity PlainIdentity()
{
    // Identity the link worker is expected to leave for the plain simulated unit. identifiedUnit
    // compares the worker's result with it field by field, so each value must match what the
    // simulator reports. Fields left unset keep DeviceIdentity's defaults, and CompareIdentity
    // checks those too.
    DeviceIdentity d;
    d.Idn = "DELTA ELEKTRONIKA BV,SM15-100,210042,V2.3.1,ETH-V1.9";
    d.Pud = "Bench A ";
    d.InterfaceCards = "MS;DIGIO;NONE;ISOCONTACTS;";
    d.SequenceList = "CHARGE\nPULSE\nTRIGGER\n";
    d.SelectedSequence = "CHARGE";
    d.MaxVoltage = 15;
    d.MaxCurrent = 100;
    d.MaxPower = 3300;
    d.DioSlot = 2;
    d.IcoSlot = 4;
    d.SinkStatus = 1 + 2;
    // UnitCount and UnitId of 1 with neither IsMaster nor IsSlave set still give the "Single PSU"
    // role line that ExpectedView expects for the plain unit.
    d.UnitCount = 1;
    d.UnitId = 1;
    d.LimitVoltage = 15;
    d.LimitCurrent = 100;
    return d;
}

// Every other profile starts from the plain identity and overrides only what differs, so a field a
// case does not touch keeps the plain value. Slave, for instance, keeps the plain ratings,
// interface cards, slots and sink status.
DeviceIdentity IdentityOf(SimProfile p)
{
    DeviceIdentity d = PlainIdentity();
    switch (p) {
    case SimProfile::Cp:
        d.Idn = "DELTA ELEKTRONIKA BV,SM500-CP-90,210043,V3.1.2,ETH-V2.0";
        d.Pud = "Bench C ";
        d.InterfaceCards = "DIGIO;NONE;NONE;NONE;";
        d.MaxVoltage = 500;
        d.MaxCurrent = 90;
        d.MaxPower = 15000;
        // Only the -CP- profile has sink ratings and negative limits. They feed the "Sink Current:
        // -90.00 A" line and the "-90 OFF" and "-15000 OFF" parts of its expected limit line.
        d.MaxNegCurrent = -90;
        d.MaxNegPower = -15000;
        d.IsCpModel = true;
        d.DioSlot = 1;
        d.IcoSlot = 0;
        d.SinkStatus = 0;
        d.UnitCount = 0;
        d.UnitId = 0;
        d.LimitVoltage = 500;
        d.LimitCurrent = 90;
        d.LimitNegCurrent = -90;
        d.LimitPower = 15000;
        d.LimitNegPower = -15000;
        break;
    case SimProfile::PscEth:
    case SimProfile::PscEthP300: {
        // Both PSC-ETH variants share one case, and p300 picks the smaller ratings. LimitVoltage
        // and LimitCurrent are copied from whichever ratings were chosen, so they always equal the
        // maxima.
        const bool p300 = p == SimProfile::PscEthP300;
        d.Idn = p300 ? "DELTA ELEKTRONIKA BV,SM60-5,210045,V2.2,PSC-ETH P300"
                     : "DELTA ELEKTRONIKA BV,SM70-22,210044,V2.2,PSC-ETH";
        d.Pud = p300 ? "Lab P300" : "Lab PSC";
        // A PSC-ETH unit reports no cards and no sequences. That is why ExpectedView shows
        // "Interfaces: " with nothing after it and no sequence list for these profiles.
        d.InterfaceCards.clear();
        d.SequenceList.clear();
        d.SelectedSequence.clear();
        d.MaxVoltage = p300 ? 60 : 70;
        d.MaxCurrent = p300 ? 5 : 22;
        d.MaxPower = p300 ? 300 : 1600;
        d.IsPscEth = true;
        d.HasP150P300 = p300;
        d.DioSlot = 0;
        d.IcoSlot = 0;
        d.SinkStatus = 0;
        d.UnitCount = 0;
        d.UnitId = 0;
        d.LimitVoltage = d.MaxVoltage;
        d.LimitCurrent = d.MaxCurrent;
        break;
    }
    // Apart from the cleared sequence fields, the slave differs from the plain unit only in its
    // identification texts, the slave flag and its place in a group of two.
    case SimProfile::Slave:
        d.Idn = "DELTA ELEKTRONIKA BV,SM15-100,210046,V2.3.1,ETH-V1.9";
        d.Pud = "Rack slave";
        // A slave is not asked for its sequences.
        d.SequenceList.clear();
        d.SelectedSequence.clear();
        d.IsSlave = true;
        d.UnitCount = 2;
        d.UnitId = 2;
        break;
    // Any other profile gets the plain identity unchanged.
    default:
        break;
    }
    return d;
}

DeviceOptions PlainOptions()
{
    // Only the host and caption are set. Tests that need other options (start set-point defaults,
    // Shift, title choices) copy this and change single fields.
    DeviceOptions o;
    o.HostText = Host;
    o.MainCaption = Caption;
    return o;
}

// ---- what the window must show for each of them --------------------------------------------

DeviceView ExpectedView(SimProfile p)
{
    // Fields common to every profile are set first. Each case then sets only what its unit
    // changes, and the default case returns this base view.
    DeviceView v;
    v.WebStatusCaption = "Waiting for data...";
    v.CommItemsEnabled = true;
    v.Title = Caption;
    v.CommCaption = "Communication: " + Caption;
    switch (p) {
    case SimProfile::Plain:
    case SimProfile::Slave:
        // The bars here are ten times the rating: 15 V gives 150 and 100 A gives 1000. barRanges
        // checks the same rule on a 60 V / 50 A unit.
        v.VoltBarMax = 150;
        v.AmpBarMax = 1000;
        v.OutsEnabled = v.RelaysEnabled = v.PowerSinkEnabled = true;
        v.PowerSinkVisible = true;
        v.PowerSinkItems = {true, false, false, false};
        v.VoltLimit = {false, "L+", "Limit: 15"};
        v.AmpLimit = {false, "L", "Limit: 100"};
        v.WattLimit = {false, "L", "Limit: 0"};
        // Plain and Slave differ only in the sequence list, the role line of the info text and the
        // slave handling. A slave gets no sequences, a disabled sequencer, the info page shown and
        // the refusal.
        if (p == SimProfile::Plain) {
            v.Sequences = QStringList{"CHARGE", "PULSE", "TRIGGER"};
            v.SelectedSequence = "CHARGE";
            v.InfoText = "Single PSU\n"
                         "DELTA ELEKTRONIKA BV,SM15-100,210042,V2.3.1,ETH-V1.9\n"
                         "Bench A \n\n";
        } else {
            v.DisableSequencer = true;
            v.ShowInfoPage = true;
            v.RefuseSlave = true;
            v.InfoText = "Slave PSU of 2 units, ID 2\n"
                         "DELTA ELEKTRONIKA BV,SM15-100,210046,V2.3.1,ETH-V1.9\n"
                         "Rack slave\n\n";
        }
        // The rating block right-aligns numbers in a fixed width with two decimals. Units without
        // sink ratings show 0.00 there. The limit line lists only voltage and current, both OFF
        // because no limit flag is set.
        v.InfoText += "Max. Voltage:     15.00 V\n"
                      "Max. Current:    100.00 A\n"
                      "Sink Current:      0.00 A\n"
                      "Max. Power:     3300.00 W\n"
                      "Sink Power:        0.00 W\n\n"
                      "Interfaces: MS DIGIO NONE ISOCONTACTS \n"
                      "Limit: 15V OFF, 100A OFF\n"
                      "IP Address: 127.0.0.1";
        break;
    case SimProfile::Cp:
        // For a -CP- unit the voltage and current bars get one percent on top of the tenfold
        // scale: 500 V gives 5050 and 90 A gives 909. barRanges shows the same with 606 and 505.
        v.VoltBarMax = 5050;
        v.AmpBarMax = 909;
        v.PowerBars = true;
        v.WattBarMax = 15285;
        v.NegAmpBarMin = -909;
        v.NegWattBarMin = -15285;
        v.OutsEnabled = true;
        v.Sequences = QStringList{"CHARGE", "PULSE", "TRIGGER"};
        v.SelectedSequence = "CHARGE";
        v.CpControlsVisible = true;
        v.PowerPanelAsSetpoint = true;
        v.InfoText = "Single PSU\n"
                     "DELTA ELEKTRONIKA BV,SM500-CP-90,210043,V3.1.2,ETH-V2.0\n"
                     "Bench C \n\n"
                     "Max. Voltage:    500.00 V\n"
                     "Max. Current:     90.00 A\n"
                     "Sink Current:    -90.00 A\n"
                     "Max. Power:    15000.00 W\n"
                     "Sink Power:   -15000.00 W\n\n"
                     "Interfaces: DIGIO NONE NONE NONE \n"
                     "Limit: 500V OFF, 90A OFF -90 OFF, 15000W OFF -15000 OFF\n"
                     "IP Address: 127.0.0.1";
        v.VoltLimit = {false, "L+", "Limit: 500"};
        // For -CP- units the current and power hints carry the negative limit after the positive
        // one, separated by a space.
        v.AmpLimit = {false, "L", "Limit: 90 -90"};
        v.WattLimit = {false, "L", "Limit: 15000 -15000"};
        // These values match what the startSetpoints rows give when the configured defaults are
        // zero or of the wrong sign. Power falls back to the rating, negative current to -1 A and
        // negative power to the sink rating. The negative current bar sits at ten times -1.
        v.StartSetpoints = true;
        v.SetPower = 15000;
        v.SetNegCurrent = -1;
        v.SetNegPower = -15000;
        v.WattBarPos = 15000;
        v.NegAmpBarPos = -10;
        v.NegWattBarPos = -15000;
        // Asks for the delayed send of the negative set-points, which identifiedUnit then performs
        // through a real link.
        v.SendNegSetpoints = true;
        break;
    case SimProfile::PscEth:
        v.VoltBarMax = 700;
        v.AmpBarMax = 220;
        v.OutsEnabled = true;   // the interface's own lines
        v.DisableSequencer = true;
        v.PowerSinkVisible = true;
        // Both PSC-ETH variants replace the web status caption, and both get a disabled sequencer
        // but no sequences.
        v.WebStatusCaption = "No monitoring for PSC-ETH.";
        v.InfoText = "Single PSU\n"
                     "DELTA ELEKTRONIKA BV,SM70-22,210044,V2.2,PSC-ETH\n"
                     "Lab PSC\n\n"
                     "Max. Voltage:     70.00 V\n"
                     "Max. Current:     22.00 A\n"
                     "Sink Current:      0.00 A\n"
                     "Max. Power:     1600.00 W\n"
                     "Sink Power:        0.00 W\n\n"
                     "Interfaces: \n"
                     "Limit: 70V OFF, 22A OFF\n"
                     "IP Address: 127.0.0.1";
        v.VoltLimit = {false, "L+", "Limit: 70"};
        v.AmpLimit = {false, "L", "Limit: 22"};
        v.WattLimit = {false, "L", "Limit: 0"};
        break;
    case SimProfile::PscEthP300:
        v.VoltBarMax = 600;
        v.AmpBarMax = 50;
        v.DisableSequencer = true;
        v.PowerSinkVisible = true;
        v.WebStatusCaption = "No monitoring for PSC-ETH.";
        // Only the P300 variant turns the communication items off. sinkAndOutputs checks the same
        // rule as CommItemsEnabled equal to !p300.
        v.CommItemsEnabled = false;
        v.InfoText = "Single PSU\n"
                     "DELTA ELEKTRONIKA BV,SM60-5,210045,V2.2,PSC-ETH P300\n"
                     "Lab P300\n\n"
                     "Max. Voltage:     60.00 V\n"
                     "Max. Current:      5.00 A\n"
                     "Sink Current:      0.00 A\n"
                     "Max. Power:      300.00 W\n"
                     "Sink Power:        0.00 W\n\n"
                     "Interfaces: \n"
                     "Limit: 60V OFF, 5A OFF\n"
                     "IP Address: 127.0.0.1";
        v.VoltLimit = {false, "L+", "Limit: 60"};
        v.AmpLimit = {false, "L", "Limit: 5"};
        v.WattLimit = {false, "L", "Limit: 0"};
        break;
    default:
        break;
    }
    return v;
}

// CHECK_FIELD compares got.field with want.field, so it only works inside functions whose
// parameters are named got and want. Passing the field name and __FILE__/__LINE__ makes the
// failure message name the field. Its return leaves only the compare helper, not the test, so a
// caller that continues after a helper must check QTest::currentTestFailed itself.
#define CHECK_FIELD(field) \
    do { \
        if (!QTest::qCompare(got.field, want.field, #field, #field, __FILE__, __LINE__)) \
            return; \
    } while (false)

// Compares visibility, caption and hover hint of one limit mark, stopping at the first difference.
void CompareMark(const LimitMark &got, const LimitMark &want)
{
    CHECK_FIELD(Visible);
    CHECK_FIELD(Caption);
    CHECK_FIELD(Hint);
}

// Compares a view field by field and stops at the first mismatch. Groups that matter only for some
// units are compared only when the expected view switches them on, so leftover values there cannot
// fail a test.
void CompareView(const DeviceView &got, const DeviceView &want)
{
    CHECK_FIELD(VoltBarMax);
    CHECK_FIELD(AmpBarMax);
    CHECK_FIELD(PowerBars);
    // Power bars exist only on -CP- units. For other units their maxima are not compared at all.
    if (want.PowerBars) {
        CHECK_FIELD(WattBarMax);
        CHECK_FIELD(NegAmpBarMin);
        CHECK_FIELD(NegWattBarMin);
    }
    CHECK_FIELD(OutsEnabled);
    CHECK_FIELD(RelaysEnabled);
    CHECK_FIELD(PowerSinkEnabled);
    CHECK_FIELD(Sequences);
    CHECK_FIELD(SelectedSequence);
    CHECK_FIELD(DisableSequencer);
    CHECK_FIELD(CpControlsVisible);
    CHECK_FIELD(PowerSinkVisible);
    CHECK_FIELD(PowerPanelAsSetpoint);
    // A -CP- unit shows the negative sink boxes instead of the power-sink items, so only the
    // visible list is compared. QVERIFY with == is used for these containers instead of
    // CHECK_FIELD.
    if (want.CpControlsVisible)
        QVERIFY(got.NegSinkBoxes == want.NegSinkBoxes);
    else
        QVERIFY(got.PowerSinkItems == want.PowerSinkItems);
    CHECK_FIELD(InfoText);
    CHECK_FIELD(ShowInfoPage);
    CHECK_FIELD(WebStatusCaption);
    CompareMark(got.VoltLimit, want.VoltLimit);
    CompareMark(got.AmpLimit, want.AmpLimit);
    CompareMark(got.WattLimit, want.WattLimit);
    CHECK_FIELD(StartSetpoints);
    // Start set-points, their bar positions and the number of send passes are compared only when
    // the expected view asks for start set-points.
    if (want.StartSetpoints) {
        CHECK_FIELD(SetPower);
        CHECK_FIELD(SetNegCurrent);
        CHECK_FIELD(SetNegPower);
        CHECK_FIELD(WattBarPos);
        CHECK_FIELD(NegAmpBarPos);
        CHECK_FIELD(NegWattBarPos);
        CHECK_FIELD(NegSendPasses);
    }
    CHECK_FIELD(SendNegSetpoints);
    CHECK_FIELD(CommItemsEnabled);
    CHECK_FIELD(ChangeTitle);
    CHECK_FIELD(Title);
    CHECK_FIELD(CommCaption);
    CHECK_FIELD(RefuseSlave);
}

// Compares every identity field the table sets, stopping at the first mismatch. identifiedUnit
// relies on it to catch any field on which the simulator and IdentityOf disagree.
void CompareIdentity(const DeviceIdentity &got, const DeviceIdentity &want)
{
    CHECK_FIELD(Idn);
    CHECK_FIELD(Pud);
    CHECK_FIELD(InterfaceCards);
    CHECK_FIELD(SequenceList);
    CHECK_FIELD(SelectedSequence);
    CHECK_FIELD(MaxVoltage);
    CHECK_FIELD(MaxCurrent);
    CHECK_FIELD(MaxPower);
    CHECK_FIELD(MaxNegCurrent);
    CHECK_FIELD(MaxNegPower);
    CHECK_FIELD(IsCpModel);
    CHECK_FIELD(IsPscEth);
    CHECK_FIELD(HasP150P300);
    CHECK_FIELD(DioSlot);
    CHECK_FIELD(IcoSlot);
    CHECK_FIELD(SinkStatus);
    CHECK_FIELD(IsMaster);
    CHECK_FIELD(IsSlave);
    CHECK_FIELD(UnitCount);
    CHECK_FIELD(UnitId);
    CHECK_FIELD(LimitVoltage);
    CHECK_FIELD(LimitCurrent);
    CHECK_FIELD(LimitNegCurrent);
    CHECK_FIELD(LimitPower);
    CHECK_FIELD(LimitNegPower);
    CHECK_FIELD(LimitVoltageOn);
    CHECK_FIELD(LimitCurrentOn);
    CHECK_FIELD(LimitNegCurrentOn);
    CHECK_FIELD(LimitPowerOn);
    CHECK_FIELD(LimitNegPowerOn);
}

// The profile travels as an int, and each row is named by simProfileName, so a failing row in
// perProfile or identifiedUnit names its simulated unit.
void AddProfileRows()
{
    QTest::addColumn<int>("profile");
    for (SimProfile p : {SimProfile::Plain, SimProfile::Cp, SimProfile::PscEth, SimProfile::PscEthP300,
                         SimProfile::Slave})
        QTest::newRow(qPrintable(simProfileName(p))) << int(p);
}

// A "-CP-" unit of 60 V / 50 A / 3000 W with a sink of -50 A / -3000 W.
DeviceIdentity SmallCpUnit()
{
    // Sets only the -CP- flag and the ratings. Tests built on this unit override the fields their
    // rows vary, and everything else keeps DeviceIdentity's defaults.
    DeviceIdentity d;
    d.IsCpModel = true;
    d.MaxVoltage = 60;
    d.MaxCurrent = 50;
    d.MaxPower = 3000;
    d.MaxNegCurrent = -50;
    d.MaxNegPower = -3000;
    return d;
}

// The lines the unit received from the first one containing `from` on, without polls.
QStringList NonPollLinesFrom(const LinkFixture &f, const QString &from)
{
    // Poll lines start with the shown query prefix. Dropping them leaves the commands a test
    // caused, in the order the unit received them, starting where LinesFrom finds `from`.
    QStringList out;
    for (const QString &l : f.LinesFrom(from)) {
        if (!l.startsWith(QLatin1String("syst:com:wat?;meas:volt?")))
            out << l;
    }
    return out;
}

// What the window and the communication window hand to the link for a sequencer button.
void Click(const SequencerRequest &r)
{
    // Mirrors the window. The output request is cleared first, so the set-point text built from
    // the current values asks for the output off. It is queued before any sequencer request, and
    // runRightAfterOutputOn relies on that order.
    if (r.OutputOff) {
        OutputRequested = false;
        const QString text = SetpointText(CurrentRequestValues());
        PutLinkRequest(LinkReq::SendAndCheck, text, BuildSetpoints);
    }
    // A refused click can still switch the output off, as the disconnected rows of sequencerClicks
    // expect; apart from that, nothing is sent.
    if (!r.Send)
        return;
    // Code 108 carries the requested state in LinkSeqState, which is set before the request is
    // queued. Code 111 sends the trigger text unchanged. Any other code sends nothing.
    if (r.LinkCode == 108) {
        LinkSeqState = r.Param;
        PutLinkRequest(LinkReq::Sequencer, QString(), BuildSequencer);
    } else if (r.LinkCode == 111) {
        PutLinkRequest(LinkReq::Send, TriggerText(), NoBuilder);
    }
}

} // namespace

class TestDeviceInfo : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from reset shared state. The one-millisecond QTest::qWait runs the event
    // loop briefly, so events already queued are handled before the test body.
    void init()
    {
        InitSharedState();
        QTest::qWait(1);
    }

    // ---- device information: one row per simulated unit ---------------------------------

    void perProfile_data() { AddProfileRows(); }
    // Checks DeviceInfoView alone, without a link: the table identity with plain options must give
    // the expected view for each simulated unit.
    void perProfile()
    {
        QFETCH(int, profile);
        const SimProfile p = SimProfile(profile);
        CompareView(DeviceInfoView(IdentityOf(p), PlainOptions()), ExpectedView(p));
    }

    void barRanges_data()
    {
        QTest::addColumn<bool>("cp");
        QTest::addColumn<int>("voltMax");
        QTest::addColumn<int>("ampMax");
        QTest::newRow("60 V 50 A") << false << 600 << 500;
        QTest::newRow("60 V 50 A -CP-") << true << 606 << 505;
    }
    // Trace of the rows: a 60 V / 50 A unit expects bars of 600 and 500, ten times the rating.
    // With IsCpModel set they grow by one percent to 606 and 505, the power bars and -CP- controls
    // appear, and the power-sink group is hidden.
    void barRanges()
    {
        QFETCH(bool, cp);
        DeviceIdentity d = SmallCpUnit();
        d.IsCpModel = cp;
        const DeviceView v = DeviceInfoView(d, PlainOptions());
        QTEST(v.VoltBarMax, "voltMax");
        QTEST(v.AmpBarMax, "ampMax");
        QCOMPARE(v.PowerBars, cp);
        QCOMPARE(v.CpControlsVisible, cp);
        QCOMPARE(v.PowerSinkVisible, !cp);
    }

    void limitMarks_data()
    {
        QTest::addColumn<bool>("cp");
        QTest::addColumn<double>("volt");
        QTest::addColumn<bool>("voltOn");
        QTest::addColumn<double>("amp");
        QTest::addColumn<bool>("ampOn");
        QTest::addColumn<bool>("negAmpOn");
        QTest::addColumn<bool>("powOn");
        QTest::addColumn<bool>("negPowOn");
        QTest::addColumn<QString>("limitLine");
        QTest::addColumn<QString>("ampMark");    // "" hidden
        QTest::addColumn<QString>("wattMark");
        QTest::addColumn<bool>("voltMark");
        QTest::newRow("30 V on, 5 A off") << false << 30.0 << true << 5.0 << false << false << false << false
                                          << "Limit: 30V ON, 5A OFF" << "" << "" << true;
        QTest::newRow("current on") << false << 12.5 << false << 0.25 << true << false << false << false
                                    << "Limit: 12.5V OFF, 0.25A ON" << "L+" << "" << false;
        QTest::newRow("-CP- negative current only")
            << true << 30.0 << false << 5.0 << false << true << false << false
            << "Limit: 30V OFF, 5A OFF -4.5 ON, 2000W OFF -1500 OFF" << "L-" << "" << false;
        QTest::newRow("-CP- both currents") << true << 30.0 << false << 5.0 << true << true << false << false
                                            << "Limit: 30V OFF, 5A ON -4.5 ON, 2000W OFF -1500 OFF" << "L±" << ""
                                            << false;
        QTest::newRow("-CP- power only") << true << 30.0 << false << 5.0 << false << false << true << false
                                         << "Limit: 30V OFF, 5A OFF -4.5 OFF, 2000W ON -1500 OFF" << "" << "L+"
                                         << false;
        QTest::newRow("-CP- negative power only")
            << true << 30.0 << false << 5.0 << false << false << false << true
            << "Limit: 30V OFF, 5A OFF -4.5 OFF, 2000W OFF -1500 ON" << "" << "L-" << false;
        QTest::newRow("-CP- both powers") << true << 30.0 << true << 5.0 << false << false << true << true
                                          << "Limit: 30V ON, 5A OFF -4.5 OFF, 2000W ON -1500 ON" << "" << "L±"
                                          << true;
    }
    // Negative current, power and negative power limits are fixed; voltage and current vary, and
    // each row switches single limits on. In the -CP- rows a positive limit alone shows L+, a
    // negative one alone L-, and both L±. A non-CP unit shows L+ for its only current limit.
    void limitMarks()
    {
        QFETCH(bool, cp);
        DeviceIdentity d = SmallCpUnit();
        d.IsCpModel = cp;
        QFETCH(double, volt);
        QFETCH(double, amp);
        d.LimitVoltage = volt;
        d.LimitCurrent = amp;
        d.LimitNegCurrent = -4.5;
        d.LimitPower = 2000;
        d.LimitNegPower = -1500;
        QFETCH(bool, voltOn);
        QFETCH(bool, ampOn);
        QFETCH(bool, negAmpOn);
        QFETCH(bool, powOn);
        QFETCH(bool, negPowOn);
        d.LimitVoltageOn = voltOn;
        d.LimitCurrentOn = ampOn;
        d.LimitNegCurrentOn = negAmpOn;
        d.LimitPowerOn = powOn;
        d.LimitNegPowerOn = negPowOn;
        const DeviceView v = DeviceInfoView(d, PlainOptions());

        // The info text has 13 lines, so index 11 is the limit line and index 12 the address. A
        // line added above would shift both.
        const QStringList lines = v.InfoText.split('\n');
        QCOMPARE(lines.size(), 13);
        QTEST(lines.at(11), "limitLine");
        QCOMPARE(lines.at(12), QStringLiteral("IP Address: 127.0.0.1"));
        QTEST(v.VoltLimit.Visible, "voltMark");
        // The voltage hint always carries the limit whether it is on or off; only the mark's
        // visibility follows LimitVoltageOn.
        QCOMPARE(v.VoltLimit.Hint, "Limit: " + FloatText(volt));
        QFETCH(QString, ampMark);
        QFETCH(QString, wattMark);
        // An empty expected mark means hidden. Visibility is checked for every row, the caption
        // only where one is expected.
        QCOMPARE(v.AmpLimit.Visible, !ampMark.isEmpty());
        QCOMPARE(v.WattLimit.Visible, !wattMark.isEmpty());
        if (!ampMark.isEmpty())
            QCOMPARE(v.AmpLimit.Caption, ampMark);
        if (!wattMark.isEmpty())
            QCOMPARE(v.WattLimit.Caption, wattMark);
        // The -CP- hint appends the negative limit as FloatText writes it, so -4.5 appears
        // unchanged and 5 appears without decimals.
        QCOMPARE(v.AmpLimit.Hint, cp ? "Limit: " + FloatText(amp) + " -4.5" : "Limit: " + FloatText(amp));
        if (cp)
            QCOMPARE(v.WattLimit.Hint, QStringLiteral("Limit: 2000 -1500"));
    }

    void startSetpoints_data()
    {
        QTest::addColumn<double>("defaultWatt");
        QTest::addColumn<double>("defNegWatt");
        QTest::addColumn<double>("defNegAmp");
        QTest::addColumn<double>("power");
        QTest::addColumn<double>("negCurrent");
        QTest::addColumn<double>("negPower");
        QTest::addColumn<int>("wattPos");
        QTest::addColumn<int>("negAmpPos");
        QTest::addColumn<int>("negWattPos");
        QTest::newRow("file defaults") << -1.0 << 1.0 << 1.0 << 3000.0 << -1.0 << -3000.0 << 3000 << -10 << -3000;
        QTest::newRow("nothing read yet") << 0.0 << 0.0 << 0.0 << 3000.0 << -1.0 << -3000.0 << 3000 << -10 << -3000;
        QTest::newRow("configured, halves to even")
            << 1234.5 << -500.5 << -2.25 << 1234.5 << -2.25 << -500.5 << 1234 << -22 << -500;
        QTest::newRow("beyond the ratings held to them")
            << 20000.0 << -20000.0 << -200.0 << 3000.0 << -50.0 << -3000.0 << 3000 << -500 << -3000;
    }
    // Trace of "configured, halves to even": -2.25 A puts the negative current bar at -22.5,
    // rounded to -22, and 1234.5 W gives 1234 and -500.5 W gives -500, while the set-points keep
    // the exact values. Defaults of 0 or of the wrong sign fall back to 3000 W, -1 A and -3000 W.
    // Defaults beyond the ratings are held to 3000 W, -50 A and -3000 W.
    void startSetpoints()
    {
        DeviceOptions o = PlainOptions();
        QFETCH(double, defaultWatt);
        QFETCH(double, defNegWatt);
        QFETCH(double, defNegAmp);
        o.DefaultWatt = defaultWatt;
        o.DefNegWatt = defNegWatt;
        o.DefNegAmp = defNegAmp;
        const DeviceView v = DeviceInfoView(SmallCpUnit(), o);
        QVERIFY(v.StartSetpoints);
        QTEST(v.SetPower, "power");
        QTEST(v.SetNegCurrent, "negCurrent");
        QTEST(v.SetNegPower, "negPower");
        QTEST(v.WattBarPos, "wattPos");
        QTEST(v.NegAmpBarPos, "negAmpPos");
        QTEST(v.NegWattBarPos, "negWattPos");
        QVERIFY(v.SendNegSetpoints);
        // Every row expects five passes for the negative set-point send.
        QCOMPARE(v.NegSendPasses, 5);
    }

    void sinkAndOutputs_data()
    {
        QTest::addColumn<bool>("cp");
        QTest::addColumn<bool>("pscEth");
        QTest::addColumn<bool>("p300");
        QTest::addColumn<int>("dio");
        QTest::addColumn<int>("ico");
        QTest::addColumn<int>("sink");
        QTest::addColumn<bool>("outs");
        QTest::addColumn<bool>("relays");
        QTest::addColumn<bool>("sinkGroup");
        QTest::addColumn<QString>("boxes");   // "-CP-": RSD, interlock, output off; else the four items
        QTest::newRow("no cards, no sink") << false << false << false << 0 << 0 << 0 << false << false << false
                                           << "0000";
        QTest::newRow("sink enabled, RSD") << false << false << false << 3 << 1 << 1 + 2 + 4 << true << true << true
                                           << "1100";
        QTest::newRow("sink present, interlock, output off")
            << false << false << false << 0 << 0 << 1 + 8 + 16 << false << false << true << "0011";
        QTest::newRow("-CP- RSD and output off") << true << false << false << 1 << 0 << 4 + 16 << true << false
                                                 << false << "101";
        QTest::newRow("-CP- interlock") << true << false << false << 0 << 2 << 8 << false << true << false << "010";
        QTest::newRow("PSC-ETH lines of its own") << false << true << false << 0 << 0 << 0 << true << false << false
                                                  << "0000";
        QTest::newRow("PSC-ETH P300") << false << true << true << 0 << 0 << 0 << false << false << false << "0000";
    }
    // Slots, sink status and model flags are set directly. The boxes string is read from the
    // negative sink boxes for -CP- units and from the four power-sink items otherwise, so one
    // column covers both lists. In the rows, outputs follow a nonzero DIO slot or a PSC-ETH unit
    // without P300, and relays follow a nonzero ICO slot.
    void sinkAndOutputs()
    {
        DeviceIdentity d = SmallCpUnit();
        QFETCH(bool, cp);
        QFETCH(bool, pscEth);
        QFETCH(bool, p300);
        QFETCH(int, dio);
        QFETCH(int, ico);
        QFETCH(int, sink);
        d.IsCpModel = cp;
        d.IsPscEth = pscEth;
        d.HasP150P300 = p300;
        d.DioSlot = dio;
        d.IcoSlot = ico;
        d.SinkStatus = sink;
        const DeviceView v = DeviceInfoView(d, PlainOptions());
        QTEST(v.OutsEnabled, "outs");
        QTEST(v.RelaysEnabled, "relays");
        QTEST(v.PowerSinkEnabled, "sinkGroup");
        QString boxes;
        if (cp) {
            for (bool b : v.NegSinkBoxes)
                boxes += b ? '1' : '0';
        } else {
            for (bool b : v.PowerSinkItems)
                boxes += b ? '1' : '0';
        }
        QTEST(boxes, "boxes");
        QCOMPARE(v.CommItemsEnabled, !p300);
    }

    void roleLine_data()
    {
        QTest::addColumn<bool>("master");
        QTest::addColumn<bool>("slave");
        QTest::addColumn<QString>("line");
        QTest::newRow("single") << false << false << "Single PSU";
        QTest::newRow("master") << true << false << "Master PSU of 3 units, ID 1";
        QTest::newRow("slave") << false << true << "Slave PSU of 3 units, ID 1";
    }
    void roleLine()
    {
        // With UnitCount 3 and the plain unit's UnitId of 1, master and slave rows name "3 units,
        // ID 1". Only a slave shows the info page.
        DeviceIdentity d = PlainIdentity();
        QFETCH(bool, master);
        QFETCH(bool, slave);
        d.IsMaster = master;
        d.IsSlave = slave;
        d.UnitCount = 3;
        const DeviceView v = DeviceInfoView(d, PlainOptions());
        QTEST(v.InfoText.section('\n', 0, 0), "line");
        QCOMPARE(v.ShowInfoPage, slave);
    }

    void slaveRefusal_data()
    {
        QTest::addColumn<bool>("slave");
        QTest::addColumn<bool>("cp");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("negSend");
        QTest::newRow("single") << false << false << false << false << false;
        QTest::newRow("single -CP-") << false << true << false << false << true;
        QTest::newRow("slave") << true << false << false << true << false;
        QTest::newRow("slave, Shift held") << true << false << true << false << false;
        QTest::newRow("-CP- slave: the count-down too") << true << true << false << true << true;
        QTest::newRow("-CP- slave, Shift held: the count-down too") << true << true << true << false << true;
    }
    // A slave is refused unless Shift is held. The negative set-point send follows IsCpModel
    // alone, so a -CP- slave still asks for it whether refused or not.
    void slaveRefusal()
    {
        QFETCH(bool, slave);
        QFETCH(bool, cp);
        QFETCH(bool, shift);
        DeviceIdentity d = SmallCpUnit();
        d.IsSlave = slave;
        d.IsCpModel = cp;
        DeviceOptions o = PlainOptions();
        o.ShiftDown = shift;
        const DeviceView v = DeviceInfoView(d, o);
        QTEST(v.RefuseSlave, "refused");
        QTEST(v.SendNegSetpoints, "negSend");
        // The refusal text is a fixed constant, checked in each row because the window shows it
        // when RefuseSlave is set.
        QCOMPARE(SlaveRefusalText, QStringLiteral("I am slave, please contact my Master!\n\nDisconnecting..."));
    }

    void titles_data()
    {
        QTest::addColumn<bool>("pud2Title");
        QTest::addColumn<bool>("fromOption");
        QTest::addColumn<QString>("pud");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("title");
        QTest::newRow("not asked for") << false << false << "Bench A" << false << Caption;
        QTest::newRow("from the unit's user data") << true << false << "Bench A" << true << "Bench A";
        QTest::newRow("three characters") << true << false << "abc" << true << "abc";
        QTest::newRow("two characters") << true << false << "ab" << false << Caption;
        QTest::newRow("title given by option") << true << true << "Bench A" << false << Caption;
    }
    // The unit's user data becomes the title only when PUD2Title is set, no title came from an
    // option, and the text has at least three characters: "abc" changes the title, "ab" keeps the
    // caption. The communication caption always follows whichever title results.
    void titles()
    {
        DeviceIdentity d = PlainIdentity();
        QFETCH(QString, pud);
        d.Pud = pud;
        DeviceOptions o = PlainOptions();
        QFETCH(bool, pud2Title);
        QFETCH(bool, fromOption);
        o.PUD2Title = pud2Title;
        o.TitleFromOption = fromOption;
        const DeviceView v = DeviceInfoView(d, o);
        QTEST(v.ChangeTitle, "changed");
        QTEST(v.Title, "title");
        QFETCH(QString, title);
        QCOMPARE(v.CommCaption, "Communication: " + title);
    }

    void floatText_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 30.0 << "30";
        QTest::newRow("half") << 1.5 << "1.5";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("negative") << -90.0 << "-90";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("fifteen digits") << 1.0 / 3.0 << "0.333333333333333";
        QTest::newRow("small") << 0.00001 << "1E-5";
        QTest::newRow("large") << 1.5e20 << "1.5E20";
    }
    // The rows expect up to fifteen significant digits with no trailing zeros and "0" for negative
    // zero. Very small or large values use an E exponent without plus sign or padding, as in 1E-5
    // and 1.5E20.
    void floatText()
    {
        QFETCH(double, x);
        QTEST(FloatText(x), "text");
    }

    void infoClipboard_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("copied");
        QTest::newRow("one empty line") << "a\n\nb" << "a\nb";
        QTest::newRow("three line feeds") << "a\n\n\nb" << "a\n\nb";
        QTest::newRow("four line feeds") << "a\n\n\n\nb" << "a\n\nb";
        QTest::newRow("none") << "a\nb" << "a\nb";
    }
    // Runs of line feeds are shortened for the clipboard: two become one, three or four become
    // two, and single ones stay.
    void infoClipboard()
    {
        QFETCH(QString, info);
        QTEST(InfoClipboardText(info), "copied");
    }

    void negSinkConfig_data()
    {
        QTest::addColumn<bool>("rsd");
        QTest::addColumn<bool>("interlock");
        QTest::addColumn<bool>("outputOff");
        QTest::addColumn<int>("config");
        QTest::newRow("none") << false << false << false << 0;
        QTest::newRow("RSD") << true << false << false << 2;
        QTest::newRow("interlock and output off") << false << true << true << 12;
        QTest::newRow("all") << true << true << true << 14;
    }
    // The rows give RSD alone as 2 and interlock with output off as 12; all three give 14, the sum
    // of both.
    void negSinkConfig()
    {
        QFETCH(bool, rsd);
        QFETCH(bool, interlock);
        QFETCH(bool, outputOff);
        QTEST(NegSinkConfig(rsd, interlock, outputOff), "config");
    }

    void serialNumberStep_data()
    {
        QTest::addColumn<int>("serial");
        QTest::addColumn<int>("next");
        QTest::newRow("unknown") << -1 << 0;
        QTest::newRow("odd negative") << -500 << 0;
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("a serial") << 210042 << 210043;
        QTest::newRow("largest") << INT_MAX << 0;
    }
    // Negative serial numbers restart at 0, and INT_MAX wraps to 0 instead of overflowing; any
    // other value steps by one. The new number is stored back into PsuSerialNumber, and the colour
    // is whatever SerialColour gives for it.
    void serialNumberStep()
    {
        QFETCH(int, serial);
        QFETCH(int, next);
        PsuSerialNumber = serial;
        const SerialStep s = StepSerialNumber();
        QCOMPARE(s.Serial, next);
        QCOMPARE(PsuSerialNumber.load(), next);
        QCOMPARE(s.Colour, SerialColour(next));
    }

    // ---- sequencer buttons -----------------------------------------------------------------

    void sequencerButtons_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("enabled");   // Run, Pause, Stop: 1 on, 0 off, - unchanged
        QTest::addColumn<QString>("captions");  // the caption set, "" none
        QTest::addColumn<SeqFrame>("frame");
        QTest::newRow("not read yet: only the frame") << 0 << "---" << "" << SeqFrame::Square;
        QTest::newRow("stopped") << 1 << "100" << "■ S&top" << SeqFrame::Stop;
        QTest::newRow("paused: Pause unchanged") << 2 << "1-1" << "○ &Pause" << SeqFrame::Pause;
        QTest::newRow("running") << 3 << "011" << "► &Run" << SeqFrame::Run;
        QTest::newRow("unknown state") << 7 << "---" << "" << SeqFrame::Unchanged;
    }
    void sequencerButtons()
    {
        QFETCH(int, state);
        // State 0 (not read yet) only moves the frame to the small square. States 1 to 3 set
        // enable flags, one caption and the frame. State 7 changes nothing. While paused, Pause's
        // flag stays unset so the button keeps its current state.
        const SequencerButtonState s = SequencerButtonsFor(state);
        QString enabled;
        // Each optional flag becomes 1, 0 or - for unset, so one string checks all three buttons,
        // including the ones left unchanged.
        for (const std::optional<bool> &e : {s.RunEnabled, s.PauseEnabled, s.StopEnabled})
            enabled += !e ? '-' : *e ? '1' : '0';
        QTEST(enabled, "enabled");
        // At most one caption is set, so joining the three gives that caption or an empty string.
        QTEST(s.RunCaption + s.PauseCaption + s.StopCaption, "captions");
        QTEST(s.Frame, "frame");
    }

    void sequencerFrame_data()
    {
        QTest::addColumn<SeqFrame>("frame");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("run") << SeqFrame::Run << QRect(8, 38, 79, 31);
        QTest::newRow("pause") << SeqFrame::Pause << QRect(88, 38, 84, 31);
        QTest::newRow("stop") << SeqFrame::Stop << QRect(178, 38, 74, 31);
        QTest::newRow("square beside Stop") << SeqFrame::Square << QRect(182, 42, 4, 4);
    }
    void sequencerFrame()
    {
        // Trace: Run at (10,40,75,27) expects (8,38,79,31), two pixels out on each side. All three
        // frames expect top 38 and height 31, although Pause sits at 41 with height 25. The square
        // is 4 by 4, two pixels inside Stop's top-left corner. Unchanged yields no rectangle.
        const QRect run(10, 40, 75, 27), pause(90, 41, 80, 25), stop(180, 40, 70, 27);
        QFETCH(SeqFrame, frame);
        const std::optional<QRect> r = SequencerFrameRect(frame, run, pause, stop);
        QVERIFY(r.has_value());
        QTEST(*r, "rect");
        QVERIFY(!SequencerFrameRect(SeqFrame::Unchanged, run, pause, stop).has_value());
    }

    void sequencerClicks_data()
    {
        QTest::addColumn<SeqControl>("control");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("outputOff");
        QTest::addColumn<bool>("send");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("param");
        QTest::addColumn<QString>("status");
        QTest::newRow("run") << SeqControl::Run << 1 << true << true << true << true << 108 << 3 << "";
        QTest::newRow("stop") << SeqControl::Stop << 3 << true << true << true << true << 108 << 1 << "";
        QTest::newRow("pause while running") << SeqControl::Pause << 3 << true << true << false << true << 108 << 2
                                             << "";
        QTest::newRow("pause while paused continues")
            << SeqControl::Pause << 2 << true << true << false << true << 108 << 4 << "";
        QTest::newRow("pause not read yet") << SeqControl::Pause << 0 << true << true << false << true << 108 << 2
                                            << "";
        QTest::newRow("trigger") << SeqControl::Trigger << 3 << true << true << false << true << 111 << 1 << "";
        QTest::newRow("run, disconnected: output off all the same")
            << SeqControl::Run << 1 << false << false << true << false << 108 << 3
            << " Error: The PSU is Not Connected!";
        QTest::newRow("stop, identifying") << SeqControl::Stop << 3 << true << false << true << false << 108 << 1
                                           << NotReadyText;
        QTest::newRow("trigger, disconnected") << SeqControl::Trigger << 3 << false << false << false << false << 111
                                               << 1 << " Error: The PSU is Not Connected!";
    }
    void sequencerClicks()
    {
        QFETCH(SeqControl, control);
        QFETCH(int, state);
        QFETCH(bool, connected);
        QFETCH(bool, ready);
        // Trace of the rows: Run asks for state 3 and Stop for 1, both switching the output off
        // first. Pause asks for 2 from running or unread and 4 from paused. Trigger uses code 111
        // with parameter 1. When disconnected or still identifying, nothing is sent and the status
        // text says why, yet Run and Stop still switch the output off.
        const SequencerRequest r = SequencerClick(control, state, connected, ready);
        QTEST(r.OutputOff, "outputOff");
        QTEST(r.Send, "send");
        QTEST(r.LinkCode, "code");
        QTEST(int(r.Param), "param");
        QTEST(r.StatusText, "status");
    }

    void sequenceChoice_data()
    {
        QTest::addColumn<bool>("runEnabled");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("status");
        QTest::newRow("stopped") << true << true << true << true << "";
        QTest::newRow("running: undone") << false << true << true << false << "";
        QTest::newRow("disconnected: undone") << false << false << false << false
                                              << " Error: The PSU is Not Connected!";
        QTest::newRow("identifying: undone") << true << true << false << false << NotReadyText;
    }
    void sequenceChoice()
    {
        QFETCH(bool, runEnabled);
        QFETCH(bool, connected);
        QFETCH(bool, ready);
        // A sequence may be chosen only while Run is enabled and the link is connected and ready;
        // otherwise the choice is undone. Only the connection cases give a status text.
        const SequenceChoice c = ChooseSequence(runEnabled, connected, ready);
        QTEST(c.Select, "select");
        QTEST(c.StatusText, "status");
    }

    void sequenceItemsAndStep()
    {
        // Items are split on line breaks, including carriage return pairs, and empty lines are
        // dropped. A trailing line feed therefore adds no item, and an empty text gives an empty
        // list.
        QCOMPARE(SequenceItems("CHARGE\nPULSE\nTRIGGER\n"), (QStringList{"CHARGE", "PULSE", "TRIGGER"}));
        QCOMPARE(SequenceItems("A\r\n\nB"), (QStringList{"A", "B"}));
        QVERIFY(SequenceItems("").isEmpty());
        QCOMPARE(SequenceStepHint(12), QStringLiteral("Step: 12"));
    }

    // ---- macro buttons -----------------------------------------------------------------------

    void macroButtons_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QRect>("bounds");
        QTest::newRow("1: empty") << 1 << "" << "" << false
                                  << "For Macro editing, look into configuration file please..."
                                  << QRect(12, 16, 228, 27);
        QTest::newRow("2: a command") << 2 << "Output on" << "outp 1" << true
                                      << "Send Command: \"outp 1\" to device." << QRect(256, 16, 228, 27);
        QTest::newRow("3: the default") << 3 << "" << "" << true << "*idn?\nResult will be shown in Status Bar..."
                                        << QRect(12, 49, 228, 27);
        QTest::newRow("4: escapes shown as typed") << 4 << "Two lines" << "sour:volt 1\\nsour:curr 2" << true
                                                   << "Send Command: \"sour:volt 1\\nsour:curr 2\" to device."
                                                   << QRect(256, 49, 228, 27);
        QTest::newRow("5: a query") << 5 << "Errors" << "syst:err?" << true
                                    << "syst:err?\nResult will be shown in Status Bar..." << QRect(12, 82, 228, 27);
        QTest::newRow("8: command without caption") << 8 << "" << "outp 0" << false
                                                     << "For Macro editing, look into configuration file please..."
                                                     << QRect(256, 115, 228, 27);
        QTest::newRow("9: caption without command") << 9 << "Nothing" << "" << true
                                                    << "Send Command: \"\" to device." << QRect(12, 148, 228, 27);
        QTest::newRow("11") << 11 << "" << "" << false << "For Macro editing, look into configuration file please..."
                            << QRect(12, 181, 228, 27);
        QTest::newRow("12") << 12 << "Last" << "*pud?" << true << "*pud?\nResult will be shown in Status Bar..."
                            << QRect(256, 181, 228, 27);
    }
    void macroButtons()
    {
        QFETCH(int, k);
        QFETCH(QString, caption);
        QFETCH(QString, command);
        MacroTexts captions, commands;
        captions[size_t(k)] = caption;
        commands[size_t(k)] = command;
        // Defaults are applied before the buttons are built, so button 3 with empty texts shows
        // the default identification query. A command without a caption leaves the button disabled
        // with the configuration hint. A caption without a command enables it with an empty
        // command in the hint. Queries such as *idn?, syst:err? and *pud? get the result line
        // instead of "Send Command".
        ApplyMacroDefaults(captions, commands);
        // MacroTexts is indexed by the button number k, while MacroButtonsFor's result is
        // zero-based, hence k - 1; Tag keeps k. The bounds place index k - 1 in column (k - 1) % 2
        // at x 12 or 256 and row (k - 1) / 2 at y 16 + 33 × row. Button 8 therefore sits at (256,
        // 115).
        const MacroButtonInfo b = MacroButtonsFor(captions, commands)[size_t(k - 1)];
        QCOMPARE(b.Tag, k);
        QCOMPARE(b.Caption, captions[size_t(k)]);
        QTEST(b.Enabled, "enabled");
        QTEST(b.Hint, "hint");
        QTEST(b.Bounds, "bounds");
    }

    void macroDefaultsKeepConfiguredTexts_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("caption3");
        QTest::addColumn<QString>("command3");
        QTest::newRow("both empty") << "" << "" << "Read Identification" << "*idn?";
        QTest::newRow("caption only") << "Mine" << "" << "Mine" << "";
        QTest::newRow("command only") << "" << "outp 0" << "" << "outp 0";
    }
    void macroDefaultsKeepConfiguredTexts()
    {
        MacroTexts captions, commands;
        QFETCH(QString, caption);
        QFETCH(QString, command);
        captions[3] = caption;
        commands[3] = command;
        // Defaults fill button 3 only when both its texts are empty. Setting either text keeps
        // both as configured, and other buttons stay empty.
        ApplyMacroDefaults(captions, commands);
        QTEST(captions[3], "caption3");
        QTEST(commands[3], "command3");
        for (int k : {1, 2, 4, 12})
            QVERIFY(captions[size_t(k)].isEmpty() && commands[size_t(k)].isEmpty());
    }

    void macroRun_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("send");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("status");
        QTest::newRow("connected") << 3 << true << true << true << "*idn?" << "Running Macro Read Identification"
                                   << "";
        QTest::newRow("escapes go as typed") << 4 << true << true << true << "sour:volt 1\\nsour:curr 2"
                                             << "Running Macro Two lines" << "";
        QTest::newRow("disconnected") << 3 << false << false << false << "*idn?" << ""
                                      << " Error: The PSU is Not Connected!";
        QTest::newRow("identifying") << 3 << true << false << false << "*idn?" << "" << NotReadyText;
        QTest::newRow("caption without command") << 9 << true << true << false << "" << ""
                                                 << "For Macro editing, look into configuration file please...";
        QTest::newRow("no such button") << 13 << true << true << false << "" << "" << "";
    }
    void macroRun()
    {
        MacroTexts captions, commands;
        captions[4] = "Two lines";
        commands[4] = "sour:volt 1\\nsour:curr 2";
        captions[9] = "Nothing";
        ApplyMacroDefaults(captions, commands);
        QFETCH(int, tag);
        QFETCH(bool, connected);
        QFETCH(bool, ready);
        // Only buttons 4 and 9 and the defaulted button 3 have texts. Tag 13 lies outside the
        // buttons and yields nothing with no status. A caption without a command is refused with
        // the configuration hint. Typed escapes such as \n are passed on unchanged;
        // macroAgainstUnit shows the link splitting them.
        const MacroRunRequest r = MacroButtonRun(tag, captions, commands, connected, ready);
        QTEST(r.Send, "send");
        QTEST(r.Command, "command");
        QTEST(r.MemoText, "memo");
        QTEST(r.StatusText, "status");
    }

    // ---- against the simulated units ---------------------------------------------------------

    // The table's identities are what the link worker really leaves behind,
    // and the window's view of them is the table's.
    void identifiedUnit_data() { AddProfileRows(); }
    void identifiedUnit()
    {
        QFETCH(int, profile);
        const SimProfile p = SimProfile(profile);
        // The fixture runs a simulated unit of the row's profile against a real link worker. Each
        // wait below gives up after SoonMs.
        LinkFixture f{p};
        f.Connect();
        QVERIFY(f.WaitIdentified(SoonMs));
        const DeviceIdentity id = CurrentDeviceIdentity();
        CompareIdentity(id, IdentityOf(p));
        // CHECK_FIELD returns only from CompareIdentity, so the test must stop here itself.
        // Otherwise the view would be built from an identity already known to be wrong.
        if (QTest::currentTestFailed())
            return;
        // The view is built from the options derived for this host and caption, not PlainOptions,
        // so the expected table must also hold for them.
        const DeviceView view = DeviceInfoView(id, CurrentDeviceOptions(Host, Caption));
        CompareView(view, ExpectedView(p));
        if (QTest::currentTestFailed())
            return;
        if (p == SimProfile::Slave) {
            // The worker refuses it on its side too; the window's refusal asks for the same end.
            QVERIFY(f.WaitAllEnded(SoonMs));
            // The worker ends the connection to a slave on its own, and the simulator's remote
            // flag must be cleared afterwards.
            QVERIFY(!f.sim.remote());
            return;
        }
        // Every other unit stays connected and starts polling.
        QVERIFY(f.WaitPolls(1, SoonMs));
        if (!view.StartSetpoints)
            return;
        // The delayed send of the start set-points, as LinkCommand 110 hands it to the link.
        SetPower = view.SetPower;
        SetNegCurrent = view.SetNegCurrent;
        SetNegPower = view.SetNegPower;
        // Clearing the transcript means the lines awaited below can only come from this send.
        f.sim.clearTranscript();
        PutLinkRequest(LinkReq::SendAndCheck, NegSetpointText(CurrentRequestValues()), BuildNegSetpoints);
        QVERIFY(f.WaitSimLine("sour:curr:neg", SoonMs));
        QVERIFY(f.WaitFor([&] { return f.sim.negCurrentSet() == -1.0; }, SoonMs));
        // Negative current is written with three decimals and negative power as a whole number.
        // The line ends with the output off and starts with the same SYST:COM:WAT SET part as the
        // other set-point lines in these tests.
        QCOMPARE(NonPollLinesFrom(f, "sour:curr:neg").value(0),
                 QStringLiteral("SYST:COM:WAT SET,5000;sour:curr:neg -1.000;sour:pow:neg -15000;output 0"));
        QCOMPARE(f.sim.negPowerSet(), -15000.0);
        QVERIFY(!f.sim.outputOn());
    }

    // Run and Stop switch the output off before the sequencer request, and
    // neither request replaces the other on its way to the unit.
    void sequencerAgainstUnit()
    {
        LinkFixture f{SimProfile::Plain};
        f.Connect();
        QVERIFY(f.WaitIdentified(SoonMs));
        QVERIFY(f.WaitPolls(1, SoonMs));
        // The output is switched on with 5 V and 1 A first, so the Run click has an output to
        // switch off.
        SetVoltage = 5;
        SetCurrent = 1;
        OutputRequested = true;
        PutLinkRequest(LinkReq::SendAndCheck, SetpointText(CurrentRequestValues()), BuildSetpoints);
        QVERIFY(f.WaitFor([&] { return f.sim.outputOn(); }, SoonMs));

        // A sequence is chosen while stopped.
        const SequenceChoice choice = ChooseSequence(SequencerButtonsFor(SequencerState).RunEnabled.value(),
                                                     true, LinkReady);
        // RunEnabled must be set for the state read from the unit, since .value() throws on an
        // unset flag. A stopped unit then allows the choice.
        QVERIFY(choice.Select);
        // The choice is stored in shared state first; SequenceSelectText reads it back when
        // building the select line.
        SelectedSequence.set(QStringLiteral("PULSE"));
        PutLinkRequest(LinkReq::Send, SequenceSelectText(SelectedSequence.get()), BuildSequenceSelect);
        QVERIFY(f.WaitFor([&] { return f.sim.selectedSequence() == QLatin1String("PULSE"); }, SoonMs));

        f.sim.clearTranscript();
        // From stopped, Run must produce four lines in order: set-points with output 0, the error
        // query after them, the remote status switch to the sequencer, and the run request.
        Click(SequencerClick(SeqControl::Run, SequencerState, true, LinkReady));
        QVERIFY(f.WaitFor([&] { return SequencerState == 3; }, SoonMs));
        QCOMPARE(f.sim.sequenceState(), QStringLiteral("RUN"));
        QCOMPARE(NonPollLinesFrom(f, "SYST:COM:WAT SET").mid(0, 4),
                 (QStringList{"SYST:COM:WAT SET,5000;sour:volt 5.000;sour:curr 1.000;output 0", "syst:err?",
                              "syst:rem:cv:status seq;syst:rem:cc:status seq", "prog:sel:sta run"}));
        // The click cleared OutputRequested, so the window no longer asks for the output to be on.
        QVERIFY(!OutputRequested);

        // One click: the control pressed, the line the unit must receive, the simulator's state
        // afterwards, and the state the window must be told.
        struct Step {
            SeqControl control;
            const char *line;
            const char *state;
            qint32 reported;
        };
        const Step steps[] = {
            {SeqControl::Pause, "prog:sel:sta pause", "PAUSE", 2},
            {SeqControl::Pause, "prog:sel:sta continue", "RUN", 3},
            {SeqControl::Stop, "prog:sel:sta stop", "STOP", 1},
        };
        for (const Step &s : steps) {
            f.sim.clearTranscript();
            // Both the unit's transcript and the window's mailbox are cleared, so the waits see
            // only what this click caused.
            f.main.clear();
            // The click is computed from the state last reported, so the first Pause yields pause
            // and the second yields continue, as sequencerClicks expects.
            const SequencerRequest r = SequencerClick(s.control, SequencerState, true, LinkReady);
            Click(r);
            QVERIFY2(f.WaitSimLine(QLatin1String(s.line), SoonMs), s.line);
            // The window learns the new state from FrontpCommand 110.
            QVERIFY(f.WaitFor([&] {
                // The window learns the state as the parameter of mailbox message 110, and the
                // last one received must be this step's state.
                const QList<qint64> states = f.main.lParamsOf(110);
                return !states.isEmpty() && states.last() == s.reported;
            }, SoonMs));
            QCOMPARE(SequencerState.load(), s.reported);
            QCOMPARE(f.sim.sequenceState(), QLatin1String(s.state));
        }
        // Pause, continue and stop never switched the output back on.
        QVERIFY(!f.sim.outputOn());

        f.sim.clearTranscript();
        // The trigger goes out as the plain "trig:imm" line through a Send request, with no output
        // change.
        Click(SequencerClick(SeqControl::Trigger, SequencerState, true, LinkReady));
        QVERIFY(f.WaitSimLine("trig:imm", SoonMs));
    }

    // Run pressed while an output-on request still waits: the output-off of
    // the click takes its place, and the sequencer request comes after it.
    void runRightAfterOutputOn()
    {
        LinkFixture f{SimProfile::Plain};
        f.Connect();
        QVERIFY(f.WaitIdentified(SoonMs));
        QVERIFY(f.WaitPolls(1, SoonMs));
        f.sim.clearTranscript();
        SetVoltage = 4;
        SetCurrent = 1;
        OutputRequested = true;
        PutLinkRequest(LinkReq::SendAndCheck, SetpointText(CurrentRequestValues()), BuildSetpoints);
        Click(SequencerClick(SeqControl::Run, SequencerState, true, LinkReady));
        QVERIFY(f.WaitSimLine("prog:sel:sta run", SoonMs));
        QVERIFY(f.WaitFor([&] { return SequencerState == 3; }, SoonMs));
        // Only the last part of each line is kept, so the list reads as the sequence of output
        // states followed by the run request. The entry just before the run request must be output
        // 0.
        QStringList outputs;
        for (const QString &l : NonPollLinesFrom(f, "SYST:COM:WAT SET")) {
            if (l.contains(QLatin1String("output")) || l.startsWith(QLatin1String("prog:sel:sta run")))
                outputs << l.section(';', -1);
        }
        QCOMPARE(outputs.last(), QStringLiteral("prog:sel:sta run"));
        QCOMPARE(outputs.at(outputs.size() - 2), QStringLiteral("output 0"));
        // At the end the output is off and the request flag stays cleared.
        QVERIFY(!f.sim.outputOn());
        QVERIFY(!OutputRequested);
    }

    // What the unit receives for a macro and what the Macro tab shows afterwards.
    void macroAgainstUnit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("memo");
        // Queries are reported with code 502 and show the unit's answer. Commands are reported
        // with 503 and show the run memo followed by Done. A typed \n splits one command into two
        // lines, while ';' keeps two queries on one line.
        QTest::newRow("query") << "*idn?" << QStringList{"*idn?"} << 502
                               << "DELTA ELEKTRONIKA BV,SM15-100,210042,V2.3.1,ETH-V1.9";
        QTest::newRow("command") << "sour:volt 2" << QStringList{"sour:volt 2"} << 503
                                 << "Running Macro M\nDone.";
        QTest::newRow("escapes: two lines") << "sour:volt 3\\nsour:curr 0.5" << QStringList{"sour:volt 3", "sour:curr 0.5"}
                                            << 503 << "Running Macro M\nDone.";
        QTest::newRow("two queries in one line") << "*idn?;*pud?" << QStringList{"*idn?;*pud?"} << 502
                                                 << "DELTA ELEKTRONIKA BV,SM15-100,210042,V2.3.1,ETH-V1.9;Bench A "
                                                    "B:yellow";
    }
    void macroAgainstUnit()
    {
        QFETCH(QString, command);
        LinkFixture f{SimProfile::Plain};
        f.Connect();
        QVERIFY(f.WaitIdentified(SoonMs));
        QVERIFY(f.WaitPolls(1, SoonMs));
        MacroTexts captions, commands;
        captions[1] = QStringLiteral("M");
        commands[1] = command;
        // LinkIdentified is passed as readiness. Send must be set for every row's command.
        const MacroRunRequest r = MacroButtonRun(1, captions, commands, true, LinkIdentified);
        QVERIFY(r.Send);
        f.sim.clearTranscript();
        f.main.clear();
        PutLinkRequest(LinkReq::Macro, r.Command, NoBuilder);
        QFETCH(int, code);
        // The link reports the macro with one of the two codes, and the other must not appear, so
        // a query is never reported as a command or the reverse.
        QVERIFY(f.WaitFor([&] { return f.main.has(code); }, SoonMs));
        QVERIFY(!f.main.has(code == 502 ? 503 : 502));
        QFETCH(QStringList, lines);
        QVERIFY(f.WaitSimLine(lines.last(), SoonMs));
        // Starting at the first expected line, with polls removed, the unit must have received
        // exactly the row's lines in order.
        QCOMPARE(NonPollLinesFrom(f, lines.first()).mid(0, lines.size()), lines);
        // The memo is built from the reported code, the run request's memo text and the result
        // stored in MacroResult.
        QTEST(MacroMemoText(code, r.MemoText, MacroResult.get()), "memo");
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test; the moc include
// compiles the Q_OBJECT class defined in this file.
QTEST_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
