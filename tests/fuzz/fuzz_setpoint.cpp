// Set-point texts typed into the main window's edits: whatever is typed, the
// value is finite, held to its rating, and its bar position matches it.
#include <cmath>

#include "fuzzcheck.h"
#include "setpointinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const SetpointKind kind = SetpointKind(in.byte() % 3);
    // Ratings as units have them: up to a few thousand, in steps of 0.01.
    const double rating = double(in.u32() % 1000000) / 100.0;
    const QString text = QString::fromUtf8(in.rest());
    const QString shown = Shown(text) + QStringLiteral(" rating ") + Num(rating);

    double typed = 0;
    const bool parses = RefDouble(text, typed);
    const PositiveEntry p = ParsePositiveEntry(text, kind, rating);
    FUZZ_CHECK(p.valid == (parses || text.trimmed().isEmpty()), shown);
    FUZZ_CHECK(std::isfinite(p.value), shown);
    FUZZ_CHECK(p.position == BarPosition(p.value, kind), shown);
    if (p.negative) {
        FUZZ_CHECK(kind != SetpointKind::Voltage && p.value < 0 && p.value == typed, shown);
    } else {
        FUZZ_CHECK(std::fabs(p.value) <= 1.1 * rating, shown + QStringLiteral(" gave ") + Num(p.value));
        FUZZ_CHECK(parses || p.value == 0, shown);
    }

    const double negRating = -rating;
    const NegativeEntry n = ParseNegativeEntry(text, kind, negRating);
    FUZZ_CHECK(n.valid == parses, shown);
    if (n.valid) {
        FUZZ_CHECK(std::isfinite(n.value) && n.value <= 0 && (n.value != 0 || !std::signbit(n.value)), shown);
        FUZZ_CHECK(n.value >= 1.1 * negRating || n.value == negRating, shown + QStringLiteral(" gave ") + Num(n.value));
        FUZZ_CHECK(n.negated == (typed > 0), shown);
        FUZZ_CHECK(n.position == BarPosition(n.value, kind), shown);
    }
    return 0;
}
