// The communication window driving a real link to the simulated power supply:
// connect from the window, console, set-points and the other builders, and
// the orderly disconnect, compared with what the simulator received.
#include <QtTest>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "clnttcpth.h"
#include "emnet.h"
#include "globalsu.h"
#include "psusim.h"
#include "winmsg.h"
#include "transcriptlines.h"
#include "waits.h"

namespace {

void Send(qintptr code, qintptr lParam = 0) { SendMessage(CommHandle, LinkCommand, code, lParam); }


// Whether the simulator received a matching line. Tests wait for it with the
// event loop running: the link worker hands its status lines to the GUI
// thread and waits for them there.
bool Received(const PsuSim &sim, const QString &pattern)
{
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    for (const QString &l : sim.transcript()) {
        if (l.contains(re))
            return true;
    }
    return false;
}

} // namespace

class TestCommSession : public QObject {
    Q_OBJECT

    Tpsucomf *w = nullptr;
    qint32 windowRecvTimeout = 0;   // as the window set it on connect

    template <typename T> T *child(const char *name) { return w->findChild<T *>(QLatin1String(name)); }
    QString logText() { return child<QPlainTextEdit>("LogMemo")->toPlainText(); }

    void connectTo(quint16 port, const QString &host)
    {
        w->hoste()->setText(host);
        w->porte()->setText(QString::number(port));
        QTest::mouseClick(child<QPushButton>("connectb"), Qt::LeftButton);
        // Before the worker, which has yet to connect, waits for a reply: no
        // reply a busy machine delays is taken as missing.
        windowRecvTimeout = RecvTimeout;
        RecvTimeout = LinkTestRecvTimeoutMs;
    }

    void waitAllWorkersEnded()
    {
        QTRY_COMPARE_WITH_TIMEOUT(TClntTcpTh::RunningWorkers(), 0, SoonMs);
    }

private slots:
    void initTestCase() { InitMessageLayer(); }

    void init()
    {
        InitSharedState();
        w = new Tpsucomf;
        w->show();
    }

    void cleanup()
    {
        if (!LinkWorker.isNull())
            w->disconnectbClick();
        waitAllWorkersEnded();
        delete w;
        w = nullptr;
    }

