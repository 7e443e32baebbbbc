// State shared between the windows and the threads of the program.
// Values written by one thread and read by another are atomics, texts sit
// behind a mutex (SharedText) and cross threads only as copies.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>

#include "colorsu.h"
#include "globalsu_fmt.h"
#include "graphhistory.h"

// ---- text shared between threads ------------------------------------------
class SharedText {
public:
    QString get() const { QMutexLocker l(&m_lock); return QString(m_text.constData(), m_text.size()); }
    void set(const QString &t) { QString copy(t.constData(), t.size()); QMutexLocker l(&m_lock); m_text.swap(copy); }
    void clear() { set(QString()); }
    bool isEmpty() const { QMutexLocker l(&m_lock); return m_text.isEmpty(); }
    // Returns the text and empties it in one step.
    QString take() { QMutexLocker l(&m_lock); QString t; t.swap(m_text); return t; }
private:
    mutable QMutex m_lock;
    QString m_text;
};

using HWND = quintptr;   // a window's id in the message registry, 0 = no window

// ---- constants ---------------------------------------------------------------
constexpr qint32 NoValue = -268000000;
extern const QString ConfigFileName;   // "VarnikPSU.ini"
extern const QString HelpText;
extern const QString AppTitleDefault;  // "Varnik Quorvin power supply controller"

// ---- window handles ------------------------------------------------------------
extern std::atomic<HWND> MainHandle, CommHandle, DiscHandle, GraphHandle, MsgWindowHandle;

// ---- texts that travel with a message -----------------------------------------
extern SharedText LinkLogText, UdpLogText, WebStatusText, MacroResult, GraphReadout,
    MacroCommand, SelectedSequence, LinkParam;

// ---- link hand-over and link state ------------------------------------------------
// The one critical section. It lives as long as the program: a new link worker
// can start while the previous one still runs its orderly end.
extern QMutex LinkLock;
extern std::atomic<qint32> LinkMailbox;     // LinkRequest code: -1 none, 0 poll, 99 idle
extern std::atomic<bool> LinkReady;
// A link exists and has finished identifying its unit (also a slave kept with
// Shift, which is never LinkReady). Most requests need only this.
extern std::atomic<bool> LinkIdentified;
extern std::atomic<bool> ManualMeasure;
extern std::atomic<qint32> LinkSeqState;
extern std::atomic<qint32> SecondsCounter;
extern std::atomic<qint32> LinkOutputs;

// ---- link settings and web status ------------------------------------------------------
extern std::atomic<qint32> RecvTimeout, PsuPort;
extern std::atomic<qint32> WebIndicators, WebError, WebPollTicks, WebPollThreshold;
extern std::atomic<bool> WebBusy;

// ---- measured values (written by the link worker under LinkLock) -----------------------------
extern std::atomic<double> MeasVoltage, MeasCurrent, MeasCurrentFiltered;
extern std::atomic<qint32> StatusA, StatusB, WatchdogValue, DioInputs;
extern std::atomic<double> EnergyWhPos, EnergyWhNeg, EnergyAhPos, EnergyAhNeg;
extern std::atomic<qint32> BlinkedOutputs, ProgramClock;
extern std::atomic<double> PowerPeak;
extern std::atomic<double> FilterGain, FilterKeep;

// One consistent copy of what a poll produced, read under LinkLock.
struct MeasSnapshot {
    double MeasVoltage = 0, MeasCurrent = 0, MeasCurrentFiltered = 0;
    qint32 StatusA = 0, StatusB = 0, WatchdogValue = 0, DioInputs = 0;
    double EnergyWhPos = 0, EnergyWhNeg = 0, EnergyAhPos = 0, EnergyAhNeg = 0;
    qint32 BlinkedOutputs = 0, ProgramClock = 0;
    double PowerPeak = 0;
};
MeasSnapshot ReadMeasSnapshot();

// ---- graph history ----------------------------------------------------------------------
extern QMutex GraphLock;              // guards the two below; held only to add, clear or copy
extern TGraphHistory GraphBuffer;     // [k]: k samples back, [0] newest
extern qint64 GraphCount;
// Zeroes the history but its last place and sets GraphCount to 0.
void ClearGraphHistory();

