// A link worker connected to a simulated power supply, with two stand-in
// windows: one registered as the communication window (collects log lines
// and LinkCommand codes, and ends the worker on LinkCommand 3 as the real one
// does) and one as the main window (collects FrontpCommand codes).
#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

#include "clnttcpth.h"
#include "psusim.h"
#include "waits.h"
#include "winmsg.h"

struct WindowMessage {
    int msg;
    qint64 code;
    qint64 lParam;
};

class FakeWindow : public QObject, public TMessageWindow {
public:
    explicit FakeWindow(bool comm);
    ~FakeWindow() override;
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override;

    HWND handle = 0;
    QVector<WindowMessage> messages;
    QStringList log;                       // LinkCommand 201 lines (comm window)
    std::function<void(qint64 code, qint64 lParam)> onMessage;

    int count(qint64 code) const;
    bool has(qint64 code) const { return count(code) > 0; }
    QList<qint64> codes() const;
    QList<qint64> lParamsOf(qint64 code) const;
    void clear() { messages.clear(); log.clear(); }

private:
    bool m_comm;
};

// The program's receive time-out; tests about what a time-out does set it
// in place of LinkTestRecvTimeoutMs.
constexpr int ShortRecvTimeoutMs = 1000;

class LinkFixture {
public:
    explicit LinkFixture(SimProfile profile = SimProfile::Plain, SimFaults faults = {});
    ~LinkFixture();

    // Starts a worker for the simulator's port (or the given one).
    void Connect(quint16 port = 0);
    // Spins the GUI event loop until cond holds or ms pass.
    static bool WaitFor(const std::function<bool()> &cond, int ms);
    bool WaitIdentified(int ms = SoonMs) { return WaitFor([this] { return main.has(101); }, ms); }
    bool WaitPolls(int n, int ms = SoonMs);
    bool WaitSimLine(const QString &text, int ms = SoonMs);
    // Asks the worker to end and waits until every worker has gone and the
    // simulator has read all it was sent.
    bool Disconnect(int ms = SoonMs);
    bool WaitAllEnded(int ms = SoonMs);   // ditto, without asking
    // Lines the unit received from the first one containing `from` on.
    QStringList LinesFrom(const QString &from) const;
    // Lines the unit received before the first poll.
    QStringList IdentificationLines() const;
    bool LogHas(const QString &text) const;

    PsuSim sim;
    FakeWindow comm{true};
    FakeWindow main{false};
    QPointer<TClntTcpTh> worker;
    bool disconnectOnRequest = true;   // LinkCommand 3 ends the worker
};

// The poll line sent to a unit without option cards.
inline const QString PlainPollPrefix =
    QStringLiteral("syst:com:wat?;meas:volt?;meas:curr?;stat:reg:a?;stat:reg:b?");

Q_DECLARE_METATYPE(SimHostile)

// The ways a unit turns hostile, as test rows: columns "mode" and
// "keepsPolling" (else the link ends by itself).
void AddHostileUnitRows();
