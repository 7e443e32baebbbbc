// The SCPI command set of the simulated power supply: the header table and
// the handler of each header.
#include "simdevice.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Header ids registered in the table and switched on in dispatch; default numbering starts at 0,
// so no id equals the -1 that HeaderTable::match returns for no match.
enum Cmd {
    Idn, Pud, Rst, Cls, Opc,
    SystErr, SystErrCount, SystWarn, Watchdog, RemCv, RemCc, RemCp, Highlight, Date, Time,
    IntType, DioInp, DioOut, IcoRel, IcoInt, MasSet, MasSta,
    SystPow, LimVolt, LimCurr, LimNegCurr, LimPower, LimNegPower,
    Volt, VoltMax, Curr, CurrMax, NegCurr, NegCurrMax, Power, PowerMax, NegPower, NegPowerMax,
    MeasVolt, MeasCurr, MeasPower, MeasIns,
    StatA, StatB, OperCond, OperRegu, OperRcon, OperShut, OperShutProt, OperSett, QuesVolt, QuesCurr,
    UserIn, UserOut, Output, Trigger, ProgCat, ProgName, ProgState
};

const HeaderTable &headers()
{
    // Built once by the lambda on first call; C++ makes this static initialisation thread-safe.
    static const HeaderTable table = [] {
        HeaderTable t;
        const struct { const char *pattern; Cmd id; } rows[] = {
            {"*IDN", Idn}, {"*PUD", Pud}, {"*RST", Rst}, {"*CLS", Cls}, {"*OPC", Opc},
            {"SYSTem:ERRor[:NEXT]", SystErr}, {"SYSTem:ERRor:COUNt", SystErrCount},
            {"SYSTem:WARNing", SystWarn}, {"SYSTem:COMmunicate:WATchdog", Watchdog},
            {"SYSTem:REMote:CV[:STATus]", RemCv}, {"SYSTem:REMote:CC[:STATus]", RemCc},
            {"SYSTem:REMote:CP[:STATus]", RemCp}, {"SYSTem:FROntpanel:HIGhlight", Highlight},
            {"SYSTem:DATe", Date}, {"SYSTem:TIMe", Time},
            {"SYSTem:INTerface:TYPe", IntType}, {"SYSTem:INTerface:DIO:INPut", DioInp},
            {"SYSTem:INTerface:DIO:OUTput", DioOut}, {"SYSTem:INTerface:ICOntacts:RELay", IcoRel},
            {"SYSTem:INTerface:ICOntacts:INTerlock", IcoInt},
            {"SYSTem:INTerface:MASter:SETtings", MasSet}, {"SYSTem:INTerface:MASter:STAtus", MasSta},
            {"SYSTem:POWer", SystPow},
            {"SYSTem:LIMits:VOLtage|VOLT", LimVolt}, {"SYSTem:LIMits:CURrent|CURR", LimCurr},
            {"SYSTem:LIMits:CURrent|CURR:NEGative", LimNegCurr},
            {"SYSTem:LIMits:POWer|POWE", LimPower}, {"SYSTem:LIMits:POWer|POWE:NEGative", LimNegPower},
            {"[SOURce]:VOLTage", Volt}, {"[SOURce]:VOLTage:MAXimum", VoltMax},
            {"[SOURce]:CURRent", Curr}, {"[SOURce]:CURRent:MAXimum", CurrMax},
            {"[SOURce]:CURRent:NEGative", NegCurr}, {"[SOURce]:CURRent:NEGative:MAXimum", NegCurrMax},
            {"[SOURce]:POWer|POWE", Power}, {"[SOURce]:POWer|POWE:MAXimum", PowerMax},
            {"[SOURce]:POWer|POWE:NEGative", NegPower},
            {"[SOURce]:POWer|POWE:NEGative:MAXimum", NegPowerMax},
            {"MEASure:VOLTage", MeasVolt}, {"MEASure:CURRent", MeasCurr},
            {"MEASure:POWer|POWE", MeasPower}, {"MEASure:INStrument", MeasIns},
            {"STATus:REGister:A", StatA}, {"STATus:REGister:B", StatB},
            {"STATus:OPERation:CONDition", OperCond},
            {"STATus:OPERation:REGUlating:CONDition", OperRegu},
            {"STATus:OPERation:RCONtrol:CONDition", OperRcon},
            {"STATus:OPERation:SHUTdown:CONDition", OperShut},
            {"STATus:OPERation:SHUTdown:PROTection:CONDition", OperShutProt},
            {"STATus:OPERation:SETTling:CONDition", OperSett},
            {"STATus:QUEStionable:VOLTage:CONDition", QuesVolt},
            {"STATus:QUEStionable:CURRent:CONDition", QuesCurr},
            {"UINPut:CONDition", UserIn}, {"UOUTput", UserOut},
            {"OUTPut[:STATe]", Output}, {"TRIGger[:IMMediate]", Trigger},
            {"PROGram:CATalog", ProgCat}, {"PROGram:SELected:NAMe", ProgName},
            {"PROGram:SELected:STAte", ProgState},
        };
        // The '|' spellings add a four-letter alias, so "POWer|POWE" accepts "POW", "POWE" and
        // "POWER" in any case.
        for (const auto &row : rows)
            t.add(QLatin1String(row.pattern), row.id);
        return t;
    }();
    return table;
}

