// Duration texts and macro escapes: results stay in range, characters other
// than digits and unit letters never change a result, and written durations
// read back.
#include <limits>

#include "durationu.h"
#include "fuzzcheck.h"

namespace {

// This accepts ASCII digits and the ten unit letters in either case. The u != 0 test is needed
// because strchr also finds the string's closing NUL, so a NUL character would otherwise count.
bool Counts(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u < 128 && u != 0 && std::strchr("wdhmsWDHMS", char(u)));
}

void CheckText(const QString &text)
{
    const qint32 v = ParseDuration(text);
    // A result is either -3 or non-negative. The round trip below expects -3 when the total passes
    // the qint32 maximum.
    FUZZ_CHECK(v == -3 || v >= 0, Shown(text) + QStringLiteral(" gave ") + QString::number(v));
    QString kept;
    for (const QChar c : text) {
        if (Counts(c))
            kept += c;
    }
    // Removing every character that does not count must leave the result as it was. For example,
    // "1h 30m" and "1h30m" must agree.
    FUZZ_CHECK(ParseDuration(kept) == v, Shown(text) + QStringLiteral(" and ") + Shown(kept));

    const QString expanded = ExpandEscapes(text);
    // Text without a backslash must expand to itself, and no expansion may be more than twice as
    // long as its text.
    FUZZ_CHECK(text.contains(QLatin1Char('\\')) || expanded == text, Shown(text));
    FUZZ_CHECK(expanded.size() <= 2 * text.size(), Shown(text));
}

void CheckRoundTrip(FuzzInput &in)
{
    static const char units[] = "wdhms";
    static const qint64 weights[] = {604800, 86400, 3600, 60, 1};
    QString text;
    qint64 total = 0;
    // There are one to five groups, each a number below 100000 and a unit. The weights are seconds
    // per unit, so even 5 × 99999 weeks fits in qint64.
    const int groups = 1 + in.byte() % 5;
    for (int i = 0; i < groups; ++i) {
        const int unit = in.byte() % 5;
        const qint64 n = in.u32() % 100000;
        const uint8_t style = in.byte();
        text += QString::number(n);
        text += (style & 1) ? QChar(QLatin1Char(units[unit])).toUpper() : QChar(QLatin1Char(units[unit]));
        text += (style & 2) ? QStringLiteral(" ") : QString();
        total += n * weights[unit];
    }
    const qint32 got = ParseDuration(text);
    // "4000w" is 2419200000 seconds, which is above 2147483647, so -3 is expected.
    const qint32 expected = total > std::numeric_limits<qint32>::max() ? -3 : qint32(total);
    FUZZ_CHECK(got == expected, Shown(text) + QStringLiteral(" gave ") + QString::number(got));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    if (in.byte() == 1) {
        CheckRoundTrip(in);
        return 0;
    }
    CheckText(QString::fromUtf8(in.rest()));
    return 0;
}
