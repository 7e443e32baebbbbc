/*
 * Builds each simulator profile's data: every profile starts from one base unit with cards and
 * standard sequences, and simProfileData overrides only what that profile changes. kNames is the
 * single table behind both name lookups, so a profile listed there can be chosen by name and
 * printed. slotOf finds a card's slot in a profile's card list.
 */
#include "simprofile.h"

namespace {

struct NamedProfile {
    const char *name;
    SimProfile profile;
};

// Names are matched without regard to case; the first entry for a profile is also its printed
// name.
const NamedProfile kNames[] = {
    {"plain", SimProfile::Plain},       {"cp", SimProfile::Cp},
    {"psceth", SimProfile::PscEth},     {"p300", SimProfile::PscEthP300},
    {"slave", SimProfile::Slave},       {"nondelta", SimProfile::NonDelta},
    {"silent", SimProfile::Silent},     {"refused", SimProfile::Refused},
    {"nosink", SimProfile::NoSink},
};

// Three named sequences: CHARGE with three steps, PULSE with two and TRIGGER with three. Profiles
// that clear d.sequences start with no sequence selected in SimDevice.
QVector<SimSequence> standardSequences()
{
    SimSequence charge{QStringLiteral("CHARGE"),
                       {{5.0, 1.0, 10000, false}, {10.0, 1.0, 10000, false}, {0.0, 0.0, 10000, false}},
                       false};
    SimSequence pulse{QStringLiteral("PULSE"), {{10.0, 1.0, 1000, false}, {0.0, 1.0, 1000, false}}, true};
    SimSequence trigger{QStringLiteral("TRIGGER"),
                        {{3.0, 1.0, 500, false}, {3.0, 1.0, 0, true}, {6.0, 1.0, 5000, false}},
                        false};
    return {charge, pulse, trigger};
}

// A 15 V / 100 A unit with DIGIO, ISOCONTACTS and MS cards and a power sink.
SimProfileData plainUnit()
{
    SimProfileData d;
    d.idn = QStringLiteral("DELTA ELEKTRONIKA BV,SM15-100,210042,V2.3.1,ETH-V1.9");
    d.pud = QStringLiteral("Bench A B:yellow");
    d.ratedVolt = 15;
    d.ratedCurr = 100;
    d.powerSink = true;
    d.cards = QStringList{QStringLiteral("MS"), QStringLiteral("DIGIO"), QStringLiteral("NONE"),
                          QStringLiteral("ISOCONTACTS")};
    // Profiles whose card list lacks MS clear this state.
    d.msState = QStringLiteral("OFF");
    d.sequences = standardSequences();
    return d;
}

} // namespace

int SimProfileData::slotOf(const QString &cardName) const
{
    // Slots are 1-based and names compare without case; 0 means no card of that name. Example: in
    // the base list slotOf("digio") is 2. The filler NONE entries match too, giving the first
    // empty slot.
    for (int i = 0; i < cards.size(); ++i) {
        if (cards.at(i).compare(cardName, Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

SimProfileData simProfileData(SimProfile profile)
{
    // Every case starts from the base unit, so fields a case leaves alone keep the base values;
    // for example Slave keeps the cards and sequences.
    SimProfileData d = plainUnit();
    switch (profile) {
    case SimProfile::Plain:
        break;
    case SimProfile::Cp:
        d.idn = QStringLiteral("DELTA ELEKTRONIKA BV,SM500-CP-90,210043,V3.1.2,ETH-V2.0");
        d.pud = QStringLiteral("Bench C B:red");
        d.ratedVolt = 500;
        d.ratedCurr = 90;
        d.ratedPower = 15000;
        d.ratedNegCurr = -90;
        d.ratedNegPower = -15000;
        d.cp = true;
        d.cards = QStringList{QStringLiteral("DIGIO"), QStringLiteral("NONE"), QStringLiteral("NONE"),
                              QStringLiteral("NONE")};
        d.msState.clear();
        break;
    case SimProfile::PscEth:
        d.idn = QStringLiteral("DELTA ELEKTRONIKA BV,SM70-22,210044,V2.2,PSC-ETH");
        d.pud = QStringLiteral("Lab PSC");
        d.ratedVolt = 70;
        d.ratedCurr = 22;
        d.pscEth = true;
        d.powerSink = false;
        d.cards.clear();
        d.msState.clear();
        d.sequences.clear();
        break;
    case SimProfile::PscEthP300:
        d.idn = QStringLiteral("DELTA ELEKTRONIKA BV,SM60-5,210045,V2.2,PSC-ETH P300");
        d.pud = QStringLiteral("Lab P300");
        d.ratedVolt = 60;
        d.ratedCurr = 5;
        d.pscEth = true;
        d.noOutputBit = true;
        d.powerSink = false;
        d.cards.clear();
        d.msState.clear();
        d.sequences.clear();
        break;
    case SimProfile::Slave:
        d.idn = QStringLiteral("DELTA ELEKTRONIKA BV,SM15-100,210046,V2.3.1,ETH-V1.9");
        d.pud = QStringLiteral("Rack slave");
        d.msState = QStringLiteral("SLAVE");
        d.msUnits = 2;
        d.msId = 2;
        break;
    case SimProfile::NonDelta:
        d.idn = QStringLiteral("ACME POWER,PS3005,0001,V1.0,LAN");
        d.pud = QStringLiteral("Not a Delta");
        break;
    // Silent and Refused keep the base data and only set their flag.
    case SimProfile::Silent:
        d.silent = true;
        break;
    case SimProfile::Refused:
        d.refused = true;
        break;
    case SimProfile::NoSink:
        d.idn = QStringLiteral("DELTA ELEKTRONIKA BV,SM15-100,210047,V2.3.1,ETH-V1.9");
        d.powerSink = false;
        break;
    }
    // Set after the switch so every profile records which one it is.
    d.profile = profile;
    return d;
}

bool simProfileFromName(const QString &name, SimProfile *profile)
{
    // *profile is written only on a match; on false it is left unchanged.
    for (const NamedProfile &n : kNames) {
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            *profile = n.profile;
            return true;
        }
    }
    return false;
}

QString simProfileName(SimProfile profile)
{
    // Returns an empty string for a profile missing from kNames.
    for (const NamedProfile &n : kNames) {
        if (n.profile == profile)
            return QLatin1String(n.name);
    }
    return QString();
}
