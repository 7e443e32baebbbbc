// The link worker's life: start, exchange primitives, request loop and its
// two ends. The identification is in clnttcpth_ident.cpp.
#include "clnttcpth.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QWaitCondition>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <sys/prctl.h>

#include "foreigntext.h"
#include "linkproto.h"
#include "linksocket.h"
#include "replyframe.h"
#include "numtext.h"

std::atomic<qint32> MsSlot{0};
std::atomic<qint32> LinkSeqStep{0};
std::atomic<double> RatedVoltage{0}, RatedCurrent{0}, RatedPower{0}, RatedNegCurrent{0}, RatedNegPower{0};
SharedText SequenceCatalog;
std::atomic<quint32> CurrentLinkGeneration{0};
QPointer<TClntTcpTh> LinkWorker;

namespace {

// All of a reply as text: a NUL byte in it does not end it (as the
// QByteArray overload of fromUtf8 would, leaving an empty reply).
QString WholeText(const QByteArray &data) { return QString::fromUtf8(data.constData(), data.size()); }

QMutex RunningLock;
QWaitCondition RunningChanged;
int Running = 0;

quint32 NewGeneration()
{
    // Under LinkLock: an older worker checks the generation under the same
    // lock before it writes the snapshot.
    QMutexLocker l(&LinkLock);
    // A new link is not ready until it has identified its unit; an older one
    // still ending no longer clears the flag, so the new one does.
    LinkReady = false;
    LinkIdentified = false;
    return ++CurrentLinkGeneration;
}

} // namespace

TClntTcpTh::TClntTcpTh(QObject *parent) : QThread(parent), m_generation(NewGeneration())
{
    setStackSize(StackSize);
    // Freed in the GUI thread once the thread has ended; a QPointer held by
    // the window clears itself then.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    const qint32 port = PsuPort.load();
    m_port = port > 0 && port < 65536 ? quint16(port) : 8462;
    QMutexLocker l(&RunningLock);
    ++Running;
    m_counted = true;
}

TClntTcpTh::~TClntTcpTh()
{
    QMutexLocker l(&RunningLock);
    if (m_counted) {
        --Running;
        RunningChanged.wakeAll();
    }
}

void TClntTcpTh::SetTarget(const QString &host, quint16 port)
{
    StatusText = host;
    m_host = host;
    m_port = port;
}

void TClntTcpTh::requestTerminate()
{
    m_terminate = true;
    requestInterruption();
    m_wake.release();
    WakeLinkWorker();
}

int TClntTcpTh::RunningWorkers()
{
    QMutexLocker l(&RunningLock);
    return Running;
}

bool TClntTcpTh::WaitForAllEnded(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker l(&RunningLock);
    while (Running > 0) {
        if (!RunningChanged.wait(&RunningLock, deadline))
            return Running == 0;
    }
    return true;
}

qint64 TClntTcpTh::Tick() { return NanoTick() / 1000000; }

qint64 TClntTcpTh::NanoTick()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---- primitives ------------------------------------------------------------------

void TClntTcpTh::Wait(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

int TClntTcpTh::RecvTimeoutMs() const
{
    const qint32 t = RecvTimeout.load();
    return t > 0 ? t : 1000;
}

void TClntTcpTh::Post(HWND handle, int msg, qintptr code, qintptr lParam)
{
    // A worker that a newer link has replaced tells the windows nothing more.
    if (IsCurrentLink())
        PostMessage(handle, msg, code, lParam);
}

void TClntTcpTh::Beep()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [] {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::beep();
    }, Qt::QueuedConnection);
}

void TClntTcpTh::ShowLinkStatus()
{
    if (StatusText == QLatin1String(";"))
        return;
    // Each line travels as its own copy, so two lines in quick succession are
    // both logged. The wait ends when the worker is told to end: the GUI may be
    // closing and must never be waited for then.
    const QString text = StatusText;
    CallInGuiThread(
        [text] {
            const QString old = LinkLogText.get();
            LinkLogText.set(old.isEmpty() ? text : old + QStringLiteral("\r\n") + text);
            SendMessage(CommHandle, LinkCommand, 201, 0);
        },
        [this] { return m_terminate.load(); });
}

