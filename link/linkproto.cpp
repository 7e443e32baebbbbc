/*
 * Builds the SCPI lines the link worker sends and turns the unit's replies into values and flags.
 * Each parser keeps no state between calls and falls back to a fixed default (PollIntDefault,
 * NoValue, 0 or -1) when a field is missing or does not parse. PollQueryLine and ParsePollReply
 * read the same PollLayout, so the fields a poll asks for are the ones its reply is read for.
 */
#include "linkproto.h"

#include <QStringList>
#include <cmath>
#include <limits>

#include "durationu.h"
#include "numtext.h"

namespace {

// Upper case character by character, so indexes stay valid in the original.
QString UpperSameLength(const QString &s)
{
    QString u = s;
    for (QChar &c : u)
        c = c.toUpper();
    return u;
}

// Parses as 64-bit first, so a value beyond the 32-bit range is refused rather than wrapped; out
// is written only on success.
bool ToInt32(QStringView text, qint32 &out)
{
    qint64 v = 0;
    if (!TryParseInt(text, v) || v < std::numeric_limits<qint32>::min()
        || v > std::numeric_limits<qint32>::max())
        return false;
    out = qint32(v);
    return true;
}

qint32 Int32Or(QStringView text, qint32 fallback)
{
    qint32 v = fallback;
    return ToInt32(text, v) ? v : fallback;
}

// Any text that is not a finite number, the empty text included, reads as NoValue, which
// IsValidReading then rejects.
double ReadingOr(QStringView text)
{
    double v = 0;
    return TryParseDouble(text, v) && std::isfinite(v) ? v : double(NoValue);
}

// The text up to the next comma and the rest after it; without a comma
// both are the whole text.
void CutAtComma(const QString &text, QString &head, QString &rest)
{
    const int p = text.indexOf(QLatin1Char(','));
    if (p < 0) {
        head = text;
        rest = text;
    } else {
        head = text.left(p);
        rest = text.mid(p + 1);
    }
}

} // namespace

bool IsValidReading(double v) { return std::isfinite(v) && v != double(NoValue); }

IdnInfo ParseIdn(const QString &reply)
{
    IdnInfo info;
    // Only the maker test ignores case; the -CP-, -AR-, PSC-ETH and P150/P300 tests match the
    // reply as written.
    info.isDelta = UpperSameLength(reply).contains(QLatin1String("DELTA"));
    info.isCp = reply.contains(QLatin1String("-CP-"));
    info.isAr = reply.contains(QLatin1String("-AR-"));
    // Some units name their interface with a blank instead of the hyphen.
    info.isPscEth = reply.contains(QLatin1String("PSC-ETH")) || reply.contains(QLatin1String("PSC ETH"));
    info.hasP150P300 = info.isPscEth
        && (reply.contains(QLatin1String("P150")) || reply.contains(QLatin1String("P300")));

    QString head, rest;
    // Each cut takes the next comma field. When commas run out, CutAtComma leaves the whole
    // remainder in both outputs, so "X,M1" gives model, serial and firmware all "M1".
    CutAtComma(reply, head, rest);          // maker
    CutAtComma(rest, info.model, rest);
    CutAtComma(rest, info.serial, rest);
    CutAtComma(rest, info.firmware, rest);
    info.serialNumber = Int32Or(info.serial, -1);
    return info;
}

QString PudText(const QString &reply)
{
    const int p = UpperSameLength(reply).indexOf(QLatin1String("B:"));
    return p < 0 ? reply : reply.left(p);
}

QString PudColourToken(const QString &reply, bool *hasMarker)
{
    const QString upper = UpperSameLength(reply);
    const int p = upper.indexOf(QLatin1String("B:"));
    if (hasMarker)
        *hasMarker = p >= 0;
    if (p < 0)
        return QString();
    // The token runs from just after "B:" while characters of the upper-case copy are $, digits or
    // letters: "name b:red;x" gives "RED".
    int end = p + 2;
    while (end < upper.size()) {
        const QChar c = upper.at(end);
        const bool ok = c == QLatin1Char('$') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!ok)
            break;
        ++end;
    }
    return upper.mid(p + 2, end - p - 2);
}

CardSlots ParseInterfaceCards(const QString &cardsWithSemicolon)
{
    CardSlots cards;
    QString rest = cardsWithSemicolon;
    // Each slot takes the text up to its own semicolon; once none is left, that slot and the later
    // ones read as empty. "MS2;DIGIO;;ISOCONTACTS;" gives ms 1, dio 2 and ico 4.
    for (int slot = 1; slot <= 4; ++slot) {
        const int p = rest.indexOf(QLatin1Char(';'));
        const QString name = p < 0 ? QString() : UpperSameLength(rest.left(p));
        if (p >= 0)
            rest.remove(0, p + 1);
        if (name == QLatin1String("DIGIO"))
            cards.dio = slot;
        else if (name == QLatin1String("ISOCONTACTS"))
            cards.ico = slot;
        else if (name.startsWith(QLatin1String("MS")))
            cards.ms = slot;
    }
    return cards;
}

