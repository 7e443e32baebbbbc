// Blocking TCP client of the link worker: connect with a time-out, send one
// command line, receive one whole reply, with errors as the system's errno
// numbers and texts. Create, use and destroy it in one thread (the worker's).
#pragma once

#include <QElapsedTimer>
#include <QAbstractSocket>
#include <QHostAddress>
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;
struct sockaddr_storage;

constexpr int ErrTimedOut = 110;   // ETIMEDOUT, also what a receive without reply gives
constexpr int ErrCanceled = 125;   // ECANCELED: the wait ended because the link is ending
constexpr int ErrTooLong = 90;     // EMSGSIZE: a reply beyond MaxReplyBytes

// One reply is at most this long; beyond it the reply is a bad one and the
// rest of its line is dropped.
constexpr int MaxReplyBytes = 64 * 1024;
// Input dropped before a command: at most this much, for at most this long,
// so a unit that keeps sending cannot hold the worker.
constexpr int MaxDrainBytes = 256 * 1024;
constexpr int MaxDrainMs = 50;
// The longest single wait on the socket; the end of the link is checked between.
constexpr int WaitSliceMs = 20;

class LinkSocket {
public:
    LinkSocket();
    ~LinkSocket();
    LinkSocket(const LinkSocket &) = delete;
    LinkSocket &operator=(const LinkSocket &) = delete;

    // Connects and sets no-delay and a 1 s linger. Returns 0 or an errno value
    // (ECANCELED when the link ends meanwhile).
    int Connect(const QString &host, quint16 port, int timeoutMs);
    // Connects s within timeoutMs with a 1 s linger, waiting in slices so that
    // cancelled() is noticed, the lookup of a host name included. 0 or an
    // errno value; s is left unconnected on failure.
    static int ConnectWithin(QTcpSocket &s, const QString &host, quint16 port, int timeoutMs,
                             const std::function<bool()> &cancelled);
    // Looks up a host name (in ASCII form): 0 and its addresses, or an EAI_
    // code. It runs in a thread of its own, which finishes unseen when the
    // wait for it gives up. The system's resolver; tests put a slow one here
    // while no link runs.
    using NameLookup = int (*)(const std::string &name, std::vector<sockaddr_storage> &addresses);
    static NameLookup LookUpName;
    // An IPv4 or IPv6 socket address with its scope; null for other kinds.
    static QHostAddress AddressOf(const sockaddr_storage &s);
    QString PeerAddress() const;
    quint16 PeerPort() const;
    bool IsConnected() const;

    // Drops input left over from an earlier exchange, then sends line + LF.
    int Send(const QByteArray &line, int timeoutMs);

    // Waits for one reply and returns its whole lines, CR LF turned into LF.
    // With quietMs 0 the reply is complete once `answers` answers are in (on
    // one ';'-joined line or on several lines, however slow between them).
    // With quietMs, a reply of one query that spans lines is awaited until no
    // more comes for that long. A time-out with whole lines returns them
    // (answers left out for good) and drops the broken tail; without one it
    // returns ErrTimedOut. A reply beyond MaxReplyBytes returns ErrTooLong
    // with its first MaxReplyBytes in out (the rest of the line is dropped).
    int Receive(int timeoutMs, QByteArray &out, int answers = 1, int quietMs = 0);

    bool WaitReadable(int ms);

    // Sleeps up to ns or until wakeFd turns readable (Woken; it is left
    // unread). TimedOut may come up to a thousandth of ns early, when another
    // timer wakes the thread: the caller looks at the clock. Input that
    // arrives meanwhile ends no sleep; it is dropped before the next command
    // as ever. When nothing came, that drop needs no look at the socket.
    // Failed: the wait could not be made.
    enum class Sleep { TimedOut, Woken, Failed };
    Sleep SleepUnlessWoken(int wakeFd, qint64 ns);
    // One short receive whose data is dropped.
    void Drain(int ms);
    // Drops input that has already arrived (bounded: MaxDrainBytes, MaxDrainMs);
    // returns how much it dropped.
    qint64 DiscardInput();

    // Asked between the slices of every wait; when it says so, the wait ends
    // (Receive returns ErrCanceled). Unset: waits run their full time.
    void SetCancel(std::function<bool()> cancel) { m_cancel = std::move(cancel); }

    void Close();

    int LastError() const { return m_lastError; }
    QString LastErrorText() const { return ErrnoText(m_lastError); }

    static int ErrnoFor(QAbstractSocket::SocketError error, const QString &qtText);
    static QString ErrnoText(int err);

private:
    int SetError(int err) { m_lastError = err; return err; }
    int LostError() const;
    bool Cancelled() const { return m_cancel && m_cancel(); }
    enum class WaitResult { Data, TimedOut, Closed, Cancelled };
    // Waits for more input up to ms (in slices, noticing the cancel request).
    WaitResult WaitForInput(qint64 ms);

    // One non-blocking read into m_in (flags for recv); bytes read, 0 when
    // none were there, -1 when the connection is gone (m_closedError says why).
    int ReadSome(int flags);
    // Up to max bytes of what has been read.
    QByteArray TakeInput(int max);
    static constexpr int MaxReadChunk = 64 * 1024;

    std::unique_ptr<QTcpSocket> m_socket;   // connects and closes; the exchange uses m_fd
    int m_fd = -1;
    // The descriptor blocks in receives, for at most WaitSliceMs each: a wait
    // for a reply is then one call that sleeps and reads. Sends never block
    // (MSG_DONTWAIT); Qt gets its non-blocking descriptor back to close it.
    bool m_blockingReads = false;
    // The last sleep found no input and nothing touched the socket since;
    // it stands in for the drain before a command only right after the sleep.
    bool m_knownQuiet = false;
    QElapsedTimer m_quietSince;
    int m_closedError = 0;                  // errno of a connection found gone, 0 while it stands
    QByteArray m_in;                        // read from the unit, not yet taken
    int m_lastError = 0;
    std::function<bool()> m_cancel;
};
