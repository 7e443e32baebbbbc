// The requests the windows hand to the link worker. Both sides take
// LinkLock only for the moment of the hand-over; neither waits for the other.
//
// No request is lost silently: a new request replaces one still waiting only
// when both come from the same builder (two set-point sends: the newer values
// win, in the newer one's place in the line); otherwise it waits behind the
// others, in order. LinkMailbox mirrors the code at the head of the line, and
// holds 0 (poll) or 99 (idle, while ManualMeasure) when nothing waits.
#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>

// LinkRequest codes carried out by the link worker.
namespace LinkReq {
enum : qint32 {
    None = -1,
    Poll = 0,
    Send = 1,
    ReadUntilQuiet = 2,
    SendAndRead = 3,
    DetailedLogOn = 4,
    DetailedLogOff = 5,
    Pulses = 6,
    PulsingOn = 7,
    PulsingOff = 8,
    SendAndCheck = 9,
    Sequencer = 10,
    OutputCheck = 20,
    ClearEnergy = 21,
    Macro = 30,
    ReadDateTime = 70,
    SetDateTime = 71,
    Idle = 99,
};
}

// A builder of 0 never replaces and is never replaced.
constexpr int NoBuilder = 0;
// Requests that may wait at most; a request beyond is dropped with a log line.
constexpr int LinkQueueLimit = 64;

// GUI side. `param` is the request's command text; it also becomes LinkParam
// when not empty, so a later "send again" finds it. A sequencer request (10)
// carries the action LinkSeqState holds at this moment.
void PutLinkRequest(qint32 code, const QString &param, int builder);

// Worker side: the request at the head, or, when none waits, the code the
// mailbox holds (0 poll, 99 idle, -1 after identification; `param` empty),
// which is then reset to 0, or to 99 while ManualMeasure. Returns true when a request was
// taken, false for the plain poll or idle pass. seqAction, when given,
// receives the sequencer action of a request 10.
bool TakeLinkRequest(qint32 &code, QString &param, qint32 *seqAction = nullptr);

// Drops every waiting request and sets LinkMailbox to -1 (the unit has just
// been identified: requests made before that are not for it). Returns how
// many were dropped.
int ClearLinkRequests();

int PendingLinkRequests();

// The worker sleeps until a request comes instead of looking into the
// mailbox every few milliseconds. It notes the count before it takes a
// request, so a request put meanwhile still ends the wait at once.
quint64 LinkWakeCount();
// Returns true when woken (a request or an end), false after ms.
bool WaitForLinkWake(quint64 seen, int ms);
// The same to the nanosecond: a poll falls due between two milliseconds.
bool WaitForLinkWake(quint64 seen, std::chrono::nanoseconds wait);
void WakeLinkWorker();
// The same wake as a readable descriptor, for a worker that sleeps in poll()
// beside its socket: a wait on it ends without the extra wake-up that a wait
// condition's return costs. It lives as long as the program; -1 when the
// system gave none (then only WaitForLinkWake serves).
int LinkWakeFd();
// After LinkWakeFd() turned readable: clears it and tells whether a wake came
// since `seen` (false: it was left from a wake already seen).
bool TakeLinkWake(quint64 seen);
