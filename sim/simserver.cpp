/*
 * Serves simulated unit commands over TCP on the local host. The server accepts connections and
 * makes one SimConnection for each. A SimConnection cuts incoming bytes into lines, logs each line
 * to the shared transcript, has the shared device execute it and queues the reply as timed chunks.
 * All connections share one SimShared, whose mutex guards the device, fault settings, transcript
 * and counters. The faults copied at each line decide delays, splitting, CRLF endings, hostile
 * replies and resets; a reset or a lost peer ends the connection through abort and deleteLater.
 */
#include "simserver.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Pause between the pieces of one line when splitReplies cuts it: three pieces due at t go at t,
// t+25 and t+50 ms.
const int kChunkGapMs = 25;
// A buffer holding more than this without a line end is dropped; peerGone also stops reading the
// second descriptor once this much was taken.
const int kMaxLineBytes = 1 << 20;
// A HugeLines reply is padded with 'X' to this many bytes before its line end; a longer reply
// still gets one 'X'.
const int kHugeLineBytes = 1 << 20;
// Flood writes this much at a time, and only while less than kFloodMaxQueued waits in the socket,
// so the queue stays below 1 MiB plus one chunk.
const int kFloodChunkBytes = 256 * 1024;
const int kFloodMaxQueued = 1024 * 1024;
// Junk replies are 1 to this many random bytes.
const int kJunkMaxBytes = 4096;
// ByteByByte spacing: a 4-byte reply due at t goes at t, t+1, t+2 and t+3 ms.
const int kByteGapMs = 1;

// False for an unknown name, with *d then left at the default dialect that fromName returns in
// that case.
bool envDialect(const QByteArray &value, SimDialect *d)
{
    bool ok = false;
    *d = SimDialect::fromName(QString::fromLatin1(value), &ok);
    return ok;
}

} // namespace

// Names are compared trimmed and in lower case. "manual" and an empty name give the default
// dialect and count as known; any other unmatched name also gives the default, with *ok false.
SimDialect SimDialect::fromName(const QString &name, bool *ok)
{
    SimDialect d;
    bool known = true;
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("legacy")) {
        d.joinedReplies = true;
        d.legacyForms = true;
    } else if (n == QLatin1String("lines-split")) {
        // Each reply line becomes its own write, 2 ms after the previous one (see queueReply).
        d.lineGapMs = 2;
    } else if (n == QLatin1String("joined")) {
        d.joinedReplies = true;
    } else if (!n.isEmpty() && n != QLatin1String("manual")) {
        known = false;
    }
    if (ok)
        *ok = known;
    return d;
}

// An unset or empty variable leaves the default without a warning.
SimDialect SimDialect::fromEnvironment()
{
    SimDialect d;
    const QByteArray value = qgetenv("PSUSIM_DIALECT");
    if (!value.isEmpty() && !envDialect(value, &d))
        qWarning("psusim: PSUSIM_DIALECT \"%s\" unknown; the manual's dialect is used", value.constData());
    return d;
}

namespace {

} // namespace

// The queued error entries are handed to the device here, so the stored copy keeps none of them.
// Caller holds the mutex.
void SimShared::applyFaults(const SimFaults &f)
{
    faults = f;
    faults.errorQueue.clear();
    for (const QString &entry : f.errorQueue)
        device.pushError(entry);
    device.setForms(f.dialect.joinedReplies, f.dialect.legacyForms);
    // NaN takes precedence when both nanNumbers and garbledNumbers are set.
    device.setNumberFault(f.nanNumbers ? SimNumberFault::Nan
                          : f.garbledNumbers ? SimNumberFault::Garbled : SimNumberFault::None);
    device.setUnknownCommand(f.unknownCommand);
}

SimServer::SimServer(SimShared *shared)
    : m_shared(shared)
{
}

