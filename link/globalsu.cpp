/*
 * Defines the shared values declared in globalsu.h with their start values, and the helpers around
 * them. ReadMeasSnapshot copies the measured values under LinkLock, so a caller sees one poll's
 * values together. DateTimeToDouble and DateTimeFromDouble convert between QDateTime and days
 * since 1899-12-30. NowDateTime gives the local time in that form, read cheaply through a
 * per-thread cache. DelayWithMessages waits while GUI events keep running. InitSharedState puts
 * most of the values back to their start.
 */
#include "globalsu.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <chrono>
#include <ctime>
#include <QEventLoop>
#include <QThread>

#include "exitend.h"
#include "inputhold.h"
#include "outputhold.h"

const QString ConfigFileName = QStringLiteral("VarnikPSU.ini");
const QString AppTitleDefault = QStringLiteral("Varnik Quorvin power supply controller");
const QString HelpText = QStringLiteral(
    "Command line options: \n"
    " -t  application \"title\"\n"
    " -a  ip \"address\" of device\n"
    " -p  TCP \"port\" of device\n"
    " -c  connect on startup\n"
    " -n  do not autoconnect on startup\n"
    " -l  left position of window\n"
    " -u  upper position of window\n"
    " -f  fast reading mode\n"
    " -d  show PSU Discovery window after start\n"
    " -b  colour of bar for identification, decimal numeric value, $hex or colour name \n"
    "     in *PUD use \"B:yellow\" to use colour stored  in the PSU\n"
    " -s  show PSU Discovery and Start searching for units\n"
    " -v  show file version\n"
    "\n"
    "vpqctl.exe -a 192.168.0.151");

// 0 in a handle means no window is registered under it.
std::atomic<HWND> MainHandle{0}, CommHandle{0}, DiscHandle{0}, GraphHandle{0}, MsgWindowHandle{0};

// A static SharedText starts empty; InitSharedState gives these two their start texts.
SharedText DiscoveryTarget, DhcpConfigCode;
SharedText LinkLogText, UdpLogText, WebStatusText, MacroResult, GraphReadout, MacroCommand,
    SelectedSequence, LinkParam;

QMutex LinkLock;
std::atomic<qint32> LinkMailbox{0};
std::atomic<bool> LinkReady{false};
std::atomic<bool> LinkIdentified{false};
std::atomic<bool> ManualMeasure{false};
std::atomic<qint32> LinkSeqState{0};
std::atomic<qint32> SecondsCounter{0};
std::atomic<qint32> LinkOutputs{0};

std::atomic<qint32> RecvTimeout{0}, PsuPort{0};
std::atomic<qint32> WebIndicators{0}, WebError{0}, WebPollTicks{0}, WebPollThreshold{0};
// StartWebStatus sets it and the fetch's end clears it; a second start while it is set only logs a
// socket conflict.
std::atomic<bool> WebBusy{false};

// These fourteen values are stored under LinkLock, so ReadMeasSnapshot can take the same lock and
// copy them from one poll rather than from two.
std::atomic<double> MeasVoltage{0}, MeasCurrent{0}, MeasCurrentFiltered{0};
std::atomic<qint32> StatusA{0}, StatusB{0}, WatchdogValue{0}, DioInputs{0};
std::atomic<double> EnergyWhPos{0}, EnergyWhNeg{0}, EnergyAhPos{0}, EnergyAhNeg{0};
std::atomic<qint32> BlinkedOutputs{0}, ProgramClock{0};
std::atomic<double> PowerPeak{0};
// FilterKeep is 1 - FilterGain (0.03 and 0.97); InitSharedState derives it again from the gain, so
// the two always change together there.
std::atomic<double> FilterGain{0.03}, FilterKeep{0.97};

QMutex GraphLock;
TGraphHistory GraphBuffer;
// A plain counter, read and written only with GraphLock held, like GraphBuffer.
qint64 GraphCount = 0;

std::atomic<double> SetVoltage{0}, SetCurrent{0}, SetPower{0}, SetNegCurrent{0}, SetNegPower{0};
std::atomic<bool> OutputRequested{false}, ProgramRunning{false};
std::atomic<qint32> ChannelOutputs{0}, ChannelBlinkMask{0}, RelayBits{0}, SinkConfig{0};

