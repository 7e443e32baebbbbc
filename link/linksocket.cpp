#include "linksocket.h"

#include "replyframe.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <exception>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

LinkSocket::LinkSocket() : m_socket(new QTcpSocket)
{
    // The unit sits on the local network; never go through a proxy.
    m_socket->setProxy(QNetworkProxy::NoProxy);
}

LinkSocket::~LinkSocket() { Close(); }

int LinkSocket::ErrnoFor(QAbstractSocket::SocketError error, const QString &qtText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::HostNotFoundError: return ENXIO;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::DatagramTooLargeError: return EMSGSIZE;
    case QAbstractSocket::NetworkError:
        return qtText.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive) ? EHOSTUNREACH
                                                                                        : ENETUNREACH;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EOPNOTSUPP;
    case QAbstractSocket::UnfinishedSocketOperationError: return EINPROGRESS;
    case QAbstractSocket::ProxyConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::ProxyConnectionClosedError: return ECONNRESET;
    case QAbstractSocket::ProxyConnectionTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::ProxyNotFoundError: return ENXIO;
    case QAbstractSocket::TemporaryError: return EAGAIN;
    case QAbstractSocket::OperationError: return EINVAL;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyProtocolError:
        return EPROTO;
    case QAbstractSocket::UnknownSocketError:
        break;
    }
    return EIO;
}

QString LinkSocket::ErrnoText(int err)
{
    if (err == 0)
        return QString();
    char buf[256];
    // GNU strerror_r: returns the text, which may or may not be in buf.
    const char *text = strerror_r(err, buf, sizeof buf);
    return QString::fromLocal8Bit(text);
}

namespace {

// One non-blocking connect to a, polled in slices; the descriptor or -errno.
int ConnectOne(const QHostAddress &a, quint16 port, const QElapsedTimer &t, int timeoutMs,
               const std::function<bool()> &cancelled)
{
    sockaddr_storage ss{};
    socklen_t len;
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (ok) {
        auto *in = reinterpret_cast<sockaddr_in *>(&ss);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(v4);
        len = sizeof *in;
    } else if (a.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR b = a.toIPv6Address();
        std::memcpy(&in6->sin6_addr, b.c, sizeof b.c);
        // The scope as a number, or an interface's name.
        bool numeric = false;
        in6->sin6_scope_id = a.scopeId().toUInt(&numeric);
        if (!numeric && !a.scopeId().isEmpty())
            in6->sin6_scope_id = ::if_nametoindex(a.scopeId().toLocal8Bit().constData());
        len = sizeof *in6;
    } else {
        return -EAFNOSUPPORT;
    }
    const int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    const auto failed = [fd](int err) {
        ::close(fd);
        return -err;
    };
    if (::connect(fd, reinterpret_cast<sockaddr *>(&ss), len) == 0)
        return fd;
    if (errno != EINPROGRESS)
        return failed(errno);
    for (;;) {
        if (cancelled && cancelled())
            return failed(ECANCELED);
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return failed(ETIMEDOUT);
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, int(qMin<qint64>(left, WaitSliceMs)));
        if (n < 0 && errno != EINTR)
            return failed(errno);
        if (n <= 0)
            continue;
        int err = 0;
        socklen_t errLen = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0)
            err = errno;
        return err == 0 ? fd : failed(err);
    }
}

int SystemLookUp(const std::string &name, std::vector<sockaddr_storage> &addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (r == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        r = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    }
    if (r != 0)
        return r;
    const std::unique_ptr<addrinfo, void (*)(addrinfo *)> owned(found, ::freeaddrinfo);
    for (const addrinfo *a = found; a; a = a->ai_next) {
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && a->ai_addrlen <= sizeof(sockaddr_storage)) {
            sockaddr_storage s{};
            std::memcpy(&s, a->ai_addr, a->ai_addrlen);
            addresses.push_back(s);
        }
    }
    return 0;
}

// A lookup's outcome, shared with its thread: whoever leaves last frees it.
struct PendingLookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int result = EAI_FAIL;
    std::vector<sockaddr_storage> addresses;
};