void TClntTcpTh::Show(const QString &text)
{
    StatusText = text;
    ShowLinkStatus();
}

void TClntTcpTh::MarkLost(const QString &line)
{
    if (m_lostText.isEmpty()) {
        m_lostText = line;
        Beep();
    }
}

void TClntTcpTh::CheckIdentifyGoesOn()
{
    if (m_identifying && (m_terminate.load() || !IsCurrentLink() || LinkLost()))
        throw LinkAbort();
}

void TClntTcpTh::LinkSend(const QString &command) { LinkSend(command, command.toUtf8(), CountQueries(command)); }

void TClntTcpTh::LinkSend(const QString &command, const QByteArray &bytes, int queries)
{
    CheckIdentifyGoesOn();
    if (LinkLost() || !m_socket) {
        m_lastSocketError = m_socket ? m_socket->LastError() : ECONNRESET;
        return;
    }
    AwaitLateReply();
    m_lastSentAnswers = queries;
    m_lastSentLine = command;
    const int err = m_socket->Send(bytes, RecvTimeoutMs());
    m_lastSocketError = err;
    if (err > 0 && err != ErrTimedOut) {
        const QString line = QStringLiteral("Send error: ") + QString::number(err) + QLatin1Char('\t')
            + LinkSocket::ErrnoText(err);
        if (!m_socket->IsConnected()) {
            // The connection is gone: the link ends once, not with an error per pass.
            MarkLost(line);
            CheckIdentifyGoesOn();
            return;
        }
        Show(line);
        Post(CommHandle, LinkCommand, 3, 0);
        Beep();
    }
}

void TClntTcpTh::AwaitLateReply()
{
    if (m_owedAnswers <= 0 || !m_socket || LinkLost())
        return;
    const int owed = m_owedAnswers;
    const QString line = m_owedLine;
    m_owedAnswers = 0;
    m_owedLine.clear();
    QByteArray late;
    // The orderly end asks nothing more: it must be done within the program's wait at its end.
    if (m_socket->Receive(RecvTimeoutMs(), late, owed) != ErrTimedOut || line.isEmpty() || m_ending)
        return;
    // Never answered: a unit that does not know a query queues an error
    // instead. Taken off here and shown with that line, so the next command's
    // error check is not blamed for it.
    if (m_socket->Send("syst:err?", RecvTimeoutMs()) != 0)
        return;
    QByteArray error;
    const int err = m_socket->Receive(RecvTimeoutMs(), error, 1);
    if (err == ErrTimedOut) {
        m_owedAnswers = 1;   // its own late reply is dropped too, without asking again
        return;
    }
    const QString reply = WholeText(error).trimmed().replace(QLatin1Char('\n'), QLatin1Char(';'));
    if (err == 0 && ParseErrorCode(reply) != 0)
        Show(QStringLiteral("No reply to: ") + ElideForeign(line) + QStringLiteral("; PSU ERROR: ")
             + ElideForeign(reply));
}

QString TClntTcpTh::LinkReceive(Reply shape)
{
    const QString reply = ReceiveReply(shape);
    // A receive can take a second: a link told to end or replaced meanwhile
    // writes nothing more of its identification over the newer link's.
    CheckIdentifyGoesOn();
    return reply;
}