LimitReply ParseLimitReply(const QString &reply)
{
    LimitReply r;
    const QString upper = UpperSameLength(reply);
    const int p = upper.indexOf(QLatin1Char(','));
    if (p >= 0) {
        double v = 0;
        if (TryParseDouble(upper.left(p), v))
            r.value = v;
    }
    // The state is any "ON" in the upper-cased reply, so "1.5,on" is on and "1.5,OFF" is not. The
    // value stays 0 without a comma or when the text before it does not parse.
    r.on = upper.contains(QLatin1String("ON"));
    return r;
}

double RatedPowerFor(double ratedVoltage, double ratedCurrent, bool pscEth, bool hasP150P300)
{
    const double product = ratedVoltage * ratedCurrent;
    double power = product;
    // With PSC-ETH, 60 V by 40 A gives 2400, below 3500, so 1600; 34 V by 70 A gives exactly 2380,
    // so 840; with P150/P300 the product stands. Otherwise 30 V by 100 A gives 3000, below 8000,
    // so 3300.
    if (pscEth) {
        // Each test looks at the product, in this order.
        if (power < 3500)
            power = 1600;
        if (product == 2380)
            power = 840;
        if (product == 1600)
            power = 840;
        if (hasP150P300)
            power = product;
    } else if (power < 8000) {
        power = 3300;
    }
    return power;
}

QString ParseSequenceCatalog(const QString &replyWithSemicolon)
{
    if (replyWithSemicolon.startsWith(QLatin1String(";;")))
        return QString();
    QString s = replyWithSemicolon;
    // One pass turns ";;;" into ";;", so the second pass is needed: with it, up to four semicolons
    // in a row become one. "A;;B;" becomes "A\nB\n"; a result under three characters, such as
    // "A\n", counts as no catalog.
    s.replace(QLatin1String(";;"), QLatin1String(";"));
    s.replace(QLatin1String(";;"), QLatin1String(";"));
    s.replace(QLatin1Char(';'), QLatin1Char('\n'));
    return s.size() < 3 ? QString() : s;
}

SeqStateReply ParseSequencerState(const QString &reply)
{
    SeqStateReply r;
    r.rest = reply;
    const int p = reply.indexOf(QLatin1Char(','));
    if (p >= 0) {
        r.hasStep = true;
        // Up to ten characters after the comma are read as the step, and the comma plus nine
        // characters are cut from rest. "RUN,12" gives step 12 and rest "RUN", so state 3.
        r.step = Int32Or(reply.mid(p + 1, 10), 0);
        r.rest.remove(p, 10);
    }
    if (r.rest == QLatin1String("STOP"))
        r.state = 1;
    else if (r.rest == QLatin1String("PAUSE"))
        r.state = 2;
    else if (r.rest == QLatin1String("RUN"))
        r.state = 3;
    return r;
}

qint32 ParseErrorCode(const QString &reply)
{
    const int p = reply.indexOf(QLatin1Char(','));
    return p < 0 ? 0 : Int32Or(reply.left(p), 0);
}

qint32 ParseIntReply(const QString &reply, qint32 fallback) { return Int32Or(reply, fallback); }

QString PollQueryLine(const PollLayout &layout, int pulse)
{
    QString line = QStringLiteral("syst:com:wat?;meas:volt?;meas:curr?;stat:reg:a?;stat:reg:b?");
    // A non-zero pulse appends "outp 1", 0 appends "outp 0", and a negative pulse appends nothing.
    if (pulse >= 0)
        line += pulse ? QLatin1String(";outp 1") : QLatin1String(";outp 0");
    // Units with P150/P300 are asked for no input registers; ParsePollReply follows the same rule
    // through hasInputs.
    if (!layout.hasP150P300) {
        if (layout.dioSlot > 0)
            line += QStringLiteral(";SYST:INT:DIO:INP %1?").arg(layout.dioSlot);
        if (layout.icoSlot > 0)
            line += QStringLiteral(";SYST:INT:ICO:INT %1?").arg(layout.icoSlot);
        if (layout.pscEth)
            line += QLatin1String(";UINP:COND?");
    }
    return line;
}

