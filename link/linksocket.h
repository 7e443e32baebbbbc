// Blocking TCP client of the link worker: connect with a time-out, send one
// command line, receive one whole reply, with errors as the system's errno
// numbers and texts. Create, use and destroy it in one thread (the worker's).
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <memory>

class QTcpSocket;

constexpr int ErrTimedOut = 110;   // ETIMEDOUT, also what a receive without reply gives

class LinkSocket {
public:
    LinkSocket();
    ~LinkSocket();
    LinkSocket(const LinkSocket &) = delete;
    LinkSocket &operator=(const LinkSocket &) = delete;

    // Connects and sets no-delay and a 1 s linger. Returns 0 or an errno value.
    int Connect(const QString &host, quint16 port, int timeoutMs);
    QString PeerAddress() const;
    quint16 PeerPort() const;
    bool IsConnected() const;

    // Drops input left over from an earlier exchange, then sends line + LF.
    int Send(const QByteArray &line, int timeoutMs);

    // Waits until what has arrived ends with LF (or time-out) and returns it,
    // CR LF turned into LF. A time-out with complete lines returns them and
    // drops the broken tail; with no complete line it returns ErrTimedOut.
    // With quietMs, a reply of several lines is awaited until no more comes
    // for that long.
    int Receive(int timeoutMs, QByteArray &out, int quietMs = 0);

    bool WaitReadable(int ms);
    // One short receive whose data is dropped.
    void Drain(int ms);
    // Drops input that has already arrived.
    void DiscardInput();

    void Close();

    int LastError() const { return m_lastError; }
    QString LastErrorText() const { return ErrnoText(m_lastError); }

    static int ErrnoFor(QAbstractSocket::SocketError error, const QString &qtText);
    static QString ErrnoText(int err);

private:
    int SetError(int err) { m_lastError = err; return err; }
    int LostError() const;

    std::unique_ptr<QTcpSocket> m_socket;
    int m_lastError = 0;
};
