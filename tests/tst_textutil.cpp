// Number, duration, key, escape and colour helpers.
#include <QtTest>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "colorsu.h"
#include "durationu.h"
#include "globalsu_fmt.h"
#include "numtext.h"
#include "textutilu.h"

namespace {
// Special and extreme values shared by the data tables below.
const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 I64Max = std::numeric_limits<qint64>::max();
constexpr qint64 I64Min = std::numeric_limits<qint64>::min();
constexpr qint32 I32Max = std::numeric_limits<qint32>::max();
constexpr qint32 I32Min = std::numeric_limits<qint32>::min();

// These are the seventeen colours SerialColour can return, in the same order as the names in
// serialColour_data. serialColourNegative only checks membership here, since which entry a
// negative number picks is not fixed by these tests.
const TColor SerialTable[17] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080, 0xC0C0C0,
    0x0000FF, 0x00A5FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};
} // namespace

class TestTextUtil : public QObject
{
    Q_OBJECT

private slots:
    void formatSI_data();
    void formatSI();
    void formatSIExtremes();

    void durationTexts_data();
    void durationTexts();
    void durationRoundTrip_data();
    void durationRoundTrip();
    void parseDuration_data();
    void parseDuration();
    void durationToken_data();
    void durationToken();

    void keyFilters_data();
    void keyFilters();
    void byteToHex_data();
    void byteToHex();
    void intToText_data();
    void intToText();
    void intToThreeDigits_data();
    void intToThreeDigits();
    void stripControlBytes_data();
    void stripControlBytes();
    void stripControlText_data();
    void stripControlText();
    void expandEscapes_data();
    void expandEscapes();

    void colourFromName_data();
    void colourFromName();
    void serialColour_data();
    void serialColour();
    void serialColourNegative();
    void colourConversion();

    void formatFixed_data();
    void formatFixed();
    void formatPrintf_data();
    void formatPrintf();
    void tryParseDouble_data();
    void tryParseDouble();
    void parseDoubleOr();
    void tryParseInt_data();
    void tryParseInt();
    void round_data();
    void round();

    void commaLocaleIgnored();
};

// ---- FormatSI ------------------------------------------------------------

void TestTextUtil::formatSI_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("text");

    // Below the k range the decimals shrink as the size grows: four up to 10, three up to 100, two
    // up to 1000, and one up to 9999. Each bound itself still takes the longer form, as the "is
    // not above" rows show.
    QTest::newRow("0.5") << 0.5 << "0.5000";
    QTest::newRow("10 is not above 10") << 10.0 << "10.0000";
    QTest::newRow("12.3456") << 12.3456 << "12.346";
    QTest::newRow("123.456") << 123.456 << "123.46";
    QTest::newRow("1234.5") << 1234.5 << "1234.5";
    QTest::newRow("12340") << 12340.0 << "12.34k";
    QTest::newRow("250000") << 250000.0 << "250.0k";
    QTest::newRow("1500000") << 1500000.0 << "1.500M";
    QTest::newRow("-2.5") << -2.5 << "-2.5000";
    QTest::newRow("1000 is not above 1000") << 1000.0 << "1000.00";
    QTest::newRow("9999 is not above 9999") << 9999.0 << "9999.0";
    // Past 9999 the value is scaled into k. 10000 and 12340 both show two decimals.
    QTest::newRow("10000") << 10000.0 << "10.00k";
    // 9999.5 is already past 9999, so it becomes 9.9995 k, which rounds at two decimals to the
    // same text as 10000.
    QTest::newRow("9999.5 rounds into k") << 9999.5 << "10.00k";
    QTest::newRow("1000.5") << 1000.5 << "1000.5";
    QTest::newRow("100 is not above 100") << 100.0 << "100.000";
    // 10.00005 is above 10, so it gets three decimals and rounds to 10.000.
    QTest::newRow("just above 10") << 10.00005 << "10.000";
    QTest::newRow("zero") << 0.0 << "0.0000";
    // 0.00001 rounds to zero at four decimals.
    QTest::newRow("tiny") << 0.00001 << "0.0000";
    QTest::newRow("pi") << 3.14159 << "3.1416";
    QTest::newRow("-12.3456") << -12.3456 << "-12.346";
    QTest::newRow("-1234.5") << -1234.5 << "-1234.5";
    QTest::newRow("-12340") << -12340.0 << "-12.34k";
    // 10075 * 0.001 lies just above 10.075, 10075 / 1000 just below.
    QTest::newRow("scaled by multiplying") << 10075.0 << "10.08k";
    // 99999 stays in k and rounds up to 100.00k. From 100000 the k range switches to one decimal.
    QTest::newRow("99999") << 99999.0 << "100.00k";
    QTest::newRow("100000") << 100000.0 << "100.0k";
    // 999999 is still shown in k, as 1000.0k. M only starts at 1e6.
    QTest::newRow("999999") << 999999.0 << "1000.0k";
    QTest::newRow("1e6") << 1e6 << "1.000M";
    // 9999999 is below 1e7 and keeps three decimals, so 9.999999 rounds to 10.000M rather than
    // switching to the two-decimal form used for 1e7.
    QTest::newRow("9999999") << 9999999.0 << "10.000M";
    QTest::newRow("1e7") << 1e7 << "10.00M";
    QTest::newRow("1e8") << 1e8 << "100.0M";
    QTest::newRow("1e9") << 1e9 << "1.000G";
    QTest::newRow("1e10") << 1e10 << "10.00G";
    QTest::newRow("1e11") << 1e11 << "100.0G";
    QTest::newRow("1e12") << 1e12 << "1.000T";
    QTest::newRow("1e13") << 1e13 << "10.00T";
    QTest::newRow("1e14") << 1e14 << "100.0T";
    // T is the largest unit, so bigger values only lengthen the integer part, up to nine digits
    // for 1e20.
    QTest::newRow("1e15 stays in T") << 1e15 << "1000.0T";
    QTest::newRow("-1e15") << -1e15 << "-1000.0T";
    QTest::newRow("1e20") << 1e20 << "100000000.0T";
    // NaN and the infinities come out as lower-case words, with a minus sign only for negative
    // infinity.
    QTest::newRow("nan") << NaN << "nan";
    QTest::newRow("inf") << Inf << "inf";
    QTest::newRow("-inf") << -Inf << "-inf";
}

