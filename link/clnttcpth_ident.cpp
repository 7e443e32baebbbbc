// The link worker's identification of the power supply: what it asks, in
// which order, and what it keeps of the replies.
#include "clnttcpth.h"

#include "colorsu.h"
#include "foreigntext.h"
#include "linkmailbox.h"
#include "linkproto.h"
#include "linksocket.h"
#include "numtext.h"

namespace {

// Returns fallback when ParseDoubleOr cannot read the reply.
double NumberOr(const QString &reply, double fallback) { return ParseDoubleOr(reply, fallback); }

// Binary digits of v, padded with zeros on the left to eight, so a status of 19 shows as 00010011.
QString Binary8(qint32 v) { return QString::number(v, 2).rightJustified(8, QLatin1Char('0')); }

} // namespace

// Returns true only when it closed the link itself: the unit is not a Delta PSU, or it is a slave
// and Shift is not held. A silent unit gives false and leaves the ending to the no-data check. An
// end request during a wait throws LinkAbort.
bool TClntTcpTh::Identify()
{
    // The slots, the master/slave role and the sink status from an earlier unit are reset before
    // anything is asked, so an identification that stops early keeps none of them.
    MsSlot = 0;
    DioSlot = 0;
    IcoSlot = 0;
    IsMaster = false;
    IsSlave = false;
    SinkStatus = 0;

    // A wait cut short because the link is to end is not a silent unit.
    const auto leaveWhenEnding = [this] {
        if (m_terminate.load() || !IsCurrentLink())
            throw LinkAbort();
    };
    // *rst goes only when ResetOnConnect is set, followed by a pause of 600 ms before *IDN?. An
    // end request during that pause throws LinkAbort.
    if (ResetOnConnect.load()) {
        LinkSend(QStringLiteral("*rst"));
        WaitUnlessEnding(600);
        leaveWhenEnding();
    }
    LinkSend(QStringLiteral("*IDN?"));
    // No data within IdnTimeoutMs (3500 ms) returns false without closing; an ending link throws
    // instead.
    if (!m_socket->WaitReadable(IdnTimeoutMs)) {
        leaveWhenEnding();
        return false;   // the no-data check ends the link
    }
    QString reply = LinkReceive();
    // An empty reply counts as silence only while fewer than 5 bytes have been received in all;
    // otherwise the empty text goes on to be parsed.
    if (reply.isEmpty() && m_bytesReceived < 5) {
        leaveWhenEnding();
        return false;
    }
    // The reply may come seconds late: a newer link's identification is not
    // overwritten with it.
    if (IsCurrentLink())
        PsuIdn.set(reply);
    Show(QStringLiteral("IDN: ") + ElideForeign(reply));

    const IdnInfo idn = ParseIdn(reply);
    // A unit that ParseIdn does not see as Delta is closed here, and true tells the caller the
    // link ended.
    if (!idn.isDelta) {
        StatusText = QStringLiteral("No Delta PSU, exiting ...");
        LinkClose();
        return true;
    }
    // From here on a disconnect or a lost connection leaves the identification.
    m_identifying = true;
    CheckIdentifyGoesOn();

    HasP150P300 = false;
    InterfaceCards.clear();
    IsCpModel = idn.isCp;
    IsArModel = idn.isAr;
    IsPscEth = idn.isPscEth;
    HasP150P300 = idn.hasP150P300;
    m_isCp = idn.isCp;
    m_isPscEth = idn.isPscEth;
    m_hasP150P300 = idn.hasP150P300;
    PsuModel.set(idn.model);
    PsuSerial.set(idn.serial);
    PsuFirmware.set(idn.firmware);
    PsuSerialNumber = idn.serialNumber;

    reply = Query(QStringLiteral("*PUD?"));
    PsuPud.set(PudText(reply));
    Show(QStringLiteral("PUD: ") + ElideForeign(reply));

    // The PUD colour is used only when allowed and no option colour is set. A token without its
    // marker leaves the colour alone, and a name ColourFromName cannot read gives clDefault, which
    // leaves BarColourSet false.
    if (AllowPudColour.load() && !OptionBarColourSet.load()) {
        bool marker = false;
        const QString token = PudColourToken(reply, &marker);
        if (marker) {
            BarColour = ColourFromName(token);
            BarColourSet = BarColour.load() != clDefault;
        }
    }
    // The serial colour applies only when no step above chose one and the serial number is above
    // 1. For example, serial 20 picks entry 3 (20 mod 17).
    if (!DisableColorBySN.load() && !OptionBarColourSet.load() && !BarColourSet.load()
        && idn.serialNumber > 1) {
        BarColour = SerialColour(idn.serialNumber);
        BarColourSet = true;
    }

    if (m_isCp) {
        Post(CommHandle, LinkCommand, 124, 1);
        Show(QStringLiteral("Warning: ") + ElideForeign(Query(QStringLiteral("system:warning?"))));
    }
    // PSC-ETH units get no card or master/slave queries, so MsSlot stays 0 and IsSlave stays false
    // from the reset above.
    if (!m_isPscEth) {
        QueryInterfaceCards();
        QueryMasterSlave();
    }

    // Each query waits 0 ms before and 2 ms after. An unreadable reply gives 1.0 for voltage and
    // current but 0.0 for the three CP values.
    double ratedVoltage = NumberOr(Query(QStringLiteral("sour:volt:max?"), 0, 2), 1.0);
    double ratedCurrent = NumberOr(Query(QStringLiteral("sour:curr:max?"), 0, 2), 1.0);
    double ratedPower = 0, ratedNegCurrent = 0, ratedNegPower = 0;
    if (m_isCp) {
        ratedPower = NumberOr(Query(QStringLiteral("sour:pow:max?"), 0, 2), 0.0);
        ratedNegPower = NumberOr(Query(QStringLiteral("sour:pow:neg:max?"), 0, 2), 0.0);
        ratedNegCurrent = NumberOr(Query(QStringLiteral("sour:curr:neg:max?"), 0, 2), 0.0);
        QueryNegativeSink();
        QueryLimits(true);
    } else {
        if (!m_isPscEth)
            QueryPowerSink();
        QueryLimits(false);
        // Non-CP units get their rated power from RatedPowerFor; their negative current and power
        // stay 0.
        ratedPower = RatedPowerFor(ratedVoltage, ratedCurrent, m_isPscEth, m_hasP150P300);
    }
    RatedVoltage = ratedVoltage;
    RatedCurrent = ratedCurrent;
    RatedPower = ratedPower;
    RatedNegCurrent = ratedNegCurrent;
    RatedNegPower = ratedNegPower;
    Show(QStringLiteral("Max volt:") + FormatFixed(ratedVoltage, 6) + QStringLiteral(" Max_Amp:")
         + FormatFixed(ratedCurrent, 6) + QStringLiteral(" Neg_Amp:") + FormatFixed(ratedNegCurrent, 6)
         + QStringLiteral(" Max_Pow:") + FormatFixed(ratedPower, 6) + QStringLiteral(" Neg_Pow:")
         + FormatFixed(ratedNegPower, 6));

    // A slave is not switched to remote CV/CC, is sent no init strings and gets no sequencer or
    // watchdog set-up; it still gets the maximum values below.
    const bool slave = IsSlave.load();
    if (!slave) {
        Wait(2);
        LinkSend(QStringLiteral("syst:rem:cv:status rem;syst:rem:cc:status rem"));
        LinkErrorCheck();
        if (m_isCp) {
            Wait(2);
            LinkSend(QStringLiteral("syst:rem:cp:status rem"));
            LinkErrorCheck();
        }
        // Each non-empty init string is sent and its reply read until the unit is quiet. A string
        // containing *RST in any case gets an extra 500 ms first.
        for (const SharedText &init : InitStrings) {
            const QString text = init.get();
            if (text.isEmpty())
                continue;
            LinkSend(text);
            Wait(10);
            if (text.toUpper().contains(QLatin1String("*RST")))
                WaitUnlessEnding(500);
            const QString r = LinkReceive(Reply::Lines);
            if (!r.isEmpty())
                Show(ElideForeign(r));
        }
        QuerySequencer();
        Wait(2);
        // The watchdog is set to 5000 and then read back with 2 ms before and 5 ms after the
        // query.
        LinkSend(QStringLiteral("SYST:COM:WAT SET,5000"));
        Show(QStringLiteral("Watchdog: ") + ElideForeign(Query(QStringLiteral("SYST:COM:WAT?"), 2, 5)));
    }

    // The maximum values start at the rated ones, and SetPower starts at the rated power.
    MaxVoltage = ratedVoltage;
    MaxCurrent = ratedCurrent;
    MaxPower = ratedPower;
    MaxNegCurrent = ratedNegCurrent;
    MaxNegPower = ratedNegPower;
    SetPower = ratedPower;
    LinkErrorCheck();
    // Any of these four still at zero becomes 1.0; MaxNegCurrent and MaxNegPower may stay 0.
    for (std::atomic<double> *v : {&MaxVoltage, &MaxCurrent, &MaxPower, &SetPower}) {
        if (v->load() == 0.0)
            *v = 1.0;
    }

    m_identifying = false;
    // Requests made before the unit was identified are not for it.
    const int dropped = ClearLinkRequests();
    if (dropped > 0)
        Show(QStringLiteral("%1 request(s) made before the unit was identified were dropped").arg(dropped));

    // An option colour overrides both the PUD colour and the serial colour chosen above.
    if (OptionBarColourSet.load()) {
        BarColour = OptionBarColour.load();
        BarColourSet = true;
    }
    // A slave is marked identified but never ready. Without Shift the link closes and true is
    // returned; with Shift, false keeps the link.
    if (slave) {
        if (IsCurrentLink())
            LinkIdentified = true;
        Post(MainHandle, FrontpCommand, 101, 0);
        if (!ShiftDown.load()) {
            StatusText = QStringLiteral("Ending due Slave ...");
            LinkClose();
            return true;
        }
        return false;
    }
    // The flags are set only while this worker is still the newest, so an older link ending late
    // cannot mark a newer one.
    if (IsCurrentLink()) {
        LinkIdentified = true;
        LinkReady = true;
    }
    Post(MainHandle, FrontpCommand, 101, 0);
    return false;
}

