// What the link worker makes of the power supply's replies and which lines
// it builds itself: poll replies, identification, sequencer state, error
// codes and the output check.
#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <cmath>
#include <limits>
#include <thread>
#include <ctime>

#include "globalsu.h"
#include "linkproto.h"

namespace {

// NoValue under a short name for the tables: the rows expect it for a voltage or current that
// ParsePollReply could not read, whether the field is missing, garbled, NaN, infinite or
// overflowing.
const double NV = NoValue;
// The integer fields of PollFields hold this when their field is absent or unreadable, as the rows
// for an empty reply, hex text and numbers beyond 32 bits expect.
const qint32 IntDef = PollIntDefault;

// Maps a row's layout name to a PollLayout, as the expected query lines show. "cards" asks the DIO
// card in slot 2 and the ICO card in slot 4, and "dio" asks the DIO card in slot 3 only. "psc"
// adds UINP:COND?, and "p300" sets the last flag as well, which drops that query again. Any other
// name, such as "plain", gets a default layout that asks only the five base queries.
PollLayout Layout(const QString &name)
{
    if (name == QLatin1String("cards"))
        return {2, 4, false, false};
    if (name == QLatin1String("dio"))
        return {3, 0, false, false};
    if (name == QLatin1String("psc"))
        return {0, 0, true, false};
    if (name == QLatin1String("p300"))
        return {0, 0, true, true};
    return {};
}

} // namespace

class TestLinkProto : public QObject {
    Q_OBJECT
private slots:
    // Checks each reading from NowDateTime against two wall-clock reads taken around it.
    void localTimeFollowsTheWallClock()
    {
        // Read from the wall clock at most once a second and carried on in
        // between: as the wall clock within its millisecond, never backwards
        // by more than that.
        const double second = 1.0 / 86400;
        double last = NowDateTime();
        QElapsedTimer t;
        t.start();
        // Running 2.3 s makes the loop cross at least two once-a-second re-reads of the wall
        // clock, with about 300 samples at the 7 ms spacing.
        while (t.elapsed() < 2300) {
            const double before = DateTimeToDouble(QDateTime::currentDateTime());
            const double now = NowDateTime();
            const double after = DateTimeToDouble(QDateTime::currentDateTime());
            // The reading must lie between the two wall-clock reads with 5 ms slack on either
            // side. On failure the message gives the offset in seconds.
            QVERIFY2(now >= before - 0.005 * second && now <= after + 0.005 * second,
                     qPrintable(QString::number((now - before) / second)));
            // At a re-read the carried-on time may step back, but by no more than 2 ms from the
            // previous sample.
            QVERIFY(now >= last - 0.002 * second);
            last = now;
            QThread::msleep(7);
        }
    }

