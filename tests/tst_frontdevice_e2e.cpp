// The main window with the real communication window and link worker against
// the simulated units: what the window shows and offers once a unit is
// identified, the unit's stored sequencer driven from the Manual tab, the
// macro buttons, the slave refusal and the About box.
#include <QtTest>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "abouttext.h"
#include "clnttcpth.h"
#include "colorsu.h"
#include "deviceinfo.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "macros.h"
#include "psusim.h"
#include "sequencerui.h"
#include "setpointinput.h"
#include "startup.h"
#include "statistics.h"
#include "versioninfo.h"
#include "winmsg.h"
#include "windowsfixture.h"
#include "transcriptlines.h"
#include "waits.h"

// Registering the two enums with the meta-type system lets QTest::addColumn and QFETCH store and
// read them in data rows; without it the data tables below would not compile.
Q_DECLARE_METATYPE(SimProfile)
Q_DECLARE_METATYPE(SeqControl)

namespace {


// The last output switch the unit received before the first line containing `marker`.
QString LastOutputBefore(const QStringList &transcript, const QString &marker)
{
    // Only the first line holding the marker counts, so a marker that is sent again later does not
    // widen the slice.
    const auto at = std::find_if(transcript.begin(), transcript.end(),
                                 [&marker](const QString &l) { return l.contains(marker); });
    // A text that can never equal "0" makes the caller's comparison fail and shows in the failure
    // message that the marker never arrived.
    if (at == transcript.end())
        return QStringLiteral("(marker not received)");
    // The slice ends just before the marker line, so an output switch in the marker line itself is
    // not counted.
    return LastOutputSwitch(QStringList(transcript.begin(), at));
}

} // namespace

// The fixture is a private base, since no access specifier is given.
class TestFrontDeviceE2E : public QObject, WindowsFixture {
    Q_OBJECT

public:
    // Every test here runs on windows opened by the fixture with ConnectUntil::DeviceInfo.
    TestFrontDeviceE2E() : WindowsFixture(ConnectUntil::DeviceInfo) {}

private:
    // Shorthands that look up widgets of the main window by object name.
    QPushButton *button(const QString &name) { return child<QPushButton>(name); }
    QCheckBox *box(const QString &name) { return child<QCheckBox>(name); }

    // Returns the first visible message box among the main window's children whose text is exactly
    // SlaveRefusalText, or null when there is none; a hidden or closed box does not count.
    QMessageBox *SlaveBox() const
    {
        for (QMessageBox *b : w->findChildren<QMessageBox *>()) {
            if (b->isVisible() && b->text() == SlaveRefusalText)
                return b;
        }
        return nullptr;
    }

