// The main window driving the simulated power supply through the real
// communication window and link worker: what the operator does in the main
// window is compared with what the unit received, and what the unit measures
// with what the displays show.
#include <QtTest>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "clnttcpth.h"
#include "displayformat.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "psusim.h"
#include "statistics.h"
#include "winmsg.h"
#include "windowsfixture.h"
#include "transcriptlines.h"
#include "waits.h"

// Drives the main window and the communication window against a PsuSim unit over the real link,
// then checks the unit's transcript and set-point getters against what was typed or clicked, and
// the display labels against what the unit measures. init gives each test function, and each data
// row, fresh shared state and newly opened windows. cleanup ends the link and closes them. Most
// tests start a sim, connect with ConnectTo, act on a widget or menu action, then wait with
// waitForLine, WaitFurtherPolls or QTRY_* before comparing. The macro lets SimProfile sit in a
// QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SimProfile)

namespace {

// Anchored on the fixed prefix followed by "sour:volt", so negative set-point lines, which carry
// "sour:curr:neg" after the prefix, never match; group 1 is the voltage text.
const QRegularExpression SetpointLine(QStringLiteral("^SYST:COM:WAT SET,5000;sour:volt ([-0-9.]+)"));


// Returns, in transcript order, the voltage of each set-point line, e.g. "SYST:COM:WAT
// SET,5000;sour:volt 3.500;sour:curr 0.100;output 0" gives 3.5; lines that do not match are
// skipped, and a transcript with none gives an empty vector.
QVector<double> SentVoltages(const QStringList &transcript)
{
    QVector<double> v;
    for (const QString &l : transcript) {
        const QRegularExpressionMatch m = SetpointLine.match(l);
        if (m.hasMatch())
            v << m.captured(1).toDouble();
    }
    return v;
}

} // namespace

// The fixture base is inherited privately, being a class, so its helpers (ConnectTo, child,
// action, w, comm) are used from inside the test slots only.
class TestFrontPanelE2E : public QObject, WindowsFixture {
    Q_OBJECT

public:
    TestFrontPanelE2E() : WindowsFixture(ConnectUntil::Scaled) {}

private:
    // A unit with a 10 ohm load and a check that applies 1 V, 0.5 A and
    // passes when the voltage measured lies within the bounds.
    bool ConnectCheckedUnit(PsuSim &sim, bool check, double voltMin, double voltMax)
    {
        // Returns false before any shared check setting is written, so a failed start or connect
        // leaves OutputCheck and the bounds as they were.
        if (!sim.start(0))
            return false;
        sim.setLoadOhms(10);
        if (!ConnectTo(sim))
            return false;
        // The check settings are shared globals, written only once the link is up; with check
        // false the bounds and the 1 V / 0.5 A values are still stored but OutputCheck stays off.
        OutputCheck = check;
        CheckVOLT = true;
        VoltMIN = voltMin;
        VoltMAX = voltMax;
        SetVolt = 1.0;
        SetAMP = 0.5;
        return true;
    }

    QString text(const QString &label) { return child<QLabel>(label)->text(); }

    // The text is set in one step and only then Return is pressed, so the edit's Return handling
    // sees the whole value at once; the modifiers go with the Return key, as the Shift+Return
    // entries in the tests use.
    void Enter(const QString &edit, const QString &value, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        auto *e = child<QLineEdit>(edit);
        e->setText(value);
        QTest::keyClick(e, Qt::Key_Return, mods);
    }

    void Click(const QString &item)
    {
        auto *cb = child<QCheckBox>(item);
        // Clicks 8 px from the left at half height, on the indicator side, instead of QTest's
        // default centre point.
        QTest::mouseClick(cb, Qt::LeftButton, Qt::NoModifier, QPoint(8, cb->height() / 2));
    }

private slots:
    void initTestCase() { InitMessageLayer(); }

    // QtTest runs this before every test function and every data row, so no row inherits windows
    // or shared state from the one before.
    void init()
    {
        InitSharedState();
        OpenWindows();
    }

    void cleanup()
    {
        // The link is ended first and the windows closed after, so the disconnect runs while both
        // windows still exist.
        Disconnect();
        CloseWindows();
    }

    // ---- set-points --------------------------------------------------------------------