QString TClntTcpTh::ReceiveReply(Reply shape)
{
    if (LinkLost() || !m_socket) {
        ++m_recvErrorCount;
        m_recvFailed = true;
        return QString();
    }
    QByteArray data;
    const int err = m_socket->Receive(RecvTimeoutMs(), data, m_lastSentAnswers,
                                      shape == Reply::Lines ? MultiLineQuietMs : 0);
    m_lastSocketError = err;
    if (err == ErrCanceled)
        return QString();   // the link is ending; the caller finds out
    if (err == ErrTooLong) {
        // A bad reply, not a broken link: shown in short, once for a run of
        // them, and the link goes on.
        if (!m_badReplies)
            Show(QStringLiteral("Bad reply, longer than %1 bytes: [").arg(MaxReplyBytes)
                 + ElideForeign(WholeText(data)) + QLatin1Char(']'));
        m_badReplies = true;
        return QString();
    }
    if (err > 0) {
        ++m_recvErrorCount;
        m_recvFailed = true;
        if (err == ErrTimedOut) {
            if (m_lastSentAnswers > 0) {
                m_owedAnswers = m_lastSentAnswers;
                m_owedLine = m_lastSentLine;
                // Said here, with the line that went unanswered: the wait for
                // its late reply belongs to it, not to the next command.
                Show(QStringLiteral("No reply within %1 ms to: ").arg(RecvTimeoutMs())
                     + ElideForeign(m_lastSentLine));
            }
            Post(MainHandle, FrontpCommand, 4, 1);
            return QString();
        }
        const QString line = QStringLiteral("Recv error: ") + QString::number(err) + QLatin1Char('\t')
            + LinkSocket::ErrnoText(err);
        if (!m_socket->IsConnected()) {
            MarkLost(line);
            CheckIdentifyGoesOn();
            return QString();
        }
        Show(line);
        Beep();
        if (m_recvErrorCount > 2)
            Post(CommHandle, LinkCommand, 3, 0);
        return QString();
    }
    m_recvErrorCount = 0;
    m_badReplies = false;
    if (!m_shortPollSaid)
        m_replyAnswers = CountAnswers(data);   // only the short poll's notice needs it
    m_lastSentAnswers = 0;
    m_bytesReceived += data.size();
    QString reply = WholeText(data);
    reply.replace(QLatin1Char('\n'), QLatin1Char(';'));
    if (reply.endsWith(QLatin1Char(';')))
        reply.chop(1);
    if (m_recvFailed) {
        Post(MainHandle, FrontpCommand, 4, 0);
        m_recvFailed = false;
    }
    return reply;
}

qint32 TClntTcpTh::LinkErrorCheck()
{
    if (m_socket)
        m_socket->Drain(2);
    LinkSend(QStringLiteral("syst:err?"));
    const QString reply = LinkReceive();
    const qint32 code = ParseErrorCode(reply);
    if (code != 0)
        Show(QStringLiteral("PSU ERROR: ") + ElideForeign(reply));
    Post(MainHandle, FrontpCommand, 103, code);
    return code;
}

QString TClntTcpTh::Query(const QString &command, int waitBefore, int waitAfter, Reply shape)
{
    Wait(waitBefore);
    LinkSend(command);
    Wait(waitAfter);
    return LinkReceive(shape);
}

bool TClntTcpTh::WaitUnlessEnding(int ms)
{
    QDeadlineTimer deadline(qMax(ms, 0));
    while (!m_terminate.load()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return true;
        m_wake.tryAcquire(1, int(left));
    }
    return false;
}

void TClntTcpTh::DropWaitingRequests()
{
    if (!IsCurrentLink())
        return;   // a newer link drops them when it has identified its unit
    const int dropped = ClearLinkRequests();
    if (dropped > 0)
        Show(QStringLiteral("%1 request(s) not sent: the link ended").arg(dropped));
}

void TClntTcpTh::LinkClose()
{
    const bool current = IsCurrentLink();
    if (current) {
        LinkReady = false;
        LinkIdentified = false;
    }
    const QString closing = StatusText + QStringLiteral(". Connection closed!");
    DropWaitingRequests();
    StatusText = closing;
    ShowLinkStatus();
    if (m_socket) {
        m_socket->Close();
        m_socket.reset();
    }
    Post(CommHandle, LinkCommand, 3, 0);
    // The communication window's disconnect tells us to end; nothing to send
    // any more. A worker that a newer link replaced does not wait for that.
    while (!m_terminate.load() && IsCurrentLink())
        m_wake.tryAcquire(1, 100);
}

// ---- the thread ---------------------------------------------------------------------

