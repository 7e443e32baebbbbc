// Discovery datagrams: a response of any length is read without reaching
// past its end (the datagram is copied into a buffer of exactly its size, so
// AddressSanitizer sees any stray read) and its fields are the bytes at their
// offsets. The configuration datagrams are built and taken apart again, the
// simulator's responses read back, the address texts read back, and the
// texts shown of a response stay clean.
#include <algorithm>
#include <vector>

#include "fuzzcheck.h"
#include "simdiscovery.h"
#include "udpformat.h"

namespace {

quint32 Be32At(const std::vector<uint8_t> &d, size_t at)
{
    return (quint32(d[at]) << 24) | (quint32(d[at + 1]) << 16) | (quint32(d[at + 2]) << 8) | quint32(d[at + 3]);
}

QByteArray Slice(const std::vector<uint8_t> &d, size_t at, size_t n)
{
    if (at >= d.size())
        return QByteArray();
    n = std::min(n, d.size() - at);
    return QByteArray(reinterpret_cast<const char *>(d.data() + at), int(n));
}

void CheckResponse(const std::vector<uint8_t> &d)
{
    // fromRawData: no copy, so a read past the end is a read past the heap block.
    const QByteArray datagram = QByteArray::fromRawData(reinterpret_cast<const char *>(d.data()), int(d.size()));
    const QString shown = HexDumpLine(datagram);
    const UnitResponse r = ParseResponse(datagram);
    FUZZ_CHECK(r.mac == Slice(d, 0, MacBytes), shown);
    FUZZ_CHECK(r.complete == (d.size() >= size_t(MinResponseBytes)), shown);
    if (r.complete) {
        FUZZ_CHECK(r.ip == Be32At(d, 6) && r.mask == Be32At(d, 10) && r.gateway == Be32At(d, 14), shown);
        FUZZ_CHECK(r.serial == Slice(d, 18, 20) && r.userData == Slice(d, 31, 170), shown);
        const DhcpState dhcp = d.size() < size_t(DhcpFlagBytes) ? DhcpState::Unknown
            : d[107] == 1                                          ? DhcpState::On
                                                                   : DhcpState::Off;
        FUZZ_CHECK(r.dhcp == dhcp, shown);
        quint32 ip = 0;
        FUZZ_CHECK(ResponseAddress(datagram, &ip) && ip == r.ip, shown);
    } else {
        FUZZ_CHECK(r.ip == 0 && r.serial.isEmpty() && r.dhcp == DhcpState::Unknown, shown);
        quint32 ip = 12345;
        FUZZ_CHECK(!ResponseAddress(datagram, &ip) && ip == 12345, shown);
    }

    // The texts of the table: up to the first zero byte, no control characters.
    for (const QByteArray &field : {r.serial, r.userData, datagram}) {
        const QString text = ResponseText(field);
        for (const QChar c : text)
            FUZZ_CHECK(c.unicode() > 30, shown);
        const int nul = field.indexOf('\0');
        FUZZ_CHECK(text.size() <= (nul < 0 ? field.size() : nul), shown);
    }
    const QString mac = MacText(r.mac);
    FUZZ_CHECK(mac.size() == (r.mac.isEmpty() ? 0 : 3 * r.mac.size() - 1), shown);
    for (int i = 0; i < r.mac.size(); ++i)
        FUZZ_CHECK(mac.mid(3 * i, 2).toUInt(nullptr, 16) == quint8(r.mac[i]), shown);
    FUZZ_CHECK(SameMac(datagram, r.mac), shown);
    const QString dump = HexDumpLine(datagram);
    const int bytes = qMin(int(d.size()), HexDumpMaxBytes);
    FUZZ_CHECK(dump.size() == 3 + 3 * bytes + (int(d.size()) > HexDumpMaxBytes ? 4 : 0), shown);
    SerialMarkerColour(ResponseText(r.serial), ResponseText(r.userData), d.size() > 0 && (d[0] & 1));
}

// The three configuration datagrams, taken apart by their layout.
void CheckBuilt(FuzzInput &in)
{
    const QByteArray mac = in.bytes(in.byte() % 9);   // shorter and longer than six too
    const quint32 ip = in.u32(), mask = in.u32(), gateway = in.u32();
    const bool enable = in.flag();
    const QByteArray code = in.bytes(ConfigCodeDigits);
    const QByteArray mac6 = mac.left(MacBytes);
    const QString shown = HexDumpLine(mac) + HexDumpLine(code);

    const QByteArray statics = BuildStaticAddress(mac, ip, mask, gateway);
    FUZZ_CHECK(statics.size() == 1 + mac6.size() + 12 && statics[0] == 0x01 && statics.mid(1, mac6.size()) == mac6,
               shown);
    std::vector<uint8_t> tail(statics.constEnd() - 12, statics.constEnd());
    FUZZ_CHECK(Be32At(tail, 0) == ip && Be32At(tail, 4) == mask && Be32At(tail, 8) == gateway, shown);

    const QByteArray dhcp = BuildDhcpSwitch(mac, enable, code);
    FUZZ_CHECK(dhcp.size() == 2 + mac6.size() + code.size() && dhcp[0] == 0x04, shown);
    FUZZ_CHECK(dhcp.mid(1, mac6.size()) == mac6 && dhcp[1 + mac6.size()] == char(enable ? 1 : 0), shown);
    FUZZ_CHECK(dhcp.mid(2 + mac6.size()) == code, shown);

    const QByteArray closing = BuildClosing(mac);
    FUZZ_CHECK(closing.size() == 1 + mac6.size() && closing[0] == 0x02 && closing.mid(1) == mac6, shown);

    // A built address reads back as the text and as the number.
    for (const quint32 v : {ip, mask, gateway}) {
        const QString text = IpToStr(v);
        quint32 parsed = 0;
        FUZZ_CHECK(ParseDottedQuad(text, &parsed) && parsed == v, text);
        FUZZ_CHECK(StrToIp(text) == v, text);
    }
    FUZZ_CHECK(IsValidConfigCode(QString::fromLatin1(code))
                   == (code.size() == ConfigCodeDigits
                       && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })),
               shown);
}