void TClntTcpTh::QueryInterfaceCards()
{
    LinkSend(QStringLiteral("system:interface:type all?"));
    // The card list is read until the unit is quiet and gets a trailing ';' before it is stored
    // and parsed.
    const QString reply = LinkReceive(Reply::Lines) + QLatin1Char(';');
    InterfaceCards.set(reply);
    Show(ElideForeign(reply));
    const CardSlots cards = ParseInterfaceCards(reply);
    DioSlot = cards.dio;
    IcoSlot = cards.ico;
    MsSlot = cards.ms;
    m_dioSlot = cards.dio;
    m_icoSlot = cards.ico;
    // A slot of 0 or less skips the DIO input or ICO relay read.
    if (cards.dio > 0)
        Query(QStringLiteral("SYST:INT:DIO:INP %1?").arg(cards.dio));
    if (cards.ico > 0)
        Query(QStringLiteral("SYST:INT:ICO:REL %1?").arg(cards.ico));
}

// Nothing is asked when no master/slave slot was found. A reply containing both words sets both
// flags, and an unreadable unit count or id becomes -1.
void TClntTcpTh::QueryMasterSlave()
{
    IsMaster = false;
    IsSlave = false;
    if (MsSlot.load() == 0)
        return;
    const QString state = Query(QStringLiteral("SYST:INT:MAS:SET STATE?"));
    const QString upper = state.toUpper();
    IsSlave = upper.contains(QLatin1String("SLAVE"));
    IsMaster = upper.contains(QLatin1String("MASTER"));
    UnitCount = ParseIntReply(Query(QStringLiteral("SYST:INT:MAS:STA UNITS?")), -1);
    UnitId = ParseIntReply(Query(QStringLiteral("SYST:INT:MAS:STA ID?")), -1);
    const QString error = Query(QStringLiteral("SYST:INT:MAS:STA ERROR?"));
    Show(ElideForeign(state) + QStringLiteral(";  Units: ") + QString::number(UnitCount.load()) + QStringLiteral("  M/S Error: ")
         + ElideForeign(error));
}