void TestTextUtil::formatSI()
{
    QFETCH(double, x);
    QFETCH(QString, text);
    QCOMPARE(FormatSI(x), text);
}

void TestTextUtil::formatSIExtremes()
{
    // Values up to the largest double must still produce text rather than an empty string.
    const double values[] = { 1e300, -1e300, std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min() };
    for (double v : values) {
        const QString t = FormatSI(v);
        QVERIFY2(!t.isEmpty(), qPrintable(QString::number(v)));
        // Any magnitude above 1 here is far past 1e15, so it ends in T with one decimal.
        if (std::fabs(v) > 1.0)
            QVERIFY2(t.endsWith(QLatin1String(".0T")), qPrintable(t));
    }
    // The smallest subnormal formats like zero, with four decimals and no sign.
    QCOMPARE(FormatSI(std::numeric_limits<double>::denorm_min()), QStringLiteral("0.0000"));
}

// ---- duration texts --------------------------------------------------------

void TestTextUtil::durationTexts_data()
{
    QTest::addColumn<qint32>("seconds");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("fixed");

    // Zero, any negative count and the most negative qint32 all give "0s" in all three forms.
    QTest::newRow("0") << 0 << "0s" << "0s" << "0s";
    QTest::newRow("negative") << -5 << "0s" << "0s" << "0s";
    QTest::newRow("most negative") << I32Min << "0s" << "0s" << "0s";
    // Once there is at least one second, FormatDuration and FormatRuntime start at minutes.
    // FormatSeconds always prints all five fields in two-character columns, which is why two-digit
    // values leave no gap, as in "0m59s".
    QTest::newRow("1") << 1 << "0m 1s" << "0m 1s" << " 0w 0d 0h 0m 1s";
    QTest::newRow("59") << 59 << "0m 59s" << "0m 59s" << " 0w 0d 0h 0m59s";
    QTest::newRow("60") << 60 << "1m 0s" << "1m 0s" << " 0w 0d 0h 1m 0s";
    // Below a week FormatDuration keeps only the two largest units, and from a week on it keeps
    // three. FormatRuntime keeps every unit down to seconds.
    QTest::newRow("3600") << 3600 << "1h 0m" << "1h 0m 0s" << " 0w 0d 1h 0m 0s";
    QTest::newRow("3725") << 3725 << "1h 2m" << "1h 2m 5s" << " 0w 0d 1h 2m 5s";
    QTest::newRow("86400") << 86400 << "1d 0h" << "1d 0h 0m 0s" << " 0w 1d 0h 0m 0s";
    QTest::newRow("93784") << 93784 << "1d 2h" << "1d 2h 3m 4s" << " 0w 1d 2h 3m 4s";
    QTest::newRow("604800") << 604800 << "1w 0d 0h" << "1w 0d 0h 0m 0s" << " 1w 0d 0h 0m 0s";
    QTest::newRow("694861") << 694861 << "1w 1d 1h" << "1w 1d 1h 1m 1s" << " 1w 1d 1h 1m 1s";
    // Twelve weeks fill the two-character week column exactly, so the leading blank disappears.
    QTest::newRow("12w") << 12 * 604800 + 59 << "12w 0d 0h" << "12w 0d 0h 0m 59s" << "12w 0d 0h 0m59s";
    // 2147483647 splits as 3550 × 604800 + 5 × 86400 + 3 × 3600 + 14 × 60 + 7. In the fixed form
    // the four-digit week count widens the text instead of being cut.
    QTest::newRow("largest") << I32Max << "3550w 5d 3h" << "3550w 5d 3h 14m 7s" << "3550w 5d 3h14m 7s";
}

void TestTextUtil::durationTexts()
{
    QFETCH(qint32, seconds);
    QFETCH(QString, duration);
    QFETCH(QString, runtime);
    QFETCH(QString, fixed);
    QCOMPARE(FormatDuration(seconds), duration);
    QCOMPARE(FormatRuntime(seconds), runtime);
    QCOMPARE(FormatSeconds(seconds), fixed);
}

void TestTextUtil::durationRoundTrip_data()
{
    QTest::addColumn<qint32>("seconds");
    QTest::addColumn<qint32>("shortReadsBack");   // FormatDuration drops the smallest units

    QTest::newRow("1") << 1 << 1;
    QTest::newRow("59") << 59 << 59;
    QTest::newRow("61") << 61 << 61;
    QTest::newRow("3599") << 3599 << 3599;
    // 3725 is shown as "1h 2m", which drops 5 s, so it reads back as 3720.
    QTest::newRow("3725") << 3725 << 3720;
    QTest::newRow("86399") << 86399 << 86340;
    // 93784 is shown as "1d 2h", which drops 3 min 4 s (184 s), leaving 93600.
    QTest::newRow("93784") << 93784 << 93600;
    QTest::newRow("694861") << 694861 << 694800;
    QTest::newRow("1209599") << 1209599 << 1206000;
    // The largest value shows as "3550w 5d 3h", which drops 14 min 7 s, that is 847 s.
    QTest::newRow("largest") << I32Max << I32Max - 847;
}

void TestTextUtil::durationRoundTrip()
{
    QFETCH(qint32, seconds);
    QFETCH(qint32, shortReadsBack);
    // Both of these forms keep every unit, so both must read back exactly.
    QCOMPARE(ParseDuration(FormatRuntime(seconds)), seconds);
    QCOMPARE(ParseDuration(FormatSeconds(seconds)), seconds);
    QCOMPARE(ParseDuration(FormatDuration(seconds)), shortReadsBack);
}

