// The link worker against the simulated power supply: what the unit receives
// from connect to identified and from disconnect to closed, the abnormal
// ends, the faults of the wire, the poll's values and the requests the worker
// builds itself.
#include <QtTest>
#include <thread>

#include "globalsu.h"
#include "linkfixture.h"
#include "linkmailbox.h"

namespace {

// The reply forms of this run's simulator (see SimDialect).
const bool LegacyForms = SimDialect::fromEnvironment().legacyForms;

// The poll line a unit with the plain profile's cards receives: the plain prefix plus two card
// queries. Their slots come from the interface reply "MS;DIGIO;NONE;ISOCONTACTS;", where DIGIO is
// the second entry and ISOCONTACTS the fourth. barColourFromPud checks these as DioSlot 2 and
// IcoSlot 4. It is compared whole in manualMeasureOnePollPerRequest and quoted in the
// missing-answer message.
const QString CardsPoll = PlainPollPrefix + ";SYST:INT:DIO:INP 2?;SYST:INT:ICO:INT 4?";

// The exact order of lines the plain profile's unit receives while it is identified. QTEST
// compares the list whole, so any added, dropped or reordered query fails. Its size also places
// the faults of connectionResetEndsLink and hostileUnit: 26 lines, so PlainIdentification.size() +
// 4 is 30. "syst:err?" comes twice: after the remote switch and after the watchdog is set.
const QStringList PlainIdentification{
    "*IDN?", "*PUD?", "system:interface:type all?", "SYST:INT:DIO:INP 2?", "SYST:INT:ICO:REL 4?",
    "SYST:INT:MAS:SET STATE?", "SYST:INT:MAS:STA UNITS?", "SYST:INT:MAS:STA ID?", "SYST:INT:MAS:STA ERROR?",
    "sour:volt:max?", "sour:curr:max?", "syst:pow present?", "syst:pow enable?", "syst:pow rsd?",
    "syst:pow interlock?", "syst:pow output?", "syst:lim:vol?", "syst:lim:cur?",
    "syst:rem:cv:status rem;syst:rem:cc:status rem", "syst:err?", "prog:cat?", "prog:sel:nam?",
    "prog:sel:sta?", "SYST:COM:WAT SET,5000", "SYST:COM:WAT?", "syst:err?"};

// Differs from the plain list by the warning query, the digital I/O card in slot 1, and the
// negative maxima and limits. It has no master/slave or power-sink queries. The cp remote switch
// follows the cv/cc one with its own "syst:err?", so three error queries in all.
const QStringList CpIdentification{
    "*IDN?", "*PUD?", "system:warning?", "system:interface:type all?", "SYST:INT:DIO:INP 1?",
    "sour:volt:max?", "sour:curr:max?", "sour:pow:max?", "sour:pow:neg:max?", "sour:curr:neg:max?",
    "syst:pow rsd?", "syst:pow interlock?", "syst:pow output?", "syst:lim:vol?", "syst:lim:cur?",
    "syst:lim:cur:neg?", "syst:lim:pow?", "syst:lim:pow:neg?", "syst:rem:cv:status rem;syst:rem:cc:status rem",
    "syst:err?", "syst:rem:cp:status rem", "syst:err?", "prog:cat?", "prog:sel:nam?", "prog:sel:sta?",
    "SYST:COM:WAT SET,5000", "SYST:COM:WAT?", "syst:err?"};

// Shared by the PscEth and PscEthP300 rows: only the identity, maxima, limits, remote switch,
// catalogue and watchdog queries, with no card, sink or warning queries.
const QStringList PscIdentification{
    "*IDN?", "*PUD?", "sour:volt:max?", "sour:curr:max?", "syst:lim:vol?", "syst:lim:cur?",
    "syst:rem:cv:status rem;syst:rem:cc:status rem", "syst:err?", "prog:cat?", "prog:sel:nam?",
    "prog:sel:sta?", "SYST:COM:WAT SET,5000", "SYST:COM:WAT?", "syst:err?"};

// The same as the plain list up to "syst:lim:cur?", followed by a single "syst:err?". There is no
// remote switch, catalogue or watchdog, which matches slaveAcceptedWithShift's check that the unit
// stays out of remote mode.
const QStringList SlaveIdentification{
    "*IDN?", "*PUD?", "system:interface:type all?", "SYST:INT:DIO:INP 2?", "SYST:INT:ICO:REL 4?",
    "SYST:INT:MAS:SET STATE?", "SYST:INT:MAS:STA UNITS?", "SYST:INT:MAS:STA ID?", "SYST:INT:MAS:STA ERROR?",
    "sour:volt:max?", "sour:curr:max?", "syst:pow present?", "syst:pow enable?", "syst:pow rsd?",
    "syst:pow interlock?", "syst:pow output?", "syst:lim:vol?", "syst:lim:cur?", "syst:err?"};

// The last line of an orderly end for units other than -CP-. Several tests expect it right after
// "SYST:COM:WAT STOP" as the final two lines of the transcript.
const QString EndLine = "output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;syst:err?";
// The -CP- form of the end line: the power loop's status is returned to local as well.
const QString CpEndLine = "output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;syst:rem:cp:status loc;syst:err?";

// Returns the log up to and including the first line equal to last, or the whole log when last is
// absent, so a comparison then fails and shows every line. Example: for {"Starting ...", "Running
// ...", "PSU address: ..."} and last "Running ...", indexOf gives 1 and mid(0, 2) keeps the first
// two lines.
QStringList LogUpTo(const QStringList &log, const QString &last)
{
    const int i = log.indexOf(last);
    return i < 0 ? log : QStringList(log.mid(0, i + 1));
}

// The lines the unit received, without the polls.
QStringList NonPollLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines) {
        // Only lines that start with the prefix are dropped. CardsPoll begins with
        // PlainPollPrefix, so card polls go too, while a line that holds the prefix further in is
        // kept.
        if (!l.startsWith(PlainPollPrefix))
            out << l;
    }
    return out;
}

// Gets a connected, identified and polling link; sets the output of the
// simulator to volt / amp when given.
bool Running(LinkFixture &f, double volt = -1, double amp = 1)
{
    // Connect only starts the link; the waits below decide whether it came up.
    f.Connect();
    // Fails unless identification completed and at least one poll was seen, so callers can read
    // polled values right away.
    if (!f.WaitIdentified() || !f.WaitPolls(1))
        return false;
    // The default volt of -1 leaves the simulator's output as it was after identification.
    if (volt >= 0) {
        // Example: Running(f, 5) sends "sour:volt 5;sour:curr 1;output 1". Later tests read 5 V
        // and 0.5 A from the simulator's load, giving 2.5 W and 10 ohms.
        PutLinkRequest(LinkReq::SendAndCheck,
                       QStringLiteral("sour:volt %1;sour:curr %2;output 1").arg(volt).arg(amp), 2);
        // The wait needs the simulator to show the output on at exactly the requested voltage,
        // then two more polls. Only then does ReadMeasSnapshot give the new reading to callers
        // such as brokenUpRepliesJoined, which compare 5.0 and 0.5 at once.
        return f.WaitFor([&] { return f.sim.outputOn() && f.sim.voltageSet() == volt; }, SoonMs)
            && f.WaitPolls(2);
    }
    return true;
}

} // namespace

