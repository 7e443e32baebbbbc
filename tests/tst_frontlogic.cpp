// The plain logic behind the main window: statistics, display texts and bars,
// status decoding, set-point entries and the slow change.
#include <QtTest>
#include <cmath>
#include <limits>
#include <random>

#include "displayformat.h"
#include "displaytexts.h"
#include "globalsu.h"
#include "setpointinput.h"
#include "slowchange.h"
#include "statistics.h"

// Registers the enum with Qt's meta-type system so the data tables can hold SetpointKind columns
// and QFETCH can read them back.
Q_DECLARE_METATYPE(SetpointKind)

namespace {

// Unit suffix that the expected resistance texts end with, built from a single QChar so the
// strings match the functions' output character for character.
const QString Ohm = QString(QChar(0x03A9));

// One sample as the window sees it: voltage, current, and whether the output was switched on when
// it was read.
struct Reading {
    double v, i;
    bool outputOn;
};

// Feeds readings the way the display update does.
void Feed(TMeasStatistics &st, const QVector<Reading> &readings, double maxPower = 1500)
{
    // Power is taken as the signed product, so a sinking unit gives negative power. Resistance
    // goes through the same rules that resistanceRules checks, with maxPower choosing the power
    // floor.
    for (const Reading &r : readings) {
        const double p = r.v * r.i;
        const double res = ResistanceOf(r.v, r.i, maxPower, r.outputOn);
        // With the output off, the switch to the mean resistance comes before the reading is
        // added, so the off reading is counted while the mean is already shown.
        if (!r.outputOn)
            st.ShowMeanResistance();
        st.Add(r.v, r.i, p, res);
    }
}

} // namespace

// Each private slot is one test case. A slot ending in _data fills the row table for the slot of
// the same name, which runs once per row.
class TestFrontLogic : public QObject {
    Q_OBJECT

private slots:
    // ---- statistics -------------------------------------------------------------