void TestTextUtil::parseDuration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("seconds");

    // -3 is the failure result that every rejected row expects.
    QTest::newRow("plain") << "90" << 90;
    QTest::newRow("m s") << "5m 30s" << 330;
    // A number with no unit after a unit group counts as seconds.
    QTest::newRow("bare seconds after h") << "1h5" << 3605;
    QTest::newRow("upper case") << "1H 30M" << 5400;
    QTest::newRow("two-digit rest") << "2h 45" << 7245;
    QTest::newRow("packed") << "1d2h3m4s" << 93784;
    QTest::newRow("fixed-width text") << " 0w 1d 2h 3m 4s" << 93784;
    QTest::newRow("weeks") << "2w" << 1209600;
    QTest::newRow("1h 30") << "1h 30" << 3630;
    // The trailing bare number may have at most two digits. "05" is accepted, while "300" and
    // "005" are rejected.
    QTest::newRow("three-digit rest") << "1h 300" << -3;
    QTest::newRow("1h 05") << "1h 05" << 3605;
    QTest::newRow("1h 005") << "1h 005" << -3;
    // A unit letter must follow a number. A leading unit or a unit with no number before it fails
    // the whole text.
    QTest::newRow("unit first") << "m5" << -3;
    QTest::newRow("unit without number") << "5m s" << -3;
    QTest::newRow("empty") << "" << -3;
    QTest::newRow("no digits or units") << "abc" << -3;
    QTest::newRow("only blanks") << "   " << -3;
    QTest::newRow("units only") << "ms" << -3;
    // Signs and points are skipped like any other character. "-5" therefore reads as 5, and "1.5h"
    // reads as 15 h = 54000 s.
    QTest::newRow("sign ignored") << "-5" << 5;
    QTest::newRow("point ignored") << "1.5h" << 54000;
    QTest::newRow("all zero") << " 0w 0d 0h 0m 0s" << 0;
    QTest::newRow("0s") << "0s" << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("leading zeros") << "007" << 7;
    // Each group adds to the total, so units may repeat and come in any order.
    QTest::newRow("repeated unit adds") << "1h 1h" << 7200;
    QTest::newRow("out of order") << "1m 2h" << 7260;
    // A bare number after the seconds group is added as more seconds: 5 + 5 = 10.
    QTest::newRow("rest after s") << "5s5" << 10;
    QTest::newRow("other letters ignored") << "1hx" << 3600;
    QTest::newRow("largest plain") << "2147483647" << I32Max;
    // 2147483648 is one past the qint32 maximum, so overflow is detected rather than wrapped.
    QTest::newRow("plain too large") << "2147483648" << -3;
    QTest::newRow("plain far too large") << "99999999999999999999" << -3;
    QTest::newRow("largest in units") << "3550w 5d 3h 14m 7s" << I32Max;
    QTest::newRow("one past largest") << "3550w 5d 3h 14m 8s" << -3;
    QTest::newRow("3550w") << "3550w" << 3550 * 604800;
    // 4000 × 604800 = 2419200000, which does not fit in qint32.
    QTest::newRow("4000w would wrap") << "4000w" << -3;
    // 596523 × 3600 = 2147482800 fits, while 596524 × 3600 = 2147486400 exceeds 2147483647.
    QTest::newRow("hours just fit") << "596523h" << 596523 * 3600;
    QTest::newRow("hours too many") << "596524h" << -3;
    QTest::newRow("group number too large") << "99999999999h" << -3;
    // The trailing two-digit number is checked for overflow just like the unit groups.
    QTest::newRow("rest pushes over") << "3550w 5d 3h 14m 99" << -3;
    // A non-ASCII digit is skipped as an unknown character, so this reads as 1 h. A text of
    // nothing but such digits, or a fullwidth unit letter, leaves no valid group and fails.
    QTest::newRow("arabic-indic digit ignored") << QString::fromUtf8("1\u0662h") << 3600;
    QTest::newRow("only arabic-indic digits") << QString::fromUtf8("\u0665\u0665") << -3;
    QTest::newRow("fullwidth digits and unit") << QString::fromUtf8("\uFF11\uFF28") << -3;
}

void TestTextUtil::parseDuration()
{
    QFETCH(QString, text);
    QFETCH(qint32, seconds);
    QCOMPARE(ParseDuration(text), seconds);
}

void TestTextUtil::durationToken_data()
{
    QTest::addColumn<QChar>("c");
    QTest::addColumn<QString>("token");

    QTest::newRow("0") << QChar('0') << "0";
    QTest::newRow("9") << QChar('9') << "9";
    // Unit letters of either case become "!", then the upper-case letter, then "*". ASCII digits
    // pass through unchanged, and every other character gives an empty token.
    QTest::newRow("w") << QChar('w') << "!W*";
    QTest::newRow("D") << QChar('D') << "!D*";
    QTest::newRow("h") << QChar('h') << "!H*";
    QTest::newRow("m") << QChar('m') << "!M*";
    QTest::newRow("S") << QChar('S') << "!S*";
    QTest::newRow("x") << QChar('x') << "";
    QTest::newRow("blank") << QChar(' ') << "";
    QTest::newRow("minus") << QChar('-') << "";
    QTest::newRow("star") << QChar('*') << "";
    QTest::newRow("arabic-indic 3") << QChar(0x0663) << "";
}

void TestTextUtil::durationToken()
{
    QFETCH(QChar, c);
    QFETCH(QString, token);
    QCOMPARE(DurationToken(c), token);
}

// ---- key filters and small texts -------------------------------------------------