// Three decimals, e.g. 12.5 gives "12.500".
QString fixed3(double value)
{
    return QString::number(value, 'f', 3);
}

// A word matches a keyword such as "ENABle" in its short or long form.
bool isWord(const QString &typed, const char *keyword)
{
    const QString k = QLatin1String(keyword);
    int capitals = 0;
    while (capitals < k.size() && !k.at(capitals).isLower())
        ++capitals;
    const QString upper = typed.trimmed().toUpper();
    // With "ENABle" the capitals run is "ENAB", so "enab" and "Enable" match while "ENA" and
    // "ENABL" do not.
    return upper == k.left(capitals).toUpper() || upper == k.toUpper();
}

std::optional<bool> boolParam(const QString &text)
{
    // Only 1/ON and 0/OFF are accepted; "2" or "TRUE" give nullopt, which callers turn into an
    // error.
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("1") || t == QLatin1String("ON"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("OFF"))
        return false;
    return std::nullopt;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

} // namespace

int SimDevice::lookup(const QStringList &keywords)
{
    return headers().match(keywords);
}

bool SimDevice::featureMissing(int id) const
{
    // The table holds every header for every model; headers whose feature the profile lacks are
    // rejected here. The system power group is available when the profile has either the power
    // sink or cp.
    switch (id) {
    case SystWarn: case RemCp: case Date: case Time:
    case LimNegCurr: case LimPower: case LimNegPower:
    case NegCurr: case NegCurrMax: case Power: case PowerMax: case NegPower: case NegPowerMax:
        return !m_profile.cp;
    case IntType: case DioInp: case DioOut: case IcoRel: case IcoInt: case MasSet: case MasSta:
        return !m_profile.hasCards();
    case SystPow:
        return !m_profile.powerSink && !m_profile.cp;
    case UserIn: case UserOut:
        return !m_profile.pscEth;
    default:
        return false;
    }
}