void TClntTcpTh::run()
{
    struct Finish {
        TClntTcpTh *w;
        ~Finish()
        {
            w->m_socket.reset();   // the socket lives and dies in this thread
            QMutexLocker l(&RunningLock);
            if (w->m_counted) {
                w->m_counted = false;
                --Running;
                RunningChanged.wakeAll();
            }
        }
    } finish{this};

    // Polls are due to the microsecond: the kernel's default 50 us of slack
    // on this thread's timed sleeps would make every interval that much longer.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    if (m_host.isEmpty())
        m_host = StatusText;
    m_pendingStatus = m_host;
    m_bytesReceived = 0;
    m_recvErrorCount = 0;
    m_recvFailed = false;
    m_detailedLogging = false;

    // An older link may still run its orderly end: let it finish first (for a
    // while at most), so its closing lines never reach the unit after this
    // link has put it into remote control.
    {
        QDeadlineTimer deadline(PreviousLinkWaitMs);
        QMutexLocker l(&RunningLock);
        while (Running > 1 && !m_terminate && !deadline.hasExpired())
            RunningChanged.wait(&RunningLock, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), 50)));
    }
    if (m_terminate)
        return;   // ended before it began: nothing was sent

    m_socket.reset(new LinkSocket);
    // Every wait on the unit ends when the link is told to end or replaced.
    m_socket->SetCancel([this] { return m_terminate.load() || !IsCurrentLink(); });
    Show(QStringLiteral("Starting ..."));
    const int err = m_socket->Connect(m_host, m_port, ConnectTimeoutMs);
    m_lastSocketError = err;
    if (err != 0) {
        StatusText = QStringLiteral("Connection error:") + QString::number(err) + QLatin1Char(' ')
            + LinkSocket::ErrnoText(err);
        LinkClose();
        return;
    }
    m_pendingStatus = QStringLiteral("PSU address: ") + m_socket->PeerAddress() + QLatin1Char(':')
        + QString::number(m_socket->PeerPort());
    Show(QStringLiteral("Connected ..."));
    if (IsCurrentLink())
        BarColourSet = false;

    bool closed = false;
    try {
        closed = Identify();
    } catch (const LinkAbort &) {
        m_identifying = false;
        if (LinkLost()) {
            StatusText = m_lostText;
            LinkClose();
        } else {
            OrderlyEnd();   // told to end while identifying
        }
        return;
    } catch (...) {
        m_identifying = false;
        StatusText = QStringLiteral("Communication not established ...");
        LinkClose();
        return;
    }
    m_identifying = false;
    if (closed)
        return;
    if (m_bytesReceived < 5) {
        StatusText = QStringLiteral("No data received ...");
        LinkClose();
        return;
    }
    Show(QStringLiteral("Running ..."));
    if (RequestLoop())
        OrderlyEnd();
}

// ---- request loop ---------------------------------------------------------------------

bool TClntTcpTh::RequestLoop()
{
    const qint64 start = Tick();
    m_nextSecondTick = start + 1000;
    m_lastPollNs = start * 1000000;
    m_nextPostTick = 0;
    m_lastGraphTick = 0;
    m_pulsing = false;
    m_shortPollSaid = false;
    // The poll lines of this link, made once: without pulsing, then with "outp 0" and "outp 1".
    const PollLayout layout{m_dioSlot, m_icoSlot, m_isPscEth, m_hasP150P300};
    for (int pulse = -1; pulse <= 1; ++pulse) {
        PollLine &line = m_pollLines[pulse + 1];
        line.text = PollQueryLine(layout, pulse);
        line.bytes = line.text.toUtf8();
        line.queries = CountQueries(line.text);
    }
    {
        // Energy, filter and peak go on from where the last link left them.
        QMutexLocker l(&LinkLock);
        m_whPos = EnergyWhPos;
        m_whNeg = EnergyWhNeg;
        m_ahPos = EnergyAhPos;
        m_ahNeg = EnergyAhNeg;
        m_currentFiltered = MeasCurrentFiltered;
        m_powerPeak = PowerPeak;
        m_programRunning = ProgramRunning;
        m_blinkMask = ChannelBlinkMask;
    }

    while (!m_terminate.load() && IsCurrentLink()) {
        qint32 code = LinkReq::None;
        qint32 seqAction = 0;
        QString param;
        m_wakeSeen = LinkWakeCount();
        const bool taken = TakeLinkRequest(code, param, &seqAction);
        Request = code;
        RequestParam = param;

        const qint64 now = Tick();
        if (now >= m_nextSecondTick) {
            if (m_programRunning)
                ++SecondsCounter;   // atomic: a reset by the window is never lost
            m_nextSecondTick += 1000;
        }

        CarryOut(code, seqAction, taken);

        if (LinkLost()) {
            StatusText = m_lostText;
            LinkClose();
            // The windows go back as after an orderly end.
            Post(MainHandle, FrontpCommand, 105, 0);
            return false;
        }
        if (!m_pendingStatus.isEmpty()) {
            StatusText = m_pendingStatus;
            m_pendingStatus.clear();
            ShowLinkStatus();
        }
    }
    return true;
}

