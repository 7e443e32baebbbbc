// The link worker: the one thread that talks to the power supply. It owns
// the TCP socket, identifies the unit, polls it, carries out the requests of
// the windows and puts the unit back under local control when it ends.
//
// Created suspended in the GUI thread, handed the address and port, then
// started. It frees itself when its thread ends (finished -> deleteLater in
// the GUI thread); hold it in a QPointer (LinkWorker). Nothing ever waits for
// it in the GUI thread.
#pragma once

#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

#include "globalsu.h"
#include "linkmailbox.h"
#include "winmsg.h"

class LinkSocket;

// Values of the identification used by the worker and the device information.
extern std::atomic<qint32> MsSlot;
extern std::atomic<qint32> LinkSeqStep;
extern std::atomic<double> RatedVoltage, RatedCurrent, RatedPower, RatedNegCurrent, RatedNegPower;
extern SharedText SequenceCatalog;

// Id of the newest link worker; a worker whose id differs is ending and
// leaves the shared link state to the newer one.
extern std::atomic<quint32> CurrentLinkGeneration;

class TClntTcpTh;
// The running link worker, GUI thread only; clears itself when the worker is freed.
extern QPointer<TClntTcpTh> LinkWorker;

class TClntTcpTh : public QThread {
    Q_OBJECT
public:
    static constexpr uint StackSize = 4 * 1024 * 1024;
    static constexpr int ConnectTimeoutMs = 5000;
    // How long a new link waits for an older one to finish its orderly end.
    static constexpr int PreviousLinkWaitMs = 3000;
    static constexpr int IdnTimeoutMs = 3500;
    // A reply of several lines is complete when nothing more comes for this long.
    static constexpr int MultiLineQuietMs = 50;
    // Reading until the unit is quiet stops after this long in any case.
    static constexpr int MaxReadUntilQuietMs = 5000;
    // The longest sleep of a pass without work; a window's direct write
    // into LinkMailbox is seen at the latest after this.
    static constexpr int MaxIdleWaitMs = 100;

    explicit TClntTcpTh(QObject *parent = nullptr);
    ~TClntTcpTh() override;

    // Before start(): where to connect.
    void SetTarget(const QString &host, quint16 port);

    // Asks the worker to end; it finishes the request in progress, runs the
    // orderly end and frees itself. Does not wait. Any thread.
    void requestTerminate();
    bool terminateRequested() const { return m_terminate.load(); }

    quint32 generation() const { return m_generation; }
    bool IsCurrentLink() const { return CurrentLinkGeneration.load() == m_generation; }

    // Link workers whose thread has not ended yet (all of them, old ones too).
    static int RunningWorkers();
    // For the end of the program, after the event loop: waits until every
    // worker has ended, at most ms. Returns true when none runs any more.
    static bool WaitForAllEnded(int ms);

    // The last status line; before the start the host text.
    QString StatusText;
    qint32 Request = LinkReq::None;
    QString RequestParam;

protected:
    void run() override;

private:
    struct LinkAbort {};          // leaves the identification

    // exchange primitives
    void ShowLinkStatus();
    void Show(const QString &text);
    void LinkSend(const QString &command);
    // A line whose bytes and count of queries are known already (the poll's).
    void LinkSend(const QString &command, const QByteArray &bytes, int queries);
    // How much of what arrives makes the reply.
    enum class Reply {
        Answers,    // one answer per query of the line sent, on one line or several
        Lines,      // a reply of one query that spans lines: awaited until the unit is quiet
    };
    QString LinkReceive(Reply shape = Reply::Answers);
    QString ReceiveReply(Reply shape);
    qint32 LinkErrorCheck();
    void LinkClose();
    QString Query(const QString &command, int waitBefore = 2, int waitAfter = 0, Reply shape = Reply::Answers);
    // After a time-out: lets the late reply arrive and drops it, so it is
    // not taken for the reply to the next line.
    void AwaitLateReply();
    void Post(HWND handle, int msg, qintptr code, qintptr lParam);
    void Beep();
    void Wait(int ms);
    int RecvTimeoutMs() const;
    void MarkLost(const QString &line);
    bool LinkLost() const { return !m_lostText.isEmpty(); }
    void CheckIdentifyGoesOn();
    // Sleeps ms unless the link is told to end first; false when it was.
    bool WaitUnlessEnding(int ms);
    // Requests still waiting when the link ends are never carried out: drops
    // them and says so in the log.
    void DropWaitingRequests();

    // identification; true when it ended the link
    bool Identify();
    void QueryInterfaceCards();
    void QueryMasterSlave();
    void QueryNegativeSink();
    void QueryPowerSink();
    void QueryLimits(bool withNegative);
    void QuerySequencer();

    // request loop; false when the link ended abnormally
    bool RequestLoop();
    void CarryOut(qint32 request, qint32 seqAction, bool taken);
    void Poll(bool asked);
    // Sleeps until dueNs (NanoTick), the next program second while a program
    // runs, or a request, whichever comes first.
    void IdleWait(qint64 dueNs);
    void SleepUntil(qint64 dueNs);
    void ExchangeSnapshot();
    void AddGraphSample(double current);
    void ReadUntilQuiet(bool endLine);
    void SequencerAction(qint32 action);
    void OutputCheck();
    void RunMacro(const QString &command);
    void OrderlyEnd();

    static qint64 Tick();       // ms of the monotonic clock
    static qint64 NanoTick();   // ns of the same clock

    const quint32 m_generation;
    std::atomic<bool> m_terminate{false};
    QSemaphore m_wake;
    bool m_counted = false;       // in the count of running workers
    QString m_host;
    quint16 m_port = 8462;

    std::unique_ptr<LinkSocket> m_socket;
    QString m_pendingStatus;
    qint64 m_bytesReceived = 0;
    int m_lastSocketError = 0;
    int m_recvErrorCount = 0;
    bool m_recvFailed = false;
    bool m_badReplies = false;     // the last receive was a bad reply
    bool m_ending = false;         // in the orderly end
    bool m_identifying = false;
    int m_lastSentAnswers = 0;     // queries of the last line sent
    int m_replyAnswers = 0;        // answers in the last reply received
    QString m_lastSentLine;
    int m_owedAnswers = 0;         // answers of a reply that did not come in time
    QString m_owedLine;            // the line they answer
    QString m_lostText;           // the error line of a lost connection

    // what the identification found, for this link
    bool m_isCp = false, m_isPscEth = false, m_hasP150P300 = false;
    qint32 m_dioSlot = 0, m_icoSlot = 0;

    // loop state
    qint64 m_nextSecondTick = 0, m_nextPostTick = 0, m_lastGraphTick = 0;
    qint64 m_lastPollNs = 0;      // start of the last poll, NanoTick
    struct PollLine {
        QString text;
        QByteArray bytes;
        int queries = 0;
    };
    PollLine m_pollLines[3];      // without pulsing, pulsing with "outp 0", with "outp 1"
    bool m_pulsing = false, m_detailedLogging = false;
    bool m_shortPollSaid = false;  // the log has heard that poll replies lack answers
    quint64 m_wakeSeen = 0;       // wake count before the request of this pass was taken

    // the values of the last poll
    double m_voltage = 0, m_current = 0, m_currentFiltered = 0, m_power = 0, m_resistance = 0;
    double m_whPos = 0, m_whNeg = 0, m_ahPos = 0, m_ahNeg = 0, m_powerPeak = 0;
    qint32 m_watchdog = 0, m_statusA = 0, m_statusB = 0, m_dioInputs = 0, m_blinkWord = 0;
    bool m_programRunning = false;
    qint32 m_blinkMask = 0;
};
