/*
 * Maps ConfigValues to keys of the Device, Output, Program and Macro sections of an IniFile.
 * ReadConfig starts from a default-built ConfigValues, passes each field's default as the
 * fallback, and then applies range rules. WriteConfig writes the same keys in a fixed order and
 * hands the IniFile to a callback between the InitString keys and the Macro section. The remaining
 * functions pick the monospace font, shrink the display font size until it fits, and format the
 * start-up line.
 */
#include "configfile.h"

#include <cmath>

#include "inifile.h"

namespace {

// Read and write share these section names, so a changed spelling moves every key of that section
// in both directions at once.
const QString Device = QStringLiteral("Device");
const QString Output = QStringLiteral("Output");
const QString Program = QStringLiteral("Program");
const QString Macro = QStringLiteral("Macro");

// Gives the keys InitString0 to InitString5.
QString InitKey(int k) { return QStringLiteral("InitString") + QString::number(k); }

// The stored integer is round(value × 1000); so is the default.
double ReadQuantity(const IniFile &ini, const QString &section, const QString &key, double def)
{
    // The default goes through ToThousandths as well, so a missing key gives back the struct's
    // value: ResMIN's default 0.4 is passed as 400 and read back as 0.4.
    return ini.readThousandths(section, key, ToThousandths(def));
}

} // namespace

