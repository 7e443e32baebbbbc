// Texts typed into the communication window: the address and port checks and
// the graph interval, against references and with values written and read back.
#include <QHostAddress>
#include <limits>

#include "emnet.h"
#include "fuzzcheck.h"

namespace {

void CheckText(const QString &text)
{
    const QString shown = Shown(text);
    if (IsValidHostText(text))
        FUZZ_CHECK(!text.isEmpty() && text.size() <= 253, shown);

    long long v = 0;
    const bool number = RefInt(text, v);
    FUZZ_CHECK(PortFromText(text) == (number && v >= 1 && v <= 65535 ? v : 0), shown);

    // The interval is the leading run of what the key filter lets through
    // (digits, "-" and backspace) when it is a number: else 8; never below 5.
    const qint32 ms = GraphIntervalFromText(text);
    FUZZ_CHECK(ms >= 5, shown);
    int lead = 0;
    while (lead < text.size()) {
        const ushort c = text.at(lead).unicode();
        if (!((c >= '0' && c <= '9') || c == '-' || c == 8))
            break;
        ++lead;
    }
    long long head = 0;
    const bool headNumber = lead > 0 && RefInt(text.left(lead), head) && head >= INT32_MIN && head <= INT32_MAX;
    const qint32 expected = headNumber ? qint32(head) : 8;
    FUZZ_CHECK(ms == (expected < 5 ? 5 : expected), shown + QStringLiteral(" gave ") + QString::number(ms));
}

void CheckRoundTrip(FuzzInput &in)
{
    const quint32 ip = in.u32();
    const QString dotted = QHostAddress(ip).toString();
    FUZZ_CHECK(IsValidHostText(dotted), dotted);
    const quint16 port = quint16(in.u32());
    FUZZ_CHECK(PortFromText(QString::number(port)) == port, QString::number(port));
    const qint32 ms = qint32(in.u32());
    FUZZ_CHECK(GraphIntervalFromText(QString::number(ms)) == (ms < 5 ? 5 : ms), QString::number(ms));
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