    // Processing events after the switch lets the newly shown page lay out and update before the
    // test reads geometry or clicks into it.
    void ShowTab(const QString &name)
    {
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>(name));
        QCoreApplication::processEvents();
    }

    // Everything the view asks of the window, read back from the widgets.
    void CompareWindow(const DeviceView &v)
    {
        QCOMPARE(child<QScrollBar>("voltsb")->maximum(), v.VoltBarMax);
        QCOMPARE(child<QScrollBar>("ampssb")->maximum(), v.AmpBarMax);
        // The negative bars run below zero, so their minimum is what the view fixes; all three are
        // checked only for views with power bars.
        if (v.PowerBars) {
            QCOMPARE(child<QScrollBar>("wattsb")->maximum(), v.WattBarMax);
            QCOMPARE(child<QScrollBar>("negampssb")->minimum(), v.NegAmpBarMin);
            QCOMPARE(child<QScrollBar>("negwattsb")->minimum(), v.NegWattBarMin);
        }
        QCOMPARE(child<QGroupBox>("outsgb")->isEnabled(), v.OutsEnabled);
        QCOMPARE(child<QGroupBox>("relaygb")->isEnabled(), v.RelaysEnabled);
        QCOMPARE(child<QGroupBox>("powersinkgb")->isEnabled(), v.PowerSinkEnabled);
        auto *seq = child<QComboBox>("SeqCB");
        QStringList items;
        for (int k = 0; k < seq->count(); ++k)
            items << seq->itemText(k);
        QCOMPARE(items, v.Sequences);
        QCOMPARE(seq->currentText(), v.SelectedSequence);
        QCOMPARE(child<QGroupBox>("SequencerGB")->isEnabled(), !v.DisableSequencer);

        // isHidden is used rather than isVisible because a widget on a page that is not shown
        // reports invisible even when it has not been hidden itself.
        QCOMPARE(!child<QLineEdit>("watted")->isHidden(), v.CpControlsVisible);
        QCOMPARE(!child<QScrollBar>("wattsb")->isHidden(), v.CpControlsVisible);
        QCOMPARE(!child<QGroupBox>("NegGB")->isHidden(), v.CpControlsVisible);
        QCOMPARE(!child<QGroupBox>("powersinkgb")->isHidden(), v.PowerSinkVisible);
        // A view shows either the three negative-sink boxes or the four power-sink boxes, and only
        // the group that is shown is compared.
        if (v.CpControlsVisible) {
            QCOMPARE(box("rsdPsCb")->isChecked(), v.NegSinkBoxes[0]);
            QCOMPARE(box("interPsCb")->isChecked(), v.NegSinkBoxes[1]);
            QCOMPARE(box("outPsCb")->isChecked(), v.NegSinkBoxes[2]);
        } else {
            // Boxes powersinkgb0 to powersinkgb3 map in order onto the four PowerSinkItems
            // entries.
            for (int k = 0; k < 4; ++k)
                QCOMPARE(box(QStringLiteral("powersinkgb%1").arg(k))->isChecked(), v.PowerSinkItems[size_t(k)]);
        }
        // With PowerPanelAsSetpoint the power panel must match the voltage panel's height;
        // otherwise it must be exactly 60 pixels.
        const int panelHeight = v.PowerPanelAsSetpoint ? child<QWidget>("panelv")->height() : 60;
        QCOMPARE(child<QWidget>("panelp")->height(), panelHeight);

        QCOMPARE(w->psuinfost()->text(), v.InfoText);
        // Only views that ask for the Info page require it to be the current tab; otherwise the
        // tab is left unchecked.
        if (v.ShowInfoPage)
            QCOMPARE(w->tabInfo()->currentWidget(), w->infisheet());
        QCOMPARE(child<QLabel>("psuwebinfl")->text(), v.WebStatusCaption);
        // Each limit label's name is paired with its expected mark, so visibility, caption and
        // tooltip are compared the same way for volts, amps and watts.
        const std::pair<const char *, LimitMark> marks[] = {
            {"vliml", v.VoltLimit}, {"aliml", v.AmpLimit}, {"wliml", v.WattLimit}};
        for (const auto &m : marks) {
            auto *l = child<QLabel>(QLatin1String(m.first));
            QCOMPARE(!l->isHidden(), m.second.Visible);
            QCOMPARE(l->text(), m.second.Caption);
            QCOMPARE(l->toolTip(), m.second.Hint);
        }

        // The set-points are shared atomics read with load(); each edit's text must equal
        // SetpointText of the stored value, so the edit and the value cannot drift apart.
        if (v.StartSetpoints) {
            QCOMPARE(SetPower.load(), v.SetPower);
            QCOMPARE(SetNegCurrent.load(), v.SetNegCurrent);
            QCOMPARE(SetNegPower.load(), v.SetNegPower);
            QCOMPARE(child<QScrollBar>("wattsb")->value(), v.WattBarPos);
            QCOMPARE(child<QScrollBar>("negampssb")->value(), v.NegAmpBarPos);
            QCOMPARE(child<QScrollBar>("negwattsb")->value(), v.NegWattBarPos);
            QCOMPARE(child<QLineEdit>("watted")->text(), SetpointText(v.SetPower, SetpointKind::Power));
            QCOMPARE(child<QLineEdit>("negamped")->text(), SetpointText(v.SetNegCurrent, SetpointKind::Current));
            QCOMPARE(child<QLineEdit>("negwatted")->text(), SetpointText(v.SetNegPower, SetpointKind::Power));
        }
        // The four communication-window actions are expected to be enabled or disabled together.
        for (QAction *a : {comm->pulsingmi(), comm->GeneratePulsesMN(), comm->highlightum(),
                           comm->GetInterfaceCardsMN()})
            QCOMPARE(a->isEnabled(), v.CommItemsEnabled);
        // A refused unit's link ends, and the end gives both windows their plain captions back.
        if (!v.RefuseSlave) {
            QCOMPARE(w->windowTitle(), v.Title);
            QCOMPARE(comm->windowTitle(), v.CommCaption);
        }
    }