ConfigValues ReadConfig(const IniFile &ini, const QString &fontDefault)
{
    ConfigValues v;
    // d is a separate default instance, so every fallback is the field's initialiser and never a
    // value an earlier read put into v.
    const ConfigValues d;
    v.Address = ini.readString(Device, QStringLiteral("Address"), d.Address);
    v.Port = ini.readString(Device, QStringLiteral("Port"), d.Port);
    // Only InitStrings[0] has a non-empty default; the array's other five elements start empty.
    for (int k = 0; k < 6; ++k)
        v.InitStrings[size_t(k)] = ini.readString(Device, InitKey(k), d.InitStrings[size_t(k)]);
    v.ResetOnConnect = ini.readBool(Device, QStringLiteral("ResetOnConnect"), d.ResetOnConnect);
    v.StopSequenceAtDisconnect =
        ini.readBool(Device, QStringLiteral("StopSequenceAtDisconnect"), d.StopSequenceAtDisconnect);
    v.DoDiscoveryAfterShow = ini.readBool(Device, QStringLiteral("DoDiscoveryAfterShow"), d.DoDiscoveryAfterShow);
    v.RestartProgramAtEnd = ini.readBool(Device, QStringLiteral("RestartProgramAtEnd"), d.RestartProgramAtEnd);
    v.FastMode = ini.readBool(Device, QStringLiteral("FastMode"), d.FastMode);
    v.CurrentFilter = ini.readBool(Device, QStringLiteral("CurrentFilter"), d.CurrentFilter);
    v.ConnectAutomatically = ini.readBool(Device, QStringLiteral("ConnectAutomatically"), d.ConnectAutomatically);
    v.GetWebStatus = ini.readBool(Device, QStringLiteral("GetWebStatus"), d.GetWebStatus);
    v.WebPort = ini.readString(Device, QStringLiteral("WebPort"), d.WebPort);
    v.PUD2Title = ini.readBool(Device, QStringLiteral("PUD2Title"), d.PUD2Title);
    // SaveMeasEvery and GraphAddEvery are read without a range check, so -1 (no measurement file)
    // passes through.
    v.SaveMeasEvery = ini.readInt(Device, QStringLiteral("SaveMeasEvery"), d.SaveMeasEvery);
    v.GraphAddEvery = ini.readInt(Device, QStringLiteral("GraphAddEvery"), d.GraphAddEvery);
    v.DiscoveryTarget = ini.readString(Device, QStringLiteral("DiscoveryTarget"), d.DiscoveryTarget);
    v.DhcpConfigCode = ini.readString(Device, QStringLiteral("DHCPConfigCode"), d.DhcpConfigCode);

    v.OutputCheck = ini.readBool(Output, QStringLiteral("OutputCheck"), d.OutputCheck);
    v.CheckRES = ini.readBool(Output, QStringLiteral("CheckRES"), d.CheckRES);
    v.CheckPOW = ini.readBool(Output, QStringLiteral("CheckPOW"), d.CheckPOW);
    v.CheckVOLT = ini.readBool(Output, QStringLiteral("CheckVOLT"), d.CheckVOLT);
    v.CheckAMP = ini.readBool(Output, QStringLiteral("CheckAMP"), d.CheckAMP);
    // Clamped rather than reset: a stored 3 becomes 10, and 9000 becomes 5000.
    v.MeasDelay = qBound(MinMeasDelay, ini.readInt(Output, QStringLiteral("MeasDelay"), d.MeasDelay), MaxMeasDelay);
    v.ResMIN = ReadQuantity(ini, Output, QStringLiteral("ResMIN"), d.ResMIN);
    v.ResMAX = ReadQuantity(ini, Output, QStringLiteral("ResMAX"), d.ResMAX);
    v.PowMIN = ReadQuantity(ini, Output, QStringLiteral("PowMIN"), d.PowMIN);
    v.PowMAX = ReadQuantity(ini, Output, QStringLiteral("PowMAX"), d.PowMAX);
    v.VoltMIN = ReadQuantity(ini, Output, QStringLiteral("VoltMIN"), d.VoltMIN);
    v.VoltMAX = ReadQuantity(ini, Output, QStringLiteral("VoltMAX"), d.VoltMAX);
    v.AmpMIN = ReadQuantity(ini, Output, QStringLiteral("AmpMIN"), d.AmpMIN);
    v.AmpMAX = ReadQuantity(ini, Output, QStringLiteral("AmpMAX"), d.AmpMAX);
    v.SetVolt = ReadQuantity(ini, Output, QStringLiteral("SetVolt"), d.SetVolt);
    v.SetAMP = ReadQuantity(ini, Output, QStringLiteral("SetAMP"), d.SetAMP);

    v.TaskbarVAW = ini.readBool(Program, QStringLiteral("TaskbarVAW"), d.TaskbarVAW);
    v.OnOutClearStat = ini.readBool(Program, QStringLiteral("OnOutClearStat"), d.OnOutClearStat);
    v.LessDigits = ini.readBool(Program, QStringLiteral("LessDigits"), d.LessDigits);
    v.DirForSN = ini.readBool(Program, QStringLiteral("DirForSN"), d.DirForSN);
    v.EnableSearchPSU = ini.readBool(Program, QStringLiteral("EnableSearchPSU"), d.EnableSearchPSU);
    v.EnableComm = ini.readBool(Program, QStringLiteral("EnableComm"), d.EnableComm);
    v.EnableAllowFirewall = ini.readBool(Program, QStringLiteral("EnableAllowFirewall"), d.EnableAllowFirewall);
    v.DisableColorBySN = ini.readBool(Program, QStringLiteral("DisableColorBySN"), d.DisableColorBySN);
    v.WideWindow = ini.readBool(Program, QStringLiteral("WideWindow"), d.WideWindow);
    v.DefaultWatt = ReadQuantity(ini, Program, QStringLiteral("DefaultWatt"), d.DefaultWatt);
    v.DefNegWatt = ReadQuantity(ini, Program, QStringLiteral("DefNegWatt"), d.DefNegWatt);
    v.DefNegAmp = ReadQuantity(ini, Program, QStringLiteral("DefNegAmp"), d.DefNegAmp);
    // An out-of-range size is reset to the default rather than clamped: 0 or 401 both give 32,
    // while 400 is kept.
    v.DisplaysFontSize = ini.readInt(Program, QStringLiteral("DisplaysFontSize"), d.DisplaysFontSize);
    if (v.DisplaysFontSize < 1 || v.DisplaysFontSize > MaxDisplaysFontSize)
        v.DisplaysFontSize = DefaultDisplaysFontSize;
    // The fallback here is the caller's font, not the struct's empty MonospaceFont.
    v.MonospaceFont = ini.readString(Program, QStringLiteral("MonospaceFont"), fontDefault);

    // Index 0 of both arrays is never read or written; keys run from Caption1/Command1 to
    // Caption12/Command12.
    for (int j = 1; j <= 12; ++j) {
        v.MacroCaptions[size_t(j)] = ini.readString(Macro, QStringLiteral("Caption") + QString::number(j));
        v.MacroCommands[size_t(j)] = ini.readString(Macro, QStringLiteral("Command") + QString::number(j));
    }
    // Only when both are empty: a macro 3 with just a caption or just a command keeps what the
    // file has.
    if (v.MacroCaptions[3].isEmpty() && v.MacroCommands[3].isEmpty()) {
        v.MacroCaptions[3] = QStringLiteral("Read Identification");
        v.MacroCommands[3] = QStringLiteral("*idn?");
    }
    return v;
}

