/*
 * Runs the discovery transport: a listener thread keeps the first response of each MAC in
 * FoundTable, a sender thread sends one request from each item of the send list, and
 * SendConfigDatagram sends one configuration datagram synchronously. Worker threads never call the
 * window directly. UdpEvent posts a UdpHandOver to an event object living in the GUI thread and
 * blocks until that event has been handled or destroyed, so LastDatagram stays put while the
 * handler reads it. Because workers block that way, TUdpHolder::Stop waits with WaitServing, which
 * keeps serving those hand-overs until the thread ends.
 */
#include "udp_net.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSemaphore>
#include <QUdpSocket>
#include <memory>

#include "globalsu.h"
#include "winmsg.h"

QMutex FoundLock;
std::array<QByteArray, FoundTableSize> FoundTable;
qint32 FoundCount = 0;
QByteArray LastDatagram;
QString LastSender;
std::atomic<qint32> ListenPort{ResponsePort};
std::atomic<quint8> RequestByte{0x05};
std::atomic<bool> AllInterfaces{false}, OneInterface{false}, UdpVerbose{false};
std::atomic<quint32> InterfaceIP{0};

namespace {

// A socket that sends waits this long before it closes.
constexpr int RequestLingerMs = 100;
constexpr int ConfigLingerMs = 10;
// Together with the pause below, a listener round takes up to about 210 ms, which bounds how soon
// the listener notices an interruption request.
constexpr int ListenWaitMs = 200;
constexpr int ListenPauseMs = 10;

// A private event type: the sink handles only this type, and WaitServing flushes only this type.
const QEvent::Type UdpEventType = QEvent::Type(QEvent::User + 131);

// Shared by the poster and the event, so the semaphore lives as long as whichever side ends last;
// the worker waits on done.
struct Completion {
    QSemaphore done;
};

// Released when destroyed: handled, or dropped with its receiver.
class UdpHandOver : public QEvent {
public:
    UdpHandOver(int c, qintptr l, QString t, std::shared_ptr<Completion> done)
        : QEvent(UdpEventType), code(c), lParam(l), text(std::move(t)), completion(std::move(done)) {}
    // Releasing in the destructor covers both outcomes. Qt deletes the event after the sink's
    // handler returns, and deletes still-pending events when the sink is destroyed, so a waiting
    // worker is never left blocked by a dropped event.
    ~UdpHandOver() override { if (completion) completion->done.release(); }
    int code;
    qintptr lParam;
    QString text;
    std::shared_ptr<Completion> completion;
};

void Deliver(int code, qintptr lParam, const QString &text)
{
    // DiscHandle is read once, so the check and the call use the same handle; with no window the
    // event is dropped. The message carries only code and lParam, so the text travels through
    // UdpLogText.
    const HWND h = DiscHandle;
    if (h == 0)
        return;
    UdpLogText.set(text);
    SendMessage(h, DiscoveryCommand, code, lParam);
}

// Lives in the GUI thread; the holders' Stop serves its events while it waits.
class UdpEventSink : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == UdpEventType) {
            // The type check above makes this cast valid, since only UdpHandOver is posted with
            // UdpEventType.
            auto *h = static_cast<UdpHandOver *>(e);
            Deliver(h->code, h->lParam, h->text);
            return true;
        }
        return QObject::event(e);
    }
};

QMutex sinkLock;
UdpEventSink *sink = nullptr;

UdpEventSink *EventSink()
{
    // Created lazily under sinkLock, so two threads cannot create two sinks.
    QMutexLocker l(&sinkLock);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (!sink) {
        sink = new UdpEventSink;
        // The move comes before setParent because a parent must live in the same thread as its
        // child. Being parented to the application, the sink is deleted with it, and the destroyed
        // handler then clears the pointer.
        sink->moveToThread(app->thread());
        sink->setParent(app);
        QObject::connect(sink, &QObject::destroyed, [] {
            QMutexLocker l2(&sinkLock);
            sink = nullptr;
        });
    }
    return sink;
}

bool InGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Returns false before the application exists, so UdpEvent takes the posting route and stops
    // at EventSink's null.
    return app && app->thread() == QThread::currentThread();
}

// Waits for a thread's end while serving its hand-overs, not the window's queue.
void WaitServing(QThread *t)
{
    // A worker blocked in UdpEvent only ends after its hand-over is handled, so a plain wait from
    // the GUI thread would never return. Pending hand-overs are run every 5 ms, and once more
    // after the end so that none posted last stays queued.
    UdpEventSink *s = EventSink();
    while (!t->wait(5)) {
        if (s)
            QCoreApplication::sendPostedEvents(s, UdpEventType);
    }
    if (s)
        QCoreApplication::sendPostedEvents(s, UdpEventType);
}

