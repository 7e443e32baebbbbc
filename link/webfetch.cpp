/*
 * Runs one status fetch over TCP with waits that can be cancelled, plus a thread class that runs
 * it while a process-wide count tracks unfinished fetches. FetchWebStatus parses the port,
 * connects through LinkSocket::ConnectWithin, sends WebStatusRequest, gathers the reply with
 * Receive and hands it to ReadWebStatusReply. Every wait is cut into WaitSliceMs slices and polls
 * `cancelled` between them. Each TWebStatusThread counts itself from construction until run ends
 * or it is destroyed, and EndAll sets Ending, which every thread's cancel test reads, then waits
 * for the count to reach zero.
 */
#include "webfetch.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QWaitCondition>
#include <cerrno>

#include "linksocket.h"
#include "numtext.h"
#include "webstatus.h"

WebFetchLimits TWebStatusThread::Limits;

namespace {

constexpr int DefaultWebPort = 80;
// Waits are cut into slices so that the end of the program is noticed.
constexpr int WaitSliceMs = 50;

// RunningLock guards RunningCount and every thread's m_counted; RunningChanged is woken each time
// the count drops.
QMutex RunningLock;
QWaitCondition RunningChanged;
int RunningCount = 0;
// Only EndAll sets it and nothing in this file clears it, so every fetch after EndAll counts as
// cancelled.
std::atomic<bool> Ending{false};

// Sleeps ms unless cancelled first; false when cancelled.
bool Pause(int ms, const std::function<bool()> &cancelled)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (cancelled())
            return false;
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(ulong(qMin<qint64>(left, WaitSliceMs)));
    }
}

// Waits up to ms for data; true when some is waiting.
bool WaitData(QTcpSocket &s, int ms, const std::function<bool()> &cancelled)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Data already buffered counts even if the peer has closed; the state is checked only when
        // nothing waits.
        if (s.bytesAvailable() > 0)
            return true;
        if (s.state() != QAbstractSocket::ConnectedState || cancelled())
            return false;
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return false;
        s.waitForReadyRead(int(qMin<qint64>(left, WaitSliceMs)));
    }
}

int Send(QTcpSocket &s, const QByteArray &data, int timeoutMs, const std::function<bool()> &cancelled)
{
    // write only buffers, and the loop below drives the buffer out. The result is 0 or an errno
    // value, and the timeout starts after the write.
    if (s.write(data) != data.size())
        return LinkSocket::ErrnoFor(s.error(), s.errorString());
    QElapsedTimer t;
    t.start();
    while (s.bytesToWrite() > 0) {
        if (s.state() != QAbstractSocket::ConnectedState)
            return LinkSocket::ErrnoFor(s.error(), s.errorString());
        if (cancelled())
            return ECANCELED;
        if (t.elapsed() >= timeoutMs)
            return ETIMEDOUT;
        s.waitForBytesWritten(WaitSliceMs);
    }
    return 0;
}

// The reply: the first piece within FirstPieceMs, then, after each pause,
// whatever comes within PieceGapMs, until a round brings nothing. Bounded
// in bytes and in time.
QByteArray Receive(QTcpSocket &s, const WebFetchLimits &limits, const std::function<bool()> &cancelled,
                   bool &cut)
{
    QByteArray reply;
    cut = false;
    QElapsedTimer t;
    t.start();
    const auto take = [&] {
        const qint64 room = qint64(limits.MaxReplyBytes) - reply.size();
        // Reading one byte more than the room shows whether the reply went past the cap. Example:
        // with 36 bytes of room, up to 37 are read; if 37 arrive, the reply is cut back by one and
        // cut is set.
        reply += s.read(room + 1);
        if (reply.size() > limits.MaxReplyBytes) {
            reply.truncate(limits.MaxReplyBytes);
            cut = true;
        }
    };
    if (WaitData(s, limits.FirstPieceMs, cancelled))
        take();
    // Elapsed time is checked only at the start of a round. A first wait that saw nothing still
    // leaves these rounds to try.
    while (!cut && t.elapsed() < limits.ReplyTimeMs) {
        if (!Pause(limits.PieceGapMs, cancelled))
            break;
        if (!WaitData(s, limits.PieceGapMs, cancelled))
            break;
        take();
    }
    return reply;
}

} // namespace

