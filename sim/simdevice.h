// The model of the simulated power supply: set-points, output, a load, status
// registers, error queue, watchdog, sequencer, energy meters, option cards and
// clock. Not thread-safe: the owner serialises access. Time is given by the
// caller in milliseconds of a monotonic clock; everything time-driven (watchdog,
// sequence steps, energy integration) is brought up to date by advance().
#pragma once

#include "scpiparser.h"
#include "simprofile.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <optional>

enum class SimNumberFault { None, Garbled, Nan };

struct SimLimit {
    double value = 0;
    bool on = false;
};

struct SimReading {
    double volt = 0;
    double curr = 0;
    int modeBits = 0; // 1 CV, 2 CC, 4 CP
};

class SimDevice {
public:
    enum class SeqState { Stop, Run, Pause };

    explicit SimDevice(const SimProfileData &profile);

    const SimProfileData &profile() const { return m_profile; }

    // Runs one received line (without its line end) at time now; returns the
    // reply line without its line end, or nothing when the line holds no query.
    std::optional<QString> executeLine(const QString &line, qint64 now);
    void advance(qint64 now);

    void setNumberFault(SimNumberFault fault) { m_numberFault = fault; }
    // Commands containing this text (any case) are not known: no answer, error -113.
    void setUnknownCommand(const QString &text) { m_unknownCommand = text; }
    // Answers of a joined line on one ';'-joined line (else one line each);
    // the older reply forms (else those of the maker's manual).
    void setForms(bool joinedReplies, bool legacyForms)
    {
        m_joinedReplies = joinedReplies;
        m_legacyForms = legacyForms;
    }
    void pushError(const QString &entry);
    QStringList errorQueue() const { return m_errors; }

    double voltageSet() const { return m_voltSet; }
    double currentSet() const { return m_currSet; }
    double powerSet() const { return m_powerSet; }
    double negCurrentSet() const { return m_negCurrSet; }
    double negPowerSet() const { return m_negPowerSet; }
    bool outputOn() const { return m_output; }
    QString remoteState(const QString &loop) const; // "CV", "CC", "CP" -> "LOC", "REM", "SEQ"
    bool remote() const;
    SimReading reading() const;
    int statusA() const;
    int statusB() const;
    bool watchdogArmed() const { return m_wdArmed; }
    int watchdogMs() const { return m_wdTimeoutMs; }
    int watchdogTrips() const { return m_wdTrips; }
    SeqState sequenceState() const { return m_seqState; }
    int sequenceStep() const; // 1-based; 0 while stopped
    QString selectedSequence() const;
    quint32 dioOutputs() const { return m_dioOut; }
    quint32 relayBits() const { return m_relays; }
    quint32 userOutputs() const { return m_userOut; }
    int sinkBits() const; // 1 present, 2 enabled, 4 RSD, 8 interlock, 16 output
    int highlights() const { return m_highlights; }
    QString userData() const { return m_pud; }
    qint64 clockOffsetMs() const { return m_clockOffsetMs; }
    QString masterSlaveState() const { return m_msState; }

    void setLoadOhms(double ohms) { m_loadOhms = ohms; }
    void setLoadEmf(double volts) { m_loadEmf = volts; }
    // Readings wander by up to this many volts and amperes, as a real unit's last digits do.
    void setNoise(double amplitude) { m_noise = amplitude; }
    void setDioInputs(quint32 bits) { m_dioIn = bits; }
    void setIcoInputs(quint32 bits) { m_icoIn = bits; }
    void setUserInputs(quint32 bits) { m_userIn = bits; }
    void setUserData(const QString &text) { m_pud = text; }

private:
    struct Meter {
        bool on = false;
        double pos = 0;
        double neg = 0;
        double seconds = 0;
    };

    // simdevice.cpp
    void reset();
    void error(int code);
    qint64 nextEventTime() const;
    void fireEvents(qint64 at);
    void integrate(qint64 ms);
    void enterStep(int index, qint64 at);
    void startSequence(qint64 at);
    void stopSequence();
    void pauseSequence(qint64 at);
    void continueSequence(qint64 at);
    void triggerSequence(qint64 at);
    double effectiveVolt() const;
    double effectiveCurr() const;
    QString formatMeasured(double value) const;

    // simcommands.cpp
    static int lookup(const QStringList &keywords);
    std::optional<QString> dispatch(int id, const ScpiCommand &cmd, qint64 now);
    std::optional<QString> systemCommand(int id, const ScpiCommand &cmd);
    std::optional<QString> sourceCommand(int id, const ScpiCommand &cmd);
    std::optional<QString> cardCommand(int id, const ScpiCommand &cmd);
    std::optional<QString> statusCommand(int id);
    std::optional<QString> programCommand(int id, const ScpiCommand &cmd, qint64 now);
    std::optional<QString> meterCommand(const ScpiCommand &cmd);
    std::optional<QString> sinkCommand(const ScpiCommand &cmd);
    std::optional<QString> limitCommand(SimLimit &limit, double lowest, double highest, const ScpiCommand &cmd);
    std::optional<QString> setPoint(double &target, double lowest, double highest, const SimLimit *limit,
                                    const ScpiCommand &cmd);
    bool featureMissing(int id) const;
    bool slotParam(const ScpiCommand &cmd, const QString &card, int *slot);

    SimProfileData m_profile;
    SimNumberFault m_numberFault = SimNumberFault::None;
    QString m_unknownCommand;
    bool m_joinedReplies = false;
    bool m_legacyForms = false;
    QStringList m_errors;

    double m_voltSet = 0;
    double m_currSet = 0;
    double m_powerSet = 0;
    double m_negCurrSet = 0;
    double m_negPowerSet = 0;
    bool m_output = false;
    QString m_remCv, m_remCc, m_remCp;
    double m_loadOhms = 10.0;
    double m_loadEmf = 0.0;
    double m_noise = 0.0;
    mutable QRandomGenerator m_noiseSource{0x9E3779B9u};   // the same sequence every run
    SimLimit m_limVolt, m_limCurr, m_limNegCurr, m_limPower, m_limNegPower;

    qint64 m_clock = 0;
    qint64 m_lastLineMs = 0;
    bool m_wdArmed = false;
    bool m_wdTripped = false;
    int m_wdTimeoutMs = 0;
    int m_wdTrips = 0;

    int m_seqSelected = -1;
    SeqState m_seqState = SeqState::Stop;
    int m_seqIndex = 0;
    qint64 m_stepStart = 0;
    qint64 m_pausedAt = 0;

    Meter m_ah, m_wh;

    quint32 m_dioOut = 0, m_dioIn = 0, m_relays = 0, m_icoIn = 0, m_userOut = 0, m_userIn = 0;
    bool m_sinkEnable = true, m_sinkRsd = false, m_sinkInterlock = false, m_sinkOutput = false;
    QString m_msState;
    int m_msParallel = 1;
    int m_highlights = 0;
    QString m_pud;
    qint64 m_clockOffsetMs = 0; // device clock minus computer clock
};
