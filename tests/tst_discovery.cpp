// Discovery on loopback: the listener, the request sender and the
// configuration send against the simulator's responder, then the discovery
// window searching, listing, reconfiguring and handing over a unit, and what
// it refuses. Datagrams go to 127.255.255.255 and 127.0.0.1 only.
#include <QtTest>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QUdpSocket>

#include "discoveryu.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "msgwu.h"
#include "simdiscovery.h"
#include "udp_net.h"
#include "windowsfixture.h"
#include "winmsg.h"
#include "waits.h"

namespace {

// One message caught by a Recorder: the wParam as `code`, the lParam, and what UdpLogText held
// when the message was handled.
struct Event {
    int code;
    qintptr lParam;
    QString text;
};

// Stands in for the discovery window (transport tests) or the main window.
class Recorder : public QObject, public TMessageWindow {
public:
    // Only messages whose id equals `message` are recorded. The transport tests use
    // DiscoveryCommand; the main-window spy uses FrontpCommand.
    explicit Recorder(int message) : m_message(message) {}
    // UdpLogText is read here, when the message is handled, not when it was posted. So a log or
    // hex-dump event carries whatever text the shared log value holds at delivery.
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override
    {
        if (msg == m_message)
            events.append({int(wParam), lParam, UdpLogText.get()});
    }
    // Keeps the texts of log and hex-dump events only, in arrival order, so tests can compare them
    // with an expected list of log lines. All other codes are left out.
    QStringList Lines() const
    {
        QStringList l;
        for (const Event &e : events) {
            if (e.code == UdpEvLog || e.code == UdpEvHexDump)
                l << e.text;
        }
        return l;
    }
    // Counts the recorded events with this code; tests wait on it to know that a datagram or a
    // sender run has been handled.
    int Count(int code) const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.code == code ? 1 : 0;
        return n;
    }
    // All recorded codes in arrival order. Tests compare this with expected sequences such as {50,
    // 40}, so `events` must be cleared between steps.
    QList<int> Codes() const
    {
        QList<int> c;
        for (const Event &e : events)
            c << e.code;
        return c;
    }
    QVector<Event> events;
private:
    int m_message;
};

// The first four bytes of the fixed prefix followed by n's high and low byte. For example, Mac(1)
// is 00 50 C2 00 00 01 and Mac(253) is 00 50 C2 00 00 FD, so each n up to 65535 gives a distinct
// MAC.
QByteArray Mac(int n) { return QByteArray::fromHex("0050C2000000").left(4) + char(n >> 8) + char(n & 0xFF); }

// A complete response of `length` bytes for the MAC.
QByteArray Response(const QByteArray &mac, int length = 108)
{
    // The unit's address is 10.0.0.x, where x is the MAC's last byte; Mac(7) gives 0x0A000007. The
    // quint8 cast stops a byte of 0x80 or more from being sign-extended into the upper bits.
    SimNetUnit u;
    u.mac = mac;
    u.ip = 0x0A000000 | quint32(quint8(mac[5]));
    u.length = length;
    return SimNetResponse(u);
}

SimNetUnit Unit(const QByteArray &mac, quint32 ip, bool dhcp, const QByteArray &serial, const QByteArray &user,
                int length = 108)
{
    SimNetUnit u;
    u.mac = mac;
    u.ip = ip;
    u.mask = 0xFFFFFF00;
    u.gateway = (ip & 0xFFFFFF00) | 1;
    u.dhcp = dhcp;
    u.serial = serial;
    u.userData = user;
    u.length = length;
    return u;
}

// Waits in a running event loop, which serves the UDP threads' hand-overs as
// they come (QTest's waits look at the queue only every 10 ms).
template <typename Predicate> bool WaitUntil(Predicate done, int timeoutMs)
{
    // Returns at once without entering a loop if the condition already holds. Otherwise a 2 ms
    // timer checks the condition and the elapsed time, and quits the loop on either. The final
    // call decides the result, so a timeout returns false unless the condition came true at the
    // last moment.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return done();
}

// An exclusive bind succeeds only if no other socket holds the port. The socket closes when it
// goes out of scope, so the check itself leaves the port free.
bool PortFree(quint16 port)
{
    QUdpSocket s;
    return s.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress);
}

// Upper bound for every wait on a search, its answers or its end; a wait that reaches it fails the
// test instead of hanging.
constexpr int SearchMs = 30000;
// The search timer of most tests never fires: they run its ticks themselves.
constexpr int ManualTickMs = 3600 * 1000;
// Where ticks run by the timer but their pace is not what a test is about.
constexpr int FastTickMs = 20;
// The loopback broadcast address, so search requests and configuration datagrams stay on this
// machine.
const QString Target = QStringLiteral("127.255.255.255");

} // namespace

// Each test gets fresh shared state, a fresh main-window spy and a fresh simulator from init().
// cleanup() removes them again and checks that the response port was released.
class TestDiscovery : public QObject {
    Q_OBJECT

    Recorder *disc = nullptr;   // transport tests: the window's stand-in
    // Registered under MainHandle in init(), so it catches what the discovery window posts to the
    // main window. The main-window test unregisters it so that the real main window can take the
    // handle.
    Recorder *mainSpy = nullptr;
    SimDiscovery *sim = nullptr;
    // A guarded pointer, because the window can delete itself, for example after a close that
    // waited for a search. Tests check `w` or w.isNull() to see that.
    QPointer<TDiscoveryF> w;

    // Looks up a named child of the current window; `w` must be set first.
    template <typename T> T *child(const QString &name) { return NamedChild<T>(w.data(), name); }
    QTableWidget *grid() { return child<QTableWidget>("PSUsSG"); }
    // Returns an empty string where the row has no item in that column.
    QString cell(int row, int column)
    {
        const QTableWidgetItem *i = grid()->item(row, column);
        return i ? i->text() : QString();
    }
    QString log() { return child<QPlainTextEdit>("nlogm")->toPlainText(); }

    // exchange(0) clears MainHandle and hands the old handle to UnregisterMessageWindow in one
    // step, so nothing can be posted to the spy after this.
    void unregisterMainSpy()
    {
        UnregisterMessageWindow(MainHandle.exchange(0));
    }

