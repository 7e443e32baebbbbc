// The discovery side of simulated units: answers one-byte requests on the
// units' port with each unit's response datagram and takes the configuration
// datagrams (DHCP switch, static address, closing), recording every datagram
// it receives. It binds loopback addresses only and answers loopback senders
// only, so nothing it sends leaves the machine. Runs in a thread of its own;
// all members are thread-safe.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct SimNetUnit {
    QByteArray mac = QByteArray::fromHex("0050C2A1B2C3");
    quint32 ip = 0x7F000001;        // 127.0.0.1
    quint32 mask = 0xFF000000;
    quint32 gateway = 0;
    bool dhcp = true;
    QByteArray serial = "1234567";  // at most 13 bytes, then the user data begins
    QByteArray userData;            // at most 76 bytes, before the DHCP flag
    int length = 108;               // bytes sent: shorter cuts the datagram, longer pads with zeros
};

// The response datagram of a unit: MAC, address, mask, gateway, serial number
// from byte 18, user data from byte 31, the DHCP flag in byte 107.
QByteArray SimNetResponse(const SimNetUnit &unit);

struct SimNetDatagram {
    QByteArray bytes;
    QString sender;   // "127.0.0.1:port"
};

class SimDiscovery {
public:
    explicit SimDiscovery(const QList<SimNetUnit> &units = {SimNetUnit()});
    ~SimDiscovery();
    SimDiscovery(const SimDiscovery &) = delete;
    SimDiscovery &operator=(const SimDiscovery &) = delete;

    // Listens on each loopback address at `port` and answers to the sender's
    // address at `replyPort`. False (with errorString) when an address is not
    // a loopback one or a bind is refused.
    bool start(const QStringList &addresses = {QStringLiteral("127.0.0.1"), QStringLiteral("127.255.255.255")},
               quint16 port = 7024, quint16 replyPort = 7025);
    void stop();
    QString errorString() const;

    // Every datagram received, in order.
    QList<SimNetDatagram> received() const;
    // Those of more than one byte: the configuration datagrams.
    QList<QByteArray> configDatagrams() const;
    int requests() const;                 // one-byte requests answered
    void clearReceived();
    // Blocks until at least `count` configuration datagrams have arrived.
    bool waitForConfig(int count, int timeoutMs) const;
    bool waitForRequests(int count, int timeoutMs) const;

    QList<SimNetUnit> units() const;      // with the settings the datagrams changed
    void setUnits(const QList<SimNetUnit> &units);
    // A DHCP switch with another code is recorded but not taken; empty takes any.
    void setConfigCode(const QByteArray &code);
    // Appends every received datagram as "sender<TAB>hex" to the file.
    bool setLogFile(const QString &path);

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};
