#include "linksocket.h"

#include "replyframe.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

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

int LinkSocket::Connect(const QString &host, quint16 port, int timeoutMs)
{
    m_socket->connectToHost(host, port);
    if (!m_socket->waitForConnected(timeoutMs)) {
        const QAbstractSocket::SocketError e = m_socket->error();
        const int err = (e == QAbstractSocket::UnknownSocketError
                         && m_socket->state() != QAbstractSocket::UnconnectedState)
            ? ETIMEDOUT : ErrnoFor(e, m_socket->errorString());
        m_socket->abort();
        return SetError(err);
    }
    // Without no-delay a command followed by a query waits for the delayed ACK.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0) {
        struct linger lg;
        lg.l_onoff = 1;
        lg.l_linger = 1;   // seconds
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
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
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

int LinkSocket::LostError() const
{
    if (!m_socket)
        return ECONNRESET;
    const QAbstractSocket::SocketError e = m_socket->error();
    if (e == QAbstractSocket::SocketTimeoutError || e == QAbstractSocket::UnknownSocketError)
        return ECONNRESET;
    return ErrnoFor(e, m_socket->errorString());
}

LinkSocket::WaitResult LinkSocket::WaitForInput(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (m_socket->bytesAvailable() > 0)
            return WaitResult::Data;
        if (!IsConnected())
            return WaitResult::Closed;
        if (Cancelled())
            return WaitResult::Cancelled;
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return WaitResult::TimedOut;
        if (m_socket->waitForReadyRead(int(qMin<qint64>(left, WaitSliceMs))))
            return WaitResult::Data;
    }
}

qint64 LinkSocket::DiscardInput()
{
    if (!m_socket)
        return 0;
    QElapsedTimer t;
    t.start();
    qint64 dropped = 0;
    for (;;) {
        const qint64 n = m_socket->bytesAvailable();
        if (n > 0)
            dropped += m_socket->read(qMin<qint64>(n, MaxDrainBytes)).size();
        if (dropped >= MaxDrainBytes || t.elapsed() >= MaxDrainMs || Cancelled() || !IsConnected())
            return dropped;
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(0))
            return dropped;
    }
}

int LinkSocket::Send(const QByteArray &line, int timeoutMs)
{
    if (!m_socket)
        return SetError(EPIPE);
    // A late reply to an earlier command must not pass for the reply to this one.
    DiscardInput();
    if (!IsConnected())
        return SetError(m_socket->error() == QAbstractSocket::RemoteHostClosedError ? ECONNRESET : EPIPE);
    QByteArray data = line;
    data.append('\n');
    if (m_socket->write(data) != data.size())
        return SetError(ErrnoFor(m_socket->error(), m_socket->errorString()));
    QElapsedTimer t;
    t.start();
    while (m_socket->bytesToWrite() > 0) {
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return SetError(ETIMEDOUT);
        if (!m_socket->waitForBytesWritten(int(left))) {
            if (!IsConnected())
                return SetError(LostError());
            if (m_socket->error() != QAbstractSocket::SocketTimeoutError)
                return SetError(ErrnoFor(m_socket->error(), m_socket->errorString()));
        }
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
        while (m_socket->bytesAvailable() > 0) {
            const QByteArray chunk = m_socket->read(qMin<qint64>(m_socket->bytesAvailable(), MaxReplyBytes));
            if (dropping) {
                if (chunk.contains('\n')) {
                    out = buf;
                    return SetError(ErrTooLong);
                }
                continue;
            }
            buf += chunk;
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
                pause = AnswerPauseMs;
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

bool LinkSocket::WaitReadable(int ms)
{
    if (!m_socket)
        return false;
    return WaitForInput(ms) == WaitResult::Data;
}

void LinkSocket::Drain(int ms)
{
    if (WaitReadable(ms))
        m_socket->read(MaxDrainBytes);
}

void LinkSocket::Close()
{
    if (!m_socket)
        return;
    if (IsConnected()) {
        if (m_socket->bytesToWrite() > 0)
            m_socket->waitForBytesWritten(1000);
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(1000);
    }
    m_socket->abort();
    m_socket.reset();
}