void TClntTcpTh::CarryOut(qint32 request, qint32 seqAction, bool taken)
{
    switch (request) {
    case LinkReq::Poll:
        Poll(taken);
        break;
    case LinkReq::Send:
        LinkSend(RequestParam);
        break;
    case LinkReq::ReadUntilQuiet:
        ReadUntilQuiet(true);
        break;
    case LinkReq::SendAndRead:
        LinkSend(RequestParam);
        ReadUntilQuiet(false);
        break;
    case LinkReq::DetailedLogOn:
        m_detailedLogging = true;
        break;
    case LinkReq::DetailedLogOff:
        m_detailedLogging = false;
        break;
    case LinkReq::Pulses:
        for (int i = 0; i < PulseCount; ++i) {
            LinkSend(PulseCommand(i));
            Wait(10);
        }
        break;
    case LinkReq::PulsingOn:
        m_pulsing = true;
        break;
    case LinkReq::PulsingOff:
        m_pulsing = false;
        break;
    case LinkReq::SendAndCheck:
        RequestParam = CollapseDoubleSemicolons(RequestParam);
        LinkSend(RequestParam);
        LinkErrorCheck();
        break;
    case LinkReq::Sequencer:
        SequencerAction(seqAction);
        break;
    case LinkReq::OutputCheck:
        OutputCheck();
        break;
    case LinkReq::ClearEnergy:
        m_whPos = m_whNeg = m_ahPos = m_ahNeg = 0;
        break;
    case LinkReq::Macro:
        RunMacro(RequestParam);
        break;
    case LinkReq::ReadDateTime: {
        LinkSend(QStringLiteral("syst:dat?"));
        QString text = QStringLiteral("PSU Date: ") + ElideForeign(LinkReceive());
        LinkSend(QStringLiteral("syst:tim?"));
        text += QStringLiteral(" Time: ") + ElideForeign(LinkReceive());
        Show(text);
        break;
    }
    case LinkReq::SetDateTime:
        LinkSend(SetDateTimeCommand(QDateTime::currentDateTime()));
        Post(CommHandle, LinkCommand, 125, 1);
        break;
    case LinkReq::Idle:
        IdleWait(NanoTick() + qint64(MaxIdleWaitMs) * 1000000);
        break;
    default:
        break;
    }
}

