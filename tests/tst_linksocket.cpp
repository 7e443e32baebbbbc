// Where the link's receive ends a reply, against a scripted peer on
// 127.0.0.1: answers on one line or several, in one write or several, a
// missing answer, a stale line, a reply without end, a peer that floods, and
// a wait that the end of the link cuts short.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "foreigntext.h"
#include "fullqueue.h"
#include "linksocket.h"
#include "replyframe.h"
#include "waits.h"

namespace {

struct Piece {
    int delayMs = 0;     // before this piece
    QByteArray data;
};

// One connection: reads the first line, then writes the pieces; with
// floodMs it sends without line ends for that long instead. With
// closeAfter it closes the connection once the pieces are out.
class ScriptedPeer {
public:
    explicit ScriptedPeer(QVector<Piece> pieces, int floodMs = 0, bool closeAfter = false)
        : m_pieces(std::move(pieces)), m_floodMs(floodMs), m_closeAfter(closeAfter)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedPeer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    // Until every piece has been written to the socket.
    bool WaitSent(int ms) const
    {
        QElapsedTimer t;
        t.start();
        while (m_sent.load() < m_pieces.size()) {
            if (t.elapsed() > ms)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    void Run()
    {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        char c = 0;
        while (!m_stop && ::recv(fd, &c, 1, 0) == 1 && c != '\n') {
        }
        for (const Piece &p : m_pieces) {
            if (p.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(p.delayMs));
            ::send(fd, p.data.constData(), size_t(p.data.size()), MSG_NOSIGNAL);
            ++m_sent;
        }
        if (m_floodMs > 0) {
            const QByteArray junk(16 * 1024, 'F');
            QElapsedTimer t;
            t.start();
            while (!m_stop && t.elapsed() < m_floodMs)
                ::send(fd, junk.constData(), size_t(junk.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        while (!m_closeAfter && !m_stop && ::recv(fd, &c, 1, 0) > 0) {
        }
        ::close(fd);
    }

    QVector<Piece> m_pieces;
    int m_floodMs = 0;
    bool m_closeAfter = false;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

// A time-out that no reply here needs, however busy the machine: reaching it
// is the fault. And one that passes by design, awaited in full.
constexpr int NoTimeOutMs = 60000;
constexpr int DueTimeOutMs = 1000;

} // namespace

Q_DECLARE_METATYPE(QVector<Piece>)

class TestLinkSocket : public QObject {
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("quietMs");
        QTest::addColumn<QVector<Piece>>("pieces");
        QTest::addColumn<bool>("peerCloses");   // once the pieces are out
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("reply");

        const QString poll = QStringLiteral("a?;b?;c?");
        QTest::newRow("one joined line") << poll << 0 << QVector<Piece>{{0, "1;2;3\n"}} << false << NoTimeOutMs << 0
                                         << QByteArray("1;2;3\n");
        QTest::newRow("a line per answer, one write") << poll << 0 << QVector<Piece>{{0, "1\n2\n3\n"}} << false
                                                      << NoTimeOutMs << 0 << QByteArray("1\n2\n3\n");
        QTest::newRow("a line per answer, three writes")
            << poll << 0 << QVector<Piece>{{0, "1\n"}, {5, "2\n"}, {5, "3\n"}} << false << NoTimeOutMs << 0
            << QByteArray("1\n2\n3\n");
        QTest::newRow("a line in pieces") << poll << 0 << QVector<Piece>{{0, "1;"}, {150, "2;"}, {150, "3\n"}} << false
                                          << NoTimeOutMs << 0 << QByteArray("1;2;3\n");
        QTest::newRow("CR LF lines") << poll << 0 << QVector<Piece>{{0, "1\r\n2\r"}, {30, "\n3\r\n"}} << false
                                     << NoTimeOutMs << 0 << QByteArray("1\n2\n3\n");
        QTest::newRow("a line per answer, slow between them")
            << poll << 0 << QVector<Piece>{{0, "1\n"}, {80, "2\n"}, {80, "3\n"}} << false << NoTimeOutMs << 0
            << QByteArray("1\n2\n3\n");
        // Left out for good: what came, once the time-out has passed.
        QTest::newRow("an answer left out") << poll << 0 << QVector<Piece>{{0, "1\n2\n"}} << false << DueTimeOutMs << 0
                                            << QByteArray("1\n2\n");
        QTest::newRow("a stale line before the reply") << poll << 0 << QVector<Piece>{{0, "0,\"x\"\n1\n2\n3\n"}}
                                                       << false << NoTimeOutMs << 0 << QByteArray("1\n2\n3\n");
        QTest::newRow("one query, one line") << QStringLiteral("*IDN?") << 0 << QVector<Piece>{{0, "DELTA,X\n"}}
                                             << false << NoTimeOutMs << 0 << QByteArray("DELTA,X\n");
        // Lines written apart are all read, however long the writer pauses:
        // the quiet never comes before the peer is gone.
        QTest::newRow("one query over lines: until quiet")
            << QStringLiteral("prog:cat?") << NoTimeOutMs << QVector<Piece>{{0, "A\n"}, {30, "B\n"}, {30, "\n"}}
            << true << NoTimeOutMs << 0 << QByteArray("A\nB\n\n");
        // The reply ends with a quiet pause, not with the time-out.
        QTest::newRow("one query over lines: quiet ends it")
            << QStringLiteral("prog:cat?") << 300 << QVector<Piece>{{0, "A\nB\n\n"}} << false << NoTimeOutMs << 0
            << QByteArray("A\nB\n\n");
        QTest::newRow("nothing: time-out") << poll << 0 << QVector<Piece>{} << false << DueTimeOutMs << ErrTimedOut
                                           << QByteArray();
        QTest::newRow("half a line: time-out") << poll << 0 << QVector<Piece>{{0, "1;2"}} << false << DueTimeOutMs
                                               << ErrTimedOut << QByteArray();
        QTest::newRow("whole lines and a broken tail")
            << poll << 0 << QVector<Piece>{{0, "1\n2\n3"}} << false << DueTimeOutMs << 0 << QByteArray("1\n2\n");
        const QByteArray longLine = QByteArray(MaxReplyBytes + 10, 'x') + "\n";
        QTest::newRow("a line beyond the cap") << poll << 0 << QVector<Piece>{{0, longLine}, {10, "1;2;3\n"}} << false
                                               << NoTimeOutMs << ErrTooLong << QByteArray(MaxReplyBytes, 'x');
    }
    void framing()
    {
        QFETCH(QString, line);
        QFETCH(int, quietMs);
        QFETCH(QVector<Piece>, pieces);
        QFETCH(bool, peerCloses);
        QFETCH(int, timeoutMs);
        ScriptedPeer peer(pieces, 0, peerCloses);
        LinkSocket s;
        QCOMPARE(s.Connect(QStringLiteral("127.0.0.1"), peer.port(), SoonMs), 0);
        QCOMPARE(s.Send(line.toUtf8(), 1000), 0);
        QElapsedTimer t;
        t.start();
        QByteArray out;
        QTEST(s.Receive(timeoutMs, out, CountQueries(line), quietMs), "error");
        const qint64 took = t.elapsed();
        QTEST(out, "reply");
        if (timeoutMs == DueTimeOutMs) {
            QVERIFY2(took >= timeoutMs, qPrintable(QString::number(took)));
            QVERIFY2(took < timeoutMs + SoonMs, qPrintable(QString::number(took)));
        } else {
            // Ended by the reply, or by the quiet after it, not by waiting the time-out out.
            QVERIFY2(took < timeoutMs, qPrintable(QString::number(took)));
            if (!peerCloses)
                QVERIFY2(took >= quietMs, qPrintable(QString::number(took)));
        }
    }

    void floodWithoutLineEndsIsBounded()
    {
        ScriptedPeer peer({}, NoTimeOutMs);
        LinkSocket s;
        QCOMPARE(s.Connect(QStringLiteral("127.0.0.1"), peer.port(), SoonMs), 0);
        QCOMPARE(s.Send("a?", 1000), 0);
        WorkTimer t;
        t.start();
        QByteArray out;
        // A bad reply after the time-out at most, never more than the cap held.
        QCOMPARE(s.Receive(1000, out, 1), ErrTooLong);
        QVERIFY(out.size() <= MaxReplyBytes);
        QVERIFY2(t.elapsed() < SoonMs, qPrintable(QString::number(t.elapsed())));
        // The drain before the next command ends although the peer goes on.
        t.start();
        QCOMPARE(s.Send("b?", 1000), 0);
        QVERIFY2(t.elapsed() < SoonMs, qPrintable(QString::number(t.elapsed())));
    }

    void drainBoundedInBytes()
    {
        // 2 MiB wait before the command: the drain takes its share and stops.
        ScriptedPeer peer({{0, QByteArray(2 * 1024 * 1024, 'F')}});
        LinkSocket s;
        QCOMPARE(s.Connect(QStringLiteral("127.0.0.1"), peer.port(), SoonMs), 0);
        QCOMPARE(s.Send("a?", 1000), 0);
        QVERIFY(s.WaitReadable(SoonMs));
        QVERIFY(peer.WaitSent(SoonMs));
        const qint64 dropped = s.DiscardInput();
        // Its last read of at most 64 KiB may go past the share.
        QVERIFY2(dropped > 0 && dropped < MaxDrainBytes + 64 * 1024, qPrintable(QString::number(dropped)));
    }

    void peerThatClosesIsSeenAtOnce()
    {
        // The reply before the close is still taken whole; then the link
        // learns at once that the unit is gone, not after a time-out per
        // command.
        ScriptedPeer peer({{0, "1;2\n"}}, 0, true);
        LinkSocket s;
        QCOMPARE(s.Connect(QStringLiteral("127.0.0.1"), peer.port(), SoonMs), 0);
        QCOMPARE(s.Send("a?;b?", 1000), 0);
        QByteArray out;
        QCOMPARE(s.Receive(NoTimeOutMs, out, 2), 0);
        QCOMPARE(out, QByteArray("1;2\n"));
        WorkTimer t;
        t.start();
        QCOMPARE(s.Receive(NoTimeOutMs, out, 1), ECONNRESET);
        QVERIFY2(t.elapsed() < SoonMs, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!s.IsConnected());
        QVERIFY(s.Send("c?", 1000) != 0);
    }

    void endOfTheLinkCutsWaitsShort()
    {
        ScriptedPeer peer({});
        LinkSocket s;
        std::atomic<bool> ending{false};
        s.SetCancel([&ending] { return ending.load(); });
        QCOMPARE(s.Connect(QStringLiteral("127.0.0.1"), peer.port(), SoonMs), 0);
        QCOMPARE(s.Send("a?", 1000), 0);
        std::thread ender([&ending] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ending = true;
        });
        WorkTimer t;
        t.start();
        QByteArray out;
        QCOMPARE(s.Receive(NoTimeOutMs, out, 1), ErrCanceled);
        ender.join();
        QVERIFY2(t.elapsed() < SoonMs, qPrintable(QString::number(t.elapsed())));
        t.start();
        QVERIFY(!s.WaitReadable(NoTimeOutMs));
        QVERIFY2(t.elapsed() < SoonMs, qPrintable(QString::number(t.elapsed())));
    }

    // The worker sleeps between polls on its request doorbell and its socket.
    // A late line that comes meanwhile ends no sleep and is still dropped
    // before the next command; the doorbell ends the sleep at once.
    void sleepBetweenCommands()
    {
        ScriptedPeer peer({{50, "late\n"}});
        LinkSocket s;
        QCOMPARE(s.Connect(QStringLiteral("127.0.0.1"), peer.port(), SoonMs), 0);
        const int bell = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        QVERIFY(bell >= 0);
        QCOMPARE(s.Send("a?", 1000), 0);
        QElapsedTimer t;
        t.start();
        QCOMPARE(s.SleepUnlessWoken(bell, 400 * 1000000LL), LinkSocket::Sleep::TimedOut);
        QVERIFY2(t.elapsed() >= 390, qPrintable(QString::number(t.elapsed())));
        QVERIFY(peer.WaitSent(SoonMs));   // also when the peer came late to it
        QCOMPARE(s.Send("b?", 1000), 0);
        QByteArray out;
        QCOMPARE(s.Receive(300, out, 1), ErrTimedOut);
        QVERIFY(out.isEmpty());

        // Nothing came in this sleep; the doorbell rings during the next one.
        QCOMPARE(s.SleepUnlessWoken(bell, 20 * 1000000LL), LinkSocket::Sleep::TimedOut);
        ssize_t rung = 0;
        std::thread ringer([bell, &rung] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const quint64 one = 1;
            rung = ::write(bell, &one, sizeof one);
        });
        WorkTimer work;
        work.start();
        QCOMPARE(s.SleepUnlessWoken(bell, NoTimeOutMs * 1000000LL), LinkSocket::Sleep::Woken);
        ringer.join();
        QCOMPARE(rung, ssize_t(sizeof(quint64)));
        QVERIFY2(work.elapsed() < SoonMs, qPrintable(QString::number(work.elapsed())));
        ::close(bell);
    }

    // A late line is dropped before the next command also when the sleep
    // before it had no time left to look at the socket, and when the line
    // came after a quiet sleep but well before the command.
    void lateLineDroppedAroundAShortSleep_data()
    {
        QTest::addColumn<qint64>("sleepNs");
        QTest::addColumn<int>("lineAfterMs");   // after "a?"
        QTest::addColumn<int>("commandAfterMs");   // after the sleep
        QTest::newRow("sleep with its time already up") << qint64(1) << 5 << 0;
        QTest::newRow("line after a quiet sleep") << qint64(2 * 1000000) << 40 << 150;
    }
    void lateLineDroppedAroundAShortSleep()
    {
        QFETCH(qint64, sleepNs);
        QFETCH(int, lineAfterMs);
        QFETCH(int, commandAfterMs);
        ScriptedPeer peer({{lineAfterMs, "late\n"}});
        LinkSocket s;
        QCOMPARE(s.Connect(QStringLiteral("127.0.0.1"), peer.port(), SoonMs), 0);
        const int bell = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        QVERIFY(bell >= 0);
        QCOMPARE(s.Send("a?", 1000), 0);
        if (commandAfterMs == 0)
            QVERIFY(peer.WaitSent(SoonMs));   // the line waits in the socket before the sleep
        QCOMPARE(s.SleepUnlessWoken(bell, sleepNs), LinkSocket::Sleep::TimedOut);
        QThread::msleep(ulong(commandAfterMs));
        QVERIFY(peer.WaitSent(SoonMs));
        QCOMPARE(s.Send("b?", 1000), 0);
        QByteArray out;
        QCOMPARE(s.Receive(300, out, 1), ErrTimedOut);
        QVERIFY2(out.isEmpty(), out.constData());
        ::close(bell);
    }

    // A unit whose accept queue is full drops the handshake: the connect is
    // cut short by the end of the link, and otherwise ends at its time-out.
    void connectEndsWithTheLinkOrItsTimeOut()
    {
        FullQueueListener unit;
        QVERIFY(unit.ok());

        LinkSocket s;
        std::atomic<bool> ending{false};
        s.SetCancel([&ending] { return ending.load(); });
        std::thread ender([&ending] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ending = true;
        });
        WorkTimer t;
        t.start();
        const int err = s.Connect(QStringLiteral("127.0.0.1"), unit.port(), NoTimeOutMs);
        ender.join();
        QCOMPARE(err, ErrCanceled);
        QVERIFY2(t.elapsed() < SoonMs, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!s.IsConnected());

        LinkSocket timed;
        t.start();
        QCOMPARE(timed.Connect(QStringLiteral("127.0.0.1"), unit.port(), 300), ErrTimedOut);
        QVERIFY2(t.elapsed() < SoonMs, qPrintable(QString::number(t.elapsed())));
    }

    // A host name is looked up in a thread of its own: waiting for it ends
    // with the link or at the connect's time-out, and what it finds is tried.
    void nameLookupEndsWithTheLinkOrItsTimeOut_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("lookupMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("endAfter200Ms");
        QTest::addColumn<int>("result");
        QTest::newRow("found") << "unit.test" << 0 << NoTimeOutMs << false << 0;
        QTest::newRow("found after a while") << "unit.test" << 300 << NoTimeOutMs << false << 0;
        QTest::newRow("unknown") << "other.test" << 0 << NoTimeOutMs << false << int(ENXIO);
        QTest::newRow("the link ends") << "unit.test" << NoTimeOutMs << NoTimeOutMs << true << int(ErrCanceled);
        QTest::newRow("the time-out") << "unit.test" << NoTimeOutMs << 300 << false << int(ErrTimedOut);
    }
    void nameLookupEndsWithTheLinkOrItsTimeOut()
    {
        QFETCH(QString, host);
        QFETCH(int, lookupMs);
        QFETCH(int, timeoutMs);
        QFETCH(bool, endAfter200Ms);
        QFETCH(int, result);
        // Answers "unit.test" with 127.0.0.1 after lookupMs, or sooner once released.
        static std::atomic<int> slowness{0}, running{0};
        static std::atomic<bool> release{false};
        slowness = lookupMs;
        release = false;
        const LinkSocket::NameLookup system = LinkSocket::LookUpName;
        LinkSocket::LookUpName = [](const std::string &name, std::vector<sockaddr_storage> &addresses) {
            ++running;
            QElapsedTimer t;
            t.start();
            while (!release && t.elapsed() < slowness)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --running;
            if (name != "unit.test")
                return int(EAI_NONAME);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sockaddr_storage s{};
            std::memcpy(&s, &a, sizeof a);
            addresses.push_back(s);
            return 0;
        };
        const auto restore = qScopeGuard([system] {
            LinkSocket::LookUpName = system;
            release = true;
            QTRY_COMPARE_WITH_TIMEOUT(running.load(), 0, SoonMs);
        });

        QTcpServer unit;
        QVERIFY(unit.listen(QHostAddress::LocalHost));
        LinkSocket s;
        std::atomic<bool> ending{false};
        s.SetCancel([&ending] { return ending.load(); });
        std::thread ender([&ending, endAfter200Ms] {
            if (!endAfter200Ms)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ending = true;
        });
        WorkTimer t;
        t.start();
        const int err = s.Connect(host, unit.serverPort(), timeoutMs);
        ender.join();
        QCOMPARE(err, result);
        QCOMPARE(s.IsConnected(), result == 0);
        QVERIFY2(t.elapsed() < lookupMs % 60000 + SoonMs, qPrintable(QString::number(t.elapsed())));
    }

    // What a lookup finds, as the addresses tried: a link-local IPv6 address
    // keeps its scope, without which it cannot be connected to.
    void addressesFromTheLookup()
    {
        sockaddr_storage s{};
        auto &in = reinterpret_cast<sockaddr_in &>(s);
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(0xC0A80105);
        QCOMPARE(LinkSocket::AddressOf(s), QHostAddress(QStringLiteral("192.168.1.5")));

        s = sockaddr_storage{};
        auto &in6 = reinterpret_cast<sockaddr_in6 &>(s);
        in6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "fe80::1", &in6.sin6_addr);
        in6.sin6_scope_id = 3;
        const QHostAddress linkLocal = LinkSocket::AddressOf(s);
        QCOMPARE(linkLocal.toString(), QStringLiteral("fe80::1%3"));
        QCOMPARE(linkLocal.scopeId(), QStringLiteral("3"));
        in6.sin6_scope_id = 0;
        inet_pton(AF_INET6, "2001:db8::7", &in6.sin6_addr);
        QCOMPARE(LinkSocket::AddressOf(s).toString(), QStringLiteral("2001:db8::7"));

        s = sockaddr_storage{};
        s.ss_family = AF_UNIX;
        QVERIFY(LinkSocket::AddressOf(s).isNull());
    }