// The write order is Device, Program, Output, then the InitString keys back in Device, then the
// callback's sections, then Macro.
void WriteConfig(IniFile &ini, const ConfigValues &v, const std::function<void(IniFile &)> &programSections)
{
    ini.writeString(Device, QStringLiteral("Address"), v.Address);
    ini.writeString(Device, QStringLiteral("Port"), v.Port);
    ini.writeBool(Device, QStringLiteral("ResetOnConnect"), v.ResetOnConnect);
    ini.writeBool(Device, QStringLiteral("StopSequenceAtDisconnect"), v.StopSequenceAtDisconnect);
    ini.writeBool(Device, QStringLiteral("RestartProgramAtEnd"), v.RestartProgramAtEnd);
    ini.writeBool(Device, QStringLiteral("FastMode"), v.FastMode);
    ini.writeBool(Device, QStringLiteral("CurrentFilter"), v.CurrentFilter);
    ini.writeBool(Device, QStringLiteral("ConnectAutomatically"), v.ConnectAutomatically);
    ini.writeBool(Device, QStringLiteral("GetWebStatus"), v.GetWebStatus);
    ini.writeString(Device, QStringLiteral("WebPort"), v.WebPort);
    ini.writeBool(Device, QStringLiteral("PUD2Title"), v.PUD2Title);
    ini.writeBool(Device, QStringLiteral("DoDiscoveryAfterShow"), v.DoDiscoveryAfterShow);
    ini.writeInt(Device, QStringLiteral("SaveMeasEvery"), v.SaveMeasEvery);
    ini.writeInt(Device, QStringLiteral("GraphAddEvery"), v.GraphAddEvery);
    ini.writeString(Device, QStringLiteral("DiscoveryTarget"), v.DiscoveryTarget);
    ini.writeString(Device, QStringLiteral("DHCPConfigCode"), v.DhcpConfigCode);

    ini.writeBool(Program, QStringLiteral("TaskbarVAW"), v.TaskbarVAW);
    ini.writeBool(Program, QStringLiteral("OnOutClearStat"), v.OnOutClearStat);
    ini.writeBool(Program, QStringLiteral("LessDigits"), v.LessDigits);
    ini.writeBool(Program, QStringLiteral("DirForSN"), v.DirForSN);
    ini.writeBool(Program, QStringLiteral("DisableColorBySN"), v.DisableColorBySN);
    ini.writeBool(Program, QStringLiteral("EnableSearchPSU"), v.EnableSearchPSU);
    ini.writeBool(Program, QStringLiteral("EnableComm"), v.EnableComm);
    ini.writeBool(Program, QStringLiteral("EnableAllowFirewall"), v.EnableAllowFirewall);
    ini.writeBool(Program, QStringLiteral("WideWindow"), v.WideWindow);
    ini.writeString(Program, QStringLiteral("MonospaceFont"), v.MonospaceFont);
    ini.writeInt(Program, QStringLiteral("DisplaysFontSize"), v.DisplaysFontSize);
    ini.writeThousandths(Program, QStringLiteral("DefaultWatt"), v.DefaultWatt);
    ini.writeThousandths(Program, QStringLiteral("DefNegWatt"), v.DefNegWatt);
    ini.writeThousandths(Program, QStringLiteral("DefNegAmp"), v.DefNegAmp);

    ini.writeBool(Output, QStringLiteral("OutputCheck"), v.OutputCheck);
    ini.writeBool(Output, QStringLiteral("CheckRES"), v.CheckRES);
    ini.writeBool(Output, QStringLiteral("CheckPOW"), v.CheckPOW);
    ini.writeBool(Output, QStringLiteral("CheckVOLT"), v.CheckVOLT);
    ini.writeBool(Output, QStringLiteral("CheckAMP"), v.CheckAMP);
    ini.writeInt(Output, QStringLiteral("MeasDelay"), v.MeasDelay);
    ini.writeThousandths(Output, QStringLiteral("ResMIN"), v.ResMIN);
    ini.writeThousandths(Output, QStringLiteral("ResMAX"), v.ResMAX);
    ini.writeThousandths(Output, QStringLiteral("PowMIN"), v.PowMIN);
    ini.writeThousandths(Output, QStringLiteral("PowMAX"), v.PowMAX);
    ini.writeThousandths(Output, QStringLiteral("VoltMIN"), v.VoltMIN);
    ini.writeThousandths(Output, QStringLiteral("VoltMAX"), v.VoltMAX);
    ini.writeThousandths(Output, QStringLiteral("AmpMIN"), v.AmpMIN);
    ini.writeThousandths(Output, QStringLiteral("AmpMAX"), v.AmpMAX);
    ini.writeThousandths(Output, QStringLiteral("SetVolt"), v.SetVolt);
    ini.writeThousandths(Output, QStringLiteral("SetAMP"), v.SetAMP);

    // The InitString keys are written after Output even though they belong to Device, so they come
    // right before the callback's sections.
    for (int k = 0; k < 6; ++k)
        ini.writeString(Device, InitKey(k), v.InitStrings[size_t(k)]);

    // The callback defaults to an empty std::function, and calling an empty one throws
    // std::bad_function_call, so it is tested first.
    if (programSections)
        programSections(ini);

    for (int j = 1; j <= 12; ++j) {
        ini.writeString(Macro, QStringLiteral("Caption") + QString::number(j), v.MacroCaptions[size_t(j)]);
        ini.writeString(Macro, QStringLiteral("Command") + QString::number(j), v.MacroCommands[size_t(j)]);
    }
}

