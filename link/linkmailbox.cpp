#include "linkmailbox.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QWaitCondition>
#include <cerrno>
#include <deque>
#include <sys/eventfd.h>
#include <unistd.h>

#include "globalsu.h"
#include "winmsg.h"

namespace {

struct LinkRequestItem {
    qint32 code;
    QString param;
    int builder;
    qint32 seqAction;
};

// Guarded by LinkLock.
std::deque<LinkRequestItem> Queue;
// What this module last stored in LinkMailbox; anything else found there was
// written directly by a window and is taken as a request of its own.
qint32 Mirror = 0;

QMutex WakeLock;
QWaitCondition WakeCondition;
quint64 WakeCount = 0;   // guarded by WakeLock

qint32 IdleCode() { return ManualMeasure ? LinkReq::Idle : LinkReq::Poll; }

void SetMirror(qint32 v)
{
    qint32 expected = Mirror;
    // A direct write that comes in meanwhile stays and is adopted next time.
    if (LinkMailbox.compare_exchange_strong(expected, v))
        Mirror = v;
}

void LogDropped(qint32 code)
{
    const QString line = QStringLiteral("Request %1 dropped: %2 requests are waiting already")
                             .arg(code).arg(LinkQueueLimit);
    const QString old = LinkLogText.get();
    LinkLogText.set(old.isEmpty() ? line : old + QStringLiteral("\r\n") + line);
    PostMessage(CommHandle, LinkCommand, 201, 0);
}

// Under LinkLock. Returns false when the line is full.
bool Enqueue(LinkRequestItem item)
{
    if (item.builder != NoBuilder) {
        for (auto it = Queue.begin(); it != Queue.end(); ++it) {
            if (it->builder == item.builder) {
                Queue.erase(it);
                break;
            }
        }
    }
    if (int(Queue.size()) >= LinkQueueLimit)
        return false;
    Queue.push_back(std::move(item));
    return true;
}

// Under LinkLock.
void AdoptDirectWrite(QList<qint32> &dropped)
{
    const qint32 cur = LinkMailbox.load();
    if (cur == Mirror)
        return;
    Mirror = cur;
    if (cur == LinkReq::None || cur == IdleCode())
        return;
    if (!Enqueue({cur, LinkParam.get(), NoBuilder, LinkSeqState.load()}))
        dropped.append(cur);
}

} // namespace

void PutLinkRequest(qint32 code, const QString &param, int builder)
{
    QList<qint32> dropped;
    {
        QMutexLocker l(&LinkLock);
        AdoptDirectWrite(dropped);
        if (!param.isEmpty())
            LinkParam.set(param);
        if (!Enqueue({code, param, builder, LinkSeqState.load()}))
            dropped.append(code);
        SetMirror(Queue.empty() ? IdleCode() : Queue.front().code);
    }
    WakeLinkWorker();
    for (const qint32 c : qAsConst(dropped))
        LogDropped(c);
}

bool TakeLinkRequest(qint32 &code, QString &param, qint32 *seqAction)
{
    QList<qint32> dropped;
    bool taken = false;
    {
        QMutexLocker l(&LinkLock);
        AdoptDirectWrite(dropped);
        if (!Queue.empty()) {
            LinkRequestItem item = std::move(Queue.front());
            Queue.pop_front();
            code = item.code;
            param = item.param;
            if (seqAction)
                *seqAction = item.seqAction;
            taken = true;
        } else {
            code = LinkMailbox.load();
            // A poll or idle pass needs no text: LinkParam, kept for a later
            // "send again", is not copied ten times a second for nothing.
            if (code == LinkReq::Poll || code == LinkReq::Idle || code == LinkReq::None)
                param.clear();
            else
                param = LinkParam.get();
            if (seqAction)
                *seqAction = LinkSeqState.load();
        }
        SetMirror(Queue.empty() ? IdleCode() : Queue.front().code);
    }
    // Through a const list: a loop over a non-const QList detaches it, which
    // allocates even for an empty one.
    for (const qint32 c : qAsConst(dropped))
        LogDropped(c);
    return taken;
}

int ClearLinkRequests()
{
    QMutexLocker l(&LinkLock);
    QList<qint32> dropped;
    AdoptDirectWrite(dropped);
    const int n = int(Queue.size()) + dropped.size();
    Queue.clear();
    LinkMailbox = LinkReq::None;
    Mirror = LinkReq::None;
    return n;
}

int PendingLinkRequests()
{
    QMutexLocker l(&LinkLock);
    return int(Queue.size());
}

quint64 LinkWakeCount()
{
    QMutexLocker l(&WakeLock);
    return WakeCount;
}

bool WaitForLinkWake(quint64 seen, int ms) { return WaitForLinkWake(seen, std::chrono::milliseconds(ms)); }

bool WaitForLinkWake(quint64 seen, std::chrono::nanoseconds wait)
{
    QDeadlineTimer deadline(wait, Qt::PreciseTimer);
    QMutexLocker l(&WakeLock);
    while (WakeCount == seen) {
        if (!WakeCondition.wait(&WakeLock, deadline))
            return WakeCount != seen;
    }
    return true;
}

void WakeLinkWorker()
{
    {
        QMutexLocker l(&WakeLock);
        ++WakeCount;
        WakeCondition.wakeAll();
    }
    // After the count: a sleeper that wakes on it finds the new count.
    const int fd = LinkWakeFd();
    if (fd >= 0) {
        const quint64 one = 1;
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

int LinkWakeFd()
{
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

bool TakeLinkWake(quint64 seen)
{
    QMutexLocker l(&WakeLock);
    const int fd = LinkWakeFd();
    if (fd >= 0) {
        quint64 count = 0;
        while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    return WakeCount != seen;
}
