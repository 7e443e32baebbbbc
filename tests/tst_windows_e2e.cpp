// The main window with the real communication window and link worker against
// the simulated unit, for what must never reach the unit: an output switched
// on ahead of its check, a macro sent in place of another, requests lost for
// a slave kept with Shift; and the captions at the link's end.
#include <QtTest>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "clnttcpth.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "linkproto.h"
#include "psusim.h"
#include "statistics.h"
#include "winmsg.h"
#include "windowsfixture.h"
#include "waits.h"

class TestWindowsE2E : public QObject, WindowsFixture {
    Q_OBJECT

public:
    TestWindowsE2E() : WindowsFixture(ConnectUntil::DeviceInfo) {}

private:
    static bool SimGot(const PsuSim &sim, const QString &text, int ms = SoonMs)
    {
        return WindowsFixture::SimGot(sim, text, ms, Qt::CaseSensitive);
    }
private slots:
    void initTestCase() { InitMessageLayer(); }

    void init()
    {
        InitSharedState();
        MacroCaptions[1] = QStringLiteral("Identity");
        MacroCommands[1] = QStringLiteral("*idn?");
        MacroCaptions[2] = QStringLiteral("User data");
        MacroCommands[2] = QStringLiteral("*pud?");
        MacroCaptions[4] = QStringLiteral("Clear status");
        MacroCommands[4] = QStringLiteral("*cls");
        OpenWindows([this] { w->CreateMacroButtons(); });
    }

    void cleanup()
    {
        QTest::keyRelease(w, Qt::Key_Shift);
        Disconnect();
        CloseWindows();
        ShiftDown = false;
    }

    // With the check on, no line that switches the output on reaches the unit
    // before the check has passed: not a slow-change step waiting in the
    // queue (handled while "Clear Statistics on Output ON" lets the queue
    // run), and nothing at all after a failed check.
    void noOutputOnBeforeTheCheckPassed_data()
    {
        QTest::addColumn<bool>("clearStatistics");
        QTest::addColumn<bool>("passes");
        QTest::newRow("slow change, clear statistics, check passes") << true << true;
        QTest::newRow("slow change, clear statistics, check fails") << true << false;
        QTest::newRow("slow change, check passes") << false << true;
        QTest::newRow("slow change, check fails") << false << false;
    }
    void noOutputOnBeforeTheCheckPassed()
    {
        QFETCH(bool, clearStatistics);
        QFETCH(bool, passes);
        OutputCheck = true;
        MeasDelay = 50;
        SetVolt = 1;
        SetAMP = 0.1;
        CheckVOLT = !passes;   // no reading of the check lies in 1000..2000 V
        VoltMIN = 1000;
        VoltMAX = 2000;
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(WaitPolled());
        action("OnOutpuClearStatMN")->setChecked(clearStatistics);
        action("animateMN")->setChecked(true);
        auto *volt = child<QLineEdit>("volted");
        sim.clearTranscript();
        volt->setText(QStringLiteral("20"));
        QTest::keyClick(volt, Qt::Key_Return);   // a slow change to 20 V starts
        QVERIFY(QTest::qWaitFor([&] { return sim.transcript().filter(QStringLiteral("sour:volt")).size() >= 3; }, SoonMs));

        sim.clearTranscript();
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabmanual"));
        // A poll's notice waits in the queue when the output is switched on.
        PostMessage(MainHandle, FrontpCommand, 102, 0);
        QTest::mouseClick(child<QPushButton>("output"), Qt::LeftButton);
        const QString result = passes ? QStringLiteral("Output OK") : QStringLiteral("Output LIMIT!");
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("freezel")->text(), result, SoonMs);
        if (passes)
            QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        QVERIFY(WaitFurtherPolls(sim));   // a few more slow-change steps