// The status is 1 when a sink is present, plus 2, 4, 8 or 16 for each query answering exactly "1".
// Present, enabled and output on give 1+2+16 = 19. An absent sink gives 0 without further queries.
void TClntTcpTh::QueryPowerSink()
{
    qint32 status = 0;
    if (Query(QStringLiteral("syst:pow present?"), 0) == QLatin1String("1")) {
        status = 1;
        const struct { const char *query; qint32 bit; } bits[] = {
            {"syst:pow enable?", 2}, {"syst:pow rsd?", 4}, {"syst:pow interlock?", 8}, {"syst:pow output?", 16}};
        for (const auto &b : bits) {
            if (Query(QLatin1String(b.query)) == QLatin1String("1"))
                status += b.bit;
        }
    }
    SinkStatus = status;
    Show(QStringLiteral("PowerSink: ") + Binary8(status));
}

// Presence and enable are not asked here, so bits 1 and 2 stay clear; interlock and output on give
// 8+16 = 24.
void TClntTcpTh::QueryNegativeSink()
{
    qint32 status = 0;
    const struct { const char *query; qint32 bit; } bits[] = {
        {"syst:pow rsd?", 4}, {"syst:pow interlock?", 8}, {"syst:pow output?", 16}};
    for (const auto &b : bits) {
        if (Query(QLatin1String(b.query)) == QLatin1String("1"))
            status += b.bit;
    }
    SinkStatus = status;
    Show(QStringLiteral("NegativeSink: ") + Binary8(status));
}