private slots:
    void initTestCase() { InitMessageLayer(); }

    // Shared state is reset before the macros are set, and macros 1, 2 and 5 are filled in before
    // OpenWindows runs CreateMacroButtons, so the buttons are built from these texts.
    void init()
    {
        InitSharedState();
        MacroCaptions[1] = QStringLiteral("Clear status");
        MacroCommands[1] = QStringLiteral("*cls");
        MacroCaptions[2] = QStringLiteral("Two lines");
        // In C++ "\\n" is a backslash followed by n, not a newline; the macro test expects it to
        // reach the unit as two separate "*cls" lines.
        MacroCommands[2] = QStringLiteral("*cls\\n*cls");
        MacroCaptions[5] = QStringLiteral("User data");
        MacroCommands[5] = QStringLiteral("*pud?");
        OpenWindows([this] { w->CreateMacroButtons(); });
    }

    // A refusal box left open would outlive the test, so it is closed before the link and the
    // windows.
    void cleanup()
    {
        if (QMessageBox *b = SlaveBox())
            b->close();
        Disconnect();
        CloseWindows();
        // slaveKeptWhileShiftHeld sets ShiftDown by pressing Shift and may fail before its
        // release, so it is cleared here for the next test.
        ShiftDown = false;
    }

    // ---- device information per unit --------------------------------------------------------

    void unitShownAsIdentified_data()
    {
        QTest::addColumn<SimProfile>("profile");
        QTest::addColumn<bool>("pud2Title");
        // For example 150 for the plain unit and 5050 for the CP unit; this comes from the row,
        // not from the view, so the view is checked against a fixed value.
        QTest::addColumn<int>("voltMax");         // a plain fact of each unit, beside the view
        QTest::addColumn<bool>("sequences");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("changing"); // what sets a value after identification
        QTest::newRow("plain") << SimProfile::Plain << false << 150 << true << false << QStringList();
        // A CP unit gets one line after identification that sets the watchdog and the negative
        // set-points and ends with "output 0"; the other rows expect no such line.
        QTest::newRow("-CP-") << SimProfile::Cp << false << 5050 << true << false
                              << QStringList{"SYST:COM:WAT SET,5000;sour:curr:neg -1.000;sour:pow:neg -15000;output 0"};
        QTest::newRow("-CP-, title from the user data")
            << SimProfile::Cp << true << 5050 << true << false
            << QStringList{"SYST:COM:WAT SET,5000;sour:curr:neg -1.000;sour:pow:neg -15000;output 0"};
        QTest::newRow("PSC-ETH") << SimProfile::PscEth << false << 700 << false << false << QStringList();
        QTest::newRow("PSC-ETH P300") << SimProfile::PscEthP300 << false << 600 << false << false << QStringList();
        QTest::newRow("slave") << SimProfile::Slave << false << 150 << false << true << QStringList();
    }
    void unitShownAsIdentified()
    {
        QFETCH(SimProfile, profile);
        QFETCH(bool, pud2Title);
        QFETCH(bool, refused);
        // The global is set before connecting so the identification sees it; the row with true
        // expects the view to change the title.
        PUD2Title = pud2Title;
        PsuSim sim(profile);
        QVERIFY(sim.start(0));
        // The caption is taken before connecting because the options built below need the caption
        // the window had before identification.
        const QString captionBefore = w->windowTitle();
        QVERIFY(ConnectTo(sim));
        // A refused slave: the refusal box appears, the connect action goes back to "&Connect!",
        // every link worker ends and the unit is never left in remote.
        if (refused) {
            QTRY_VERIFY_WITH_TIMEOUT(SlaveBox() != nullptr, SoonMs);
            QTRY_COMPARE_WITH_TIMEOUT(action("connectmi")->text(), QStringLiteral("&Connect!"), SoonMs);
            QVERIFY(QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, SoonMs));
            QVERIFY(!sim.remote());
        } else {
            // Waiting for further polls as well makes sure a send that is delayed after
            // identification has reached the simulator.
            QVERIFY(WaitPolled());
            QVERIFY(WaitFurtherPolls(sim));   // a delayed send has arrived by now
        }

        // The expected view is computed from the identity and options the program itself holds,
        // and the row values then pin a few of its facts independently.
        const DeviceView v =
            DeviceInfoView(CurrentDeviceIdentity(), CurrentDeviceOptions(comm->hoste()->text(), captionBefore));
        QTEST(v.VoltBarMax, "voltMax");
        QFETCH(bool, sequences);
        QCOMPARE(!v.DisableSequencer, sequences);
        QCOMPARE(v.RefuseSlave, refused);
        QCOMPARE(v.ChangeTitle, pud2Title);
        CompareWindow(v);
        // Stops after a failed comparison so the long wait below does not run on a window already
        // known to be wrong.
        if (QTest::currentTestFailed())
            return;
        QFETCH(QStringList, changing);
        // The longer 20 s limit allows for a line that is sent only some time after
        // identification.
        QTRY_COMPARE_WITH_TIMEOUT(ChangingLines(sim.transcript()), changing, 20000);
        // Only the P300 may have its output on, because its output follows its set-points; no unit
        // may ever receive "output 1".
        QVERIFY(!sim.outputOn() || profile == SimProfile::PscEthP300);   // a P300's output follows its set-points
        QVERIFY(!sim.transcript().join('\n').contains(QStringLiteral("output 1")));

        // The Info text goes to the clipboard without its empty lines.
        ShowTab(QStringLiteral("infisheet"));
        // A double click on the Info text copies it; InfoClipboardText gives the expected text
        // without empty lines.
        QTest::mouseDClick(w->psuinfost(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), InfoClipboardText(v.InfoText));
    }

    void slaveKeptWhileShiftHeld()
    {
        PsuSim sim(SimProfile::Slave);
        QVERIFY(sim.start(0));
        // Pressing Shift on the main window must set ShiftDown at once, before the connection
        // starts.
        QTest::keyPress(w, Qt::Key_Shift);
        QVERIFY(ShiftDown);
        QVERIFY(ConnectTo(sim));
        // A slave kept is not polled: a console line after the identification
        // has reached the unit once the window has had all the worker said before.
        QVERIFY(QTest::qWaitFor([] { return LinkIdentified.load(); }, SoonMs));
        // A console command sent through the communication window; it reaching the unit shows that
        // the window has handled all earlier messages from the worker.
        NamedChild<QComboBox>(comm, QStringLiteral("ScpiCmdCB"))->setCurrentText(QStringLiteral("*opc?"));
        NamedChild<QPushButton>(comm, QStringLiteral("sendb"))->click();
        QVERIFY(SimGot(sim, QStringLiteral("*opc?")));
        // After settling, the slave must still be connected: no refusal box, the action still
        // offers "&Disconnect!", exactly one worker runs, and the Info page is shown.
        Settle();
        QVERIFY(SlaveBox() == nullptr);
        QCOMPARE(action("connectmi")->text(), QStringLiteral("&Disconnect!"));
        QCOMPARE(TClntTcpTh::RunningWorkers(), 1);
        QCOMPARE(w->tabInfo()->currentWidget(), w->infisheet());
        QVERIFY(w->psuinfost()->text().startsWith(QStringLiteral("Slave PSU of 2 units, ID 2\n")));
        QTest::keyRelease(w, Qt::Key_Shift);
        QVERIFY(!ShiftDown);
    }

    // A CP unit starts with sink bits 4, 8 and 16 clear; ticking the rsd box must set only bit 4.
    void negativeSinkBoxesReachTheUnit()
    {
        PsuSim sim(SimProfile::Cp);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(WaitPolled());
        QVERIFY(SimGot(sim, QStringLiteral("sour:curr:neg")));
        QCOMPARE(sim.sinkBits() & (4 | 8 | 16), 0);
        ShowTab(QStringLiteral("Tabmanual"));
        // The click lands 8 pixels from the left edge at half the height, on the box's indicator
        // rather than its label.
        QTest::mouseClick(box("rsdPsCb"), Qt::LeftButton, Qt::NoModifier, QPoint(8, box("rsdPsCb")->height() / 2));
        // All three sink settings go to the unit in one line, with only rsd set to 1.
        QVERIFY(SimGot(sim, QStringLiteral("syst:pow rsd,1;syst:pow interlock,0;syst:pow output,0;")));
        QTRY_VERIFY_WITH_TIMEOUT((sim.sinkBits() & 4) != 0, SoonMs);
        QCOMPARE(sim.sinkBits() & (8 | 16), 0);
    }

    // ---- the unit's sequencer ----------------------------------------------------------------

    void sequencerFollowsTheButtons_data()
    {
        QTest::addColumn<SimProfile>("profile");
        QTest::newRow("plain") << SimProfile::Plain;
        QTest::newRow("-CP-") << SimProfile::Cp;
    }
    // Runs for both the plain and the CP unit, since each offers the stored sequencer.
    void sequencerFollowsTheButtons()
    {
        QFETCH(SimProfile, profile);
        PsuSim sim(profile);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(WaitPolled());
        ShowTab(QStringLiteral("Tabmanual"));
        auto *seq = child<QComboBox>("SeqCB");
        QPushButton *run = button("seqrunb"), *pause = button("seqpauseb"), *stop = button("seqstopb");
        // The frame rectangle is dereferenced directly, so SequencerFrameRect must give a value
        // for every frame asked for here.
        const auto frameAround = [&](SeqFrame f) {
            return *SequencerFrameRect(f, run->geometry(), pause->geometry(), stop->geometry());
        };
        // Stopped.
        QCOMPARE(SequencerState.load(), 1);
        QVERIFY(run->isEnabled() && !pause->isEnabled() && !stop->isEnabled());
        QCOMPARE(child<QWidget>("seqbpan")->geometry(), frameAround(SeqFrame::Stop));

        // A sequence is chosen: the unit selects it.
        QTest::keyClick(seq, Qt::Key_End);
        QCOMPARE(seq->currentText(), QStringLiteral("TRIGGER"));
        QVERIFY(SimGot(sim, QStringLiteral("prog:sel:nam TRIGGER")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.selectedSequence(), QStringLiteral("TRIGGER"), SoonMs);

        QTest::mouseClick(run, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sim.sequenceState(), QStringLiteral("RUN"), SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(SequencerState.load(), 3, SoonMs);
        // The buttons follow the state with the window's next message.
        QTRY_VERIFY_WITH_TIMEOUT(!run->isEnabled() && pause->isEnabled() && stop->isEnabled(), SoonMs);
        QCOMPARE(child<QWidget>("seqbpan")->geometry(), frameAround(SeqFrame::Run));
        QVERIFY(run->toolTip().startsWith(QStringLiteral("Step: ")));

        // A choice while the sequence runs is undone; nothing goes to the unit.
        sim.clearTranscript();
        // Home would select the first item, but while the sequence runs the choice is reset to
        // TRIGGER at once.
        QTest::keyClick(seq, Qt::Key_Home);
        QCOMPARE(seq->currentText(), QStringLiteral("TRIGGER"));
        // Waiting for further polls gives a wrongly sent selection time to arrive before the
        // transcript is searched.
        QVERIFY(WaitFurtherPolls(sim));
        QVERIFY(!sim.transcript().join('\n').contains(QStringLiteral("prog:sel:nam")));
        QCOMPARE(sim.selectedSequence(), QStringLiteral("TRIGGER"));

        // The second step waits for a trigger, as long as it takes: pause,
        // continue and stop meet the unit there, where no timed step of its
        // own can end the sequence first however late they come.
        QTRY_VERIFY_WITH_TIMEOUT(!button("trigb")->isHidden(), SoonMs);
        QCOMPARE(sim.sequenceStep(), 2);

        // One sequencer control: the button to click, the line the unit must receive, the state
        // the unit must then report and the SequencerState value that must follow.
        struct Step {
            QPushButton *control;
            const char *line;
            const char *state;
            qint32 reported;
        };
        // Pause is clicked twice: the first click pauses, the second continues.
        const Step steps[] = {
            {pause, "prog:sel:sta pause", "PAUSE", 2},
            {pause, "prog:sel:sta continue", "RUN", 3},
            {stop, "prog:sel:sta stop", "STOP", 1},
        };
        for (const Step &s : steps) {
            // The transcript is cleared each time so a line from an earlier step cannot satisfy
            // the check.
            sim.clearTranscript();
            QTest::mouseClick(s.control, Qt::LeftButton);
            QVERIFY2(SimGot(sim, QLatin1String(s.line)), s.line);
            QTRY_COMPARE_WITH_TIMEOUT(SequencerState.load(), s.reported, SoonMs);
            QCOMPARE(sim.sequenceState(), QLatin1String(s.state));
        }
        // The state is stored before its notice reaches the window.
        QTRY_VERIFY_WITH_TIMEOUT(run->isEnabled() && !pause->isEnabled() && !stop->isEnabled(), SoonMs);
        // After stopping, the stop button's caption must be back to SeqStopCaption.
        QCOMPARE(stop->text(), SeqStopCaption);
        QTRY_VERIFY_WITH_TIMEOUT(button("trigb")->isHidden(), SoonMs);

        // Run again: at the second step the trigger button shows and moves the
        // unit on to the third step, which ends the sequence by itself after
        // 5 s, on a slow machine before the unit is looked at; Stop ends it sooner.
        QTest::mouseClick(run, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(SequencerState.load(), 3, SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(!button("trigb")->isHidden(), SoonMs);
        QCOMPARE(sim.sequenceStep(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled(), SoonMs);
        QTest::mouseClick(button("trigb"), Qt::LeftButton);
        QVERIFY(SimGot(sim, QStringLiteral("trig:imm")));
        QTRY_VERIFY_WITH_TIMEOUT(sim.sequenceStep() != 2, SoonMs);
        // The third step may already have ended the sequence on a slow machine, so either step 3
        // or the STOP state is accepted.
        QVERIFY2(sim.sequenceStep() == 3 || sim.sequenceState() == QLatin1String("STOP"),
                 qPrintable(QStringLiteral("step %1, %2").arg(sim.sequenceStep()).arg(sim.sequenceState())));
        // Stop is clicked in both cases; if the sequence already ended, the state must still
        // settle at 1 with the output off.
        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(SequencerState.load(), 1, SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(run->isEnabled() && !pause->isEnabled() && !stop->isEnabled(), SoonMs);
        QCOMPARE(sim.sequenceState(), QStringLiteral("STOP"));
        QVERIFY(!sim.outputOn());

        // The link's end leaves the buttons as the unit last reported; a click
        // then only tells that nothing is connected.
        Disconnect();
        Settle();
        QVERIFY(run->isEnabled() && !pause->isEnabled() && !stop->isEnabled());
        QTest::mouseClick(run, Qt::LeftButton);
        QCOMPARE(w->StatusText(), NotConnectedText);
    }

    // Run and Stop switch the output off first, also while an output-on request still waits.
    void runAndStopKeepTheOutputOff_data()
    {
        QTest::addColumn<SeqControl>("control");
        QTest::addColumn<bool>("waitForOn");   // the unit has switched on before the click
        // Rows with false click the control while the output-on request is still pending; rows
        // with true wait until the unit reports its output on.
        QTest::newRow("Run, output on waiting") << SeqControl::Run << false;
        QTest::newRow("Run, output on") << SeqControl::Run << true;
        QTest::newRow("Stop, output on waiting") << SeqControl::Stop << false;
        QTest::newRow("Stop, output on") << SeqControl::Stop << true;
    }
    void runAndStopKeepTheOutputOff()
    {
        QFETCH(SeqControl, control);
        QFETCH(bool, waitForOn);
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(WaitPolled());
        ShowTab(QStringLiteral("Tabmanual"));
        const bool stopping = control == SeqControl::Stop;
        // For Stop the sequence is started first, and the stop button must be enabled before it
        // can be clicked.
        if (stopping) {
            QTest::mouseClick(button("seqrunb"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(SequencerState.load(), 3, SoonMs);
            // The state is stored before its notice reaches the window.
            QTRY_VERIFY_WITH_TIMEOUT(button("seqstopb")->isEnabled(), SoonMs);
        }
        sim.clearTranscript();
        // Clicking the output button records an output-on request in OutputRequested.
        QTest::mouseClick(button("output"), Qt::LeftButton);
        QVERIFY(OutputRequested);
        if (waitForOn)
            QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        QTest::mouseClick(button(stopping ? QStringLiteral("seqstopb") : QStringLiteral("seqrunb")), Qt::LeftButton);
        // The click on Run or Stop must clear the output button and the request at once, before
        // any answer from the unit.
        QVERIFY(!button("output")->isChecked());
        QVERIFY(!OutputRequested);
        const QString marker = stopping ? QStringLiteral("prog:sel:sta stop") : QStringLiteral("prog:sel:sta run");
        QVERIFY(SimGot(sim, marker));
        QTRY_COMPARE_WITH_TIMEOUT(sim.sequenceState(), stopping ? QStringLiteral("STOP") : QStringLiteral("RUN"), SoonMs);
        QVERIFY(WaitFurtherPolls(sim));
        const QStringList lines = sim.transcript();
        // The last output switch the unit received before the Run or Stop line must be "output 0".
        QCOMPARE(LastOutputBefore(lines, marker), QStringLiteral("0"));
        // Nothing after the click switches it on again.
        QCOMPARE(ChangingLines(lines).last().section(';', -1), QStringLiteral("output 0"));
        QVERIFY(!sim.outputOn());
    }

    // ---- macros ---------------------------------------------------------------------------

    void macroResultInTheMacroTab_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QStringList>("lines");   // what the unit receives
        QTest::addColumn<QString>("memo");
        // Row 3 has no macro set in init and uses the default "*idn?"; the memo shows the unit's
        // raw answer.
        QTest::newRow("3: the default query") << 3 << QStringList{"*idn?"}
                                              << "DELTA ELEKTRONIKA BV,SM15-100,210042,V2.3.1,ETH-V1.9";
        QTest::newRow("5: user data") << 5 << QStringList{"*pud?"} << "Bench A B:yellow";
        // A command macro gives no answer, so the memo shows the running line and "Done." instead.
        QTest::newRow("1: a command") << 1 << QStringList{"*cls"} << "Running Macro Clear status\nDone.";
        QTest::newRow("2: escapes, two lines") << 2 << QStringList{"*cls", "*cls"} << "Running Macro Two lines\nDone.";
    }
    void macroResultInTheMacroTab()
    {
        QFETCH(int, tag);
        QFETCH(QStringList, lines);
        auto *macro = button(QStringLiteral("macro%1").arg(tag));
        auto *memoEdit = child<QPlainTextEdit>("MacroMe");
        ShowTab(QStringLiteral("TabMacro"));
        // Disconnected: only the status bar speaks.
        QTest::mouseClick(macro, Qt::LeftButton);
        QCOMPARE(w->StatusText(), NotConnectedText);
        QVERIFY(memoEdit->toPlainText().isEmpty());

        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(WaitPolled());
        ShowTab(QStringLiteral("TabMacro"));
        sim.clearTranscript();
        QTest::mouseClick(macro, Qt::LeftButton);
        QFETCH(QString, memo);
        QTRY_COMPARE_WITH_TIMEOUT(memoEdit->toPlainText(), memo, SoonMs);
        // Poll lines and error queries are removed, so only what the macro sent remains.
        const auto received = [&sim] {
            QStringList r;
            for (const QString &l : sim.transcript()) {
                if (!l.startsWith(QLatin1String("syst:com:wat?;meas:volt?")) && l != QLatin1String("syst:err?"))
                    r << l;
            }
            return r;
        };
        QTRY_COMPARE_WITH_TIMEOUT(received(), lines, SoonMs);
        // The comparison is repeated after further polls to show that no extra macro line arrives
        // later.
        QVERIFY(WaitFurtherPolls(sim));
        QCOMPARE(received(), lines);
    }

    void macroButtonsAsConfigured()
    {
        // The expected buttons are computed from copies of the configured captions and commands.
        const MacroTexts captions = MacroCaptions, commands = MacroCommands;
        const auto expected = MacroButtonsFor(captions, commands);
        QCOMPARE(expected[2].Caption, QStringLiteral("Read Identification"));   // the default, applied once
        // Each expected button must sit on the macro tab with the computed caption, tooltip,
        // enabled state and geometry.
        for (const MacroButtonInfo &b : expected) {
            auto *macro = button(QStringLiteral("macro%1").arg(b.Tag));
            QCOMPARE(macro->parentWidget(), child<QWidget>("TabMacro"));
            QCOMPARE(macro->text(), b.Caption);
            QCOMPARE(macro->toolTip(), b.Hint);
            QCOMPARE(macro->isEnabled(), b.Enabled);
            QCOMPARE(macro->geometry(), b.Bounds);
        }
        // Made once.
        w->CreateMacroButtons();
        QCOMPARE(child<QWidget>("TabMacro")->findChildren<QPushButton *>().size(), MacroCount);
    }

    // ---- About box and hidden serial button -----------------------------------------------------

    void aboutBox()
    {
        QString title, text;
        // The About box is modal and trigger() may not return until it closes, so a timer polling
        // every 20 ms reads the active modal box, clicks Ok and then deletes itself.
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, timer, [&, timer] {
            if (auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                title = b->windowTitle();
                text = b->text();
                b->button(QMessageBox::Ok)->click();
                timer->deleteLater();
            }
        });
        timer->start(20);
        action("aboutmn")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), SoonMs);
        QCOMPARE(title, ApplicationTitle());
        // The checks go by fixed line positions in the box text; value() gives an empty string for
        // a missing line instead of failing.
        const QStringList lines = text.split('\n');
        QCOMPARE(lines.value(0), DescriptionText());
        QCOMPARE(lines.value(2), QStringLiteral("Version:"));
        QVERIFY(lines.value(3).startsWith(FileVersionText() + QStringLiteral(" Build ")));
        QCOMPARE(lines.value(8), QStringLiteral("Compiled:"));
        QVERIFY(lines.value(10).startsWith(QStringLiteral("Widget: ")));
        QVERIFY(lines.value(13).startsWith(QStringLiteral("Machine: ")));
        QVERIFY(lines.value(15).startsWith(QStringLiteral("Kernel: ")));
        QVERIFY(lines.value(16).contains(QStringLiteral(" @ ")));
        QCOMPARE(lines.value(17), QString());
        // The box text must end with an empty line, the splash text and then the help text.
        QCOMPARE(SplashText, QStringLiteral("\u26A0\n"));
        QVERIFY(text.endsWith(QStringLiteral("\n\n\u26A0\n") + HelpText));
    }

    void hiddenSerialButton_data()
    {
        QTest::addColumn<qint32>("serial");
        QTest::addColumn<qint32>("next");
        // A known serial goes up by one; -1 and INT_MAX both give 0, so the largest value does not
        // wrap round to a negative number.
        QTest::newRow("one up") << 210042 << 210043;
        QTest::newRow("unknown") << -1 << 0;
        QTest::newRow("largest") << INT_MAX << 0;
    }
    void hiddenSerialButton()
    {
        QFETCH(qint32, serial);
        QFETCH(qint32, next);
        PsuSerialNumber = serial;
        // With BarColourSet true, the click must recolour the bar and the top panel from the new
        // serial.
        BarColourSet = true;
        button("Button1")->click();
        QCOMPARE(PsuSerialNumber.load(), next);
        QCOMPARE(BarColour.load(), SerialColour(next));
        QCOMPARE(child<QWidget>("colorpan_top")->palette().color(QPalette::Window), TColorToQColor(SerialColour(next)));
    }
};

// The full application object is needed here, unlike a guiless test, because the widgets and the
// clipboard are used.
QTEST_MAIN(TestFrontDeviceE2E)
#include "tst_frontdevice_e2e.moc"