bool LoopbackOnly()
{
    // Any non-empty value other than "0", such as "1" or "yes", confines the target to 127.x.x.x
    // addresses.
    const QByteArray v = qgetenv("VPQCTL_UDP_LOOPBACK_ONLY");
    return !v.isEmpty() && v != "0";
}

QString SocketErrorText(const QUdpSocket &s)
{
    return QString::number(int(s.error())) + QStringLiteral(" (") + s.errorString() + QLatin1Char(')');
}

// Binds the socket to the local item in the interface modes: port 7025 when
// it is free, else any port of that address, so the datagram still leaves
// from the chosen address. The default mode leaves binding to the system.
bool SetUpSocket(QUdpSocket &s, const QString &item, QString *error)
{
    // The target is checked first, so a bad target fails in every mode before any binding is
    // tried.
    quint32 target = 0;
    if (!DiscoveryTargetAddress(&target, error))
        return false;
    if (!AllInterfaces && !OneInterface)
        return true;
    quint32 local = 0;
    if (!ParseDottedQuad(item, &local)) {
        *error = QStringLiteral("0 (\"") + item + QStringLiteral("\" is not a local address)");
        return false;
    }
    const QHostAddress address(local);
    // DontShareAddress makes the bind fail when the port is already held, and that failure leads
    // to the second bind on any free port.
    if (s.bind(address, ResponsePort, QAbstractSocket::DontShareAddress))
        return true;
    if (s.bind(address, 0, QAbstractSocket::DontShareAddress))
        return true;
    *error = SocketErrorText(s);
    return false;
}

// One datagram to the target's discovery port; false with the reason when it did not go out.
bool SendTo(QUdpSocket &s, const QByteArray &datagram, QString *error)
{
    quint32 target = 0;
    if (!DiscoveryTargetAddress(&target, error))
        return false;
    const qint64 sent = s.writeDatagram(datagram, QHostAddress(target), UnitDiscoveryPort);
    // A short write counts as a failure, the same as -1.
    if (sent != datagram.size()) {
        *error = SocketErrorText(s);
        return false;
    }
    return true;
}

} // namespace

QByteArray FoundEntry(int i)
{
    QMutexLocker l(&FoundLock);
    if (i < 0 || i >= FoundTableSize)
        return QByteArray();
    return FoundTable[size_t(i)];
}

qint32 FoundCountNow()
{
    QMutexLocker l(&FoundLock);
    return FoundCount;
}

void ResetFoundCount()
{
    QMutexLocker l(&FoundLock);
    FoundCount = 0;
}

QString LocalIPv4List()
{
    QString outer, loop;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        if (!(nic.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &e : nic.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            (a.isLoopback() ? loop : outer) += a.toString() + QLatin1Char(',');
        }
    }
    return outer + loop;
}

bool DiscoveryTargetAddress(quint32 *ip, QString *error)
{
    const QString text = DiscoveryTarget.get().trimmed();
    if (!ParseDottedQuad(text, ip) || *ip == 0) {
        if (error)
            *error = QStringLiteral("0 (target address \"") + text + QStringLiteral("\" is not an IPv4 address)");
        return false;
    }
    if (LoopbackOnly() && !IsLoopbackIp(*ip)) {
        if (error)
            *error = QStringLiteral("0 (target address ") + text + QStringLiteral(" is not a loopback address)");
        return false;
    }
    return true;
}

QString SendList()
{
    // In the one-interface mode the list is just the chosen local address. In the default mode it
    // is the target's own text, which SetUpSocket does not bind and which only names the item in
    // the log.
    if (OneInterface)
        return IpToStr(InterfaceIP) + QLatin1Char(',');
    if (!AllInterfaces)
        return DiscoveryTarget.get().trimmed() + QLatin1Char(',');
    // A loopback source cannot reach a target outside the machine.
    quint32 target = 0;
    // When the target cannot be read, loopTarget is false and every loopback item is dropped.
    const bool loopTarget = DiscoveryTargetAddress(&target, nullptr) && IsLoopbackIp(target);
    QString list;
    QString all = LocalIPv4List();
    QString item;
    while (NextSendItem(all, &item)) {
        quint32 ip = 0;
        if (ParseDottedQuad(item, &ip) && IsLoopbackIp(ip) && !loopTarget)
            continue;
        list += item + QLatin1Char(',');
    }
    return list;
}

