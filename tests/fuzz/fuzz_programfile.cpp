// Program files: whatever a file holds, the program read from it keeps its
// values within their bounds, and written and read again it is the same
// program. Made-up programs of any 32-bit values written and read back return
// as they were.
#include <QStringList>
#include <cmath>
#include <limits>

#include "fuzzcheck.h"
#include "inifile.h"
#include "programfile.h"

namespace {

QString Difference(const ProgramData &a, const ProgramData &b)
{
    for (int k = 0; k < ProgramChannels; ++k) {
        const ChannelRecord &x = a.Channels[size_t(k)], &y = b.Channels[size_t(k)];
        if (x.OnTime != y.OnTime || x.OffTime != y.OffTime || x.Blink != y.Blink || x.Total != y.Total
            || x.Active != y.Active)
            return QStringLiteral("channel %1").arg(k + 1);
    }
    if (a.Steps.size() != b.Steps.size())
        return QStringLiteral("steps %1 / %2").arg(a.Steps.size()).arg(b.Steps.size());
    for (size_t j = 0; j < a.Steps.size(); ++j) {
        const CurveStepRecord &x = a.Steps[j], &y = b.Steps[j];
        if (x.Duration != y.Duration || x.Volt != y.Volt || x.Amp != y.Amp)
            return QStringLiteral("step %1: %2 %3 %4 / %5 %6 %7")
                .arg(j + 1)
                .arg(x.Duration)
                .arg(Num(x.Volt), Num(x.Amp))
                .arg(y.Duration)
                .arg(Num(y.Volt), Num(y.Amp));
    }
    return QString();
}

// Times are any 32-bit value; a set-point is a 32-bit count of thousandths.
void CheckBounds(const ProgramData &p, const QString &shown)
{
    FUZZ_CHECK(!p.Steps.empty() && int(p.Steps.size()) <= MaxCurveSteps, shown);
    const double lo = std::numeric_limits<qint32>::min() * 0.001, hi = std::numeric_limits<qint32>::max() * 0.001;
    for (const CurveStepRecord &s : p.Steps) {
        FUZZ_CHECK(std::isfinite(s.Volt) && s.Volt >= lo && s.Volt <= hi, shown + QLatin1Char(' ') + Num(s.Volt));
        FUZZ_CHECK(std::isfinite(s.Amp) && s.Amp >= lo && s.Amp <= hi, shown + QLatin1Char(' ') + Num(s.Amp));
    }
}

ProgramData ReadBack(const IniFile &written)
{
    IniFile loaded;
    loaded.loadData(written.data());
    ProgramData p;
    ReadProgramSections(loaded, p);
    return p;
}

void CheckFile(const QByteArray &bytes)
{
    const QString shown = Shown(QString::fromLatin1(bytes.left(400)));
    IniFile ini;
    ini.loadData(bytes);
    ProgramData read;
    QStringList problems;
    ReadProgramSections(ini, read, &problems);
    CheckBounds(read, shown);

    // Saved into the same document: the same program, other sections kept.
    WriteProgramSections(ini, read);
    const ProgramData again = ReadBack(ini);
    const QString diff = Difference(read, again);
    FUZZ_CHECK(diff.isEmpty(), shown + QLatin1Char(' ') + diff);
    IniFile original, saved;
    original.loadData(bytes);
    saved.loadData(ini.data());
    for (const QString &s : original.sections()) {
        if (s.compare(QLatin1String("Timing"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("Curve"), Qt::CaseInsensitive) == 0)
            continue;
        for (const QString &k : original.keys(s)) {
            if (!original.hasKey(s, k))
                continue;   // a name that is not UTF-8: kept, but it cannot be asked for
            FUZZ_CHECK(saved.readString(s, k) == original.readString(s, k), shown + QStringLiteral(" lost ") + s + k);
        }
    }
}

// Any program the file can hold, written and read back.
void CheckWritten(FuzzInput &in)
{
    ProgramData p;
    for (ChannelRecord &c : p.Channels) {
        c.OnTime = qint32(in.u32());
        c.OffTime = qint32(in.u32());
        c.Blink = qint32(in.u32());
        c.Total = qint32(in.u32());
        c.Active = in.flag();
    }
    const int n = 1 + in.byte() % 40;
    for (int j = 0; j < n; ++j) {
        CurveStepRecord s;
        s.Duration = qint32(in.u32());
        if (j == n - 1 && s.Duration < 0)
            s.Duration = 0;   // the last step counts the steps
        s.Volt = double(qint32(in.u32())) * 0.001;
        s.Amp = double(qint32(in.u32())) * 0.001;
        p.Steps.push_back(s);
    }
    FUZZ_CHECK(ProgramStoreProblem(p).isEmpty(), ProgramStoreProblem(p));
    IniFile ini;
    WriteProgramSections(ini, p);
    const ProgramData r = ReadBack(ini);
    const QString diff = Difference(p, r);
    FUZZ_CHECK(diff.isEmpty(), diff);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    if (in.byte() == 'W') {
        CheckWritten(in);
        return 0;
    }
    CheckFile(in.rest());
    return 0;
}