std::optional<QString> SimDevice::dispatch(int id, const ScpiCommand &cmd, qint64 now)
{
    // Checked before the form check, so a missing feature reports -113 even when the form is also
    // wrong.
    if (featureMissing(id)) {
        error(-113);
        return std::nullopt;
    }
    // Headers that only answer reject the command form, and the reverse.
    static const QVector<int> queryOnly = {Idn, SystErr, SystErrCount, SystWarn, VoltMax, CurrMax,
        NegCurrMax, PowerMax, NegPowerMax, MeasVolt, MeasCurr, MeasPower, StatA, StatB, OperCond,
        OperRegu, OperRcon, OperShut, OperShutProt, OperSett, QuesVolt, QuesCurr, UserIn, IntType,
        DioInp, IcoInt, MasSta, ProgCat, Opc};
    static const QVector<int> commandOnly = {Rst, Cls, Highlight, Trigger};
    // "*RST?" is a query of a command-only header, and "MEAS:VOLT" without '?' is the command form
    // of a query-only header; both give -100. Headers in neither list accept both forms.
    if ((queryOnly.contains(id) && !cmd.query) || (commandOnly.contains(id) && cmd.query)) {
        error(-100);
        return std::nullopt;
    }
    switch (id) {
    case Idn:
        return m_profile.idn;
    case Pud:
        if (cmd.query)
            return m_pud;
        if (cmd.params.isEmpty()) {
            error(-109);
            return std::nullopt;
        }
        // parse split the parameters at commas, so they are rejoined: "*PUD x,y" stores "x,y", and
        // a quoted `"a,b"` arrives as one parameter `a,b`.
        m_pud = cmd.params.join(QLatin1Char(','));
        return std::nullopt;
    case Rst:
        reset();
        return std::nullopt;
    case Cls:
        m_errors.clear();
        return std::nullopt;
    case Opc:
        // Answers "1" unconditionally, with no pending-operation state.
        return QStringLiteral("1");
    case Output:
        if (cmd.query)
            return m_output ? QStringLiteral("1") : QStringLiteral("0");
        // With no parameters value(0) is empty, boolParam fails and -109 is reported; a wrong word
        // gives -224.
        if (const auto on = boolParam(cmd.params.value(0)))
            m_output = *on;
        else
            error(cmd.params.isEmpty() ? -109 : -224);
        return std::nullopt;
    case Trigger:
        triggerSequence(now);
        return std::nullopt;
    case MeasVolt:
        return formatMeasured(reading().volt);
    case MeasCurr:
        return formatMeasured(reading().curr);
    case MeasPower: {
        const SimReading r = reading();
        // Power is the product of the measured voltage and current in one reading, not a stored
        // value.
        return formatMeasured(r.volt * r.curr);
    }
    case MeasIns:
        return meterCommand(cmd);
    case SystPow:
        return sinkCommand(cmd);
    case Volt: case VoltMax: case Curr: case CurrMax: case NegCurr: case NegCurrMax:
    case Power: case PowerMax: case NegPower: case NegPowerMax:
        return sourceCommand(id, cmd);
    case IntType: case DioInp: case DioOut: case IcoRel: case IcoInt: case MasSet: case MasSta:
    case UserIn: case UserOut:
        return cardCommand(id, cmd);
    case StatA: case StatB: case OperCond: case OperRegu: case OperRcon: case OperShut:
    case OperShutProt: case OperSett: case QuesVolt: case QuesCurr:
        return statusCommand(id);
    case ProgCat: case ProgName: case ProgState:
        return programCommand(id, cmd, now);
    default:
        // Every remaining id, including watchdog, remote modes, highlight, date, time and limits,
        // is handled by systemCommand.
        return systemCommand(id, cmd);
    }
}

