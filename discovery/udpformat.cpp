/*
 * Converts between dotted-quad text and 32-bit addresses, reads the units' response datagrams and
 * builds the request and configuration datagrams, with every address field as four big-endian
 * bytes. ParseResponse and ResponseAddress read a response's fields, and ResponseText, MacText and
 * DhcpText turn them into display text. The Build functions produce the datagrams that udp_net
 * sends. SerialMarkerColour picks a colour from the user-data text or the serial number.
 */
#include "udpformat.h"

#include <QStringList>

#include "textutilu.h"

quint32 StrToIp(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        quint32 part = 0;
        if (i < parts.size()) {
            part = parts.at(i).trimmed().toUInt(&ok);
            if (!ok)
                part = 0;
        }
        value = value * 256 + part;
    }
    return value;
}

QString IpToStr(quint32 ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF).arg(ip & 0xFF);
}

bool ParseDottedQuad(const QString &text, quint32 *ip)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QString &p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const quint32 part = p.toUInt();
        if (part > 255)
            return false;
        value = value * 256 + part;
    }
    *ip = value;
    return true;
}

bool IsLoopbackIp(quint32 ip) { return (ip >> 24) == 127; }

namespace {

quint32 Be32(const QByteArray &d, int at)
{
    // Reads big-endian with no bounds check, so callers must make sure four bytes exist from at.
    // Bytes 0A 00 00 01 give 0x0A000001, which is 10.0.0.1.
    return (quint32(quint8(d[at])) << 24) | (quint32(quint8(d[at + 1])) << 16) | (quint32(quint8(d[at + 2])) << 8)
        | quint32(quint8(d[at + 3]));
}

void AppendBe32(QByteArray &d, quint32 v)
{
    d.append(char(v >> 24));
    d.append(char((v >> 16) & 0xFF));
    d.append(char((v >> 8) & 0xFF));
    d.append(char(v & 0xFF));
}

} // namespace

UnitResponse ParseResponse(const QByteArray &datagram)
{
    UnitResponse r;
    r.mac = datagram.left(MacBytes);
    // A short datagram still yields its MAC, with complete left false to show that it holds no
    // addresses.
    if (datagram.size() < MinResponseBytes)
        return r;
    r.complete = true;
    r.ip = Be32(datagram, 6);
    r.mask = Be32(datagram, 10);
    r.gateway = Be32(datagram, 14);
    r.serial = datagram.mid(18, 20);
    r.userData = datagram.mid(31, 170);
    // The DHCP byte is read only when the datagram reaches it; otherwise dhcp keeps its default.
    if (datagram.size() >= DhcpFlagBytes)
        r.dhcp = quint8(datagram[107]) == 1 ? DhcpState::On : DhcpState::Off;
    return r;
}

QString MacText(const QByteArray &mac)
{
    QStringList parts;
    for (char b : mac)
        parts << ByteToHex(quint8(b)).toUpper();
    return parts.join(QLatin1Char('-'));
}

QString DhcpText(DhcpState s)
{
    switch (s) {
    case DhcpState::On:
        return QStringLiteral(" YES");
    case DhcpState::Off:
        return QStringLiteral(" NO");
    case DhcpState::Unknown:
        break;
    }
    // Unknown, and any value outside the enum, falls through to " N/A ".
    return QStringLiteral(" N/A ");
}

bool ResponseAddress(const QByteArray &entry, quint32 *ip)
{
    // Uses the same size check and offset as ParseResponse's ip field.
    if (entry.size() < MinResponseBytes)
        return false;
    *ip = Be32(entry, 6);
    return true;
}

QString ResponseText(const QByteArray &bytes)
{
    // A text field ends at its first zero byte; control bytes would only garble the cell.
    const int end = bytes.indexOf('\0');
    const QByteArray clean = StripControlChars(end < 0 ? bytes : bytes.left(end));
    return TextFromBytes(clean.constData(), int(clean.size()));
}

bool SameMac(const QByteArray &a, const QByteArray &b) { return a.left(MacBytes) == b.left(MacBytes); }

// A request is a single byte; the sender passes RequestByte.
QByteArray BuildRequest(quint8 requestByte) { return QByteArray(1, char(requestByte)); }

QByteArray BuildDhcpSwitch(const QByteArray &mac, bool enable, const QByteArray &code)
{
    // Layout: byte 0x04, the MAC, 0x01 to enable or 0x00 to disable, then the code bytes as given.
    QByteArray d;
    d.append(char(0x04));
    d.append(mac.left(MacBytes));
    d.append(char(enable ? 0x01 : 0x00));
    d.append(code);
    return d;
}

QByteArray BuildStaticAddress(const QByteArray &mac, quint32 ip, quint32 mask, quint32 gateway)
{
    // Layout: byte 0x01, the MAC, then ip, mask and gateway as four big-endian bytes each.
    QByteArray d;
    d.append(char(0x01));
    d.append(mac.left(MacBytes));
    AppendBe32(d, ip);
    AppendBe32(d, mask);
    AppendBe32(d, gateway);
    return d;
}

QByteArray BuildClosing(const QByteArray &mac)
{
    QByteArray d;
    d.append(char(0x02));
    d.append(mac.left(MacBytes));
    return d;
}

bool IsValidConfigCode(const QString &code)
{
    // Requires exactly ConfigCodeDigits characters, all ASCII 0 to 9.
    if (code.size() != ConfigCodeDigits)
        return false;
    for (QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString HexDumpLine(const QByteArray &bytes)
{
    QString line = QStringLiteral("[ ");
    // Shows at most HexDumpMaxBytes bytes; a longer input ends with "... " before the closing
    // bracket.
    const int n = qMin(bytes.size(), HexDumpMaxBytes);
    line.reserve(4 + 3 * n + 4);
    for (int i = 0; i < n; ++i)
        line += ByteToHex(quint8(bytes[i])).toUpper() + QLatin1Char(' ');
    if (bytes.size() > n)
        line += QStringLiteral("... ");
    line += QLatin1Char(']');
    return line;
}

TColor SerialMarkerColour(const QString &serialText, const QString &userDataText, bool allowPudColour)
{
    TColor colour = clDefault;
    // When markers are allowed, a "B:" anywhere in the user data, in either case, introduces a
    // colour name. The name is the run of letters, digits and '$' that follows, so "x b:red;"
    // gives "RED".
    if (allowPudColour) {
        const QString upper = userDataText.toUpper();
        const int at = upper.indexOf(QStringLiteral("B:"));
        if (at >= 0) {
            QString token;
            for (int i = at + 2; i < upper.size(); ++i) {
                const QChar c = upper.at(i);
                const bool ok = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                    || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('$');
                if (!ok)
                    break;
                token += c;
            }
            colour = ColourFromName(token);
        }
    }
    // Falls back to the serial number when no marker gave a colour; a serial that is not a
    // positive integer leaves clDefault.
    if (colour == clDefault) {
        bool ok = false;
        const int n = serialText.trimmed().toInt(&ok);
        if (ok && n > 0)
            colour = SerialColour(n);
    }
    return colour;
}