void TestTextUtil::keyFilters_data()
{
    QTest::addColumn<QChar>("key");
    QTest::addColumn<QChar>("numeric");
    QTest::addColumn<QChar>("integer");

    // A NUL character marks a key that the filter swallows.
    const QChar drop(0);
    QTest::newRow("#0") << QChar(0) << drop << drop;
    QTest::newRow("#7") << QChar(7) << drop << drop;
    // Backspace passes both filters so that editing still works.
    QTest::newRow("backspace") << QChar(8) << QChar(8) << QChar(8);
    QTest::newRow("tab") << QChar(9) << drop << drop;
    QTest::newRow("enter") << QChar(13) << drop << drop;
    QTest::newRow("escape") << QChar(27) << drop << drop;
    QTest::newRow("minus") << QChar('-') << QChar('-') << QChar('-');
    QTest::newRow("plus") << QChar('+') << drop << drop;
    QTest::newRow("0") << QChar('0') << QChar('0') << QChar('0');
    QTest::newRow("5") << QChar('5') << QChar('5') << QChar('5');
    QTest::newRow("9") << QChar('9') << QChar('9') << QChar('9');
    QTest::newRow("E") << QChar('E') << QChar('E') << drop;
    QTest::newRow("e") << QChar('e') << QChar('e') << drop;
    // The numeric filter turns a comma into a point, so either decimal key types a point. The
    // integer filter drops comma, point and E.
    QTest::newRow("comma") << QChar(',') << QChar('.') << drop;
    QTest::newRow("point") << QChar('.') << QChar('.') << drop;
    QTest::newRow("blank") << QChar(' ') << drop << drop;
    QTest::newRow("a") << QChar('a') << drop << drop;
    QTest::newRow("x") << QChar('x') << drop << drop;
    QTest::newRow("DEL") << QChar(127) << drop << drop;
    // Only ASCII digits pass. Other Unicode digits are dropped by both filters.
    QTest::newRow("arabic-indic 3") << QChar(0x0663) << drop << drop;
    QTest::newRow("fullwidth 1") << QChar(0xFF11) << drop << drop;
}

void TestTextUtil::keyFilters()
{
    QFETCH(QChar, key);
    QFETCH(QChar, numeric);
    QFETCH(QChar, integer);
    QCOMPARE(NumericKeyFilter(key), numeric);
    QCOMPARE(IntegerKeyFilter(key), integer);
}

void TestTextUtil::byteToHex_data()
{
    QTest::addColumn<int>("b");
    QTest::addColumn<QString>("hex");
    QTest::newRow("0") << 0 << "00";
    // Always two upper-case hex digits, with a leading zero when needed.
    QTest::newRow("10") << 10 << "0A";
    QTest::newRow("16") << 16 << "10";
    QTest::newRow("171") << 171 << "AB";
    QTest::newRow("255") << 255 << "FF";
}

void TestTextUtil::byteToHex()
{
    QFETCH(int, b);
    QFETCH(QString, hex);
    QCOMPARE(ByteToHex(quint8(b)), hex);
}

void TestTextUtil::intToText_data()
{
    QTest::addColumn<qint32>("n");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("1000") << 1000 << "1000";
    QTest::newRow("-5") << -5 << "-5";
    QTest::newRow("max") << I32Max << "2147483647";
    QTest::newRow("min") << I32Min << "-2147483648";
}

void TestTextUtil::intToText()
{
    QFETCH(qint32, n);
    QFETCH(QString, text);
    QCOMPARE(IntToText(n), text);
}

void TestTextUtil::intToThreeDigits_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "000";
    QTest::newRow("1") << 1 << "001";
    QTest::newRow("42") << 42 << "042";
    QTest::newRow("999") << 999 << "999";
    // Values above 999 are clamped to "999" instead of widening the field.
    QTest::newRow("1000") << 1000 << "999";
    QTest::newRow("1500") << 1500 << "999";
    QTest::newRow("65535") << 65535 << "999";
}

void TestTextUtil::intToThreeDigits()
{
    QFETCH(int, n);
    QFETCH(QString, text);
    QCOMPARE(IntToThreeDigits(quint16(n)), text);
}

void TestTextUtil::stripControlBytes_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    // Codes 0 to 30 are removed. 31, blank, DEL and all bytes from 128 up are kept, so UTF-8
    // sequences survive intact.
    QTest::newRow("#31 stays") << QByteArray("a\x1f" "b") << QByteArray("a\x1f" "b");
    QTest::newRow("#30 goes") << QByteArray("a\x1e" "b") << QByteArray("ab");
    QTest::newRow("LF and CR go") << QByteArray("line\r\n") << QByteArray("line");
    QTest::newRow("tab goes") << QByteArray("a\tb") << QByteArray("ab");
    QTest::newRow("NUL goes") << QByteArray("a\0b", 3) << QByteArray("ab");
    QTest::newRow("blank and DEL stay") << QByteArray(" \x7f") << QByteArray(" \x7f");
    QTest::newRow("UTF-8 bytes stay") << QByteArray("\xc3\xa9\x01") << QByteArray("\xc3\xa9");
    // Input made only of removed codes gives an empty array.
    QTest::newRow("all control") << QByteArray("\x01\x02\x1d") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTextUtil::stripControlBytes()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(StripControlChars(in), out);
}

void TestTextUtil::stripControlText_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("#31 stays") << QString("a\x1f" "b") << QString("a\x1f" "b");
    QTest::newRow("#30 goes") << QString("a\x1e" "b") << QString("ab");
    QTest::newRow("LF and CR go") << QString("x\ry\nz") << QString("xyz");
    QTest::newRow("NUL goes") << QString(QChar(0)) + "q" << QString("q");
    // The QString overload applies the same limit to UTF-16 units, so letters outside ASCII stay.
    QTest::newRow("non-ASCII stays") << QString::fromUtf8("\u00e9\u20ac\x05") << QString::fromUtf8("\u00e9\u20ac");
}