// The outer loop does not stop at a match, so a later candidate overrides an earlier one: a system
// with both the first and the fourth candidate gets the fourth. The candidate's own spelling is
// returned, not the system's.
QString FindMonospaceFont(const QStringList &families)
{
    QString found;
    for (const QString &name : {QStringLiteral("Noto Sans Mono"), QStringLiteral("Noto Mono"),
                                QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")}) {
        for (const QString &f : families) {
            if (f.compare(name, Qt::CaseInsensitive) == 0) {
                found = name;
                break;
            }
        }
    }
    return found;
}

qint32 FitDisplayFontSize(qint32 size, double dpi, int height, QList<qint32> *tried)
{
    // Pixel height is size × dpi / 72, rounded and taken as an absolute value: size 32 at 96 dpi
    // gives 42.67, which rounds to 43.
    auto pixels = [dpi](qint32 s) { return qint64(std::llround(std::fabs(double(s) * dpi / 72.0))); };
    // With height 44, size 32 gives 43 + 1 ≥ 44, so it drops to 31, which gives 41 + 1 = 42, below
    // 44, and the loop stops at 31. The loop never runs for a size of 1 or less, and it stops at 1
    // even if that still does not fit.
    while (size > 1 && pixels(size) + 1 >= height) {
        --size;
        // Only the lowered sizes are recorded, in order; the starting size is not.
        if (tried)
            *tried << size;
    }
    return size;
}

// For size 31, font F and tried {31}, the line is "31 Found Monospace Font: F 31" plus a line
// feed, encoded as UTF-8.
QByteArray FontLine(qint32 size, const QString &font, const QList<qint32> &tried)
{
    QString line = QString::number(size) + QStringLiteral(" Found Monospace Font: ") + font;
    for (qint32 s : tried)
        line += QLatin1Char(' ') + QString::number(s);
    return (line + QLatin1Char('\n')).toUtf8();
}

// These globals start at the same defaults as the ConfigValues fields of the same names.
qint32 DisplaysFontSize = DefaultDisplaysFontSize;
bool EnableSearchPSU = true, EnableComm = true, EnableAllowFirewall = true;
