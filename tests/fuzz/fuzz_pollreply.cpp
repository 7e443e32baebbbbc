// Poll replies: each field is what the number parsers make of its text, and
// values written out and read back (one line or one line per query) return.
#include <QStringList>
#include <cmath>

#include "fuzzcheck.h"
#include "globalsu.h"
#include "linkproto.h"

namespace {

// Gives what RefInt32 makes of the text, or the fallback when RefInt32 rejects it; the integer
// fields are checked against this.
qint32 RefInt32Or(const QString &text, qint32 fallback)
{
    int32_t v = 0;
    return RefInt32(text, v) ? v : fallback;
}

// A reading that RefDouble rejects is expected as NoValue.
double RefReading(const QString &text)
{
    double v = 0;
    return RefDouble(text, v) ? v : double(NoValue);
}

// Plain == is false for two NaNs, so a NaN on both sides also counts as the same.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void CheckFields(const QString &reply, const PollLayout &layout)
{
    const PollFields p = ParsePollReply(reply, layout);
    // QStringList::value gives an empty string for a missing index, so a reply with fewer fields
    // is still checked field by field.
    const QStringList f = (reply + QLatin1Char(';')).split(QLatin1Char(';'));
    const QString shown = Shown(reply);
    FUZZ_CHECK(p.watchdog == RefInt32Or(f.value(0), PollIntDefault), shown);
    FUZZ_CHECK(Same(p.voltage, RefReading(f.value(1))), shown + QStringLiteral(" voltage ") + Num(p.voltage));
    FUZZ_CHECK(Same(p.current, RefReading(f.value(2))), shown + QStringLiteral(" current ") + Num(p.current));
    // Both readings must be finite whatever the text holds.
    FUZZ_CHECK(std::isfinite(p.voltage) && std::isfinite(p.current), shown);
    FUZZ_CHECK(p.statusA == RefInt32Or(f.value(3), PollIntDefault), shown);
    FUZZ_CHECK(p.statusB == RefInt32Or(f.value(4), PollIntDefault), shown);
    // The reply has an inputs field only with a DIO slot, or on a PscEth without P150/P300. For
    // example, dioSlot 0 with pscEth and hasP150P300 both set has none, so inputs must stay
    // PollIntDefault.
    const bool inputs = layout.dioSlot > 0 || (layout.pscEth && !layout.hasP150P300);
    FUZZ_CHECK(p.hasInputs == inputs, shown);
    FUZZ_CHECK(p.inputs == (inputs ? RefInt32Or(f.value(5), PollIntDefault) : PollIntDefault), shown);
}

// Known values written as the unit does, read back from one line and from
// one line per query.
void CheckRoundTrip(FuzzInput &in, const PollLayout &layout)
{
    const qint32 wd = qint32(in.u32());
    // Non-finite draws become 0 because a NaN would fail the == comparison below.
    double volt = in.bits(), curr = in.bits();
    if (!std::isfinite(volt))
        volt = 0;
    if (!std::isfinite(curr))
        curr = 0;
    const qint32 a = qint32(in.u32()), b = qint32(in.u32()), inputs = qint32(in.u32());
    const QStringList values = {QString::number(wd), Num(volt), Num(curr), QString::number(a),
                                QString::number(b), QString::number(inputs)};
    const QString shown = values.join(QLatin1Char(' '));
    // Each separator gives one form of the same reply. CRLF is folded to LF before ReplyText, so
    // all three forms must parse alike.
    for (const char *sep : {";", "\n", "\r\n"}) {
        const QByteArray received = values.join(QLatin1String(sep)).toLatin1() + "\n";
        const PollFields p = ParsePollReply(ReplyText(QByteArray(received).replace("\r\n", "\n")), layout);
        FUZZ_CHECK(p.watchdog == wd && p.voltage == volt && p.current == curr && p.statusA == a
                       && p.statusB == b,
                   shown);
        // Inputs are compared only when the layout has them.
        FUZZ_CHECK(!p.hasInputs || p.inputs == inputs, shown);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // Bits 0–2 give dioSlot 0–7, bits 3–5 give icoSlot, bit 6 gives pscEth and bit 7 gives
    // hasP150P300. For example, 0x45 gives dioSlot 5, icoSlot 0 and pscEth without P150/P300.
    const uint8_t shape = in.byte();
    PollLayout layout;
    layout.dioSlot = shape & 7;   // beyond 4 as well: a layout is never trusted
    layout.icoSlot = (shape >> 3) & 7;
    layout.pscEth = shape & 0x40;
    layout.hasP150P300 = shape & 0x80;
    // The low bit of the second byte picks the round trip; otherwise the rest of the input is a
    // raw reply.
    if (in.byte() & 1) {
        CheckRoundTrip(in, layout);
        return 0;
    }
    const QString reply = ReplyText(in.rest());
    CheckFields(reply, layout);
    // shape % 3 - 1 passes -1, 0 or 1, and no query line may be empty.
    FUZZ_CHECK(!PollQueryLine(layout, int(shape % 3) - 1).isEmpty(), Shown(reply));
    return 0;
}
