#include "simserver.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

namespace {

const int kChunkGapMs = 25;
const int kMaxLineBytes = 1 << 20;

} // namespace

void SimShared::applyFaults(const SimFaults &f)
{
    faults = f;
    faults.errorQueue.clear();
    for (const QString &entry : f.errorQueue)
        device.pushError(entry);
    device.setNumberFault(f.nanNumbers ? SimNumberFault::Nan
                          : f.garbledNumbers ? SimNumberFault::Garbled : SimNumberFault::None);
}

SimServer::SimServer(SimShared *shared)
    : m_shared(shared)
{
}

bool SimServer::listen(quint16 port)
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &SimServer::acceptConnections);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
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
    for (SimConnection *c : findChildren<SimConnection *>(QString(), Qt::FindDirectChildrenOnly))
        c->abort();
    qDeleteAll(findChildren<SimConnection *>(QString(), Qt::FindDirectChildrenOnly));
    delete m_server;
    m_server = nullptr;
}

void SimServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            ++m_shared->connections;
        }
        new SimConnection(socket, m_shared, this);
    }
}

SimConnection::SimConnection(QTcpSocket *socket, SimShared *shared, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_shared(shared)
{
    socket->setParent(this);
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &SimConnection::sendDue);
    connect(socket, &QTcpSocket::readyRead, this, &SimConnection::readLines);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    readLines(); // data may have arrived before the signal was connected
}

void SimConnection::abort()
{
    m_sendTimer.stop();
    m_out.clear();
    m_socket->abort();
}

void SimConnection::readLines()
{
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
    if (m_buffer.size() > kMaxLineBytes)
        m_buffer.clear();
}

bool SimConnection::handleLine(const QString &line)
{
    std::optional<QString> reply;
    SimFaults faults;
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        const qint64 now = m_shared->now();
        m_shared->transcript.append({now - m_shared->startMs, line});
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
        if (faults.resetAfter > 0 && m_lines >= faults.resetAfter) {
            lock.unlock();
            resetConnection();
            return false;
        }
        if (!m_shared->device.profile().silent)
            reply = m_shared->device.executeLine(line, now);
    }
    if (reply)
        queueReply(*reply, faults);
    return true;
}

void SimConnection::queueReply(const QString &reply, const SimFaults &faults)
{
    QByteArray data = reply.toUtf8() + '\n';
    if (faults.crlf)
        data.replace("\n", "\r\n");
    const qint64 now = m_shared->now();
    const qint64 due = std::max(now + std::max(0, faults.delayMs), m_lastDue);
    const int chunks = std::max(1, std::min(faults.splitReplies, int(data.size())));
    for (int k = 0; k < chunks; ++k) {
        const int from = int(qint64(data.size()) * k / chunks);
        const int to = int(qint64(data.size()) * (k + 1) / chunks);
        m_out.push_back({due + qint64(k) * kChunkGapMs, data.mid(from, to - from)});
    }
    m_lastDue = m_out.back().due;
    sendDue();
}

void SimConnection::sendDue()
{
    const qint64 now = m_shared->now();
    while (!m_out.empty() && m_out.front().due <= now) {
        m_socket->write(m_out.front().data);
        m_socket->flush();
        m_out.pop_front();
    }
    if (!m_out.empty())
        m_sendTimer.start(int(m_out.front().due - now));
}

void SimConnection::resetConnection()
{
    // Linger on with a time of 0 makes the close send RST instead of FIN.
    const struct linger hard = {1, 0};
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    abort();
    deleteLater();
}
