// The output check's "meas:volt?;meas:curr?" reply against limits from the
// input: the readings are what strtod makes of them, and the verdict follows.
#include <QStringList>
#include <cmath>

#include "fuzzcheck.h"
#include "globalsu.h"
#include "linkproto.h"

namespace {

// A kind of 0xFF returns raw double bits, which may be nan or inf. Otherwise the low 16 bits,
// taken as signed, are divided by 1 to 16: 0xFFFF with kind 3 gives -1/4 = -0.25.
double Bound(FuzzInput &in)
{
    // Small integers and fractions, negative ones too, sometimes nan or inf.
    const uint8_t kind = in.byte();
    if (kind == 0xFF)
        return in.bits();
    return double(int16_t(in.u32() & 0xFFFF)) / double(1 + (kind & 0x0F));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    OutputCheckBounds b;
    // The low four bits of this byte switch the resistance, power, voltage and current checks on.
    const uint8_t enabled = in.byte();
    b.checkRes = enabled & 1;
    b.checkPow = enabled & 2;
    b.checkVolt = enabled & 4;
    b.checkAmp = enabled & 8;
    b.resMin = Bound(in);
    b.resMax = Bound(in);
    b.powMin = Bound(in);
    b.powMax = Bound(in);
    b.voltMin = Bound(in);
    b.voltMax = Bound(in);
    b.ampMin = Bound(in);
    b.ampMax = Bound(in);

    const QString reply = ReplyText(in.rest());
    const QString shown = Shown(reply);
    const OutputCheckResult r = EvaluateOutputCheck(reply, b);
    FUZZ_CHECK(r.text.startsWith(QLatin1String("Output_check>  Volt: ")), shown + r.text);

    // The reply is split on ";". A reply with no ";" gets an empty current field, which is
    // unreadable.
    const QStringList f = (reply + QLatin1Char(';')).split(QLatin1Char(';'));
    double volt = 0, curr = 0;
    // A reading is readable only if both parts parse, neither equals NoValue, and the product is
    // finite. The quotient must also be finite unless the product is zero. So 1e200 and 1e200 is
    // unreadable, while 1 and 0 is readable.
    const bool readable = RefDouble(f.value(0), volt) && RefDouble(f.value(1), curr) && volt != NoValue
        && curr != NoValue && std::isfinite(volt * curr) && (volt * curr == 0 || std::isfinite(volt / curr));
    FUZZ_CHECK(r.validReading == readable, shown);
    if (!readable) {
        // An unreadable reply must fail, with zero power and resistance and " No reading! " in the
        // text.
        FUZZ_CHECK(!r.passed && r.power == 0 && r.resistance == 0, shown);
        FUZZ_CHECK(r.text.contains(QLatin1String(" No reading! ")), shown + r.text);
        return 0;
    }
    FUZZ_CHECK(r.voltage == volt && r.current == curr, shown);
    FUZZ_CHECK(std::isfinite(r.power) && std::isfinite(r.resistance), shown);
    // The limits are strict, so a value equal to a bound fails. A nan bound makes both comparisons
    // false, so an enabled check with that bound fails.
    const auto inside = [](bool on, double v, double lo, double hi) { return !on || (lo < v && v < hi); };
    const bool pass = inside(b.checkRes, r.resistance, b.resMin, b.resMax)
        && inside(b.checkPow, r.power, b.powMin, b.powMax) && inside(b.checkVolt, volt, b.voltMin, b.voltMax)
        && inside(b.checkAmp, curr, b.ampMin, b.ampMax);
    FUZZ_CHECK(r.passed == pass, shown + r.text);
    // A "!" appears in the text exactly when the check failed.
    FUZZ_CHECK(r.passed == !r.text.contains(QLatin1Char('!')), shown + r.text);
    return 0;
}
