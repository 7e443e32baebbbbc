/*
 * Runs the simulated discovery responder on a worker thread that owns its sockets. start binds
 * every given loopback address, reports success or failure back through a local condition
 * variable, then polls the sockets. Each received loopback datagram goes through Shared::Take,
 * which records and logs it and applies configuration datagrams to matching units. One-byte
 * datagrams count as requests and are answered with one SimNetResponse per unit. Shared's mutex
 * guards the units, records, counter, code, error text and log file, so getters and setters can
 * run from any thread, and its condition variable wakes the waitFor methods.
 */
#include "simdiscovery.h"

#include <QFile>
#include <QHostAddress>
#include <QUdpSocket>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Receive buffer size per datagram; bytes of a longer datagram beyond this are lost by
// readDatagram.
constexpr int MaxReceiveBytes = 2048;
// Wait per socket per pass; it also bounds how long stop() waits for the loop to see the flag,
// about PollMs times the socket count.
constexpr int PollMs = 10;

// Writes v big-endian into four bytes from 'at'; the array must already be long enough, and Be32
// reads the same layout back.
void PutBe32(QByteArray &d, int at, quint32 v)
{
    d[at] = char(v >> 24);
    d[at + 1] = char((v >> 16) & 0xFF);
    d[at + 2] = char((v >> 8) & 0xFF);
    d[at + 3] = char(v & 0xFF);
}

quint32 Be32(const QByteArray &d, int at)
{
    return (quint32(quint8(d[at])) << 24) | (quint32(quint8(d[at + 1])) << 16) | (quint32(quint8(d[at + 2])) << 8)
        | quint32(quint8(d[at + 3]));
}

bool IsLoopback(const QHostAddress &a)
{
    bool ok = false;
    const quint32 v = a.toIPv4Address(&ok);
    return ok && (v >> 24) == 127;
}

} // namespace

QByteArray SimNetResponse(const SimNetUnit &unit)
{
    // The buffer has at least 108 bytes so every field and the DHCP flag at 107 fit, then it is
    // cut to unit.length. Example: length 50 keeps the serial and the first 19 user-data bytes and
    // drops the flag; length 120 adds 12 zero bytes.
    QByteArray d(qMax(unit.length, 108), '\0');
    for (int i = 0; i < 6 && i < unit.mac.size(); ++i)
        d[i] = unit.mac[i];
    PutBe32(d, 6, unit.ip);
    PutBe32(d, 10, unit.mask);
    PutBe32(d, 14, unit.gateway);
    for (int i = 0; i < 13 && i < unit.serial.size(); ++i)
        d[18 + i] = unit.serial[i];
    for (int i = 0; i < 76 && i < unit.userData.size(); ++i)
        d[31 + i] = unit.userData[i];
    d[107] = unit.dhcp ? char(1) : char(0);
    return d.left(unit.length);
}

// State shared between the public side and the worker; every member except stopping and thread is
// read or written under lock.
struct SimDiscovery::Shared {
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    QList<SimNetUnit> units;
    QList<SimNetDatagram> received;
    int requests = 0;
    QByteArray configCode;
    QString error;
    QFile logFile;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // Called by the worker for each accepted datagram: appends and logs it, counts one-byte
    // requests and, for datagrams with a MAC in bytes 1 to 6, updates every unit whose MAC
    // matches.
    void Take(const QByteArray &d, const QString &sender)
    {
        std::lock_guard<std::mutex> l(lock);
        received.append({d, sender});
        if (logFile.isOpen()) {
            logFile.write(sender.toLatin1() + '\t' + d.toHex(' ') + '\n');
            logFile.flush();
        }
        if (d.size() == 1)
            ++requests;
        if (d.size() >= 7) {
            const QByteArray mac = d.mid(1, 6);
            for (SimNetUnit &u : units) {
                if (u.mac.left(6) != mac)
                    continue;
                // Type 0x04 with 15 bytes sets DHCP from byte 7, where 1 is on and anything else
                // off, only if bytes 8 to 14 equal the config code or no code is set. Type 0x01
                // with 19 bytes sets address, mask and gateway and turns DHCP off. Other datagrams
                // are only recorded.
                if (quint8(d[0]) == 0x04 && d.size() == 15) {
                    if (configCode.isEmpty() || d.mid(8, 7) == configCode)
                        u.dhcp = d[7] == char(1);
                } else if (quint8(d[0]) == 0x01 && d.size() == 19) {
                    u.ip = Be32(d, 7);
                    u.mask = Be32(d, 11);
                    u.gateway = Be32(d, 15);
                    u.dhcp = false;
                }
            }
        }
        // Wakes waitForConfig and waitForRequests to re-check their counts.
        changed.notify_all();
    }
};

SimDiscovery::SimDiscovery(const QList<SimNetUnit> &units) : m_shared(new Shared)
{
    m_shared->units = units;
}

SimDiscovery::~SimDiscovery() { stop(); }

