// The configuration file VarnikPSU.ini as plain values: every key of the
// sections Device, Output, Program and Macro with its default, read from and
// written to an IniFile in the file's order. The main window applies them.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <QList>
#include <array>
#include <functional>

class IniFile;

// Display font sizes outside this range in the file give the default: a size
// of 0 or less would make the fitting loop grow the font forever.
constexpr qint32 DefaultDisplaysFontSize = 32;
constexpr qint32 MaxDisplaysFontSize = 400;
// The output check's delay is kept in this range (ms).
constexpr qint32 MinMeasDelay = 10;
constexpr qint32 MaxMeasDelay = 5000;

struct ConfigValues {
    // [Device]
    QString Address;
    QString Port = QStringLiteral("8462");
    std::array<QString, 6> InitStrings{{QStringLiteral("syst:fro:hig")}};
    bool ResetOnConnect = true;
    bool StopSequenceAtDisconnect = true;
    bool DoDiscoveryAfterShow = false;
    bool RestartProgramAtEnd = false;
    bool FastMode = false;
    bool CurrentFilter = false;
    bool ConnectAutomatically = false;
    bool GetWebStatus = false;
    QString WebPort = QStringLiteral("80");
    bool PUD2Title = true;
    qint32 SaveMeasEvery = 10;      // seconds; -1 = no measurement file
    qint32 GraphAddEvery = 20;      // ms
    QString DiscoveryTarget = QStringLiteral("255.255.255.255");   // where searches and network settings go
    QString DhcpConfigCode = QStringLiteral("0000000");           // code of the DHCP switch datagram
    // [Output]: the output check; quantities in volts, amperes, watts, ohms
    bool OutputCheck = false;
    bool CheckRES = false, CheckPOW = false, CheckVOLT = false, CheckAMP = false;
    qint32 MeasDelay = 200;         // ms
    double ResMIN = 0.4, ResMAX = 1.2, PowMIN = 1.3, PowMAX = 1.4;
    double VoltMIN = 1.5, VoltMAX = 1.6, AmpMIN = 1.7, AmpMAX = 1.8;
    double SetVolt = 1.9, SetAMP = 2.0;
    // [Program]
    bool TaskbarVAW = false;
    bool OnOutClearStat = false;
    bool LessDigits = true;
    bool DirForSN = true;
    bool EnableSearchPSU = true;
    bool EnableComm = true;
    bool EnableAllowFirewall = true;
    bool DisableColorBySN = false;
    bool WideWindow = false;
    double DefaultWatt = -1.0, DefNegWatt = 1.0, DefNegAmp = 1.0;
    qint32 DisplaysFontSize = DefaultDisplaysFontSize;
    QString MonospaceFont;
    // [Macro]: 1..12 used
    std::array<QString, 13> MacroCaptions, MacroCommands;
};

// Reads every key; a missing, empty or unreadable value gives the default
// (`fontDefault` for MonospaceFont). MeasDelay is clamped, a display font
// size out of range gives the default, and macro 3 gets its default when
// both its caption and command are empty.
ConfigValues ReadConfig(const IniFile &ini, const QString &fontDefault);
// Writes every key in the file's order. The program sections [Timing] and
// [Curve] come between the InitString keys and [Macro]: `programSections`
// writes them (it may be empty).
void WriteConfig(IniFile &ini, const ConfigValues &v, const std::function<void(IniFile &)> &programSections = {});

// The monospace font: the last of "Noto Sans Mono", "Noto Mono",
// "Liberation Mono" and "DejaVu Sans Mono" that the system has (names
// compared without regard to case), empty when it has none.
QString FindMonospaceFont(const QStringList &families);

// The display font size that fits a display `height` pixels high: lowered
// one by one while the font's pixel height (size × dpi / 72, rounded) plus
// one is not below the height, never below 1. `tried` gets each lowered size.
qint32 FitDisplayFontSize(qint32 size, double dpi, int height, QList<qint32> *tried = nullptr);
// The start-up line on standard output, with its line end.
QByteArray FontLine(qint32 size, const QString &font, const QList<qint32> &tried);

// Values of the main window's module that only the configuration keeps.
extern qint32 DisplaysFontSize;   // the size asked for; the displays may use less
extern bool EnableSearchPSU, EnableComm, EnableAllowFirewall;
