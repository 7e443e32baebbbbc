// The discovery transport: the listener thread that collects the units'
// responses into the found table, the request-sender thread, the synchronous
// send of one configuration datagram and the list of local IPv4 addresses.
// The threads report to the discovery window (DiscHandle) through
// DiscoveryCommand events handed to the GUI thread; each event carries its
// own copy of its text, read by the handler from UdpLogText.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>

#include "udpformat.h"

// Codes of the events to the discovery window.
enum : int {
    UdpEvLog = 210,
    UdpEvResponder = 211,
    UdpEvSenderDone = 212,
    UdpEvNewEntry = 216,
    UdpEvHexDump = 217,
};

// ---- module state ------------------------------------------------------------
// Entry i is grid row i; entry 0 stays empty, the listener writes 1 to MaxFoundEntries.
constexpr int FoundTableSize = 256;
constexpr int MaxFoundEntries = 251;
// Whatever a datagram claims, no more than this is read of it.
constexpr int MaxDatagramBytes = 65536;
extern QMutex FoundLock;   // guards FoundTable and FoundCount
extern std::array<QByteArray, FoundTableSize> FoundTable;
extern qint32 FoundCount;
extern QByteArray LastDatagram;   // read by the handlers while the listener waits
extern QString LastSender;
extern std::atomic<qint32> ListenPort;
extern std::atomic<quint8> RequestByte;
extern std::atomic<bool> AllInterfaces, OneInterface, UdpVerbose;
extern std::atomic<quint32> InterfaceIP;

// A copy of entry i (empty when out of range), taken under FoundLock.
QByteArray FoundEntry(int i);
qint32 FoundCountNow();
void ResetFoundCount();

// ---- operations -----------------------------------------------------------------
// The machine's IPv4 addresses, each followed by ",": those of interfaces that
// are up, loopback ones last; empty when there are none.
QString LocalIPv4List();

// The items to send from ("a,b,"), as the interface mode asks.
QString SendList();
// Takes the text before the first "," off the list; false when no item is left.
bool NextSendItem(QString &list, QString *item);

// Where requests and configuration datagrams go (DiscoveryTarget), or an
// error text when it is not an address or may not be used here.
bool DiscoveryTargetAddress(quint32 *ip, QString *error);

// Sends one configuration datagram from the local address item (the target's
// text in the default mode); true only when the datagram went out.
// Logs through events 210 and 217; `error` gets the reason of a failure.
bool SendConfigDatagram(const QString &localItem, const QByteArray &datagram, QString *error = nullptr);

// True when the datagram's MAC is already in FoundTable (entries 0 to
// FoundCount); the caller holds FoundLock.
bool IsDuplicateResponse(const QByteArray &datagram);

// Hands one event to the discovery window in the GUI thread and returns when
// it has been handled there (or dropped because the window is gone).
void UdpEvent(int code, qintptr lParam, const QString &text = QString());
void UdpLog(const QString &line);

class TUDPlsThread : public QThread {
protected:
    void run() override;
};

class TUDPclThread : public QThread {
protected:
    void run() override;
};

// Holder of one UDP thread: starts it, and on Stop asks it to end and waits,
// serving its pending hand-overs meanwhile.
class TUdpHolder {
public:
    virtual ~TUdpHolder();
    void Start();
    void Stop();
    bool IsRunning() const { return m_thread != nullptr; }
protected:
    // The texts of the verbose log: "<name> terminated" / "<name> stopped".
    TUdpHolder(const char *name, const char *created) : m_name(name), m_created(created) {}
    virtual QThread *NewThread() const = 0;
private:
    const char *m_name;
    const char *m_created;
    QThread *m_thread = nullptr;
};

// Holder of one listener thread.
class TUDPls : public TUdpHolder {
public:
    TUDPls() : TUdpHolder("UDP listener", "UDP listener Created") {}
private:
    QThread *NewThread() const override;
};

// Holder of one request-sender thread.
class TUDPcl : public TUdpHolder {
public:
    TUDPcl() : TUdpHolder("UDP send", "UDP send created") {}
private:
    QThread *NewThread() const override;
};