// ---- set-points and requests ---------------------------------------------------------------
extern std::atomic<double> SetVoltage, SetCurrent, SetPower, SetNegCurrent, SetNegPower;
extern std::atomic<bool> OutputRequested, ProgramRunning;
extern std::atomic<qint32> ChannelOutputs, ChannelBlinkMask, RelayBits, SinkConfig;

// ---- device identity and ratings -----------------------------------------------------------
extern SharedText PsuIdn, PsuPud, PsuModel, PsuFirmware, PsuSerial, InterfaceCards, SequenceList;
extern std::atomic<qint32> PsuSerialNumber;
extern std::atomic<bool> IsPscEth, IsCpModel, IsArModel, HasP150P300;
extern std::atomic<qint32> DioSlot, IcoSlot;
extern std::atomic<bool> IsMaster, IsSlave;
extern std::atomic<qint32> UnitCount, UnitId, SinkStatus;
extern std::atomic<double> LimitVoltage, LimitCurrent, LimitNegCurrent, LimitPower, LimitNegPower;
extern std::atomic<bool> LimitVoltageOn, LimitCurrentOn, LimitNegCurrentOn, LimitPowerOn, LimitNegPowerOn;
extern std::atomic<double> MaxVoltage, MaxCurrent, MaxPower, MaxNegCurrent, MaxNegPower;
extern std::atomic<qint32> SequencerState;

// ---- flags shared by windows and threads --------------------------------------------------
extern std::atomic<bool> DisplayBusy, GraphPainting, GraphPaused, ShiftDown, DarkTheme;
extern std::atomic<bool> PositionFromOption, TitleFromOption;
// The main window's close or the session's end is confirmed: no link may
// start any more, since the close waits only for the link it has ended.
extern std::atomic<bool> ProgramEnding;
extern std::atomic<qint32> PeerWindowLeft;
extern std::atomic<bool> CurrentFilterOn;
extern std::atomic<TColor> BarColour, OptionBarColour;
extern std::atomic<bool> BarColourSet, OptionBarColourSet, AllowPudColour;

// ---- configuration values -------------------------------------------------------------------
extern std::atomic<bool> ResetOnConnect, StopSequenceAtDisconnect, DisableColorBySN, DoDiscoveryAfterShow;
extern std::array<SharedText, 6> InitStrings;
extern std::atomic<qint32> SaveMeasEvery, GraphAddEvery;
extern QString WebPort;
extern std::atomic<bool> OutputCheck, CheckRES, CheckPOW, CheckVOLT, CheckAMP;
extern std::atomic<qint32> MeasDelay;
extern std::atomic<double> ResMIN, ResMAX, PowMIN, PowMAX, VoltMIN, VoltMAX, AmpMIN, AmpMAX;
extern std::atomic<double> SetVolt, SetAMP;
extern std::array<QString, 13> MacroCaptions, MacroCommands;   // 1..12 used
extern QString MonospaceFont;
extern std::atomic<bool> DirForSN, PUD2Title;
extern std::atomic<double> DefaultWatt, DefNegWatt, DefNegAmp;
// Discovery: where requests and configuration datagrams go (an IPv4 text,
// "255.255.255.255" at start) and the seven-digit code of the DHCP switch.
extern SharedText DiscoveryTarget, DhcpConfigCode;

// ---- poll timing and times ----------------------------------------------------------------------
extern std::atomic<qint32> PollInterval, PollIdleSleep;
extern double StartupTime;          // days since 1899-12-30, local time
extern double ProgramStartTime;

// ---- texts ---------------------------------------------------------------------------------------
extern SharedText TitleOption, MainCaption;
extern QString SplashText;

// The folders live with the colour names in colorsu.h.

// ---- date-time doubles (days since 1899-12-30, fraction = time of day) ----------------------------
double NowDateTime();
double DateTimeToDouble(const class QDateTime &dt);
class QDateTime DateTimeFromDouble(double d);

// Waits at least ms milliseconds (1 when 0) while the GUI thread keeps handling events.
void DelayWithMessages(quint32 ms);

// Puts every shared variable back to its start value (start-up and tests).
void InitSharedState();