SharedText PsuIdn, PsuPud, PsuModel, PsuFirmware, PsuSerial, InterfaceCards, SequenceList;
std::atomic<qint32> PsuSerialNumber{0};
std::atomic<bool> IsPscEth{false}, IsCpModel{false}, IsArModel{false}, HasP150P300{false};
std::atomic<qint32> DioSlot{0}, IcoSlot{0};
std::atomic<bool> IsMaster{false}, IsSlave{false};
std::atomic<qint32> UnitCount{0}, UnitId{0}, SinkStatus{0};
std::atomic<double> LimitVoltage{0}, LimitCurrent{0}, LimitNegCurrent{0}, LimitPower{0}, LimitNegPower{0};
std::atomic<bool> LimitVoltageOn{false}, LimitCurrentOn{false}, LimitNegCurrentOn{false},
    LimitPowerOn{false}, LimitNegPowerOn{false};
std::atomic<double> MaxVoltage{0}, MaxCurrent{0}, MaxPower{0}, MaxNegCurrent{0}, MaxNegPower{0};
std::atomic<qint32> SequencerState{0};

std::atomic<bool> DisplayBusy{false}, GraphPainting{false}, GraphPaused{false}, ShiftDown{false},
    DarkTheme{false};
std::atomic<bool> PositionFromOption{false}, TitleFromOption{false};
std::atomic<bool> ProgramEnding{false};
std::atomic<qint32> PeerWindowLeft{0};
std::atomic<bool> CurrentFilterOn{false};
std::atomic<TColor> BarColour{clDefault}, OptionBarColour{clDefault};
std::atomic<bool> BarColourSet{false}, OptionBarColourSet{false}, AllowPudColour{true};

std::atomic<bool> ResetOnConnect{false}, StopSequenceAtDisconnect{false}, DisableColorBySN{false},
    DoDiscoveryAfterShow{false};
std::array<SharedText, 6> InitStrings;
std::atomic<qint32> SaveMeasEvery{0}, GraphAddEvery{10};
QString WebPort;
std::atomic<bool> OutputCheck{false}, CheckRES{false}, CheckPOW{false}, CheckVOLT{false}, CheckAMP{false};
std::atomic<qint32> MeasDelay{0};
std::atomic<double> ResMIN{0}, ResMAX{0}, PowMIN{0}, PowMAX{0}, VoltMIN{0}, VoltMAX{0}, AmpMIN{0}, AmpMAX{0};
std::atomic<double> SetVolt{0}, SetAMP{0};
std::array<QString, 13> MacroCaptions, MacroCommands;
QString MonospaceFont;
std::atomic<bool> DirForSN{false}, PUD2Title{false};
std::atomic<double> DefaultWatt{0}, DefNegWatt{0}, DefNegAmp{0};

// InitSharedState does not touch these two, so they keep whatever value they were last given.
std::atomic<qint32> PollInterval{86}, PollIdleSleep{10};
// 0 until InitSharedState sets it from NowDateTime.
double StartupTime = 0;
double ProgramStartTime = 0;

SharedText TitleOption, MainCaption;
QString SplashText;


// Each field is atomic on its own; the lock is what keeps a snapshot from mixing a field of one
// sample with a field of the next.
MeasSnapshot ReadMeasSnapshot()
{
    QMutexLocker l(&LinkLock);
    MeasSnapshot s;
    s.MeasVoltage = MeasVoltage;
    s.MeasCurrent = MeasCurrent;
    s.MeasCurrentFiltered = MeasCurrentFiltered;
    s.StatusA = StatusA;
    s.StatusB = StatusB;
    s.WatchdogValue = WatchdogValue;
    s.DioInputs = DioInputs;
    s.EnergyWhPos = EnergyWhPos;
    s.EnergyWhNeg = EnergyWhNeg;
    s.EnergyAhPos = EnergyAhPos;
    s.EnergyAhNeg = EnergyAhNeg;
    s.BlinkedOutputs = BlinkedOutputs;
    s.ProgramClock = ProgramClock;
    s.PowerPeak = PowerPeak;
    return s;
}

// A function-local static is built at its first use, so any caller, even one running during static
// set-up, finds it ready. The epoch is UTC, so no zone shift enters the day count.
static const QDateTime &Epoch1899()
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return epoch;
}