void TClntTcpTh::Poll(bool asked)
{
    // The poll's time is taken after any wait for a late reply, so that wait
    // never makes the next poll follow this one at once.
    AwaitLateReply();
    // Polls are timed on the nanosecond clock from the previous poll's start:
    // "more than PollInterval ms" then means the interval itself, not the
    // next whole millisecond after it, and nothing drifts from rounding.
    const qint64 intervalNs = qint64(PollInterval.load()) * 1000000;
    const qint64 due = m_lastPollNs + intervalNs + 1;
    qint64 nowNs = NanoTick();
    if (nowNs < due) {
        if (!asked || !ManualMeasure.load()) {
            IdleWait(due);
            return;
        }
        // A single measurement asked for is made, not dropped: wait for its turn.
        SleepUntil(due);
        nowNs = NanoTick();
    }
    const qint64 now = nowNs / 1000000;
    const double dtMs = double(nowNs - m_lastPollNs) / 1e6;
    const qint64 dt = qint64(dtMs);

    const PollLayout layout{m_dioSlot, m_icoSlot, m_isPscEth, m_hasP150P300};
    const bool oddSlot = ((now / 600) & 1) != 0;
    const qint32 outputs = LinkOutputs.load();
    if (oddSlot)
        m_blinkWord = outputs;
    else if (m_programRunning)
        m_blinkWord = outputs & ~m_blinkMask;

    const PollLine &line = m_pollLines[m_pulsing ? (oddSlot ? 2 : 1) : 0];
    LinkSend(line.text, line.bytes, line.queries);
    const QString reply = LinkReceive();
    if (reply.isEmpty()) {
        // Nothing changes. After a time-out or a broken receive the next pass
        // polls again at once; an empty or bad reply came at once and keeps
        // the pace, or the polls would follow each other as fast as it comes.
        if (m_lastSocketError == ErrTooLong || m_lastSocketError == 0)
            m_lastPollNs = nowNs;
        return;
    }

    if (!m_shortPollSaid && m_replyAnswers < line.queries) {
        // The answers stay in their places only by waiting for the missing
        // ones; that slows every poll to the time-out, which the log says once.
        m_shortPollSaid = true;
        Show(QStringLiteral("The PSU's reply to the poll lacks answers (%1 of %2): each poll waits the "
                            "receive time-out (%3 ms) for them: ")
                 .arg(m_replyAnswers)
                 .arg(line.queries)
                 .arg(RecvTimeoutMs())
             + ElideForeign(line.text));
    }
    const PollFields f = ParsePollReply(reply, layout);
    m_watchdog = f.watchdog;
    m_voltage = f.voltage;
    m_current = f.current;
    m_statusA = f.statusA;
    m_statusB = f.statusB;
    if (f.hasInputs)
        m_dioInputs = f.inputs;

    if (m_detailedLogging) {
        m_pendingStatus = QString::number(m_lastSocketError) + QLatin1Char('\t') + ElideForeign(reply) + QLatin1Char(' ')
            + FormatFixed(m_voltage, 6) + QLatin1Char(' ') + FormatFixed(m_current, 6) + QLatin1Char(' ')
            + QString::number(m_dioInputs) + QStringLiteral(" 0");
    }
    const bool voltageBad = m_voltage == double(NoValue);
    const bool currentBad = m_current == double(NoValue);
    if (voltageBad)
        Show(QString::number(m_lastSocketError) + QStringLiteral("\tVoltage Error: [") + ElideForeign(reply)
             + QLatin1Char(']'));
    if (currentBad) {
        Show(QString::number(m_lastSocketError) + QStringLiteral("\tCurrent Error: [") + ElideForeign(reply)
             + QLatin1Char(']'));
        if (voltageBad)
            Post(MainHandle, FrontpCommand, 4096, 0);
    }

    // A value that did not parse is shown as missing, never counted.
    bool newSample = false;
    if (IsValidReading(m_voltage) && IsValidReading(m_current) && std::isfinite(m_voltage * m_current)) {
        const double k = dtMs * 2.778e-7;
        const double wh = m_voltage * m_current * k;
        if (m_current > 0) {
            m_whPos += wh;
            m_ahPos += m_current * k;
        } else {
            m_whNeg += wh;
            m_ahNeg += m_current * k;
        }
        m_currentFiltered = FilterGain.load() * m_current + FilterKeep.load() * m_currentFiltered;
        const double current = CurrentFilterOn.load() ? m_currentFiltered : m_current;
        m_power = m_voltage * current;
        const double p = std::fabs(m_power);
        m_powerPeak = p > m_powerPeak ? p : 0.9 * m_powerPeak + 0.1 * p;
        m_resistance = p > 0 ? m_voltage / current : 0;
        if (!GraphPaused.load() && now - m_lastGraphTick >= GraphAddEvery.load()) {
            AddGraphSample(current);
            newSample = true;
            m_lastGraphTick = now;
        }
    }

    ExchangeSnapshot();
    // The poll's messages go out together, in their order, in one event: the
    // GUI thread wakes once for them rather than once for each.
    PostedMessage out[3];
    int n = 0;
    if (newSample && !GraphPainting.load())
        out[n++] = {FrontpCommand, 600, 0};
    if (!DisplayBusy.load())
        out[n++] = {FrontpCommand, 102, qintptr(dt)};
    m_lastPollNs = nowNs;
    if (m_nextPostTick < now) {
        if (dt > 1)
            out[n++] = {FrontpCommand, 0, qintptr(dt)};
        m_nextPostTick = now + 190;
    }
    if (n > 0 && IsCurrentLink())
        PostMessages(MainHandle, out, n);
}

