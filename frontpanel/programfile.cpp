#include "programfile.h"

#include <QFileInfo>

#include <cmath>

#include "inifile.h"
#include "textutilu.h"

namespace {

const QString Timing = QStringLiteral("Timing");
const QString Curve = QStringLiteral("Curve");

QString Key(const char *name, int n)
{
    return QLatin1String(name) + IntToThreeDigits(quint16(n));
}

// An integer key: missing or empty gives def silently; text that is not an
// integer, or a value outside [min, max], gives def and a problem line.
qint32 ReadChecked(const IniFile &ini, const QString &section, const QString &key, qint32 def,
                   qint64 min, qint64 max, QStringList *problems)
{
    const QString text = ini.readString(section, key);
    if (text.isEmpty())
        return def;
    qint32 v;
    if (!ParseIniInteger(text, v) || v < min || v > max) {
        if (problems)
            problems->append(QStringLiteral("[%1] %2=%3").arg(section, key, text.left(40)));
        return def;
    }
    return v;
}

constexpr qint64 I32Max = 2147483647;

// What the reader takes; the save checks against the same bounds.
constexpr qint64 MinTime = -1;   // the value of an unset time; below it has no meaning
constexpr qint64 MinVoltMilli = -1;
constexpr qint64 MinAmpMilli = -MaxFileSetpointMilli;

QString OutOfRange(const QString &what, double value, qint64 minMilli)
{
    return QStringLiteral("%1: %2 is out of range (%3 .. %4)")
        .arg(what, QString::number(value, 'g', 12), QString::number(minMilli * 0.001),
             QString::number(MaxFileSetpointMilli / 1000));
}

} // namespace

void ReadProgramSections(const IniFile &ini, ProgramData &program, QStringList *problems)
{
    for (int k = 1; k <= ProgramChannels; ++k) {
        // Only the five stored values: the run time a channel has used
        // belongs to the clock and goes only with a restart.
        ChannelRecord &c = program.Channels[size_t(k - 1)];
        c.OnTime = ReadChecked(ini, Timing, Key("On", k), -1, MinTime, I32Max, problems);
        c.OffTime = ReadChecked(ini, Timing, Key("Off", k), -1, MinTime, I32Max, problems);
        c.Blink = ReadChecked(ini, Timing, Key("Blink", k), -1, -I32Max - 1, I32Max, problems);
        c.Total = ReadChecked(ini, Timing, Key("Runtime", k), -1, MinTime, I32Max, problems);
        c.Active = ini.readBool(Timing, Key("Active", k), false);
    }

    std::vector<CurveStepRecord> steps(static_cast<size_t>(MaxCurveSteps));
    int last = 0;
    for (int j = 1; j <= MaxCurveSteps; ++j) {
        CurveStepRecord &s = steps[size_t(j - 1)];
        if (size_t(j) <= program.Steps.size())
            s.Remain = program.Steps[size_t(j - 1)].Remain;
        s.Duration = ReadChecked(ini, Curve, Key("Duration", j), -1, MinTime, I32Max, problems);
        s.Volt = ReadChecked(ini, Curve, Key("Volt", j), -1, MinVoltMilli, MaxFileSetpointMilli, problems) * 0.001;
        s.Amp = ReadChecked(ini, Curve, Key("Ampe", j), -1, MinAmpMilli, MaxFileSetpointMilli, problems) * 0.001;
        if (s.Duration >= 0)
            last = j;
    }
    if (last == 0)
        last = 2;
    steps.resize(size_t(last));
    program.Steps = std::move(steps);
}

QString ProgramStoreProblem(const ProgramData &program)
{
    const QString badTime = QStringLiteral("%1: not a valid duration");
    for (int k = 1; k <= ProgramChannels; ++k) {
        const ChannelRecord &c = program.Channels[size_t(k - 1)];
        const QString ch = QStringLiteral("channel %1 ").arg(k);
        if (c.OnTime < MinTime)
            return badTime.arg(ch + QStringLiteral("ON"));
        if (c.OffTime < MinTime)
            return badTime.arg(ch + QStringLiteral("OFF"));
        if (c.Total < MinTime)
            return badTime.arg(ch + QStringLiteral("Total"));
    }
    const int n = std::min(int(program.Steps.size()), MaxCurveSteps);
    for (int j = 1; j <= n; ++j) {
        const CurveStepRecord &s = program.Steps[size_t(j - 1)];
        const QString step = QStringLiteral("step %1 ").arg(j);
        if (s.Duration < MinTime)
            return badTime.arg(step + QStringLiteral("Duration"));
        // Judged on the thousandths written, as the reader sees them (nan would be written as 0).
        const qint64 v = ToThousandths(s.Volt);
        if (std::isnan(s.Volt) || v < MinVoltMilli || v > MaxFileSetpointMilli)
            return OutOfRange(step + QStringLiteral("V"), s.Volt, MinVoltMilli);
        const qint64 a = ToThousandths(s.Amp);
        if (std::isnan(s.Amp) || a < MinAmpMilli || a > MaxFileSetpointMilli)
            return OutOfRange(step + QStringLiteral("A"), s.Amp, MinAmpMilli);
    }
    return QString();
}

void WriteProgramSections(IniFile &ini, const ProgramData &program)
{
    for (int k = 1; k <= ProgramChannels; ++k) {
        const ChannelRecord &c = program.Channels[size_t(k - 1)];
        ini.writeInt(Timing, Key("On", k), c.OnTime);
        ini.writeInt(Timing, Key("Off", k), c.OffTime);
        ini.writeInt(Timing, Key("Blink", k), c.Blink);
        ini.writeInt(Timing, Key("Runtime", k), c.Total);
        ini.writeBool(Timing, Key("Active", k), c.Active);
    }
    ini.eraseSection(Curve);
    const int n = std::min(int(program.Steps.size()), MaxCurveSteps);
    for (int j = 1; j <= n; ++j) {
        const CurveStepRecord &s = program.Steps[size_t(j - 1)];
        ini.writeInt(Curve, Key("Duration", j), s.Duration);
        ini.writeThousandths(Curve, Key("Volt", j), s.Volt);
        ini.writeThousandths(Curve, Key("Ampe", j), s.Amp);
    }
}

bool LoadProgramFile(const QString &path, ProgramData &program, QStringList *problems, QString *error)
{
    IniFile ini;
    QString err;
    switch (ini.load(path, &err)) {
    case IniFile::LoadResult::Failed:
        if (error)
            *error = err;
        return false;
    case IniFile::LoadResult::Missing:
        if (error)
            *error = QStringLiteral("File not found: %1").arg(path);
        return false;
    case IniFile::LoadResult::Loaded:
        break;
    }
    ReadProgramSections(ini, program, problems);
    if (problems && !ini.hasSection(Curve))
        problems->append(QStringLiteral("no [Curve] section"));
    if (problems && !ini.hasSection(Timing))
        problems->append(QStringLiteral("no [Timing] section"));
    return true;
}

bool SaveProgramFile(const QString &path, const ProgramData &program, QString *error)
{
    // A value the reader would replace by its default is not written at all:
    // the file would load back as a different program.
    const QString problem = ProgramStoreProblem(program);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    IniFile ini;
    QString err;
    if (ini.load(path, &err) == IniFile::LoadResult::Failed) {
        // Writing over a file that could not be read would lose its other sections.
        if (error)
            *error = err;
        return false;
    }
    WriteProgramSections(ini, program);
    return ini.save(path, error);
}

QString ProgramFileNameFor(const QString &chosen)
{
    if (chosen.endsWith(QStringLiteral(".time"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".time");
}
