// Number texts: parsing against strtod/strtoll, formatting against snprintf,
// rounding against nearbyint, and "%.17g" text back to the same double.
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fuzzcheck.h"
#include "numtext.h"

namespace {

void CheckParse(const QString &text)
{
    double ours = 0, ref = 0;
    const bool ok = TryParseDouble(text, ours);
    const bool refOk = RefDouble(text, ref);
    FUZZ_CHECK(ok == refOk, Shown(text));
    if (ok) {
        FUZZ_CHECK(std::isfinite(ours), Shown(text));
        FUZZ_CHECK(ours == ref && std::signbit(ours) == std::signbit(ref),
                   Shown(text) + QStringLiteral(" gave ") + Num(ours) + QStringLiteral(", strtod ") + Num(ref));
    }
    FUZZ_CHECK(ParseDoubleOr(text, 7.5) == (ok ? ours : 7.5), Shown(text));

    qint64 i = 0;
    long long refI = 0;
    const bool iok = TryParseInt(text, i);
    FUZZ_CHECK(iok == RefInt(text, refI), Shown(text));
    FUZZ_CHECK(!iok || i == refI, Shown(text) + QStringLiteral(" gave ") + QString::number(i));
}

// printf of one value into a string, as large as it needs.
std::string CFormat(const char *fmt, double v)
{
    std::vector<char> buf(64);
    int n = std::snprintf(buf.data(), buf.size(), fmt, v);
    if (n >= int(buf.size())) {
        buf.resize(size_t(n) + 1);
        n = std::snprintf(buf.data(), buf.size(), fmt, v);
    }
    return n < 0 ? std::string() : std::string(buf.data(), size_t(n));
}

void CheckFormat(FuzzInput &in, double v)
{
    // A format of the documented kind, compared with the C library.
    static const char convs[] = "fFeEgG";
    static const char flags[] = "-+ 0#";
    std::string fmt = "<%";
    const uint8_t f = in.byte();
    for (int i = 0; i < 5; ++i) {
        if (f & (1 << i))
            fmt += flags[i];
    }
    const uint8_t w = in.byte();
    if (w & 0x80)
        fmt += std::to_string(w & 0x3F);
    const uint8_t p = in.byte();
    if (p & 0x80)
        fmt += "." + std::to_string(p & 0x3F);
    if (f & 0x20)
        fmt += 'l';
    fmt += convs[in.byte() % 6];
    fmt += ">%%";
    const QString ours = FormatPrintf(fmt.c_str(), v);
    const QString ref = QString::fromLatin1(CFormat(fmt.c_str(), v).c_str());
    FUZZ_CHECK(ours == ref, QString::fromLatin1(fmt.c_str()) + QStringLiteral(" of ") + Num(v)
                                + QStringLiteral(": ") + ours + QStringLiteral(" / printf ") + ref);

    const int decimals = int(in.byte() % 80) - 8;
    const QString fixed = FormatFixed(v, decimals);
    const QString refFixed = QString::fromLatin1(CFormat(("%." + std::to_string(decimals < 0 ? 6 : decimals) + "f").c_str(), v).c_str());
    FUZZ_CHECK(fixed == refFixed, Num(v) + QStringLiteral(" with ") + QString::number(decimals)
                                      + QStringLiteral(": ") + fixed + QStringLiteral(" / ") + refFixed);
}

void CheckRoundTrip(double v)
{
    if (!std::isfinite(v))
        return;
    const QString text = FormatPrintf("%.17g", v);
    double back = 0;
    FUZZ_CHECK(TryParseDouble(text, back) && back == v, Num(v) + QStringLiteral(" as ") + text);
    double fromFixed = 0;
    FUZZ_CHECK(TryParseDouble(FormatFixed(v, 3), fromFixed), Num(v));
}

void CheckRound(double v)
{
    const qint64 r = Round(v);
    if (std::isnan(v)) {
        FUZZ_CHECK(r == 0, Num(v));
    } else if (v >= 9223372036854775808.0 || v < -9223372036854775808.0) {
        FUZZ_CHECK(r == (v > 0 ? INT64_MAX : INT64_MIN), Num(v));
    } else {
        // The default rounding mode is to nearest, ties to even.
        FUZZ_CHECK(r == qint64(std::nearbyint(v)), Num(v) + QStringLiteral(" gave ") + QString::number(r));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    if (mode % 3 == 0) {
        // A text: parsed, and what it parses to formatted again.
        const QString text = QString::fromUtf8(in.rest());
        CheckParse(text);
        double v = 0;
        if (TryParseDouble(text, v)) {
            CheckRoundTrip(v);
            CheckRound(v);
        }
    } else if (mode % 3 == 1) {
        // Any double, nan and inf included.
        const double v = in.bits();
        CheckFormat(in, v);
        CheckRoundTrip(v);
        CheckRound(v);
    } else {
        // A format of any shape must never read or write out of bounds.
        const QByteArray fmt = in.rest();
        FormatPrintf(fmt.constData(), 1.25);
        FormatPrintf(fmt.constData(), -std::nan(""));
    }
    return 0;
}
