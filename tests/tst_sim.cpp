// The simulated power supply, driven by a plain TCP client on 127.0.0.1.
#include "psusim.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cmath>
#include <set>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include "waits.h"

// Each of these three types is carried through QTest data columns and fetched with QFETCH, which
// needs the type to be known to Qt's meta-type system.
Q_DECLARE_METATYPE(SimProfile)
Q_DECLARE_METATYPE(SimFaults)
Q_DECLARE_METATYPE(SimHostile)

namespace {

// A blocking SCPI client; the simulator answers from its own thread.
class Client {
public:
    // The constructor does not report a failed connection. A caller that needs one checks
    // connected(); otherwise later sends fail to write and reads time out with an empty reply.
    explicit Client(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(SoonMs);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket &socket() { return m_socket; }

    // A single LF is appended to the UTF-8 text, so a line that already ends in CR LF reaches the
    // simulator with both. The call blocks until the bytes are written or SoonMs passes.
    void send(const QString &line)
    {
        m_socket.write(line.toUtf8() + '\n');
        m_socket.waitForBytesWritten(SoonMs);
    }
    // Everything up to a line end, and how many separate arrivals it took.
    QByteArray readReply(int timeoutMs, int *chunks = nullptr)
    {
        QByteArray data;
        int arrivals = 0;
        QElapsedTimer clock;
        clock.start();
        // The loop ends at the first read that leaves the data ending in LF. A multi-line reply
        // that comes in several writes can therefore stop early, at the end of any line, which is
        // why callers expecting several lines keep reading until quietFor succeeds. timeoutMs is
        // one budget for the whole call, not for each wait: with 1000 ms and 300 ms already spent,
        // the next wait gets at most 700 ms. On timeout the partial data is returned without its
        // LF.
        while (!data.endsWith('\n')) {
            if (m_socket.bytesAvailable() == 0) {
                const int left = timeoutMs - int(clock.elapsed());
                if (left <= 0 || !m_socket.waitForReadyRead(left))
                    break;
            }
            // readAll takes everything buffered, so bytes after the line end, such as the start of
            // a later reply, are kept in the result rather than left for the next read. Each pass
            // counts as one arrival.
            data += m_socket.readAll();
            ++arrivals;
        }
        if (chunks)
            *chunks = arrivals;
        return data;
    }
    // Only one trailing LF is removed. A reply that timed out comes back as far as it got, and an
    // empty string means nothing arrived within timeoutMs.
    QString query(const QString &line, int timeoutMs = SoonMs)
    {
        send(line);
        QByteArray reply = readReply(timeoutMs);
        if (reply.endsWith('\n'))
            reply.chop(1);
        return QString::fromUtf8(reply);
    }
    // True only if nothing is already buffered and nothing arrives within ms. It reads no data, so
    // anything that does arrive stays for the next read.
    bool quietFor(int ms) { return m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(ms); }
    // Each call takes one entry from the simulator's error queue. errorQueue shows that repeated
    // calls give the entries in order and then "0,\"No error\"", so tests call it once per error
    // they expect.
    QString lastError() { return query(QStringLiteral("syst:err?")); }

private:
    QTcpSocket m_socket;
};

// A plain socket to the simulator, for what Qt's sockets do not tell apart
// (a reset from an orderly close); its reads and writes give up after a bound.
// -1 when it cannot connect.
int ConnectRaw(quint16 port)
{
    // The descriptor belongs to the caller, who must close it. Each test here closes it or hands
    // it to ::close after use.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // The timeout is in whole seconds: SoonMs / 1000 drops any fraction, so 2500 ms becomes 2 s.
    // It bounds every blocking send and recv on the socket, so a missing reply makes recv fail
    // instead of hanging the test.
    const timeval bound = {SoonMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    // The address is zeroed first so that unused fields are clear. The port and the loopback
    // address go into network byte order with htons and htonl.
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If connect fails, the descriptor is closed here so it does not leak, and the caller only
    // sees -1.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Most cases here check the model with the older reply forms on one joined line.
SimFaults Legacy()
{
    // The "legacy" dialect gives the reply forms that manualReplyForms lists as legacyForm:
    // answers to joined queries are joined with ';' on one line, and dates, times and watchdog
    // values use the older spellings.
    SimFaults f;
    f.dialect = SimDialect::fromName(QStringLiteral("legacy"));
    return f;
}

SimFaults Manual()
{
    // A default-constructed SimDialect gives the "manual" forms that manualReplyForms checks. For
    // example, joined queries get one line per answer, a stopped watchdog reads -1, and the
    // catalogue ends with an empty line.
    SimFaults f;
    f.dialect = SimDialect();
    return f;
}

} // namespace

// Each test builds its own PsuSim, starts it on a port of its own, and talks to it over loopback,
// so nothing carries over between tests or data rows. The last two tests instead run the simulator
// binary and the run script as separate processes.
class TestSim : public QObject {
    Q_OBJECT

private slots:
    // Header syntax
    void equivalentSpellings_data();
    void equivalentSpellings();
    void rejectedSpellings_data();
    void rejectedSpellings();
    void commandRoundTrip_data();
    void commandRoundTrip();
    void queryWithParameter_data();
    void queryWithParameter();
    void joinedCommandsAndReplies();
    void errorQueue_data();
    void errorQueue();

    // Model
    void regulation_data();
    void regulation();
    void noisyReadingsWanderWithinTheirAmplitude();
    void watchdogSwitchesOutputOff();
    void sequencerSteps();
    void energyMeters();
    void dateAndTime();
    void resetRestoresDefaults();

    // Faults
    void faults_data();
    void faults();
    void resetAfterLinesSendsRst();
    void lastLineBeforeCloseIsRead();

    // Profiles and server
    void profiles_data();
    void profiles();
    void refusedProfileRefuses();
    void silentProfileNeverAnswers();
    void transcriptKeepsOrder();
    void waitForLineKeepsTheAppThreadAnswering();

    // Dialects and hostile peers
    void manualReplyForms_data();
    void manualReplyForms();
    void linesSplitOverWrites();
    void noSinkProfileLeavesSinkQueriesUnanswered();
    void hostileModes_data();
    void hostileModes();

    // The program and scripts/run
    void programSaysWhyAPortCannotBeUsed_data();
    void programSaysWhyAPortCannotBeUsed();
    void runScriptConnectsToTheSimulatorsPort_data();
    void runScriptConnectsToTheSimulatorsPort();
};

// Every spelling in a row must give the same reply and leave the error queue empty. The spellings
// cover long forms, short forms, mixed case, an optional root keyword and an optional last
// keyword.
void TestSim::equivalentSpellings_data()
{
    QTest::addColumn<QStringList>("spellings");
    QTest::addColumn<QString>("reply");
    QTest::newRow("watchdog") << QStringList{"SYSTem:COMmunicate:WATchdog?", "syst:com:wat?", "SYST:COMMUNICATE:WAT?"}
                              << "0";
    QTest::newRow("rating, optional root") << QStringList{"SOURce:VOLTage:MAXimum?", "sour:volt:max?", "VOLT:MAX?"}
                                           << "15.000";
    QTest::newRow("register") << QStringList{"STATus:REGister:A?", "stat:reg:a?", "Status:Register:a?"} << "0";
    // query reads until the first read that ends in LF, so this four-line reply is only compared
    // whole when all of its lines reach the client together.
    QTest::newRow("query after parameter")
        << QStringList{"SYSTem:INTerface:TYPe ALL?", "system:interface:type all?", "syst:int:typ all?"}
        << "MS\nDIGIO\nNONE\nISOCONTACTS";
    // Here the capitals of the long form are VOL, so "vol" is the short form, and "volt" is also
    // accepted. rejectedSpellings shows that VOLTage under SOURce does not accept "vol".
    QTest::newRow("three-letter short forms") << QStringList{"SYSTem:LIMits:VOLtage?", "syst:lim:vol?", "syst:lim:volt?"}
                                              << "15.000,OFF";
    QTest::newRow("optional last keyword") << QStringList{"OUTPut:STATe?", "outp?", "output?"} << "0";
    QTest::newRow("sequencer") << QStringList{"PROGram:SELected:STAte?", "prog:sel:sta?"} << "STOP,0";
    QTest::newRow("common") << QStringList{"*OPC?", "*opc?"} << "1";
}

// The error queue is checked after each spelling, so a rejected spelling fails on its own row
// instead of showing up later as a stale error.
void TestSim::equivalentSpellings()
{
    QFETCH(QStringList, spellings);
    QFETCH(QString, reply);
    // A new simulator for each row means settings or queued errors from one row cannot change the
    // replies of another.
    PsuSim sim(SimProfile::Plain, Legacy());
    QVERIFY(sim.start());
    Client c(sim.port());
    for (const QString &s : spellings) {
        QCOMPARE(c.query(s), reply);
        QCOMPARE(c.lastError(), QStringLiteral("0,\"No error\""));
    }
}

// "comm" is neither the short form "com" nor the full long form. "vol" is shorter than the short
// form of VOLTage in this branch of the tree. "syst::err?" has an empty keyword between the
// colons.
void TestSim::rejectedSpellings_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("neither short nor long") << "syst:comm:wat?";
    QTest::newRow("short form too short") << "sour:vol?";
    QTest::newRow("extra keyword") << "stat:reg:a:b?";
    QTest::newRow("unknown common") << "*XYZ?";
    // This header exists on the Cp profile, as commandRoundTrip's "cp negative" row shows, but not
    // on the Plain profile used here.
    QTest::newRow("feature of another model") << "sour:pow:neg?";
    QTest::newRow("empty keyword") << "syst::err?";
}

void TestSim::rejectedSpellings()
{
    QFETCH(QString, command);
    PsuSim sim(SimProfile::Plain, Legacy());
    QVERIFY(sim.start());
    Client c(sim.port());
    c.send(command);
    // A rejected query gets no reply at all, so 200 ms of silence comes before the check that the
    // queue holds -113.
    QVERIFY(c.quietFor(200));
    QCOMPARE(c.lastError(), QStringLiteral("-113,\"Undefined header\""));
}

// Set-points come back with three decimals, e.g. "3.25" reads back as "3.250".
void TestSim::commandRoundTrip_data()
{
    QTest::addColumn<SimProfile>("profile");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reply");
    const SimProfile plain = SimProfile::Plain;
    QTest::newRow("voltage") << plain << "SOURce:VOLTage 3.25" << "sour:volt?" << "3.250";
    QTest::newRow("current") << plain << "curr 1.5" << "SOURCE:CURRENT?" << "1.500";
    QTest::newRow("output on") << plain << "OUTPut:STATe ON" << "outp?" << "1";
    QTest::newRow("remote") << plain << "syst:rem:cv:status rem" << "SYSTem:REMote:CV:STATus?" << "REM";
    QTest::newRow("sequencer source") << plain << "syst:rem:cc:status seq" << "syst:rem:cc?" << "SEQ";
    QTest::newRow("digital outputs") << plain << "system:interface:dio:out 2,8" << "SYST:INT:DIO:OUT 2?" << "8";
    // Relays 1 and 3 of the card in slot 4 are switched on, and "all?" reports them as a mask.
    // Relay 1 gives 1 and relay 3 gives 4, so the reply is 1 + 4 = 5.
    QTest::newRow("relays") << plain << "SYST:INT:ICO:REL 4,1,1;SYST:INT:ICO:REL 4,3,1;"
                            << "system:interface:icontacts:relay all?" << "5";
    QTest::newRow("sink") << plain << "syst:pow enable,0;syst:pow rsd,1" << "syst:pow enable?;syst:pow rsd?"
                          << "0;1";
    // The quoted parameter keeps its spaces and colon as part of the value, and the query returns
    // it without the quotes.
    QTest::newRow("user data") << plain << "*PUD \"Lab 9 B:red\"" << "*pud?" << "Lab 9 B:red";
    QTest::newRow("limit") << plain << "syst:lim:vol 12,on" << "syst:lim:vol?" << "12.000,ON";
    QTest::newRow("sequence name") << plain << "prog:sel:nam pulse" << "PROGram:SELected:NAMe?" << "PULSE";
    QTest::newRow("watchdog") << plain << "SYST:COM:WAT SET,2500" << "SYST:COM:WAT?" << "2500";
    QTest::newRow("watchdog stop") << plain << "SYST:COM:WAT SET,2500;SYST:COM:WAT STOP" << "SYST:COM:WAT?" << "0";
    QTest::newRow("master/slave") << plain << "syst:int:mas:set state,master" << "SYST:INT:MAS:SET STATE?"
                                  << "MASTER";
    QTest::newRow("cp power") << SimProfile::Cp << "sour:pow 1200" << "sour:pow?" << "1200.000";
    QTest::newRow("cp negative") << SimProfile::Cp << "sour:curr:neg -1.000;sour:pow:neg -500"
                                 << "sour:curr:neg?;sour:pow:neg?" << "-1.000;-500.000";
    QTest::newRow("psc outputs") << SimProfile::PscEth << "UOUT 6" << "uout?" << "6";
}

// The command is sent without reading anything back. So the query's reply must be the first line
// to arrive, and a command that wrongly answered would show up as a mismatch here.
void TestSim::commandRoundTrip()
{
    QFETCH(SimProfile, profile);
    QFETCH(QString, command);
    QFETCH(QString, query);
    QFETCH(QString, reply);
    PsuSim sim(profile, Legacy());
    QVERIFY(sim.start());
    Client c(sim.port());
    c.send(command);
    QCOMPARE(c.query(query), reply);
    QCOMPARE(c.lastError(), QStringLiteral("0,\"No error\""));
}

void TestSim::queryWithParameter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reply");
    // 0x5A, set through setDioInputs, is 90 in decimal. The reply is the same whether the slot is
    // named or "all" is used.
    QTest::newRow("inputs of slot") << "SYST:INT:DIO:INP 2?" << "90";
    QTest::newRow("inputs of all") << "system:interface:dio:inp all?" << "90";
    QTest::newRow("isolated contacts") << "SYST:INT:ICO:INT 4?" << "3";
    QTest::newRow("sink word") << "syst:pow present?" << "1";
    QTest::newRow("master state") << "SYST:INT:MAS:SET STATE?" << "OFF";
    QTest::newRow("unit count") << "SYST:INT:MAS:STA UNITS?" << "1";
    QTest::newRow("state with word") << "prog:sel:sta active?" << "STOP,0";
    QTest::newRow("meter word") << "meas:ins wh,state?" << "OFF";
    QTest::newRow("one slot") << "syst:int:type 4?" << "ISOCONTACTS";
}

void TestSim::queryWithParameter()
{
    QFETCH(QString, query);
    QFETCH(QString, reply);
    PsuSim sim(SimProfile::Plain, Legacy());
    // The inputs are set before start so that they are in place for the first query.
    sim.setDioInputs(0x5A);
    sim.setIcoInputs(3);
    QVERIFY(sim.start());
    Client c(sim.port());
    QCOMPARE(c.query(query), reply);
    QCOMPARE(c.lastError(), QStringLiteral("0,\"No error\""));
}

// With the default load, 0.1 A gives 1.0000 V, which puts the load at 1.0 / 0.1 = 10 Ω. The
// current limit of 0.1 A holds the output, so register A reads 8194, the current-regulating value
// that regulation also shows.
void TestSim::joinedCommandsAndReplies()
{
    PsuSim sim(SimProfile::Plain, Legacy());
    sim.setDioInputs(7);
    QVERIFY(sim.start());
    Client c(sim.port());
    c.send(QStringLiteral("SYST:COM:WAT SET,5000;sour:volt 12.500;sour:curr 0.100;output 1"));
    QCOMPARE(c.query(QStringLiteral("syst:com:wat?;meas:volt?;meas:curr?;stat:reg:a?;stat:reg:b?;"
                                    "SYST:INT:DIO:INP 2?;SYST:INT:ICO:INT 4?")),
             QStringLiteral("5000;1.0000;0.1000;8194;0;7;0"));
    QCOMPARE(sim.voltageSet(), 12.5);
    QCOMPARE(sim.currentSet(), 0.1);
    QVERIFY(sim.outputOn());

    // Doubled and trailing separators; "cur" exists only below the previous command's node.
    c.send(QStringLiteral("sour:volt 2;curr 0.5;;output 0;syst:lim:vol 12,on;cur 5,on;"));
    // "cur" is taken as syst:lim:cur because the command before it was under syst:lim. Empty
    // commands between doubled separators and after the trailing ';' are skipped without an error.
    QCOMPARE(c.query(QStringLiteral("volt?;curr?;outp?;syst:lim:vol?;syst:lim:cur?")),
             QStringLiteral("2.000;0.500;0;12.000,ON;5.000,ON"));
    QCOMPARE(c.lastError(), QStringLiteral("0,\"No error\""));

    // The shutdown line: commands and one query give exactly one reply line.
    c.send(QStringLiteral("output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;syst:err?"));
    // Of the four commands only syst:err? answers, so exactly one line comes back. quietFor then
    // checks that no second line follows.
    QCOMPARE(c.readReply(SoonMs), QByteArray("0,\"No error\"\n"));
    QVERIFY(c.quietFor(200));
}

void TestSim::errorQueue_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("code");
    QTest::newRow("unknown header") << "volt:bogus 1" << -113;
    // The card list "MS;DIGIO;NONE;ISOCONTACTS" puts the digital I/O card in slot 2 and the
    // isolated contacts in slot 4. Slot 3 holds no card, and slot 0 is not in the list at all.
    QTest::newRow("card in another slot") << "SYST:INT:DIO:OUT 3,1" << -241;
    QTest::newRow("slot 0 without card") << "SYST:INT:ICO:REL 0,1,1;" << -241;
    // The Plain profile's voltage rating is 15 V (VOLT:MAX? replies 15.000), so 99 is out of
    // range.
    QTest::newRow("beyond rating") << "sour:volt 99" << -222;
    QTest::newRow("beyond a limit") << "syst:lim:cur 5,on;sour:curr 6" << -222;
    QTest::newRow("not a number") << "sour:curr abc" << -104;
    QTest::newRow("missing parameter") << "prog:sel:nam" << -109;
    QTest::newRow("unknown sequence") << "prog:sel:nam NOPE" << -224;
    // meas:volt only exists as a query, and sending it without '?' is refused with a code of its
    // own.
    QTest::newRow("query-only header as command") << "meas:volt" << -100;
}