bool SimDiscovery::start(const QStringList &addresses, quint16 port, quint16 replyPort)
{
    // A running worker is stopped and joined first, so start can be called again with other
    // addresses.
    stop();
    m_shared->stopping = false;
    std::mutex startLock;
    std::condition_variable started;
    int state = 0;   // 0 starting, 1 listening, -1 failed
    Shared *sh = m_shared.get();
    // Sockets are created, used and deleted inside the worker thread; addresses and ports are
    // captured by value.
    sh->thread = std::thread([sh, addresses, port, replyPort, &startLock, &started, &state] {
        QList<QUdpSocket *> sockets;
        QString error;
        for (const QString &a : addresses) {
            const QHostAddress address(a);
            // The first non-loopback address or refused bind ends setup with an error; sockets
            // already made are deleted when the worker exits.
            if (!IsLoopback(address)) {
                error = a + QStringLiteral(" is not a loopback address");
                break;
            }
            auto *s = new QUdpSocket;
            sockets << s;
            if (!s->bind(address, port, QAbstractSocket::DontShareAddress)) {
                error = a + QLatin1Char(':') + QString::number(port) + QStringLiteral(": ") + s->errorString();
                break;
            }
        }
        // Unbound socket used only to send replies.
        QUdpSocket reply;
        {
            std::lock_guard<std::mutex> l2(sh->lock);
            sh->error = error;
        }
        {
            // Notified under the lock: start() and its locals may be gone right after.
            std::lock_guard<std::mutex> l(startLock);
            state = error.isEmpty() ? 1 : -1;
            started.notify_all();
        }
        // After a setup error the loop is skipped and the worker ends at once.
        while (error.isEmpty() && !sh->stopping) {
            for (QUdpSocket *s : sockets) {
                if (!s->waitForReadyRead(PollMs))
                    continue;
                while (s->hasPendingDatagrams()) {
                    QByteArray d(MaxReceiveBytes, '\0');
                    QHostAddress from;
                    quint16 fromPort = 0;
                    const qint64 got = s->readDatagram(d.data(), d.size(), &from, &fromPort);
                    if (got < 0)
                        break;
                    d.truncate(int(got));
                    // Datagrams from non-loopback senders are neither recorded nor answered.
                    if (!IsLoopback(from))
                        continue;
                    const QHostAddress sender(from.toIPv4Address());
                    sh->Take(d, sender.toString() + QLatin1Char(':') + QString::number(fromPort));
                    if (d.size() != 1)
                        continue;
                    // The units are copied under the lock, so replies go out without holding it
                    // while setUnits may run.
                    QList<SimNetUnit> units;
                    {
                        std::lock_guard<std::mutex> l(sh->lock);
                        units = sh->units;
                    }
                    for (const SimNetUnit &u : units)
                        reply.writeDatagram(SimNetResponse(u), sender, replyPort);
                }
            }
        }
        qDeleteAll(sockets);
    });
    // Blocks until the worker has reported. On failure the thread is joined so a later start
    // begins clean, and errorString holds the reason.
    std::unique_lock<std::mutex> l(startLock);
    started.wait(l, [&state] { return state != 0; });
    if (state < 0) {
        l.unlock();
        stop();
        return false;
    }
    return true;
}

void SimDiscovery::stop()
{
    // The worker checks the flag once per pass over its sockets.
    m_shared->stopping = true;
    if (m_shared->thread.joinable())
        m_shared->thread.join();
}

QString SimDiscovery::errorString() const
{
    std::lock_guard<std::mutex> l(m_shared->lock);
    return m_shared->error;
}

QList<SimNetDatagram> SimDiscovery::received() const
{
    std::lock_guard<std::mutex> l(m_shared->lock);
    return m_shared->received;
}

QList<QByteArray> SimDiscovery::configDatagrams() const
{
    std::lock_guard<std::mutex> l(m_shared->lock);
    QList<QByteArray> out;
    for (const SimNetDatagram &d : m_shared->received) {
        if (d.bytes.size() > 1)
            out << d.bytes;
    }
    return out;
}

int SimDiscovery::requests() const
{
    std::lock_guard<std::mutex> l(m_shared->lock);
    return m_shared->requests;
}

void SimDiscovery::clearReceived()
{
    std::lock_guard<std::mutex> l(m_shared->lock);
    m_shared->received.clear();
    m_shared->requests = 0;
}

bool SimDiscovery::waitForConfig(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l(m_shared->lock);
    // Counts configuration datagrams afresh on every wake-up and returns false if the count is not
    // reached in time; clearReceived also resets what these waits see.
    return m_shared->changed.wait_for(l, std::chrono::milliseconds(timeoutMs), [this, count] {
        int n = 0;
        for (const SimNetDatagram &d : m_shared->received)
            n += d.bytes.size() > 1 ? 1 : 0;
        return n >= count;
    });
}

bool SimDiscovery::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l(m_shared->lock);
    return m_shared->changed.wait_for(l, std::chrono::milliseconds(timeoutMs),
                                      [this, count] { return m_shared->requests >= count; });
}

QList<SimNetUnit> SimDiscovery::units() const
{
    std::lock_guard<std::mutex> l(m_shared->lock);
    return m_shared->units;
}

void SimDiscovery::setUnits(const QList<SimNetUnit> &units)
{
    std::lock_guard<std::mutex> l(m_shared->lock);
    m_shared->units = units;
}

void SimDiscovery::setConfigCode(const QByteArray &code)
{
    std::lock_guard<std::mutex> l(m_shared->lock);
    m_shared->configCode = code;
}

bool SimDiscovery::setLogFile(const QString &path)
{
    std::lock_guard<std::mutex> l(m_shared->lock);
    // Any previous log is closed first; the new one is opened for appending. On false, Take writes
    // nothing.
    if (m_shared->logFile.isOpen())
        m_shared->logFile.close();
    m_shared->logFile.setFileName(path);
    return m_shared->logFile.open(QIODevice::WriteOnly | QIODevice::Append);
}
