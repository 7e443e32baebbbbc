// Sequencer replies: the state with its step, the catalogue of stored
// sequences, and the error queue's code; each with a round trip.
#include <QStringList>

#include "fuzzcheck.h"
#include "linkproto.h"

namespace {

// The state must be 0–3. A nonzero state has the matching name as its rest. A step is present
// exactly when the reply holds a comma, and without one the step is 0 and the rest is the whole
// reply.
void CheckState(const QString &reply)
{
    const SeqStateReply s = ParseSequencerState(reply);
    const QString shown = Shown(reply);
    FUZZ_CHECK(s.state >= 0 && s.state <= 3, shown);
    // Index 0 is never read, because a state of 0 short-circuits the check below.
    static const char *const names[] = {nullptr, "STOP", "PAUSE", "RUN"};
    FUZZ_CHECK(s.state == 0 || s.rest == QLatin1String(names[s.state]), shown);
    FUZZ_CHECK(s.hasStep == reply.contains(QLatin1Char(',')), shown);
    FUZZ_CHECK(s.hasStep || (s.step == 0 && s.rest == reply), shown);
}

void CheckStateRoundTrip(FuzzInput &in)
{
    static const char *const names[] = {"STOP", "PAUSE", "RUN"};
    // Name index 0–2 must parse as state 1–3. For example, byte 5 gives "RUN" and state 3. The
    // step stays below 100000, so it is never negative.
    const int state = in.byte() % 3;
    const qint32 step = qint32(in.u32() % 100000);
    const QString reply = QLatin1String(names[state]) + QLatin1Char(',') + QString::number(step);
    const SeqStateReply s = ParseSequencerState(reply);
    FUZZ_CHECK(s.state == state + 1 && s.hasStep && s.step == step, Shown(reply));
}

void CheckCatalog(const QString &reply)
{
    // A parsed catalogue never holds ';' and is either empty or at least three characters.
    const QString catalog = ParseSequenceCatalog(reply);
    FUZZ_CHECK(!catalog.contains(QLatin1Char(';')), Shown(reply));
    FUZZ_CHECK(catalog.isEmpty() || catalog.size() >= 3, Shown(reply));
}

void CheckCatalogRoundTrip(const QByteArray &raw)
{
    // Names without ";" each ended by ";" come back one per line.
    QStringList names = QString::fromUtf8(raw).remove(QLatin1Char(';')).split(QLatin1Char('|'));
    // Empty names are dropped, so "a||b" gives two names. For example, "ab|cd" becomes reply
    // "ab;cd;" and is expected as "ab\ncd\n". A lone "a" gives "a\n", which is under three
    // characters, so the expected result is empty.
    names.removeAll(QString());
    QString reply, expected;
    for (const QString &n : names) {
        reply += n + QLatin1Char(';');
        expected += n + QLatin1Char('\n');
    }
    FUZZ_CHECK(ParseSequenceCatalog(reply) == (expected.size() < 3 ? QString() : expected), Shown(reply));
}

void CheckErrorCode(const QString &reply)
{
    // The expected code is what RefInt32 makes of the text before the first comma. With no comma,
    // or text it rejects, the code is 0.
    const int comma = reply.indexOf(QLatin1Char(','));
    int32_t code = 0;
    const qint32 expected = comma >= 0 && RefInt32(reply.left(comma), code) ? code : 0;
    FUZZ_CHECK(ParseErrorCode(reply) == expected, Shown(reply));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // Modes 1 and 2 are round trips; any other mode feeds the same reply to all three parsers.
    const uint8_t mode = in.byte();
    if (mode == 1) {
        CheckStateRoundTrip(in);
        return 0;
    }
    if (mode == 2) {
        CheckCatalogRoundTrip(in.rest());
        return 0;
    }
    const QString reply = ReplyText(in.rest());
    CheckState(reply);
    CheckCatalog(reply);
    CheckErrorCode(reply);
    return 0;
}