// Port 0 lets the system choose a port, read back by port(). On failure the listener is deleted,
// so port() returns 0.
bool SimServer::listen(quint16 port, QString *error)
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &SimServer::acceptConnections);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        *error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

quint16 SimServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void SimServer::shutdown()
{
    // Each connection is aborted before it is deleted; each destructor then lowers
    // openConnections.
    for (SimConnection *c : findChildren<SimConnection *>(QString(), Qt::FindDirectChildrenOnly))
        c->abort();
    qDeleteAll(findChildren<SimConnection *>(QString(), Qt::FindDirectChildrenOnly));
    delete m_server;
    m_server = nullptr;
}

void SimServer::acceptConnections()
{
    // One newConnection signal may stand for several sockets, so all pending ones are taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Disables Nagle's algorithm so that small timed chunks leave as they are written instead
        // of being held back and merged.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            ++m_shared->connections;
            ++m_shared->openConnections;
        }
        // The connection is a child of the server, which is how shutdown finds it.
        new SimConnection(socket, m_shared, this);
    }
}

SimConnection::SimConnection(QTcpSocket *socket, SimShared *shared, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_shared(shared)
{
    socket->setParent(this);
    // F_DUPFD_CLOEXEC keeps the copy out of started processes; m_readFd stays -1 when the socket
    // has no descriptor.
    if (socket->socketDescriptor() >= 0)
        m_readFd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &SimConnection::sendDue);
    m_floodTimer.setInterval(0);   // whenever the simulator has nothing else to do
    connect(&m_floodTimer, &QTimer::timeout, this, &SimConnection::flood);
    connect(socket, &QTcpSocket::readyRead, this, &SimConnection::readLines);
    connect(socket, &QTcpSocket::errorOccurred, this, &SimConnection::peerGone);
    connect(socket, &QTcpSocket::disconnected, this, &SimConnection::peerGone);
    readLines(); // data may have arrived before the signal was connected
}

// openConnections counts live connection objects: raised in acceptConnections, lowered here.
SimConnection::~SimConnection()
{
    closeReadFd();
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    --m_shared->openConnections;
}

void SimConnection::peerGone()
{
    // errorOccurred and disconnected can both arrive for one loss; only the first does the work.
    if (m_peerGone)
        return;
    m_peerGone = true;
    m_sendTimer.stop();
    m_floodTimer.stop();
    m_out.clear();
    // What the peer sent before it went may still wait unread: a write that
    // fails has Qt close its descriptor before that input is read. Ours
    // still holds the connection, its input and then its end.
    m_buffer += m_socket->readAll();
    // Reads without blocking until the input is empty, the stream ended, an error other than EINTR
    // occurs, or kMaxLineBytes were taken.
    char chunk[64 * 1024];
    for (qint64 taken = 0; m_readFd >= 0 && taken < kMaxLineBytes;) {
        const ssize_t n = ::recv(m_readFd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        m_buffer.append(chunk, int(n));
        taken += n;
    }
    closeReadFd();
    // The gathered lines are logged and executed, but with m_peerGone set they get no reply.
    readLines();
    deleteLater();
}

void SimConnection::abort()
{
    m_peerGone = true;   // the end is ours: nothing more is read
    m_sendTimer.stop();
    m_floodTimer.stop();
    m_out.clear();
    closeReadFd();   // the close that follows ends the connection
    m_socket->abort();
}

void SimConnection::closeReadFd()
{
    if (m_readFd >= 0)
        ::close(m_readFd);
    m_readFd = -1;
}

// Each call counts as one read; its number is taken from the shared counter and stamped on every
// line handled here. Lines end at LF, and one trailing CR is dropped. A false from handleLine
// means the connection was reset and is being deleted, so nothing more is touched.
void SimConnection::readLines()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_read = ++m_shared->reads;
    }
    m_buffer += m_socket->readAll();
    for (;;) {
        const int end = m_buffer.indexOf('\n');
        if (end < 0)
            break;
        QByteArray raw = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (!handleLine(QString::fromUtf8(raw)))
            return;
    }
    // What remains is an unfinished line. Once it grows past kMaxLineBytes it is discarded, so
    // bytes arriving later start a new, partial line.
    if (m_buffer.size() > kMaxLineBytes)
        m_buffer.clear();
}