// The queue is preloaded so the test can check the order: first the preloaded entry, then the
// command's own error, then an empty queue. In the second round, *CLS on the same line clears the
// error the command has just raised.
void TestSim::errorQueue()
{
    QFETCH(QString, command);
    QFETCH(int, code);
    SimFaults faults = Legacy();
    faults.errorQueue = QStringList{QStringLiteral("-350,\"Queue overflow\"")};
    PsuSim sim(SimProfile::Plain, faults);
    QVERIFY(sim.start());
    Client c(sim.port());
    c.send(command);
    QCOMPARE(c.lastError(), QStringLiteral("-350,\"Queue overflow\"")); // oldest first
    // Only the code is compared, because the message text differs from one code to another.
    QVERIFY(c.lastError().startsWith(QString::number(code) + QLatin1Char(',')));
    QCOMPARE(c.lastError(), QStringLiteral("0,\"No error\""));
    c.send(command + QStringLiteral(";*CLS"));
    QCOMPARE(c.lastError(), QStringLiteral("0,\"No error\""));
}

// The worked numbers below come from the 10 Ω load. CV: 5 V gives 0.5 A, under the 1 A limit, so
// register A reads 8193. CC: 12 V would need 1.2 A, so the 0.5 A limit holds and 0.5 × 10 = 5 V,
// giving 8194. P300 gives 1 where the others give 8193, so the output-on part of the status is
// 8192 and the low bits give the mode: 1 CV, 2 CC, 4 CP.
void TestSim::regulation_data()
{
    QTest::addColumn<SimProfile>("profile");
    QTest::addColumn<double>("ohms");
    QTest::addColumn<double>("emf");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reply"); // meas:volt?;meas:curr?;stat:reg:a?
    const SimProfile plain = SimProfile::Plain;
    QTest::newRow("CV") << plain << 10.0 << 0.0 << "volt 5;curr 1;outp 1" << "5.0000;0.5000;8193";
    QTest::newRow("CC") << plain << 10.0 << 0.0 << "volt 12;curr 0.5;outp 1" << "5.0000;0.5000;8194";
    QTest::newRow("CV at the current limit") << plain << 10.0 << 0.0 << "volt 10;curr 1;outp 1" << "10.0000;1.0000;8193";
    QTest::newRow("CC into a small load") << plain << 0.5 << 0.0 << "volt 15;curr 10;outp 1" << "5.0000;10.0000;8194";
    QTest::newRow("output off") << plain << 10.0 << 0.0 << "volt 5;curr 1;outp 0" << "0.0000;0.0000;0";
    // The load current is (V − emf) / R. At 10 V against a 12 V source through 10 Ω, that is (10 −
    // 12) / 10 = −0.2 A, taken up by the sink. With the sink disabled, nothing can flow backwards,
    // so the output rises to the source's 12 V at 0 A.
    QTest::newRow("battery sunk by the power sink") << plain << 10.0 << 12.0 << "volt 10;curr 2;outp 1"
                                                    << "10.0000;-0.2000;8193";
    QTest::newRow("battery without sink") << plain << 10.0 << 12.0 << "syst:pow enable,0;volt 10;curr 2;outp 1"
                                          << "12.0000;0.0000;8194";
    // At constant power, V = √(P·R) = √(1000 × 10) = 100 V and I = 100 / 10 = 10 A, which is below
    // both the 400 V and 50 A settings.
    QTest::newRow("CP") << SimProfile::Cp << 10.0 << 0.0 << "volt 400;curr 50;sour:pow 1000;outp 1"
                        << "100.0000;10.0000;8196";
    QTest::newRow("CP sinking") << SimProfile::Cp << 10.0 << 20.0
                                << "volt 10;curr 5;sour:curr:neg -5;sour:pow:neg -5;outp 1"
                                << "17.0711;-0.2929;8196";
    QTest::newRow("P300 reports no output bit") << SimProfile::PscEthP300 << 10.0 << 0.0 << "volt 5;curr 1;outp 1"
                                                << "5.0000;0.5000;1";
}