    void setpointsReachTheUnit_data()
    {
        // Each row names the profile, the edit typed into, the text typed, the one changing line
        // the unit must get, the sim getter to read and its expected value; volt 1.000 and curr
        // 0.100 in the lines are the values not being changed.
        QTest::addColumn<SimProfile>("profile");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("model");
        QTest::addColumn<double>("value");
        // 12.34 typed reaches the unit as 12.300 and the sim holds 12.3.
        QTest::newRow("12.34 V") << SimProfile::Plain << "volted" << "12.34"
                                 << "SYST:COM:WAT SET,5000;sour:volt 12.300;sour:curr 0.100;output 0" << "V" << 12.3;
        // Both 20 and 16 go out as 15.000 on a Plain unit, so anything above its range ends at the
        // limit.
        QTest::newRow("20 V on a 15 V unit") << SimProfile::Plain << "volted" << "20"
                                             << "SYST:COM:WAT SET,5000;sour:volt 15.000;sour:curr 0.100;output 0" << "V" << 15.0;
        QTest::newRow("16 V: the bar's end") << SimProfile::Plain << "volted" << "16"
                                             << "SYST:COM:WAT SET,5000;sour:volt 15.000;sour:curr 0.100;output 0" << "V" << 15.0;
        QTest::newRow("2.5 A") << SimProfile::Plain << "amped" << "2.5"
                               << "SYST:COM:WAT SET,5000;sour:volt 1.000;sour:curr 2.500;output 0" << "A" << 2.5;
        // An empty edit sends 0.000, not nothing.
        QTest::newRow("empty is 0 A") << SimProfile::Plain << "amped" << ""
                                     << "SYST:COM:WAT SET,5000;sour:volt 1.000;sour:curr 0.000;output 0" << "A" << 0.0;
        QTest::newRow("power on a -CP- unit") << SimProfile::Cp << "watted" << "700"
                                              << "SYST:COM:WAT SET,5000;sour:volt 1.000;sour:curr 0.100;sour:pow 700;output 0" << "W" << 700.0;
        // On a -CP- unit, -2 typed into the current edit goes out as a negative current with
        // sour:pow:neg -15000 and no sour:volt.
        QTest::newRow("negative current typed as current") << SimProfile::Cp << "amped" << "-2"
                                                           << "SYST:COM:WAT SET,5000;sour:curr:neg -2.000;sour:pow:neg -15000;output 0" << "negA" << -2.0;
        // 300 typed into negwatted goes out as -300 together with sour:curr:neg -1.000.
        QTest::newRow("sink power") << SimProfile::Cp << "negwatted" << "300"
                                    << "SYST:COM:WAT SET,5000;sour:curr:neg -1.000;sour:pow:neg -300;output 0" << "negW" << -300.0;
    }
    void setpointsReachTheUnit()
    {
        QFETCH(SimProfile, profile);
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, line);
        QFETCH(QString, model);
        QFETCH(double, value);
        PsuSim sim(profile);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        // The negative set-points of a -CP- unit go out by themselves after identification.
        if (profile == SimProfile::Cp)
            QVERIFY(sim.waitForLine(QStringLiteral("sour:curr:neg"), SoonMs));
        // Startup traffic is let through before the clear, so the transcript afterwards holds only
        // what the typed entry caused.
        QVERIFY(WaitFurtherPolls(sim));
        sim.clearTranscript();
        Enter(edit, typed);
        // The expected line is escaped so its dots and commas match literally; on timeout the
        // whole transcript is printed.
        QVERIFY2(sim.waitForLine(QRegularExpression::escape(line), SoonMs), qPrintable(sim.transcript().join('\n')));
        // An error query must show up after the clear before the sim's state is read.
        QTRY_VERIFY_WITH_TIMEOUT(sim.transcript().contains(QStringLiteral("syst:err?")), SoonMs);
        // Any model other than V, A, W or negA falls through to negPowerSet, which is how the negW
        // row is read.
        const double got = model == "V" ? sim.voltageSet() : model == "A" ? sim.currentSet()
                           : model == "W" ? sim.powerSet() : model == "negA" ? sim.negCurrentSet()
                                                                             : sim.negPowerSet();
        QCOMPARE(got, value);
        // Exactly one changing line may appear, and it must be the expected one.
        QCOMPARE(ChangingLines(sim.transcript()), QStringList{line});   // nothing else changed
        QVERIFY(!sim.outputOn());
    }

    void displaysShowWhatTheUnitMeasures()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        sim.setLoadOhms(10);
        QVERIFY(ConnectTo(sim));
        // Worked numbers: 5 V on the 10 ohm load draws 0.5 A, under the 1 A limit, so the displays
        // should read 5.00 V, 0.5 A, 2.50 W and 10.00 ohm.
        Enter(QStringLiteral("amped"), QStringLiteral("1"), Qt::ShiftModifier);
        Enter(QStringLiteral("volted"), QStringLiteral("5"), Qt::ShiftModifier);
        QVERIFY(sim.waitForLine(QStringLiteral("sour:volt 5.000"), SoonMs));
        QTest::mouseClick(child<QPushButton>("output"), Qt::LeftButton);
        QVERIFY(sim.waitForLine(QStringLiteral("output 1"), SoonMs));
        QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        const QString ohm = QString(QChar(0x03A9));
        QTRY_COMPARE_WITH_TIMEOUT(text("statv"), QStringLiteral("5.00V"), SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(text("stata"), QStringLiteral("0.5A"), SoonMs);
        // The power label carries two leading spaces in the short form.
        QTRY_COMPARE_WITH_TIMEOUT(text("statp"), QStringLiteral("  2.50W"), SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(text("statr"), QStringLiteral("10.00") + ohm, SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(action("OutputMN")->text(), QStringLiteral("&OUTPUT !"), SoonMs);
        // The long form of the same reading.
        action("ShortDisplayMN")->setChecked(false);
        QTRY_COMPARE_WITH_TIMEOUT(text("statv"), QStringLiteral("5.0000V"), SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(text("stata"), QStringLiteral("0.5000A"), SoonMs);
        // The current limit shows in the status colours when the unit is in CC.
        sim.setLoadOhms(1);
        QTRY_COMPARE_WITH_TIMEOUT(text("stata"), QStringLiteral("1.0000A"), SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT((sim.statusA() & 0x2) != 0, SoonMs);
        // Only the current edit turns yellow while the current limits; the voltage edit keeps a
        // black base.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>("amped")->palette().color(QPalette::Base), QColor(255, 255, 0), SoonMs);
        QCOMPARE(child<QLineEdit>("volted")->palette().color(QPalette::Base), QColor(0, 0, 0));
        // By now the measurement statistics have counted more than five readings.
        QVERIFY(MeasStatistics.StatCount > 5);
    }

    void slowChangeReachesTheUnitInSteps()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        // The 2 V start is entered before animation is switched on.
        Enter(QStringLiteral("volted"), QStringLiteral("2"), Qt::ShiftModifier);
        QVERIFY(sim.waitForLine(QStringLiteral("sour:volt 2.000"), SoonMs));
        action("animateMN")->trigger();
        // Cleared after the 2 V line, so only lines sent for the move to 12 V are collected.
        sim.clearTranscript();
        Enter(QStringLiteral("volted"), QStringLiteral("12"));
        QTRY_COMPARE_WITH_TIMEOUT(sim.voltageSet(), 12.0, SoonMs);
        // Further polls let the final set-point lines reach the transcript before they are
        // collected.
        QVERIFY(WaitFurtherPolls(sim));
        const QVector<double> sent = SentVoltages(sim.transcript());
        // Worked case: a move from 2 V to 12 V must arrive as between 1 and 50 voltage lines, each
        // above 2, none falling, the last exactly 12.
        QVERIFY2(!sent.isEmpty() && sent.size() <= 50, qPrintable(QString::number(sent.size())));
        QVERIFY(sent.first() > 2.0);
        for (int k = 1; k < sent.size(); ++k)
            QVERIFY(sent[k] >= sent[k - 1]);
        QCOMPARE(sent.last(), 12.0);
        // After the move the edit shows the value with two decimals.
        QCOMPARE(child<QLineEdit>("volted")->text(), QStringLiteral("12.00"));
    }

    // ---- output ----------------------------------------------------------------------------

    void outputCheck_data()
    {
        QTest::addColumn<double>("voltMin");
        QTest::addColumn<double>("voltMax");
        QTest::addColumn<int>("replyDelay");
        QTest::addColumn<bool>("passes");
        // With 1 V across 10 ohm under the 0.5 A limit the unit stays at 1 V: inside 0.5 to 1.5,
        // outside 5 to 6.
        QTest::newRow("pass") << 0.5 << 1.5 << 0 << true;
        QTest::newRow("fail") << 5.0 << 6.0 << 0 << false;
        // The bounds would pass, but every reply is held back 2500 ms, so the check fails for want
        // of a reading.
        QTest::newRow("no reply") << 0.5 << 1.5 << 2500 << false;
    }
    void outputCheck()
    {
        QFETCH(double, voltMin);
        QFETCH(double, voltMax);
        QFETCH(int, replyDelay);
        QFETCH(bool, passes);
        PsuSim sim(SimProfile::Plain);
        QVERIFY(ConnectCheckedUnit(sim, true, voltMin, voltMax));
        sim.clearTranscript();
        if (replyDelay > 0) {
            SimFaults slow;
            slow.delayMs = replyDelay;
            sim.setFaults(slow);
        }
        QTest::mouseClick(child<QPushButton>("output"), Qt::LeftButton);
        // The request flag is already set when the click returns, before any unit traffic.
        QVERIFY(OutputRequested);
        // The check applies its own values with the output on, measures and switches off.
        QVERIFY(sim.waitForLine(QStringLiteral("^sour:volt 1\\.000;sour:curr 0\\.500;output 1$"), 20000));
        if (passes) {
            QTRY_COMPARE_WITH_TIMEOUT(text("freezel"), QStringLiteral("Output OK"), SoonMs);
            QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
            QVERIFY(child<QPushButton>("output")->isChecked());
            QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>("freezel")->isVisible(), SoonMs);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(text("freezel"), QStringLiteral("Output LIMIT!"), SoonMs);
            QVERIFY(!child<QPushButton>("output")->isChecked());
            QVERIFY(!OutputRequested);
            // Faults are cleared so the replies after this come without delay.
            sim.setFaults(SimFaults());
            // The unit answers in order: a late reply has come before the
            // replies to the polls from now on, and what it set off before
            // the polls after them.
            QVERIFY(WaitStatCount(MeasStatistics.StatCount + 3));
            QVERIFY(WaitFurtherPolls(sim));
            QVERIFY(!sim.outputOn());
            // After the check only lines that keep the output off.
            const QStringList lines = ChangingLines(sim.transcript());
            // Finds the first changing line that ends with "output 0"; the test requires one, and
            // none after it may switch the output on.
            int check = 0;
            while (check < lines.size() && !lines[check].endsWith(QStringLiteral("output 0")))
                ++check;
            QVERIFY(check < lines.size());
            for (int k = check + 1; k < lines.size(); ++k)
                QVERIFY2(!lines[k].contains(QStringLiteral("output 1")), qPrintable(lines[k]));
        }
    }

    void outputWithoutCheck()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        sim.clearTranscript();
        // Without ConnectCheckedUnit no output check runs, so the toggle gives exactly two
        // changing lines that differ only in the output flag.
        action("OutputMN")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        action("OutputMN")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sim.outputOn(), SoonMs);
        QVERIFY(WaitFurtherPolls(sim));
        QCOMPARE(ChangingLines(sim.transcript()),
                 (QStringList{"SYST:COM:WAT SET,5000;sour:volt 1.000;sour:curr 0.100;output 1",
                              "SYST:COM:WAT SET,5000;sour:volt 1.000;sour:curr 0.100;output 0"}));
    }

    // Pulsing switched off while a pulse has the output on: the output goes
    // back to the toggle's off, not left on until the link ends.
    void pulsingOffLeavesTheOutputAsToggled()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QVERIFY(!child<QPushButton>("output")->isChecked());
        comm->pulsingmi()->trigger();
        QVERIFY(comm->pulsingmi()->isChecked());
        // Waits until a pulse has switched the output on.
        QVERIFY(QTest::qWaitFor([&] { return LastOutputSwitch(sim.transcript()) == QLatin1String("1"); }, SoonMs));
        comm->pulsingmi()->trigger();
        QVERIFY(!comm->pulsingmi()->isChecked());
        // Only lines after this point count towards the polls waited for.
        const int from = sim.transcript().size();
        // Polls without pulses again.
        QVERIFY(QTest::qWaitFor([&] {
            const QStringList lines = sim.transcript().mid(from);
            return std::count_if(lines.begin(), lines.end(), [](const QString &l) {
                       // A poll counts only if it carries no "outp", i.e. no pulse switch rides on
                       // it.
                       return IsPoll(l) && !l.contains(QLatin1String("outp"));
                   }) >= 3;
        }, SoonMs));
        QCOMPARE(LastOutputSwitch(sim.transcript()), QStringLiteral("0"));
        QVERIFY(!sim.outputOn());
        QVERIFY(!child<QPushButton>("output")->isChecked());
    }

    void pulseTrainEndsWithTheToggledOutput_data()
    {
        QTest::addColumn<bool>("check");
        QTest::newRow("no output check") << false;
        QTest::newRow("output check") << true;
    }
    // A pulse train ends with "outp 0"; the output toggle on puts it back on,
    // through the output check when that is on.
    void pulseTrainEndsWithTheToggledOutput()
    {
        QFETCH(bool, check);
        PsuSim sim(SimProfile::Plain);
        QVERIFY(ConnectCheckedUnit(sim, check, 0.5, 1.5));
        const QString setpointsOn = QStringLiteral("SYST:COM:WAT SET,5000;sour:volt 1.000;sour:curr 0.100;output 1");
        QTest::mouseClick(child<QPushButton>("output"), Qt::LeftButton);
        // The toggle first puts the unit on with its set-points; the pulse train starts from
        // there.
        QVERIFY(WindowsFixture::SimGot(sim, setpointsOn, SoonMs));
        QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>("freezel")->isVisible(), SoonMs);
        sim.clearTranscript();

        comm->GeneratePulsesMN()->trigger();
        // The train ends with 26 "outp 0" lines; comparing again after the wait shows no further
        // ones followed.
        QVERIFY(QTest::qWaitFor([&] { return sim.transcript().count(QStringLiteral("outp 0")) >= 26; }, SoonMs));
        QCOMPARE(sim.transcript().count(QStringLiteral("outp 0")), 26);
        QVERIFY(WindowsFixture::SimGot(sim, setpointsOn, SoonMs));
        // Polls after the set-points: nothing else was waiting behind them.
        QVERIFY(QTest::qWaitFor([&] {
            const QStringList lines = sim.transcript();
            // lastIndexOf finds the set-point line already confirmed, so the tail holds only what
            // came after it.
            const QStringList tail = lines.mid(lines.lastIndexOf(setpointsOn) + 1);
            return std::count_if(tail.begin(), tail.end(), IsPoll) >= 2;
        }, SoonMs));
        QVERIFY(sim.outputOn());
        QVERIFY(child<QPushButton>("output")->isChecked());
        const QStringList lines = sim.transcript();
        QCOMPARE(LastOutputSwitch(lines), QStringLiteral("1"));
        // After the last pulse: with the check on, the check first, then the set-points.
        const QStringList after = lines.mid(lines.lastIndexOf(QStringLiteral("outp 0")) + 1);
        // The check's own measuring line appears after the last pulse only when the check is on,
        // and then before the set-points.
        const int checked = after.indexOf(QStringLiteral("meas:volt?;meas:curr?;output 0"));
        QCOMPARE(checked >= 0, check);
        if (check)
            QVERIFY(checked < after.indexOf(setpointsOn));
        QVERIFY(after.contains(setpointsOn));
    }

    void linkEndLeavesTheOutputOff_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::newRow("disconnect") << false;
        QTest::newRow("lost connection") << true;
    }
    void linkEndLeavesTheOutputOff()
    {
        QFETCH(bool, lost);
        // Held by pointer so the stopped or disconnected sim can be replaced by a new one for the
        // second connection.
        auto sim = std::make_unique<PsuSim>(SimProfile::Plain);
        QVERIFY(sim->start(0));
        QVERIFY(ConnectTo(*sim));
        QTest::mouseClick(child<QPushButton>("output"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sim->outputOn(), SoonMs);
        // Stopping the sim ends the link from the unit's side; the other row ends it from the
        // menu.
        if (lost)
            sim->stop();
        else
            action("connectmi")->trigger();
        // The connect action reads "&Connect!" again once the link is down.
        QTRY_COMPARE_WITH_TIMEOUT(action("connectmi")->text(), QStringLiteral("&Connect!"), SoonMs);
        QVERIFY(!child<QPushButton>("output")->isChecked());
        QVERIFY(!OutputRequested);
        // Every link worker must have finished, by either route.
        QVERIFY(QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, SoonMs));
        // Both windows as after an orderly end, however the link ended.
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Zenvold Controller"), SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(comm->windowTitle(), QStringLiteral("PSU Communication"), SoonMs);
        QCOMPARE(action("timerinf")->text(), QStringLiteral("Not Connected"));
        if (!lost) {
            QTRY_COMPARE_WITH_TIMEOUT(sim->openConnections(), 0, SoonMs);   // all it was sent is read
            QVERIFY(!sim->outputOn());   // the orderly end switched it off
        }

        // Next identification: nothing switches the output on, the next set-point keeps it off.
        sim = std::make_unique<PsuSim>(SimProfile::Plain);
        QVERIFY(sim->start(0));
        QVERIFY(ConnectTo(*sim));
        QVERIFY(WaitFurtherPolls(*sim));
        Enter(QStringLiteral("volted"), QStringLiteral("3"));
        QVERIFY(sim->waitForLine(QStringLiteral("sour:volt 3.000;sour:curr 0.100;output 0"), SoonMs));
        QVERIFY(WaitFurtherPolls(*sim));
        QVERIFY(!sim->outputOn());
        // No changing line of the new connection may switch the output on.
        for (const QString &l : ChangingLines(sim->transcript()))
            QVERIFY2(!l.contains(QStringLiteral("output 1")), qPrintable(l));
    }

    // ---- option cards -------------------------------------------------------------------------

    void optionCards()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        // Worked mapping: inputs 0x5 have bits 0 and 2 set, so outsgb8 and outsgb10 show checked
        // and outsgb9 not; later 0x2 checks only outsgb9.
        sim.setDioInputs(0x5);
        QVERIFY(ConnectTo(sim));
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("TabSheet1"));
        // Lets the tab switch take effect before the boxes on it are checked.
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(child<QCheckBox>("outsgb8")->isChecked(), SoonMs);
        QVERIFY(!child<QCheckBox>("outsgb9")->isChecked());
        QVERIFY(child<QCheckBox>("outsgb10")->isChecked());
        Click(QStringLiteral("relaygb2"));
        Click(QStringLiteral("outsgb0"));
        Click(QStringLiteral("outsgb3"));
        // relaygb2 gives relay bits 4, and outsgb0 with outsgb3 give outputs 1 + 8 = 9.
        QTRY_COMPARE_WITH_TIMEOUT(sim.relayBits(), quint32(4), SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim.dioOutputs(), quint32(9), SoonMs);
        sim.setDioInputs(0x2);
        QTRY_VERIFY_WITH_TIMEOUT(child<QCheckBox>("outsgb9")->isChecked(), SoonMs);
        QVERIFY(!child<QCheckBox>("outsgb8")->isChecked());
        // Power sink: "RSD" on.
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabmanual"));
        QCoreApplication::processEvents();
        const bool enabledBefore = child<QCheckBox>("powersinkgb0")->isChecked();
        Click(QStringLiteral("powersinkgb1"));
        QTRY_VERIFY_WITH_TIMEOUT((sim.sinkBits() & 4) != 0, SoonMs);
        // Bit 2 of the sink bits follows the enabled box as it stood before the click.
        QCOMPARE((sim.sinkBits() & 2) != 0, enabledBefore);
    }

    // Last: closing ends the application's event loops.
    void closeWhileConnected()
    {
        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));
        QTest::mouseClick(child<QPushButton>("output"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        // close() blocks in its own modal loop, so this timer, every 20 ms, answers Yes to any
        // modal message box, then deletes itself.
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, timer, [timer] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                box->button(QMessageBox::Yes)->click();
                timer->deleteLater();
            }
        });
        timer->start(20);
        QElapsedTimer t;
        t.start();
        QVERIFY(w->close());
        // The orderly end ran to its end before the window let the program go,
        // its wait bounded well below this however busy the machine.
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
        // Checked at once, with no waiting, so the workers must have ended before close()
        // returned.
        QCOMPARE(TClntTcpTh::RunningWorkers(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sim.openConnections(), 0, 20000);   // all it was sent is read
        QVERIFY(!sim.outputOn());
        // The stop line reached the unit as part of the orderly end.
        QVERIFY(sim.transcript().contains(QStringLiteral("SYST:COM:WAT STOP")));
        QCOMPARE(sim.remoteState(QStringLiteral("CV")), QStringLiteral("LOC"));
    }
};

// Builds main around this class; the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_MAIN(TestFrontPanelE2E)
#include "tst_frontpanel_e2e.moc"