// Each private slot is a Qt Test function. A slot with the same name plus _data gives its rows,
// read back with QFETCH or compared with QTEST. Several tests set shared globals such as
// RecvTimeout or PollInterval after building the fixture and before the link starts.
class TestLinkWorker : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function. QTest::qWait processes events while it waits, so posted
    // events left by the previous test are handled before the next fixture is built.
    void init() { QTest::qWait(1); }

    // ---- golden transcripts -------------------------------------------------------

    void identification_data()
    {
        // The columns: the profile as int, the expected transcript, the main-window codes up to
        // the first 101, the comm log up to "Running ...", and the MaxPower value afterwards.
        QTest::addColumn<int>("profile");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<qint64>>("mainCodes");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<double>("maxPower");

        // A stopped sequencer reports its step only in the older form.
        const QList<qint64> codes = LegacyForms ? QList<qint64>{103, 112, 111, 110, 103, 101}
                                                : QList<qint64>{103, 112, 110, 103, 101};
        // The master/slave state as the simulator answers it in each dialect. It is logged joined
        // with the unit count and error, as in the row's sixth log line.
        const QString msState = LegacyForms ? "OFF" : "0,Off";
        // The warning reply in each dialect; only the -CP- row logs it, after "Warning: ".
        const QString warning = LegacyForms ? "0,\"No warning\"" : "0,None";
        // The catalogue as received: the manual's form ends with an empty line.
        const QString catalogue = LegacyForms ? "CHARGE;PULSE;TRIGGER;" : "CHARGE;PULSE;TRIGGER;;";
        // The plain row's PUD "Bench A B:yellow" also sets the bar colour (see barColourFromPud).
        // The expected MaxPower of 3300 is the Max_Pow the log line shows.
        QTest::newRow("plain with cards, master/slave card and sink")
            << int(SimProfile::Plain) << PlainIdentification << codes
            << QStringList{"Starting ...", "Connected ...",
                           "IDN: DELTA ELEKTRONIKA BV,SM15-100,210042,V2.3.1,ETH-V1.9", "PUD: Bench A B:yellow",
                           "MS;DIGIO;NONE;ISOCONTACTS;", msState + ";  Units: 1  M/S Error: 0", "PowerSink: 00000011",
                           "Max volt:15.000000 Max_Amp:100.000000 Neg_Amp:0.000000 Max_Pow:3300.000000 "
                           "Neg_Pow:0.000000",
                           catalogue, "Watchdog: 5000", "Running ..."}
            << 3300.0;
        // The codes hold one more 103 than the other rows, which matches the third "syst:err?" in
        // CpIdentification. The log has a Warning line and a NegativeSink line where the plain row
        // has card and PowerSink lines.
        QTest::newRow("-CP- unit") << int(SimProfile::Cp) << CpIdentification
                                   << (LegacyForms ? QList<qint64>{103, 103, 112, 111, 110, 103, 101}
                                                   : QList<qint64>{103, 103, 112, 110, 103, 101})
                                   << QStringList{"Starting ...", "Connected ...",
                                                  "IDN: DELTA ELEKTRONIKA BV,SM500-CP-90,210043,V3.1.2,ETH-V2.0",
                                                  "PUD: Bench C B:red", "Warning: " + warning,
                                                  "DIGIO;NONE;NONE;NONE;", "NegativeSink: 00000000",
                                                  "Max volt:500.000000 Max_Amp:90.000000 Neg_Amp:-90.000000 "
                                                  "Max_Pow:15000.000000 Neg_Pow:-15000.000000",
                                                  catalogue, "Watchdog: 5000", "Running ..."}
                                   << 15000.0;
        // The PSC rows share the plain rows' codes, yet their logs have no card, sink or catalogue
        // line, although "prog:cat?" is still queried.
        QTest::newRow("PSC-ETH") << int(SimProfile::PscEth) << PscIdentification << codes
                                 << QStringList{"Starting ...", "Connected ...",
                                                "IDN: DELTA ELEKTRONIKA BV,SM70-22,210044,V2.2,PSC-ETH",
                                                "PUD: Lab PSC",
                                                "Max volt:70.000000 Max_Amp:22.000000 Neg_Amp:0.000000 "
                                                "Max_Pow:1600.000000 Neg_Pow:0.000000",
                                                "Watchdog: 5000", "Running ..."}
                                 << 1600.0;
        // Same transcript as PSC-ETH; the row's model reports 300 W maximum power.
        QTest::newRow("PSC-ETH P300") << int(SimProfile::PscEthP300) << PscIdentification << codes
                                      << QStringList{"Starting ...", "Connected ...",
                                                     "IDN: DELTA ELEKTRONIKA BV,SM60-5,210045,V2.2,PSC-ETH P300",
                                                     "PUD: Lab P300",
                                                     "Max volt:60.000000 Max_Amp:5.000000 Neg_Amp:0.000000 "
                                                     "Max_Pow:300.000000 Neg_Pow:0.000000",
                                                     "Watchdog: 5000", "Running ..."}
                                      << 300.0;
    }
    void identification()
    {
        QFETCH(int, profile);
        QFETCH(QStringList, log);
        LinkFixture f{SimProfile(profile)};
        f.Connect();
        QVERIFY(f.WaitIdentified());
        QVERIFY(f.WaitPolls(1));
        // The identification part of the transcript must equal the row's list line for line.
        QTEST(f.IdentificationLines(), "lines");
        QList<qint64> codes = f.main.codes();
        // Keeps the codes through the first 101. If 101 never came, indexOf gives -1, mid(0, 0) is
        // empty, and the comparison fails instead of reading past the list.
        QTEST(codes.mid(0, codes.indexOf(101) + 1), "mainCodes");
        // The log is compared only up to "Running ..."; the address line that follows is checked
        // on its own below.
        QCOMPARE(LogUpTo(f.comm.log, "Running ..."), log);
        // value() gives an empty string when the log ends at "Running ...", so a missing address
        // line fails the comparison rather than reading out of range.
        QCOMPARE(f.comm.log.value(log.size()), QStringLiteral("PSU address: 127.0.0.1:%1").arg(f.sim.port()));
        QVERIFY(LinkReady);
        QTEST(MaxPower.load(), "maxPower");
        QVERIFY(f.sim.remote());
        QVERIFY(f.sim.watchdogArmed());
        // Comm code 124 comes once for the -CP- row and never for the others.
        QCOMPARE(f.comm.count(124), profile == int(SimProfile::Cp) ? 1 : 0);
    }

    // The options are set after the fixture is built and before Connect, so this link's
    // identification sees them.
    void identificationOptions()
    {
        LinkFixture f;
        // With this set, the expected transcript starts with "*rst" before "*IDN?".
        ResetOnConnect = true;
        InitStrings[0].set("sour:volt 1.5;sour:volt?");
        InitStrings[3].set("*rst;syst:err?");
        BarColour = 0;
        OptionBarColour = 0x00ff00;
        OptionBarColourSet = true;
        f.Connect();
        QVERIFY(f.WaitIdentified());
        QStringList expected = PlainIdentification;
        // Both init strings go in just before "prog:cat?". The second insert at the same index
        // lands ahead of the first, giving "sour:volt 1.5;sour:volt?", "*rst;syst:err?",
        // "prog:cat?", which is the order of InitStrings index 0 then 3.
        expected.prepend("*rst");
        const int at = expected.indexOf("prog:cat?");
        expected.insert(at, "*rst;syst:err?");
        expected.insert(at, "sour:volt 1.5;sour:volt?");
        QVERIFY(f.WaitPolls(1));
        QCOMPARE(f.IdentificationLines(), expected);
        // The reply to the init string's "sour:volt?" is logged; "1.500" is the simulator's answer
        // after setting 1.5 V.
        QVERIFY(f.LogHas("1.500"));
        // The reply of "*rst;syst:err?" appears verbatim as a log line.
        QVERIFY(f.comm.log.contains("0,\"No error\""));
        QCOMPARE(BarColour.load(), 0x00ff00);   // "-b" wins over the PUD colour
        QVERIFY(BarColourSet);
    }

    // Checks the globals that identification of the plain profile fills in from the unit's
    // replies.
    void barColourFromPud()
    {
        LinkFixture f;
        f.Connect();
        QVERIFY(f.WaitIdentified());
        // The colour comes from the "B:yellow" part of the PUD reply, since no option colour was
        // set here.
        QCOMPARE(BarColour.load(), ColourFromName("yellow"));
        QVERIFY(BarColourSet);
        // The PUD is kept without its "B:" part, trailing space included.
        QCOMPARE(PsuPud.get(), QStringLiteral("Bench A "));
        QCOMPARE(PsuSerialNumber.load(), 210042);
        QCOMPARE(InterfaceCards.get(), QStringLiteral("MS;DIGIO;NONE;ISOCONTACTS;"));
        // The semicolon catalogue becomes one name per line. The manual's form, with its trailing
        // empty entry, yields the same text, so the empty entry adds no line.
        QCOMPARE(SequenceList.get(), QStringLiteral("CHARGE\nPULSE\nTRIGGER\n"));
        QCOMPARE(DioSlot.load(), 2);
        QCOMPARE(IcoSlot.load(), 4);
        // "PowerSink: 00000011" in the plain row's log, read as binary, is 3.
        QCOMPARE(SinkStatus.load(), 3);
        QCOMPARE(SequencerState.load(), 1);
    }

    // Each row gives the profile, whether the sequence is stopped at disconnect, and the lines
    // expected after the last poll.
    void orderlyEnd_data()
    {
        QTest::addColumn<int>("profile");
        QTest::addColumn<bool>("stopSequence");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("plain") << int(SimProfile::Plain) << false << QStringList{"SYST:COM:WAT STOP", EndLine};
        QTest::newRow("-CP- returns the power loop too")
            << int(SimProfile::Cp) << false << QStringList{"SYST:COM:WAT STOP", CpEndLine};
        QTest::newRow("stop the sequence first")
            << int(SimProfile::Plain) << true << QStringList{"prog:sel:sta stop", "SYST:COM:WAT STOP", EndLine};
    }
    void orderlyEnd()
    {
        QFETCH(int, profile);
        QFETCH(bool, stopSequence);
        QFETCH(QStringList, lines);
        LinkFixture f{SimProfile(profile)};
        // Set before the link starts; the third row expects "prog:sel:sta stop" as the first end
        // line.
        StopSequenceAtDisconnect = stopSequence;
        QVERIFY(Running(f, 5));
        // Only lines after this point are examined, so identification and earlier polls do not
        // count.
        const int polls = f.sim.transcript().size();
        QVERIFY(f.Disconnect());
        const QStringList after = f.sim.transcript().mid(polls);
        int firstEndLine = 0;
        // Polls already sent when the end began are skipped. A poll that came between the end
        // lines would fail the comparison below.
        while (firstEndLine < after.size() && after[firstEndLine].startsWith(PlainPollPrefix))
            ++firstEndLine;
        QCOMPARE(after.mid(firstEndLine), lines);
        // The log closes with "Ending..." and the reply of the final "syst:err?".
        QCOMPARE(f.comm.log.mid(f.comm.log.size() - 2), (QStringList{"Ending...", "0\t0,\"No error\""}));
        // Code 105 reaches the main window asynchronously after Disconnect returns, so it is
        // waited for.
        QVERIFY(f.WaitFor([&] { return f.main.has(105); }, SoonMs));
        QVERIFY(!LinkReady);
        QVERIFY(!f.sim.outputOn());
        QVERIFY(!f.sim.remote());
        QVERIFY(!f.sim.watchdogArmed());
        // Comm code 3 comes once in every abnormalEnd row; an orderly end must not send it.
        QVERIFY(!f.comm.has(3));
    }

    // ---- abnormal ends -------------------------------------------------------------

    void abnormalEnd_data()
    {
        // Each row gives the profile, the transcript the simulator receives, the final log line,
        // and whether code 101 reached the main window.
        QTest::addColumn<int>("profile");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("lastLog");
        QTest::addColumn<bool>("identified");
        // A refused connection sends nothing, so the transcript is empty.
        QTest::newRow("refused") << int(SimProfile::Refused) << QStringList{}
                                 << "Connection error:111 Connection refused. Connection closed!" << false;
        // The silent unit gets only "*IDN?" before the receive time-out ends the link.
        QTest::newRow("silent") << int(SimProfile::Silent) << QStringList{"*IDN?"}
                                << "No data received .... Connection closed!" << false;
        QTest::newRow("not a Delta") << int(SimProfile::NonDelta) << QStringList{"*IDN?"}
                                     << "No Delta PSU, exiting .... Connection closed!" << false;
        // The slave unit is identified in full (101 comes) and then ended.
        QTest::newRow("slave") << int(SimProfile::Slave) << SlaveIdentification
                               << "Ending due Slave .... Connection closed!" << true;
    }
    void abnormalEnd()
    {
        QFETCH(int, profile);
        QFETCH(QString, lastLog);
        QFETCH(bool, identified);
        LinkFixture f{SimProfile(profile)};
        // Set before Connect, so the first receive already uses the short time-out.
        if (SimProfile(profile) == SimProfile::Silent)
            RecvTimeout = ShortRecvTimeoutMs;   // its end comes with the first time-out
        f.Connect();
        QVERIFY(f.WaitAllEnded());   // LinkCommand 3 made the stand-in window end it
        // The transcript must match the row exactly, so nothing is sent after the abnormal end,
        // not even the end lines.
        QTEST(f.sim.transcript(), "lines");
        QCOMPARE(f.comm.log.last(), lastLog);
        QCOMPARE(f.comm.count(3), 1);
        // Code 101 reaches the main window exactly when the row says the unit was identified.
        QCOMPARE(f.main.has(101), identified);
        // An abnormal end never posts code 105 here; orderlyEnd and connectionResetEndsLink see it
        // instead.
        QVERIFY(!f.main.has(105));
        QVERIFY(!LinkReady);
    }

    void slaveAcceptedWithShift()
    {
        LinkFixture f{SimProfile::Slave};
        // Set before Connect; with it the slave row's end is not taken. The link keeps polling,
        // without LinkReady and without code 3.
        ShiftDown = true;
        f.Connect();
        QVERIFY(f.WaitIdentified());
        QVERIFY(f.WaitPolls(2));
        QVERIFY(!LinkReady);
        QVERIFY(!f.sim.remote());   // a slave is never put into remote mode
        QCOMPARE(f.IdentificationLines(), SlaveIdentification);
        QVERIFY(!f.comm.has(3));
    }

    // ---- faults of the wire ------------------------------------------------------------

    void brokenUpRepliesJoined_data()
    {
        // Columns: the number of pieces each reply is written in, and whether lines end in CR LF.
        QTest::addColumn<int>("split");
        QTest::addColumn<bool>("crlf");
        QTest::newRow("three pieces") << 3 << false;
        QTest::newRow("CR LF") << 0 << true;
        QTest::newRow("pieces and CR LF") << 4 << true;
    }
    // All values must come out as with whole replies, so the pieces are joined before any parsing.
    void brokenUpRepliesJoined()
    {
        QFETCH(int, split);
        QFETCH(bool, crlf);
        SimFaults faults;
        faults.splitReplies = split;
        faults.crlf = crlf;
        LinkFixture f{SimProfile::Plain, faults};
        QVERIFY(Running(f, 5));
        QCOMPARE(MaxVoltage.load(), 15.0);
        QCOMPARE(MaxCurrent.load(), 100.0);
        QCOMPARE(PsuIdn.get(), QStringLiteral("DELTA ELEKTRONIKA BV,SM15-100,210042,V2.3.1,ETH-V1.9"));
        QCOMPARE(InterfaceCards.get(), QStringLiteral("MS;DIGIO;NONE;ISOCONTACTS;"));
        QCOMPARE(SequenceList.get(), QStringLiteral("CHARGE\nPULSE\nTRIGGER\n"));
        QCOMPARE(ReadMeasSnapshot().MeasVoltage, 5.0);
        QCOMPARE(ReadMeasSnapshot().MeasCurrent, 0.5);
        QVERIFY(!f.main.has(4));   // no receive ran out of time
        // The query is sent only once, so a reply in pieces is read to its end, not asked for
        // again.
        QCOMPARE(f.sim.transcript().count("sour:volt:max?"), 1);
    }

    void lateReplyDiscardedNotShifted()
    {
        // The reply to "sour:volt:max?" comes 1.5 s late, after the receive gave up.
        SimFaults slow;
        // 1500 ms exceeds the 1000 ms short receive time-out set below, so the receive gives up
        // before the answer comes.
        slow.delayMs = 1500;
        // Only this query is delayed. Its late "15" then arrives while the next query's answer is
        // awaited, and must be dropped.
        slow.delayOnlyFor = QStringLiteral("sour:volt:max?");
        LinkFixture f{SimProfile::Plain, slow};
        RecvTimeout = ShortRecvTimeoutMs;
        f.Connect();
        QVERIFY(f.WaitIdentified());
        // With no reply in time, MaxVoltage keeps 1.0.
        QCOMPARE(MaxVoltage.load(), 1.0);     // no reply in time: the default
        QCOMPARE(MaxCurrent.load(), 100.0);   // not the late 15 V
        // The limit query comes later in the transcript; 15 shows it got its own answer, not one
        // shifted by the dropped reply.
        QCOMPARE(LimitVoltage.load(), 15.0);
        // Two code-4 notices: 1 for the time-out of the delayed query, then 0 once replies came in
        // time again, as in lateReplyDoesNotBringTwoPollsTogether.
        QCOMPARE(f.main.lParamsOf(4), (QList<qint64>{1, 0}));
        QVERIFY(f.WaitPolls(1));
        QCOMPARE(f.IdentificationLines(), PlainIdentification);
    }

    // A unit slow between the lines of one reply: the answers that come after
    // a short pause are the rest of that reply, never the start of the
    // next poll's, which would put a status word into the voltage.
    void slowLinesNotShiftedIntoTheNextPoll()
    {
        LinkFixture f{SimProfile::Plain};
        QVERIFY(Running(f, 5));
        SimFaults slow;
        // Each answer is written as its own line, 40 ms after the one before, from the next poll
        // onward.
        slow.dialect.joinedReplies = false;
        slow.dialect.lineGapMs = 40;
        f.sim.setFaults(slow);
        QVERIFY(f.WaitPolls(2));
        for (int k = 0; k < 20; ++k) {
            QVERIFY(f.WaitPolls(1));
            const MeasSnapshot s = ReadMeasSnapshot();
            // A poll may lose its reading (NoValue) but must never take a number from another
            // answer. A status word in place of the voltage would fail here.
            QVERIFY2(s.MeasVoltage == 5.0 || s.MeasVoltage == double(NoValue), qPrintable(QString::number(s.MeasVoltage)));
            QVERIFY2(s.MeasCurrent == 0.5 || s.MeasCurrent == double(NoValue), qPrintable(QString::number(s.MeasCurrent)));
        }
        // Back to a prompt unit: whole replies again.
        f.sim.setFaults(SimFaults());
        // Three polls after the prompt faults return, the full reading must be back.
        QVERIFY(f.WaitPolls(3));
        QCOMPARE(ReadMeasSnapshot().MeasVoltage, 5.0);
        QCOMPARE(ReadMeasSnapshot().MeasCurrent, 0.5);
    }

    void connectionResetEndsLink()
    {
        SimFaults faults;
        // 26 identification lines plus 4 gives a reset after 30 lines.
        faults.resetAfter = PlainIdentification.size() + 4;
        LinkFixture f{SimProfile::Plain, faults};
        f.Connect();
        QVERIFY(f.WaitIdentified());
        QVERIFY(f.WaitAllEnded());
        QCOMPARE(f.comm.log.last(), QStringLiteral("Recv error: 104\tConnection reset by peer. Connection closed!"));
        QCOMPARE(f.comm.count(3), 1);
        // Exactly 30 lines: after the reset nothing goes out, not even the watchdog stop or the
        // end line.
        QCOMPARE(f.sim.transcript().size(), faults.resetAfter);   // nothing sent after the reset
        QVERIFY(!LinkReady);
        // The windows hear of the end as after an orderly one, once.
        QCOMPARE(f.main.count(105), 1);
    }

    void answersOnOneLineOrSeveral_data()
    {
        // dialect names a simulator reply form given to SimDialect::fromName; split and crlf work
        // as in brokenUpRepliesJoined.
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<int>("split");
        QTest::addColumn<bool>("crlf");
        QTest::newRow("one joined line") << "joined" << 0 << false;
        QTest::newRow("a line per answer") << "manual" << 0 << false;
        QTest::newRow("a line per answer, each its own write") << "lines-split" << 0 << false;
        QTest::newRow("lines in pieces with CR LF") << "manual" << 3 << true;
    }
    void answersOnOneLineOrSeveral()
    {
        QFETCH(QString, dialect);
        QFETCH(int, split);
        QFETCH(bool, crlf);
        SimFaults faults;
        faults.dialect = SimDialect::fromName(dialect);
        faults.splitReplies = split;
        faults.crlf = crlf;
        LinkFixture f{SimProfile::Plain, faults};
        // Set before the link starts; the poll must bring the same 0x21 back in DioInputs.
        f.sim.setDioInputs(0x21);
        QVERIFY(Running(f, 5));
        QVERIFY(f.WaitPolls(3));
        const MeasSnapshot s = ReadMeasSnapshot();
        QCOMPARE(s.MeasVoltage, 5.0);
        QCOMPARE(s.MeasCurrent, 0.5);
        // The status word the poll stores must equal the simulator's own.
        QCOMPARE(s.StatusA, f.sim.statusA());
        QCOMPARE(s.WatchdogValue, 5000);
        QCOMPARE(DioInputs.load(), 0x21);
        // No log line may report a reply that could not be parsed.
        QVERIFY(!f.LogHas("Error: ["));
        QVERIFY(!f.main.has(4));   // no receive ran out of time

        // The output check reads its two answers the same way.
        MeasDelay = 10;
        // With 5 V set and the bounds 4.9 to 5.1, the check must pass with 122 however the two
        // answers arrive.
        SetVolt = 5;
        SetAMP = 1;
        CheckVOLT = true;
        VoltMIN = 4.9;
        VoltMAX = 5.1;
        PutLinkRequest(LinkReq::OutputCheck, QString(), NoBuilder);
        QVERIFY(f.WaitFor([&] { return f.main.has(122) || f.main.has(123); }, SoonMs));
        QVERIFY(f.main.has(122));
        QVERIFY(f.LogHas("Output_check>  Volt: 5.000000    Curr: 0.500000"));
        CheckVOLT = false;

        // Polls keep their pace: no answer is waited for beyond the line's own.
        // With the fixture's long time-out, six polls that each waited it out would take a minute.
        const int before = f.main.count(102);
        // Six new 102 notices within 30 s. A poll that waited out the fixture's long receive
        // time-out each time would miss this.
        QVERIFY2(f.WaitFor([&] { return f.main.count(102) - before >= 6; }, 30000),
                 qPrintable(QString::number(f.main.count(102) - before)));
    }

    void unknownQueryTimesOutWithoutBlame()
    {
        // The NoSink unit does not answer "syst:pow present?", as the log lines below show.
        LinkFixture f{SimProfile::NoSink};
        RecvTimeout = ShortRecvTimeoutMs;
        f.Connect();
        QVERIFY(f.WaitIdentified());
        QVERIFY(LinkReady);
        // With no answer, SinkStatus stays 0.
        QCOMPARE(SinkStatus.load(), 0);
        QCOMPARE(LimitVoltage.load(), 15.0);   // the next answer is its own, not shifted
        QCOMPARE(MaxCurrent.load(), 100.0);
        QVERIFY(f.LogHas("No reply within 1000 ms to: syst:pow present?"));
        // The unit's -113 error is read with the next "syst:err?" and reported against the query
        // that had no answer.
        QVERIFY(f.LogHas("No reply to: syst:pow present?; PSU ERROR: -113,"));
        // Its queued error is not reported against a later command.
        QCOMPARE(f.comm.log.filter("PSU ERROR: ").size(), 1);
        // Both "No reply" lines name the query, so it occurs twice in their joined text.
        QVERIFY(f.comm.log.filter("No reply").join('\n').count("syst:pow present?") == 2);
        QVERIFY(f.WaitPolls(2));
        // Every 103 notice carries 0: once the -113 was taken, each later "syst:err?" found no
        // error.
        for (const qint64 code : f.main.lParamsOf(103))
            QCOMPARE(code, qint64(0));
    }

    // A unit that does not answer one query of the poll line: each poll waits
    // the time-out for the answer, and the log says so once per link.
    void pollReplyLackingAnAnswerSaidOncePerLink()
    {
        SimFaults faults;
        // The simulator does not answer this query. The poll then gets 6 of its 7 answers, as the
        // expected message says.
        faults.unknownCommand = QStringLiteral("stat:reg:b?");
        LinkFixture f{SimProfile::Plain, faults};
        RecvTimeout = ShortRecvTimeoutMs;
        const QString said = QStringLiteral("The PSU's reply to the poll lacks answers (6 of 7): each poll waits the "
                                            "receive time-out (1000 ms) for them: ")
            + CardsPoll;
        // Two links on one fixture. comm is never cleared, so the message count equals the link
        // number: once per link, not once per poll.
        for (int link = 1; link <= 2; ++link) {
            // Only main is cleared, so the comm log builds up across both links.
            f.main.clear();
            f.Connect();
            QVERIFY(f.WaitIdentified());
            QVERIFY(f.WaitPolls(3));
            QCOMPARE(f.comm.log.join('\n').count(said), link);
            QCOMPARE(f.comm.log.filter(QStringLiteral("lacks answers")).size(), link);
            QVERIFY(f.Disconnect());
        }
    }

    void lateReplyDoesNotBringTwoPollsTogether()
    {
        LinkFixture f;
        RecvTimeout = ShortRecvTimeoutMs;
        QVERIFY(Running(f));
        QVERIFY(f.WaitPolls(3));
        f.sim.clearTranscript();
        SimFaults slow;
        // 1400 ms exceeds the 1000 ms short time-out, so one poll's reply comes after the receive
        // gave up.
        slow.delayMs = 1400;   // one poll's reply comes after the time-out
        f.sim.setFaults(slow);
        // Waits until a poll was sent under the slow faults, then restores prompt replies for the
        // polls that follow.
        QVERIFY(f.sim.waitForLine(PlainPollPrefix, SoonMs));
        f.sim.setFaults(SimFaults());
        // At least two code-4 notices: the time-out, then the good reply after it.
        QVERIFY(f.WaitFor([&] { return f.main.count(4) >= 2; }, SoonMs));   // out of time, then good again
        QVERIFY(f.WaitPolls(4));
        // Polls the simulator took in one read came together as far as it can
        // tell: a busy machine may leave a paced pair unread that long.
        const auto timed = f.sim.timedTranscript();
        // transcriptReads gives, per transcript line, the read it came in; timedTranscript pairs
        // each line with its time in ms.
        const auto reads = f.sim.transcriptReads();
        QList<qint64> polls;
        QList<quint64> pollReads;
        // Collects the time and read of each poll line, stopping at the shorter of the two lists.
        for (int i = 0; i < timed.size() && i < reads.size(); ++i) {
            if (timed.at(i).second.startsWith(PlainPollPrefix)) {
                polls << timed.at(i).first;
                pollReads << reads.at(i);
            }
        }
        QVERIFY(polls.size() >= 4);
        for (int i = 1; i < polls.size(); ++i) {
            // Polls the simulator took in one read are not timed against each other.
            if (pollReads.at(i) == pollReads.at(i - 1))
                continue;
            // Polls from different reads must be at least 40 ms apart. Example: polls at 100 and
            // 130 ms in separate reads fail, while the same pair in one read is skipped.
            QVERIFY2(polls.at(i) - polls.at(i - 1) >= 40,
                     qPrintable(QStringLiteral("poll %1 followed %2 ms after the one before").arg(i).arg(
                         polls.at(i) - polls.at(i - 1))));
        }
    }

    void hostileUnit_data()
    {
        // The rows, with their mode and keepsPolling columns, come from AddHostileUnitRows.
        AddHostileUnitRows();
    }
    void hostileUnit()
    {
        QFETCH(SimHostile, mode);
        QFETCH(bool, keepsPolling);
        SimFaults faults;
        faults.hostile = mode;
        // The hostile replies start after 28 lines: the 26 identification lines and two more.
        faults.hostileAfter = PlainIdentification.size() + 2;
        LinkFixture f{SimProfile::Plain, faults};
        RecvTimeout = ShortRecvTimeoutMs;   // a bad reply may take the time-out
        f.Connect();
        QVERIFY(f.WaitIdentified());
        if (keepsPolling) {
            // filter matches lines that contain the prefix anywhere, so card polls count too.
            const auto polls = [&f] { return f.sim.transcript().filter(PlainPollPrefix).size(); };
            QVERIFY(f.WaitFor([&] { return polls() >= 5; }, SoonMs));
            // Bad replies keep the poll's pace.
            const int before = polls();
            QTest::qWait(1000);
            // At most 20 polls in one second: bad replies must not make the worker poll faster.
            QVERIFY2(polls() - before <= 20, qPrintable(QString::number(polls() - before)));
            QVERIFY(f.worker);
            QVERIFY(!f.comm.has(3));
            // Reading until the unit is quiet comes to an end with a unit that never is.
            PutLinkRequest(LinkReq::ReadUntilQuiet, QString(), NoBuilder);
            QVERIFY(f.WaitFor([&] { return f.LogHas("read end"); }, SoonMs));
            const int after = polls();
            // Polling resumes afterwards: two more poll lines arrive.
            QVERIFY(f.WaitFor([&] { return polls() >= after + 2; }, SoonMs));
            // The end reaches the unit in good time.
            QVERIFY(f.Disconnect(8000));
            const QStringList last = f.sim.transcript().mid(f.sim.transcript().size() - 2);
            QVERIFY2(last == (QStringList{"SYST:COM:WAT STOP", EndLine}), qPrintable(last.join(" | ").left(300)));
        } else {
            QVERIFY(f.WaitAllEnded());
            QCOMPARE(f.comm.count(3), 1);
            QCOMPARE(f.main.count(105), 1);
            QVERIFY(f.comm.log.last().endsWith(". Connection closed!"));
        }
        // What the unit sent shows in short, whatever its size.
        for (const QString &l : f.comm.log)
            QVERIFY2(l.size() < 400, qPrintable(l.left(100)));
        // These two modes must produce the log line for a reply over 65536 bytes.
        if (mode == SimHostile::HugeLines || mode == SimHostile::Flood)
            QVERIFY(f.LogHas("Bad reply, longer than 65536 bytes: ["));
    }

    void deviceErrorsReported()
    {
        SimFaults faults;
        // The simulator's first "syst:err?" answer is this error, so identification reports it.
        faults.errorQueue = QStringList{"-100,\"Command error\""};
        LinkFixture f{SimProfile::Plain, faults};
        f.Connect();
        QVERIFY(f.WaitIdentified());
        QVERIFY(f.comm.log.contains("PSU ERROR: -100,\"Command error\""));
        // The two 103 notices of identification: -100 from the first "syst:err?", 0 from the
        // second.
        QCOMPARE(f.main.lParamsOf(103), (QList<qint64>{-100, 0}));
        f.main.clear();
        // A voltage far beyond the unit's 15 V maximum; the check that follows must report a
        // negative code.
        PutLinkRequest(LinkReq::SendAndCheck, "sour:volt 99999", 2);
        QVERIFY(f.WaitFor([&] { return f.main.has(103); }, SoonMs));
        QVERIFY(f.main.lParamsOf(103).first() < 0);
        QVERIFY(f.LogHas("PSU ERROR: "));
    }

    // ---- the poll ---------------------------------------------------------------------

    void unparsedReadingsNotCounted_data()
    {
        // Columns: the simulator sends garbled numbers, or NaN, or neither.
        QTest::addColumn<bool>("garbled");
        QTest::addColumn<bool>("nan");
        QTest::newRow("clean") << false << false;
        QTest::newRow("garbled") << true << false;
        QTest::newRow("nan") << false << true;
    }
    void unparsedReadingsNotCounted()
    {
        QFETCH(bool, garbled);
        QFETCH(bool, nan);
        LinkFixture f;
        // A 25 ms poll interval, set before the link starts, so the four polls below come quickly.
        PollInterval = 25;
        QVERIFY(Running(f, 5));
        SimFaults faults;
        faults.garbledNumbers = garbled;
        faults.nanNumbers = nan;
        f.sim.setFaults(faults);
        QVERIFY(f.WaitPolls(2));
        f.main.clear();
        // Energies are cleared after main is, so energy counted after the faults begins at 0.
        PutLinkRequest(LinkReq::ClearEnergy, QString(), NoBuilder);
        QVERIFY(f.WaitPolls(4));
        // GraphLock keeps the sample count and the newest sample consistent. It is released before
        // ReadMeasSnapshot.
        QMutexLocker gl(&GraphLock);
        const qint64 samples = GraphCount;
        const double graphVoltage = GraphBuffer[0].Voltage;
        gl.unlock();
        const MeasSnapshot s = ReadMeasSnapshot();
        const bool bad = garbled || nan;
        if (bad) {
            // A reading that cannot be parsed becomes NoValue and adds no energy after the clear.
            QCOMPARE(s.MeasVoltage, double(NoValue));
            QCOMPARE(s.MeasCurrent, double(NoValue));
            QCOMPARE(s.EnergyWhPos, 0.0);
            QCOMPARE(s.EnergyAhPos, 0.0);
            QCOMPARE(s.EnergyWhNeg, 0.0);
            // Code 4096 comes and code 600 never does when the readings are bad; clean readings
            // give the opposite.
            QVERIFY(f.main.has(4096));
            QVERIFY(!f.main.has(600));
            QVERIFY(f.LogHas("0\tVoltage Error: [5000;"));
            QVERIFY(f.LogHas("0\tCurrent Error: [5000;"));
            // 2.5 W is 5 V times 0.5 A from before the faults; the bad readings leave the peak
            // alone.
            QVERIFY(qAbs(s.PowerPeak - 2.5) < 0.3);   // the last good peak, decayed by nothing
            // The newest graph sample is still a good 5 V one, since bad readings add none.
            QCOMPARE(graphVoltage, 5.0);
            QVERIFY(samples > 0);
        } else {
            QCOMPARE(s.MeasVoltage, 5.0);
            QVERIFY(s.EnergyWhPos > 0);
            QVERIFY(!f.main.has(4096));
            QVERIFY(f.main.has(600));
        }
    }

    void integration_data()
    {
        // With an 8 V counter-voltage against 5 V, the simulator's current runs backwards at -0.3
        // A.
        QTest::addColumn<double>("emf");
        QTest::addColumn<double>("volt");
        QTest::addColumn<double>("current");
        QTest::newRow("load draws") << 0.0 << 5.0 << 0.5;
        QTest::newRow("battery pushes back") << 8.0 << 5.0 << -0.3;
    }
    void integration()
    {
        QFETCH(double, emf);
        QFETCH(double, volt);
        QFETCH(double, current);
        LinkFixture f;
        PollInterval = 25;
        // Set before Running, so every poll after the clear sees the same load.
        f.sim.setLoadEmf(emf);
        // Every poll's time lies between the start of the link and the reading.
        QElapsedTimer t;
        t.start();
        QVERIFY(Running(f, 5));
        PutLinkRequest(LinkReq::ClearEnergy, QString(), NoBuilder);
        QVERIFY(f.WaitPolls(10));
        const MeasSnapshot s = ReadMeasSnapshot();
        const qint64 window = t.elapsed();
        QCOMPARE(s.MeasVoltage, volt);
        QCOMPARE(s.MeasCurrent, current);
        // The sign of the current picks the positive or negative totals; the other ampere-hour
        // total must stay 0.
        const double ah = current > 0 ? s.EnergyAhPos : s.EnergyAhNeg;
        const double wh = current > 0 ? s.EnergyWhPos : s.EnergyWhNeg;
        QCOMPARE(current > 0 ? s.EnergyAhNeg : s.EnergyAhPos, 0.0);
        // Every poll has the same voltage, so watt-hours over ampere-hours give it back exactly.
        QVERIFY(qAbs(wh / ah - volt) < 1e-9);                // same voltage every poll
        // The hours summed: at least one poll's time, at most the time the link ran.
        const double ms = ah / current * 3.6e6;
        QVERIFY2(ms >= PollInterval && ms <= 1.001 * window,
                 qPrintable(QStringLiteral("%1 ms in %2 ms").arg(ms).arg(window)));
        // The peak is the absolute power: 2.5 W for the load row, 1.5 W for the battery row.
        QVERIFY(qAbs(s.PowerPeak - qAbs(volt * current)) < 1e-9);
        // The polled watchdog value lies in (0, 5000], the time-out set in identification.
        QVERIFY(s.WatchdogValue > 0 && s.WatchdogValue <= 5000);
    }

    void outputBitOfP300_data()
    {
        QTest::addColumn<bool>("requested");
        QTest::newRow("output requested") << true;
        QTest::newRow("output not requested") << false;
    }
    void outputBitOfP300()
    {
        QFETCH(bool, requested);
        LinkFixture f{SimProfile::PscEthP300};
        // Set before the link starts, so every poll's snapshot holds it.
        OutputRequested = requested;
        QVERIFY(Running(f));
        QVERIFY(f.WaitPolls(1));
        // The snapshot's bit 0x2000 follows OutputRequested, while the simulator's own status
        // never has it, so the bit is set by the worker.
        QCOMPARE((ReadMeasSnapshot().StatusA & 0x2000) != 0, requested);
        QCOMPARE(f.sim.statusA() & 0x2000, 0);
    }

    void graphSamples_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("one sample per poll") << false;
        QTest::newRow("paused: none") << true;
    }
    void graphSamples()
    {
        QFETCH(bool, paused);
        LinkFixture f;
        PollInterval = 25;
        // NowDateTime counts in days, as the millisecond margin below shows.
        const double linkStart = NowDateTime();
        QVERIFY(Running(f, 5));
        // Set after the link runs, so only the polls counted below are affected.
        GraphPaused = paused;
        QVERIFY(f.WaitPolls(1));
        f.main.clear();
        QMutexLocker l(&GraphLock);
        // The count before the five polls, read under the lock.
        const qint64 before = GraphCount;
        l.unlock();
        QVERIFY(f.WaitPolls(5));
        l.relock();
        const qint64 added = GraphCount - before;
        const GraphSample newest = GraphBuffer[0];
        l.unlock();
        const int polls = f.main.count(102);
        // The sample count and the 600 notices each match the 102 count, within one for a poll
        // under way at either end.
        QVERIFY(qAbs(added - (paused ? 0 : polls)) <= 1);
        QVERIFY(qAbs(f.main.count(600) - (paused ? 0 : polls)) <= 1);
        if (!paused) {
            QCOMPARE(newest.Voltage, 5.0);
            QCOMPARE(newest.Current, 0.5);
            QCOMPARE(newest.Power, 2.5);
            // Resistance 10 ohms is 5 V over 0.5 A; power is 2.5 W.
            QCOMPARE(newest.Resistance, 10.0);
            // Taken while the link ran; a millisecond allows for the clocks' rounding.
            const double ms = 0.001 / 86400;
            QVERIFY2(newest.Time >= linkStart - ms && newest.Time <= NowDateTime() + ms,
                     qPrintable(QString::number((NowDateTime() - newest.Time) * 86400.0)));
        }
    }

    void secondsClockFollowsProgram()
    {
        LinkFixture f;
        QVERIFY(Running(f));
        // With the flag set, the program clock must pass 100 within SoonMs.
        SecondsCounter = 100;
        ProgramRunning = true;
        QVERIFY(f.WaitFor([] { return ReadMeasSnapshot().ProgramClock >= 101; }, SoonMs));
        ProgramRunning = false;
        // The worker takes the flag with a poll's snapshot, and may count a
        // second until then. Poll notices already waiting here were made
        // before: once the unit has a second poll line since, the first one's
        // snapshot has taken the flag.
        const auto polls = [&f] { return f.sim.transcript().filter(PlainPollPrefix).size(); };
        const int before = polls();
        QVERIFY(f.WaitFor([&] { return polls() >= before + 2; }, SoonMs));
        const qint32 stopped = SecondsCounter;
        // Over a second later the counter and the snapshot's clock must still hold the stopped
        // value.
        QTest::qWait(1300);
        QCOMPARE(SecondsCounter.load(), stopped);
        QCOMPARE(ReadMeasSnapshot().ProgramClock, stopped);
    }

    void manualMeasureOnePollPerRequest()
    {
        LinkFixture f;
        QVERIFY(Running(f));
        ManualMeasure = true;
        // With ManualMeasure on, no poll starts by itself once the one under way has ended.
        LinkMailbox = LinkReq::Idle;   // as the window does
        // The poll under way then ends with its notice, however late.
        const auto answered = [&f] { return f.main.count(102) == f.sim.transcript().filter(PlainPollPrefix).size(); };
        QVERIFY(f.WaitFor(answered, 20000));
        // Checked again after 150 ms, in case a poll started at the first check.
        QTest::qWait(150);
        QVERIFY(f.WaitFor(answered, 20000));
        const int lines = f.sim.transcript().size();
        f.main.clear();
        // 400 ms with no new line and no notice shows that no poll started.
        QTest::qWait(400);
        QCOMPARE(f.sim.transcript().size(), lines);
        QCOMPARE(f.main.count(102), 0);
        // One request brings one poll line, CardsPoll, and exactly one notice, even right after
        // the last poll.
        PutLinkRequest(LinkReq::Poll, QString(), 1);   // asked right after the last poll: still made
        QVERIFY(f.WaitPolls(1));
        QTest::qWait(300);
        QCOMPARE(f.main.count(102), 1);
        QCOMPARE(f.sim.transcript().mid(lines), QStringList{CardsPoll});
    }

    // ---- requests the worker builds ------------------------------------------------

    void pulseTrain()
    {
        LinkFixture f;
        QVERIFY(Running(f));
        PutLinkRequest(LinkReq::Pulses, QString(), NoBuilder);
        // 26 "outp 0" lines mark the end of the train.
        QVERIFY(f.WaitFor([&] { return f.sim.transcript().count("outp 0") == 26; }, SoonMs));
        // Lines from the first "outp 1" on must alternate on and off for 52 lines, 26 pairs,
        // starting with on.
        const QStringList lines = f.LinesFrom("outp 1");
        QVERIFY(lines.size() >= 52);
        for (int i = 0; i < 52; ++i)
            QCOMPARE(lines[i], i % 2 ? QStringLiteral("outp 0") : QStringLiteral("outp 1"));
        // The train leaves the output off.
        QVERIFY(!f.sim.outputOn());
    }

    void sequencer()
    {
        // action is written to LinkSeqState; lines are the non-poll lines expected; state is the
        // 110 parameter and SequencerState; seqWord is the simulator's state. Rows: 3 runs, 2
        // pauses, 4 continues, 1 stops, 7 only reads.
        struct Step { int action; QStringList lines; int state; QString seqWord; };
        // Every action ends with an error query and a state query.
        const QStringList tail{"syst:err?", "prog:sel:sta?"};
        const QVector<Step> steps{
            {3, QStringList{"syst:rem:cv:status seq;syst:rem:cc:status seq", "prog:sel:sta run"} + tail, 3, "RUN"},
            {2, QStringList{"prog:sel:sta pause"} + tail, 2, "PAUSE"},
            {4, QStringList{"prog:sel:sta continue"} + tail, 3, "RUN"},
            {1, QStringList{"prog:sel:sta stop", "syst:rem:cv:status rem;syst:rem:cc:status rem"} + tail, 1, "STOP"},
            {7, tail, 1, "STOP"},
        };
        LinkFixture f;
        QVERIFY(Running(f));
        // Selects the sequence first, so the run step has one to start.
        PutLinkRequest(LinkReq::Send, "prog:sel:nam CHARGE", 0);
        QVERIFY(f.WaitSimLine("prog:sel:nam CHARGE"));
        for (const Step &s : steps) {
            // Each step starts with an empty transcript and no notices, so only its own lines and
            // codes are compared.
            f.sim.clearTranscript();
            f.main.clear();
            LinkSeqState = s.action;
            PutLinkRequest(LinkReq::Sequencer, QString(), 7);
            QVERIFY(f.WaitFor([&] { return f.main.has(110); }, SoonMs));
            // The single 110 parameter is the state read back from the unit.
            QCOMPARE(f.main.lParamsOf(110), QList<qint64>{s.state});
            QCOMPARE(SequencerState.load(), s.state);
            QCOMPARE(f.sim.sequenceState(), s.seqWord);
            QCOMPARE(NonPollLines(f.sim.transcript()), s.lines);
            // Code 111 comes before 110 in each step.
            QVERIFY(f.main.codes().indexOf(111) < f.main.codes().indexOf(110));
            // The log's last line gives the simulator's state word and the step stored in
            // LinkSeqStep.
            QCOMPARE(f.comm.log.last(), QStringLiteral("SEQ State> %1 %2").arg(s.seqWord).arg(LinkSeqStep.load()));
            QCOMPARE(LinkSeqState.load(), s.action);   // the window's wanted action stays its own
        }
    }

    // A state query that goes unanswered says nothing of the unit: the
    // window learns "not read", not the action it asked for.
    void sequencerStateNotReadIsNotDone()
    {
        SimFaults slow;
        slow.delayMs = 1500;
        // Only the state query is delayed past the 1000 ms short time-out set below.
        slow.delayOnlyFor = QStringLiteral("prog:sel:sta?");
        LinkFixture f{SimProfile::Plain, slow};
        RecvTimeout = ShortRecvTimeoutMs;
        QVERIFY(Running(f));
        // Set to 1 before the request, so a 0 afterwards shows the worker wrote it.
        SequencerState = 1;
        f.main.clear();
        LinkSeqState = 3;
        PutLinkRequest(LinkReq::Sequencer, QString(), 7);
        QVERIFY(f.WaitFor([&] { return f.main.has(110); }, SoonMs));
        // The notice carries 0, not the 3 that was asked for.
        QCOMPARE(f.main.lParamsOf(110), QList<qint64>{0});
        QCOMPARE(SequencerState.load(), 0);
        QVERIFY(f.LogHas("No reply within"));
    }

    void outputCheck_data()
    {
        // Columns: voltage bounds, NaN readings, a running sequence, the expected result code (122
        // or 123), the comm code (101, 109, or 0 for neither), and the failure text at the end of
        // the log line.
        QTest::addColumn<double>("voltMin");
        QTest::addColumn<double>("voltMax");
        QTest::addColumn<bool>("nan");
        QTest::addColumn<bool>("sequenceRuns");
        QTest::addColumn<int>("mainResult");
        QTest::addColumn<int>("linkCommand");
        QTest::addColumn<QString>("failure");
        QTest::newRow("pass") << 4.0 << 6.0 << false << false << 122 << 101 << "";
        // Bounds from 0 to 1e6 let the reading pass; with a sequence running, 109 comes instead of
        // 101.
        QTest::newRow("pass while a sequence runs") << 0.0 << 1e6 << false << true << 122 << 109 << "";
        QTest::newRow("voltage out of bounds") << 6.0 << 7.0 << false << false << 123 << 0 << " Volt-limit! ";
        // Bounds so wide that only the missing reading can fail the check.
        QTest::newRow("no valid reading") << -1e9 << 1e9 << true << false << 123 << 0 << " No reading! ";
    }
    void outputCheck()
    {
        QFETCH(double, voltMin);
        QFETCH(double, voltMax);
        QFETCH(bool, nan);
        QFETCH(bool, sequenceRuns);
        QFETCH(int, mainResult);
        QFETCH(int, linkCommand);
        QFETCH(QString, failure);
        LinkFixture f;
        // The check's settings are in place before the link starts.
        SetVolt = 5;
        SetAMP = 1;
        MeasDelay = 50;
        CheckVOLT = true;
        VoltMIN = voltMin;
        VoltMAX = voltMax;
        QVERIFY(Running(f));
        if (sequenceRuns) {
            LinkSeqState = 3;
            PutLinkRequest(LinkReq::Sequencer, QString(), 7);
            // Waits until the poll's StatusB has bit 8, which the run request brings, before the
            // check is asked for.
            QVERIFY(f.WaitFor([] { return (ReadMeasSnapshot().StatusB & 8) != 0; }, SoonMs));
        }
        if (nan) {
            SimFaults faults;
            faults.nanNumbers = true;
            f.sim.setFaults(faults);
        }
        // Cleared so that only the check's notices, log and lines remain to be compared.
        f.main.clear();
        f.comm.clear();
        f.sim.clearTranscript();
        PutLinkRequest(LinkReq::OutputCheck, QString(), NoBuilder);
        QVERIFY(f.WaitFor([&] { return f.main.has(122) || f.main.has(123); }, SoonMs));
        // Code 121 comes before the result code.
        QVERIFY(f.main.has(121) && f.main.codes().indexOf(121) < f.main.codes().indexOf(mainResult));
        QVERIFY(f.main.has(mainResult));
        QVERIFY(!f.main.has(mainResult == 122 ? 123 : 122));
        if (linkCommand) {
            QVERIFY(f.WaitFor([&] { return f.comm.has(linkCommand); }, SoonMs));
            // Exactly one of 101 and 109 arrives: the one the row names.
            QVERIFY(!f.comm.has(linkCommand == 101 ? 109 : 101));
        } else {
            // A short wait for a code that must not come at all.
            QTest::qWait(50);
            QVERIFY(!f.comm.has(101) && !f.comm.has(109));
        }
        // Two lines: set and switch on, then measure and switch off in the same line.
        QCOMPARE(NonPollLines(f.sim.transcript()),
                 (QStringList{"sour:volt 5.000;sour:curr 1.000;output 1", "meas:volt?;meas:curr?;output 0"}));
        QVERIFY(!f.sim.outputOn());
        // value(0) is empty when no line has "Output_check>", which fails both branches below.
        const QString line = f.comm.log.filter("Output_check>").value(0);
        if (failure.isEmpty())
            QVERIFY2(!line.contains('!'), qPrintable(line));
        else
            QVERIFY2(line.endsWith("    " + failure), qPrintable(line));
    }

    void macro_data()
    {
        // Each row gives the macro text, the line the unit gets (";;" sent as ";"), the notice
        // code, and the query's result.
        QTest::addColumn<QString>("macro");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("notice");
        QTest::addColumn<QString>("result");
        QTest::newRow("query") << "sour:volt 2;;sour:volt?" << "sour:volt 2;sour:volt?" << 502 << "2.000";
        QTest::newRow("command") << "sour:volt 3;;output 0" << "sour:volt 3;output 0" << 503 << "";
    }
    void macro()
    {
        QFETCH(QString, macro);
        QFETCH(int, notice);
        LinkFixture f;
        QVERIFY(Running(f));
        // The request carries its text; what MacroCommand holds meanwhile does not count.
        MacroCommand.set(QStringLiteral("*rst"));
        f.sim.clearTranscript();
        PutLinkRequest(LinkReq::Macro, macro, NoBuilder);
        QVERIFY(f.WaitFor([&] { return f.main.has(notice); }, SoonMs));
        // The notice's single parameter is 1 in both rows.
        QCOMPARE(f.main.lParamsOf(notice), QList<qint64>{1});
        // A command has no reply: the notice may come before the unit has read it.
        QVERIFY(f.WaitFor([&] { return !NonPollLines(f.sim.transcript()).isEmpty(); }, SoonMs));
        // The first non-poll line the unit got is the macro with its ";;" turned into ";".
        QTEST(NonPollLines(f.sim.transcript()).value(0), "line");
        if (notice == 502)
            QTEST(MacroResult.get(), "result");
        QCOMPARE(MacroCommand.get(), QStringLiteral("*rst"));   // the window's text is left as it was
    }

    void dateAndTime()
    {
        LinkFixture f{SimProfile::Cp};
        QVERIFY(Running(f));
        f.sim.clearTranscript();
        QElapsedTimer sent;
        sent.start();
        PutLinkRequest(LinkReq::SetDateTime, QString(), NoBuilder);
        // Comm code 125 with parameter 1 comes once the date is set.
        QVERIFY(f.WaitFor([&] { return f.comm.has(125); }, SoonMs));
        QCOMPARE(f.comm.lParamsOf(125), QList<qint64>{1});
        // The simulator's thread may record the line a moment after the worker reported.
        QVERIFY(f.sim.waitForLine(QStringLiteral("syst:date "), SoonMs));
        const QString set = f.LinesFrom("syst:date ").value(0);
        const QDate today = QDate::currentDate();
        // Year, month and day are written by arg(int), so month and day have no leading zero.
        QVERIFY2(set.startsWith(QStringLiteral("syst:date %1,%2,%3;syst:time ")
                                    .arg(today.year()).arg(today.month()).arg(today.day())),
                 qPrintable(set));
        // Off by the seconds cut off and by the line's way to the unit, no more.
        const qint64 offset = f.sim.clockOffsetMs();
        // The offset stays below 1000 ms for the dropped seconds fraction, plus the time since the
        // request was put.
        QVERIFY2(qAbs(offset) < 1000 + sent.elapsed() + 1, qPrintable(QString::number(offset)));
        PutLinkRequest(LinkReq::ReadDateTime, QString(), NoBuilder);
        QVERIFY(f.WaitFor([&] { return f.LogHas("PSU Date: "); }, SoonMs));
        const QString line = f.comm.log.filter("PSU Date: ").first();
        // The logged date follows the dialect: commas in the older form, dashes and colons in the
        // newer.
        QVERIFY2(QRegularExpression(LegacyForms ? "^PSU Date: \\d{4},\\d+,\\d+ Time: \\d+,\\d+,\\d+$"
                                                   : "^PSU Date: \\d{4}-\\d+-\\d+ Time: \\d+:\\d+:\\d+$").match(line).hasMatch(),
                 qPrintable(line));
        // mid(1) skips the set line; the read asks for date and time as two lines.
        QCOMPARE(NonPollLines(f.sim.transcript()).mid(1), (QStringList{"syst:dat?", "syst:tim?"}));
    }

    void sendAndCheck()
    {
        LinkFixture f;
        QVERIFY(Running(f));
        f.main.clear();
        f.sim.clearTranscript();
        // The ";;" becomes ";" in the line sent, which is followed by "syst:err?".
        PutLinkRequest(LinkReq::SendAndCheck, "sour:volt 1.250;;sour:curr 2", 2);
        QVERIFY(f.WaitFor([&] { return f.main.has(103); }, SoonMs));
        // A single 103 notice with 0: the unit reported no error.
        QCOMPARE(f.main.lParamsOf(103), QList<qint64>{0});
        QCOMPARE(NonPollLines(f.sim.transcript()), (QStringList{"sour:volt 1.250;sour:curr 2", "syst:err?"}));
        QCOMPARE(f.sim.voltageSet(), 1.25);
    }

    // The line of requests through a busy worker: the newer set-point replaces
    // the waiting one, the others keep their order.
    void requestsWaitingForABusyWorker()
    {
        LinkFixture f;
        QVERIFY(Running(f));
        // The pulse train keeps the worker busy while the three requests below wait.
        PutLinkRequest(LinkReq::Pulses, QString(), NoBuilder);
        QVERIFY(f.WaitSimLine("outp 1"));
        f.main.clear();
        PutLinkRequest(LinkReq::SendAndCheck, "sour:volt 1.000", 2);
        PutLinkRequest(LinkReq::Send, "sour:curr 3.000", 3);
        PutLinkRequest(LinkReq::SendAndCheck, "sour:volt 2.000", 2);
        // Lines after the first "outp 1", without polls and without the train's "outp" lines.
        const auto lines = [&] {
            return NonPollLines(f.LinesFrom("outp 1")).filter(QRegularExpression("^(?!outp )"));
        };
        // Up to 30 s for the last set-point and its error query.
        QVERIFY(f.WaitFor([&] { return f.sim.voltageSet() == 2.0 && lines().endsWith("syst:err?"); }, 30000));
        // Waiting behind the pulses, the newer set-point stands for the older;
        // a worker that finished them before the test queued the rest (a busy
        // machine) carries out the first one on its own first.
        const QStringList waited{"sour:curr 3.000", "sour:volt 2.000", "syst:err?"};
        // The order when the worker finished the pulses before the second set-point was queued.
        const QStringList firstAlone = QStringList{"sour:volt 1.000", "syst:err?"} + waited;
        QVERIFY2(lines() == waited || lines() == firstAlone, qPrintable(lines().join(" | ")));
    }

    // ---- the worker's life -----------------------------------------------------------

    void endsWithoutTheGui()
    {
        LinkFixture f;
        QVERIFY(Running(f));
        // Asks the worker to end without going through the GUI.
        f.worker->requestTerminate();
        // The GUI thread handles nothing meanwhile: the worker must not wait for it.
        QElapsedTimer t;
        t.start();
        // A busy loop with sleeps, so no GUI events are processed, yet the worker count must reach
        // 0.
        while (TClntTcpTh::RunningWorkers() > 0 && t.elapsed() < SoonMs)
            QThread::msleep(5);
        QCOMPARE(TClntTcpTh::RunningWorkers(), 0);
        // The QPointer still points at the worker: its deletion needs the GUI thread's event loop.
        QVERIFY(!f.worker.isNull());   // freed only by the GUI thread
        QVERIFY(f.WaitFor([&] { return f.worker.isNull(); }, SoonMs));
        QVERIFY(f.WaitFor([&] { return f.comm.log.contains("0\t0,\"No error\""); }, SoonMs));
        QVERIFY(f.comm.log.contains("Ending..."));
        // The end lines reached the unit in order although the GUI handled nothing.
        QCOMPARE(f.LinesFrom("SYST:COM:WAT STOP"), (QStringList{"SYST:COM:WAT STOP", EndLine}));
    }

    void endingLinkLeavesNewerOneAlone()
    {
        LinkFixture f;
        QVERIFY(Running(f));
        SimFaults slow;
        // 600 ms per reply, so the old link's end is still under way when the newer link starts.
        slow.delayMs = 600;
        f.sim.setFaults(slow);
        f.worker->requestTerminate();

        PsuSim other{SimProfile::Cp};
        QVERIFY(other.start());
        f.main.clear();
        // QPointer becomes null once the worker is deleted, which the waits below check.
        QPointer<TClntTcpTh> newer = new TClntTcpTh;
        newer->SetTarget("127.0.0.1", other.port());
        newer->start();
        // The old link must end while the newer one runs.
        QVERIFY(f.WaitFor([&] { return f.worker.isNull(); }, SoonMs));   // the old one has ended
        QVERIFY(f.WaitIdentified());
        QVERIFY(f.WaitPolls(2));
        QVERIFY(LinkReady);
        // Neither the 105 nor the comm code 3 may come from the old link's end while the newer one
        // runs.
        QVERIFY(!f.main.has(105));
        QVERIFY(!f.comm.has(3));
        // IsCpModel comes from the newer, -CP- unit.
        QVERIFY(IsCpModel);
        // The old unit still got its end line.
        QVERIFY(f.sim.transcript().contains(EndLine));
        newer->requestTerminate();
        QVERIFY(f.WaitFor([&] { return newer.isNull(); }, SoonMs));
        // Code 105 comes once the newer link ends.
        QVERIFY(f.main.has(105));
    }

    // A link told to end while its unit is slow to answer must not write what
    // the late reply brings over the identification of the newer link.
    void endingLinkWritesNothingOverNewerIdentification_data()
    {
        QTest::addColumn<QString>("slowFrom");   // the line after which the old unit answers late
        QTest::addColumn<QString>("endAt");      // the line at which the operator reconnects
        // An empty slowFrom builds the fixture with the late faults, so "*IDN?" itself is answered
        // late.
        QTest::newRow("late identification reply") << "" << "*IDN?";
        QTest::newRow("late watchdog reply") << "SYST:COM:WAT SET,5000" << "SYST:COM:WAT?";
    }
    void endingLinkWritesNothingOverNewerIdentification()
    {
        QFETCH(QString, slowFrom);
        QFETCH(QString, endAt);
        SimFaults late;
        late.delayMs = 1500;   // beyond the receive time-out, within the identification's
        LinkFixture f{SimProfile::Plain, slowFrom.isEmpty() ? late : SimFaults()};
        RecvTimeout = ShortRecvTimeoutMs;
        // Switches the old unit to late replies once slowFrom is seen, while the test thread waits
        // for endAt.
        std::thread slow([&] {
            if (!slowFrom.isEmpty() && f.sim.waitForLine(slowFrom, SoonMs))
                f.sim.setFaults(late);
        });
        f.Connect();
        const bool reached = f.WaitSimLine(endAt, SoonMs);
        // Joined before QVERIFY, which returns on failure: a joinable std::thread that is
        // destroyed calls std::terminate.
        slow.join();
        QVERIFY(reached);
        f.worker->requestTerminate();
        // Every reply of the newer unit is its own, however busy the machine.
        RecvTimeout = LinkTestRecvTimeoutMs;

        PsuSim other{SimProfile::Cp};
        QVERIFY(other.start());
        QPointer<TClntTcpTh> newer = new TClntTcpTh;
        newer->SetTarget("127.0.0.1", other.port());
        newer->start();
        QVERIFY(f.WaitIdentified());
        QVERIFY(f.WaitFor([&] { return f.worker.isNull(); }, SoonMs));   // the old one has ended
        QVERIFY(LinkReady);
        // Identity, maxima and set power are all the -CP- unit's; none of the old unit's late
        // replies remain.
        QCOMPARE(PsuIdn.get(), QStringLiteral("DELTA ELEKTRONIKA BV,SM500-CP-90,210043,V3.1.2,ETH-V2.0"));
        QVERIFY(IsCpModel);
        QCOMPARE(MaxVoltage.load(), 500.0);
        QCOMPARE(MaxPower.load(), 15000.0);
        // SetPower equals the unit's 15000 W maximum.
        QCOMPARE(SetPower.load(), 15000.0);
        newer->requestTerminate();
        QVERIFY(f.WaitFor([&] { return newer.isNull(); }, SoonMs));
    }

    void newerLinkNotReadyWhileItIdentifies()
    {
        LinkFixture f;
        // The newer link waits for its silent unit's identity throughout.
        RecvTimeout = 4 * SoonMs;
        QVERIFY(Running(f));
        QVERIFY(LinkReady);
        PsuSim silent{SimProfile::Silent};
        QVERIFY(silent.start());
        SimFaults slow;
        // The old link is still in a poll when it is told to end.
        slow.delayMs = 600;   // the old link is still in a poll when the newer one starts
        f.sim.setFaults(slow);
        f.sim.clearTranscript();
        QVERIFY(f.WaitSimLine(PlainPollPrefix));
        f.worker->requestTerminate();
        QPointer<TClntTcpTh> newer = new TClntTcpTh;
        newer->SetTarget("127.0.0.1", silent.port());
        newer->start();
        QVERIFY(f.WaitFor([&] { return f.worker.isNull(); }, SoonMs));   // the old one has ended
        // Only the newer worker remains, still waiting for its identity.
        QCOMPARE(TClntTcpTh::RunningWorkers(), 1);                      // the newer one still waits
        // LinkReady stays false until the newer link is identified.
        QVERIFY(!LinkReady);
        RecvTimeout = ShortRecvTimeoutMs;   // the end's lines to the silent unit wait it out
        newer->requestTerminate();
        QVERIFY(f.WaitFor([&] { return newer.isNull(); }, SoonMs));
    }

    void newerLinkWaitsForTheOlderOnesEnd()
    {
        LinkFixture f;
        QVERIFY(Running(f));
        SimFaults slow;
        // The old link is still waiting for a poll reply when the new one starts.
        slow.delayMs = 400;   // the old link is still waiting for a poll reply when the new one starts
        f.sim.setFaults(slow);
        f.sim.clearTranscript();
        QVERIFY(f.WaitSimLine(PlainPollPrefix));
        f.worker->requestTerminate();
        // Prompt replies again, so the newer link's identification is not slowed.
        f.sim.setFaults(SimFaults());
        QPointer<TClntTcpTh> newer = new TClntTcpTh;
        // The newer link connects to the same simulator as the old one.
        newer->SetTarget("127.0.0.1", f.sim.port());
        newer->start();
        QVERIFY(f.WaitFor([&] { return f.worker.isNull(); }, SoonMs));
        QVERIFY(f.WaitSimLine("SYST:COM:WAT SET,5000"));
        const QStringList lines = f.sim.transcript();
        int oldEnd = -1, newStart = -1;
        // oldEnd is the last end line; newStart is the first "*IDN?" since the transcript was
        // cleared.
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith("output 0;syst:rem:cv:status loc"))
                oldEnd = i;
            if (lines[i] == "*IDN?" && newStart < 0)
                newStart = i;
        }
        QVERIFY(oldEnd >= 0 && newStart >= 0);
        QVERIFY2(oldEnd < newStart, qPrintable(lines.join(" | ")));   // the unit stays in remote for the new link
        newer->requestTerminate();
        QVERIFY(f.WaitFor([&] { return newer.isNull(); }, SoonMs));
    }

    void requestsStillWaitingAtTheEndAreReported()
    {
        LinkFixture f;
        QVERIFY(Running(f));
        PutLinkRequest(LinkReq::Pulses, QString(), NoBuilder);   // keeps the worker busy for 0.5 s
        QVERIFY(f.WaitSimLine("outp 1"));
        // Two requests wait behind the pulse train when the end is asked for.
        PutLinkRequest(LinkReq::Send, "sour:curr 3.000", NoBuilder);
        PutLinkRequest(LinkReq::SendAndCheck, "sour:volt 2.000", 2);
        f.worker->requestTerminate();
        QVERIFY(f.WaitAllEnded());
        // Neither waiting request reached the unit.
        QVERIFY(!f.sim.transcript().contains("sour:curr 3.000"));
        QVERIFY(!f.sim.transcript().contains("sour:volt 2.000"));
        // No request is left waiting after the end.
        QCOMPARE(PendingLinkRequests(), 0);
        const int ending = f.comm.log.indexOf("Ending...");
        QVERIFY(ending >= 0);
        // The log line right after "Ending..." gives the number not sent, here 2.
        QCOMPARE(f.comm.log.value(ending + 1), QStringLiteral("2 request(s) not sent: the link ended"));
    }

    void outputCheckCutShortByTheEnd()
    {
        LinkFixture f;
        SetVolt = 5;
        SetAMP = 1;
        // A measure delay of 60 s; an end that waited it out would miss the 30 s bound below.
        MeasDelay = 60000;   // far beyond what an end takes on any machine
        QVERIFY(Running(f));
        PutLinkRequest(LinkReq::OutputCheck, QString(), NoBuilder);
        QVERIFY(f.WaitSimLine("sour:volt 5.000;sour:curr 1.000;output 1"));
        // The output is on while the check waits.
        QVERIFY(f.sim.outputOn());
        QElapsedTimer t;
        t.start();
        f.worker->requestTerminate();
        QVERIFY(f.WaitAllEnded(30000));
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!f.sim.outputOn());
        // The measurement line still goes out, switching the output off, before the end lines.
        QCOMPARE(NonPollLines(f.LinesFrom("sour:volt 5.000;sour:curr 1.000;output 1")),
                 (QStringList{"sour:volt 5.000;sour:curr 1.000;output 1", "meas:volt?;meas:curr?;output 0",
                              "SYST:COM:WAT STOP", EndLine}));
        // The cut-short check reports 123, never 122, and neither 101 nor 109.
        QVERIFY(f.main.has(123));
        QVERIFY(!f.main.has(122));
        QVERIFY(!f.comm.has(101) && !f.comm.has(109));
        QVERIFY(f.LogHas("Output_check>  interrupted"));
    }

    void disconnectWhileWaitingForTheIdentity()
    {
        LinkFixture f{SimProfile::Silent};
        RecvTimeout = ShortRecvTimeoutMs;   // the end's lines to the silent unit wait it out
        f.Connect();
        // The worker is waiting for the identity reply when it is told to end.
        QVERIFY(f.WaitSimLine("*IDN?"));
        QElapsedTimer t;
        t.start();
        f.worker->requestTerminate();
        QVERIFY(f.WaitAllEnded(15000));
        // The wait ends with the request, and a disconnect is not a silent unit.
        // Going on with the identification instead takes a time-out per query, over 20 s.
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
        // Ending by request is not reported as a silent unit, nor with comm code 3.
        QVERIFY(!f.LogHas("No data received"));
        QVERIFY(!f.comm.has(3));
        const QStringList lines = f.sim.transcript();
        // The end lines are still sent to the silent unit.
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"SYST:COM:WAT STOP", EndLine}));
    }

    void disconnectWhileIdentifying()
    {
        SimFaults slow;
        // 150 ms per reply, so the request arrives while identification is under way.
        slow.delayMs = 150;
        LinkFixture f{SimProfile::Plain, slow};
        f.Connect();
        // Told to end once the third identification query has reached the unit.
        QVERIFY(f.WaitSimLine("system:interface:type all?"));
        f.worker->requestTerminate();
        QVERIFY(f.WaitAllEnded());
        QVERIFY(!f.main.has(101));
        QVERIFY(!LinkReady);
        const QStringList lines = f.sim.transcript();
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"SYST:COM:WAT STOP", EndLine}));
        // At most six lines: the three identification queries, at most one more sent before the
        // request was seen, and the two end lines.
        QVERIFY(lines.size() <= 6);
        QVERIFY(!f.comm.has(3));
    }
};

// QTEST_MAIN creates the application object and runs every slot; the .moc include is needed
// because the Q_OBJECT class is in this file.
QTEST_MAIN(TestLinkWorker)
#include "tst_linkworker.moc"