bool NextSendItem(QString &list, QString *item)
{
    if (list.size() <= 4)
        return false;
    const int comma = list.indexOf(QLatin1Char(','));
    // Text without a comma is taken whole and empties the list.
    if (comma < 0) {
        *item = list;
        list.clear();
    } else {
        *item = list.left(comma);
        list.remove(0, comma + 1);
    }
    return true;
}

void UdpEvent(int code, qintptr lParam, const QString &text)
{
    // From the GUI thread the window is called directly, because a posted event would wait on the
    // very thread that must serve it.
    if (InGuiThread()) {
        Deliver(code, lParam, text);
        return;
    }
    if (DiscHandle == 0)
        return;
    UdpEventSink *s = EventSink();
    if (!s)
        return;
    auto completion = std::make_shared<Completion>();
    {
        // Posting under sinkLock keeps the destroyed handler from clearing the sink between the
        // check and the post.
        QMutexLocker l(&sinkLock);
        if (!sink)
            return;
        QCoreApplication::postEvent(sink, new UdpHandOver(code, lParam, text, completion));
    }
    // Waits in 20 ms slices and returns early once the application object is gone.
    while (!completion->done.tryAcquire(1, 20)) {
        if (!QCoreApplication::instance())
            return;
    }
}

void UdpLog(const QString &line) { UdpEvent(UdpEvLog, 0, line); }

bool IsDuplicateResponse(const QByteArray &datagram)
{
    // The clamp keeps the scan inside the table whatever FoundCount holds. Entry 0 is scanned too,
    // though the listener never writes it.
    const int last = qBound(0, FoundCount, FoundTableSize - 1);
    for (int i = 0; i <= last; ++i) {
        if (SameMac(FoundTable[size_t(i)], datagram))
            return true;
    }
    return false;
}

bool SendConfigDatagram(const QString &localItem, const QByteArray &datagram, QString *error)
{
    QString why;
    bool sent = false;
    {
        // The socket's scope ends before the last log line, so "Stopped" follows the close.
        QUdpSocket s;
        if (!SetUpSocket(s, localItem, &why)) {
            UdpLog(QStringLiteral("!UDP Config failed with error code ") + why);
        } else {
            UdpLog(QStringLiteral("UDP Config started at : ") + localItem + QStringLiteral(":7024"));
            if (UdpVerbose)
                UdpEvent(UdpEvHexDump, 0, HexDumpLine(datagram));
            sent = SendTo(s, datagram, &why);
            if (!sent)
                UdpLog(QStringLiteral("!UDP Config send failed with error code ") + why);
            QThread::msleep(ConfigLingerMs);
            s.close();
        }
    }
    if (UdpVerbose)
        UdpLog(QStringLiteral("UDP Config Stopped"));
    // error receives why even on success, when it is empty.
    if (error)
        *error = why;
    return sent;
}

