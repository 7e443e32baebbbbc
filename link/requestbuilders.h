// SCPI texts of the requests that the communication window builds from the
// set-points and settings of the main window. Plain functions of a value
// struct, so each text can be checked without a window or a link.
#pragma once

#include <QString>
#include <QtGlobal>

struct RequestValues {
    bool outputRequested = false;
    bool isCpModel = false;
    bool hasP150P300 = false;
    bool isPscEth = false;
    double setVoltage = 0, setCurrent = 0, setPower = 0;
    double setNegCurrent = 0, setNegPower = 0;
    qint32 channelOutputs = 0;
    qint32 relayBits = 0;
    qint32 sinkConfig = 0;   // 1 sink enabled, 2 RSD, 4 interlock, 8 output
    qint32 dioSlot = 0, icoSlot = 0;
};

// The values as the shared variables hold them now; the output counts as off
// while an output check holds it.
RequestValues CurrentRequestValues();

// Voltage, current (and power on "-CP-" units) with the output state.
QString SetpointText(const RequestValues &v);
// Negative current and power of "-CP-" units with the output state.
QString NegSetpointText(const RequestValues &v);
// Outputs of the DIGIO card, or the user outputs of a PSC-ETH unit.
QString DioOutputsText(const RequestValues &v);
// The four isolated contacts.
QString RelaysText(const RequestValues &v);
// The power-sink options.
QString SinkSettingsText(const RequestValues &v);
QString SequenceSelectText(const QString &sequence);
QString OutputText(bool on);
QString TriggerText();

// Log line of a request that goes to the link.
QString SendLogText(const QString &text);

// False when a set-point is not a finite number (such a text is never sent).
bool FiniteSetpoints(const RequestValues &v);