std::optional<QString> SimDevice::systemCommand(int id, const ScpiCommand &cmd)
{
    switch (id) {
    case SystErr:
        // The error queue is first-in first-out: each query removes and returns the oldest entry.
        return m_errors.isEmpty() ? QStringLiteral("0,\"No error\"") : m_errors.takeFirst();
    case SystErrCount:
        return QString::number(m_errors.size());
    case SystWarn:
        return m_legacyForms ? QStringLiteral("0,\"No warning\"") : QStringLiteral("0,None");
    case Watchdog: {
        if (cmd.query) {
            if (m_legacyForms)
                return QString::number(m_wdArmed ? m_wdTimeoutMs : 0);
            // The countdown while armed, 0 once it has tripped, -1 when off.
            // This query itself has just restarted the countdown.
            if (m_wdArmed)
                return QString::number(m_wdTimeoutMs);
            return QString::number(m_wdTripped ? 0 : -1);
        }
        // Accepts "SET,500", a bare "500" or "STOP"; in the bare form the first parameter itself
        // is parsed as the milliseconds.
        const QString what = cmd.params.value(0).toUpper();
        if (what == QLatin1String("STOP")) {
            m_wdArmed = false;
            m_wdTripped = false;
            return std::nullopt;
        }
        bool ok = false;
        const int ms = (what == QLatin1String("SET") ? cmd.params.value(1) : what).toInt(&ok);
        // Zero, negative or non-numeric timeouts are rejected; with no parameters at all the error
        // is -109.
        if (!ok || ms <= 0) {
            error(cmd.params.isEmpty() ? -109 : -224);
            return std::nullopt;
        }
        m_wdTimeoutMs = ms;
        m_wdArmed = true;
        m_wdTripped = false;
        return std::nullopt;
    }
    case RemCv: case RemCc: case RemCp: {
        // The reference binds to the member for this header, so one branch reads and writes all
        // three modes.
        QString &state = id == RemCv ? m_remCv : id == RemCc ? m_remCc : m_remCp;
        if (cmd.query)
            return state;
        const QString p = cmd.params.value(0);
        // Accepts REM/REMOTE, LOC/LOCAL or SEQ/SEQUENCE/SEQUENCER and always stores the
        // three-letter form.
        if (isWord(p, "REMote"))
            state = QStringLiteral("REM");
        else if (isWord(p, "LOCal"))
            state = QStringLiteral("LOC");
        else if (isWord(p, "SEQuence") || isWord(p, "SEQuencer"))
            state = QStringLiteral("SEQ");
        else
            error(p.isEmpty() ? -109 : -224);
        return std::nullopt;
    }
    case Highlight:
        ++m_highlights;
        return std::nullopt;
    case Date: case Time: {
        // The device clock is the host clock plus a stored offset, so a set clock keeps running
        // with the host.
        const QDateTime device = QDateTime::currentDateTime().addMSecs(m_clockOffsetMs);
        if (cmd.query) {
            // Fields are not zero-padded: 9 h 5 min 7 s gives "9:5:7", or "9,5,7" in the legacy
            // form.
            const QChar sep = QLatin1Char(m_legacyForms ? ',' : id == Date ? '-' : ':');
            const int v[3] = {id == Date ? device.date().year() : device.time().hour(),
                              id == Date ? device.date().month() : device.time().minute(),
                              id == Date ? device.date().day() : device.time().second()};
            return QString::number(v[0]) + sep + QString::number(v[1]) + sep + QString::number(v[2]);
        }
        int v[3] = {0, 0, 0};
        // Exactly three integer parameters are required; the loop stops at the first one that
        // fails to parse.
        bool allOk = cmd.params.size() == 3;
        for (int k = 0; k < 3 && allOk; ++k)
            v[k] = cmd.params.at(k).toInt(&allOk);
        QDateTime wanted = device;
        if (allOk && id == Date)
            wanted.setDate(QDate(v[0], v[1], v[2]));
        else if (allOk)
            wanted.setTime(QTime(v[0], v[1], v[2]));
        // An impossible date or time, such as month 13, makes wanted invalid and is reported as
        // -224.
        if (!allOk || !wanted.isValid()) {
            error(cmd.params.isEmpty() ? -109 : -224);
            return std::nullopt;
        }
        // Stores wanted minus now, e.g. a time one hour ahead stores 3600000 ms.
        m_clockOffsetMs = QDateTime::currentDateTime().msecsTo(wanted);
        return std::nullopt;
    }
    case LimVolt:
        // Positive limits range from 0 to the rating; negative ones take the negative rating as
        // the lower bound and 0 as the upper.
        return limitCommand(m_limVolt, 0, m_profile.ratedVolt, cmd);
    case LimCurr:
        return limitCommand(m_limCurr, 0, m_profile.ratedCurr, cmd);
    case LimNegCurr:
        return limitCommand(m_limNegCurr, m_profile.ratedNegCurr, 0, cmd);
    case LimPower:
        return limitCommand(m_limPower, 0, m_profile.ratedPower, cmd);
    case LimNegPower:
        return limitCommand(m_limNegPower, m_profile.ratedNegPower, 0, cmd);
    default:
        error(-113);
        return std::nullopt;
    }
}

