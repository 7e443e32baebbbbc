// The TCP side of the simulator: the listener and one object per connection,
// all living in the simulator's own thread, and the state they share with the
// public PsuSim object.
#pragma once

#include "psusim.h"
#include "simdevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <mutex>

class QTcpServer;
class QTcpSocket;

struct SimShared {
    explicit SimShared(SimProfile p)
        : device(simProfileData(p))
    {
        clock.start();
    }
    qint64 now() const { return clock.elapsed(); }
    void applyFaults(const SimFaults &f); // caller holds the mutex

    // Standard primitives rather than Qt ones so that thread checkers see them.
    mutable std::mutex mutex;
    std::condition_variable lineArrived;
    SimDevice device;
    SimFaults faults;
    QElapsedTimer clock;
    qint64 startMs = 0;
    QList<QPair<qint64, QString>> transcript;
    // For each transcript line, the read it came in: lines of one read
    // arrived together as far as the simulator can tell.
    QList<quint64> transcriptReads;
    quint64 reads = 0;
    QFile transcriptFile;
    int connections = 0;
    int openConnections = 0;
};

class SimServer : public QObject {
    Q_OBJECT
public:
    explicit SimServer(SimShared *shared);
    // Both run in the server thread. A failed listen says why in error.
    bool listen(quint16 port, QString *error);
    void shutdown();
    quint16 port() const;

private:
    void acceptConnections();

    SimShared *m_shared;
    QTcpServer *m_server = nullptr;
};

class SimConnection : public QObject {
    Q_OBJECT
public:
    SimConnection(QTcpSocket *socket, SimShared *shared, QObject *parent);
    ~SimConnection() override;
    void abort();

private:
    struct Chunk {
        qint64 due;
        QByteArray data;
    };
    void readLines();
    void peerGone();
    bool handleLine(const QString &line); // false once the connection was reset
    void queueReply(const QString &reply, const SimFaults &faults);
    void sendDue();
    void resetConnection();
    void closeReadFd();
    void flood();
    QByteArray hostileReply(const QByteArray &data, SimHostile mode) const;

    QTcpSocket *m_socket;
    SimShared *m_shared;
    QByteArray m_buffer;
    quint64 m_read = 0;   // the read whose lines are being handled
    int m_lines = 0;
    std::deque<Chunk> m_out;
    qint64 m_lastDue = 0;
    QTimer m_sendTimer;
    QTimer m_floodTimer;
    bool m_resetPending = false; // a reset follows the chunks queued
    bool m_peerGone = false;     // lines are still taken, no longer answered
    // A second descriptor of the connection: Qt closes its own as soon as a
    // write fails, and the peer's last lines may still wait unread.
    int m_readFd = -1;
};