void TestTextUtil::stripControlText()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(StripControlChars(in), out);
}

void TestTextUtil::expandEscapes_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");

    // The newline escape expands to CR LF, not LF alone.
    QTest::newRow("newline") << "a\\nb" << "a\r\nb";
    QTest::newRow("tab") << "a\\tb" << "a\tb";
    QTest::newRow("space") << "a\\sb" << "a b";
    QTest::newRow("escape") << "\\e[0m" << "\x1b[0m";
    QTest::newRow("z removed") << "a\\zb" << "ab";
    // Backslash-z is removed outright and adds nothing.
    QTest::newRow("all five") << "\\n\\t\\s\\e\\z" << "\r\n\t \x1b";
    QTest::newRow("every occurrence") << "\\n\\n" << "\r\n\r\n";
    // Only the lower-case letters are escapes. Any other character after a backslash, including
    // another backslash, stays as written.
    QTest::newRow("upper case stays") << "\\N\\T\\S\\E\\Z" << "\\N\\T\\S\\E\\Z";
    QTest::newRow("other char stays") << "\\x\\\\" << "\\x\\\\";
    QTest::newRow("trailing backslash") << "ab\\" << "ab\\";
    QTest::newRow("no escapes") << "VOLT 5.000" << "VOLT 5.000";
    QTest::newRow("empty") << "" << "";
    // The backslash before "\n" is left alone; only the pair is replaced.
    QTest::newRow("double backslash n") << "\\\\n" << "\\\r\n";
    // Removing "\z" joins "\" and "n" after "\n" was already handled.
    QTest::newRow("joined by removal, n") << "\\\\zn" << "\\n";
    // The same late removal leaves an unexpanded backslash-t or backslash-e behind.
    QTest::newRow("joined by removal, t") << "\\\\zt" << "\\t";
    QTest::newRow("joined by removal, e") << "\\\\ze" << "\\e";
    // A "\z" formed by removing another "\z" stays.
    QTest::newRow("joined by removal, z") << "\\\\zz" << "\\z";
    // Removing backslash-z forms a backslash-s after spaces were already handled, so it stays. The
    // real newline escape still expands to CR LF.
    QTest::newRow("mixed") << "\\\\zs\\n" << "\\s\r\n";
}

void TestTextUtil::expandEscapes()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(ExpandEscapes(in), out);
}

// ---- colours -----------------------------------------------------------------------------

void TestTextUtil::colourFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<TColor>("colour");

    // Names match regardless of ASCII case. TColor keeps red in the low byte and blue in the high
    // byte, which is why "rEd" is 0x0000FF and "blue" is 0xFF0000.
    QTest::newRow("black") << "black" << 0x000000;
    QTest::newRow("Maroon") << "Maroon" << 0x000080;
    QTest::newRow("GREEN") << "GREEN" << 0x008000;
    QTest::newRow("olive") << "olive" << 0x008080;
    QTest::newRow("navy") << "navy" << 0x800000;
    QTest::newRow("purple") << "purple" << 0x800080;
    QTest::newRow("teal") << "teal" << 0x808000;
    QTest::newRow("grey") << "grey" << 0x808080;
    QTest::newRow("silver") << "silver" << 0xC0C0C0;
    QTest::newRow("rEd") << "rEd" << 0x0000FF;
    QTest::newRow("orange") << "orange" << 0x00A5FF;
    QTest::newRow("lime") << "lime" << 0x00FF00;
    QTest::newRow("yellow") << "yellow" << 0x00FFFF;
    QTest::newRow("blue") << "blue" << 0xFF0000;
    QTest::newRow("fuchsia") << "fuchsia" << 0xFF00FF;
    QTest::newRow("aqua") << "aqua" << 0xFFFF00;
    QTest::newRow("ltgrey") << "ltgrey" << 0xC0C0C0;
    QTest::newRow("dkgrey") << "DkGrey" << 0x808080;
    QTest::newRow("white") << "white" << 0xFFFFFF;
    QTest::newRow("varnik") << "varnik" << 0x800040;
    QTest::newRow("delta") << "delta" << 0x2175FD;
    // Decimal text and "$"-prefixed hex give the raw value with no byte swap. "255" is therefore
    // red and "$FF0000" is blue.
    QTest::newRow("decimal 255 is red") << "255" << 0x0000FF;
    QTest::newRow("hex is blue first") << "$FF0000" << 0xFF0000;
    QTest::newRow("lower-case hex") << "$ff" << 0x0000FF;
    // All 32 bits set reads as the signed value -1. Anything beyond 32 bits falls back to
    // clDefault.
    QTest::newRow("hex, all 32 bits") << "$FFFFFFFF" << -1;
    QTest::newRow("hex above 32 bits") << "$100000000" << clDefault;
    QTest::newRow("bare dollar") << "$" << clDefault;
    // Decimal text covers the full qint32 range, and one step past either end gives clDefault.
    QTest::newRow("negative decimal") << "-1" << -1;
    QTest::newRow("largest decimal") << "2147483647" << I32Max;
    QTest::newRow("smallest decimal") << "-2147483648" << I32Min;
    QTest::newRow("decimal above 32 bits") << "2147483648" << clDefault;
    QTest::newRow("decimal below 32 bits") << "-2147483649" << clDefault;
    QTest::newRow("huge decimal") << "123456789012345678901234" << clDefault;
    // Unknown names, empty text, trailing junk and a lone minus all give clDefault rather than an
    // error.
    QTest::newRow("unknown name") << "pink" << clDefault;
    QTest::newRow("empty") << "" << clDefault;
    QTest::newRow("trailing junk") << "12x" << clDefault;
    QTest::newRow("minus alone") << "-" << clDefault;
    // Only ASCII letters fold: a dotless i does not become "I".
    QTest::newRow("dotless i") << QString::fromUtf8("l\u0131me") << clDefault;
    // Non-ASCII digits are not read as a number.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0662\u0665") << clDefault;
}