        const QStringList lines = sim.transcript();
        const QString apply = OutputCheckApplyLine(1, 0.1);
        const int check = lines.indexOf(apply);
        QVERIFY2(check >= 0, qPrintable(lines.join('\n')));
        QCOMPARE(lines.value(check + 1), QLatin1String(OutputCheckMeasureLine));
        for (int k = 0; k < check; ++k)
            QVERIFY2(!lines[k].contains(QStringLiteral("output 1")), qPrintable(lines[k]));
        bool onAfter = false;
        for (int k = check + 2; k < lines.size(); ++k)
            onAfter = onAfter || lines[k].contains(QStringLiteral("output 1"));
        QCOMPARE(onAfter, passes);
        QCOMPARE(sim.outputOn(), passes);
        QCOMPARE(child<QPushButton>("output")->isChecked(), passes);
    }

    // A check that cannot run (its voltage beyond the unit's rating) leaves
    // the output off and says why.
    void checkThatCannotRunKeepsTheOutputOff()
    {
        OutputCheck = true;
        MeasDelay = 50;
        SetVolt = 1000;
        SetAMP = 0.1;
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(WaitPolled());
        sim.clearTranscript();
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabmanual"));
        QTest::mouseClick(child<QPushButton>("output"), Qt::LeftButton);
        QVERIFY(!child<QPushButton>("output")->isChecked());
        QVERIFY(!OutputRequested);
        QVERIFY(w->StatusText().contains(QStringLiteral("output check was not sent")));
        QVERIFY(LogText().contains(QStringLiteral("NOT SENT (check voltage 1000 V is outside 0..")));
        // Set-points afterwards carry the output off.
        auto *volt = child<QLineEdit>("volted");
        volt->setText(QStringLiteral("2"));
        QTest::keyClick(volt, Qt::Key_Return);
        QVERIFY(SimGot(sim, QStringLiteral("sour:volt 2.000")));
        QVERIFY(WaitFurtherPolls(sim));
        QVERIFY(!sim.transcript().join('\n').contains(QStringLiteral("output 1")));
        QVERIFY(!sim.outputOn());
    }

    // Two macros clicked while the link is busy reach the unit each with its
    // own command, in the order clicked.
    void queuedMacrosKeepTheirCommands()
    {
        SimFaults slow;
        slow.delayMs = 120;   // every reply waits: the link is busy most of the time
        PsuSim sim(SimProfile::Plain, slow);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(WaitPolled());
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("TabMacro"));
        sim.clearTranscript();
        QTest::mouseClick(child<QPushButton>("macro1"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QTest::mouseClick(child<QPushButton>("macro2"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QTest::mouseClick(child<QPushButton>("macro4"), Qt::LeftButton);
        QVERIFY(SimGot(sim, QStringLiteral("*cls")));
        QVERIFY(WaitFurtherPolls(sim));
        QStringList macros;
        for (const QString &l : sim.transcript()) {
            if (l == QLatin1String("*idn?") || l == QLatin1String("*pud?") || l == QLatin1String("*cls"))
                macros << l;
        }
        QCOMPARE(macros, (QStringList{"*idn?", "*pud?", "*cls"}));
    }

    // A slave kept with Shift is identified but never polled for set-points:
    // everything but the set-points still reaches it.
    void slaveKeptWithShiftTakesRequests()
    {
        PsuSim sim(SimProfile::Slave);
        QVERIFY(sim.start(0));
        QTest::keyPress(w, Qt::Key_Shift);
        QVERIFY(ConnectTo(sim));
        QTest::keyRelease(w, Qt::Key_Shift);
        QVERIFY(!ShiftDown);
        QVERIFY(QTest::qWaitFor([] { return LinkIdentified.load(); }, SoonMs));
        QVERIFY(!LinkReady);
        QCOMPARE(action("connectmi")->text(), QStringLiteral("&Disconnect!"));

        // A macro from the Macro tab.
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("TabMacro"));
        sim.clearTranscript();
        QTest::mouseClick(child<QPushButton>("macro4"), Qt::LeftButton);
        QVERIFY(SimGot(sim, QStringLiteral("*cls")));
        QTRY_COMPARE_WITH_TIMEOUT(child<QPlainTextEdit>("MacroMe")->toPlainText(),
                                  QStringLiteral("Running Macro Clear status\nDone."), SoonMs);
        // A console line.
        NamedChild<QComboBox>(comm, QStringLiteral("ScpiCmdCB"))->setCurrentText(QStringLiteral("syst:err?"));
        NamedChild<QPushButton>(comm, QStringLiteral("sendb"))->click();
        QVERIFY(SimGot(sim, QStringLiteral("syst:err?")));
        // The unit's sequencer.
        SendMessage(CommHandle, LinkCommand, 108, 3);
        QVERIFY(SimGot(sim, QStringLiteral("prog:sel:sta run")));
        QVERIFY(!LogText().contains(QStringLiteral("NOT SENT")));

        // Set-points only for a polled unit.
        auto *volt = child<QLineEdit>("volted");
        volt->setText(QStringLiteral("3"));
        QTest::keyClick(volt, Qt::Key_Return);
        QVERIFY(LogText().contains(QStringLiteral("NOT SENT (link not ready)> SYST:COM:WAT SET,5000;sour:volt 3.000")));
        // A console line after it: what was asked for before has come by then.
        NamedChild<QComboBox>(comm, QStringLiteral("ScpiCmdCB"))->setCurrentText(QStringLiteral("*opc?"));
        NamedChild<QPushButton>(comm, QStringLiteral("sendb"))->click();
        QVERIFY(SimGot(sim, QStringLiteral("*opc?")));
        QVERIFY(!sim.transcript().join('\n').contains(QStringLiteral("sour:volt 3.000")));
    }

    // At the disconnect the captions carry the title with " Disconnected";
    // when the link has ended they are the plain ones again.
    void captionsAtTheLinkEnd_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("pudTitle");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QString>("disconnecting");
        QTest::newRow("-t Bench 3") << "Bench 3" << false << "Bench 3" << "Bench 3 Disconnected";
        QTest::newRow("title from the user data") << "" << true << "Bench A " << "Bench A ";
    }
    void captionsAtTheLinkEnd()
    {
        QFETCH(QString, option);
        QFETCH(bool, pudTitle);
        TitleOption.set(option);
        TitleFromOption = !option.isEmpty();
        PUD2Title = pudTitle;
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(WaitPolled());
        QTEST(w->windowTitle(), "connected");
        action("connectmi")->trigger();
        QTEST(w->windowTitle(), "disconnecting");
        QVERIFY(QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, SoonMs));
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Zenvold Controller"), SoonMs);
        QCOMPARE(comm->windowTitle(), QStringLiteral("PSU Communication"));
    }
};

QTEST_MAIN(TestWindowsE2E)
#include "tst_windows_e2e.moc"