void TestSim::regulation()
{
    QFETCH(SimProfile, profile);
    QFETCH(double, ohms);
    QFETCH(double, emf);
    QFETCH(QString, setup);
    QFETCH(QString, reply);
    PsuSim sim(profile, Legacy());
    // The load's resistance and source voltage are set before start, so that the first reading
    // already uses them.
    sim.setLoadOhms(ohms);
    sim.setLoadEmf(emf);
    QVERIFY(sim.start());
    Client c(sim.port());
    c.send(setup);
    QCOMPARE(c.query(QStringLiteral("meas:volt?;meas:curr?;stat:reg:a?")), reply);
    QCOMPARE(c.lastError(), QStringLiteral("0,\"No error\""));
}

// Readings wander by up to the amplitude around the regulated values, and
// only the readings: the regulation and its status bits stay.
void TestSim::noisyReadingsWanderWithinTheirAmplitude()
{
    // With a 0.002 amplitude, the 0.0021 tolerance leaves room for the four-decimal rounding of
    // the printed readings. Of 40 pairs, more than 20 must differ, which shows the values really
    // wander rather than flip between a few.
    PsuSim sim(SimProfile::Plain, Legacy());
    sim.setLoadOhms(10);
    sim.setNoise(0.002);
    QVERIFY(sim.start());
    Client c(sim.port());
    c.send(QStringLiteral("volt 5;curr 1;output 1"));
    std::set<QString> seen;
    for (int k = 0; k < 40; ++k) {
        const QStringList f = c.query(QStringLiteral("meas:volt?;meas:curr?;stat:reg:a?")).split(QLatin1Char(';'));
        QCOMPARE(f.size(), 3);
        QVERIFY2(std::fabs(f[0].toDouble() - 5.0) <= 0.0021, qPrintable(f[0]));
        QVERIFY2(std::fabs(f[1].toDouble() - 0.5) <= 0.0021, qPrintable(f[1]));
        // Masking with 0x7 keeps only the mode bits, which must stay at 1 (CV) however the
        // readings wander.
        QCOMPARE(f[2].toInt() & 0x7, 1);   // still regulating voltage
        seen.insert(f[0] + f[1]);
    }
    QVERIFY(seen.size() > 20);
    // Without it they stand still.
    sim.setNoise(0);
    // setNoise takes effect while the simulator is running. With the noise off, two separate
    // queries must give identical readings.
    QCOMPARE(c.query(QStringLiteral("meas:volt?;meas:curr?")), c.query(QStringLiteral("meas:volt?;meas:curr?")));
}