std::optional<QString> SimDevice::sourceCommand(int id, const ScpiCommand &cmd)
{
    // With a 60 V rating, for example, set-points up to 61.2 V are accepted.
    const double margin = 1.02; // set-points may slightly exceed the rating
    const SimProfileData &p = m_profile;
    // Ratings: whole numbers as the manual shows them, or the older "15.000".
    const auto rating = [this](double v) { return m_legacyForms ? fixed3(v) : QString::number(qRound64(v)); };
    switch (id) {
    case VoltMax: return rating(p.ratedVolt);
    case CurrMax: return rating(p.ratedCurr);
    case PowerMax: return rating(p.ratedPower);
    case NegCurrMax: return rating(p.ratedNegCurr);
    case NegPowerMax: return rating(p.ratedNegPower);
    // Each set-point is also checked against the software limit of the same quantity.
    case Volt: return setPoint(m_voltSet, 0, p.ratedVolt * margin, &m_limVolt, cmd);
    case Curr: return setPoint(m_currSet, 0, p.ratedCurr * margin, &m_limCurr, cmd);
    case Power: return setPoint(m_powerSet, 0, p.ratedPower * margin, &m_limPower, cmd);
    case NegCurr: return setPoint(m_negCurrSet, p.ratedNegCurr * margin, 0, &m_limNegCurr, cmd);
    case NegPower: return setPoint(m_negPowerSet, p.ratedNegPower * margin, 0, &m_limNegPower, cmd);
    default:
        error(-113);
        return std::nullopt;
    }
}

std::optional<QString> SimDevice::setPoint(double &target, double lowest, double highest,
                                           const SimLimit *limit, const ScpiCommand &cmd)
{
    if (cmd.query)
        return fixed3(target);
    if (cmd.params.isEmpty()) {
        error(-109);
        return std::nullopt;
    }
    const QString text = cmd.params.at(0).trimmed();
    // A range ending at or below 0 is a negative quantity, so MAX means its most negative value
    // and MIN means 0; with ratedNegCurr -10, MAX gives -10.2.
    const bool negative = highest <= 0;
    double value = 0;
    bool ok = true;
    if (isWord(text, "MAXimum"))
        value = negative ? lowest : highest;
    else if (isWord(text, "MINimum"))
        value = negative ? highest : lowest;
    else
        value = text.toDouble(&ok);
    // The self-comparison rejects NaN.
    if (!ok || value != value) {
        error(-104);
        return std::nullopt;
    }
    const double eps = 1e-9;
    // The 1e-9 tolerance accepts values that equal a bound except for floating-point rounding.
    bool outside = value < lowest - eps || value > highest + eps;
    if (limit && limit->on)
        outside = outside || (negative ? value < limit->value - eps : value > limit->value + eps);
    if (outside) {
        error(-222);
        return std::nullopt;
    }
    // Reached only after every check passes, so a rejected set leaves the old set-point.
    target = value;
    return std::nullopt;
}

std::optional<QString> SimDevice::limitCommand(SimLimit &limit, double lowest, double highest,
                                               const ScpiCommand &cmd)
{
    if (cmd.query)
        return fixed3(limit.value) + QLatin1Char(',') + onOff(limit.on);
    if (cmd.params.isEmpty()) {
        error(-109);
        return std::nullopt;
    }
    // Changes go into a copy that is applied only if every parameter is valid: "10,ON" applies
    // both, while "ON,xyz" applies neither. A later number overrides an earlier one.
    SimLimit wanted = limit;
    for (const QString &param : cmd.params) {
        const QString t = param.trimmed().toUpper();
        if (t == QLatin1String("ON") || t == QLatin1String("OFF")) {
            wanted.on = t == QLatin1String("ON");
            continue;
        }
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok) {
            error(-224);
            return std::nullopt;
        }
        // Unlike set-points, limits get no 2% margin beyond the rating.
        if (v < lowest - 1e-9 || v > highest + 1e-9) {
            error(-222);
            return std::nullopt;
        }
        wanted.value = v;
    }
    limit = wanted;
    return std::nullopt;
}