void TestTextUtil::colourFromName()
{
    QFETCH(QString, name);
    QFETCH(TColor, colour);
    QCOMPARE(ColourFromName(name), colour);
}

void TestTextUtil::serialColour_data()
{
    QTest::addColumn<qint32>("n");
    QTest::addColumn<QString>("name");
    const char *names[17] = { "BLACK", "MAROON", "GREEN", "OLIVE", "NAVY", "PURPLE", "TEAL",
                              "GREY", "SILVER", "RED", "ORANGE", "LIME", "YELLOW", "BLUE",
                              "FUCHSIA", "AQUA", "WHITE" };
    // Indices 0 to 16 follow the table order exactly.
    for (int i = 0; i < 17; ++i)
        QTest::newRow(names[i]) << i << QString::fromLatin1(names[i]);
    // The index wraps every 17 entries: 17 gives 0, 33 = 17 + 16 gives WHITE, and 170 = 10 × 17
    // gives BLACK.
    QTest::newRow("17 wraps") << 17 << "BLACK";
    QTest::newRow("18") << 18 << "MAROON";
    QTest::newRow("33") << 33 << "WHITE";
    QTest::newRow("170") << 170 << "BLACK";
    QTest::newRow("largest") << I32Max << "SILVER";   // 2147483647 mod 17 = 8
}

void TestTextUtil::serialColour()
{
    QFETCH(qint32, n);
    QFETCH(QString, name);
    // Each colour is compared through ColourFromName, so both functions must agree on every table
    // entry.
    QCOMPARE(SerialColour(n), ColourFromName(name));
}

void TestTextUtil::serialColourNegative()
{
    // Negative inputs, including the most negative qint32, must still land on a table entry. Which
    // entry is not checked.
    const qint32 values[] = { -1, -16, -17, -18, I32Min };
    for (qint32 n : values) {
        const TColor c = SerialColour(n);
        QVERIFY2(std::find(std::begin(SerialTable), std::end(SerialTable), c) != std::end(SerialTable),
                 qPrintable(QString::number(n)));
    }
}

void TestTextUtil::colourConversion()
{
    // The conversion swaps the byte order: TColor red in the low byte becomes QColor(255, 0, 0),
    // and "$FF0000" becomes blue.
    QCOMPARE(TColorToQColor(ColourFromName("red")), QColor(255, 0, 0));
    QCOMPARE(TColorToQColor(ColourFromName("$FF0000")), QColor(0, 0, 255));
    QCOMPARE(TColorToQColor(ColourFromName("delta")), QColor(0xFD, 0x75, 0x21));
    // clDefault and an invalid QColor map to each other in both directions.
    QVERIFY(!TColorToQColor(clDefault).isValid());
    // Converting back must restore the same TColor value.
    QCOMPARE(QColorToTColor(QColor(0xFD, 0x75, 0x21)), ColourFromName("delta"));
    QCOMPARE(QColorToTColor(QColor(Qt::blue)), ColourFromName("blue"));
    QCOMPARE(QColorToTColor(QColor()), clDefault);
}

// ---- numbers -------------------------------------------------------------------------------

void TestTextUtil::formatFixed_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    // Rounding works on the exact binary value, with ties going to even. 1000.25 is exact and goes
    // down to 1000.2, 0.125 becomes 0.12, and 0.375 becomes 0.38.
    QTest::newRow("binary tie to even, down") << 1000.25 << 1 << "1000.2";
    QTest::newRow("0.125 at 2") << 0.125 << 2 << "0.12";
    QTest::newRow("0.375 at 2") << 0.375 << 2 << "0.38";
    QTest::newRow("2.5 at 0") << 2.5 << 0 << "2";
    QTest::newRow("3.5 at 0") << 3.5 << 0 << "4";
    QTest::newRow("-1.5 at 0") << -1.5 << 0 << "-2";
    // 1.005 and 2.675 are stored slightly below the written value, so they round down. -0.05 is
    // stored slightly beyond it in magnitude and so gives -0.1.
    QTest::newRow("1.005 lies below") << 1.005 << 2 << "1.00";
    QTest::newRow("2.675 lies below") << 2.675 << 2 << "2.67";
    QTest::newRow("-0.05 lies above") << -0.05 << 1 << "-0.1";
    // Negative zero keeps its sign.
    QTest::newRow("negative zero") << -0.0 << 1 << "-0.0";
    QTest::newRow("zero") << 0.0 << 3 << "0.000";
    QTest::newRow("tiny") << 1e-7 << 3 << "0.000";
    QTest::newRow("set-point") << 12.3456 << 3 << "12.346";
    // Large values never switch to exponent form. All integer digits are written.
    QTest::newRow("1e21") << 1e21 << 0 << "1000000000000000000000";
    // Twenty decimals show the exact stored binary value of 0.1, not its shortest decimal form.
    QTest::newRow("exact digits of 0.1") << 0.1 << 20 << "0.10000000000000000555";
}

void TestTextUtil::formatFixed()
{
    QFETCH(double, v);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(FormatFixed(v, decimals), text);
}