void TClntTcpTh::IdleWait(qint64 dueNs)
{
    // Sleeping in PollIdleSleep steps costs a wake-up every few ms, most of
    // the worker's CPU at 10 polls/s; instead sleep until the next poll is
    // due, and wake at once for a request or the end. The program second
    // needs a wake of its own only while it counts: otherwise its pass does
    // nothing that the next poll's pass would not do the same.
    const qint64 now = NanoTick();
    qint64 until = std::min(dueNs, now + qint64(MaxIdleWaitMs) * 1000000);
    if (m_programRunning)
        until = std::min(until, m_nextSecondTick * 1000000);
    const int wakeFd = LinkWakeFd();
    if (wakeFd >= 0 && m_socket) {
        // One call per sleep, and it tells whether the unit sent anything meanwhile.
        for (;;) {
            const qint64 left = std::max<qint64>(1000, until - NanoTick());
            const LinkSocket::Sleep r = m_socket->SleepUnlessWoken(wakeFd, left);
            if (r == LinkSocket::Sleep::TimedOut)
                return;
            if (r == LinkSocket::Sleep::Failed)
                break;
            if (TakeLinkWake(m_wakeSeen) || NanoTick() >= until)
                return;   // a new wake, or the time is up anyway
        }
    }
    WaitForLinkWake(m_wakeSeen, std::chrono::nanoseconds(std::max<qint64>(1000, until - NanoTick())));
}