bool SimDevice::slotParam(const ScpiCommand &cmd, const QString &card, int *slot)
{
    const QString p = cmd.params.value(0).trimmed();
    if (p.isEmpty()) {
        error(-109);
        return false;
    }
    bool ok = false;
    int n = p.toInt(&ok);
    // "ALL" is replaced by m_profile.slotOf(card) and then validated like a typed number, so an
    // out-of-range result still gives -241.
    if (!ok && isWord(p, "ALL")) {
        n = m_profile.slotOf(card);
        ok = true;
    }
    // Slots count from 1, and the card in the slot must begin with the card kind, e.g. a slot
    // holding a "DIGIO…" card accepts the DIGIO commands.
    if (!ok || n < 1 || n > m_profile.cards.size() || !m_profile.cards.at(n - 1).startsWith(card)) {
        error(-241);
        return false;
    }
    *slot = n;
    return true;
}

std::optional<QString> SimDevice::cardCommand(int id, const ScpiCommand &cmd)
{
    int slot = 0;
    switch (id) {
    case IntType: {
        bool ok = false;
        const int n = cmd.params.value(0).toInt(&ok);
        // With no parameter or "ALL", every card is listed, separated by newlines in the legacy
        // form and by ';' otherwise.
        if (cmd.params.isEmpty() || isWord(cmd.params.at(0), "ALL"))
            return m_profile.cards.join(QLatin1Char(m_legacyForms ? '\n' : ';'));
        if (!ok || n < 1 || n > m_profile.cards.size()) {
            error(-224);
            return std::nullopt;
        }
        return m_profile.cards.at(n - 1);
    }
    case DioInp:
        if (!slotParam(cmd, QStringLiteral("DIGIO"), &slot))
            return std::nullopt;
        return QString::number(m_dioIn);
    case IcoInt:
        if (!slotParam(cmd, QStringLiteral("ISOCONTACTS"), &slot))
            return std::nullopt;
        return QString::number(m_icoIn);
    case DioOut: {
        if (!slotParam(cmd, QStringLiteral("DIGIO"), &slot))
            return std::nullopt;
        if (cmd.query)
            return QString::number(m_dioOut);
        bool ok = false;
        const uint bits = cmd.params.value(1).toUInt(&ok);
        // Outputs are 8 bits wide; a missing value gives -109, while a non-numeric or too-large
        // value gives -222.
        if (!ok || bits > 255)
            error(cmd.params.size() < 2 ? -109 : -222);
        else
            m_dioOut = bits;
        return std::nullopt;
    }
    case IcoRel: {
        if (!slotParam(cmd, QStringLiteral("ISOCONTACTS"), &slot))
            return std::nullopt;
        if (cmd.query)
            return QString::number(m_relays);
        bool ok = false;
        const int relay = cmd.params.value(1).toInt(&ok);
        const auto on = boolParam(cmd.params.value(2));
        if (!ok || relay < 1 || relay > 4 || !on) {
            error(cmd.params.size() < 3 ? -109 : -224);
            return std::nullopt;
        }
        // Relay n maps to bit n-1, so switching relay 3 on sets the bit with value 4.
        const quint32 mask = 1u << (relay - 1);
        m_relays = *on ? (m_relays | mask) : (m_relays & ~mask);
        return std::nullopt;
    }
    case MasSet: case MasSta: {
        // The master-slave commands require a card whose name begins with "MS".
        const bool hasMsCard = std::any_of(m_profile.cards.cbegin(), m_profile.cards.cend(),
            [](const QString &card) { return card.startsWith(QLatin1String("MS")); });
        if (!hasMsCard) {
            error(-241);
            return std::nullopt;
        }
        const QString what = cmd.params.value(0);
        if (id == MasSta) {
            if (isWord(what, "UNITS"))
                return QString::number(m_msState == QLatin1String("OFF") ? 1 : m_profile.msUnits);
            if (isWord(what, "ID"))
                return QString::number(m_profile.msId);
            if (isWord(what, "ERRor"))
                return QStringLiteral("0");
        } else if (isWord(what, "STATE")) {
            if (cmd.query && m_legacyForms)
                return m_msState;
            if (cmd.query) {
                // SLAVE maps to 1 and MASTER to 2; anything else maps to 0, so a master answers
                // "2,Master".
                const int n = m_msState == QLatin1String("SLAVE") ? 1 : m_msState == QLatin1String("MASTER") ? 2 : 0;
                const char *word = n == 1 ? "Slave" : n == 2 ? "Master" : "Off";
                return QStringLiteral("%1,%2").arg(n).arg(QLatin1String(word));
            }
            const QString s = cmd.params.value(1).trimmed().toUpper();
            if (s == QLatin1String("OFF") || s == QLatin1String("MASTER") || s == QLatin1String("SLAVE")) {
                m_msState = s;
                return std::nullopt;
            }
        } else if (isWord(what, "PARallel") || isWord(what, "PAR")) {
            if (cmd.query)
                return QString::number(m_msParallel);
            bool ok = false;
            const int n = cmd.params.value(1).toInt(&ok);
            if (ok && n >= 1 && n <= 16) {
                m_msParallel = n;
                return std::nullopt;
            }
        }
        // Reached by an unknown sub-word or a rejected value; -109 is used only when the sub-word
        // itself is missing.
        error(what.isEmpty() ? -109 : -224);
        return std::nullopt;
    }
    case UserIn:
        return QString::number(m_userIn);
    case UserOut: {
        if (cmd.query)
            return QString::number(m_userOut);
        bool ok = false;
        const uint bits = cmd.params.value(0).toUInt(&ok);
        if (!ok)
            error(cmd.params.isEmpty() ? -109 : -224);
        else
            m_userOut = bits;
        return std::nullopt;
    }
    default:
        error(-113);
        return std::nullopt;
    }
}