void TestTextUtil::formatPrintf_data()
{
    QTest::addColumn<QString>("fmt");
    QTest::addColumn<double>("v");
    QTest::addColumn<QString>("text");

    // One double conversion is formatted with C printf rules for width, precision and flags, and
    // any text around it is copied unchanged.
    QTest::newRow("width already met") << "%6.4f" << 0.5 << "0.5000";
    QTest::newRow("padded") << "%8.3f" << 1.5 << "   1.500";
    QTest::newRow("negative padded") << "%6.1f" << -2.0 << "  -2.0";
    QTest::newRow("left") << "%-8.2f|" << 1.5 << "1.50    |";
    // With the zero flag, the zeros go between the sign and the digits.
    QTest::newRow("zeros after sign") << "%08.2f" << -1.5 << "-0001.50";
    QTest::newRow("plus") << "%+.1f" << 2.0 << "+2.0";
    // 2.25 is exact, so it ties and goes to the even 2.2 before being left-aligned.
    QTest::newRow("left plus tie") << "%-+7.1f|" << 2.25 << "+2.2   |";
    QTest::newRow("blank sign") << "% .1f" << 2.0 << " 2.0";
    QTest::newRow("suffix") << "%.2fk" << 12.345 << "12.35k";
    QTest::newRow("text around") << "V=%5.1f V" << 12.34 << "V= 12.3 V";
    QTest::newRow("percent") << "%%%.1f" << 5.0 << "%5.0";
    QTest::newRow("default precision") << "%f" << 1.0 << "1.000000";
    QTest::newRow("l modifier") << "%lf" << 1.0 << "1.000000";
    QTest::newRow("half to even at 0") << "%.0f" << 0.5 << "0";
    // -0.4 rounds to zero but keeps its minus sign.
    QTest::newRow("negative zero padded") << "%5.0f" << -0.4 << "   -0";
    QTest::newRow("alternate point") << "%#.0f" << 3.0 << "3.";
    QTest::newRow("exponent") << "%e" << 12345.678 << "1.234568e+04";
    QTest::newRow("upper exponent") << "%.3E" << 0.00012345 << "1.234E-04";
    QTest::newRow("general small") << "%g" << 0.0001 << "0.0001";
    QTest::newRow("general exponent") << "%g" << 1e-5 << "1e-05";
    QTest::newRow("upper general") << "%G" << 1e20 << "1E+20";
    QTest::newRow("alternate general keeps zeros") << "%#g" << 1.5 << "1.50000";
    QTest::newRow("alternate general point") << "%#.1g" << 5.0 << "5.";
    QTest::newRow("alternate general exponent") << "%#.3G" << 1e-7 << "1.00E-07";
    // All flags combine with the l modifier. 35 significant digits expose the stored value below
    // the written one.
    QTest::newRow("alternate general wide") << "%-+ 0#40.35lG|" << 3.1416015624999996
                                          << "+3.1416015624999995559107901499373838   |";
    QTest::newRow("nan padded") << "%6.2f" << NaN << "   nan";
    // The zero flag is ignored for infinities, which are padded with blanks instead.
    QTest::newRow("inf ignores zero flag") << "%06.1f" << Inf << "   inf";
    QTest::newRow("inf plus") << "%+f" << Inf << "+inf";
    QTest::newRow("-inf left") << "%-6.1f|" << -Inf << "-inf  |";
    // The upper-case F conversion gives INF.
    QTest::newRow("upper inf") << "%F" << Inf << "INF";
    // A format with no conversion yields its text unchanged, and the value is ignored.
    QTest::newRow("no conversion") << "abc" << 1.0 << "abc";
}

void TestTextUtil::formatPrintf()
{
    QFETCH(QString, fmt);
    QFETCH(double, v);
    QFETCH(QString, text);
    QCOMPARE(FormatPrintf(fmt.toLatin1().constData(), v), text);
}

void TestTextUtil::tryParseDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");

    // Only plain ASCII decimal text is accepted: an optional sign, digits, a point, an exponent,
    // and whitespace at either end.
    QTest::newRow("integer") << "1" << true << 1.0;
    QTest::newRow("negative") << "-2.5" << true << -2.5;
    QTest::newRow("plus") << "+3" << true << 3.0;
    QTest::newRow("blanks around") << " 2.5 " << true << 2.5;
    QTest::newRow("tab and LF around") << "\t7\n" << true << 7.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "5." << true << 5.0;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("upper negative exponent") << "1E-3" << true << 0.001;
    // A mantissa longer than double precision is still accepted and rounded to the nearest double.
    QTest::newRow("long mantissa") << "123456789012345678901234567890" << true << 1.2345678901234568e29;
    // Underflow is accepted as 0, while overflow in either direction is rejected.
    QTest::newRow("underflow is zero") << "1e-400" << true << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blanks") << "   " << false << 0.0;
    // Words such as nan and infinity, and hex forms, are rejected in any case.
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("NaN") << "NaN" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("-Inf") << "-Inf" << false << 0.0;
    QTest::newRow("infinity") << "infinity" << false << 0.0;
    QTest::newRow("INFINITY") << "INFINITY" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("hex float") << "0x1p3" << false << 0.0;
    // A comma is never a decimal separator here.
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("two points") << "1.5.2" << false << 0.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    QTest::newRow("exponent sign only") << "1e+" << false << 0.0;
    QTest::newRow("exponent only") << "e5" << false << 0.0;
    QTest::newRow("point only") << "." << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
    QTest::newRow("two signs") << "+-1" << false << 0.0;
    QTest::newRow("inner blank") << "1 2" << false << 0.0;
    QTest::newRow("trailing junk") << "12abc" << false << 0.0;
    QTest::newRow("underscore") << "1_000" << false << 0.0;
    QTest::newRow("overflow") << "1e400" << false << 0.0;
    QTest::newRow("negative overflow") << "-1e400" << false << 0.0;
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("\u0663") << false << 0.0;
    QTest::newRow("fullwidth digit") << QString::fromUtf8("\uFF11") << false << 0.0;
}

void TestTextUtil::tryParseDouble()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    // out starts at 42.0, so any write on failure would be detected.
    double out = 42.0;
    QCOMPARE(TryParseDouble(text, out), ok);
    QCOMPARE(out, ok ? value : 42.0);   // untouched on failure
}

void TestTextUtil::parseDoubleOr()
{
    QCOMPARE(ParseDoubleOr("abc", 7.5), 7.5);
    QCOMPARE(ParseDoubleOr("", -1.0), -1.0);
    // A leading blank is allowed here too, so the default is not used.
    QCOMPARE(ParseDoubleOr(" 2.25", 7.5), 2.25);
}