// The watchdog is set to 3000 ms. For 4000 ms a query goes out about every 100 ms, so the output
// must still be on after more than the watchdog time. Once the queries stop, the output must go
// off.
void TestSim::watchdogSwitchesOutputOff()
{
    PsuSim sim(SimProfile::Plain, Legacy());
    QVERIFY(sim.start());
    Client c(sim.port());
    c.send(QStringLiteral("SYST:COM:WAT SET,3000;volt 5;curr 1;output 1"));
    // Any line restarts the watchdog time: lines well inside it keep the output on
    // for longer than the time itself.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 4000) {
        QThread::msleep(100);
        c.query(QStringLiteral("meas:volt?")); // each reply read, however late, so none is taken for a later one
    }
    QVERIFY(sim.outputOn());
    QCOMPARE(sim.watchdogTrips(), 0);
    // outputOn and watchdogTrips read the simulator's state directly rather than over the socket,
    // so this polling sends no lines that would restart the watchdog.
    QTRY_VERIFY_WITH_TIMEOUT(!sim.outputOn(), 20000);
    QCOMPARE(sim.watchdogTrips(), 1);
    // After a trip, the watchdog reads 0, the output is off, and register A has no bits set.
    QCOMPARE(c.query(QStringLiteral("SYST:COM:WAT?;outp?;stat:reg:a?")), QStringLiteral("0;0;0"));

    // SET and STOP arrive on one line, so the 200 ms watchdog is stopped before it can run. The
    // output then has to stay on through 400 ms of silence.
    c.send(QStringLiteral("SYST:COM:WAT SET,200;SYST:COM:WAT STOP;output 1"));
    // Twice the time from when the simulator took the line, however late that was.
    QVERIFY(sim.waitForLine(QStringLiteral("^SYST:COM:WAT SET,200;"), SoonMs));
    QThread::msleep(400);
    QVERIFY(sim.outputOn());
    QCOMPARE(sim.watchdogTrips(), 1);
}

void TestSim::sequencerSteps()
{
    PsuSim sim(SimProfile::Plain, Legacy());
    QVERIFY(sim.start());
    Client c(sim.port());
    QCOMPARE(c.query(QStringLiteral("prog:cat?")), QStringLiteral("CHARGE\nPULSE\nTRIGGER"));
    // TRIGGER is the third name in the catalogue that "prog:cat?" has just returned. The output
    // values are set here so the test can later see the sequencer's voltages take over from the 1
    // V set-point and then give way to it again.
    c.send(QStringLiteral("prog:sel:nam TRIGGER;volt 1;curr 1;output 1"));
    c.send(QStringLiteral("syst:rem:cv:status seq;syst:rem:cc:status seq"));
    // The timed steps are checked on the line that enters them: the simulator
    // takes a line at one instant, however long the next one takes to come.
    QCOMPARE(c.query(QStringLiteral("prog:sel:sta run;prog:sel:sta?;stat:reg:b?;meas:volt?")),
             QStringLiteral("RUN,1;8;3.0000"));
    // The first step's time passes; the second waits for a trigger.
    QTRY_COMPARE_WITH_TIMEOUT(c.query(QStringLiteral("prog:sel:sta?;stat:reg:b?")), QStringLiteral("RUN,2;24"), SoonMs);
    // The sequence is still in the running state because its second step waits for a trigger
    // rather than a time.
    QCOMPARE(sim.sequenceState(), QStringLiteral("RUN"));
    c.send(QStringLiteral("prog:sel:nam PULSE")); // no change while a sequence runs
    QCOMPARE(c.lastError(), QStringLiteral("-221,\"Settings conflict\""));
    // One line fires the trigger, moves to step 3 (6 V), pauses, and reads the paused state.
    // Pausing keeps the step number.
    QCOMPARE(c.query(QStringLiteral("trig:imm;prog:sel:sta?;meas:volt?;prog:sel:sta pause;prog:sel:sta?;stat:reg:b?")),
             QStringLiteral("RUN,3;6.0000;PAUSE,3;8"));
    QCOMPARE(c.query(QStringLiteral("prog:sel:sta continue;prog:sel:sta?")), QStringLiteral("RUN,3"));
    c.send(QStringLiteral("prog:sel:sta stop;syst:rem:cv:status rem"));
    // When the sequence is stopped and the voltage source goes back to remote, the output returns
    // to the 1 V set-point. Through 10 Ω that draws 0.1 A, under the 1 A limit, so 1.0000 V is
    // read.
    QCOMPARE(c.query(QStringLiteral("prog:sel:sta?;stat:reg:b?;meas:volt?")), QStringLiteral("STOP,0;0;1.0000"));
    QCOMPARE(sim.selectedSequence(), QStringLiteral("TRIGGER"));
}

// 10 V into the default 10 Ω load gives 1 A, under the 2 A limit, so the output delivers 10 W
// while it is on. The clock starts before the line is sent, so window bounds the whole on-time
// from above.
void TestSim::energyMeters()
{
    PsuSim sim(SimProfile::Plain, Legacy());
    QVERIFY(sim.start());
    Client c(sim.port());
    QElapsedTimer clock;
    clock.start();
    c.send(QStringLiteral("volt 10;curr 2;output 1;meas:ins wh,state on;meas:ins ah,state on"));
    // The pattern has no anchor, so it matches this command inside the joined line that was sent.
    QVERIFY(sim.waitForLine(QStringLiteral("meas:ins ah,state on"), 20000));
    QThread::msleep(400);
    c.send(QStringLiteral("output 0"));
    const QStringList f = c.query(QStringLiteral("meas:ins wh,pos,total?;meas:ins ah,pos,total?;"
                                                 "meas:ins ah,neg,total?;meas:ins ah,timesec?"), 20000)
                              .split(QLatin1Char(';'));
    const double window = clock.elapsed() / 1000.0;
    QCOMPARE(f.size(), 4);
    // On from when the line was read to "output 0": at least the pause, at most all this took.
    const double seconds = f.at(0).toDouble() * 3600 / 10.0; // 10 W while on
    // Energy converts back to seconds as Wh × 3600 / 10 W. For example, 0.4 s on gives 4 Ws =
    // 0.0011111 Wh, and 0.0011111 × 3600 / 10 = 0.4. The lower bound of 0.39 s allows 10 ms below
    // the 400 ms sleep.
    QVERIFY2(seconds > 0.39 && seconds <= window + 0.01, qPrintable(f.join(' ') + " in " + QString::number(window)));
    QVERIFY(qAbs(f.at(1).toDouble() * 10 - f.at(0).toDouble()) < 1e-8); // 1 A at 10 V
    // Nothing was sunk, so the negative ampere-hour total stays exactly zero.
    QCOMPARE(f.at(2).toDouble(), 0.0);
    c.send(QStringLiteral("meas:ins ah,reset"));
    // After the reset the total is printed with nine decimals.
    QCOMPARE(c.query(QStringLiteral("meas:ins ah,total?")), QStringLiteral("0.000000000"));
}

void TestSim::dateAndTime()
{
    PsuSim sim(SimProfile::Cp, Legacy());
    QVERIFY(sim.start());
    Client c(sim.port());
    QElapsedTimer clock;
    clock.start();
    c.send(QStringLiteral("syst:date 2024,1,5;syst:time 13,5,0"));
    QCOMPARE(c.query(QStringLiteral("syst:dat?")), QStringLiteral("2024,1,5"));
    // The clock runs on from the time set, by no more than has passed here.
    const QString time = c.query(QStringLiteral("syst:tim?"));
    // The seconds field must be 0 to 59. The check below also limits it to the time passed since
    // the clock was set, plus 1 s for rounding to whole seconds.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^13,5,([1-5]?[0-9])$")).match(time);
    QVERIFY2(m.hasMatch(), qPrintable(time));
    QVERIFY2(m.captured(1).toInt() <= clock.elapsed() / 1000 + 1, qPrintable(time));
    // The day of the month is one the calendar does not have, so it is refused with -224.
    c.send(QStringLiteral("syst:date 2024,2,30"));
    QCOMPARE(c.lastError(), QStringLiteral("-224,\"Illegal parameter value\""));
    QCOMPARE(c.query(QStringLiteral("system:warning?")), QStringLiteral("0,\"No warning\""));
}

// Every setting that was changed before *RST must come back at its default. The power set-point's
// default is 15000 W, which is the Cp profile's rating in profiles. The trailing "bogus" command
// leaves an error that *RST keeps, as the last check shows.
void TestSim::resetRestoresDefaults()
{
    PsuSim sim(SimProfile::Cp, Legacy());
    QVERIFY(sim.start());
    Client c(sim.port());
    c.send(QStringLiteral("volt 5;curr 1;sour:pow 100;sour:curr:neg -2;output 1;syst:rem:cp:status rem;"
                          "SYST:COM:WAT SET,5000;bogus"));
    c.send(QStringLiteral("*rst"));
    QCOMPARE(c.query(QStringLiteral("volt?;curr?;sour:pow?;sour:curr:neg?;outp?;syst:rem:cp?;SYST:COM:WAT?")),
             QStringLiteral("0.000;0.000;15000.000;0.000;0;LOC;0"));
    QCOMPARE(c.lastError(), QStringLiteral("-113,\"Undefined header\"")); // *RST keeps the error queue
}

