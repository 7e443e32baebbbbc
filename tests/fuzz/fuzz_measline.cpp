// The lines of the measurement file and the program log: whatever the unit
// measured, a record is one line of its tab-separated fields, and a reader
// gets the values back within the decimals written. The unit's serial number
// as a folder name never leads out of the measurement folder.
#include <QStringList>
#include <cmath>

#include "fuzzcheck.h"
#include "measrecording.h"
#include "programlog.h"
#include "statistics.h"

namespace {

// A reading as the poll gives it: any finite value.
double Reading(FuzzInput &in)
{
    const double v = in.bits();
    return std::isfinite(v) ? v : 0.0;
}

// A time the program's clock can give: 1900 to 9999.
double Clock(FuzzInput &in)
{
    return 10.5 + double(in.u32()) / 4294967296.0 * 2958000.0;
}

void CheckField(const QString &field, double value, int decimals, const QString &shown)
{
    double back = 0;
    FUZZ_CHECK(RefDouble(field, back), shown + QStringLiteral(" field ") + Shown(field));
    const double step = 0.5 * std::pow(10.0, -decimals);
    FUZZ_CHECK(std::fabs(back - value) <= step * (1 + 1e-9) + std::fabs(value) * 1e-15,
               shown + QStringLiteral(" field ") + Shown(field) + QStringLiteral(" value ") + Num(value));
}

// A whole line: one line end, at its end, and the given number of fields.
QStringList Fields(const QByteArray &line, int count, const QString &shown)
{
    FUZZ_CHECK(line.endsWith('\n') && line.count('\n') == 1 && !line.contains('\r'), shown);
    const QStringList f = QString::fromLatin1(line.left(line.size() - 1)).split(QLatin1Char('\t'));
    FUZZ_CHECK(f.size() == count, shown + QLatin1Char(' ') + Shown(QString::fromLatin1(line)));
    return f;
}

void CheckRecord(FuzzInput &in)
{
    MeasRecord r;
    r.Time = Clock(in);
    r.Flags = qint32(in.u32());
    r.Volt = Reading(in);
    r.Amp = Reading(in);
    const QString shown = Num(r.Volt) + QLatin1Char(' ') + Num(r.Amp);
    const QStringList f = Fields(MeasurementLine(r), 4, shown);
    CheckField(f.at(1), r.Volt, 3, shown);
    CheckField(f.at(2), r.Amp, 3, shown);
    FUZZ_CHECK(f.at(3) == QString::number(quint32(r.Flags)), shown);
    FUZZ_CHECK(f.at(0) == DefaultDateTimeText(r.Time), shown);

    MeasRecord unfilled = r;
    unfilled.Time = double(in.byte() % 11);
    FUZZ_CHECK(MeasurementLine(unfilled).isEmpty(), shown);
}

void CheckLogLine(FuzzInput &in)
{
    TLogIntervalStats s;
    const int n = in.byte() % 6;
    for (int i = 0; i < n; ++i) {
        // Readings a poll can give, kept where their sums stay finite.
        const double v = std::fmod(Reading(in), 1e12), a = std::fmod(Reading(in), 1e12);
        s.Add(v, a);
    }
    const qint32 flag = qint32(in.u32());
    const double now = Clock(in);
    const QString shown = QStringLiteral("%1 readings").arg(n);
    const QStringList f = Fields(ProgramLogLine(now, s, flag), 8, shown);
    const double meanV = s.LogCount > 0 ? s.LogVSum / double(s.LogCount) : 0.0;
    const double meanI = s.LogCount > 0 ? s.LogISum / double(s.LogCount) : 0.0;
    const double values[] = {s.LogVMax, meanV, s.LogVMin, s.LogIMax, meanI, s.LogIMin};
    for (int i = 0; i < 6; ++i)
        CheckField(f.at(i + 1), values[i], 2, shown);
    bool ok = false;
    FUZZ_CHECK(f.at(7).toUInt(&ok, 16) == quint32(flag) && ok && f.at(7) == f.at(7).toUpper(), shown);
}

void CheckSerialFolder(const QByteArray &bytes)
{
    const QString serial = QString::fromUtf8(bytes);
    const QString folder = SafeSerialFolder(serial);
    const QString shown = Shown(serial);
    FUZZ_CHECK(folder.size() <= 64, shown);
    bool dotsOnly = true;
    for (const QChar c : folder) {
        const ushort u = c.unicode();
        FUZZ_CHECK((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                       || u == '_' || u == '.',
                   shown);
        dotsOnly = dotsOnly && u == '.';
    }
    FUZZ_CHECK(folder.isEmpty() || !dotsOnly, shown);
    const MeasurementTarget t = MeasurementTargetFor(QStringLiteral("/data/"), true, serial, 45000.25);
    const QString measured = QStringLiteral("/data/Measured/");
    FUZZ_CHECK(t.fileName.startsWith(measured), shown);
    const QStringList parts = t.fileName.mid(measured.size()).split(QLatin1Char('/'));
    FUZZ_CHECK(parts.size() == (folder.isEmpty() ? 1 : 2), shown);
    for (const QString &p : parts)
        FUZZ_CHECK(!p.isEmpty() && p != QLatin1String(".") && p != QLatin1String(".."), shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    switch (in.byte() % 3) {
    case 0:
        CheckRecord(in);
        break;
    case 1:
        CheckLogLine(in);
        break;
    default:
        CheckSerialFolder(in.rest());
        break;
    }
    return 0;
}