    void sessionWithPlainUnit()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));

        connectTo(sim.port(), QStringLiteral("127,0,0,1"));
        QCOMPARE(w->hoste()->text(), QStringLiteral("127.0.0.1"));
        QVERIFY(!LinkWorker.isNull());
        QVERIFY(!child<QPushButton>("connectb")->isEnabled());
        QVERIFY(child<QPushButton>("disconnectb")->isEnabled());
        QVERIFY(child<QPushButton>("sendb")->isEnabled());
        QCOMPARE(int(windowRecvTimeout), 1000);
        QCOMPARE(int(PsuPort), int(sim.port()));

        // Too early: the unit is not identified yet, so nothing goes out.
        QComboBox *cb = child<QComboBox>("ScpiCmdCB");
        cb->setCurrentText(QStringLiteral("sour:volt 9"));
        QTest::keyClick(cb, Qt::Key_Return);
        QVERIFY(logText().contains(QStringLiteral("NOT SENT (link not ready)> sour:volt 9")));

        QTRY_VERIFY_WITH_TIMEOUT(LinkReady, SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("IDN: DELTA ELEKTRONIKA BV,SM15-100")), SoonMs);
        QVERIFY(!logText().contains(QStringLiteral("SEND> sour:volt 9")));
        QVERIFY(!sim.transcript().contains(QStringLiteral("sour:volt 9")));
        sim.clearTranscript();

        // Console: the query goes out and its reply lands in the log.
        cb->setCurrentText(QStringLiteral("*PUD?"));
        QTest::mouseClick(child<QPushButton>("sendb"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Received(sim, QStringLiteral("^\\*PUD\\?$")), SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("\tBench A B:yellow")), SoonMs);
        const QString log = logText();
        QVERIFY(log.indexOf(QStringLiteral("SEND> *PUD?")) < log.indexOf(QStringLiteral("\tBench A B:yellow")));

        // Set-points as the main window sends them.
        SetVoltage = 12.5;
        SetCurrent = 0.1;
        OutputRequested = true;
        Send(101);
        const QString setpoints = QStringLiteral("SYST:COM:WAT SET,5000;sour:volt 12.500;sour:curr 0.100;output 1");
        QVERIFY(logText().contains(QStringLiteral("SEND> ") + setpoints));
        QTRY_VERIFY_WITH_TIMEOUT(Received(sim, QStringLiteral("sour:volt 12\\.500")), SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(sim.transcript().contains(QStringLiteral("syst:err?")), SoonMs);
        QStringList t = sim.transcript();
        QCOMPARE(t.at(t.indexOf(setpoints) + 1), QStringLiteral("syst:err?"));
        QCOMPARE(sim.voltageSet(), 12.5);
        QCOMPARE(sim.currentSet(), 0.1);
        QVERIFY(sim.outputOn());

        // Three requests of different builders within one turn of the GUI: all
        // arrive, in order.
        RelayBits = 5;
        ChannelOutputs = 3;
        OutputRequested = false;
        Send(104);
        Send(102);
        Send(109);
        QTRY_VERIFY_WITH_TIMEOUT(Received(sim, QStringLiteral("^output 0$")), SoonMs);
        t = sim.transcript();
        const int relays = t.indexOf(QStringLiteral(
            "SYST:INT:ICO:REL 4,1,1;SYST:INT:ICO:REL 4,2,0;SYST:INT:ICO:REL 4,3,1;SYST:INT:ICO:REL 4,4,0;"));
        const int dio = t.indexOf(QStringLiteral("SYST:INT:DIO:OUT 2,3"));
        const int out = t.indexOf(QStringLiteral("output 0"));
        QVERIFY(relays >= 0);
        QVERIFY(dio > relays);
        QVERIFY(out > dio);
        QTRY_COMPARE_WITH_TIMEOUT(sim.relayBits(), quint32(5), SoonMs);
        QCOMPARE(sim.dioOutputs(), quint32(3));
        QVERIFY(!sim.outputOn());

        // Orderly disconnect: the unit ends in local control with its output off.
        QTest::mouseClick(child<QPushButton>("disconnectb"), Qt::LeftButton);
        QVERIFY(LinkWorker.isNull());
        QVERIFY(child<QPushButton>("connectb")->isEnabled());
        QVERIFY(!child<QPushButton>("sendb")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(Received(sim, QStringLiteral("syst:rem:cc:status loc")), SoonMs);
        waitAllWorkersEnded();
        QVERIFY(!sim.outputOn());
        QVERIFY(!sim.remote());
        QCOMPARE(sim.remoteState(QStringLiteral("CV")), QStringLiteral("LOC"));
        QCOMPARE(sim.remoteState(QStringLiteral("CC")), QStringLiteral("LOC"));

        // Nothing set a value or switched the output that was not asked for.
        QCOMPARE(ChangingLines(sim.transcript()),
                 QStringList({setpoints, QStringLiteral("output 0"),
                              QStringLiteral("output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;syst:err?")}));

        // After the link: a request is refused visibly and nothing reaches the
        // unit; with no worker and no connection left nothing can come later.
        QTRY_COMPARE_WITH_TIMEOUT(sim.openConnections(), 0, SoonMs);
        const int received = sim.transcript().size();
        Send(101);
        QVERIFY(logText().contains(QStringLiteral("NOT SENT (not connected)> SYST:COM:WAT SET,5000;sour:volt 12.500")));
        QCoreApplication::processEvents();
        QCOMPARE(TClntTcpTh::RunningWorkers(), 0);
        QCOMPARE(sim.connections(), 1);
        QCOMPARE(sim.transcript().size(), received);
    }

    void cpUnitGetsPowerAndNegativeSetpoints()
    {
        PsuSim sim(SimProfile::Cp);
        QVERIFY(sim.start(0));
        connectTo(sim.port(), QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(LinkReady, SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>("readdatemn")->isEnabled(), SoonMs);
        QVERIFY(child<QAction>("setdatemn")->isEnabled());
        sim.clearTranscript();

        SetVoltage = 48;
        SetCurrent = 10.25;
        SetPower = 1200;
        OutputRequested = false;
        Send(101);
        SetNegCurrent = -2.5;
        SetNegPower = -100;
        Send(110);
        QTRY_VERIFY_WITH_TIMEOUT(Received(sim, QStringLiteral("sour:curr:neg")), SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim.negPowerSet(), -100.0, SoonMs);
        QCOMPARE(sim.powerSet(), 1200.0);
        QCOMPARE(sim.voltageSet(), 48.0);
        QCOMPARE(sim.negCurrentSet(), -2.5);

        w->disconnectbClick();
        waitAllWorkersEnded();
        QTRY_COMPARE_WITH_TIMEOUT(sim.openConnections(), 0, 20000);   // all it was sent is read
        QCOMPARE(ChangingLines(sim.transcript()),
                 QStringList({QStringLiteral("SYST:COM:WAT SET,5000;sour:volt 48.000;sour:curr 10.250;sour:pow 1200;output 0"),
                              QStringLiteral("SYST:COM:WAT SET,5000;sour:curr:neg -2.500;sour:pow:neg -100;output 0"),
                              QStringLiteral("output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;"
                                             "syst:rem:cp:status loc;syst:err?")}));
        QCOMPARE(sim.remoteState(QStringLiteral("CP")), QStringLiteral("LOC"));
    }

    void lostConnectionDisconnectsWithoutReconnecting()
    {
        SimFaults faults;
        faults.resetAfter = 80;          // during polling, after the identification
        PsuSim sim(SimProfile::Plain, faults);
        QVERIFY(sim.start(0));
        connectTo(sim.port(), QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(LinkReady, SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("connectb")->isEnabled(), SoonMs);
        QVERIFY(LinkWorker.isNull());
        QVERIFY(logText().contains(QStringLiteral("Recv error: ")));
        waitAllWorkersEnded();
        QTest::qWait(1500);
        QCOMPARE(sim.connections(), 1);
    }

    void refusedConnectionEndsInDisconnect()
    {
        PsuSim sim(SimProfile::Refused);
        QVERIFY(sim.start(0));
        connectTo(sim.port(), QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Connection closed!")), SoonMs);
        QVERIFY(logText().contains(QStringLiteral("Connection error:")));
        // The worker asked for the disconnect itself (LinkCommand 3).
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("connectb")->isEnabled(), SoonMs);
        QVERIFY(LinkWorker.isNull());
        QVERIFY(!child<QPushButton>("sendb")->isEnabled());
        waitAllWorkersEnded();
        QVERIFY(!LinkReady);
    }
};

QTEST_MAIN(TestCommSession)
#include "tst_commsession.moc"