double DateTimeToDouble(const QDateTime &dt)
{
    // Local wall-clock time, counted as if it were UTC, so the fraction is the local time of day.
    const QDateTime wall(dt.date(), dt.time(), Qt::UTC);
    // Example: 1900-01-01 12:00 local time is 2 days and half a day after the epoch, giving 2.5.
    // Times before the epoch give negative values.
    return Epoch1899().msecsTo(wall) / 86400000.0;
}

QDateTime DateTimeFromDouble(double d)
{
    // Rounds to the nearest millisecond, away from zero for negatives, so a value a hair below a
    // whole millisecond after the division still comes back exact.
    const QDateTime wall = Epoch1899().addMSecs(qint64(d * 86400000.0 + (d >= 0 ? 0.5 : -0.5)));
    // The UTC fields are read as a local wall time, undoing the reinterpretation in
    // DateTimeToDouble.
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

// The local time now as a date-time double, as DateTimeToDouble of
// QDateTime::currentDateTime() gives it, with one look at the time zone where
// Qt takes three.
static double LocalWallNow()
{
    // If the clock or the zone lookup fails, the result falls back to the Qt reading, which gives
    // the same value in a slower way.
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return DateTimeToDouble(QDateTime::currentDateTime());
    ::tzset();   // a changed zone shows at the next reading
    tm local{};
    if (!::localtime_r(&ts.tv_sec, &local))
        return DateTimeToDouble(QDateTime::currentDateTime());
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    const QDate day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const qint64 msOfDay = ((qint64(local.tm_hour) * 60 + local.tm_min) * 60 + local.tm_sec) * 1000
        + ts.tv_nsec / 1000000;
    // Example: 1900-01-01 06:00:00.000 gives (2 × 86400000 + 21600000) / 86400000 = 2.25. The
    // milliseconds are truncated from tv_nsec.
    return double(Epoch1899().date().daysTo(day) * 86400000LL + msOfDay) / 86400000.0;
}

double NowDateTime()
{
    // The local wall time costs a look at the time zone (a stat of
    // /etc/localtime) on every call; the poll path asks several times per
    // sample. It is read at most once a second per thread and carried on
    // with the monotonic clock in between, so a step of the clock or a
    // change of daylight saving shows within a second.
    struct Anchor {
        qint64 monoNs = 0;
        double wall = 0;
        bool set = false;
    };
    // Each thread has its own anchor, so no lock is needed. A thread's first call always reads the
    // wall clock.
    thread_local Anchor a;
    const qint64 mono = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    // The wall clock is read again when there is no anchor yet, when a second or more has passed,
    // or when the monotonic reading is below the anchor. Otherwise the elapsed whole milliseconds
    // are added: 250.7 ms after the anchor adds 250 / 86400000 days.
    if (!a.set || mono - a.monoNs >= 1000000000LL || mono < a.monoNs) {
        a.wall = LocalWallNow();
        a.monoNs = mono;
        a.set = true;
        return a.wall;
    }
    // Whole milliseconds, as the wall clock reading.
    return a.wall + double((mono - a.monoNs) / 1000000) / 86400e3;
}

void DelayWithMessages(quint32 ms)
{
    // A wait of 0 still passes once through the loop below and lasts at least 1 ms.
    if (ms == 0)
        ms = 1;
    // Once the armed exit end has begun, the event loop must not be entered again, so this only
    // sleeps. The extra millisecond keeps the wait at least ms long.
    if (EventLoopGone()) {
        // The process is ending from inside the event loop: only the wait.
        QThread::msleep(ulong(ms) + 1);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // The body runs at least once, so events are handled even on a short wait. The loop ends only
    // when the elapsed time exceeds ms.
    do {
        ProcessMessages();
        QCoreApplication::sendPostedEvents();
        // The sleep is skipped when the time is already up, so the wait does not overrun by a
        // further millisecond.
        if (timer.elapsed() <= qint64(ms))
            QThread::msleep(1);
    } while (timer.elapsed() <= qint64(ms));
}

void InitSharedState()
{
    // The handles go first, so no message is addressed to a window that was registered before.
    MainHandle = 0; CommHandle = 0; DiscHandle = 0; GraphHandle = 0; MsgWindowHandle = 0;
    for (SharedText *t : {&LinkLogText, &UdpLogText, &WebStatusText, &MacroResult, &GraphReadout,
                          &MacroCommand, &SelectedSequence, &LinkParam, &PsuIdn, &PsuPud, &PsuModel,
                          &PsuFirmware, &PsuSerial, &InterfaceCards, &SequenceList, &TitleOption,
                          &MainCaption})
        t->clear();
    for (SharedText &t : InitStrings)
        t.clear();
    ResetOutputHold();
    LinkMailbox = 0; LinkReady = false; LinkIdentified = false; ManualMeasure = false; LinkSeqState = 0;
    SecondsCounter = 0; LinkOutputs = 0;
    RecvTimeout = 0; PsuPort = 0; WebIndicators = 0; WebError = 0; WebPollTicks = 0;
    WebPollThreshold = 0; WebBusy = false;
    {
        // The measured values are zeroed under LinkLock, so a concurrent ReadMeasSnapshot sees
        // either the old sample or all zeros, never a mix.
        QMutexLocker l(&LinkLock);
        MeasVoltage = 0; MeasCurrent = 0; MeasCurrentFiltered = 0;
        StatusA = 0; StatusB = 0; WatchdogValue = 0; DioInputs = 0;
        EnergyWhPos = 0; EnergyWhNeg = 0; EnergyAhPos = 0; EnergyAhNeg = 0;
        BlinkedOutputs = 0; ProgramClock = 0; PowerPeak = 0;
    }
    FilterGain = 0.03;
    FilterKeep = 1.0 - FilterGain;
    {
        // The history is refilled with default samples under GraphLock, so a reader copying it
        // never sees it half cleared.
        QMutexLocker l(&GraphLock);
        GraphBuffer.fill(GraphSample());
        GraphCount = 0;
    }
    SetVoltage = 0; SetCurrent = 0; SetPower = 0; SetNegCurrent = 0; SetNegPower = 0;
    OutputRequested = false; ProgramRunning = false;
    ChannelOutputs = 0; ChannelBlinkMask = 0; RelayBits = 0; SinkConfig = 0;
    PsuSerialNumber = 0;
    IsPscEth = false; IsCpModel = false; IsArModel = false; HasP150P300 = false;
    DioSlot = 0; IcoSlot = 0; IsMaster = false; IsSlave = false;
    UnitCount = 0; UnitId = 0; SinkStatus = 0;
    LimitVoltage = 0; LimitCurrent = 0; LimitNegCurrent = 0; LimitPower = 0; LimitNegPower = 0;
    LimitVoltageOn = false; LimitCurrentOn = false; LimitNegCurrentOn = false;
    LimitPowerOn = false; LimitNegPowerOn = false;
    MaxVoltage = 0; MaxCurrent = 0; MaxPower = 0; MaxNegCurrent = 0; MaxNegPower = 0;
    SequencerState = 0;
    DisplayBusy = false; GraphPainting = false; GraphPaused = false; ShiftDown = false;
    DarkTheme = false; PositionFromOption = false; TitleFromOption = false; PeerWindowLeft = 0;
    ProgramEnding = false;
    CurrentFilterOn = false;
    BarColour = clDefault; OptionBarColour = clDefault;
    BarColourSet = false; OptionBarColourSet = false; AllowPudColour = true;
    ResetOnConnect = false; StopSequenceAtDisconnect = false; DisableColorBySN = false;
    DoDiscoveryAfterShow = false;
    SaveMeasEvery = 0; GraphAddEvery = 10; WebPort.clear();
    OutputCheck = false; CheckRES = false; CheckPOW = false; CheckVOLT = false; CheckAMP = false;
    MeasDelay = 0;
    ResMIN = 0; ResMAX = 0; PowMIN = 0; PowMAX = 0; VoltMIN = 0; VoltMAX = 0; AmpMIN = 0; AmpMAX = 0;
    SetVolt = 0; SetAMP = 0;
    MacroCaptions.fill(QString()); MacroCommands.fill(QString());
    MonospaceFont.clear();
    DirForSN = false; PUD2Title = false;
    DefaultWatt = 0; DefNegWatt = 0; DefNegAmp = 0;
    // These two are the only texts given a non-empty start value here.
    DiscoveryTarget.set(QStringLiteral("255.255.255.255"));
    DhcpConfigCode.set(QStringLiteral("0000000"));
    ProgramStartTime = 0;
    // Calling NowDateTime here also sets this thread's anchor for later calls.
    StartupTime = NowDateTime();
    InitFolders();
}
