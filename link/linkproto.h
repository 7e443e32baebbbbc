// The SCPI texts the link worker sends and the parsing of what the power
// supply answers. Plain functions without side effects: whatever a reply
// holds, they never throw and never read out of range.
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include "globalsu.h"

// Integer fields of a poll that do not parse.
constexpr qint32 PollIntDefault = 0xFFFFFFF;

// A measured value the program can use: parsed and finite.
bool IsValidReading(double v);

// ---- identification ----------------------------------------------------------

struct IdnInfo {
    QString model, serial, firmware;
    qint32 serialNumber = -1;        // serial as a decimal number, -1 when it is not one
    bool isDelta = false;            // "DELTA" in any case
    bool isCp = false, isAr = false, isPscEth = false, hasP150P300 = false;
};
IdnInfo ParseIdn(const QString &reply);

// The user data up to the first "B:" (any case), else the whole reply.
QString PudText(const QString &reply);
// The colour name after "B:"; hasMarker is false when there is no "B:" at all.
QString PudColourToken(const QString &reply, bool *hasMarker = nullptr);

struct CardSlots {
    qint32 dio = 0, ico = 0, ms = 0;   // slot 1..4, 0 none
};
// The card names of slots 1..4, each ended by ";" (the text InterfaceCards keeps).
CardSlots ParseInterfaceCards(const QString &cardsWithSemicolon);

// A limit reply "value,ON" / "value,OFF".
struct LimitReply {
    double value = 0;
    bool on = false;
};
LimitReply ParseLimitReply(const QString &reply);

// Rated power of a unit without "-CP-" from its voltage and current ratings.
double RatedPowerFor(double ratedVoltage, double ratedCurrent, bool pscEth, bool hasP150P300);

// Names of the stored sequences, one per line, each ended by LF; empty when none.
QString ParseSequenceCatalog(const QString &replyWithSemicolon);

// A "prog:sel:sta?" reply: "RUN,12" gives state 3 and step 12.
struct SeqStateReply {
    bool hasStep = false;
    qint32 step = 0;
    QString rest;       // the reply without the comma and the step
    qint32 state = 0;   // 1 stop, 2 pause, 3 run, 0 anything else
};
SeqStateReply ParseSequencerState(const QString &reply);

// The code before the first comma of a "syst:err?" reply, 0 when there is none.
qint32 ParseErrorCode(const QString &reply);

// Integer reply of a query, fallback when it is not one.
qint32 ParseIntReply(const QString &reply, qint32 fallback);

// ---- polling --------------------------------------------------------------------

struct PollLayout {
    qint32 dioSlot = 0, icoSlot = 0;
    bool pscEth = false, hasP150P300 = false;
};

// The poll query line; pulse is -1 without pulsing, else the output state to send.
QString PollQueryLine(const PollLayout &layout, int pulse);

struct PollFields {
    qint32 watchdog = PollIntDefault;
    double voltage = NoValue;
    double current = NoValue;
    qint32 statusA = PollIntDefault;
    qint32 statusB = PollIntDefault;
    bool hasInputs = false;          // the layout asked for the input bits
    qint32 inputs = PollIntDefault;
};
PollFields ParsePollReply(const QString &reply, const PollLayout &layout);
// Status register B says the unit runs a sequence of its own. A field that did
// not parse (PollIntDefault) says nothing: its bits are not the unit's.
bool SequenceRunning(qint64 statusB);

// ---- requests the worker builds ------------------------------------------------

// One left-to-right pass replacing ";;" by ";".
QString CollapseDoubleSemicolons(const QString &text);
// The macro text as it goes on the wire.
QString PrepareMacro(const QString &macro);

QString PulseCommand(int index);   // index 0..51
constexpr int PulseCount = 52;

QString OutputCheckApplyLine(double volt, double amp);
constexpr const char *OutputCheckMeasureLine = "meas:volt?;meas:curr?;output 0";

struct OutputCheckBounds {
    bool checkRes = false, checkPow = false, checkVolt = false, checkAmp = false;
    double resMin = 0, resMax = 0, powMin = 0, powMax = 0;
    double voltMin = 0, voltMax = 0, ampMin = 0, ampMax = 0;
};
struct OutputCheckResult {
    double voltage = 0, current = 0, power = 0, resistance = 0;
    bool validReading = false;
    bool passed = false;
    QString text;   // the status line
};
OutputCheckResult EvaluateOutputCheck(const QString &reply, const OutputCheckBounds &bounds);

QString SetDateTimeCommand(const QDateTime &local);

QString OrderlyEndLine(bool cpModel);