void TestSim::faults_data()
{
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("rawReply"); // regular expression over the reply bytes
    QTest::addColumn<int>("maxReads");     // a reader that wakes late sees several writes in one read
    QTest::addColumn<int>("minMs");        // what the simulator itself waits, less the clocks' rounding
    QTest::addColumn<int>("maxMs");        // of work, not of waiting for a CPU
    SimFaults none = Legacy();
    SimFaults split = Legacy();
    split.splitReplies = 3;
    SimFaults late = Legacy();
    late.delayMs = 1200;
    SimFaults garbled = Legacy();
    garbled.garbledNumbers = true;
    SimFaults nan = Legacy();
    nan.nanNumbers = true;
    SimFaults crlf = Legacy();
    crlf.crlf = true;
    SimFaults preloaded = Legacy();
    preloaded.errorQueue = QStringList{QStringLiteral("-100,\"Command error\""), QStringLiteral("-222,\"x\"")};
    const QString idn = QStringLiteral("^DELTA ELEKTRONIKA BV,[^\\r\\n]*");
    QTest::newRow("none") << none << "*IDN?" << idn + "\n$" << 1 << 0 << 500;
    // Three pieces 25 ms apart: the last cannot come before two gaps have passed.
    QTest::newRow("split") << split << "*IDN?" << idn + "\n$" << 3 << 2 * 25 - 3 << 1000;
    // A 1200 ms delay, less 3 ms for the clocks' rounding, is the smallest time allowed.
    QTest::newRow("late") << late << "*IDN?" << idn + "\n$" << 1 << 1200 - 3 << 2500;
    // Garbled numbers match the pattern digit, '#', digits, '?', digits. The status word stays 0
    // because the output is off.
    QTest::newRow("garbled measurement") << garbled << "meas:volt?;meas:curr?;stat:reg:a?"
                                         << "^\\d#\\d*\\?\\d+;\\d#\\d*\\?\\d+;0\n$" << 1 << 0 << 500;
    // Only measurements are garbled: the voltage set-point still reads back as 0.000.
    QTest::newRow("garbled keeps set-points") << garbled << "sour:volt?" << "^0\\.000\n$" << 1 << 0 << 500;
    // With the output off, the status word is 0, and both measurements come back as the literal
    // text "nan".
    QTest::newRow("nan") << nan << "stat:reg:a?;meas:volt?;meas:curr?" << "^0;nan;nan\n$" << 1 << 0 << 500;
    QTest::newRow("crlf") << crlf << "*IDN?" << idn + "\r\n$" << 1 << 0 << 500;
    // With crlf set, every line of a multi-line reply ends in CR LF, including the last one.
    QTest::newRow("crlf in a list") << crlf << "prog:cat?" << "^CHARGE\r\nPULSE\r\nTRIGGER\r\n$" << 1 << 0 << 500;
    // Three syst:err? on one line give both preloaded entries in order and then "0,\"No error\"",
    // which shows the queue empties as it is read.
    QTest::newRow("preloaded errors") << preloaded << "syst:err?;syst:err?;syst:err?"
                                      << "^-100,\"Command error\";-222,\"x\";0,\"No error\"\n$" << 1 << 0 << 500;
}

void TestSim::faults()
{
    QFETCH(SimFaults, faults);
    QFETCH(QString, query);
    QFETCH(QString, rawReply);
    QFETCH(int, maxReads);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    PsuSim sim(SimProfile::Plain, faults);
    QVERIFY(sim.start());
    Client c(sim.port());
    QElapsedTimer clock;
    // The lower bound is checked against the wall clock, because the simulator's own waits take
    // place whatever else the machine is doing. The upper bound uses WorkTimer, as the column
    // notes explain.
    WorkTimer work;
    clock.start();
    work.start();
    c.send(query);
    int reads = 0;
    const QByteArray reply = c.readReply(SoonMs, &reads);
    const qint64 ms = clock.elapsed();
    const qint64 workMs = work.elapsed();
    // The pattern is matched against the raw bytes, line ends included, so a CR or an extra LF
    // makes the row fail. The reply is printed when it does.
    QVERIFY2(QRegularExpression(rawReply).match(QString::fromUtf8(reply)).hasMatch(), reply.constData());
    QVERIFY2(reads <= maxReads, qPrintable(QString::number(reads)));
    QVERIFY2(ms >= minMs && workMs <= maxMs, qPrintable(QString::number(ms) + " " + QString::number(workMs)));
}

void TestSim::resetAfterLinesSendsRst()
{
    SimFaults faults = Legacy();
    // resetAfter is 2, so the second line on each connection is answered with a reset instead of a
    // reply. The count starts again for each connection: round 2, on a new connection, resets
    // again after two lines.
    faults.resetAfter = 2;
    PsuSim sim(SimProfile::Plain, faults);
    QVERIFY(sim.start());
    for (int round = 1; round <= 2; ++round) {
        const int fd = ConnectRaw(sim.port());
        QVERIFY(fd >= 0);
        const char first[] = "*opc?\n";
        // Subtracting 1 from sizeof leaves out the string's terminating NUL, so only the text and
        // its LF are sent.
        QCOMPARE(::send(fd, first, sizeof first - 1, 0), ssize_t(sizeof first - 1));
        char buf[64];
        // "*opc?" answers "1\n", which is 2 bytes.
        QCOMPARE(::recv(fd, buf, sizeof buf, 0), ssize_t(2)); // "1\n"
        const char second[] = "*idn?\n";
        QCOMPARE(::send(fd, second, sizeof second - 1, 0), ssize_t(sizeof second - 1));
        // errno is cleared first, so the check below sees only what this recv set.
        errno = 0;
        const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        QCOMPARE(got, ssize_t(-1)); // a reset, not an orderly close (0) nor a reply
        QCOMPARE(errno, ECONNRESET);
        ::close(fd);
        // connections() counts every connection the simulator accepted, not only the open ones. It
        // goes 1, then 2.
        QCOMPARE(sim.connections(), round);
    }
    // Lines the simulator answered with a reset still appear in the transcript, in the order they
    // arrived.
    QCOMPARE(sim.transcript(), (QStringList{"*opc?", "*idn?", "*opc?", "*idn?"}));
}

// A peer's last line, sent just before it closes while the simulator is
// still answering its earlier queries, is read: the failed write to it does
// not take that line away with the socket.
void TestSim::lastLineBeforeCloseIsRead()
{
    // The manual dialect is used here; this test is about reading lines, not about the form of the
    // replies.
    PsuSim sim(SimProfile::Plain, Manual());
    QVERIFY(sim.start());
    const int fd = ConnectRaw(sim.port());
    QVERIFY(fd >= 0);
    // Enough queries in one go that the simulator is still answering them
    // when the last line comes; their replies stay unread, so the close resets.
    QByteArray batch;
    // 4000 copies of the 11-byte query make 44000 bytes, which the simulator cannot answer in the
    // time it takes the last line to arrive.
    for (int i = 0; i < 4000; ++i)
        batch += "meas:volt?\n";
    for (qint64 sent = 0; sent < batch.size();) {
        // send can write only part of the buffer, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL makes a closed peer give an error return instead of a SIGPIPE that would
        // end the test program.
        const ssize_t n = ::send(fd, batch.constData() + sent, size_t(batch.size() - sent), MSG_NOSIGNAL);
        QVERIFY(n > 0);
        sent += n;
    }
    // The last line is held back until the simulator has logged at least one query, so it is
    // certainly still busy answering when that line comes.
    QVERIFY(sim.waitForLine(QStringLiteral("^meas:volt\\?$"), 20000));
    const char last[] = "SYST:COM:WAT STOP\n";
    QCOMPARE(::send(fd, last, sizeof last - 1, MSG_NOSIGNAL), ssize_t(sizeof last - 1));
    ::close(fd);
    // openConnections falls to 0 only once the simulator has dealt with the close, so the
    // transcript is complete by then.
    QTRY_COMPARE_WITH_TIMEOUT(sim.openConnections(), 0, 20000);
    const QStringList lines = sim.transcript();
    // 4000 queries plus the last line make 4001 lines.
    QCOMPARE(lines.size(), 4001);
    QCOMPARE(lines.last(), QStringLiteral("SYST:COM:WAT STOP"));
}

