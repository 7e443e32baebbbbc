// What the main window shows and enables once the unit is identified: the
// ranges of the set-point bars, the controls the model offers, the Info text,
// the limit marks, the start set-points of "-CP-" units, the window titles and
// whether a slave unit is refused. A plain function of copied values, so the
// window only applies the result and every rule can be checked without it.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

#include "colorsu.h"

// The identification values, as the link worker left them.
struct DeviceIdentity {
    QString Idn;               // PsuIdn
    QString Pud;               // PsuPud
    QString InterfaceCards;    // option cards of slots 1..4, ";"-separated
    QString SequenceList;      // one name per line
    QString SelectedSequence;
    double MaxVoltage = 0, MaxCurrent = 0, MaxPower = 0;
    double MaxNegCurrent = 0, MaxNegPower = 0;   // <= 0
    bool IsCpModel = false, IsPscEth = false, HasP150P300 = false;
    qint32 DioSlot = 0, IcoSlot = 0;
    qint32 SinkStatus = 0;     // 1 present, 2 enabled, 4 RSD, 8 interlock, 16 output off
    bool IsMaster = false, IsSlave = false;
    qint32 UnitCount = 0, UnitId = 0;
    double LimitVoltage = 0, LimitCurrent = 0, LimitNegCurrent = 0, LimitPower = 0, LimitNegPower = 0;
    bool LimitVoltageOn = false, LimitCurrentOn = false, LimitNegCurrentOn = false;
    bool LimitPowerOn = false, LimitNegPowerOn = false;
};

// Copies of the shared identification variables (texts through SharedText::get).
DeviceIdentity CurrentDeviceIdentity();

// Configuration and window state the result depends on.
struct DeviceOptions {
    double DefaultWatt = -1.0;   // used when > 0
    double DefNegWatt = 1.0;     // used when < 0
    double DefNegAmp = 1.0;      // used when < 0
    bool PUD2Title = false;
    bool TitleFromOption = false;
    bool ShiftDown = false;
    QString HostText;            // the communication window's address field
    QString MainCaption;         // the main window's caption before this identification
};

// DefaultWatt ... ShiftDown from the shared variables; the two texts from the windows.
DeviceOptions CurrentDeviceOptions(const QString &hostText, const QString &mainCaption);

struct LimitMark {
    bool Visible = false;
    QString Caption;
    QString Hint;
};

struct DeviceView {
    // ---- set-point bars (tenths of V and A, whole W) ----
    int VoltBarMax = 0;          // voltsb maximum
    int AmpBarMax = 0;           // ampssb maximum
    bool PowerBars = false;      // "-CP-": the three values below apply
    int WattBarMax = 0;          // wattsb maximum
    int NegAmpBarMin = 0;        // negampssb minimum
    int NegWattBarMin = 0;       // negwattsb minimum

    // ---- enabled ----
    bool OutsEnabled = false;        // outsgb
    bool RelaysEnabled = false;      // relaygb
    bool PowerSinkEnabled = false;   // powersinkgb
    QStringList Sequences;           // items of SeqCB
    QString SelectedSequence;        // text of SeqCB
    bool DisableSequencer = false;   // SequencerGB disabled (never enabled again here)

    // ---- visible ----
    bool CpControlsVisible = false;  // watted, wattsb, NegGB
    bool PowerSinkVisible = false;   // powersinkgb
    // "-CP-": panelp and statp take panelv's colour and panelp panelv's height;
    // otherwise they take panelr's colour and panelp is 60 high.
    bool PowerPanelAsSetpoint = false;

    // ---- sink boxes, set without running their handlers ----
    std::array<bool, 3> NegSinkBoxes{};     // "-CP-": rsdPsCb, interPsCb, outPsCb
    std::array<bool, 4> PowerSinkItems{};   // otherwise: the four items of powersinkgb

    // ---- Info tab ----
    QString InfoText;                // caption of psuinfost
    bool ShowInfoPage = false;       // a slave: infisheet becomes the active page
    QString WebStatusCaption;        // psuwebinfl

    // ---- limit marks ----
    LimitMark VoltLimit;             // vliml
    LimitMark AmpLimit;              // aliml
    LimitMark WattLimit;             // wliml

    // ---- start set-points of "-CP-" units ----
    bool StartSetpoints = false;     // the six values below apply
    double SetPower = 0, SetNegCurrent = 0, SetNegPower = 0;
    int WattBarPos = 0, NegAmpBarPos = 0, NegWattBarPos = 0;
    // Post FrontpCommand 9 with NegSendPasses: the negative set-points then go to the unit.
    bool SendNegSetpoints = false;
    int NegSendPasses = 5;

    // ---- communication window ----
    bool CommItemsEnabled = false;   // pulsingmi, GeneratePulsesMN, highlightum, GetInterfaceCardsMN

    // ---- titles ----
    bool ChangeTitle = false;        // main caption and application title := Title
    QString Title;
    QString CommCaption;             // caption of the communication window

    // ---- slave ----
    bool RefuseSlave = false;        // send LinkCommand 3, then show SlaveRefusalText
};

extern const QString SlaveRefusalText;   // "I am slave, please contact my Master!\n\nDisconnecting..."

DeviceView DeviceInfoView(const DeviceIdentity &id, const DeviceOptions &opt);

// x as the shortest general decimal text of up to 15 significant digits, "." as separator.
QString FloatText(double x);

// The Info text for the clipboard: every "\n\n" (left to right, not overlapping) becomes "\n".
QString InfoClipboardText(const QString &info);

// SinkConfig of the three negative-sink boxes of "-CP-" units.
qint32 NegSinkConfig(bool rsd, bool interlock, bool outputOff);

// The serial number one up for the hidden colour button; never negative
// (an unknown -1 and the largest number both go on at 0).
qint32 NextSerialNumber(qint32 n);
struct SerialStep {
    qint32 Serial = 0;
    TColor Colour = clDefault;   // the new BarColour
};
// Steps PsuSerialNumber in one atomic update and gives the bar colour for it.
SerialStep StepSerialNumber();