// Under the mutex, the line joins the transcript (and the file, if open) with its time since
// startMs, lineArrived waiters are woken, and faults are copied. Everything after that works on
// this copy.
bool SimConnection::handleLine(const QString &line)
{
    std::optional<QString> reply;
    SimFaults faults;
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        const qint64 now = m_shared->now();
        m_shared->transcript.append({now - m_shared->startMs, line});
        m_shared->transcriptReads.append(m_read);
        if (m_shared->transcriptFile.isOpen()) {
            m_shared->transcriptFile.write(
                QStringLiteral("%1\t%2\t%3\n")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")))
                    .arg(now - m_shared->startMs)
                    .arg(line)
                    .toUtf8());
            m_shared->transcriptFile.flush();
        }
        m_shared->lineArrived.notify_all();
        faults = m_shared->faults;
        ++m_lines;
        // With resetAfter N, the Nth line of this connection resets it before being executed; the
        // lock is released first, since the reset only touches this connection.
        if (faults.resetAfter > 0 && m_lines >= faults.resetAfter) {
            lock.unlock();
            resetConnection();
            return false;
        }
        // A silent profile logs the line but gives no reply.
        if (!m_shared->device.profile().silent)
            reply = m_shared->device.executeLine(line, now);
    }
    if (m_peerGone)
        return true;
    // Hostile modes apply from the line after hostileAfter: with hostileAfter 2, from the third
    // line of this connection on.
    const bool hostile = faults.hostile != SimHostile::None && m_lines > faults.hostileAfter;
    // In Flood mode the reply is replaced by the endless flood.
    if (hostile && faults.hostile == SimHostile::Flood) {
        if (!m_floodTimer.isActive())
            m_floodTimer.start();
        return true;
    }
    // Only lines containing delayOnlyFor (in any case) are delayed. Only the local copy is
    // changed.
    if (!faults.delayOnlyFor.isEmpty() && !line.contains(faults.delayOnlyFor, Qt::CaseInsensitive))
        faults.delayMs = 0;
    if (reply)
        queueReply(*reply, faults);
    return true;
}

QByteArray SimConnection::hostileReply(const QByteArray &data, SimHostile mode) const
{
    switch (mode) {
    case SimHostile::HugeLines: {
        QByteArray line = data;
        line.chop(1);
        line.append(QByteArray(std::max(1, kHugeLineBytes - line.size()), 'X'));
        return line + '\n';
    }
    // A NUL goes before each byte except the line end: "ok\n" becomes "\0o\0k\n".
    case SimHostile::NulBytes: {
        QByteArray laced;
        for (const char c : data) {
            if (c != '\n')
                laced.append('\0');
            laced.append(c);
        }
        return laced;
    }
    case SimHostile::Junk: {
        QRandomGenerator *random = QRandomGenerator::global();
        QByteArray junk(int(random->bounded(1, kJunkMaxBytes + 1)), Qt::Uninitialized);
        for (char &c : junk)
            c = char(random->bounded(256));
        // Seven times in eight the junk ends with a line end.
        if (random->bounded(8) != 0)
            junk.back() = '\n';
        return junk;
    }
    default:
        return data;
    }
}

void SimConnection::flood()
{
    // The timer runs on every idle turn of the event loop; it stops once the socket is no longer
    // connected.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_floodTimer.stop();
        return;
    }
    if (m_socket->bytesToWrite() < kFloodMaxQueued)
        m_socket->write(QByteArray(kFloodChunkBytes, 'F'));
}