std::optional<QString> SimDevice::sinkCommand(const ScpiCommand &cmd)
{
    const QString what = cmd.params.value(0);
    // PRESent can only be queried; the set form is rejected with -224.
    if (isWord(what, "PRESent")) {
        if (cmd.query)
            return QStringLiteral("1");
        error(-224);
        return std::nullopt;
    }
    // The pointer selects one of the four flags, so the query and set code below serves all of
    // them: "SYST:POW RSD,1" sets m_sinkRsd.
    bool *flag = isWord(what, "ENABle") ? &m_sinkEnable
        : isWord(what, "RSD") ? &m_sinkRsd
        : isWord(what, "INTerlock") ? &m_sinkInterlock
        : isWord(what, "OUTPut") ? &m_sinkOutput : nullptr;
    if (!flag) {
        error(what.isEmpty() ? -109 : -224);
        return std::nullopt;
    }
    if (cmd.query)
        return *flag ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto on = boolParam(cmd.params.value(1)))
        *flag = *on;
    else
        error(cmd.params.size() < 2 ? -109 : -224);
    return std::nullopt;
}

std::optional<QString> SimDevice::statusCommand(int id)
{
    switch (id) {
    case StatA: return QString::number(statusA());
    case StatB: return QString::number(statusB());
    // Both condition headers answer with the mode bits of the current reading.
    case OperCond: case OperRegu: return QString::number(reading().modeBits);
    case OperRcon: {
        int bits = 0;
        // CV, CC and CP give bits 1, 2 and 4 whenever the mode is not LOC, so REM for CV and SEQ
        // for CC give 3.
        if (m_remCv != QLatin1String("LOC")) bits |= 1;
        if (m_remCc != QLatin1String("LOC")) bits |= 2;
        if (m_remCp != QLatin1String("LOC")) bits |= 4;
        return QString::number(bits);
    }
    // Reports 1 while the output is off.
    case OperShut: return QString::number(m_output ? 0 : 1);
    default: return QStringLiteral("0");
    }
}