quint16 WebPortFromText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return DefaultWebPort;
    qint64 v = 0;
    // Examples: "" or blanks give 80 and "8080" gives 8080; "0", "70000" or text TryParseInt
    // rejects give 0.
    if (!TryParseInt(t, v) || v < 1 || v > 65535)
        return 0;
    return quint16(v);
}

WebFetchResult FetchWebStatus(const QString &host, const QString &portText, bool announceSocket,
                              const WebFetchLimits &limits, const std::function<bool()> &cancelled)
{
    WebFetchResult r;
    // Returns a copy of r, keeping the log lines already added.
    const auto fail = [&r](int err) {
        r.Error = err;
        r.StatusText = WebErrorLine(err);
        r.LogLines << r.StatusText;
        // Nothing was read, so nothing is known of the unit's indicators.
        r.Indicators = WebNoIndicators;
        return r;
    };
    QTcpSocket socket;
    // The unit sits on the local network; never go through a proxy.
    socket.setProxy(QNetworkProxy::NoProxy);
    if (announceSocket)
        r.LogLines << QStringLiteral("Web communication socket created.");

    const quint16 port = WebPortFromText(portText);
    if (port == 0) {
        r.LogLines << QStringLiteral("Web port \"") + portText + QStringLiteral("\" is not a port number");
        return fail(EINVAL);
    }
    if (const int err = LinkSocket::ConnectWithin(socket, host.trimmed(), port, limits.ConnectTimeoutMs, cancelled)) {
        socket.abort();
        return fail(err);
    }
    if (const int err = Send(socket, WebStatusRequest, limits.ConnectTimeoutMs, cancelled)) {
        socket.abort();
        return fail(err);
    }
    bool cut = false;
    const QByteArray reply = Receive(socket, limits, cancelled, cut);
    socket.disconnectFromHost();
    socket.abort();
    if (cut)
        r.LogLines << QStringLiteral("Web status reply longer than %1 bytes, the rest ignored")
                          .arg(limits.MaxReplyBytes);

    // An empty reply still counts as read: Error 0, empty values and no indicators.
    const WebStatusValues v = ReadWebStatusReply(reply);
    r.StatusText = WebStatusLine(v);
    r.Indicators = v.Indicators;
    r.Error = 0;
    return r;
}

// Copies Limits now, so a later change affects only fetches created afterwards.
TWebStatusThread::TWebStatusThread(const QString &host, const QString &portText, bool announceSocket,
                                   QObject *parent)
    : QThread(parent), m_host(host), m_port(portText), m_announce(announceSocket), m_limits(Limits)
{
    // Counted from creation, so that a fetch about to start is waited for too.
    QMutexLocker l(&RunningLock);
    ++RunningCount;
}

TWebStatusThread::~TWebStatusThread() { Uncount(); }

// m_counted makes this idempotent, so run and the destructor together lower the count once.
void TWebStatusThread::Uncount()
{
    QMutexLocker l(&RunningLock);
    if (!m_counted)
        return;
    m_counted = false;
    --RunningCount;
    RunningChanged.wakeAll();
}

void TWebStatusThread::run()
{
    m_result = FetchWebStatus(m_host, m_port, m_announce, m_limits,
                              [this] { return isInterruptionRequested() || Ending.load(); });
    Uncount();
}

int TWebStatusThread::Running()
{
    QMutexLocker l(&RunningLock);
    return RunningCount;
}

bool TWebStatusThread::EndAll(int ms)
{
    Ending = true;
    QDeadlineTimer deadline(ms);
    QMutexLocker l(&RunningLock);
    while (RunningCount > 0) {
        // A wait that reaches the deadline ends the loop; the result then tells whether the count
        // happened to reach zero.
        if (!RunningChanged.wait(&RunningLock, deadline))
            return RunningCount == 0;
    }
    return true;
}
