// The request texts built from the set-points, for each kind of unit, and the
// checks of what the operator types into the connection fields.
#include <QtTest>
#include <cmath>

#include "emnet.h"
#include "requestbuilders.h"

namespace {

// The four kinds of unit the rows choose between; each row stores its kind as an int, because the
// data columns are declared as int.
enum Unit { Other, Cp, PscEth, P300 };

// Sets only the model flags and leaves every other field at its default for the test to fill in.
// For example, P300 gives isCpModel false, isPscEth true and hasP150P300 true, so it shares the
// PscEth flag but adds its own.
RequestValues UnitValues(int unit)
{
    RequestValues v;
    v.isCpModel = unit == Cp;
    v.isPscEth = unit == PscEth || unit == P300;
    v.hasP150P300 = unit == P300;
    return v;
}

} // namespace

class TestRequestBuilders : public QObject {
    Q_OBJECT
private slots:
    // Every expected text starts with the watchdog setting and gives voltage and current to three
    // decimals. Only Cp adds sour:pow, as a whole number. P300 drops the output command when the
    // output is on, and sends 0 V and 0 A when it is off, whatever was set.
    void setpoints_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<bool>("output");
        QTest::addColumn<double>("volt");
        QTest::addColumn<double>("amp");
        QTest::addColumn<double>("watt");
        QTest::addColumn<QString>("text");

