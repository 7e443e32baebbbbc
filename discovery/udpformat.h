// The datagrams of the discovery protocol: the request, the unit's response
// and the three configuration datagrams, plus the address texts they use.
// Plain functions, no sockets: the transport and the window call them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "colorsu.h"

// Requests and configuration datagrams go to the units' port; their answers
// come back to ours.
constexpr quint16 UnitDiscoveryPort = 7024;
constexpr quint16 ResponsePort = 7025;
constexpr char DefaultDiscoveryTarget[] = "255.255.255.255";

// A response is usable from this length on; the DHCP flag needs one byte more.
constexpr int MinResponseBytes = 106;
constexpr int DhcpFlagBytes = 108;
// What a found-table entry keeps of a response.
constexpr int StoredResponseBytes = 255;
constexpr int MacBytes = 6;
constexpr int ConfigCodeDigits = 7;

// A 32-bit IPv4 value holds the first dotted number in its most significant byte.
// StrToIp reads each part as value * 256 + part, so an out-of-range part
// carries into the byte before it; a missing or non-numeric part counts 0.
quint32 StrToIp(const QString &text);
QString IpToStr(quint32 ip);
// Four dotted parts of 1 to 3 digits each, 0 to 255; no carrying.
bool ParseDottedQuad(const QString &text, quint32 *ip);
bool IsLoopbackIp(quint32 ip);

// What the window shows of one response.
enum class DhcpState { Unknown, On, Off };
struct UnitResponse {
    bool complete = false;       // at least MinResponseBytes
    QByteArray mac;              // bytes 0-5 (fewer when shorter)
    quint32 ip = 0, mask = 0, gateway = 0;
    DhcpState dhcp = DhcpState::Unknown;
    QByteArray serial;           // bytes 18-37
    QByteArray userData;         // bytes 31-200
};
UnitResponse ParseResponse(const QByteArray &datagram);
QString MacText(const QByteArray &mac);          // "00-1A-2B-..."
QString DhcpText(DhcpState s);                    // " YES", " NO", " N/A "
// The received address of a complete response, bytes 6-9; false when incomplete.
bool ResponseAddress(const QByteArray &entry, quint32 *ip);
// Response bytes shown as text: they end at the first zero byte, control
// bytes are dropped, and bytes that are not valid UTF-8 are taken as Latin-1.
QString ResponseText(const QByteArray &bytes);

// Same unit: the first six bytes (or the whole datagram when shorter) equal byte for byte.
bool SameMac(const QByteArray &a, const QByteArray &b);

// The request of a search phase: one byte, 0x05 first, 0x00 in the second phase.
QByteArray BuildRequest(quint8 requestByte);
// 0x04, MAC, flag, seven-digit code.
QByteArray BuildDhcpSwitch(const QByteArray &mac, bool enable, const QByteArray &code);
// 0x01, MAC, address, mask, gateway (most significant byte first).
QByteArray BuildStaticAddress(const QByteArray &mac, quint32 ip, quint32 mask, quint32 gateway);
// 0x02, MAC.
QByteArray BuildClosing(const QByteArray &mac);
// Seven ASCII digits.
bool IsValidConfigCode(const QString &code);

// "[ 05 ]": each byte as two upper-case hex digits and a blank; long
// datagrams are cut after HexDumpMaxBytes with " ..." before the bracket.
constexpr int HexDumpMaxBytes = 512;
QString HexDumpLine(const QByteArray &bytes);

// The serial column's marker: a colour named after "B:" in the user data (when
// allowed), else the serial number's colour, else clDefault.
TColor SerialMarkerColour(const QString &serialText, const QString &userDataText, bool allowPudColour);
