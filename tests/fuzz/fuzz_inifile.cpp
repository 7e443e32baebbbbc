// The INI layer and the configuration file. Any bytes load; what loaded is
// saved and loaded again with the same sections, keys and values; the
// configuration read from it, written back into the same document and read
// again gives the same values, and every key it does not own stays as it was.
// A second mode writes made-up values and reads them back.
#include <QSet>
#include <QStringList>
#include <cmath>

#include "configfile.h"
#include "fuzzcheck.h"
#include "inifile.h"

namespace {

const QString Font = QStringLiteral("Fuzz Mono");

QString Entry(const QString &section, const QString &key)
{
    return QLatin1Char('[') + section + QStringLiteral("] ") + key;
}

// Every section, key and value of a document, in order; the nameless
// section first, where it is written.
QStringList Contents(const IniFile &ini)
{
    QStringList out;
    QStringList sections = ini.sections();
    if (sections.removeAll(QString()) > 0)
        sections.prepend(QString());
    for (const QString &s : sections) {
        // Keys before any section are under the nameless one, which has no
        // line of its own: without keys it is not written.
        if (s.isEmpty() && ini.keys(s).isEmpty())
            continue;
        out << QLatin1Char('[') + s + QLatin1Char(']');
        for (const QString &k : ini.keys(s))
            out << k + QLatin1Char('=') + ini.readString(s, k);
    }
    return out;
}

// The first field in which two configurations differ, empty when none.
QString Difference(const ConfigValues &a, const ConfigValues &b)
{
#define SAME(f)                  \
    if (!(a.f == b.f))           \
        return QStringLiteral(#f);
    SAME(Address) SAME(Port) SAME(ResetOnConnect) SAME(StopSequenceAtDisconnect) SAME(DoDiscoveryAfterShow)
    SAME(RestartProgramAtEnd) SAME(FastMode) SAME(CurrentFilter) SAME(ConnectAutomatically) SAME(GetWebStatus)
    SAME(WebPort) SAME(PUD2Title) SAME(SaveMeasEvery) SAME(GraphAddEvery) SAME(DiscoveryTarget)
    SAME(DhcpConfigCode) SAME(OutputCheck) SAME(CheckRES) SAME(CheckPOW) SAME(CheckVOLT) SAME(CheckAMP)
    SAME(MeasDelay) SAME(ResMIN) SAME(ResMAX) SAME(PowMIN) SAME(PowMAX) SAME(VoltMIN) SAME(VoltMAX)
    SAME(AmpMIN) SAME(AmpMAX) SAME(SetVolt) SAME(SetAMP) SAME(TaskbarVAW) SAME(OnOutClearStat)
    SAME(LessDigits) SAME(DirForSN) SAME(EnableSearchPSU) SAME(EnableComm) SAME(EnableAllowFirewall)
    SAME(DisableColorBySN) SAME(WideWindow) SAME(DefaultWatt) SAME(DefNegWatt) SAME(DefNegAmp)
    SAME(DisplaysFontSize) SAME(MonospaceFont) SAME(InitStrings) SAME(MacroCaptions) SAME(MacroCommands)
#undef SAME
    return QString();
}

void CheckBounds(const ConfigValues &v, const QString &shown)
{
    FUZZ_CHECK(v.MeasDelay >= MinMeasDelay && v.MeasDelay <= MaxMeasDelay, shown);
    FUZZ_CHECK(v.DisplaysFontSize >= 1 && v.DisplaysFontSize <= MaxDisplaysFontSize, shown);
    for (double q : {v.ResMIN, v.ResMAX, v.PowMIN, v.PowMAX, v.VoltMIN, v.VoltMAX, v.AmpMIN, v.AmpMAX,
                     v.SetVolt, v.SetAMP, v.DefaultWatt, v.DefNegWatt, v.DefNegAmp})
        FUZZ_CHECK(std::isfinite(q), shown);
}

// The keys WriteConfig writes, as "[Section] Key" in lower case (the file
// compares names without regard to case).
QSet<QString> OwnedKeys()
{
    IniFile ini;
    WriteConfig(ini, ConfigValues());
    QSet<QString> out;
    for (const QString &s : ini.sections())
        for (const QString &k : ini.keys(s))
            out.insert(Entry(s, k).toLower());
    return out;
}

void CheckLoaded(const QByteArray &bytes)
{
    const QString shown = Shown(QString::fromLatin1(bytes.left(400)));
    IniFile ini;
    ini.loadData(bytes);
    const QStringList before = Contents(ini);

    // Saved and loaded again: the same document.
    IniFile again;
    again.loadData(ini.data());
    const QStringList after = Contents(again);
    FUZZ_CHECK(after == before, shown + QStringLiteral("\n  before ") + Shown(before.join(QLatin1Char('|')))
                                    + QStringLiteral("\n  after  ") + Shown(after.join(QLatin1Char('|'))));

    // The configuration written back into the file it came from.
    const ConfigValues read = ReadConfig(ini, Font);
    CheckBounds(read, shown);
    WriteConfig(ini, read);
    IniFile saved;
    saved.loadData(ini.data());
    const ConfigValues reread = ReadConfig(saved, Font);
    const QString diff = Difference(read, reread);
    FUZZ_CHECK(diff.isEmpty(), shown + QStringLiteral(" field ") + diff);

    // Keys the configuration does not own keep their values.
    static const QSet<QString> owned = OwnedKeys();
    IniFile original;
    original.loadData(bytes);
    for (const QString &s : original.sections()) {
        for (const QString &k : original.keys(s)) {
            // Names that are not UTF-8 are kept but cannot be asked for.
            if (owned.contains(Entry(s, k).toLower()) || !original.hasKey(s, k))
                continue;
            FUZZ_CHECK(saved.hasKey(s, k) && saved.readString(s, k) == original.readString(s, k),
                       shown + QStringLiteral(" lost ") + Shown(Entry(s, k)));
        }
    }
}

// A value as it comes back from the file: one line, no blanks around it.
QString Stored(const QString &value)
{
    QString v = value;
    for (QChar &c : v) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    }
    int from = 0, to = v.size();
    auto blank = [&v](int i) { return v[i] == QLatin1Char(' ') || v[i] == QLatin1Char('\t'); };
    while (from < to && blank(from))
        ++from;
    while (to > from && blank(to - 1))
        --to;
    // A leading byte order mark goes, with the blanks behind it.
    while (from < to && v[from] == QChar(0xFEFF)) {
        ++from;
        while (from < to && blank(from))
            ++from;
    }
    return v.mid(from, to - from);
}

QString TextFrom(FuzzInput &in)
{
    return QString::fromUtf8(in.bytes(in.byte() % 48));
}

double QuantityFrom(FuzzInput &in)
{
    const double v = in.bits();
    return std::isfinite(v) ? v : 0.0;
}

// Made-up values written and read back.
void CheckWritten(FuzzInput &in)
{
    ConfigValues v;
    v.Address = TextFrom(in);
    v.Port = TextFrom(in);
    v.WebPort = TextFrom(in);
    v.MonospaceFont = TextFrom(in);
    for (QString &s : v.InitStrings)
        s = TextFrom(in);
    for (int j = 1; j <= 12; ++j) {
        v.MacroCaptions[size_t(j)] = TextFrom(in);
        v.MacroCommands[size_t(j)] = TextFrom(in);
    }
    const uint32_t flags = in.u32();
    v.FastMode = flags & 1;
    v.ResetOnConnect = flags & 2;
    v.CheckRES = flags & 4;
    v.WideWindow = flags & 8;
    v.SaveMeasEvery = qint32(in.u32());
    v.GraphAddEvery = qint32(in.u32());
    v.MeasDelay = qint32(in.u32());
    v.DisplaysFontSize = qint32(in.u32());
    v.ResMIN = QuantityFrom(in);
    v.SetVolt = QuantityFrom(in);
    v.DefNegAmp = QuantityFrom(in);

    IniFile ini;
    WriteConfig(ini, v);
    IniFile loaded;
    loaded.loadData(ini.data());
    const ConfigValues r = ReadConfig(loaded, Font);
    const ConfigValues d;
    const QString shown = Shown(v.Address + QLatin1Char('|') + v.Port + QLatin1Char('|') + v.MacroCommands[1]);
    auto text = [](const QString &written, const QString &def) {
        const QString s = Stored(written);
        return s.isEmpty() ? def : s;
    };
    FUZZ_CHECK(r.Address == text(v.Address, d.Address), shown + QStringLiteral(" read ") + Shown(r.Address));
    FUZZ_CHECK(r.Port == text(v.Port, d.Port), shown);
    FUZZ_CHECK(r.WebPort == text(v.WebPort, d.WebPort), shown);
    FUZZ_CHECK(r.MonospaceFont == text(v.MonospaceFont, Font), shown);
    for (size_t k = 0; k < 6; ++k)
        FUZZ_CHECK(r.InitStrings[k] == text(v.InitStrings[k], d.InitStrings[k]), shown);
    for (size_t j = 1; j <= 12; ++j) {
        if (j == 3 && Stored(v.MacroCaptions[j]).isEmpty() && Stored(v.MacroCommands[j]).isEmpty())
            continue;
        FUZZ_CHECK(r.MacroCaptions[j] == Stored(v.MacroCaptions[j]), shown);
        FUZZ_CHECK(r.MacroCommands[j] == Stored(v.MacroCommands[j]), shown);
    }
    FUZZ_CHECK(r.FastMode == v.FastMode && r.ResetOnConnect == v.ResetOnConnect && r.CheckRES == v.CheckRES
                   && r.WideWindow == v.WideWindow,
               shown);
    FUZZ_CHECK(r.SaveMeasEvery == v.SaveMeasEvery && r.GraphAddEvery == v.GraphAddEvery, shown);
    FUZZ_CHECK(r.MeasDelay == qBound(MinMeasDelay, v.MeasDelay, MaxMeasDelay), shown);
    const qint32 font = v.DisplaysFontSize >= 1 && v.DisplaysFontSize <= MaxDisplaysFontSize
        ? v.DisplaysFontSize
        : DefaultDisplaysFontSize;
    FUZZ_CHECK(r.DisplaysFontSize == font, shown);
    for (const auto &q : {std::make_pair(v.ResMIN, r.ResMIN), std::make_pair(v.SetVolt, r.SetVolt),
                          std::make_pair(v.DefNegAmp, r.DefNegAmp)})
        FUZZ_CHECK(q.second == FromThousandths(ToThousandths(q.first)),
                   Num(q.first) + QStringLiteral(" read ") + Num(q.second));
    // And once more: what was read is written and read unchanged.
    IniFile second;
    WriteConfig(second, r);
    IniFile third;
    third.loadData(second.data());
    const QString diff = Difference(r, ReadConfig(third, Font));
    FUZZ_CHECK(diff.isEmpty(), shown + QStringLiteral(" field ") + diff);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    if (in.byte() == 'W') {
        CheckWritten(in);
        return 0;
    }
    CheckLoaded(in.rest());
    return 0;
}