// The addresses of a host name, waited for in slices that notice the end and
// the time-out: 0, or ECANCELED, ETIMEDOUT or the code for an unknown host.
int LookUp(const QString &host, const QElapsedTimer &t, int timeoutMs, const std::function<bool()> &cancelled,
           QList<QHostAddress> &addresses)
{
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return LinkSocket::ErrnoFor(QAbstractSocket::HostNotFoundError, QString());
    auto pending = std::make_shared<PendingLookup>();
    const LinkSocket::NameLookup lookUp = LinkSocket::LookUpName;
    const auto run = [pending, name = ace.toStdString(), lookUp] {
        std::vector<sockaddr_storage> found;
        int r = EAI_MEMORY;
        try {
            r = lookUp(name, found);
        } catch (const std::bad_alloc &) {
            found.clear();
        }
        const std::lock_guard<std::mutex> l(pending->lock);
        pending->result = r;
        pending->addresses = std::move(found);
        pending->finished = true;
        pending->done.notify_all();
    };
    try {
        std::thread(run).detach();
    } catch (const std::exception &) {
        run();   // no thread to spare: here, then, without noticing the end
    }
    std::unique_lock<std::mutex> l(pending->lock);
    while (!pending->finished) {
        if (cancelled && cancelled())
            return ECANCELED;
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return ETIMEDOUT;
        pending->done.wait_for(l, std::chrono::milliseconds(qMin<qint64>(left, WaitSliceMs)));
    }
    if (pending->result == 0) {
        for (const sockaddr_storage &s : pending->addresses) {
            const QHostAddress a = LinkSocket::AddressOf(s);
            if (!a.isNull() && !addresses.contains(a))
                addresses << a;
        }
    }
    return addresses.isEmpty() ? LinkSocket::ErrnoFor(QAbstractSocket::HostNotFoundError, QString()) : 0;
}

} // namespace

LinkSocket::NameLookup LinkSocket::LookUpName = SystemLookUp;

QHostAddress LinkSocket::AddressOf(const sockaddr_storage &s)
{
    if (s.ss_family == AF_INET)
        return QHostAddress(reinterpret_cast<const sockaddr *>(&s));
    if (s.ss_family != AF_INET6)
        return QHostAddress();
    // Qt's own conversion leaves the scope out, and a link-local address
    // cannot be connected to without it.
    const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(s);
    QHostAddress a(in6.sin6_addr.s6_addr);
    if (in6.sin6_scope_id != 0)
        a.setScopeId(QString::number(in6.sin6_scope_id));
    return a;
}

int LinkSocket::ConnectWithin(QTcpSocket &s, const QString &host, quint16 port, int timeoutMs,
                              const std::function<bool()> &cancelled)
{
    QElapsedTimer t;
    t.start();
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(host)) {
        addresses << literal;
    } else if (host.isEmpty()) {
        return ErrnoFor(QAbstractSocket::HostNotFoundError, QString());
    } else if (const int err = LookUp(host, t, timeoutMs, cancelled, addresses)) {
        return err;
    }
    // Our own connect, since Qt's gives no descriptor to wait on in slices
    // while it connects; the socket takes the connected descriptor over.
    int err = ETIMEDOUT;
    for (const QHostAddress &a : addresses) {
        const int fd = ConnectOne(a, port, t, timeoutMs, cancelled);
        if (fd >= 0) {
            // A close sends what is still queued for a second at most.
            struct linger lg;
            lg.l_onoff = 1;
            lg.l_linger = 1;   // seconds
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            if (s.setSocketDescriptor(fd, QAbstractSocket::ConnectedState))
                return 0;
            ::close(fd);
            return ErrnoFor(s.error(), s.errorString());
        }
        err = -fd;
        if (err == ECANCELED || err == ETIMEDOUT)
            break;
    }
    return err;
}

int LinkSocket::Connect(const QString &host, quint16 port, int timeoutMs)
{
    if (const int err = ConnectWithin(*m_socket, host, port, timeoutMs, m_cancel))
        return SetError(err);
    // Without no-delay a command followed by a query waits for the delayed ACK.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const qintptr fd = m_socket->socketDescriptor();
    // From here on the exchange reads and writes the descriptor itself: one
    // system call per step, where the Qt socket's blocking waits take several
    // and build an error text on every time-out.
    m_fd = int(fd);
    m_closedError = 0;
    m_in = m_socket->readAll();
    m_blockingReads = false;
    const int flags = m_fd >= 0 ? ::fcntl(m_fd, F_GETFL) : -1;
    if (flags >= 0) {
        timeval slice{0, WaitSliceMs * 1000};
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0
            && ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
            m_blockingReads = true;
    }
    return SetError(0);
}