void TClntTcpTh::SleepUntil(qint64 dueNs)
{
    const qint64 left = dueNs - NanoTick();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

void TClntTcpTh::AddGraphSample(double current)
{
    GraphSample s;
    s.Time = NowDateTime();
    s.Voltage = m_voltage;
    s.Current = current;
    s.Power = m_power;
    s.Resistance = m_resistance;
    QMutexLocker l(&GraphLock);
    if (!IsCurrentLink())
        return;
    GraphBuffer.Push(s);
    ++GraphCount;
}

void TClntTcpTh::ExchangeSnapshot()
{
    QMutexLocker l(&LinkLock);
    if (!IsCurrentLink())
        return;
    ProgramClock = SecondsCounter.load();
    m_programRunning = ProgramRunning.load();
    LinkOutputs = ChannelOutputs.load();
    m_blinkMask = ChannelBlinkMask.load();
    MeasVoltage = m_voltage;
    MeasCurrent = m_current;
    MeasCurrentFiltered = m_currentFiltered;
    DioInputs = m_dioInputs;
    EnergyWhPos = m_whPos;
    EnergyWhNeg = m_whNeg;
    EnergyAhPos = m_ahPos;
    EnergyAhNeg = m_ahNeg;
    StatusA = m_statusA;
    StatusB = m_statusB;
    WatchdogValue = m_watchdog;
    BlinkedOutputs = m_blinkWord;
    PowerPeak = m_powerPeak;
    if (m_hasP150P300 && OutputRequested.load())
        StatusA = StatusA | 0x2000;
}

void TClntTcpTh::ReadUntilQuiet(bool endLine)
{
    // A unit that never goes quiet does not hold the loop: the reading stops after a while.
    QDeadlineTimer enough(MaxReadUntilQuietMs);
    do {
        const QString reply = LinkReceive(Reply::Lines);
        Show(QString::number(m_lastSocketError) + QLatin1Char('\t') + ElideForeign(reply));
        Wait(5);
    } while (!LinkLost() && m_socket && !enough.hasExpired() && m_socket->WaitReadable(100));
    if (endLine)
        m_pendingStatus = QStringLiteral("read end");
}

void TClntTcpTh::SequencerAction(qint32 action)
{
    switch (action) {
    case 1:
        LinkSend(QStringLiteral("prog:sel:sta stop"));
        Wait(20);
        LinkSend(QStringLiteral("syst:rem:cv:status rem;syst:rem:cc:status rem"));
        break;
    case 2:
        LinkSend(QStringLiteral("prog:sel:sta pause"));
        break;
    case 3:
        LinkSend(QStringLiteral("syst:rem:cv:status seq;syst:rem:cc:status seq"));
        Wait(20);
        LinkSend(QStringLiteral("prog:sel:sta run"));
        break;
    case 4:
        LinkSend(QStringLiteral("prog:sel:sta continue"));
        break;
    default:
        break;
    }
    Wait(20);
    LinkErrorCheck();
    LinkSend(QStringLiteral("prog:sel:sta?"));
    Wait(20);
    const SeqStateReply st = ParseSequencerState(LinkReceive());
    if (st.hasStep) {
        if (IsCurrentLink())
            LinkSeqStep = st.step;
        Post(MainHandle, FrontpCommand, 111, st.step);
    }
    // The reported state goes to SequencerState only: LinkSeqState stays the
    // window's wanted action, so a report never overwrites a newer request.
    // No state understood (no reply, another text) is "not read", not the
    // action asked for: nothing says the unit did it.
    const qint32 state = st.state;
    if (IsCurrentLink())
        SequencerState = state;
    Show(QStringLiteral("SEQ State> ") + ElideForeign(st.rest) + QLatin1Char(' ') + QString::number(LinkSeqStep.load()));
    Post(MainHandle, FrontpCommand, 110, state);
}

void TClntTcpTh::OutputCheck()
{
    Post(MainHandle, FrontpCommand, 121, 0);
    LinkSend(OutputCheckApplyLine(SetVolt.load(), SetAMP.load()));
    // The output is on while this lasts: a disconnect or the end of the
    // program cuts it short instead of leaving the output on meanwhile.
    const bool waited = WaitUnlessEnding(MeasDelay.load());
    LinkSend(QLatin1String(OutputCheckMeasureLine));
    const QString reply = LinkReceive();
    if (!waited) {
        Show(QStringLiteral("Output_check>  interrupted, output switched off: the link is ending"));
        Post(MainHandle, FrontpCommand, 123, 0);
        return;
    }

    OutputCheckBounds b;
    b.checkRes = CheckRES; b.checkPow = CheckPOW; b.checkVolt = CheckVOLT; b.checkAmp = CheckAMP;
    b.resMin = ResMIN; b.resMax = ResMAX; b.powMin = PowMIN; b.powMax = PowMAX;
    b.voltMin = VoltMIN; b.voltMax = VoltMAX; b.ampMin = AmpMIN; b.ampMax = AmpMAX;
    const OutputCheckResult r = EvaluateOutputCheck(reply, b);
    Show(r.text);
    if (r.passed) {
        Post(MainHandle, FrontpCommand, 122, 0);
        // A sequence of the unit's own gets the output alone; otherwise the
        // operator's set-points go with it, not the check's.
        Post(CommHandle, LinkCommand, SequenceRunning(m_statusB) ? 109 : 101, 0);
    } else {
        Post(MainHandle, FrontpCommand, 123, 0);
    }
}

void TClntTcpTh::RunMacro(const QString &command)
{
    // The request's own copy: MacroCommand may already hold a later macro.
    const QString macro = PrepareMacro(command);
    LinkSend(macro);
    if (macro.contains(QLatin1Char('?'))) {
        MacroResult.set(LinkReceive(Reply::Lines));
        Post(MainHandle, FrontpCommand, 502, 1);
    } else {
        Post(MainHandle, FrontpCommand, 503, 1);
    }
}

void TClntTcpTh::OrderlyEnd()
{
    // The orderly end is bounded by itself; its waits run although the end was asked for.
    if (m_socket)
        m_socket->SetCancel(nullptr);
    m_ending = true;
    if (IsCurrentLink()) {
        LinkReady = false;
        LinkIdentified = false;
    }
    Show(QStringLiteral("Ending..."));
    DropWaitingRequests();
    if (StopSequenceAtDisconnect.load()) {
        LinkSend(QStringLiteral("prog:sel:sta stop"));
        Wait(5);
    }
    LinkSend(QStringLiteral("SYST:COM:WAT STOP"));
    Wait(5);
    LinkSend(OrderlyEndLine(m_isCp));
    const QString reply = LinkReceive();
    Show(QString::number(m_lastSocketError) + QLatin1Char('\t') + ElideForeign(reply));
    QThread::yieldCurrentThread();
    Wait(5);
    if (m_socket) {
        m_socket->Close();
        m_socket.reset();
    }
    Post(MainHandle, FrontpCommand, 105, 0);
}