void TUDPlsThread::run()
{
    // Reset on each run, so an earlier change to ListenPort does not carry over into a restarted
    // listener.
    ListenPort = ResponsePort;
    QUdpSocket s;
    // No address reuse: a second listener on the port is refused, not silently starved.
    if (!s.bind(QHostAddress::AnyIPv4, quint16(ListenPort.load()), QAbstractSocket::DontShareAddress)) {
        UdpLog(QStringLiteral("!UDP Bind failed with error code ") + SocketErrorText(s));
    } else {
        UdpLog(QStringLiteral("UDP listener started at port: ") + QString::number(ListenPort));
        QByteArray buffer;
        while (!isInterruptionRequested()) {
            // Reads at most one datagram per round. The wait bound and the pause keep interruption
            // checks regular even on a quiet network.
            if (s.waitForReadyRead(ListenWaitMs) && s.hasPendingDatagrams()) {
                const qint64 pending = s.pendingDatagramSize();
                // Sized to the reported datagram and bounded to 0..MaxDatagramBytes, so a larger
                // datagram is read truncated.
                buffer.resize(int(qBound<qint64>(0, pending, MaxDatagramBytes)));
                QHostAddress from;
                quint16 fromPort = 0;
                const qint64 got = s.readDatagram(buffer.data(), buffer.size(), &from, &fromPort);
                if (got >= 0) {
                    const QByteArray datagram = buffer.left(int(got));
                    // The log reports the stored length, capped at StoredResponseBytes, not the
                    // received length.
                    const int n = qMin(datagram.size(), StoredResponseBytes);
                    bool ok = false;
                    // A sender that is not IPv4 converts to 0 and shows as 0.0.0.0.
                    const quint32 fromIp = from.toIPv4Address(&ok);
                    const QString sender = QHostAddress(fromIp).toString() + QLatin1Char(':') + QString::number(fromPort);
                    QString line = QStringLiteral("<UDP ") + sender + QStringLiteral(" Length:") + QString::number(n);
                    bool fresh = false;
                    {
                        QMutexLocker l(&FoundLock);
                        // Clamping before the increment keeps the index at MaxFoundEntries at
                        // most. With FoundCount at 251 it drops to 250, so a new unit overwrites
                        // entry 251.
                        if (FoundCount > MaxFoundEntries - 1)
                            FoundCount = MaxFoundEntries - 1;
                        // LastDatagram and LastSender are updated for every response, duplicates
                        // included.
                        LastDatagram = datagram;
                        LastSender = sender;
                        if (IsDuplicateResponse(datagram)) {
                            line += QStringLiteral(" - Duplicated response");
                        } else {
                            ++FoundCount;
                            FoundTable[size_t(FoundCount)] = datagram.left(StoredResponseBytes);
                            fresh = true;
                        }
                    }
                    // Events go out only after FoundLock is released. Each UdpEvent waits for the
                    // GUI handler, which may itself take FoundLock through FoundEntry.
                    if (fresh)
                        UdpEvent(UdpEvNewEntry, 0);
                    UdpLog(line);
                    // The responder's address travels as lParam.
                    UdpEvent(UdpEvResponder, qintptr(fromIp));
                    if (UdpVerbose)
                        UdpEvent(UdpEvHexDump, 0, HexDumpLine(datagram));
                }
            }
            QThread::msleep(ListenPauseMs);
        }
        s.close();
    }
    if (UdpVerbose)
        UdpLog(QStringLiteral("UDP listener stopped"));
}

void TUDPclThread::run()
{
    // The list is taken once per run, so an interface-mode change applies to the next search.
    QString list = SendList();
    QString item;
    bool anyItem = false;
    while (NextSendItem(list, &item)) {
        anyItem = true;
        {
            QUdpSocket s;
            QString why;
            if (!SetUpSocket(s, item, &why)) {
                UdpLog(QStringLiteral("!UDP client failed with error code ") + why);
            } else {
                UdpLog(QStringLiteral("UDP client started at : ") + item + QLatin1Char(':') + QString::number(s.localPort()));
                if (!SendTo(s, BuildRequest(RequestByte), &why))
                    UdpLog(QStringLiteral("!UDP client send failed with error code ") + why);
                QThread::msleep(RequestLingerMs);
                s.close();
            }
        }
        if (UdpVerbose)
            UdpLog(QStringLiteral("UDP client stopped"));
    }
    if (!anyItem) {
        // Nothing went out: say so, the search would otherwise just find nothing.
        quint32 target = 0;
        QString why = QStringLiteral("0 (no local address to send from)");
        // This call overwrites why only when the target itself is unusable, so that reason
        // replaces the generic one.
        DiscoveryTargetAddress(&target, &why);
        UdpLog(QStringLiteral("!UDP client failed with error code ") + why);
    }
    // Posted rather than handed over through UdpEvent, so the thread ends without waiting for the
    // window; this code tells the window that every request has been sent.
    PostMessage(DiscHandle, DiscoveryCommand, UdpEvSenderDone, 0);
}

// ---- holders ---------------------------------------------------------------------

namespace {
constexpr uint ThreadStackBytes = 4u * 1024 * 1024;
}

TUdpHolder::~TUdpHolder()
{
    if (m_thread)
        Stop();
}

void TUdpHolder::Start()
{
    // A second Start first stops the running thread, so a holder owns at most one thread.
    if (m_thread)
        Stop();
    // The sink is created before the thread can post to it.
    EventSink();
    m_thread = NewThread();
    m_thread->setStackSize(ThreadStackBytes);
    m_thread->start();
    if (UdpVerbose)
        UdpLog(QLatin1String(m_created));
}

void TUdpHolder::Stop()
{
    const bool had = m_thread != nullptr;
    if (m_thread) {
        // The listener checks this request each round. The sender never checks it and runs through
        // its whole list.
        m_thread->requestInterruption();
        WaitServing(m_thread);
        delete m_thread;
        m_thread = nullptr;
    }
    if (UdpVerbose)
        UdpLog(QLatin1String(m_name) + (had ? QStringLiteral(" terminated") : QStringLiteral(" stopped")));
}

QThread *TUDPls::NewThread() const { return new TUDPlsThread; }
QThread *TUDPcl::NewThread() const { return new TUDPclThread; }