std::optional<QString> SimDevice::programCommand(int id, const ScpiCommand &cmd, qint64 now)
{
    const QVector<SimSequence> &seqs = m_profile.sequences;
    if (id == ProgCat) {
        QStringList names;
        for (const SimSequence &s : seqs)
            names << s.name;
        // The manual's form ends the list with an empty line (only that when there is none).
        if (!m_legacyForms && !names.isEmpty())
            names << QString();
        return names.join(QLatin1Char('\n'));
    }
    if (id == ProgName) {
        if (cmd.query)
            return selectedSequence();
        if (cmd.params.isEmpty()) {
            error(-109);
            return std::nullopt;
        }
        // The selection can change only while the sequencer is stopped; otherwise -221 is
        // reported.
        if (m_seqState != SeqState::Stop) {
            error(-221);
            return std::nullopt;
        }
        for (int i = 0; i < seqs.size(); ++i) {
            // Names compare case-insensitively, and the first matching sequence is selected.
            if (seqs.at(i).name.compare(cmd.params.at(0).trimmed(), Qt::CaseInsensitive) == 0) {
                m_seqSelected = i;
                return std::nullopt;
            }
        }
        error(-224);
        return std::nullopt;
    }
    // Sequencer state: "prog:sel:sta?" (also with a parameter such as "active?").
    if (cmd.query) {
        // Answers "RUN,3" or "PAUSE,3" with the step; the manual form answers a bare "STOP" while
        // stopped. Any parameters on the query are ignored.
        const char *word = m_seqState == SeqState::Run ? "RUN" : m_seqState == SeqState::Pause ? "PAUSE" : "STOP";
        if (!m_legacyForms && m_seqState == SeqState::Stop)
            return QStringLiteral("STOP");
        return QStringLiteral("%1,%2").arg(QLatin1String(word)).arg(sequenceStep());
    }
    const QString what = cmd.params.value(0);
    // Accepts RUN, PAUS/PAUSE, CONT/CONTINUE and STOP.
    if (isWord(what, "RUN"))
        startSequence(now);
    else if (isWord(what, "PAUSe"))
        pauseSequence(now);
    else if (isWord(what, "CONTinue"))
        continueSequence(now);
    else if (isWord(what, "STOP"))
        stopSequence();
    else
        error(what.isEmpty() ? -109 : -224);
    return std::nullopt;
}

std::optional<QString> SimDevice::meterCommand(const ScpiCommand &cmd)
{
    const QString which = cmd.params.value(0).trimmed().toUpper();
    // The first parameter selects the AH or WH meter; anything else leaves meter null and ends in
    // the error below.
    Meter *meter = which == QLatin1String("AH") ? &m_ah : which == QLatin1String("WH") ? &m_wh : nullptr;
    QStringList words; // "ah,state on" -> STATE ON; "ah,pos,total?" -> POS TOTAL
    // Parameters after the first are split at spaces, so "ah,state on" and "ah,state,on" both give
    // STATE ON.
    for (const QString &p : cmd.params.mid(1))
        words += p.toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString joined = words.join(QLatin1Char(' '));
    if (meter && cmd.query) {
        if (joined == QLatin1String("STATE"))
            return onOff(meter->on);
        if (joined == QLatin1String("TIMESEC"))
            return QString::number(qRound64(meter->seconds));
        // Totals use nine decimals.
        if (joined == QLatin1String("POS TOTAL"))
            return QString::number(meter->pos, 'f', 9);
        if (joined == QLatin1String("NEG TOTAL"))
            return QString::number(meter->neg, 'f', 9);
        if (joined == QLatin1String("TOTAL"))
            return QString::number(meter->pos + meter->neg, 'f', 9);
    } else if (meter) {
        if (words.size() == 2 && words.at(0) == QLatin1String("STATE") && boolParam(words.at(1))) {
            meter->on = *boolParam(words.at(1));
            return std::nullopt;
        }
        if (joined == QLatin1String("RESET")) {
            *meter = Meter{meter->on, 0, 0, 0};
            return std::nullopt;
        }
    }
    // Reached by an unknown meter, an unknown word sequence or an invalid STATE value.
    error(cmd.params.isEmpty() ? -109 : -224);
    return std::nullopt;
}
