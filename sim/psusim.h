// A simulated Ethernet lab power supply speaking SCPI over TCP on 127.0.0.1.
// Tests start it in-process; the psusim program wraps it. All members are
// thread-safe; the server runs in a thread of its own, so a test may block its
// main thread while another thread talks to the simulator.
#pragma once

#include "simprofile.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

// How the simulated unit words and writes its replies. By default it answers
// as the maker's manual documents: one line per query, ratings as integers,
// "STOP" / "RUN,<n>", "y-m-d", "0,Off" and so on. The environment variable
// PSUSIM_DIALECT changes the default of a whole test run: "legacy" (a joined
// line answered on one ';'-joined line, with the older reply forms) or
// "lines-split" (one line per query, each line its own write).
struct SimDialect {
    bool joinedReplies = false; // answers of a joined query line on one ';'-joined line
    bool legacyForms = false;   // "15.000", "STOP,0", "y,m,d", "OFF", cards one per line, ...
    int lineGapMs = 0;          // > 0: each reply line its own write, this far apart

    static SimDialect fromName(const QString &name, bool *ok = nullptr);
    static SimDialect fromEnvironment();
};

// Hostile peers, for the link's bounds; they start after `hostileAfter` received lines.
enum class SimHostile {
    None,
    Flood,         // sends without pause and without line ends
    HugeLines,     // every reply a line of 1 MiB
    NulBytes,      // replies laced with NUL bytes
    ByteByByte,    // every reply written one byte at a time
    ResetMidReply, // half a reply, then a reset
    Junk,          // every reply 1-4096 random bytes, most ending in a line end
};

struct SimFaults {
    SimDialect dialect = SimDialect::fromEnvironment();
    SimHostile hostile = SimHostile::None;
    int hostileAfter = 0;
    int splitReplies = 0;        // send each reply in N chunks, 25 ms apart
    int delayMs = 0;             // wait this long before each reply
    QString delayOnlyFor;        // non-empty: only the reply to a line containing this text waits
    bool garbledNumbers = false; // measured values that do not parse, e.g. "1#2?5000"
    bool nanNumbers = false;     // measured values read "nan"
    bool crlf = false;           // reply lines end with CR LF instead of LF
    int resetAfter = 0;          // reset (RST) a connection once it has sent N lines; 0 = never
    QStringList errorQueue;      // entries preloaded into the error queue, e.g. "-100,\"Command error\""
    QString unknownCommand;      // commands containing this text go unanswered, as by a unit that does not know them
};

class QThread;
class SimServer;
struct SimShared;

class PsuSim {
public:
    explicit PsuSim(SimProfile profile = SimProfile::Plain, SimFaults faults = {});
    ~PsuSim();
    PsuSim(const PsuSim &) = delete;
    PsuSim &operator=(const PsuSim &) = delete;

    bool start(quint16 port = 0); // 0 = any free port; false when it cannot listen
    quint16 port() const;
    QString errorString() const;  // why the last start could not listen
    void stop();
    SimProfile profile() const;

    // Later replies follow the new faults; the error-queue entries are appended.
    void setFaults(const SimFaults &faults);
    // Appends every received line as "yyyy-MM-ddThh:mm:ss.zzz<TAB>ms<TAB>line", flushed per line.
    bool setTranscriptFile(const QString &path);

    QStringList transcript() const;                          // received lines without line end, in order
    QList<QPair<qint64, QString>> timedTranscript() const;  // ms since start() + line
    // Per transcript line, the read it came in: equal numbers, read together.
    QList<quint64> transcriptReads() const;
    void clearTranscript();
    // Waits until a received line (since the last clear) contains the text or
    // matches it as a case-insensitive regular expression. Called in the
    // application's thread, it goes on handling that thread's events
    // meanwhile: a link that hands the windows a log line and waits for them
    // to take it would otherwise send nothing more until the wait ran out.
    bool waitForLine(const QString &regexOrText, int timeoutMs);
    int connections() const; // accepted connections so far
    // Connections still open: once the peer has closed, every line it sent is in the transcript.
    int openConnections() const;

    // The model.
    double voltageSet() const;
    double currentSet() const;
    double powerSet() const;
    double negCurrentSet() const;
    double negPowerSet() const;
    bool outputOn() const;
    bool remote() const;                            // CV or CC loop not under local control
    QString remoteState(const QString &loop) const; // "CV", "CC", "CP" -> "LOC", "REM" or "SEQ"
    double measuredVoltage() const;
    double measuredCurrent() const;
    int statusA() const;
    int statusB() const;
    bool watchdogArmed() const;
    int watchdogTrips() const;
    QString sequenceState() const; // "STOP", "RUN" or "PAUSE"
    int sequenceStep() const;      // 1-based, 0 while stopped
    QString selectedSequence() const;
    quint32 dioOutputs() const;
    quint32 relayBits() const;
    quint32 userOutputs() const; // "UOUT" of PSC-ETH units
    int sinkBits() const;        // 1 present, 2 enabled, 4 RSD, 8 interlock, 16 output
    int highlights() const;      // "SYST:FRO:HIG" received so far
    QString userData() const;
    QStringList errorQueue() const;
    qint64 clockOffsetMs() const; // device clock minus computer clock

    void setLoadOhms(double ohms);
    void setLoadEmf(double volts); // a source in series with the load (a battery); negative current when above the output
    void setNoise(double amplitude); // readings wander by up to this many volts and amperes
    void setDioInputs(quint32 bits);
    void setIcoInputs(quint32 bits);
    void setUserInputs(quint32 bits);
    void setUserData(const QString &text);
    void pushError(const QString &entry);

private:
    std::unique_ptr<SimShared> m_shared;
    QThread *m_thread = nullptr;
    SimServer *m_server = nullptr;
    quint16 m_port = 0;
    bool m_refusing = false;
    QString m_error;
};