void TestSim::profiles_data()
{
    // Each row names text the identification must contain and text it must lack (compared without
    // case), a probe with its expected reply, and a header this profile must refuse.
    QTest::addColumn<SimProfile>("profile");
    QTest::addColumn<QStringList>("idnHas");
    QTest::addColumn<QStringList>("idnLacks");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("probeReply");
    QTest::addColumn<QString>("absentHeader");
    QTest::newRow("plain") << SimProfile::Plain << QStringList{"DELTA ELEKTRONIKA BV,SM15-100,"}
                           << QStringList{"-CP-", "PSC-ETH"} << "*PUD?;syst:pow present?;SYST:INT:MAS:SET STATE?"
                           << "Bench A B:yellow;1;OFF" << "syst:dat?";
    QTest::newRow("cp") << SimProfile::Cp << QStringList{"DELTA", "-CP-"} << QStringList{"PSC-ETH"}
                        << "sour:pow:max?;sour:pow:neg:max?;sour:curr:neg:max?;syst:lim:pow:neg?"
                        << "15000.000;-15000.000;-90.000;-15000.000,OFF" << "uinp:cond?";
    QTest::newRow("psceth") << SimProfile::PscEth << QStringList{"DELTA", "PSC-ETH"} << QStringList{"P150", "P300"}
                            << "uinp:cond?;prog:cat?;sour:volt:max?" << "0;;70.000" << "system:interface:type all?";
    QTest::newRow("p300") << SimProfile::PscEthP300 << QStringList{"DELTA", "PSC-ETH", "P300"} << QStringList{"-CP-"}
                          << "sour:volt:max?;sour:curr:max?;outp?" << "60.000;5.000;1" << "syst:pow present?";
    QTest::newRow("slave") << SimProfile::Slave << QStringList{"DELTA"} << QStringList{"-CP-"}
                           << "SYST:INT:MAS:SET STATE?;SYST:INT:MAS:STA UNITS?;SYST:INT:MAS:STA ID?"
                           << "SLAVE;2;2" << "sour:pow?";
    QTest::newRow("nondelta") << SimProfile::NonDelta << QStringList{"ACME"} << QStringList{"DELTA", "delta"}
                              << "sour:volt:max?" << "15.000" << "system:warning?";
}

void TestSim::profiles()
{
    QFETCH(SimProfile, profile);
    QFETCH(QStringList, idnHas);
    QFETCH(QStringList, idnLacks);
    QFETCH(QString, probe);
    QFETCH(QString, probeReply);
    QFETCH(QString, absentHeader);
    PsuSim sim(profile, Legacy());
    QVERIFY(sim.start());
    Client c(sim.port());
    const QString idn = c.query(QStringLiteral("*IDN?"));
    // The identification must have five comma-separated fields, and the third one must parse as an
    // integer.
    QCOMPARE(idn.split(QLatin1Char(',')).size(), 5);
    for (const QString &s : idnHas)
        QVERIFY2(idn.contains(s), qPrintable(idn));
    for (const QString &s : idnLacks)
        QVERIFY2(!idn.contains(s, Qt::CaseInsensitive), qPrintable(idn));
    bool serialIsNumber = false;
    idn.section(QLatin1Char(','), 2, 2).toInt(&serialIsNumber);
    QVERIFY(serialIsNumber);
    QCOMPARE(c.query(probe), probeReply);
    // A header that another profile supports must be refused with -113 here.
    c.send(absentHeader);
    QCOMPARE(c.lastError(), QStringLiteral("-113,\"Undefined header\""));
}