QString LinkSocket::PeerAddress() const
{
    const QHostAddress a = m_socket ? m_socket->peerAddress() : QHostAddress();
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

quint16 LinkSocket::PeerPort() const { return m_socket ? m_socket->peerPort() : 0; }

bool LinkSocket::IsConnected() const
{
    return m_socket && m_fd >= 0 && m_closedError == 0 && m_socket->state() == QAbstractSocket::ConnectedState;
}

int LinkSocket::LostError() const
{
    if (!m_socket)
        return ECONNRESET;
    if (m_closedError != 0)
        return m_closedError;
    const QAbstractSocket::SocketError e = m_socket->error();
    if (e == QAbstractSocket::SocketTimeoutError || e == QAbstractSocket::UnknownSocketError)
        return ECONNRESET;
    return ErrnoFor(e, m_socket->errorString());
}

int LinkSocket::ReadSome(int flags)
{
    m_knownQuiet = false;
    if (m_fd < 0 || m_closedError != 0)
        return -1;
    char buf[MaxReadChunk];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, flags);
        if (n > 0) {
            m_in.append(buf, int(n));
            return int(n);
        }
        if (n == 0) {
            m_closedError = ECONNRESET;   // the unit closed the connection
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        m_closedError = errno;
        return -1;
    }
}

QByteArray LinkSocket::TakeInput(int max)
{
    if (m_in.size() <= max) {
        QByteArray all;
        all.swap(m_in);
        return all;
    }
    const QByteArray head = m_in.left(max);
    m_in.remove(0, max);
    return head;
}

LinkSocket::WaitResult LinkSocket::WaitForInput(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (!m_in.isEmpty())
            return WaitResult::Data;
        if (!IsConnected())
            return WaitResult::Closed;
        if (Cancelled())
            return WaitResult::Cancelled;
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return WaitResult::TimedOut;
        if (m_blockingReads && left >= WaitSliceMs) {
            // Sleeps until data comes or the slice ends (then EAGAIN: nothing read).
            ReadSome(0);
            continue;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(qMin<qint64>(left, WaitSliceMs)));
        if (r > 0) {
            ReadSome(MSG_DONTWAIT);
            if (!m_in.isEmpty())
                return WaitResult::Data;
        } else if (r < 0 && errno != EINTR) {
            m_closedError = errno;
        }
    }
}

qint64 LinkSocket::DiscardInput()
{
    if (!m_socket)
        return 0;
    QElapsedTimer t;
    t.start();
    qint64 dropped = m_in.size();
    m_in.clear();
    // A sleep that just saw no input spares the drain's call; a while later
    // (a request handled in between) a late line may have come after all.
    constexpr qint64 QuietStaysNs = 200 * 1000;
    if (m_knownQuiet && m_quietSince.isValid() && m_quietSince.nsecsElapsed() < QuietStaysNs) {
        m_knownQuiet = false;
        return dropped;
    }
    m_knownQuiet = false;
    while (dropped < MaxDrainBytes && IsConnected() && !Cancelled() && t.elapsed() < MaxDrainMs) {
        if (ReadSome(MSG_DONTWAIT) <= 0)
            break;
        dropped += m_in.size();
        m_in.clear();
    }
    return dropped;
}

int LinkSocket::Send(const QByteArray &line, int timeoutMs)
{
    if (!m_socket)
        return SetError(EPIPE);
    // A late reply to an earlier command must not pass for the reply to this one.
    DiscardInput();
    if (!IsConnected())
        return SetError(m_closedError != 0 ? m_closedError
                         : m_socket->error() == QAbstractSocket::RemoteHostClosedError ? ECONNRESET : EPIPE);
    m_knownQuiet = false;
    // The line and its LF in one call, without copying the line.
    iovec parts[2] = {{const_cast<char *>(line.constData()), size_t(line.size())}, {const_cast<char *>("\n"), 1}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = 2;
    const qint64 total = qint64(line.size()) + 1;
    qint64 done = 0;
    QElapsedTimer t;
    t.start();
    while (done < total) {
        if (done > 0) {
            // Only part went out: the rest from where it stopped.
            if (done < line.size()) {
                parts[0].iov_base = const_cast<char *>(line.constData()) + done;
                parts[0].iov_len = size_t(line.size() - done);
                msg.msg_iov = parts;
                msg.msg_iovlen = 2;
            } else {
                msg.msg_iov = parts + 1;
                msg.msg_iovlen = 1;
            }
        }
        const ssize_t n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // A reset or closed peer reads as ECONNRESET, as a broken receive does.
            m_closedError = errno == EPIPE ? ECONNRESET : errno;
            return SetError(m_closedError);
        }
        // The unit does not take more for now: wait until it does, within the time-out.
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return SetError(ETIMEDOUT);
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, int(qMin<qint64>(left, WaitSliceMs)));
    }
    return SetError(0);
}