    // The Recorder takes the handle the UDP threads post to, so their events reach it with no
    // window open.
    void RegisterStandIn()
    {
        disc = new Recorder(DiscoveryCommand);
        DiscHandle = RegisterMessageWindow(disc, disc);
    }

    // Index 0 is "Default NIC". Forcing it matters because a new window selects "All Network
    // Interfaces" when the machine has two or more addresses.
    void OpenWindow()
    {
        w = new TDiscoveryF;
        w->show();
        child<QComboBox>("AdrListCB")->setCurrentIndex(0);
    }

    // Counts lines of the window's log that begin with `start`.
    int LogCount(const QString &start)
    {
        int n = 0;
        for (const QString &line : log().split(QLatin1Char('\n')))
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

    // A search run by its timer.
    bool TimedSearch()
    {
        // Two waits: up to SoonMs for the click to make the window busy, then up to SearchMs for
        // the search to end. A window that was deleted counts as ended. Either timeout returns
        // false.
        w->SearchBClick();
        if (!QTest::qWaitFor([this] { return w && w->Busy(); }, SoonMs))
            return false;
        return QTest::qWaitFor([this] { return !w || !w->Busy(); }, SearchMs);
    }

    // The searches below run tick by tick: a request phase goes on only once
    // the responder has been asked and all its answers are handled. The hex
    // dump is the last of the listener's events for a datagram.
    int asked = 0;
    // `asked` is the simulator's request count before the search, and `answering` is how many
    // units it will answer with; Answered() measures against both.
    int answering = 0;
    // Counts hex-dump lines, which start with "[ ". Per the note above, that is one per datagram
    // the listener has handled.
    int Handled() { return LogCount(QStringLiteral("[ ")); }
    // Waits until the simulator has received exactly `phase` more requests and at least `phase`
    // times `answering` datagrams have been dumped. For example, with two units and phase 2, it
    // waits for asked + 2 requests and 4 dumps.
    bool Answered(int phase)
    {
        return WaitUntil([this, phase] { return sim->requests() == asked + phase && Handled() >= phase * answering; },
                         SearchMs);
    }
    // Runs the search timer's handler directly, which is how searches advance while the timer is
    // set to ManualTickMs.
    void Tick() { w->DiscoveryTimerTimer(); }
    // Runs ticks until the next one to run is `tick` or the search has ended.
    void TickTo(int tick)
    {
        // Also stops when the window is gone or no longer busy, so a tick number that a search
        // never reaches cannot keep this looping.
        while (w && w->Busy() && w->SearchTick() != tick)
            Tick();
    }
    // Ticks 0 and 1: the listener, the first request and its answers.
    bool BeginSearch()
    {
        // Verbose logging is needed for the listener's start line and the hex dumps this waits on.
        // The first tick starts the listener, and the second tick is run only once its start line
        // is logged, so the first request cannot be answered before the port is bound.
        asked = sim->requests();
        answering = sim->units().size();
        UdpVerbose = true;
        w->SearchBClick();
        Tick();
        if (!WaitUntil([this] { return log().contains(QStringLiteral("UDP listener started at port: 7025")); }, SearchMs))
            return false;
        Tick();
        return Answered(1);
    }
    // After the first phase it ticks to the second request's tick and runs it, waits for those
    // answers, then ticks until the window is no longer busy.
    bool Search()
    {
        if (!BeginSearch())
            return false;
        TickTo(SearchSecondRequestTick);
        Tick();
        if (!Answered(2))
            return false;
        while (w && w->Busy())
            Tick();
        return true;
    }

    // Sends from a fresh ephemeral socket to the response port. A failed QCOMPARE returns only
    // from this helper, marking the test failed.
    void Send(const QByteArray &d, const QString &to = QStringLiteral("127.0.0.1"))
    {
        QUdpSocket s;
        QCOMPARE(s.writeDatagram(d, QHostAddress(to), ResponsePort), qint64(d.size()));
    }

private slots:
    // Fails at once if another program holds the response port, since every listener test would
    // then fail with bind errors.
    void initTestCase()
    {
        InitMessageLayer();
        QVERIFY2(PortFree(ResponsePort), "port 7025 is taken on this machine");
    }

    // Seven digits is the only configuration-code form the refusal tests accept. ManualTickMs
    // keeps the timer from ticking, and both interface options start off. The two default units
    // differ in DHCP state, serial and user data, so the grid rows can be told apart.
    void init()
    {
        InitSharedState();
        DiscoveryTarget.set(Target);
        DhcpConfigCode.set(QStringLiteral("4711000"));
        SetSearchTickMs(ManualTickMs);
        UdpVerbose = false;
        AllInterfaces = false;
        OneInterface = false;
        mainSpy = new Recorder(FrontpCommand);
        MainHandle = RegisterMessageWindow(mainSpy, mainSpy);
        sim = new SimDiscovery({Unit(Mac(1), 0xC0A8010A, true, "1234567", "bench b:red"),
                                Unit(Mac(2), 0xC0A8010B, false, "7654321", "spare")});
        QVERIFY2(sim->start(), qPrintable(sim->errorString()));
    }

    // The window is deleted first so that its UDP threads stop before the handles are cleared. The
    // final port check fails any test that left a listener bound.
    void cleanup()
    {
        delete w.data();
        delete disc;
        disc = nullptr;
        DiscHandle = 0;
        delete mainSpy;
        MainHandle = 0;
        delete sim;
        sim = nullptr;
        QVERIFY(PortFree(ResponsePort));
    }

    // ---- transport ------------------------------------------------------------------

    void listenerStoresEachLengthOnce_data()
    {
        // Lengths on both sides of 108, the length used for a complete response. A zero-length
        // datagram matches the empty entry 0 and is treated as a duplicate. A 300-byte one is
        // stored, but its length is logged as 255.
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("loggedLength");
        QTest::newRow("0: matches the empty entry 0") << 0 << false << 0;
        QTest::newRow("5") << 5 << true << 5;
        QTest::newRow("105") << 105 << true << 105;
        QTest::newRow("106") << 106 << true << 106;
        QTest::newRow("107") << 107 << true << 107;
        QTest::newRow("108") << 108 << true << 108;
        QTest::newRow("300: kept as 255") << 300 << true << 255;
    }
    // The same datagram is sent twice from one socket. The first is stored unless it matches entry
    // 0; the second is always reported as a duplicate. The log line names the sender's address and
    // port and the logged length.
    void listenerStoresEachLengthOnce()
    {
        QFETCH(int, length);
        QFETCH(bool, stored);
        QFETCH(int, loggedLength);
        RegisterStandIn();
        ResetFoundCount();
        TUDPls listener;
        listener.Start();
        QTRY_VERIFY_WITH_TIMEOUT(disc->Lines().contains(QStringLiteral("UDP listener started at port: 7025")), SoonMs);

        // For the 300-byte row, the 108-byte response is padded with 192 filler bytes to make
        // exactly 300. Every other row is a prefix of a complete response.
        QByteArray d = Response(Mac(7), 300).left(length);
        if (length == 300)
            d = d.left(108) + QByteArray(192, 'u');
        QUdpSocket s;
        QVERIFY(s.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const QString from = QStringLiteral("<UDP 127.0.0.1:") + QString::number(s.localPort());
        // Each send waits for its responder event before the next, so the first datagram is always
        // the one that can be stored.
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(s.writeDatagram(d, QHostAddress::LocalHost, ResponsePort), qint64(d.size()));
            QTRY_COMPARE_WITH_TIMEOUT(disc->Count(UdpEvResponder), k + 1, SoonMs);
        }
        listener.Stop();
        QVERIFY(!listener.IsRunning());

        const QString line = from + QStringLiteral(" Length:") + QString::number(loggedLength);
        const QString dup = line + QStringLiteral(" - Duplicated response");
        QStringList expected{QStringLiteral("UDP listener started at port: 7025")};
        expected << (stored ? line : dup) << dup;
        QCOMPARE(disc->Lines(), expected);
        QCOMPARE(disc->Count(UdpEvNewEntry), stored ? 1 : 0);
        // The responder event's lParam carries the sender's IPv4 address as a number; 0x7F000001
        // is 127.0.0.1.
        QCOMPARE(disc->events.last().lParam, qintptr(0x7F000001));
        QCOMPARE(FoundCountNow(), stored ? 1 : 0);
        // Only the first StoredResponseBytes of a datagram are kept in the found table.
        QCOMPARE(FoundEntry(1), stored ? d.left(StoredResponseBytes) : QByteArray());
        QCOMPARE(LastDatagram, d);   // whole, not cut
    }

    // All 253 distinct MACs produce a new-entry event, but the table ends at entry 251. Entries 1
    // to 250 keep their units, and entry 251 holds the last unit that arrived (Mac(253)), so later
    // new units replace it.
    void foundTableEndsAtEntry251()
    {
        RegisterStandIn();
        ResetFoundCount();
        TUDPls listener;
        listener.Start();
        QTRY_VERIFY_WITH_TIMEOUT(disc->Count(UdpEvLog) == 1, SoonMs);
        QUdpSocket s;
        // In batches small enough for the socket's receive buffer.
        for (int n = 1; n <= 253; ++n) {
            // Every 20 datagrams the loop waits until all sent so far have been handled, so none
            // are dropped by a full receive buffer.
            s.writeDatagram(Response(Mac(n)), QHostAddress::LocalHost, ResponsePort);
            if (n % 20 == 0 || n == 253)
                QVERIFY(WaitUntil([this, n] { return disc->Count(UdpEvResponder) == n; }, SearchMs));
        }
        listener.Stop();
        QCOMPARE(disc->Count(UdpEvNewEntry), 253);
        QCOMPARE(FoundCountNow(), 251);
        QCOMPARE(FoundEntry(251).left(6), Mac(253));
        QCOMPARE(FoundEntry(250).left(6), Mac(250));
    }

    // The holder's exclusive bind makes the listener's bind fail. The only logged line is the bind
    // error, and the listener still reports running until Stop().
    void refusedBindIsLoggedAndTheHolderStillRuns()
    {
        RegisterStandIn();
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, ResponsePort, QAbstractSocket::DontShareAddress));
        TUDPls listener;
        listener.Start();
        QTRY_COMPARE_WITH_TIMEOUT(disc->Count(UdpEvLog), 1, SoonMs);
        QVERIFY(disc->Lines().first().startsWith(QStringLiteral("!UDP Bind failed with error code ")));
        QVERIFY(listener.IsRunning());
        listener.Stop();
        QVERIFY(!listener.IsRunning());
    }

    // One request of exactly RequestByte is sent. With no interface chosen the socket binds to
    // port 0, so the log shows the target with port 0.
    void senderSendsOneRequestFromTheSystemsPort()
    {
        RegisterStandIn();
        RequestByte = 0x05;
        TUDPcl sender;
        sender.Start();
        QTRY_COMPARE_WITH_TIMEOUT(disc->Count(UdpEvSenderDone), 1, SoonMs);
        sender.Stop();
        QVERIFY(sim->waitForRequests(1, SoonMs));
        QCOMPARE(sim->received().size(), 1);
        QCOMPARE(sim->received().first().bytes, QByteArray(1, '\x05'));
        QCOMPARE(disc->Lines(), QStringList{QStringLiteral("UDP client started at : 127.255.255.255:0")});
    }

    void senderFromOneInterfaceUsesItsAddressAndPort7025()
    {
        RegisterStandIn();
        DiscoveryTarget.set(QStringLiteral("127.0.0.1"));
        OneInterface = true;
        InterfaceIP = 0x7F000001;
        RequestByte = 0x00;
        UdpVerbose = true;
        TUDPcl sender;
        sender.Start();
        QTRY_COMPARE_WITH_TIMEOUT(disc->Count(UdpEvSenderDone), 1, SoonMs);
        sender.Stop();
        QVERIFY(sim->waitForRequests(1, SoonMs));
        QCOMPARE(sim->received().first().bytes, QByteArray(1, '\0'));
        QCOMPARE(sim->received().first().sender, QStringLiteral("127.0.0.1:7025"));
        QCOMPARE(disc->Lines(), (QStringList{"UDP send created", "UDP client started at : 127.0.0.1:7025",
                                             "UDP client stopped", "UDP send terminated"}));
    }

    // The datagram from BuildStaticAddress arrives unchanged. As the dump shows, it holds 01, the
    // MAC, the address, the mask and the gateway. The simulator applies it, so unit 1 now reports
    // 192.168.1.50.
    void configurationDatagramGoesOutByteForByte()
    {
        RegisterStandIn();
        UdpVerbose = true;
        const QByteArray d = BuildStaticAddress(Mac(1), 0xC0A80132, 0xFFFFFF00, 0xC0A80101);
        QString why;
        QVERIFY(SendConfigDatagram(Target, d, &why));
        QVERIFY(sim->waitForConfig(1, SoonMs));
        QCOMPARE(sim->configDatagrams(), QList<QByteArray>{d});
        QCOMPARE(disc->Lines(), (QStringList{"UDP Config started at : 127.255.255.255:7024",
                                             "[ 01 00 50 C2 00 00 01 C0 A8 01 32 FF FF FF 00 C0 A8 01 01 ]",
                                             "UDP Config Stopped"}));
        QCOMPARE(IpToStr(sim->units().first().ip), QStringLiteral("192.168.1.50"));
    }

    // A host name instead of a dotted IPv4 target is refused before sending. `why` explains it,
    // and exactly one error line is logged.
    void configurationToAnUnusableTargetIsRefused()
    {
        RegisterStandIn();
        DiscoveryTarget.set(QStringLiteral("units.example"));
        QString why;
        QVERIFY(!SendConfigDatagram(QStringLiteral("units.example"), BuildClosing(Mac(1)), &why));
        QVERIFY(why.contains(QStringLiteral("is not an IPv4 address")));
        QCOMPARE(disc->Lines().size(), 1);
        QVERIFY(disc->Lines().first().startsWith(QStringLiteral("!UDP Config failed with error code ")));
    }

    // ---- the window ---------------------------------------------------------------------

    void searchListsTheUnitsWithTheirSettings()
    {
        // The third unit answers with 107 bytes, and its DHCP cell shows " N/A " instead of YES or
        // NO.
        sim->setUnits({Unit(Mac(1), 0xC0A8010A, true, "1234567", "bench b:red"),
                       Unit(Mac(2), 0xC0A8010B, false, "7654321", "spare"),
                       Unit(Mac(3), 0xC0A8010C, true, "555", "old firmware", 107)});
        OpenWindow();
        w->VerboseSetUp();
        QVERIFY(Search());
        QCOMPARE(w->StatusText(), QStringLiteral("Search Done."));
        QCOMPARE(grid()->rowCount(), 3);
        const QStringList row0{"00-50-C2-00-00-01", "192.168.1.10", "255.255.255.0", "192.168.1.1", " YES", "1234567",
                               "bench b:red"};
        const QStringList row1{"00-50-C2-00-00-02", "192.168.1.11", "255.255.255.0", "192.168.1.1", " NO", "7654321",
                               "spare"};
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(cell(0, c), row0[c]);
            QCOMPARE(cell(1, c), row1[c]);
        }
        QCOMPARE(cell(2, 4), QStringLiteral(" N/A "));
        // Both phases asked, 0x05 first; the second answers are duplicates.
        QList<QByteArray> asked;
        // Requests in arrival order: the 0x05 byte of the first phase, then the zero byte of the
        // second. In the second phase each of the three units answers again, which gives three
        // duplicate lines.
        for (const SimNetDatagram &d : sim->received())
            asked << d.bytes;
        QCOMPARE(asked, (QList<QByteArray>{QByteArray(1, '\x05'), QByteArray(1, '\0')}));
        QCOMPARE(log().count(QStringLiteral(" - Duplicated response")), 3);
        QVERIFY(log().contains(QStringLiteral("UDP client started at : 127.255.255.255:0")));
        QVERIFY(log().contains(QStringLiteral("UDP listener started at port: 7025")));
        QVERIFY(log().contains(QStringLiteral("UDP listener terminated")));
        QVERIFY(log().contains(QStringLiteral("[ 00 50 C2 00 00 01 C0 A8 01 0A FF FF FF 00 C0 A8 01 01 31 32 33 ")));
        QVERIFY(!child<QPlainTextEdit>("nlogm")->isHidden());
        QVERIFY(child<QPushButton>("SetDHCPb")->isEnabled());
    }

    void verboseLogOfASearchWithoutAnswers()
    {
        // The real pace: 44 ticks of 100 ms.
        SetSearchTickMs(100);
        // Runs at the real pace with no units, so the full log of an empty search can be compared
        // line for line: one listener around two sender runs. The elapsed time must cover at least
        // 43 of the 44 ticks.
        sim->setUnits({});
        OpenWindow();
        w->VerboseSetUp();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(TimedSearch());
        QVERIFY2(clock.elapsed() >= 43 * 100, qPrintable(QString::number(clock.elapsed())));
        const QString sent = QStringLiteral("UDP client started at : 127.255.255.255:0");
        QCOMPARE(log().split('\n'),
                 (QStringList{"UDP listener Created", "UDP listener started at port: 7025",
                              "UDP send created", sent, "UDP client stopped", "UDP send terminated", "UDP send stopped",
                              "UDP send created", sent, "UDP client stopped", "UDP send terminated", "UDP send stopped",
                              "UDP listener stopped", "UDP listener terminated"}));
        QCOMPARE(grid()->rowCount(), 0);
        QCOMPARE(w->StatusText(), QStringLiteral("Search Done."));
    }

    // DisableDHCPb on row 0 and SetDHCPb on row 1 each send one datagram to the target. Both start
    // with 04 and the unit's MAC, and differ only in the next byte: 00 to disable and 01 to
    // enable. A second search shows both units switched.
    void dhcpSwitchReachesTheUnit()
    {
        OpenWindow();
        QVERIFY(Search());
        grid()->setCurrentCell(0, 0);
        child<QPushButton>("DisableDHCPb")->click();
        QCOMPARE(w->StatusText(), QStringLiteral(" Disable DHCP on: 127.255.255.255"));
        QVERIFY(sim->waitForConfig(1, SoonMs));
        grid()->setCurrentCell(1, 0);
        child<QPushButton>("SetDHCPb")->click();
        QCOMPARE(w->StatusText(), QStringLiteral(" Enable DHCP on: 127.255.255.255"));
        QVERIFY(sim->waitForConfig(2, SoonMs));
        QCOMPARE(sim->configDatagrams(), (QList<QByteArray>{QByteArray::fromHex("04 0050C2000001 00 34373131303030"),
                                                            QByteArray::fromHex("04 0050C2000002 01 34373131303030")}));
        QVERIFY(Search());
        QCOMPARE(cell(0, 4), QStringLiteral(" NO"));
        QCOMPARE(cell(1, 4), QStringLiteral(" YES"));
    }

    // While the cell is edited, the status mirrors the typed text. When the edit ends, the leading
    // zeros are dropped. The button asks for confirmation with the three addresses and the MAC. It
    // then sends three datagrams to the same MAC: a 04 with flag 00, the 01 static-address
    // datagram, and a 02 datagram holding only the MAC.
    void staticAddressReachesTheUnitAfterConfirmation()
    {
        OpenWindow();
        QVERIFY(Search());
        // Typed as the operator types it: the status follows the edit, leading zeros go when it ends.
        grid()->setCurrentCell(1, 1);
        grid()->editItem(grid()->item(1, 1));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("10.020.030.040"));
        QCOMPARE(w->StatusText(), QStringLiteral("10.020.030.040"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, 1), QStringLiteral("10.20.30.40"), SoonMs);
        grid()->item(1, 2)->setText(QStringLiteral("255.255.0.0"));
        grid()->item(1, 3)->setText(QStringLiteral("10.20.0.1"));
        grid()->setCurrentCell(1, 1);
        QString question;
        AnswerNextBox(QMessageBox::Yes, &question);
        child<QPushButton>("SetStaticAddrB")->click();
        QCOMPARE(question, QStringLiteral("Set the static address 10.20.30.40, mask 255.255.0.0, gateway 10.20.0.1 "
                                          "on the unit 00-50-C2-00-00-02?"));
        QCOMPARE(w->StatusText(), QStringLiteral(" Set Static IP on: 127.255.255.255  for: 10.20.30.40"));
        QVERIFY(sim->waitForConfig(3, SoonMs));
        QCOMPARE(sim->configDatagrams(),
                 (QList<QByteArray>{QByteArray::fromHex("04 0050C2000002 00 34373131303030"),
                                    QByteArray::fromHex("01 0050C2000002 0A141E28 FFFF0000 0A140001"),
                                    QByteArray::fromHex("02 0050C2000002")}));
        QVERIFY(Search());
        QCOMPARE(cell(1, 1), QStringLiteral("10.20.30.40"));
        QCOMPARE(cell(1, 2), QStringLiteral("255.255.0.0"));
        QCOMPARE(cell(1, 3), QStringLiteral("10.20.0.1"));
        QCOMPARE(cell(1, 4), QStringLiteral(" NO"));
    }

    // Each case leaves the window idle with its own status and sends nothing. At the end, no
    // configuration datagram arrives within 300 ms and the main window has received no message.
    void refusalsSendNothing()
    {
        struct Case {
            const char *name, *button;
            int row;             // -1: none selected
            const char *ip, *mask, *code;   // typed into the row, if not empty; the configured code
            bool confirm;
            QString status;
        };
        const QString none = QStringLiteral("Error: select a unit found by the search first - nothing sent!");
        const QString incomplete = QStringLiteral("Error: the selected row holds no complete response - nothing sent!");
        const QString badCode = QStringLiteral("Error: the DHCP configuration code must be seven digits - nothing sent!");
        const Case cases[] = {
            {"DHCP, no row", "SetDHCPb", -1, "", "", "4711000", true, none},
            {"DHCP, short response", "SetDHCPb", 1, "", "", "4711000", true, incomplete},
            {"DHCP off, short response", "DisableDHCPb", 1, "", "", "4711000", true, incomplete},
            {"static, short response", "SetStaticAddrB", 1, "", "", "4711000", true, incomplete},
            {"DHCP, code too short", "SetDHCPb", 0, "", "", "47110", true, badCode},
            {"static, code with a letter", "SetStaticAddrB", 0, "", "", "47110a0", true, badCode},
            {"static, part above 255", "SetStaticAddrB", 0, "10.0.0.300", "", "4711000", true,
             "Error: IP address \"10.0.0.300\" is not valid - nothing sent!"},
            {"static, address 0", "SetStaticAddrB", 0, "0.0.0.0", "", "4711000", true,
             "Error: IP address \"0.0.0.0\" is not valid - nothing sent!"},
            {"static, mask 0", "SetStaticAddrB", 0, "", "0.0.0.0", "4711000", true,
             "Error: Mask \"0.0.0.0\" is not valid - nothing sent!"},
            {"static, three parts", "SetStaticAddrB", 0, "10.1.2", "", "4711000", true,
             "Error: IP address \"10.1.2\" is not valid - nothing sent!"},
            {"static, not confirmed", "SetStaticAddrB", 0, "", "", "4711000", false, "Static address not set."},
            {"connect, short response", "connectb", 1, "", "", "4711000", true,
             "Error: the selected row holds no complete response - not connected!"},
        };
        // The second unit answers with 105 bytes. It is logged as too short and its row has an
        // empty MAC cell, which is what the "short response" cases select.
        sim->setUnits({Unit(Mac(1), 0xC0A8010A, true, "1234567", "bench"), Unit(Mac(2), 0xC0A8010B, true, "2", "x", 105)});
        OpenWindow();
        QVERIFY(Search());
        QVERIFY(log().contains(QStringLiteral(" UDP message too short")));
        QCOMPARE(cell(1, 0), QString());
        for (const Case &c : cases) {
            // Row 0 is reset before each case so that a bad address typed in one case cannot
            // affect the next.
            grid()->item(0, 1)->setText(QStringLiteral("192.168.1.10"));
            grid()->item(0, 2)->setText(QStringLiteral("255.255.255.0"));
            DhcpConfigCode.set(QString::fromLatin1(c.code));
            if (*c.ip) {
                grid()->item(c.row, 1)->setText(QString::fromLatin1(c.ip));
                QCOMPARE(cell(c.row, 1), QString::fromLatin1(c.ip));   // a bad address stays as typed, nothing carries
            }
            if (*c.mask)
                grid()->item(c.row, 2)->setText(QString::fromLatin1(c.mask));
            // Row -1 selects no cell at all, for the "no row" case.
            grid()->setCurrentCell(c.row, c.row >= 0 ? 0 : -1);
            // Only the unconfirmed case queues an answer. The other cases are expected to be
            // refused before any question is shown.
            if (!c.confirm)
                AnswerNextBox(QMessageBox::No);
            child<QPushButton>(QString::fromLatin1(c.button))->click();
            QVERIFY2(w->StatusText() == c.status, c.name);
            QVERIFY2(!w->Busy(), c.name);
        }
        QVERIFY(!sim->waitForConfig(1, 300));
        QVERIFY(mainSpy->Codes().isEmpty());
        // Only the address columns take an editor, also where no response arrived.
        auto openEditor = [this]() -> QLineEdit * {
            for (QLineEdit *e : grid()->viewport()->findChildren<QLineEdit *>()) {
                if (e->isVisible())
                    return e;
            }
            return nullptr;
        };
        // On the short-response row, only columns 1 to 3 (address, mask, gateway) open an editor.
        // Each editor is closed with Escape before the next column is tried.
        for (int column = 0; column < 7; ++column) {
            grid()->edit(grid()->model()->index(1, column));
            QLineEdit *editor = openEditor();
            QVERIFY2((editor != nullptr) == (column >= 1 && column <= 3), qPrintable(QString::number(column)));
            if (editor) {
                QTest::keyClick(editor, Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(!openEditor(), SoonMs);
            }
        }
    }

    // Before any search, a click is refused and the host field stays as typed. After a search, row
    // 1 connects with the address its unit sent, not the edited cell, and the port is set to 8462
    // over the typed value. The main window then receives 50 and then 40.
    void connectHandsTheReceivedAddressToTheLink()
    {
        Tpsucomf comm;
        comm.hoste()->setText(QStringLiteral("10.9.9.9"));
        OpenWindow();
        child<QPushButton>("connectb")->click();   // before any search
        QCOMPARE(comm.hoste()->text(), QStringLiteral("10.9.9.9"));
        QCOMPARE(w->StatusText(), QStringLiteral("Error: select a unit found by the search first - not connected!"));
        QVERIFY(Search());
        grid()->item(1, 1)->setText(QStringLiteral("10.1.1.1"));   // the edited cell is not what connects
        grid()->setCurrentCell(1, 0);
        comm.porte()->setText(QStringLiteral("9999"));
        child<QPushButton>("connectb")->click();
        QCOMPARE(comm.hoste()->text(), QStringLiteral("192.168.1.11"));
        QCOMPARE(comm.porte()->text(), QStringLiteral("8462"));
        QTRY_COMPARE_WITH_TIMEOUT(mainSpy->Codes(), (QList<int>{50, 40}), SoonMs);
        // A 40 posted back with lParam 1 makes the button read "&Disconnect"; with lParam 2
        // (below) it reads "&Connect" again.
        PostMessage(DiscHandle, DiscoveryCommand, 40, 1);
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>("connectb")->text(), QStringLiteral("&Disconnect"), SoonMs);
        // While connected a click ends the link, whatever is selected; a listed unit's address is still handed over.
        grid()->setCurrentCell(0, 0);
        mainSpy->events.clear();
        child<QPushButton>("connectb")->click();
        QCOMPARE(comm.hoste()->text(), QStringLiteral("192.168.1.10"));
        QTRY_COMPARE_WITH_TIMEOUT(mainSpy->Codes(), (QList<int>{50, 40}), SoonMs);
        grid()->setCurrentCell(-1, -1);
        mainSpy->events.clear();
        child<QPushButton>("connectb")->click();
        QCOMPARE(comm.hoste()->text(), QStringLiteral("192.168.1.10"));
        QTRY_COMPARE_WITH_TIMEOUT(mainSpy->Codes(), (QList<int>{50, 40}), SoonMs);
        PostMessage(DiscHandle, DiscoveryCommand, 40, 2);
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>("connectb")->text(), QStringLiteral("&Connect"), SoonMs);
        // Not connected, nothing selected: refused again.
        mainSpy->events.clear();
        child<QPushButton>("connectb")->click();
        QCOMPARE(w->StatusText(), QStringLiteral("Error: select a unit found by the search first - not connected!"));
        // Delivers anything still queued, so the empty check below does not pass only because a
        // message is late.
        QCoreApplication::sendPostedEvents();   // anything posted has arrived
        QVERIFY(mainSpy->Codes().isEmpty());
    }

    // At FastTickMs the search runs on its timer. The bind error shows in the status during the
    // search and is kept behind "Search Done." at its end. Both requests are still sent, and with
    // no listener no rows appear.
    void refusedListenerBindReachesTheStatus()
    {
        SetSearchTickMs(FastTickMs);
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, ResponsePort, QAbstractSocket::DontShareAddress));
        OpenWindow();
        w->SearchBClick();
        QTRY_VERIFY_WITH_TIMEOUT(w->StatusText().startsWith(QStringLiteral("!UDP Bind failed with error code ")), SoonMs);
        QVERIFY(QTest::qWaitFor([this] { return !w->Busy(); }, SearchMs));
        QVERIFY(w->StatusText().startsWith(QStringLiteral("Search Done. !UDP Bind failed with error code ")));
        QVERIFY(sim->waitForRequests(2, SoonMs));   // the requests still went out
        QCOMPARE(sim->requests(), 2);
        QCOMPARE(grid()->rowCount(), 0);
    }

    // Each response at tick 15, whether known, new but short, or new and complete, sets the next
    // tick back to SearchFirstRequestTick + 2. One "<UDP " line is logged per datagram. The final
    // four rows are the two simulated units plus Mac(40) and Mac(41), so the short response is
    // listed too.
    void everyResponseProlongsASearch()
    {
        OpenWindow();
        QVERIFY(BeginSearch());
        // A unit already listed, a new but incomplete one, a new complete one:
        // each restarts the first phase's quiet time.
        const QByteArray responses[] = {Response(Mac(1)), Response(Mac(40), 80), Response(Mac(41))};
        int handled = Handled();
        for (const QByteArray &r : responses) {
            // TickTo returns at once when the tick counter is already 15.
            TickTo(15);
            Send(r);
            ++handled;
            QTRY_COMPARE_WITH_TIMEOUT(Handled(), handled, SoonMs);
            QCOMPARE(w->SearchTick(), SearchFirstRequestTick + 2);
        }
        QVERIFY(log().contains(QStringLiteral(" UDP message too short")));
        TickTo(SearchSecondRequestTick);
        Tick();
        QTRY_COMPARE_WITH_TIMEOUT(Handled(), handled + 2, SoonMs);
        QCOMPARE(LogCount(QStringLiteral("<UDP ")), handled + 2);
        TickTo(35);
        Send(Response(Mac(41)));             // and the second phase's, also by a duplicate
        // A duplicate at tick 35 also resets the second phase, to SearchSecondRequestTick + 1.
        QTRY_COMPARE_WITH_TIMEOUT(w->SearchTick(), SearchSecondRequestTick + 1, SoonMs);
        while (w->Busy())
            Tick();
        QCOMPARE(grid()->rowCount(), 4);
    }

    // With no simulated units, only Mac(100) answers, every seventh tick. Counting starts at 2 for
    // the two ticks BeginSearch ran. The search must still end after more than ProlongLimitTicks,
    // but no later than that limit plus SearchSecondStopTick plus 2 ticks.
    void aSearchEndsInBoundedTimeWhateverArrives()
    {
        sim->setUnits({});
        OpenWindow();
        QVERIFY(BeginSearch());
        // A unit answering every 7 ticks would restart the quiet time for ever.
        int ticks = 2, sent = 0;
        while (w->Busy() && ticks < 1000) {
            if (ticks % 7 == 0) {
                Send(Response(Mac(100)));
                ++sent;
                QVERIFY(WaitUntil([this, sent] { return Handled() == sent; }, SearchMs));
            }
            Tick();
            ++ticks;
        }
        QVERIFY2(!w->Busy(), "the search runs on");
        QVERIFY2(ticks <= ProlongLimitTicks + SearchSecondStopTick + 2, qPrintable(QString::number(ticks)));
        QVERIFY2(ticks > ProlongLimitTicks, qPrintable(QString::number(ticks)));   // it was prolonged until then
        QCOMPARE(grid()->rowCount(), 1);
    }

    // A click makes the window busy before any tick has run, and the DHCP button then sends
    // nothing. clearReceived() resets the count, so exactly the two new requests are counted.
    void busyFromTheClickThatStartsASearch()
    {
        OpenWindow();
        QVERIFY(Search());
        grid()->setCurrentCell(0, 0);
        sim->clearReceived();
        // Before the timer's first tick nothing else may start.
        w->SearchBClick();
        QVERIFY(w->Busy());
        child<QPushButton>("SetDHCPb")->click();
        QVERIFY(!sim->waitForConfig(1, 300));
        while (w->Busy())
            Tick();
        QVERIFY(sim->waitForRequests(2, SoonMs));
        QCOMPARE(sim->requests(), 2);
        QCOMPARE(w->StatusText(), QStringLiteral("Search Done."));
    }

    // Return on the grid starts a search rather than opening a cell editor, and Enter on the
    // interface list starts one as well.
    void enterStartsASearch()
    {
        OpenWindow();
        grid()->setCurrentCell(0, 0);
        QTest::keyClick(grid(), Qt::Key_Return);
        QVERIFY(w->Busy());
        QVERIFY(grid()->findChildren<QLineEdit *>().isEmpty() || !grid()->findChild<QLineEdit *>()->isVisible());
        while (w->Busy())
            Tick();
        QCOMPARE(w->StatusText(), QStringLiteral("Search Done."));
        QTest::keyClick(child<QComboBox>("AdrListCB"), Qt::Key_Enter);
        QVERIFY(w->Busy());
        while (w->Busy())
            Tick();
    }

    void aSearchThatCannotSendSaysSo()
    {
        // All interfaces towards a target beyond the loopback: loopback sources
        // cannot reach it, and here no other may be used.
        DiscoveryTarget.set(QStringLiteral("255.255.255.255"));
        SetSearchTickMs(FastTickMs);
        OpenWindow();
        child<QComboBox>("AdrListCB")->setCurrentIndex(1);
        QVERIFY(TimedSearch());
        QVERIFY2(w->StatusText().startsWith(QStringLiteral("Search Done. !UDP client failed with error code ")),
                 qPrintable(w->StatusText()));
        QCOMPARE(sim->requests(), 0);
    }

    // Wherever it would open, the window ends up on the screen, at every
    // showing: wholly, or from its left edge where it is wider than the screen.
    void opensOnTheScreen()
    {
        // One start point near the right edge and one near the bottom. After each showing, the
        // frame's top and bottom must lie inside the available area, and it must be wholly inside
        // or start at the left edge.
        w = new TDiscoveryF;
        const QRect area = w->screen()->availableGeometry();
        w->resize(w->minimumSizeHint());
        for (const QPoint &at : {QPoint(area.right() - 100, area.top() + 20), QPoint(area.left() + 40, area.bottom() - 50)}) {
            w->move(at);
            w->show();
            QTRY_VERIFY_WITH_TIMEOUT(w->frameGeometry().top() >= area.top() && w->frameGeometry().bottom() <= area.bottom() &&
                        (area.contains(w->frameGeometry()) || w->frameGeometry().left() == area.left()), SoonMs);
            w->hide();
        }
    }

    // The list holds two fixed items followed by each local IPv4 address. "All Network Interfaces"
    // is preselected when there are two or more addresses, otherwise "Default NIC".
    void interfaceChoiceOpensOnAllWithTwoAddresses()
    {
        w = new TDiscoveryF;
        w->show();
        const QStringList addresses = LocalIPv4List().split(QLatin1Char(','), Qt::SkipEmptyParts);
        auto *cb = child<QComboBox>("AdrListCB");
        QStringList items;
        for (int i = 0; i < cb->count(); ++i)
            items << cb->itemText(i);
        QCOMPARE(items, QStringList({"Default NIC", "All Network Interfaces"}) + addresses);
        QCOMPARE(cb->currentIndex(), addresses.size() >= 2 ? 1 : 0);
    }

    // The window stays on top and has a maximize button and a system menu, but no minimize button.
    void frameOfTheWindow()
    {
        OpenWindow();
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    }

    // Width 0 checks the size as opened. For each width, the last column must end at the grid
    // width minus the other six columns, the scroll bar width and 5. For example, an 800-pixel
    // grid with 600 in the others and a 17-pixel bar gives 178. No horizontal scrolling may
    // remain.
    void lastColumnEndsInsideTheGrid()
    {
        // ... with room for a vertical scroll bar, so no horizontal one hides "User data".
        OpenWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        QTableWidget *g = grid();
        for (const int width : {0, 1400, 800}) {
            if (width > 0)
                w->resize(width, w->height());
            QTRY_COMPARE_WITH_TIMEOUT(g->width(), w->width(), SoonMs);
            int others = 0;
            for (int c = 0; c < 6; ++c)
                others += g->columnWidth(c);
            QTRY_COMPARE_WITH_TIMEOUT(g->columnWidth(6), g->width() - others - ScrollBarWidth() - 5, SoonMs);
            QTRY_VERIFY_WITH_TIMEOUT(g->verticalScrollBar()->isVisible(), SoonMs);
            QTRY_COMPARE_WITH_TIMEOUT(g->horizontalScrollBar()->maximum(), 0, SoonMs);
        }
    }

    // A connect click before any search sets an error status. That gives a non-empty status to
    // check for when the mouse leaves each control.
    void hintsShowInTheStatusWhileTheMouseIsOver()
    {
        // ... and the status is back when it leaves.
        OpenWindow();
        child<QPushButton>("connectb")->click();
        const QString status = w->StatusText();
        QVERIFY(!status.isEmpty());
        auto *bar = child<QStatusBar>("DiscSTB");
        const struct {
            const char *name, *hint;
        } hints[] = {
            {"SearchB", " search for Power Supplies on Network "},
            {"SetDHCPb", " enable DHCP for selected unit "},
            {"DisableDHCPb", " Disable DHCP for selected unit - previous Static IP address will be used "},
            {"SetStaticAddrB", " disable DHCP and set static address (change address in table) to selected unit "},
            {"connectb", " connect to selected unit "},
            {"PSUsSG", " list of Power Supplies found on network, edit addresses to desired and clisk on [Set Static IP "
                       "Adsress] button to send setting to selected unit "},
        };
        for (const auto &h : hints) {
            QWidget *control = child<QWidget>(QString::fromLatin1(h.name));
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(control, &enter);
            QCOMPARE(bar->currentMessage(), QString::fromLatin1(h.hint));
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(control, &leave);
            QCOMPARE(bar->currentMessage(), status);
        }
    }

    // The main window registers itself once the spy has gone. Command 401 opens and shows the
    // discovery window, 41 hides it, and 400 starts a search, which finds the two simulated units.
    // Deleting the main window during a second search deletes the discovery window, clears its
    // handle and frees the port.
    void mainWindowOpensHidesAndStartsTheSearch()
    {
        SetSearchTickMs(100);
        unregisterMainSpy();
        auto *main = new TPsuFrontpF;
        PostMessage(MainHandle, FrontpCommand, 401, 0);
        QTRY_VERIFY_WITH_TIMEOUT(DiscoveryF && DiscoveryF->isVisible(), SoonMs);
        w = DiscoveryF;
        QCOMPARE(w->windowTitle(), QStringLiteral("Search for Devices on Local Network"));
        child<QComboBox>("AdrListCB")->setCurrentIndex(0);
        PostMessage(MainHandle, FrontpCommand, 41, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), SoonMs);
        PostMessage(MainHandle, FrontpCommand, 400, 0);
        QTRY_VERIFY_WITH_TIMEOUT(w->Busy(), SoonMs);
        QVERIFY(QTest::qWaitFor([this] { return !w->Busy(); }, SearchMs));
        QCOMPARE(grid()->rowCount(), 2);
        // The program ends during a search: the window and its threads go with the main window.
        PostMessage(MainHandle, FrontpCommand, 400, 0);
        QTRY_VERIFY_WITH_TIMEOUT(w->SearchTick() > 2, SoonMs);
        delete main;
        QVERIFY(w.isNull());
        QCOMPARE(DiscHandle.load(), HWND(0));
        QVERIFY(PortFree(ResponsePort));
    }

    // A close during a search is refused and retitles the window, while the main window receives
    // 40 and then 41. The window stays busy until the search is ticked to its end, and then
    // deletes itself and clears its handle.
    void closeDuringASearchWaitsForItsEnd()
    {
        OpenWindow();
        QVERIFY(BeginSearch());
        TickTo(10);
        QVERIFY(!w->close());
        QCOMPARE(w->windowTitle(), QStringLiteral("Closing, please wait..."));
        QTRY_COMPARE_WITH_TIMEOUT(mainSpy->Codes(), (QList<int>{40, 41}), SoonMs);
        QVERIFY(w && w->Busy());
        while (w && w->Busy())
            Tick();
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), SearchMs);
        QCOMPARE(DiscHandle.load(), HWND(0));
    }

    // The window is deleted with a cell editor open and typed into, and its handle must still be
    // cleared.
    void destroyedWhileACellIsEdited()
    {
        OpenWindow();
        QVERIFY(Search());
        grid()->setCurrentCell(0, 2);
        grid()->editItem(grid()->item(0, 2));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("255.0"));
        delete w.data();
        QCOMPARE(DiscHandle.load(), HWND(0));
    }

    // The port must be free right after the delete, so the destructor stops the listener, not some
    // later event.
    void destroyedDuringASearchStopsItsThreads()
    {
        OpenWindow();
        QVERIFY(BeginSearch());   // the sender may still linger
        delete w.data();
        QVERIFY(PortFree(ResponsePort));
        QCOMPARE(DiscHandle.load(), HWND(0));
    }
};

// Creates the application object the widgets need and runs each private slot as a test.
QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