void TestSim::refusedProfileRefuses()
{
    PsuSim sim(SimProfile::Refused);
    QVERIFY(sim.start());
    // Starting succeeds and a port is bound, but every connection to it is refused and none is
    // counted.
    QVERIFY(sim.port() != 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(!socket.waitForConnected(3000));
    QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(sim.connections(), 0);
}

void TestSim::silentProfileNeverAnswers()
{
    PsuSim sim(SimProfile::Silent);
    QVERIFY(sim.start());
    Client c(sim.port());
    // The connection is open, but no line sent on it is ever answered.
    QVERIFY(c.connected());
    c.send(QStringLiteral("*IDN?"));
    c.send(QStringLiteral("syst:err?"));
    // The lines are still recorded. Waiting for the second one ensures both have been read before
    // the 1.2 s of silence is checked.
    QVERIFY(sim.waitForLine(QStringLiteral("syst:err?"), SoonMs));
    QVERIFY(c.quietFor(1200));
    QCOMPARE(sim.transcript(), (QStringList{"*IDN?", "syst:err?"}));
    QVERIFY(c.connected());
}

void TestSim::transcriptKeepsOrder()
{
    QTemporaryDir dir;
    PsuSim sim(SimProfile::Plain, Legacy());
    // The transcript file is set before start, so every line received is written to it.
    QVERIFY(sim.setTranscriptFile(dir.filePath(QStringLiteral("t.txt"))));
    QVERIFY(sim.start());
    Client first(sim.port());
    // Both lines go in one write, and the first ends in CR LF. The transcript still records
    // "*IDN?" without the CR.
    first.socket().write("*IDN?\r\nsour:volt 1\n");
    // Reading the identification reply here means the query on this connection later gets its own
    // reply and not this one.
    first.readReply(SoonMs);
    // Its time is taken when the simulator reads it, which a busy machine may delay.
    QVERIFY(sim.waitForLine(QStringLiteral("^sour:volt 1$"), SoonMs));
    // The 30 ms sleep is the gap that the check on entries 1 and 2 later expects to see, with 5 ms
    // spare.
    QThread::msleep(30);
    Client second(sim.port()); // the program's web status uses a second, concurrent connection
    QCOMPARE(second.query(QStringLiteral("*opc?")), QStringLiteral("1"));
    first.send(QStringLiteral("meas:volt?"));
    QVERIFY(sim.waitForLine(QStringLiteral("^MEAS:VOLT\\?$"), SoonMs)); // regular expression, any case
    // A pattern that was never received gives false once the 100 ms bound passes.
    QVERIFY(!sim.waitForLine(QStringLiteral("never sent"), 100));

    const QStringList expected{"*IDN?", "sour:volt 1", "*opc?", "meas:volt?"};
    QCOMPARE(sim.transcript(), expected);
    const auto timed = sim.timedTranscript();
    QCOMPARE(timed.size(), expected.size());
    for (int i = 1; i < timed.size(); ++i)
        QVERIFY(timed.at(i - 1).first <= timed.at(i).first);
    // Entries 1 and 2 come from different connections, taken at least 25 ms apart. This shows that
    // one timed transcript holds the lines of both connections.
    QVERIFY(timed.at(2).first - timed.at(1).first >= 25);
    QCOMPARE(sim.connections(), 2);

    QFile file(dir.filePath(QStringLiteral("t.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each line of the file has tab-separated fields. Everything from the third field on is the
    // received line, so the file keeps the same lines in the same order as the transcript.
    const QStringList fileLines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(fileLines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(fileLines.at(i).section(QLatin1Char('\t'), 2), expected.at(i));

    // Clearing empties the transcript. The next line shows that waitForLine then finds nothing
    // left from before.
    sim.clearTranscript();
    QVERIFY(sim.transcript().isEmpty());
    QVERIFY(!sim.waitForLine(QStringLiteral("*IDN?"), 50));
}

// A client that first waits for the application's thread (as the link does
// with each log line) is heard while that thread waits for its line.
void TestSim::waitForLineKeepsTheAppThreadAnswering()
{
    PsuSim sim(SimProfile::Plain);
    QVERIFY(sim.start(0));
    const quint16 port = sim.port();
    // The client thread does not connect until the main thread has run its empty call. So the line
    // can only arrive if waitForLine keeps processing this thread's events while it waits.
    QScopedPointer<QThread> client(QThread::create([port] {
        // With BlockingQueuedConnection, the client thread is held until the main thread has run
        // the empty lambda.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::BlockingQueuedConnection);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(SoonMs)) {
            socket.write("after the app thread\n");
            socket.waitForBytesWritten(SoonMs);
            socket.disconnectFromHost();
        }
    }));
    client->start();
    const bool heard = sim.waitForLine(QStringLiteral("after the app thread"), SoonMs);
    // The client may still wait for this thread: never join it before it is
    // done, nor destroy it running.
    if (!QTest::qWaitFor([&client] { return client->isFinished(); }, 2 * SoonMs)) {
        (void)client.take();   // left running: destroying it would end the whole test program
        // QFAIL returns at once, so the running thread is never joined or destroyed.
        QFAIL("the client never ended");
    }
    // heard is checked only after the thread has finished or been let go, so a missing line never
    // leaves a running thread to be destroyed.
    QVERIFY(heard);
}

void TestSim::manualReplyForms_data()
{
    QTest::addColumn<SimProfile>("profile");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("manual");       // regular expression over the reply without its last LF
    QTest::addColumn<QString>("legacyForm");
    const SimProfile plain = SimProfile::Plain;
    QTest::newRow("a joined line, one line per answer") << plain << "volt 5;curr 1;outp 1"
        << "meas:volt?;meas:curr?;stat:reg:a?" << "^5\\.0000\n0\\.5000\n8193$" << "^5\\.0000;0\\.5000;8193$";
    QTest::newRow("cards on one line") << plain << "" << "system:interface:type all?"
        << "^MS;DIGIO;NONE;ISOCONTACTS$" << "^MS\nDIGIO\nNONE\nISOCONTACTS$";
    QTest::newRow("catalogue ends with an empty line") << plain << "" << "prog:cat?"
        << "^CHARGE\nPULSE\nTRIGGER\n$" << "^CHARGE\nPULSE\nTRIGGER$";
    QTest::newRow("empty catalogue") << SimProfile::PscEth << "" << "prog:cat?" << "^$" << "^$";
    QTest::newRow("stopped") << plain << "" << "prog:sel:sta?" << "^STOP$" << "^STOP,0$";
    // Started on the line that asks: the first step is timed.
    QTest::newRow("running") << plain << "prog:sel:nam TRIGGER" << "prog:sel:sta run;prog:sel:sta?"
        << "^RUN,1$" << "^RUN,1$";
    // The manual dialect reports a stopped watchdog as -1, where the legacy dialect reports 0.
    QTest::newRow("watchdog off") << plain << "" << "SYST:COM:WAT?" << "^-1$" << "^0$";
    QTest::newRow("watchdog armed") << plain << "SYST:COM:WAT SET,5000" << "SYST:COM:WAT?" << "^5000$" << "^5000$";
    QTest::newRow("watchdog stopped") << plain << "SYST:COM:WAT SET,5000;SYST:COM:WAT STOP" << "SYST:COM:WAT?"
        << "^-1$" << "^0$";
    QTest::newRow("warning") << SimProfile::Cp << "" << "system:warning?" << "^0,None$" << "^0,\"No warning\"$";
    QTest::newRow("date") << SimProfile::Cp << "syst:date 2024,1,5" << "syst:dat?" << "^2024-1-5$" << "^2024,1,5$";
    QTest::newRow("time") << SimProfile::Cp << "syst:time 13,5,0" << "syst:tim?"
        << "^13:5:[1-5]?[0-9]$" << "^13,5,[1-5]?[0-9]$";
    QTest::newRow("master/slave off") << plain << "" << "SYST:INT:MAS:SET STATE?" << "^0,Off$" << "^OFF$";
    QTest::newRow("slave") << SimProfile::Slave << "" << "SYST:INT:MAS:SET STATE?" << "^1,Slave$" << "^SLAVE$";
    QTest::newRow("master") << plain << "syst:int:mas:set state,master" << "SYST:INT:MAS:SET STATE?"
        << "^2,Master$" << "^MASTER$";
    // The manual dialect prints ratings without decimals, one answer per line. The legacy dialect
    // prints three decimals on one joined line.
    QTest::newRow("ratings") << SimProfile::Cp << "" << "sour:volt:max?;sour:pow:neg:max?"
        << "^500\n-15000$" << "^500\\.000;-15000\\.000$";
}

void TestSim::manualReplyForms()
{
    QFETCH(SimProfile, profile);
    QFETCH(QString, setup);
    QFETCH(QString, query);
    QFETCH(QString, manual);
    QFETCH(QString, legacyForm);
    // Each row is run against both dialects, each with a new simulator.
    for (const bool legacy : {false, true}) {
        PsuSim sim(profile, legacy ? Legacy() : Manual());
        QVERIFY(sim.start());
        Client c(sim.port());
        if (!setup.isEmpty())
            c.send(setup);
        c.send(query);
        // Every reply line is in once the simulator goes quiet.
        QByteArray data = c.readReply(SoonMs);
        // readReply can stop at the end of any line, so reading goes on until 100 ms pass with
        // nothing more. Only then is every line of the reply in.
        while (!c.quietFor(100))
            data += c.socket().readAll();
        // Only the last LF is dropped. For the empty catalogue the reply is a single LF, which
        // leaves an empty string that matches "^$".
        data.chop(1);
        QVERIFY2(QRegularExpression(legacy ? legacyForm : manual).match(QString::fromUtf8(data)).hasMatch(),
                 qPrintable(QString::fromUtf8(data)));
    }
}

void TestSim::linesSplitOverWrites()
{
    // Each answer its own write: a reader sees the lines arrive one after another.
    SimFaults f = Manual();
    // The "lines-split" dialect writes each answer separately, with lineGapMs between the writes.
    f.dialect = SimDialect::fromName(QStringLiteral("lines-split"));
    f.dialect.lineGapMs = 60;   // far enough apart to tell the writes apart here
    PsuSim sim(SimProfile::Plain, f);
    QVERIFY(sim.start());
    Client c(sim.port());
    QElapsedTimer clock;
    clock.start();
    c.send(QStringLiteral("meas:volt?;meas:curr?;stat:reg:a?"));
    QByteArray data;
    // Reading goes on until three LFs have arrived, because each readReply may stop after one
    // line.
    while (data.count('\n') < 3 && clock.elapsed() < SoonMs)
        data += c.readReply(SoonMs);
    const qint64 tookMs = clock.elapsed();
    // With the output off, the readings are 0 V and 0 A, and the status word is 0.
    QCOMPARE(data, QByteArray("0.0000\n0.0000\n0\n"));
    // However late the reader wakes, the last line cannot come before two
    // gaps have passed (less the two clocks' rounding); one write would not wait.
    QVERIFY2(tookMs >= 2 * 60 - 3, qPrintable(QString::number(tookMs)));
}

void TestSim::noSinkProfileLeavesSinkQueriesUnanswered()
{
    // The NoSink profile lacks the sink header. The query gets no reply and raises -113, and the
    // unit still identifies itself as the same model as the plain profile.
    PsuSim sim(SimProfile::NoSink, Manual());
    QVERIFY(sim.start());
    Client c(sim.port());
    c.send(QStringLiteral("syst:pow present?"));
    QVERIFY(c.quietFor(300));
    QCOMPARE(c.lastError(), QStringLiteral("-113,\"Undefined header\""));
    QVERIFY(c.query(QStringLiteral("*IDN?")).startsWith(QStringLiteral("DELTA ELEKTRONIKA BV,SM15-100,")));
}

void TestSim::hostileModes_data()
{
    QTest::addColumn<SimHostile>("mode");
    QTest::newRow("flood") << SimHostile::Flood;
    QTest::newRow("huge lines") << SimHostile::HugeLines;
    QTest::newRow("NUL bytes") << SimHostile::NulBytes;
    QTest::newRow("byte by byte") << SimHostile::ByteByByte;
    QTest::newRow("reset mid-reply") << SimHostile::ResetMidReply;
    QTest::newRow("junk") << SimHostile::Junk;
}

void TestSim::hostileModes()
{
    QFETCH(SimHostile, mode);
    SimFaults f = Manual();
    f.hostile = mode;
    // hostileAfter is 1, so the first line is answered normally. The chosen mode applies from the
    // second line on.
    f.hostileAfter = 1;
    PsuSim sim(SimProfile::Plain, f);
    QVERIFY(sim.start());
    Client c(sim.port());
    QCOMPARE(c.query(QStringLiteral("*opc?")), QStringLiteral("1"));   // before the mode starts
    QElapsedTimer clock;
    clock.start();
    c.send(QStringLiteral("*IDN?"));
    QByteArray data;
    // Bounds for a loaded machine: each mode ends the loop on its own well before.
    while (clock.elapsed() < 30000 && data.size() < 2 * 1024 * 1024) {
        // Five seconds without new data ends the loop. This is the usual way out for the modes
        // that stop short of a line end.
        if (c.socket().bytesAvailable() == 0 && !c.socket().waitForReadyRead(5000))
            break;
        data += c.socket().readAll();
        // Every mode except Flood ends the loop at its first line end, so bytes that come after it
        // are not checked.
        if (mode != SimHostile::Flood && data.endsWith('\n'))
            break;
    }
    const qint64 tookMs = clock.elapsed();
    switch (mode) {
    case SimHostile::Flood:
        QVERIFY(data.size() >= 1024 * 1024);
        QVERIFY(!data.contains('\n'));
        break;
    case SimHostile::HugeLines:
        // This is 1 MiB of reply followed by its LF, 1048577 bytes in all.
        QCOMPARE(data.size(), 1024 * 1024 + 1);
        QVERIFY(data.startsWith("DELTA ELEKTRONIKA BV,"));
        break;
    case SimHostile::NulBytes:
        QVERIFY(data.contains('\0'));
        // With the NUL bytes removed, the first 21 characters are the maker prefix that the plain
        // profile's identification starts with.
        QCOMPARE(QByteArray(data).replace('\0', QByteArray()).left(21), QByteArray("DELTA ELEKTRONIKA BV,"));
        break;
    case SimHostile::ByteByByte:
        // One byte a millisecond means, for example, that a 60-byte reply takes at least 57 ms
        // from the send.
        QVERIFY(data.startsWith("DELTA ELEKTRONIKA BV,"));
        QVERIFY(data.endsWith('\n'));
        // A byte a millisecond: however fast it is read, the whole takes that
        // long, less the two clocks' rounding to whole milliseconds.
        QVERIFY2(tookMs >= data.size() - 3, qPrintable(QStringLiteral("%1 ms for %2 bytes").arg(tookMs).arg(data.size())));
        break;
    case SimHostile::ResetMidReply:
        // The reply stops partway through its first line, and the socket then leaves the connected
        // state.
        QVERIFY(!data.contains('\n'));
        QVERIFY(data.startsWith("DELTA"));
        QTRY_VERIFY_WITH_TIMEOUT(c.socket().state() != QAbstractSocket::ConnectedState, SoonMs);
        break;
    case SimHostile::Junk:
        // The junk must be between 1 and 4096 bytes and must not start like an identification
        // reply.
        QVERIFY2(data.size() >= 1 && data.size() <= 4096, qPrintable(QString::number(data.size())));
        QVERIFY(!data.startsWith("DELTA"));
        break;
    case SimHostile::None:
        break;
    }
}

namespace {

// Runs a program to its end; false when it did not end within the bound.
bool RunToEnd(QProcess &p, const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
    // The bound is 120 s. On timeout the process is killed and waited for, so it is never
    // destroyed while still running.
    if (p.waitForFinished(120000))
        return true;
    p.kill();
    p.waitForFinished();
    return false;
}

bool WriteScript(const QString &path, const QByteArray &text)
{
    // The checks run in order, so the permission is only changed once the whole text is written.
    // Execute permission for the owner is added to what the file already has. Any failure returns
    // false.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size()
           && f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

} // namespace

void TestSim::programSaysWhyAPortCannotBeUsed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    // "%1" stands for the taken port in both the arguments and the expected message, and the test
    // fills it in before use.
    QTest::newRow("SCPI port") << QStringList{"--port", "%1"} << "psusim: cannot listen on 127.0.0.1:%1: ";
    QTest::newRow("status page port") << QStringList{"--port", "0", "--web-port", "%1"}
                                      << "psusim: cannot serve the status page on 127.0.0.1:%1: ";
}

void TestSim::programSaysWhyAPortCannotBeUsed()
{
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    QTcpServer holder;
    // holder lives until the test returns, so the port stays taken for the whole run of the
    // simulator.
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(holder.serverPort());
    args.replaceInStrings(QStringLiteral("%1"), port);
    QProcess p;
    // PSUSIM_BIN names the simulator binary that the test runs.
    QVERIFY(RunToEnd(p, qEnvironmentVariable("PSUSIM_BIN"), args, QProcessEnvironment::systemEnvironment()));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // The message must name the address, the port and the system's reason, and the program must
    // exit with code 1.
    QVERIFY2(err.contains(line.arg(port) + QStringLiteral("The bound address is already in use")), qPrintable(err));
}

void TestSim::runScriptConnectsToTheSimulatorsPort_data()
{
    QTest::addColumn<QString>("portVariable"); // "", "free" or "taken"
    // 18462 is the port the run script uses when no PSUSIM_PORT is given; this row holds it so the
    // script has to choose another.
    QTest::newRow("no PSUSIM_PORT, 18462 taken") << QString();
    QTest::newRow("PSUSIM_PORT free") << QStringLiteral("free");
    QTest::newRow("PSUSIM_PORT taken") << QStringLiteral("taken");
}

// scripts/run in a tree of its own: installing and building do nothing there,
// the simulator is the real one, and the program stands in with a script that
// keeps its options and asks the simulator who it is.
void TestSim::runScriptConnectsToTheSimulatorsPort()
{
    QFETCH(QString, portVariable);
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    QVERIFY(QDir(root).mkpath(QStringLiteral("scripts")) && QDir(root).mkpath(QStringLiteral("build/sim")));
    // VPQ_RUN_SCRIPT names the run script, which is copied into the temporary tree. The dependency
    // and build steps are replaced by scripts that exit 0, and the real simulator is linked in
    // where the script expects it.
    QVERIFY(QFile::copy(qEnvironmentVariable("VPQ_RUN_SCRIPT"), root + QStringLiteral("/scripts/run")));
    QVERIFY(WriteScript(root + QStringLiteral("/scripts/deps.sh"), "#!/bin/sh\nexit 0\n"));
    QVERIFY(WriteScript(root + QStringLiteral("/scripts/build.sh"), "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::link(qEnvironmentVariable("PSUSIM_BIN"), root + QStringLiteral("/build/sim/psusim")));
    QVERIFY(WriteScript(root + QStringLiteral("/build/vpqctl"),
                        "#!/usr/bin/env bash\n"
                        "dir=$(dirname \"$0\")\n"
                        "printf '%s\\n' \"$*\" >\"$dir/options\"\n"
                        "exec 3<>\"/dev/tcp/127.0.0.1/$4\"\n"
                        "printf '*IDN?\\n' >&3\n"
                        "IFS= read -r -t 60 idn <&3\n"
                        "printf '%s\\n' \"$idn\" >\"$dir/idn\"\n"));

    QTcpServer holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Any PSUSIM_PORT inherited from the environment is removed, so only the row decides whether
    // one is given.
    env.remove(QStringLiteral("PSUSIM_PORT"));
    quint16 wanted = 0;
    if (portVariable.isEmpty()) {
        // The result is not checked. If something else already holds the port, it is just as
        // taken.
        holder.listen(QHostAddress::LocalHost, 18462); // held here or elsewhere: taken either way
    } else {
        // Listening on port 0 gets a free port number from the system. The "free" row closes it
        // again so the simulator can bind it, and the "taken" row keeps holding it.
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        wanted = holder.serverPort();
        if (portVariable == QLatin1String("free"))
            holder.close();
        env.insert(QStringLiteral("PSUSIM_PORT"), QString::number(wanted));
    }

    QProcess run;
    // RunToEnd bounds the whole script at 120 s. The script's standard error is read afterwards
    // for the messages below.
    QVERIFY(RunToEnd(run, QStringLiteral("bash"), {root + QStringLiteral("/scripts/run")}, env));
    const QString err = QString::fromLocal8Bit(run.readAllStandardError());
    auto read = [&root](const char *name) {
        QFile f(root + QStringLiteral("/build/") + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    };

    if (portVariable == QLatin1String("taken")) {
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(!QFile::exists(root + QStringLiteral("/build/options")));
        const QString port = QString::number(wanted);
        QVERIFY2(err.contains(QStringLiteral("psusim: cannot listen on 127.0.0.1:") + port
                              + QStringLiteral(": The bound address is already in use")),
                 qPrintable(err));
        // The simulator's own message names the port and the reason. A second message must say
        // that the PSUSIM_PORT value could not be used.
        QVERIFY2(err.contains(QStringLiteral("PSUSIM_PORT=") + port + QStringLiteral(" could not be used")),
                 qPrintable(err));
        return;
    }
    QVERIFY2(run.exitCode() == 0, qPrintable(err));
    const QStringList options = read("options").split(QLatin1Char(' '));
    QCOMPARE(options.size(), 5);
    QCOMPARE(options.mid(0, 3), (QStringList{"-a", "127.0.0.1", "-p"}));
    QCOMPARE(options.at(4), QStringLiteral("-c"));
    const quint16 port = options.at(3).toUShort();
    QVERIFY(port != 0);
    // A port given in PSUSIM_PORT must be used exactly. Without one, the script must avoid the
    // 18462 held above.
    if (wanted != 0)
        QCOMPARE(port, wanted);
    else
        QVERIFY(port != 18462);
    // The identification line came from the simulator's port. This shows that the port the script
    // passed on is the one the simulator is listening on.
    QVERIFY2(read("idn").startsWith(QStringLiteral("DELTA ELEKTRONIKA BV,")), qPrintable(read("idn")));
}

// The tests use only sockets, processes and threads, so a core application without a GUI runs
// them.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