// A unit's response as the simulator builds it, read back: its fields and
// the texts the table shows of them.
void CheckSimResponse(FuzzInput &in)
{
    SimNetUnit u;
    u.mac = in.bytes(MacBytes);
    u.ip = in.u32();
    u.mask = in.u32();
    u.gateway = in.u32();
    u.dhcp = in.flag();
    u.length = 100 + in.byte() % 40;
    QByteArray serial = in.bytes(in.byte() % 14);
    serial.replace('\0', '1');
    u.serial = serial;
    u.userData = in.bytes(in.byte() % 77);
    const QByteArray d = SimNetResponse(u);
    const UnitResponse r = ParseResponse(d);
    const QString shown = HexDumpLine(d);
    FUZZ_CHECK(r.mac == u.mac.leftJustified(MacBytes, '\0') && r.complete == (u.length >= MinResponseBytes), shown);
    if (!r.complete)
        return;
    FUZZ_CHECK(r.ip == u.ip && r.mask == u.mask && r.gateway == u.gateway, shown);
    const DhcpState dhcp = u.length < DhcpFlagBytes ? DhcpState::Unknown : u.dhcp ? DhcpState::On : DhcpState::Off;
    FUZZ_CHECK(r.dhcp == dhcp, shown);
    FUZZ_CHECK(r.serial.startsWith(serial), shown);
    const bool plain = std::all_of(serial.begin(), serial.end(), [](char c) { return c > 31 && c < 127; });
    if (plain && serial.size() < 13)
        FUZZ_CHECK(ResponseText(r.serial) == QString::fromLatin1(serial), shown);
}

// Address texts: a dotted quad accepted is one that prints back the same
// (leading zeros aside) and that StrToIp reads the same.
void CheckAddressText(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    quint32 ip = 0;
    if (ParseDottedQuad(text, &ip)) {
        FUZZ_CHECK(StrToIp(text) == ip, Shown(text));
        quint32 back = 0;
        FUZZ_CHECK(ParseDottedQuad(IpToStr(ip), &back) && back == ip, Shown(text));
    }
    StrToIp(text);
    IsValidConfigCode(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    switch (in.byte() % 5) {
    case 4:
        CheckSimResponse(in);
        return 0;
    case 0:
        CheckBuilt(in);
        return 0;
    case 1:
        CheckAddressText(in.rest());
        return 0;
    default: {
        const QByteArray rest = in.rest();
        const std::vector<uint8_t> d(rest.constBegin(), rest.constEnd());
        CheckResponse(d);
        return 0;
    }
    }
}