        QTest::newRow("other, output on") << int(Other) << true << 12.5 << 0.1 << 0.0
            << "SYST:COM:WAT SET,5000;sour:volt 12.500;sour:curr 0.100;output 1";
        QTest::newRow("other, output off") << int(Other) << false << 12.5 << 0.1 << 0.0
            << "SYST:COM:WAT SET,5000;sour:volt 12.500;sour:curr 0.100;output 0";
        // A power set-point on a unit that is not Cp leaves no trace in the text.
        QTest::newRow("other ignores power") << int(Other) << true << 1.0 << 2.0 << 1500.0
            << "SYST:COM:WAT SET,5000;sour:volt 1.000;sour:curr 2.000;output 1";
        // Rounding to three places: 2.0006 becomes 2.001 and 0.0004 becomes 0.000.
        QTest::newRow("three decimals, rounded") << int(Other) << true << 2.0006 << 0.0004 << 0.0
            << "SYST:COM:WAT SET,5000;sour:volt 2.001;sour:curr 0.000;output 1";
        QTest::newRow("zero") << int(Other) << false << 0.0 << 0.0 << 0.0
            << "SYST:COM:WAT SET,5000;sour:volt 0.000;sour:curr 0.000;output 0";
        // 1200.4 is written as 1200, so power loses its fraction.
        QTest::newRow("cp, output on") << int(Cp) << true << 48.0 << 10.25 << 1200.4
            << "SYST:COM:WAT SET,5000;sour:volt 48.000;sour:curr 10.250;sour:pow 1200;output 1";
        QTest::newRow("cp, output off") << int(Cp) << false << 48.0 << 10.25 << 15000.0
            << "SYST:COM:WAT SET,5000;sour:volt 48.000;sour:curr 10.250;sour:pow 15000;output 0";
        // Power at exactly one half: 2.5 gives 2 but 3.5 gives 4, the even neighbour in both
        // cases.
        QTest::newRow("cp, power halves to even") << int(Cp) << true << 1.0 << 1.0 << 2.5
            << "SYST:COM:WAT SET,5000;sour:volt 1.000;sour:curr 1.000;sour:pow 2;output 1";
        QTest::newRow("cp, power 3.5") << int(Cp) << true << 1.0 << 1.0 << 3.5
            << "SYST:COM:WAT SET,5000;sour:volt 1.000;sour:curr 1.000;sour:pow 4;output 1";
        QTest::newRow("psc-eth, output on") << int(PscEth) << true << 30.0 << 2.0 << 0.0
            << "SYST:COM:WAT SET,5000;sour:volt 30.000;sour:curr 2.000;output 1";
        QTest::newRow("psc-eth, output off") << int(PscEth) << false << 30.0 << 2.0 << 0.0
            << "SYST:COM:WAT SET,5000;sour:volt 30.000;sour:curr 2.000;output 0";
        QTest::newRow("p300, output on: no output command") << int(P300) << true << 30.0 << 2.0 << 0.0
            << "SYST:COM:WAT SET,5000;sour:volt 30.000;sour:curr 2.000";
        // The set values of 30 V and 2 A do not appear, because output off means zero for this
        // unit.
        QTest::newRow("p300, output off: 0 V and 0 A") << int(P300) << false << 30.0 << 2.0 << 0.0
            << "SYST:COM:WAT SET,5000;sour:volt 0;sour:curr 0";
        QTest::newRow("p300, output off, other values") << int(P300) << false << 59.999 << 4.5 << 300.0
            << "SYST:COM:WAT SET,5000;sour:volt 0;sour:curr 0";
    }
    // The flags come from UnitValues and the row supplies the rest; the whole text is compared, so
    // the order of commands matters too.
    void setpoints()
    {
        QFETCH(int, unit);
        QFETCH(bool, output);
        QFETCH(double, volt);
        QFETCH(double, amp);
        QFETCH(double, watt);
        QFETCH(QString, text);
        RequestValues v = UnitValues(unit);
        v.outputRequested = output;
        v.setVoltage = volt;
        v.setCurrent = amp;
        v.setPower = watt;
        QCOMPARE(SetpointText(v), text);
    }

    // Negative current keeps three decimals and negative power becomes a whole number, with the
    // same watchdog prefix and output command. For example, -0.0126 becomes -0.013 and -99.6
    // becomes -100.
    void negSetpoints_data()
    {
        QTest::addColumn<bool>("output");
        QTest::addColumn<double>("amp");
        QTest::addColumn<double>("watt");
        QTest::addColumn<QString>("text");
        QTest::newRow("on") << true << -2.5 << -100.0
            << "SYST:COM:WAT SET,5000;sour:curr:neg -2.500;sour:pow:neg -100;output 1";
        QTest::newRow("off") << false << -90.0 << -15000.0
            << "SYST:COM:WAT SET,5000;sour:curr:neg -90.000;sour:pow:neg -15000;output 0";
        QTest::newRow("rounded") << true << -0.0126 << -99.6
            << "SYST:COM:WAT SET,5000;sour:curr:neg -0.013;sour:pow:neg -100;output 1";
    }
    // Uses a Cp unit, since the negative limits are model-specific set-points.
    void negSetpoints()
    {
        QFETCH(bool, output);
        QFETCH(double, amp);
        QFETCH(double, watt);
        QFETCH(QString, text);
        RequestValues v = UnitValues(Cp);
        v.outputRequested = output;
        v.setNegCurrent = amp;
        v.setNegPower = watt;
        // The positive set-points are not part of this text.
        v.setVoltage = 77;
        v.setPower = 555;
        QCOMPARE(NegSetpointText(v), text);
    }

    // Units that are not PscEth address the card by slot as "slot,bits". PscEth and P300 use UOUT
    // with the bits alone, so any slot is dropped. A bit pattern of -1 is printed as 4294967295,
    // which means the bits are written unsigned.
    void dioOutputs_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("text");
        QTest::newRow("card in slot 2") << int(Other) << 2 << 5 << "SYST:INT:DIO:OUT 2,5";
        QTest::newRow("no card: slot 0") << int(Other) << 0 << 255 << "SYST:INT:DIO:OUT 0,255";
        QTest::newRow("cp unit with card") << int(Cp) << 1 << 0 << "SYST:INT:DIO:OUT 1,0";
        QTest::newRow("psc-eth user outputs") << int(PscEth) << 0 << 9 << "UOUT 9";
        QTest::newRow("psc-eth ignores a slot") << int(P300) << 3 << 1 << "UOUT 1";
        QTest::newRow("unsigned") << int(Other) << 4 << -1 << "SYST:INT:DIO:OUT 4,4294967295";
    }
    void dioOutputs()
    {
        QFETCH(int, unit);
        QFETCH(int, slot);
        QFETCH(int, bits);
        QFETCH(QString, text);
        RequestValues v = UnitValues(unit);
        v.dioSlot = slot;
        v.channelOutputs = bits;
        QCOMPARE(DioOutputsText(v), text);
    }

    // One command per relay, R1 to R4 in order, each ending in a semicolon, with bit 0 driving R1.
    // For example, 5 is binary 0101, so R1 and R3 are on. 16 sets only bit 4, which no relay
    // reads, so all four are off.
    void relays_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("text");
        QTest::newRow("slot 3, R1 and R3") << 3 << 5
            << "SYST:INT:ICO:REL 3,1,1;SYST:INT:ICO:REL 3,2,0;SYST:INT:ICO:REL 3,3,1;SYST:INT:ICO:REL 3,4,0;";
        QTest::newRow("all on") << 4 << 15
            << "SYST:INT:ICO:REL 4,1,1;SYST:INT:ICO:REL 4,2,1;SYST:INT:ICO:REL 4,3,1;SYST:INT:ICO:REL 4,4,1;";
        QTest::newRow("R4 only") << 1 << 8
            << "SYST:INT:ICO:REL 1,1,0;SYST:INT:ICO:REL 1,2,0;SYST:INT:ICO:REL 1,3,0;SYST:INT:ICO:REL 1,4,1;";
        QTest::newRow("no card, higher bits ignored") << 0 << 16
            << "SYST:INT:ICO:REL 0,1,0;SYST:INT:ICO:REL 0,2,0;SYST:INT:ICO:REL 0,3,0;SYST:INT:ICO:REL 0,4,0;";
    }
    void relays()
    {
        QFETCH(int, slot);
        QFETCH(int, bits);
        QFETCH(QString, text);
        // Built without UnitValues, so all model flags keep their defaults; the relay text depends
        // only on the slot and the bits.
        RequestValues v;
        v.icoSlot = slot;
        v.relayBits = bits;
        QCOMPARE(RelaysText(v), text);
    }

    // The config bits map as bit 0 to enable, bit 1 to rsd, bit 2 to interlock and bit 3 to
    // output. For example, 9 is 1001, which gives enable 1 and output 1. Cp leaves out the enable
    // command altogether but keeps the other three.
    void sink_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("config");
        QTest::addColumn<QString>("text");
        QTest::newRow("cp, rsd") << int(Cp) << 2
            << "syst:pow rsd,1;syst:pow interlock,0;syst:pow output,0;";
        QTest::newRow("other, enabled and output") << int(Other) << 9
            << "syst:pow enable,1;syst:pow rsd,0;syst:pow interlock,0;syst:pow output,1;";
        QTest::newRow("other, all off") << int(Other) << 0
            << "syst:pow enable,0;syst:pow rsd,0;syst:pow interlock,0;syst:pow output,0;";
        QTest::newRow("other, all on") << int(Other) << 15
            << "syst:pow enable,1;syst:pow rsd,1;syst:pow interlock,1;syst:pow output,1;";
        QTest::newRow("cp never names enable") << int(Cp) << 15
            << "syst:pow rsd,1;syst:pow interlock,1;syst:pow output,1;";
        QTest::newRow("psc-eth, interlock") << int(PscEth) << 4
            << "syst:pow enable,0;syst:pow rsd,0;syst:pow interlock,1;syst:pow output,0;";
    }
    void sink()
    {
        QFETCH(int, unit);
        QFETCH(int, config);
        QFETCH(QString, text);
        RequestValues v = UnitValues(unit);
        v.sinkConfig = config;
        QCOMPARE(SinkSettingsText(v), text);
    }

    // An empty sequence name still yields the command, ending in its trailing space.
    void shortTexts()
    {
        QCOMPARE(SequenceSelectText(QStringLiteral("CHARGE")), QStringLiteral("prog:sel:nam CHARGE"));
        QCOMPARE(SequenceSelectText(QString()), QStringLiteral("prog:sel:nam "));
        QCOMPARE(OutputText(true), QStringLiteral("output 1"));
        QCOMPARE(OutputText(false), QStringLiteral("output 0"));
        QCOMPARE(TriggerText(), QStringLiteral("trig:imm"));
        QCOMPARE(SendLogText(QStringLiteral("*idn?")), QStringLiteral("SEND> *idn?"));
    }

    // Any NaN or infinite set-point fails the check, including the negative power. The current is
    // reset to 1 first, so the last check fails only because of the power.
    void setpointsThatAreNoNumbers()
    {
        RequestValues v;
        v.setVoltage = 5;
        QVERIFY(FiniteSetpoints(v));
        v.setCurrent = std::nan("");
        QVERIFY(!FiniteSetpoints(v));
        v.setCurrent = 1;
        v.setNegPower = -HUGE_VAL;
        QVERIFY(!FiniteSetpoints(v));
    }

    // The rows expect 5 for anything below 5, negatives included. Empty text, text starting with a
    // letter or a blank, a dash inside the number, or more than 32 bits gives 8. Digits followed
    // by a unit, with or without a blank, give the number.
    void graphInterval_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ms");
        QTest::newRow("below 5") << "3" << 5;
        QTest::newRow("letters") << "abc" << 8;
        QTest::newRow("with unit") << "10 ms" << 10;
        QTest::newRow("leading blank") << " 10" << 8;
        QTest::newRow("empty") << "" << 8;
        QTest::newRow("negative") << "-20" << 5;
        QTest::newRow("misplaced dash") << "1-2" << 8;
        QTest::newRow("beyond 32 bits") << "99999999999" << 8;
        QTest::newRow("plain") << "250" << 250;
        QTest::newRow("digits then text") << "40ms" << 40;
    }
    void graphInterval()
    {
        QFETCH(QString, text);
        QFETCH(int, ms);
        QCOMPARE(GraphIntervalFromText(text), ms);
    }

    // Accepted forms are IPv4, IPv6 and host names. Rejected are empty text, a leading dash,
    // characters such as ';', ':', '/', ',' or a blank, and a name label ending in a dash.
    void hostText_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ipv4") << "192.168.0.151" << true;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("ipv6") << "::1" << true;
        QTest::newRow("name") << "psu-lab3.example" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("option-like") << "-c" << false;
        QTest::newRow("shell text") << "10.0.0.5;reboot" << false;
        QTest::newRow("blank inside") << "10.0.0.5 -p" << false;
        QTest::newRow("url") << "http://10.0.0.5" << false;
        QTest::newRow("path") << "/etc/passwd" << false;
        QTest::newRow("with port") << "10.0.0.5:8462" << false;
        QTest::newRow("commas") << "10,0,0,5" << false;
        QTest::newRow("dash at label end") << "psu-.lab" << false;
    }
    void hostText()
    {
        QFETCH(QString, host);
        QFETCH(bool, valid);
        QCOMPARE(IsValidHostText(host), valid);
    }

    // 0 stands for an unusable port: text "0", anything above 65535, a negative, a fraction,
    // letters or empty text all give 0.
    void portText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("default") << "8462" << 8462;
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("too high") << "65536" << 0;
        QTest::newRow("negative") << "-80" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("decimal") << "80.5" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void portText()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(int(PortFromText(text)), port);
    }
};

// Only text functions are under test, so no widget application is created.
QTEST_GUILESS_MAIN(TestRequestBuilders)
#include "tst_requestbuilders.moc"