int LinkSocket::Receive(int timeoutMs, QByteArray &out, int answers, int quietMs)
{
    out.clear();
    if (!m_socket)
        return SetError(ECONNRESET);
    answers = qMax(answers, 1);
    QElapsedTimer t;
    t.start();
    QByteArray buf;          // this reply so far, CR LF made LF
    bool dropping = false;   // past the cap: the rest of the line goes
    for (;;) {
        while (!m_in.isEmpty()) {
            const QByteArray chunk = TakeInput(MaxReplyBytes);
            if (dropping) {
                if (chunk.contains('\n')) {
                    out = buf;
                    return SetError(ErrTooLong);
                }
                continue;
            }
            buf += chunk;
            // Only a reply with CR in it is rewritten (and so copied).
            if (buf.contains('\r'))
                buf.replace("\r\n", "\n");
            if (buf.size() > MaxReplyBytes) {
                const bool lineEnded = buf.indexOf('\n', MaxReplyBytes) >= 0;
                buf.truncate(MaxReplyBytes);
                if (lineEnded) {
                    out = buf;
                    return SetError(ErrTooLong);
                }
                dropping = true;
            }
        }
        const qint64 left = timeoutMs - t.elapsed();
        if (dropping) {
            // A line without end: not a reply, whether it ends in time or not.
            const WaitResult r = left > 0 ? WaitForInput(left) : WaitResult::TimedOut;
            if (r == WaitResult::Data)
                continue;
            if (r == WaitResult::Closed)
                return SetError(LostError());
            if (r == WaitResult::Cancelled)
                return SetError(ErrCanceled);
            out = buf;
            return SetError(ErrTooLong);
        }
        if (buf.endsWith('\n')) {
            bool complete = false;
            qint64 pause = 0;
            if (quietMs > 0) {
                pause = quietMs;
            } else if (CountAnswers(buf) >= answers) {
                complete = true;
            } else {
                // Answers still missing: a unit slow between its lines is
                // waited for up to the time-out, or its late lines would be
                // read as the start of the next reply, each answer a place off.
                pause = left;
            }
            if (!complete && left > 0 && WaitForInput(qMin<qint64>(pause, left)) == WaitResult::Data)
                continue;
            break;
        }
        if (left <= 0) {
            const int lastLf = buf.lastIndexOf('\n');
            if (lastLf < 0)
                return SetError(ETIMEDOUT);
            buf.truncate(lastLf + 1);   // never hand out half a line
            break;
        }
        const WaitResult r = WaitForInput(left);
        if (r == WaitResult::Closed)
            return SetError(LostError());
        if (r == WaitResult::Cancelled)
            return SetError(ErrCanceled);
    }
    out = quietMs > 0 ? buf : DropLeadingSurplus(buf, answers);
    return SetError(0);
}

LinkSocket::Sleep LinkSocket::SleepUnlessWoken(int wakeFd, qint64 ns)
{
    m_knownQuiet = false;
    const bool watchSocket = IsConnected() && m_in.isEmpty();
    pollfd p[2] = {{wakeFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
    nfds_t count = watchSocket ? 2 : 1;
    bool inputCame = !watchSocket;
    bool looked = !watchSocket;   // at the socket, by a ppoll that returned
    QElapsedTimer t;
    t.start();
    for (;;) {
        qint64 left = ns - t.nsecsElapsed();
        if (left <= 0) {
            if (looked)
                break;
            left = 0;   // the time is up, but quiet is said only of a socket looked at
        }
        // The kernel lets a poll's time-out run late by a thousandth of it
        // (76 us before a poll at 86 ms; the thread's timer slack does not
        // lower that): ask for that much less, so the wake comes when the
        // time is up. Woken early, the caller finds the time not yet up and
        // sleeps the rest, briefly.
        left -= left / 1000;
        const timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        p[0].revents = p[1].revents = 0;
        const int r = ::ppoll(p, count, &ts, nullptr);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return Sleep::Failed;
        }
        looked = true;
        if (p[0].revents != 0)
            return (p[0].revents & POLLIN) ? Sleep::Woken : Sleep::Failed;
        if (count == 2 && p[1].revents != 0) {
            // Left for the drop before the next command; sleep on without it.
            inputCame = true;
            count = 1;
            continue;
        }
        if (r == 0)
            break;
    }
    m_knownQuiet = !inputCame;
    m_quietSince.start();
    return Sleep::TimedOut;
}

bool LinkSocket::WaitReadable(int ms)
{
    if (!m_socket)
        return false;
    return WaitForInput(ms) == WaitResult::Data;
}

void LinkSocket::Drain(int ms)
{
    if (WaitReadable(ms))
        TakeInput(MaxDrainBytes);
}

void LinkSocket::Close()
{
    if (!m_socket)
        return;
    if (m_blockingReads && m_fd >= 0) {
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
        m_blockingReads = false;
    }
    if (IsConnected()) {
        if (m_socket->bytesToWrite() > 0)
            m_socket->waitForBytesWritten(1000);
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(1000);
    }
    m_socket->abort();
    m_socket.reset();
    m_fd = -1;
    m_knownQuiet = false;
    m_in.clear();
}
