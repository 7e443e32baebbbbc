// The kinds of simulated power supplies and the fixed data of each kind.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// NoSink: the plain unit without a power sink; it does not know the "syst:pow" queries.
enum class SimProfile { Plain, Cp, PscEth, PscEthP300, Slave, NonDelta, Silent, Refused, NoSink };

struct SimSequenceStep {
    double volt = 0;
    double curr = 0;
    int durationMs = 0;
    bool waitTrigger = false; // holds the previous values until "trig:imm"
};

struct SimSequence {
    QString name;
    QVector<SimSequenceStep> steps;
    bool loop = false;
};

struct SimProfileData {
    SimProfile profile = SimProfile::Plain;
    QString idn;
    QString pud;
    double ratedVolt = 0;
    double ratedCurr = 0;
    double ratedPower = 0;    // 0: the unit has no power set-point
    double ratedNegCurr = 0;  // negative numbers; 0: no negative set-points
    double ratedNegPower = 0;
    bool cp = false;          // power, negative set-points, warnings, date and time
    bool pscEth = false;      // no option cards; user inputs and outputs of its own
    bool noOutputBit = false; // P150/P300: output on after reset, never reported in status register A
    bool powerSink = false;   // "syst:pow" settings
    QStringList cards;        // slots 1..4; empty for units without card slots
    QString msState;          // master/slave state of a unit with an MS card
    int msUnits = 1;
    int msId = 1;
    QVector<SimSequence> sequences;
    bool silent = false;
    bool refused = false;

    bool hasCards() const { return !cards.isEmpty(); }
    int slotOf(const QString &cardName) const; // 1..4, 0 when absent
};

SimProfileData simProfileData(SimProfile profile);
bool simProfileFromName(const QString &name, SimProfile *profile);
QString simProfileName(SimProfile profile);