    // The zones include one with no offset, a summer shift of half an hour and a zone west of UTC,
    // where the local offset is negative.
    void localTimeInOtherZones_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("summer time north") << QByteArray("Europe/Berlin");
        QTest::newRow("half-hour summer shift") << QByteArray("Australia/Lord_Howe");
        QTest::newRow("west of UTC") << QByteArray("America/New_York");
    }

    void localTimeInOtherZones()
    {
        // Each zone in a thread of its own: the once-a-second reading is kept per thread.
        QFETCH(QByteArray, zone);
        // Keeps both the old value and whether TZ was set at all, so an unset TZ is unset again
        // afterwards rather than set to an empty value.
        const QByteArray old = qgetenv("TZ");
        const bool had = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        // Makes the C library take up the new TZ before the probe thread reads local time.
        tzset();
        int wrong = 0;
        double worst = 0;
        // The counters are captured by reference and read only after join. Failures are counted in
        // the thread and checked on the test thread, where QVERIFY2 can end the test.
        std::thread probe([&] {
            const double second = 1.0 / 86400;
            for (int i = 0; i < 20; ++i) {
                const double before = DateTimeToDouble(QDateTime::currentDateTime());
                const double now = NowDateTime();
                const double after = DateTimeToDouble(QDateTime::currentDateTime());
                if (!(now >= before - 0.005 * second && now <= after + 0.005 * second)) {
                    ++wrong;
                    // Holds the offset in seconds of the last wrong sample, for the failure
                    // message.
                    worst = (now - before) / second;
                }
                QThread::msleep(3);
            }
        });
        probe.join();
        // The zone is restored before QVERIFY2, which returns early on failure and would otherwise
        // leave TZ changed for the tests after this one.
        if (had)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
        tzset();
        QVERIFY2(wrong == 0, qPrintable(QString::number(worst)));
    }

    // ---- poll replies ----

    void pollReply_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("watchdog");
        QTest::addColumn<double>("voltage");
        QTest::addColumn<double>("current");
        QTest::addColumn<int>("statusA");
        QTest::addColumn<int>("statusB");
        // hasInputs tells whether the layout asks for an input field at all. When it is false,
        // inputs stays at IntDef even if the reply carries a sixth field.
        QTest::addColumn<bool>("hasInputs");
        QTest::addColumn<int>("inputs");

        // Five fields answer the five base queries: watchdog, voltage, current, status A and
        // status B.
        QTest::newRow("five fields, no cards") << "plain" << "0;12.345;1.5;4096;0"
                                               << 0 << 12.345 << 1.5 << 4096 << 0 << false << IntDef;
        QTest::newRow("dio inputs") << "dio" << "5000;1.000;2.000;1;2;7" << 5000 << 1.0 << 2.0 << 1 << 2 << true << 7;
        // With "cards" the sixth field, 9, becomes the inputs; the seventh, 15, is not taken into
        // inputs.
        QTest::newRow("dio and isolated contacts") << "cards" << "5000;1;2;3;4;9;15"
                                                   << 5000 << 1.0 << 2.0 << 3 << 4 << true << 9;
        QTest::newRow("psc-eth user inputs") << "psc" << "4999;0;0;0;0;3" << 4999 << 0.0 << 0.0 << 0 << 0 << true << 3;
        // The P300 layout asks no inputs, so the sixth field "3" is ignored.
        QTest::newRow("p300 asks no inputs") << "p300" << "4999;0;0;0;0;3" << 4999 << 0.0 << 0.0 << 0 << 0 << false << IntDef;
        QTest::newRow("negative current") << "plain" << "100;24.0;-3.25;0;0" << 100 << 24.0 << -3.25 << 0 << 0 << false << IntDef;
        QTest::newRow("blanks around numbers") << "plain" << " 1 ; 2.5 ; 0.5 ; 8 ; 16 " << 1 << 2.5 << 0.5 << 8 << 16 << false << IntDef;
        // Fields that came are kept and the rest take their defaults. hasInputs stays true because
        // the layout asks for inputs.
        QTest::newRow("fields missing") << "dio" << "5000;1.5" << 5000 << 1.5 << NV << IntDef << IntDef << true << IntDef;
        QTest::newRow("empty reply") << "plain" << "" << IntDef << NV << NV << IntDef << IntDef << false << IntDef;
        // Each field is parsed on its own: a garbled voltage leaves the current and status fields
        // read.
        QTest::newRow("voltage garbled") << "plain" << "5000;1#2?5;1.0;0;0" << 5000 << NV << 1.0 << 0 << 0 << false << IntDef;
        // "nan" and "-inf" are taken as unreadable, never passed on as readings.
        QTest::newRow("nan and inf") << "plain" << "5000;nan;-inf;0;0" << 5000 << NV << NV << 0 << 0 << false << IntDef;
        QTest::newRow("overflowing number") << "plain" << "5000;1e999;1;0;0" << 5000 << NV << 1.0 << 0 << 0 << false << IntDef;
        // Only a point is a decimal separator: "1,5" is unreadable.
        QTest::newRow("decimal comma") << "plain" << "5000;1,5;1;0;0" << 5000 << NV << 1.0 << 0 << 0 << false << IntDef;
        // "0x10" and "$10" are no integers and "0x1p3" is no double, so each gives its default.
        QTest::newRow("hex is no number") << "plain" << "0x10;0x1p3;1;$10;0" << IntDef << NV << 1.0 << IntDef << 0 << false << IntDef;
        // 99999999999 and 4294967296 (2^32) do not fit in 32 bits and give IntDef, while -1 fits.
        QTest::newRow("integer beyond 32 bits") << "plain" << "99999999999;1;1;-1;4294967296" << IntDef << 1.0 << 1.0 << -1 << IntDef << false << IntDef;
        // Fields beyond what the layout asks for are ignored.
        QTest::newRow("late second line kept out") << "plain" << "1;2;3;4;5;6;7;8" << 1 << 2.0 << 3.0 << 4 << 5 << false << IntDef;
    }
    void pollReply()
    {
        QFETCH(QString, layout);
        QFETCH(QString, reply);
        const PollFields f = ParsePollReply(reply, Layout(layout));
        QTEST(f.watchdog, "watchdog");
        QTEST(f.voltage, "voltage");
        QTEST(f.current, "current");
        QTEST(f.statusA, "statusA");
        QTEST(f.statusB, "statusB");
        QTEST(f.hasInputs, "hasInputs");
        QTEST(f.inputs, "inputs");
    }

    // Whether the unit runs a sequence of its own, from the status B field of
    // a poll reply: after a passed output check that decides whether the
    // output goes on alone or with the operator's set-points.
    void sequenceRunning_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("runs");
        // The value 8 marks a running sequence. 24 is 16 + 8 and runs, while 16 alone does not.
        QTest::newRow("bit 8") << "5000;1;1;0;8" << true;
        QTest::newRow("bit 8 among others") << "5000;1;1;0;24" << true;
        QTest::newRow("not running") << "5000;1;1;0;16" << false;
        QTest::newRow("status B garbled") << "5000;1;1;0;x" << false;
        QTest::newRow("status B missing") << "5000;1;1;0" << false;
        // Both -8 and 65544 (65536 + 8) carry the 8 in their bits, yet they give false: only
        // values from 0 to 65535 count.
        QTest::newRow("status B negative") << "5000;1;1;0;-8" << false;
        QTest::newRow("status B beyond 16 bits") << "5000;1;1;0;65544" << false;
    }
    void sequenceRunning()
    {
        QFETCH(QString, reply);
        // A missing or garbled status B reaches SequenceRunning as IntDef, which counts as not
        // running.
        QTEST(SequenceRunning(ParsePollReply(reply, Layout("plain")).statusB), "runs");
    }

    void pollQueryLine_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("pulse");
        QTest::addColumn<QString>("line");
        // The five base queries, in the order the poll fields are read back.
        const QString base = QStringLiteral("syst:com:wat?;meas:volt?;meas:curr?;stat:reg:a?;stat:reg:b?");
        QTest::newRow("plain") << "plain" << -1 << base;
        QTest::newRow("cards") << "cards" << -1 << base + ";SYST:INT:DIO:INP 2?;SYST:INT:ICO:INT 4?";
        QTest::newRow("psc-eth") << "psc" << -1 << base + ";UINP:COND?";
        QTest::newRow("p300 asks nothing more") << "p300" << -1 << base;
        // A pulse of 1 or more inserts "outp 1" right after the base queries and before the card
        // queries. A pulse of -1 adds nothing, and 0 adds "outp 0".
        QTest::newRow("pulsing on, before the card parts") << "dio" << 1 << base + ";outp 1;SYST:INT:DIO:INP 3?";
        QTest::newRow("pulsing off") << "plain" << 0 << base + ";outp 0";
    }
    void pollQueryLine()
    {
        QFETCH(QString, layout);
        QFETCH(int, pulse);
        QTEST(PollQueryLine(Layout(layout), pulse), "line");
    }

    void readingValidity()
    {
        // Zero and negative values are valid readings; NoValue, NaN and infinity are not.
        QVERIFY(IsValidReading(0.0));
        QVERIFY(IsValidReading(-12.5));
        QVERIFY(!IsValidReading(NoValue));
        QVERIFY(!IsValidReading(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY(!IsValidReading(std::numeric_limits<double>::infinity()));
    }

    // ---- identification ----

    void idn_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("delta");
        QTest::addColumn<QString>("flags");   // c = -CP-, a = -AR-, p = PSC-ETH, 3 = P150/P300
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("serialNumber");

        // Model, serial and firmware come from the second to fourth comma fields, and serialNumber
        // is the serial read as an integer.
        QTest::newRow("AR unit") << "DELTA ELEKTRONIKA,SM 70-AR-24,123456,V1.2" << true << "a"
                                 << "SM 70-AR-24" << "123456" << "V1.2" << 123456;
        QTest::newRow("five fields") << "DELTA ELEKTRONIKA BV,SM500-CP-90,210043,V3.1.2,ETH-V2.0" << true << "c"
                                     << "SM500-CP-90" << "210043" << "V3.1.2" << 210043;
        // The maker name matches in lower case, but "-cp-" in lower case does not set isCp.
        QTest::newRow("lower case maker, lower case -cp-") << "delta elektronika,sm-cp-1,7,x" << true << ""
                                                           << "sm-cp-1" << "7" << "x" << 7;
        // "PSC-ETH" in the fifth field sets isPscEth, and "P300" sets hasP150P300 as well.
        QTest::newRow("psc-eth with P300") << "DELTA,SM60-5,210045,V2.2,PSC-ETH P300" << true << "p3"
                                           << "SM60-5" << "210045" << "V2.2" << 210045;
        // "PSC ETH" written with a blank is recognised too.
        QTest::newRow("psc eth with a blank") << "DELTA ELEKTRONIKA BV,SM70-22,1,V2.2,PSC ETH" << true << "p"
                                              << "SM70-22" << "1" << "V2.2" << 1;
        QTest::newRow("psc eth with a blank, P150") << "DELTA,P150,5,V,PSC ETH" << true << "p3"
                                                    << "P150" << "5" << "V" << 5;
        // Without PSC-ETH, a P150 model sets no flag.
        QTest::newRow("P150 without psc-eth") << "DELTA,P150,1,V" << true << "" << "P150" << "1" << "V" << 1;
        // With no comma, model, serial and firmware all take the whole reply, and serialNumber is
        // -1.
        QTest::newRow("no commas: the whole reply thrice") << "DELTA X" << true << ""
                                                           << "DELTA X" << "DELTA X" << "DELTA X" << -1;
        QTest::newRow("serial not a number") << "DELTA,M,12a,F" << true << "" << "M" << "12a" << "F" << -1;
        // A non-Delta reply is still split into its fields; "0001" gives serial number 1.
        QTest::newRow("not a delta") << "ACME POWER,PS3005,0001,V1.0,LAN" << false << ""
                                     << "PS3005" << "0001" << "V1.0" << 1;
        QTest::newRow("empty") << "" << false << "" << "" << "" << "" << -1;
    }
    void idn()
    {
        QFETCH(QString, reply);
        QFETCH(QString, flags);
        const IdnInfo i = ParseIdn(reply);
        QTEST(i.isDelta, "delta");
        QCOMPARE(i.isCp, flags.contains('c'));
        QCOMPARE(i.isAr, flags.contains('a'));
        QCOMPARE(i.isPscEth, flags.contains('p'));
        QCOMPARE(i.hasP150P300, flags.contains('3'));
        QTEST(i.model, "model");
        QTEST(i.serial, "serial");
        QTEST(i.firmware, "firmware");
        QTEST(i.serialNumber, "serialNumber");
    }

    void pud_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QString>("token");
        // The text is the reply up to the first "b:" or "B:". The token after the marker is
        // upper-cased up to a blank, and a blank right after the marker gives an empty token.
        QTest::newRow("colour after b:") << "Lab 3 b:red" << "Lab 3 " << true << "RED";
        QTest::newRow("blank after B: gives no token") << "Lab 3 B: RED" << "Lab 3 " << true << "";
        QTest::newRow("no marker") << "Bench A" << "Bench A" << false << "";
        QTest::newRow("hex colour, text after") << "X B:$00FF00 rest" << "X " << true << "$00FF00";
        // The first marker sits at index 0, so the text is empty and its colour wins.
        QTest::newRow("first marker counts") << "b:blue B:red" << "" << true << "BLUE";
        QTest::newRow("marker at the very end") << "Rack B:" << "Rack " << true << "";
        // Upper-casing ß lengthens a string, yet the text is still cut where the marker begins in
        // the original reply.
        QTest::newRow("sharp s keeps the indexes") << "Straße B:red" << "Straße " << true << "RED";
    }
    void pud()
    {
        QFETCH(QString, reply);
        bool marker = false;
        QTEST(PudText(reply), "text");
        const QString token = PudColourToken(reply, &marker);
        QTEST(marker, "marker");
        QTEST(token, "token");
    }

    void interfaceCards_data()
    {
        QTest::addColumn<QString>("cards");
        QTest::addColumn<int>("dio");
        QTest::addColumn<int>("ico");
        QTest::addColumn<int>("ms");
        // Slots count from 1 in reply order: MS is in slot 1, DIGIO in 2 and ISOCONTACTS in 4.
        QTest::newRow("four slots") << "MS;DIGIO;NONE;ISOCONTACTS;" << 2 << 4 << 1;
        // Names match in any case. "ms2" selects the ms slot 3, while "DIGIO2" and "XMS" in the
        // next rows select nothing.
        QTest::newRow("lower case names") << "digio;isocontacts;ms2;none;" << 1 << 2 << 3;
        // A later slot of the same kind overwrites an earlier one.
        QTest::newRow("later slot wins") << "DIGIO;DIGIO;NONE;NONE;" << 2 << 0 << 0;
        QTest::newRow("other cards select nothing") << "SERIAL;ISOANA;DIGIO2;XMS;" << 0 << 0 << 0;
        QTest::newRow("fewer than four") << "DIGIO;" << 1 << 0 << 0;
        QTest::newRow("empty reply") << ";" << 0 << 0 << 0;
        // Only the first four slots are read.
        QTest::newRow("fifth slot ignored") << "NONE;NONE;NONE;NONE;DIGIO;" << 0 << 0 << 0;
    }
    void interfaceCards()
    {
        QFETCH(QString, cards);
        const CardSlots s = ParseInterfaceCards(cards);
        QTEST(s.dio, "dio");
        QTEST(s.ico, "ico");
        QTEST(s.ms, "ms");
    }

    void limitReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("on");
        // The value comes before the comma and ON or OFF after it, in any case.
        QTest::newRow("on") << "15.000,ON" << 15.0 << true;
        QTest::newRow("off, lower case") << "7.5,off" << 7.5 << false;
        // Without a comma nothing is read, not even the number.
        QTest::newRow("no comma") << "15.000" << 0.0 << false;
        // A bad number gives 0, but the ON after the comma is still read.
        QTest::newRow("bad number") << "abc,ON" << 0.0 << true;
        QTest::newRow("empty") << "" << 0.0 << false;
    }
    void limitReply()
    {
        QFETCH(QString, reply);
        const LimitReply r = ParseLimitReply(reply);
        QTEST(r.value, "value");
        QTEST(r.on, "on");
    }

    void ratedPower_data()
    {
        QTest::addColumn<double>("volt");
        QTest::addColumn<double>("amp");
        QTest::addColumn<bool>("psc");
        QTest::addColumn<bool>("p300");
        QTest::addColumn<double>("power");
        // For PSC units the rating is not always volts times amps: 70 × 34 = 2380 gives 840, 150 ×
        // 10 = 1500 gives 1600, and 160 × 10 = 1600 gives 840.
        QTest::newRow("psc 70 V 34 A") << 70.0 << 34.0 << true << false << 840.0;
        QTest::newRow("psc 150 V 10 A") << 150.0 << 10.0 << true << false << 1600.0;
        QTest::newRow("psc 160 V 10 A") << 160.0 << 10.0 << true << false << 840.0;
        // A product above 3500 W is kept: 100 × 40 = 4000.
        QTest::newRow("psc above 3500 keeps the product") << 100.0 << 40.0 << true << false << 4000.0;
        QTest::newRow("psc P300 keeps the product") << 60.0 << 5.0 << true << true << 300.0;
        // For other units 60 × 50 = 3000 gives 3300, while 600 × 25 = 15000 is kept.
        QTest::newRow("other 60 V 50 A") << 60.0 << 50.0 << false << false << 3300.0;
        QTest::newRow("other 600 V 25 A") << 600.0 << 25.0 << false << false << 15000.0;
    }
    void ratedPower()
    {
        QFETCH(double, volt);
        QFETCH(double, amp);
        QFETCH(bool, psc);
        QFETCH(bool, p300);
        QTEST(RatedPowerFor(volt, amp, psc, p300), "power");
    }

    void sequenceCatalog_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("catalog");
        // Names separated by ";" become lines, each ending in "\n", and empty names are skipped.
        QTest::newRow("two names") << "SEQ1;SEQ2;" << "SEQ1\nSEQ2\n";
        QTest::newRow("empty lines between") << "A;;;;B;" << "A\nB\n";
        QTest::newRow("empty reply") << ";" << "";
        // Leading double separators or a single name give an empty catalogue, even though "A" is
        // in the reply.
        QTest::newRow("starts with two separators") << ";;A;" << "";
        QTest::newRow("too short") << "A;" << "";
    }
    void sequenceCatalog()
    {
        QFETCH(QString, reply);
        QTEST(ParseSequenceCatalog(reply), "catalog");
    }

    void sequencerState_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("hasStep");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<int>("state");
        // State codes: STOP is 1, PAUSE 2 and RUN 3; any other text is 0.
        QTest::newRow("running at step 12") << "RUN,12" << true << 12 << "RUN" << 3;
        QTest::newRow("stopped, no step") << "STOP" << false << 0 << "STOP" << 1;
        QTest::newRow("paused") << "PAUSE,3" << true << 3 << "PAUSE" << 2;
        QTest::newRow("step not a number") << "RUN,x" << true << 0 << "RUN" << 3;
        // The step is read from the ten characters after the comma. Rest is the reply without the
        // comma and nine characters: "RUN,1234567890X" loses ",123456789" and leaves "RUN0X",
        // which is no state.
        QTest::newRow("ten characters taken, nine removed") << "RUN,1234567890X" << true << 1234567890 << "RUN0X" << 0;
        // State names match case-sensitively.
        QTest::newRow("lower case is no state") << "run,1" << true << 1 << "run" << 0;
        QTest::newRow("empty") << "" << false << 0 << "" << 0;
        // A lone comma sets hasStep, with step 0 and an empty rest.
        QTest::newRow("only a comma") << "," << true << 0 << "" << 0;
    }
    void sequencerState()
    {
        QFETCH(QString, reply);
        const SeqStateReply s = ParseSequencerState(reply);
        QTEST(s.hasStep, "hasStep");
        QTEST(s.step, "step");
        QTEST(s.rest, "rest");
        QTEST(s.state, "state");
    }

    void errorCode_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("code");
        // The code is the integer before the first comma. Without a comma, or with text before it,
        // the code is 0.
        QTest::newRow("device error") << "-222,\"Data out of range\"" << -222;
        QTest::newRow("no error") << "0,\"No error\"" << 0;
        QTest::newRow("no comma") << "-222" << 0;
        QTest::newRow("not a number") << "abc,x" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void errorCode()
    {
        QFETCH(QString, reply);
        QTEST(ParseErrorCode(reply), "code");
    }

    // ---- the output check ----

    void outputCheck_data()
    {
        QTest::addColumn<QString>("reply");
        // One letter per enabled bound: r for resistance, p for power, v for voltage and a for
        // current.
        QTest::addColumn<QString>("checks");   // r p v a
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("failures");
        QTest::newRow("nothing enabled passes") << "5.0;0.5" << "" << true << "";
        QTest::newRow("all within") << "5.0;0.5" << "rpva" << true << "";
        // A current of 0 makes both resistance and power 0, so the resistance check fails below
        // its minimum of 0.4.
        QTest::newRow("no current: R and P are 0") << "5.0;0" << "r" << false << " RES-limit! ";
        // A voltage equal to voltMin (1.0) fails, so that bound does not admit its own value.
        QTest::newRow("a bound itself fails") << "1.0;0.5" << "v" << false << " Volt-limit! ";
        // At 30 V and 100 A, R = 0.3, P = 3000, V > 6 and A > 1 all fail. The failures are listed
        // as R, P, V, A, each with a blank on either side.
        QTest::newRow("failures in order") << "30.0;100" << "rpva" << false
                                           << " RES-limit!  POW-limit!  Volt-limit!  Amp-limit! ";
        // Without a valid reading of both values the check fails, even with no bound enabled.
        QTest::newRow("no reply fails though nothing is enabled") << "" << "" << false << " No reading! ";
        QTest::newRow("current missing") << "5.0" << "" << false << " No reading! ";
        QTest::newRow("nan voltage") << "nan;0.5" << "rpva" << false << " No reading! ";
        QTest::newRow("garbled current") << "5.0;1#2" << "v" << false << " No reading! ";
    }
    void outputCheck()
    {
        QFETCH(QString, reply);
        QFETCH(QString, checks);
        QFETCH(QString, failures);
        OutputCheckBounds b;
        b.checkRes = checks.contains('r');
        b.checkPow = checks.contains('p');
        b.checkVolt = checks.contains('v');
        b.checkAmp = checks.contains('a');
        // The bounds are chosen so that "5.0;0.5" passes all four: R = 10, P = 2.5, V = 5 and A =
        // 0.5 each lie strictly inside.
        b.resMin = 0.4; b.resMax = 20;
        b.powMin = 0.1; b.powMax = 10;
        b.voltMin = 1; b.voltMax = 6;
        b.ampMin = 0.1; b.ampMax = 1;
        const OutputCheckResult r = EvaluateOutputCheck(reply, b);
        QTEST(r.passed, "passed");
        QVERIFY2(r.text.startsWith("Output_check>  Volt: "), qPrintable(r.text));
        // The failure list is what follows the four-blank gap after the "Res: " value.
        QCOMPARE(r.text.mid(r.text.lastIndexOf("Res: ")).section("    ", 1), failures);
    }

    void outputCheckText()
    {
        OutputCheckBounds none;
        // Default bounds enable no check. The text shows six decimals, with P = 5 × 0.5 = 2.5 and
        // R = 5 / 0.5 = 10.
        const OutputCheckResult r = EvaluateOutputCheck("5;0.5", none);
        QCOMPARE(r.text, QStringLiteral("Output_check>  Volt: 5.000000    Curr: 0.500000    "
                                        "Pow: 2.500000    Res: 10.000000    "));
        // The apply line writes set-points with three decimals, so 0.25 becomes 0.250.
        QCOMPARE(OutputCheckApplyLine(5, 0.25), QStringLiteral("sour:volt 5.000;sour:curr 0.250;output 1"));
    }

    // ---- lines the worker builds ----

    void macro_data()
    {
        QTest::addColumn<QString>("macro");
        QTest::addColumn<QString>("line");
        // Each ";;" becomes ";" in one left-to-right pass, so ";;;" keeps ";;".
        QTest::newRow("double separator") << "OUTP 1;;VOLT 5" << "OUTP 1;VOLT 5";
        QTest::newRow("one pass only") << "A;;;B" << "A;;B";
        // The escape "\n" becomes CR LF and "\z" leaves nothing.
        QTest::newRow("escapes") << "VOLT 5\\nOUTP 1\\z" << "VOLT 5\r\nOUTP 1";
        QTest::newRow("query") << "VOLT?" << "VOLT?";
    }
    void macro()
    {
        QFETCH(QString, macro);
        QTEST(PrepareMacro(macro), "line");
    }

    void dateTimeCommand()
    {
        // Date and time fields are written without zero padding.
        const QDateTime t(QDate(2026, 3, 7), QTime(9, 5, 4));
        QCOMPARE(SetDateTimeCommand(t), QStringLiteral("syst:date 2026,3,7;syst:time 9,5,4"));
    }

    void pulses()
    {
        // Pulse index 0 switches the output on, and each later index up to PulseCount - 1 switches
        // it off.
        QCOMPARE(PulseCommand(0), QStringLiteral("outp 1"));
        QCOMPARE(PulseCommand(1), QStringLiteral("outp 0"));
        QCOMPARE(PulseCommand(PulseCount - 1), QStringLiteral("outp 0"));
    }

    void orderlyEndLine()
    {
        // With true, the cp status release is added before the closing error query.
        QCOMPARE(OrderlyEndLine(false),
                 QStringLiteral("output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;syst:err?"));
        QCOMPARE(OrderlyEndLine(true), QStringLiteral("output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;"
                                                      "syst:rem:cp:status loc;syst:err?"));
    }

    // Whatever the unit sends, parsing ends normally with usable fields.
    void anyReplyParses()
    {
        // A fixed seed makes a failing run repeat the same strings.
        QRandomGenerator rng(1234);
        // The alphabet holds separators, parts of numbers, state words, blanks, a quote and a
        // non-ASCII letter, so the random strings reach most parsing paths.
        const QString alphabet = QStringLiteral(";,:.-+eE0123456789 $nafiB?RUNSTOP\t\r\"xyzä");
        for (int n = 0; n < 3000; ++n) {
            QString s;
            // Lengths run from 0 to 39, so the empty string is among them.
            const int len = int(rng.bounded(40));
            for (int i = 0; i < len; ++i)
                s += alphabet.at(int(rng.bounded(alphabet.size())));
            const PollFields f = ParsePollReply(s, Layout("cards"));
            // A reading is either valid or exactly NoValue, never NaN or infinity.
            QVERIFY(IsValidReading(f.voltage) || f.voltage == double(NoValue));
            QVERIFY(IsValidReading(f.current) || f.current == double(NoValue));
            ParseIdn(s);
            PudText(s);
            PudColourToken(s);
            ParseInterfaceCards(s);
            ParseLimitReply(s);
            ParseSequenceCatalog(s);
            const SeqStateReply st = ParseSequencerState(s);
            QVERIFY(st.state >= 0 && st.state <= 3);
            ParseErrorCode(s);
            // With default bounds no check is enabled, so a pass may only come from a valid
            // reading.
            const OutputCheckResult r = EvaluateOutputCheck(s, OutputCheckBounds());
            QVERIFY(!r.passed || r.validReading);
        }
    }
};

// Builds main without a QApplication, as these tests need no event loop.
QTEST_APPLESS_MAIN(TestLinkProto)
#include "tst_linkproto.moc"