void TestTextUtil::tryParseInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");

    QTest::newRow("0") << "0" << true << qint64(0);
    QTest::newRow("42") << "42" << true << qint64(42);
    QTest::newRow("-42") << "-42" << true << qint64(-42);
    QTest::newRow("+7") << "+7" << true << qint64(7);
    QTest::newRow("blanks") << " 12 " << true << qint64(12);
    // The full qint64 range is accepted, and one past either end is rejected.
    QTest::newRow("largest") << "9223372036854775807" << true << I64Max;
    QTest::newRow("smallest") << "-9223372036854775808" << true << I64Min;
    QTest::newRow("above largest") << "9223372036854775808" << false << qint64(0);
    QTest::newRow("below smallest") << "-9223372036854775809" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("minus") << "-" << false << qint64(0);
    QTest::newRow("plus") << "+" << false << qint64(0);
    // Only one sign is allowed, and only before the digits.
    QTest::newRow("two signs") << "+-1" << false << qint64(0);
    QTest::newRow("two minus") << "--1" << false << qint64(0);
    QTest::newRow("decimal") << "1.0" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("hex") << "0x10" << false << qint64(0);
    QTest::newRow("junk") << "12a" << false << qint64(0);
    QTest::newRow("inner blank") << "1 2" << false << qint64(0);
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("\u0663") << false << qint64(0);
}

void TestTextUtil::tryParseInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    // 99 is the sentinel that must survive a failed parse.
    qint64 out = 99;
    QCOMPARE(TryParseInt(text, out), ok);
    QCOMPARE(out, ok ? value : qint64(99));
}

void TestTextUtil::round_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<qint64>("n");

    // Halves go to the even neighbour: 0.5 gives 0, 1.5 gives 2, and 2.5 gives 2. The same holds
    // for negatives.
    QTest::newRow("0.5") << 0.5 << qint64(0);
    QTest::newRow("1.5") << 1.5 << qint64(2);
    QTest::newRow("2.5") << 2.5 << qint64(2);
    QTest::newRow("3.5") << 3.5 << qint64(4);
    QTest::newRow("-0.5") << -0.5 << qint64(0);
    QTest::newRow("-1.5") << -1.5 << qint64(-2);
    QTest::newRow("-2.5") << -2.5 << qint64(-2);
    QTest::newRow("1234.5") << 1234.5 << qint64(1234);
    // One ulp either side of 2.5 is not a tie, so it rounds normally.
    QTest::newRow("below half") << 2.4999999999999996 << qint64(2);
    QTest::newRow("above half") << 2.5000000000000004 << qint64(3);
    QTest::newRow("largest below 0.5") << 0.49999999999999994 << qint64(0);
    QTest::newRow("-3.7") << -3.7 << qint64(-4);
    QTest::newRow("-3.2") << -3.2 << qint64(-3);
    // 2^52 + 1 and 2^53 + 2 are exact doubles and must convert without loss.
    QTest::newRow("2^52 + 1") << 4503599627370497.0 << qint64(4503599627370497LL);
    QTest::newRow("2^53 + 2") << 9007199254740994.0 << qint64(9007199254740994LL);
    // Out-of-range values and infinities clamp to the ends of qint64. 2^63 is one past the maximum
    // and clamps, while -2^63 is exactly the minimum.
    QTest::newRow("1e19 clamps") << 1e19 << I64Max;
    QTest::newRow("-1e19 clamps") << -1e19 << I64Min;
    QTest::newRow("2^63 clamps") << 9223372036854775808.0 << I64Max;
    QTest::newRow("-2^63") << -9223372036854775808.0 << I64Min;
    QTest::newRow("inf") << Inf << I64Max;
    QTest::newRow("-inf") << -Inf << I64Min;
    // NaN gives 0.
    QTest::newRow("nan") << NaN << qint64(0);
}

void TestTextUtil::round()
{
    QFETCH(double, x);
    QFETCH(qint64, n);
    QCOMPARE(Round(x), n);
}

// ---- locale ---------------------------------------------------------------------------------

void TestTextUtil::commaLocaleIgnored()
{
    // The name is copied into a std::string because a later setlocale call may overwrite the
    // buffer that the returned pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char *candidates[] = { "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                                 "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8" };
    bool found = false;
    for (const char *name : candidates) {
        // A candidate counts only if it is installed and its C decimal point really is a comma.
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
            found = true;
            break;
        }
    }
    if (!found) {
        // The original locale is restored before QSKIP, since QSKIP returns from the test at once.
        std::setlocale(LC_ALL, saved.c_str());
        QSKIP("no locale with a decimal comma installed");
    }

    // Every call runs while the comma locale is active, and the results are kept for later
    // comparison.
    const QString fixed = FormatFixed(1.5, 1);
    const QString printed = FormatPrintf("%6.4f", 0.5);
    const QString si = FormatSI(1234.5);
    double v = 0;
    const bool pointOk = TryParseDouble("2.5", v);
    double w = 0;
    const bool commaOk = TryParseDouble("2,5", w);
    // The locale is restored before any comparison, because a failing QCOMPARE returns early and
    // would otherwise leave the comma locale in place.
    std::setlocale(LC_ALL, saved.c_str());

    QCOMPARE(fixed, QStringLiteral("1.5"));
    QCOMPARE(printed, QStringLiteral("0.5000"));
    QCOMPARE(si, QStringLiteral("1234.5"));
    QVERIFY(pointOk);
    QCOMPARE(v, 2.5);
    // Even under a comma locale, a comma is not accepted as a decimal point.
    QVERIFY(!commaOk);
}

// No application object is created, since none of these helpers need one.
QTEST_APPLESS_MAIN(TestTextUtil)
#include "tst_textutil.moc"