    void countsAndSurplus_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("queries");
        QTest::newRow("poll") << "syst:com:wat?;meas:volt?;meas:curr?;stat:reg:a?;stat:reg:b?" << 5;
        QTest::newRow("pulsing poll") << "syst:com:wat?;meas:volt?;outp 1;UINP:COND?" << 3;
        QTest::newRow("output check") << "meas:volt?;meas:curr?;output 0" << 2;
        QTest::newRow("no query") << "output 0;syst:rem:cv:status loc" << 0;
        QTest::newRow("empty commands") << "a?;;b?;" << 2;
    }
    void countsAndSurplus()
    {
        QFETCH(QString, line);
        QTEST(CountQueries(line), "queries");
    }

    void answersAndLeadingSurplus()
    {
        QCOMPARE(CountAnswers("1;2;3\n"), 3);
        QCOMPARE(CountAnswers("1\n2\n\n"), 3);
        QCOMPARE(DropLeadingSurplus("old\n1\n2\n", 2), QByteArray("1\n2\n"));
        QCOMPARE(DropLeadingSurplus("old\n1;2\n", 2), QByteArray("1;2\n"));
        QCOMPARE(DropLeadingSurplus("1\n2\n", 3), QByteArray("1\n2\n"));   // fewer than asked: all stays
        QCOMPARE(DropLeadingSurplus("a\nb\n", 1), QByteArray("b\n"));
        QCOMPARE(DropLeadingSurplus("DELTA,X\n\n", 1), QByteArray("DELTA,X\n\n"));   // a trailing empty line is no reply
    }