// Builds the reply bytes, applies the hostile form and then CRLF, and appends timed chunks to
// m_out. Due times never go before the last chunk already queued, so replies leave in order even
// when a later one has a shorter delay.
void SimConnection::queueReply(const QString &reply, const SimFaults &faults)
{
    QByteArray data = reply.toUtf8() + '\n';
    const bool hostile = faults.hostile != SimHostile::None && m_lines > faults.hostileAfter;
    if (hostile)
        data = hostileReply(data, faults.hostile);
    // Applied after the hostile form, so NUL-laced and junk line ends also become CRLF.
    if (faults.crlf)
        data.replace("\n", "\r\n");
    const qint64 now = m_shared->now();
    qint64 due = std::max(now + std::max(0, faults.delayMs), m_lastDue);
    if (hostile && faults.hostile == SimHostile::ByteByByte) {
        for (int k = 0; k < data.size(); ++k)
            m_out.push_back({due + qint64(k) * kByteGapMs, data.mid(k, 1)});
    } else if (hostile && faults.hostile == SimHostile::ResetMidReply) {
        // Only the first half is sent, at least one byte (3 of 7). m_resetPending makes sendDue
        // reset the connection once that half has gone.
        m_out.push_back({due, data.left(std::max(1, int(data.size() / 2)))});
        m_resetPending = true;
    } else {
        // Each line its own write when asked; within a line, the pieces of splitReplies.
        QList<QByteArray> lines;
        if (faults.dialect.lineGapMs > 0) {
            int from = 0;
            while (from < data.size()) {
                const int end = data.indexOf('\n', from);
                const int to = end < 0 ? int(data.size()) : end + 1;
                lines << data.mid(from, to - from);
                from = to;
            }
        } else {
            lines << data;
        }
        qint64 at = due;
        for (int l = 0; l < lines.size(); ++l) {
            const QByteArray &part = lines.at(l);
            if (l > 0)
                at += faults.dialect.lineGapMs;
            // Pieces per line: splitReplies clamped to 1 and to the line's length. For a 10-byte
            // line with splitReplies 3, the cut points are 3, 6 and 10.
            const int chunks = std::max(1, std::min(faults.splitReplies, int(part.size())));
            int from = 0;
            for (int k = 0; k < chunks; ++k) {
                int to = int(qint64(part.size()) * (k + 1) / chunks);
                // A piece never ends right after a line end: a pause there would
                // look like the end of the reply rather than a reply in pieces.
                while (to < part.size() && to > from && part.at(to - 1) == '\n')
                    ++to;
                // A piece pushed past a line end can leave nothing for the next cut, which is then
                // skipped.
                if (to <= from)
                    continue;
                m_out.push_back({at + qint64(k) * kChunkGapMs, part.mid(from, to - from)});
                from = to;
            }
            // The next line's gap counts from this line's last piece.
            at = m_out.back().due;
        }
    }
    m_lastDue = m_out.back().due;
    // Anything already due goes out at once; the rest waits for the timer.
    sendDue();
}

// Writes every chunk whose time has come, flushing each so it leaves as its own write. Then it
// re-arms the single-shot timer for the next chunk; starting the timer replaces any earlier
// arming.
void SimConnection::sendDue()
{
    const qint64 now = m_shared->now();
    while (!m_out.empty() && m_out.front().due <= now) {
        m_socket->write(m_out.front().data);
        m_socket->flush();
        if (m_peerGone)
            return;   // the write failed and the queue went with the peer
        m_out.pop_front();
        if (m_out.empty() && m_resetPending) {
            m_resetPending = false;
            resetConnection();
            return;
        }
    }
    if (!m_out.empty())
        m_sendTimer.start(int(m_out.front().due - now));
}

void SimConnection::resetConnection()
{
    // Linger on with a time of 0 makes the close send RST instead of FIN.
    const struct linger hard = {1, 0};
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // abort closes both descriptors. Deletion waits for the event loop, because this may run
    // inside this object's own handlers.
    abort();
    deleteLater();
}
