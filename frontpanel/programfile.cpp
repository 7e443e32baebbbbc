#include "programfile.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

#include "inifile.h"
#include "numtext.h"
#include "textutilu.h"

namespace {

const QString Timing = QStringLiteral("Timing");
const QString Curve = QStringLiteral("Curve");

QString Key(const char *name, int n)
{
    return QLatin1String(name) + IntToThreeDigits(quint16(n));
}

// An integer key, read as stored: missing or empty gives def silently; text
// that is not a 32-bit integer gives def and a problem line.
qint32 ReadStored(const IniFile &ini, const QString &section, const QString &key, qint32 def, QStringList *problems)
{
    const QString text = ini.readString(section, key);
    if (text.isEmpty())
        return def;
    qint32 v;
    if (!ParseIniInteger(text, v)) {
        if (problems)
            problems->append(QStringLiteral("[%1] %2=%3").arg(section, key, text.left(40)));
        return def;
    }
    return v;
}

// A set-point is written as its thousandths in 32 bits; beyond them (or not
// a number) it would be written clamped and load back as another value.
bool FitsThousandths(double value)
{
    if (std::isnan(value))
        return false;
    const qint64 r = Round(value * 1000.0);
    return r >= std::numeric_limits<qint32>::min() && r <= std::numeric_limits<qint32>::max();
}

QString OutOfRange(const QString &what, double value)
{
    return QStringLiteral("%1: %2 is out of range (%3 .. %4)")
        .arg(what, QString::number(value, 'g', 12),
             QString::number(FromThousandths(std::numeric_limits<qint32>::min()), 'f', 3),
             QString::number(FromThousandths(std::numeric_limits<qint32>::max()), 'f', 3));
}

} // namespace

void ReadProgramSections(const IniFile &ini, ProgramData &program, QStringList *problems)
{
    for (int k = 1; k <= ProgramChannels; ++k) {
        // Only the five stored values: the run time a channel has used
        // belongs to the clock and goes only with a restart.
        ChannelRecord &c = program.Channels[size_t(k - 1)];
        c.OnTime = ReadStored(ini, Timing, Key("On", k), -1, problems);
        c.OffTime = ReadStored(ini, Timing, Key("Off", k), -1, problems);
        c.Blink = ReadStored(ini, Timing, Key("Blink", k), -1, problems);
        c.Total = ReadStored(ini, Timing, Key("Runtime", k), -1, problems);
        c.Active = ini.readBool(Timing, Key("Active", k), false);
    }

    std::vector<CurveStepRecord> steps(static_cast<size_t>(MaxCurveSteps));
    int last = 0;
    for (int j = 1; j <= MaxCurveSteps; ++j) {
        CurveStepRecord &s = steps[size_t(j - 1)];
        if (size_t(j) <= program.Steps.size())
            s.Remain = program.Steps[size_t(j - 1)].Remain;
        s.Duration = ReadStored(ini, Curve, Key("Duration", j), -1, problems);
        s.Volt = FromThousandths(ReadStored(ini, Curve, Key("Volt", j), -1, problems));
        s.Amp = FromThousandths(ReadStored(ini, Curve, Key("Ampe", j), -1, problems));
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
    // Times and blink values are 32-bit integers and always load back as written.
    const int n = std::min(int(program.Steps.size()), MaxCurveSteps);
    for (int j = 1; j <= n; ++j) {
        const CurveStepRecord &s = program.Steps[size_t(j - 1)];
        const QString step = QStringLiteral("step %1 ").arg(j);
        if (!FitsThousandths(s.Volt))
            return OutOfRange(step + QStringLiteral("V"), s.Volt);
        if (!FitsThousandths(s.Amp))
            return OutOfRange(step + QStringLiteral("A"), s.Amp);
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
