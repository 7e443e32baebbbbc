// Identification replies: "*idn?", the user data with its colour, the card
// list, limits and integer replies, each against a reference and a round trip.
#include <QStringList>

#include "fuzzcheck.h"
#include "linkproto.h"

namespace {

QString UpperEach(const QString &s)
{
    QString u = s;
    for (QChar &c : u)
        c = c.toUpper();
    return u;
}

void CheckIdn(const QString &reply)
{
    const IdnInfo idn = ParseIdn(reply);
    const QString shown = Shown(reply);
    const QStringList parts = reply.split(QLatin1Char(','));
    // The model, serial and firmware fields are compared only when the reply has five or more
    // comma-separated fields.
    if (parts.size() >= 5) {
        FUZZ_CHECK(idn.model == parts.at(1) && idn.serial == parts.at(2) && idn.firmware == parts.at(3), shown);
    }
    int32_t serial = 0;
    // serialNumber must be -1 whenever the serial field is not a 32-bit integer by RefInt32.
    FUZZ_CHECK(idn.serialNumber == (RefInt32(idn.serial, serial) ? serial : -1), shown);
    // isDelta must be set exactly when "DELTA" appears anywhere in the reply, in any case.
    FUZZ_CHECK(idn.isDelta == UpperEach(reply).contains(QLatin1String("DELTA")), shown);
    FUZZ_CHECK(!idn.hasP150P300 || idn.isPscEth, shown);
}

void CheckIdnRoundTrip(const QByteArray &raw)
{
    // Four fields without commas come back as they were sent.
    QStringList fields = QString::fromUtf8(raw).remove(QLatin1Char(',')).split(QLatin1Char('|'));
    while (fields.size() < 4)
        fields << QString();
    const QString reply = fields.mid(0, 4).join(QLatin1Char(','));
    const IdnInfo idn = ParseIdn(reply);
    FUZZ_CHECK(idn.model == fields.at(1) && idn.serial == fields.at(2) && idn.firmware == fields.at(3),
               Shown(reply));
}

void CheckUserData(const QString &reply)
{
    const QString shown = Shown(reply);
    const QString upper = UpperEach(reply);
    // The first "B:" in any case splits the reply. The user data is the text before it, or the
    // whole reply when there is no marker.
    const int marker = upper.indexOf(QLatin1String("B:"));
    const QString pud = PudText(reply);
    FUZZ_CHECK(pud == (marker < 0 ? reply : reply.left(marker)), shown);
    bool has = false;
    const QString token = PudColourToken(reply, &has);
    FUZZ_CHECK(has == (marker >= 0), shown);
    // The colour token must be a prefix of the upper-case text after the marker, using only "$",
    // digits and capital letters.
    FUZZ_CHECK(upper.mid(marker + 2).startsWith(token) || marker < 0, shown);
    for (const QChar c : token) {
        const bool ok = c == QLatin1Char('$') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        FUZZ_CHECK(ok, shown + QStringLiteral(" token ") + Shown(token));
    }
}

void CheckCards(FuzzInput &in)
{
    // Four slots named from a small set, some with junk: the last slot of a
    // kind wins.
    static const char *const names[] = {"DIGIO", "ISOCONTACTS", "MS", "MS2", "digio", "NONE", "", "DIG IO"};
    // Each kind takes the last slot whose upper-cased name matches. "digio" counts as DIGIO, "MS2"
    // counts as MS, and "DIG IO", "NONE" and "" match nothing. So MS;DIGIO;MS2;NONE gives ms 3 and
    // dio 2.
    CardSlots expected;
    QString text;
    for (int slot = 1; slot <= 4; ++slot) {
        const QString name = QLatin1String(names[in.byte() % 8]);
        text += name + QLatin1Char(';');
        const QString u = name.toUpper();
        if (u == QLatin1String("DIGIO"))
            expected.dio = slot;
        else if (u == QLatin1String("ISOCONTACTS"))
            expected.ico = slot;
        else if (u.startsWith(QLatin1String("MS")))
            expected.ms = slot;
    }
    const CardSlots got = ParseInterfaceCards(text);
    FUZZ_CHECK(got.dio == expected.dio && got.ico == expected.ico && got.ms == expected.ms, Shown(text));
}

void CheckNumbers(const QString &reply)
{
    const QString shown = Shown(reply);
    const CardSlots cards = ParseInterfaceCards(reply);
    // For any reply, each slot number must lie from 0 to 4.
    FUZZ_CHECK(cards.dio >= 0 && cards.dio <= 4 && cards.ico >= 0 && cards.ico <= 4 && cards.ms >= 0
                   && cards.ms <= 4,
               shown);

    const LimitReply limit = ParseLimitReply(reply);
    const QString upper = UpperEach(reply);
    const int comma = upper.indexOf(QLatin1Char(','));
    double v = 0;
    // The limit value is the text before the first comma read as a double, else 0. "on" is set by
    // "ON" anywhere in the reply, so "NONE" sets it too.
    const double expected = comma >= 0 && RefDouble(upper.left(comma), v) ? v : 0.0;
    FUZZ_CHECK(limit.value == expected, shown + QStringLiteral(" gave ") + Num(limit.value));
    FUZZ_CHECK(limit.on == upper.contains(QLatin1String("ON")), shown);

    int32_t i = 0;
    // -7 is the fallback that ParseIntReply must return exactly when the reply is not a 32-bit
    // integer.
    FUZZ_CHECK(ParseIntReply(reply, -7) == (RefInt32(reply, i) ? i : -7), shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // Mode 1 runs the field round trip and mode 2 runs the card list. Any other mode runs all
    // three reply checks on one text.
    const uint8_t mode = in.byte();
    if (mode == 1) {
        CheckIdnRoundTrip(in.rest());
        return 0;
    }
    if (mode == 2) {
        CheckCards(in);
        return 0;
    }
    const QString reply = ReplyText(in.rest());
    CheckIdn(reply);
    CheckUserData(reply);
    CheckNumbers(reply);
    return 0;
}