    void resistanceRules_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("i");
        QTest::addColumn<double>("maxPower");
        QTest::addColumn<bool>("outputOn");
        QTest::addColumn<double>("r");
        // 10 V / 2 A = 5 ohm. The later rows probe the current and power thresholds below which no
        // resistance is reported (0).
        QTest::newRow("plain load") << 10.0 << 2.0 << 1500.0 << true << 5.0;
        // A current of exactly 0.1 A is not enough: |I| must be strictly above 0.1 A.
        QTest::newRow("|I| = 0.1 exactly") << 30.0 << 0.1 << 1500.0 << true << 0.0;
        QTest::newRow("just above 0.1 A") << 30.0 << 0.1001 << 1500.0 << true << 30.0 / 0.1001;
        // 20 V × 0.1 A = 2 W, so a 1500 W unit reports no resistance here.
        QTest::newRow("P at the 2 W floor") << 20.0 << 0.1 + 0.0 << 1500.0 << true << 0.0;
        // 10 V × 2 A = 20 W is not enough for a 5000 W unit, while 10 V × 2.5 A = 25 W in the next
        // row gives 10/2.5 = 4 ohm.
        QTest::newRow("P at the 20 W floor of a big unit") << 10.0 << 2.0 << 5000.0 << true << 0.0;
        QTest::newRow("big unit above its floor") << 10.0 << 2.5 << 5000.0 << true << 4.0;
        // With the output off, a small negative current gives 0. At -0.6 A the next row gives 12 /
        // 0.6 = 20 ohm.
        QTest::newRow("output off, -0.4 A") << 10.0 << -0.4 << 1500.0 << false << 0.0;
        QTest::newRow("output off, -0.6 A pushed back") << 12.0 << -0.6 << 1500.0 << false << 20.0;
        QTest::newRow("output off, positive current") << 10.0 << 2.0 << 1500.0 << false << 0.0;
        // Both signs negative still gives a positive 5 ohm.
        QTest::newRow("negative voltage") << -10.0 << -2.0 << 1500.0 << true << 5.0;
    }
    void resistanceRules()
    {
        QFETCH(double, v);
        QFETCH(double, i);
        QFETCH(double, maxPower);
        QFETCH(bool, outputOn);
        QFETCH(double, r);
        QCOMPARE(ResistanceOf(v, i, maxPower, outputOn), r);
    }

    // Readings (10,-2), (12,-3) and (11,-1) give powers -20, -36 and -11, resistances 5, 4 and 11,
    // and a mean current of (-2-3-1)/3 = -2. Minimum and maximum are seeded from the first
    // reading, so the maximum power is -11.
    void statisticsStartFromFirstReading()
    {
        TMeasStatistics st;
        st.Clear(0);
        // A unit sinking current: power is negative from the first reading on.
        Feed(st, {{10, -2, true}, {12, -3, true}, {11, -1, true}});
        QCOMPARE(st.StatCount, qint64(3));
        QCOMPARE(st.StatPMax, -11.0);   // never a made-up 0
        QCOMPARE(st.StatPMin, -36.0);
        QCOMPARE(st.StatVMin, 10.0);
        QCOMPARE(st.StatVMax, 12.0);
        QCOMPARE(st.MeanCurrent(), -2.0);
        QCOMPARE(st.StatRMin, 4.0);
        QCOMPARE(st.StatRMax, 11.0);
    }

    // The three idle points give R = 0 before any valid load, and (1 V, 0.01 A) fails the current
    // threshold. None of them enter StatRCount. The last point (0.05 A) also fails, but it is
    // counted with the previous 5 ohm, so the R count is 2 and the sum is 10.
    void resistanceMeanIgnoresPointsBeforeTheFirstLoad()
    {
        TMeasStatistics st;
        st.Clear(0);
        // Three idle readings, then a 5 ohm load, then an invalid one.
        Feed(st, {{0, 0, true}, {1, 0.01, true}, {0, 0, true}, {10, 2, true}, {10, 0.05, true}});
        QCOMPARE(st.StatCount, qint64(5));
        QCOMPARE(st.StatRCount, qint64(2));
        QCOMPARE(st.MeanResistance(), 5.0);   // the invalid point repeats the last valid R
        QCOMPARE(st.StatRMin, 5.0);
        QCOMPARE(st.StatRMax, 5.0);
        QCOMPARE(st.LastResistance, 5.0);
    }

    // The on readings give 5 and 6 ohm. When the output goes off, LastResistance switches to their
    // mean (5+6)/2 = 5.5, and the off readings still count toward StatCount.
    void outputOffShowsTheMeanResistance()
    {
        TMeasStatistics st;
        st.Clear(0);
        Feed(st, {{10, 2, true}, {12, 2, true}});   // 5 and 6 ohm
        QCOMPARE(st.LastResistance, 6.0);
        Feed(st, {{0, 0, false}, {0, 0, false}});
        QCOMPARE(st.LastResistance, 5.5);
        QCOMPARE(st.MeanResistance(), 5.5);
        QCOMPARE(st.StatCount, qint64(4));
    }

    // Clear(100) stamps the start tick. While Paused is set, Add ignores the 500 V reading, so the
    // mean after resuming is (10+20+30)/3 = 20.
    void pauseAndClear()
    {
        TMeasStatistics st;
        st.Clear(100);
        Feed(st, {{10, 1, true}, {20, 1, true}});
        st.Paused = true;
        Feed(st, {{500, 50, true}});
        QCOMPARE(st.StatCount, qint64(2));
        QCOMPARE(st.StatVMax, 20.0);
        st.Paused = false;
        Feed(st, {{30, 1, true}});
        QCOMPARE(st.StatCount, qint64(3));
        QCOMPARE(st.MeanVoltage(), 20.0);

        const double lastR = st.LastResistance;
        st.Paused = true;
        // Clear resets the counts and the start tick but keeps Paused and LastResistance as they
        // were.
        st.Clear(5000);
        QVERIFY(st.Paused);   // a clear does not resume
        QCOMPARE(st.StatCount, qint64(0));
        QCOMPARE(st.StatStartTick, qint64(5000));
        QCOMPARE(st.LastResistance, lastR);
        QCOMPARE(st.StatRCount, qint64(0));
        // Nothing counted yet: the grid shows nothing, not the empty markers.
        const StatRowTexts t = StatRowText(st.StatVMin, st.StatVMax, st.StatVSum, st.StatCount);
        QVERIFY(t.min.isEmpty() && t.mean.isEmpty() && t.max.isEmpty() && t.pkpk.isEmpty());
        // After a clear an invalid R point has no last value to repeat.
        st.Paused = false;
        // An invalid point right after a clear adds nothing, even though LastResistance still
        // holds the pre-clear value.
        Feed(st, {{1, 0, true}});
        QCOMPARE(st.StatRCount, qint64(0));
        QCOMPARE(st.StatRSum, 0.0);
    }

    // Reset must come before the first Add. The interval statistics take every sample with no
    // validity filter: currents -1 and 2 sum to 1 and give a maximum of 2.
    void logIntervalCountsEverything()
    {
        TLogIntervalStats log;
        log.Reset();
        log.Add(5, -1);
        log.Add(7, 2);
        QCOMPARE(log.LogCount, qint64(2));
        QCOMPARE(log.LogVMin, 5.0);
        QCOMPARE(log.LogIMax, 2.0);
        QCOMPARE(log.LogISum, 1.0);
    }

    void statisticsTexts()
    {
        // Mean is 43 / 4 = 10.75 and peak to peak is 12.25 - 9.5 = 2.75. Each text has five
        // significant digits and a trailing blank, so 12.25 prints as "12.250 ".
        const StatRowTexts v = StatRowText(9.5, 12.25, 43.0, 4);
        QCOMPARE(v.min, QStringLiteral("9.5000 "));
        QCOMPARE(v.max, QStringLiteral("12.250 "));
        QCOMPARE(v.mean, QStringLiteral("10.750 "));
        QCOMPARE(v.pkpk, QStringLiteral("2.7500 "));
        // The energy row has no mean text, only the min, max and peak-to-peak cells.
        const StatRowTexts e = EnergyRowText(-2.5, 10.0);
        QCOMPARE(e.min, QStringLiteral("-2.5000 "));
        QVERIFY(e.mean.isEmpty());
        QCOMPARE(e.pkpk, QStringLiteral("7.5000 "));
    }

    // ---- display texts and bars ----------------------------------------------

    void usableReadings()
    {
        // Readings are refused when they are the NoValue marker, NaN, infinite, or of very large
        // magnitude. The accepted 999999 and the refused -1e8 bound that magnitude limit from both
        // sides.
        for (double bad : {double(NoValue), std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300, -1e8})
            QVERIFY2(!IsUsableReading(bad), qPrintable(QString::number(bad)));
        for (double good : {0.0, 12.5, -3.0, 999999.0})
            QVERIFY(IsUsableReading(good));
        // Register words are accepted up to 0x2000 and refused from 0x10000 up, and also when
        // negative. 0xFFFFFFF is the same word the status rows name "not parsed".
        QVERIFY(!IsParsedRegister(0xFFFFFFF));
        QVERIFY(!IsParsedRegister(-1));
        QVERIFY(!IsParsedRegister(0x10000));
        QVERIFY(IsParsedRegister(0x2000));
    }

    void displayTexts_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("longText");
        // The rating sets the precision. A 60 V unit shows two decimals short and three long, a
        // 300 V unit one and two, and 99.96 rounds to "300.0"? No: 299.96 on the 300 V unit rounds
        // to "300.0V" in the short form.
        QTest::newRow("V small unit") << "V" << 12.345 << 60.0 << "12.35V" << "12.345V";
        QTest::newRow("V 100 V unit") << "V" << 99.96 << 100.0 << "99.96V" << "99.960V";
        QTest::newRow("V big unit") << "V" << 299.96 << 300.0 << "300.0V" << "299.96V";
        // At 12345 V the long form switches to kilovolts, 12.35kV, while the short form stays in
        // volts with one decimal.
        QTest::newRow("V kilo") << "V" << 12345.0 << 15000.0 << "12345.0V" << "12.35kV";
        // The current precision changes between a 45 A and a 46 A rating: two decimals short on 45
        // A, one on 46 A.
        QTest::newRow("A 45 A unit") << "A" << 1.234 << 45.0 << "1.23A" << "1.2340A";
        QTest::newRow("A 46 A unit") << "A" << -1.25 << 46.0 << "-1.2A" << "-1.2500A";
        // 3999 W still prints in watts. Anything above it switches to kW, padded to a fixed width,
        // in both forms. The padding also appears on small watt values ("  1.50W").
        QTest::newRow("W 3999") << "W" << 3999.0 << 0.0 << "3999.00W" << "3999.0W";
        QTest::newRow("W 3999.01") << "W" << 3999.01 << 0.0 << "  4.00kW" << "  4.00kW";
        QTest::newRow("W negative kilo") << "W" << -4500.0 << 0.0 << " -4.50kW" << " -4.50kW";
        QTest::newRow("W small") << "W" << 1.5 << 0.0 << "  1.50W" << "1.5000W";
        QTest::newRow("R") << "R" << 4.0 << 0.0 << "4.00" + Ohm << "4.0000" + Ohm;
    }
    void displayTexts()
    {
        QFETCH(QString, which);
        QFETCH(double, value);
        QFETCH(double, rating);
        QFETCH(QString, shortText);
        QFETCH(QString, longText);
        // Every row is checked in both forms. The power and resistance texts take no rating, so
        // that column is unused for W and R.
        for (bool shortForm : {true, false}) {
            QString t;
            if (which == "V")
                t = VoltageDisplayText(value, rating, shortForm);
            else if (which == "A")
                t = CurrentDisplayText(value, rating, shortForm);
            else if (which == "W")
                t = PowerDisplayText(value, shortForm);
            else
                t = ResistanceDisplayText(value, shortForm);
            QCOMPARE(t, shortForm ? shortText : longText);
        }
    }

    void smallTexts()
    {
        // The title uses one decimal throughout: 19.98 A prints as 20.0A, and above 1000 W the
        // power changes to kW (1000.5 W gives 1.0kW).
        QCOMPARE(TaskbarTitleText(999.0, 50.0, 19.98), QStringLiteral("999.0W 50.0V 20.0A"));
        QCOMPARE(TaskbarTitleText(1000.5, 50.0, 20.01), QStringLiteral("1.0kW 50.0V 20.0A"));
        // The two register words print in upper-case hex, the two counts right-aligned in five
        // columns, and the time with six decimals.
        QCOMPARE(DiagnosticsText(0x2003, 0x18, 5, 97, 1.5), QStringLiteral("2003 18 HEX;     5   97 1.500000 ms "));
        // -1 prints as FFFFFFFF, its 32-bit two's-complement form.
        QCOMPARE(DiagnosticsText(0xFFFFFFF, -1, 0, 0, 0), QStringLiteral("FFFFFFF FFFFFFFF HEX;     0    0 0.000000 ms "));
        QCOMPARE(DiagnosticsText(0x2abc, 0x1f, 0, 0, 0), QStringLiteral("2ABC 1F HEX;     0    0 0.000000 ms "));
        // 0 means no error and gives an empty text. -222 has its own wording, and any other code
        // prints as ERR followed by the number.
        QCOMPARE(DeviceErrorText(0), QString());
        QCOMPARE(DeviceErrorText(-222), QStringLiteral("Limit! "));
        QCOMPARE(DeviceErrorText(-113), QStringLiteral("ERR-113"));
        QCOMPARE(ResistanceHint(5, 0), QStringLiteral("Old R and R ... 5.000000 ") + Ohm +
                                             QStringLiteral("   R 0.000000 ") + Ohm);
    }

    // The kept texts follow every change of what they show, also one that
    // compares equal as a number (0.0 and -0.0 print differently).
    void keptTextsFollowTheirInputs()
    {
        // The cached texts must equal the direct calls on every row. The repeated 0.0 exercises
        // the unchanged case. The rows then change only the sign of zero, the form, the rating, or
        // the value to NaN and to a tiny number.
        TDisplayTexts kept;
        struct Row { double value, rating; bool shortForm; };
        const Row rows[] = {
            {0.0, 60, false}, {0.0, 60, false}, {-0.0, 60, false}, {-0.0, 60, true}, {12.345, 60, true},
            {12.345, 150, true}, {12.345, 150, false}, {std::nan(""), 150, false}, {5e-7, 150, false},
        };
        for (const Row &r : rows) {
            QCOMPARE(kept.Voltage(r.value, r.rating, r.shortForm), VoltageDisplayText(r.value, r.rating, r.shortForm));
            QCOMPARE(kept.Current(r.value, r.rating, r.shortForm), CurrentDisplayText(r.value, r.rating, r.shortForm));
            QCOMPARE(kept.Power(r.value * 400, r.shortForm), PowerDisplayText(r.value * 400, r.shortForm));
            QCOMPARE(kept.Resistance(r.value, r.shortForm), ResistanceDisplayText(r.value, r.shortForm));
            QCOMPARE(kept.Hint(r.rating, r.value), ResistanceHint(r.rating, r.value));
            QCOMPARE(kept.Diagnostics(0x2003, 0x18, 5, qint32(r.rating), r.value),
                     DiagnosticsText(0x2003, 0x18, 5, qint32(r.rating), r.value));
        }
        // Negative zero keeps its minus sign in the voltage text, so a cache keyed on numeric
        // equality would show the wrong text.
        QCOMPARE(kept.Voltage(-0.0, 60, false), QStringLiteral("-0.0000V"));
        // Each word is asked for with both web values in turn. Zero repeats, and the list returns
        // to 0 after the unparsed word, so both cache hits and switches back are covered.
        for (qint32 word : {0, 0, 0x2000, 0x1108, 0xFFFFFFF, 0}) {
            for (qint32 web : {-1, 1}) {
                const StatusAView a = kept.StatusA(word, web), direct = DecodeStatusA(word, web);
                QCOMPARE(a.valid, direct.valid);
                QCOMPARE(a.outputOn, direct.outputOn);
                QCOMPARE(a.statusText, direct.statusText);
                QCOMPARE(a.alarmText, direct.alarmText);
                QCOMPARE(a.statvColour, direct.statvColour);
            }
            QCOMPARE(kept.StatusB(word).sign, DecodeStatusB(word).sign);
        }
    }

    void bars_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rating");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        // Bars are at most 208 pixels wide. The voltage rows expect left = -1 throughout and only
        // the width varies.
        QTest::newRow("V 0") << "V" << 0.0 << 60.0 << false << -1 << 0;
        QTest::newRow("V full") << "V" << 60.0 << 60.0 << false << -1 << 208;
        QTest::newRow("V half to even down") << "V" << 1.0 << 414.0 << false << -1 << 1;   // 0.5 -> 0
        QTest::newRow("V half to even up") << "V" << 3.0 << 414.0 << false << -1 << 3;     // 1.5 -> 2
        // A voltage beyond the rating clamps to the full width, a negative one gives 0, and a
        // rating of 0 (no identification yet) gives a full bar.
        QTest::newRow("V beyond rating") << "V" << 90.0 << 60.0 << false << -1 << 208;
        QTest::newRow("V negative") << "V" << -5.0 << 60.0 << false << -1 << 0;
        QTest::newRow("V before identification") << "V" << 5.0 << 0.0 << false << -1 << 208;
        // An exact zero current or power sets keep, which leaves the bar as drawn; left and width
        // are then not checked.
        QTest::newRow("A 0 keeps") << "A" << 0.0 << 10.0 << true << -1 << 0;
        // Half the current rating gives width 105. A negative current of the same size keeps that
        // width but moves the left edge to 110, so the bar grows leftward from the right end.
        QTest::newRow("A half") << "A" << 5.0 << 10.0 << false << 6 << 105;
        QTest::newRow("A negative grows from the right") << "A" << -5.0 << 10.0 << false << 110 << 105;
        QTest::newRow("A no rating") << "A" << -1.0 << 0.0 << false << 7 << 208;
        QTest::newRow("W twice the rating") << "W" << 3000.0 << 1500.0 << false << 6 << 208;
        // Even a vanishing negative power gives a one-pixel bar at the right end (left 208), so
        // the sign stays visible.
        QTest::newRow("W tiny negative") << "W" << -1e-9 << 1500.0 << false << 208 << 1;
        QTest::newRow("W 0 keeps") << "W" << 0.0 << 1500.0 << true << -1 << 0;
    }
    void bars()
    {
        QFETCH(QString, which);
        QFETCH(double, value);
        QFETCH(double, rating);
        QFETCH(bool, keep);
        QFETCH(int, left);
        QFETCH(int, width);
        const BarGeometry g = which == "V" ? VoltageBar(value, rating)
                              : which == "A" ? CurrentBar(value, rating)
                                             : PowerBar(value, rating);
        QCOMPARE(g.keep, keep);
        // Geometry is compared only when the bar is redrawn.
        if (!keep) {
            QCOMPARE(g.left, left);
            QCOMPARE(g.width, width);
        }
    }

    // ---- status registers ----------------------------------------------------

    void statusA_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("web");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<bool>("output");
        QTest::addColumn<int>("limits");    // bit 0 V, 1 A, 2 W
        QTest::addColumn<int>("red");       // bit 0 statv, 1 stata, 2 statp
        QTest::newRow("quiet") << 0 << 0 << true << "" << "" << false << 0 << 0;
        // 0x2001 gives output on plus the voltage-limit flag. The next row (0x3E) gives the
        // current and power limits and turns all three status displays red.
        QTest::newRow("output on, CV") << 0x2001 << 0 << true << "" << "" << true << 1 << 0;
        QTest::newRow("limits and red displays") << 0x3E << 0 << true << "" << "" << false << 6 << 7;
        // The five flags come out in one fixed order in the status text, each with a leading
        // blank, and the alarm text shows "PS Over".
        QTest::newRow("flags in order") << (0x40 | 0x80 | 0x200 | 0x4000 | 0x8000) << 0 << true
                                        << " DCF 1 5 Lock 32" << "PS Over" << false << 0 << 0;
        // With two alarm flags set, only one alarm text is shown.
        QTest::newRow("highest alarm wins") << (0x100 | 0x800) << 0 << true << "" << "Int.Lock" << false << 0 << 0;
        QTest::newRow("RSD") << (0x1000 | 0x100) << 0 << true << "" << " RSD" << false << 0 << 0;
        // web = 1 puts "IntERR! " before the status text. web = -1 does not add it, and web = 0
        // rows show the plain text.
        QTest::newRow("web SYSERR") << 0x40 << 1 << true << "IntERR!  DCF" << "" << false << 0 << 0;
        QTest::newRow("web page without indicators") << 0x40 << -1 << true << " DCF" << "" << false << 0 << 0;
        // An unparsed or negative word is invalid, reads "UNKNOWN", and leaves every flag off.
        QTest::newRow("not parsed") << 0xFFFFFFF << 0 << false << "UNKNOWN" << "" << false << 0 << 0;
        QTest::newRow("negative") << -1 << 1 << false << "UNKNOWN" << "" << false << 0 << 0;
    }
    void statusA()
    {
        QFETCH(int, word);
        QFETCH(int, web);
        QFETCH(bool, valid);
        QFETCH(QString, text);
        QFETCH(QString, alarm);
        QFETCH(bool, output);
        QFETCH(int, limits);
        QFETCH(int, red);
        const StatusAView s = DecodeStatusA(word, web);
        QCOMPARE(s.valid, valid);
        QCOMPARE(s.statusText, text);
        QCOMPARE(s.alarmText, alarm);
        QCOMPARE(s.outputOn, output);
        // Shift binds tighter than bitwise or, so this packs V, A and W into bits 0, 1 and 2 to
        // match the limits column.
        QCOMPARE(int(s.voltageLimit) | int(s.currentLimit) << 1 | int(s.powerLimit) << 2, limits);
        const int reds = int(s.statvColour == DisplayColour::Red) | int(s.stataColour == DisplayColour::Red) << 1 |
                         int(s.statpColour == DisplayColour::Red) << 2;
        QCOMPARE(reds, red);
    }

    void statusB()
    {
        // sign holds one character code. The expected sign is built from it as a one-character
        // string.
        struct Row { qint32 word; bool valid, trigger, running; ushort sign; TColor colour; };
        const Row rows[] = {
            {0, true, false, false, 0x25A0, DisplayColour::Grey},
            {0x8, true, false, true, 0x25BA, DisplayColour::Green},
            {0x18, true, true, true, 0x00BB, DisplayColour::Red},
            {0xFFFFFFF, false, false, false, 0, DisplayColour::Grey},
        };
        for (const Row &r : rows) {
            const SequencerView s = DecodeStatusB(r.word);
            QCOMPARE(s.valid, r.valid);
            QCOMPARE(s.waitsForTrigger, r.trigger);
            QCOMPARE(s.running, r.running);
            // An invalid word leaves the sign empty, and its colour is not checked.
            if (r.valid) {
                QCOMPARE(s.sign, QString(QChar(r.sign)));
                QCOMPARE(s.colour, r.colour);
            } else {
                QVERIFY(s.sign.isEmpty());
            }
        }
    }

    // ---- set-point entries -------------------------------------------------------

    void positiveEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SetpointKind>("kind");
        QTest::addColumn<double>("rating");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("valid");   // false: refused, nothing changes
        const auto V = SetpointKind::Voltage, A = SetpointKind::Current, W = SetpointKind::Power;
        // Position is the value in tenths for volts and amps, rounded half to even: 12.34 V gives
        // 123.4, which rounds to 123.
        QTest::newRow("12.34 V") << "12.34" << V << 60.0 << false << 12.34 << 123 << true;
        QTest::newRow("not a number") << "abc" << V << 60.0 << false << 0.0 << 0 << false;
        QTest::newRow("overflowing text") << "1e400" << V << 60.0 << false << 0.0 << 0 << false;
        // A value up to 1.1 × the rating is kept (66 on a 60 V unit). Anything beyond clamps to
        // the rating itself: 66.01 becomes 60, not 66.
        QTest::newRow("1.1 x rating kept") << "66" << V << 60.0 << false << 66.0 << 660 << true;
        QTest::newRow("beyond 1.1 x rating") << "66.01" << V << 60.0 << false << 60.0 << 600 << true;
        QTest::newRow("huge") << "1e300" << V << 60.0 << false << 60.0 << 600 << true;
        // A negative voltage is not marked negative. Small values pass, and huge ones clamp to
        // minus the rating.
        QTest::newRow("small negative voltage passes") << "-2" << V << 60.0 << false << -2.0 << -20 << true;
        QTest::newRow("huge negative voltage") << "-1e300" << V << 60.0 << false << -60.0 << -600 << true;
        QTest::newRow("half to even down") << "0.05" << A << 10.0 << false << 0.05 << 0 << true;
        QTest::newRow("half to even up") << "0.15" << A << 10.0 << false << 0.15 << 2 << true;
        // A negative current is marked negative. Its value is not clamped to the rating here, and
        // its position saturates at the smallest int.
        QTest::newRow("negative current") << "-2" << A << 10.0 << true << -2.0 << -20 << true;
        QTest::newRow("huge negative current") << "-1e300" << A << 10.0 << true << -1e300 << std::numeric_limits<int>::min() << true;
        QTest::newRow("minus zero") << "-0" << A << 10.0 << false << 0.0 << 0 << true;
        QTest::newRow("comma is not a number") << "1,5" << A << 10.0 << false << 0.0 << 0 << false;
        // Watts have positions in whole units with the same rounding: 2.5 gives 2 and -5.6 gives
        // -6.
        QTest::newRow("watts round") << "2.5" << W << 1500.0 << false << 2.5 << 2 << true;
        QTest::newRow("negative watts") << "-5.6" << W << 1500.0 << true << -5.6 << -6 << true;
        // Empty or blank text counts as 0 and is valid. Malformed text is refused, with nothing
        // changed.
        QTest::newRow("empty is 0") << "" << V << 60.0 << false << 0.0 << 0 << true;
        QTest::newRow("blanks are empty") << "  " << A << 10.0 << false << 0.0 << 0 << true;
        QTest::newRow("two points") << "2..3" << V << 60.0 << false << 0.0 << 0 << false;
        QTest::newRow("inner minus") << "1-2" << A << 10.0 << false << 0.0 << 0 << false;
        QTest::newRow("an exponent alone") << "e" << W << 1500.0 << false << 0.0 << 0 << false;
        QTest::newRow("a minus alone") << "-" << A << 10.0 << false << 0.0 << 0 << false;
        // With no rating yet, any value becomes 0 at position 0.
        QTest::newRow("before identification") << "12" << V << 0.0 << false << 0.0 << 0 << true;
    }
    void positiveEntries()
    {
        QFETCH(QString, text);
        QFETCH(SetpointKind, kind);
        QFETCH(double, rating);
        QFETCH(bool, negative);
        QFETCH(double, value);
        QFETCH(int, position);
        QFETCH(bool, valid);
        const PositiveEntry e = ParsePositiveEntry(text, kind, rating);
        QCOMPARE(e.valid, valid);
        if (!valid)
            return;
        QCOMPARE(e.negative, negative);
        QCOMPARE(e.value, value);
        // A zero result never carries the minus sign, including for the "-0" entry.
        QVERIFY(!std::signbit(e.value) || e.value != 0);
        QCOMPARE(e.position, position);
    }

    void negativeEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SetpointKind>("kind");
        QTest::addColumn<double>("negRating");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("negated");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("position");
        const auto A = SetpointKind::Current, W = SetpointKind::Power;
        // A positive entry is negated: 5 A becomes -5 A at position -50 tenths.
        QTest::newRow("5 becomes -5") << "5" << A << -60.0 << true << true << -5.0 << -50;
        // The clamp bound is 1.1 × the negative rating: -63 lies within -66 and is kept, while
        // -200 and -1e300 fall to the rating -60.
        QTest::newRow("-200 clamped") << "-200" << A << -60.0 << true << false << -60.0 << -600;
        QTest::newRow("-63 within 110 %") << "-63" << A << -60.0 << true << false << -63.0 << -630;
        QTest::newRow("-1e300 clamped") << "-1e300" << A << -60.0 << true << false << -60.0 << -600;
        // Huge positive watts are negated and clamped, giving position -15000 in whole watts.
        QTest::newRow("1e300 clamped") << "1e300" << W << -15000.0 << true << true << -15000.0 << -15000;
        QTest::newRow("minus zero") << "-0" << A << -60.0 << true << false << 0.0 << 0;
        // Unlike the positive entries, empty text is refused here, as are a lone minus and "nan".
        QTest::newRow("only a minus") << "-" << A << -60.0 << false << false << 0.0 << 0;
        QTest::newRow("empty") << "" << A << -60.0 << false << false << 0.0 << 0;
        QTest::newRow("nan") << "nan" << W << -15000.0 << false << false << 0.0 << 0;
        // -1234.5 W rounds half to even, to position -1234.
        QTest::newRow("watts") << "-1234.5" << W << -15000.0 << true << false << -1234.5 << -1234;
    }
    void negativeEntries()
    {
        QFETCH(QString, text);
        QFETCH(SetpointKind, kind);
        QFETCH(double, negRating);
        QFETCH(bool, valid);
        QFETCH(bool, negated);
        QFETCH(double, value);
        QFETCH(int, position);
        const NegativeEntry e = ParseNegativeEntry(text, kind, negRating);
        QCOMPARE(e.valid, valid);
        if (!valid)
            return;
        QCOMPARE(e.negated, negated);
        QCOMPARE(e.value, value);
        QVERIFY(!(std::signbit(e.value) && e.value == 0));
        QCOMPARE(e.position, position);
    }

    void textsAndLimits()
    {
        // Set-point texts use two decimals for volts and none for watts (1500.4 gives "1500").
        // PositionValue turns tenths back into amps: 123 gives 12.3.
        QCOMPARE(SetpointText(12.3, SetpointKind::Voltage), QStringLiteral("12.30"));
        QCOMPARE(SetpointText(1500.4, SetpointKind::Power), QStringLiteral("1500"));
        QCOMPARE(PositionValue(123, SetpointKind::Current), 12.3);
        // The bar limit is the rating times the factor, rounded: 60 × 10.1 = 606 and 15000 × 1.019
        // = 15285. It is symmetric for negative ratings and saturates at the largest int.
        QCOMPARE(BarLimit(60, 10.1), 606);
        QCOMPARE(BarLimit(15000, 1.019), 15285);
        QCOMPARE(BarLimit(-15000, 1.019), -15285);
        QCOMPARE(BarLimit(1e300, 10), std::numeric_limits<int>::max());
        // The message quotes the refused text.
        QCOMPARE(InvalidFloatText(QStringLiteral("-")), QStringLiteral("\"-\" is an invalid float"));
    }

    // ---- slow change ---------------------------------------------------------------

    void slowChangeFromTenToTwenty()
    {
        TSlowChange s;
        // The second argument asks for a slow change on this send and the third is the slow-change
        // setting. A plain send goes out at once and sets the voltage the next ramp starts from.
        s.Next({0.1, 10.0, 0}, false, true);   // sent at once: the ramp starts here
        QVector<double> volts;
        SetpointSet sp{0.1, 20.0, 0};
        // Starting a ramp returns its first step: 10 + (20 - 10) / 50 = 10.2, one fiftieth of the
        // way.
        SetpointSet out = s.Next(sp, true, true);
        volts << out.Voltage;
        while (s.Ramping()) {
            // Feeding back what was sent does not count as a new target. Only a value that differs
            // from the last output restarts the ramp.
            out = s.Next(out, true, true);   // each poll; the window shows what was sent
            volts << out.Voltage;
        }
        // The 50 steps include the first one returned when the ramp starts.
        QCOMPARE(volts.size(), 50);
        QCOMPARE(volts.first(), 10.2);
        QCOMPARE(volts.last(), 20.0);
        QCOMPARE(s.LastSentVoltage, 20.0);
        // Set-points that do not change are passed through unchanged on every step.
        QCOMPARE(out.Current, 0.1);
    }

    void slowChangeProperties()
    {
        // Random starts, targets and a new target typed during the ramp.
        std::mt19937 rng(12345);
        // All three set-points range from -100 to 1000, so ramps run in both directions. Every
        // third round types a new voltage at a random step inside the ramp.
        std::uniform_real_distribution<double> value(-100, 1000);
        std::uniform_int_distribution<int> when(1, 49);
        for (int round = 0; round < 300; ++round) {
            TSlowChange s;
            const SetpointSet start{value(rng), value(rng), value(rng)};
            s.Next(start, false, true);
            SetpointSet target{value(rng), value(rng), value(rng)};
            const int change = round % 3 == 0 ? when(rng) : 0;
            SetpointSet out = s.Next(target, true, true);
            SetpointSet prev = start;
            bool changed = false;
            int steps = 1;
            // Checks that the step did not move away from the target. The 1e-9 slack allows for
            // rounding; overshoot is left to the exact final comparisons.
            auto monotonic = [](double a, double b, double c) {   // b between a and c, seen from a
                return (c >= a) ? (b >= a - 1e-9) : (b <= a + 1e-9);
            };
            for (;;) {
                QVERIFY(monotonic(prev.Voltage, out.Voltage, target.Voltage));
                QVERIFY(monotonic(prev.Current, out.Current, target.Current));
                QVERIFY(monotonic(prev.Power, out.Power, target.Power));
                prev = out;
                if (!s.Ramping())
                    break;
                SetpointSet next = out;
                // Typing a new target restarts the ramp from the present output. The step count is
                // reset so that a full TSlowChange::Steps must follow the change.
                if (steps == change && !changed) {
                    next.Voltage = value(rng);   // typed during the ramp: the new voltage target
                    target.Voltage = next.Voltage;
                    changed = true;
                    steps = 0;
                }
                out = s.Next(next, true, true);
                ++steps;
                // A ramp never runs longer than TSlowChange::Steps polls.
                QVERIFY(steps <= TSlowChange::Steps);
            }
            QCOMPARE(steps, TSlowChange::Steps);
            QCOMPARE(out.Voltage, target.Voltage);   // exactly
            QCOMPARE(out.Current, target.Current);
            QCOMPARE(out.Power, target.Power);
        }
    }

    void slowChangeInterrupted()
    {
        TSlowChange s;
        s.Next({1, 10, 0}, false, true);
        SetpointSet out = s.Next({1, 20, 0}, true, true);
        out = s.Next(out, true, true);
        // The start step plus one poll give RampStep 2.
        QCOMPARE(s.RampStep(), 2);
        // A send without slow change (Shift+Enter, a bar, the output toggle) stops it there.
        const SetpointSet plain = s.Next(out, false, true);
        QVERIFY(!s.Ramping());
        QCOMPARE(plain.Voltage, out.Voltage);
        QCOMPARE(s.LastSentVoltage, out.Voltage);

        // Unticking the item ends a running change on its targets at once.
        out = s.Next({1, 30, 0}, true, true);
        QVERIFY(s.Ramping());
        // Unticking the slow-change setting ends the ramp on its target at once.
        out = s.Next(out, true, false);
        QVERIFY(!s.Ramping());
        QCOMPARE(out.Voltage, 30.0);

        // Nothing to change: sent once, no ramp.
        out = s.Next({1, 30, 0}, true, true);
        QVERIFY(!s.Ramping());
        QCOMPARE(out.Voltage, 30.0);

        // Slow change off: straight through.
        out = s.Next({1, 5, 0}, true, false);
        QVERIFY(!s.Ramping());
        QCOMPARE(out.Voltage, 5.0);

        // A lost link drops the ramp where it stands.
        out = s.Next({1, 15, 0}, true, true);
        // Stop ends the ramp, and LastSentVoltage stays at the last value actually sent.
        s.Stop();
        QVERIFY(!s.Ramping());
        QCOMPARE(s.LastSentVoltage, out.Voltage);
    }
};

// The tests need no QApplication. Because the Q_OBJECT class is defined in this .cpp, the
// generated moc file must be included here.
QTEST_APPLESS_MAIN(TestFrontLogic)
#include "tst_frontlogic.moc"