// All five limits are cleared first, so when withNegative is false, only voltage and current are
// asked and the three others read as 0 and off.
void TClntTcpTh::QueryLimits(bool withNegative)
{
    for (std::atomic<double> *v : {&LimitVoltage, &LimitCurrent, &LimitNegCurrent, &LimitPower, &LimitNegPower})
        *v = 0.0;
    for (std::atomic<bool> *f : {&LimitVoltageOn, &LimitCurrentOn, &LimitNegCurrentOn, &LimitPowerOn,
                                 &LimitNegPowerOn})
        *f = false;
    struct Limit { const char *query; std::atomic<double> *value; std::atomic<bool> *on; };
    const Limit all[] = {
        {"syst:lim:vol?", &LimitVoltage, &LimitVoltageOn},
        {"syst:lim:cur?", &LimitCurrent, &LimitCurrentOn},
        {"syst:lim:cur:neg?", &LimitNegCurrent, &LimitNegCurrentOn},
        {"syst:lim:pow?", &LimitPower, &LimitPowerOn},
        {"syst:lim:pow:neg?", &LimitNegPower, &LimitNegPowerOn},
    };
    const int count = withNegative ? 5 : 2;
    for (int i = 0; i < count; ++i) {
        const LimitReply r = ParseLimitReply(Query(QLatin1String(all[i].query), 0, 2));
        *all[i].value = r.value;
        *all[i].on = r.on;
    }
}

void TClntTcpTh::QuerySequencer()
{
    // The catalog is read until the unit is quiet and gets a trailing ';'. Codes 112, 111 and 110
    // then tell the main window of the list, the step (only when the reply has one) and the state.
    const QString catalogReply = Query(QStringLiteral("prog:cat?"), 2, 0, Reply::Lines) + QLatin1Char(';');
    Show(ElideForeign(catalogReply));
    SequenceCatalog.set(ParseSequenceCatalog(catalogReply));

    SelectedSequence.set(Query(QStringLiteral("prog:sel:nam?")));
    SequenceList.set(SequenceCatalog.get());
    Post(MainHandle, FrontpCommand, 112, 0);

    const SeqStateReply st = ParseSequencerState(Query(QStringLiteral("prog:sel:sta?")));
    if (st.hasStep) {
        LinkSeqStep = st.step;
        Post(MainHandle, FrontpCommand, 111, st.step);
    }
    SequencerState = st.state;
    Post(MainHandle, FrontpCommand, 110, st.state);
}