PollFields ParsePollReply(const QString &reply, const PollLayout &layout)
{
    // The fields are read in place: a reply comes ten times a second.
    QStringView f[6];
    int start = 0;
    for (QStringView &field : f) {
        // A reply with fewer than six fields stops here, because start lies past the end after the
        // last field. "1;12.0;0.5;3;4" leaves the sixth view empty, so inputs take PollIntDefault.
        if (start > reply.size())
            break;   // missing: stays empty and takes the default
        int end = reply.indexOf(QLatin1Char(';'), start);
        if (end < 0)
            end = reply.size();
        field = QStringView(reply).mid(start, end - start);
        start = end + 1;
    }
    PollFields p;
    p.watchdog = Int32Or(f[0], PollIntDefault);
    p.voltage = ReadingOr(f[1]);
    p.current = ReadingOr(f[2]);
    p.statusA = Int32Or(f[3], PollIntDefault);
    p.statusB = Int32Or(f[4], PollIntDefault);
    // Only the sixth field is read as inputs, and only for the layouts for which PollQueryLine
    // appends an input query.
    p.hasInputs = layout.dioSlot > 0 || (layout.pscEth && !layout.hasP150P300);
    if (p.hasInputs)
        p.inputs = Int32Or(f[5], PollIntDefault);
    return p;
}

QString CollapseDoubleSemicolons(const QString &text)
{
    QString s = text;
    return s.replace(QLatin1String(";;"), QLatin1String(";"));
}

// Escapes are expanded first, so semicolon pairs the expansion produces are collapsed too.
QString PrepareMacro(const QString &macro) { return CollapseDoubleSemicolons(ExpandEscapes(macro)); }

QString PulseCommand(int index)
{
    return index % 2 == 0 ? QStringLiteral("outp 1") : QStringLiteral("outp 0");
}

QString OutputCheckApplyLine(double volt, double amp)
{
    return QStringLiteral("sour:volt ") + FormatFixed(volt, 3) + QStringLiteral(";sour:curr ")
        + FormatFixed(amp, 3) + QStringLiteral(";output 1");
}

OutputCheckResult EvaluateOutputCheck(const QString &reply, const OutputCheckBounds &b)
{
    OutputCheckResult r;
    // The appended semicolon and value() make a missing field an empty string, which ReadingOr
    // turns into NoValue.
    const QStringList f = (reply + QLatin1Char(';')).split(QLatin1Char(';'));
    r.voltage = ReadingOr(f.value(0));
    r.current = ReadingOr(f.value(1));
    r.validReading = IsValidReading(r.voltage) && IsValidReading(r.current);
    if (r.validReading) {
        r.power = r.voltage * r.current;
        // A zero power, as with no current, gives a resistance of 0 instead of a division by zero.
        // The finiteness test then catches products or quotients that overflow.
        r.resistance = r.power != 0 ? r.voltage / r.current : 0;
        r.validReading = std::isfinite(r.power) && std::isfinite(r.resistance);
    }
    if (!r.validReading) {
        r.power = 0;
        r.resistance = 0;
    }
    r.text = FormatPrintf("Output_check>  Volt: %f    ", r.voltage)
        + FormatPrintf("Curr: %f    ", r.current) + FormatPrintf("Pow: %f    ", r.power)
        + FormatPrintf("Res: %f    ", r.resistance);

    bool failed = false;
    if (!r.validReading) {
        // Without a reading nothing is known about the connection.
        failed = true;
        r.text += QLatin1String(" No reading! ");
    } else {
        auto check = [&](bool enabled, double v, double lo, double hi, const char *text) {
            // Bounds are exclusive: with resMin 10 and resMax 20, a resistance of exactly 20 fails
            // and appends " RES-limit! ". Each enabled check that fails adds its own text.
            if (enabled && !(lo < v && v < hi)) {
                failed = true;
                r.text += QLatin1String(text);
            }
        };
        check(b.checkRes, r.resistance, b.resMin, b.resMax, " RES-limit! ");
        check(b.checkPow, r.power, b.powMin, b.powMax, " POW-limit! ");
        check(b.checkVolt, r.voltage, b.voltMin, b.voltMax, " Volt-limit! ");
        check(b.checkAmp, r.current, b.ampMin, b.ampMax, " Amp-limit! ");
    }
    r.passed = !failed;
    return r;
}

QString SetDateTimeCommand(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // Fields are not zero-padded, so month 3 and minute 7 go out as 3 and 7.
    return QStringLiteral("syst:date %1,%2,%3;syst:time %4,%5,%6")
        .arg(d.year()).arg(d.month()).arg(d.day())
        .arg(t.hour()).arg(t.minute()).arg(t.second());
}

QString OrderlyEndLine(bool cpModel)
{
    return cpModel ? QStringLiteral("output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;"
                                    "syst:rem:cp:status loc;syst:err?")
                   : QStringLiteral("output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;syst:err?");
}

// Values outside 0..0xFFFF, PollIntDefault among them, give false before bit 0x8 is tested.
bool SequenceRunning(qint64 statusB) { return statusB >= 0 && statusB <= 0xFFFF && (statusB & 0x8) != 0; }