    void foreignTextShownInShort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short stays") << "0;5.000;abc" << "0;5.000;abc";
        QTest::newRow("control characters marked") << QString::fromUtf8("a\0b\tc", 5) << QString::fromUtf8("a\xEF\xBF\xBD" "b\tc");
        QTest::newRow("beyond Latin-1 marked, one mark per character")
            << QString::fromUtf8("\xC3\xA9\xC2\xB5\xCE\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z")
            << QString::fromUtf8("\xC3\xA9\xC2\xB5\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
        QTest::newRow("C1 controls and DEL marked") << QString::fromUtf8("a\x7F\xC2\x85" "b")
                                                    << QString::fromUtf8("a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
        QTest::newRow("long cut with its size") << QString(1000, 'x')
                                                << QString(200, 'x') + QString::fromUtf8("\xE2\x80\xA6 (1000 bytes)");
        QTest::newRow("size in bytes") << QString(300, QChar(0xE9))
                                       << QString(200, QChar(0xE9)) + QString::fromUtf8("\xE2\x80\xA6 (600 bytes)");
    }
    void foreignTextShownInShort()
    {
        QFETCH(QString, text);
        QTEST(ElideForeign(text), "shown");
    }
};

QTEST_GUILESS_MAIN(TestLinkSocket)
#include "tst_linksocket.moc"
