#include "linkfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "globalsu.h"
#include "linkmailbox.h"

FakeWindow::FakeWindow(bool comm) : m_comm(comm)
{
    handle = RegisterMessageWindow(this, this);
    if (comm)
        CommHandle = handle;
    else
        MainHandle = handle;
}

FakeWindow::~FakeWindow()
{
    // Each global handle is cleared only while it still names this window, so a window registered
    // later keeps its handle.
    if (m_comm && CommHandle == handle)
        CommHandle = 0;
    if (!m_comm && MainHandle == handle)
        MainHandle = 0;
    UnregisterMessageWindow(handle);
}

void FakeWindow::UserMessage(int msg, qintptr wParam, qintptr lParam)
{
    messages.append({msg, wParam, lParam});
    // LinkCommand 201 on the communication window carries text in LinkLogText, which is split on
    // CRLF into separate log entries.
    if (m_comm && msg == LinkCommand && wParam == 201) {
        const QString text = LinkLogText.take();
        log += text.split(QStringLiteral("\r\n"));
    }
    if (onMessage)
        onMessage(wParam, lParam);
}

int FakeWindow::count(qint64 code) const
{
    int n = 0;
    for (const WindowMessage &m : messages)
        n += m.code == code ? 1 : 0;
    return n;
}

QList<qint64> FakeWindow::codes() const
{
    QList<qint64> c;
    for (const WindowMessage &m : messages)
        c.append(m.code);
    return c;
}

QList<qint64> FakeWindow::lParamsOf(qint64 code) const
{
    QList<qint64> l;
    for (const WindowMessage &m : messages) {
        if (m.code == code)
            l.append(m.lParam);
    }
    return l;
}

LinkFixture::LinkFixture(SimProfile profile, SimFaults faults) : sim(profile, faults)
{
    // InitSharedState runs first, so the handles are set again here from the windows that were
    // built as members before this body.
    InitSharedState();
    CommHandle = comm.handle;
    MainHandle = main.handle;
    RecvTimeout = LinkTestRecvTimeoutMs;
    ClearLinkRequests();
    LinkMailbox = 0;
    // Code 3 on the communication window ends the worker unless a test turned disconnectOnRequest
    // off; the QPointer is null once the worker object is deleted.
    comm.onMessage = [this](qint64 code, qint64) {
        if (code == 3 && disconnectOnRequest && worker)
            worker->requestTerminate();
    };
    sim.start();
}

LinkFixture::~LinkFixture()
{
    if (worker)
        worker->requestTerminate();
    WaitAllEnded(SoonMs);
    comm.onMessage = nullptr;
}

void LinkFixture::Connect(quint16 port)
{
    auto *w = new TClntTcpTh;
    w->SetTarget(QStringLiteral("127.0.0.1"), port ? port : sim.port());
    worker = w;
    w->start();
}

bool LinkFixture::WaitFor(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    // cond is checked before the clock, so a condition that already holds returns true even when
    // ms is 0; between checks the event loop runs for 2 ms.
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(2);
    }
    return true;
}

bool LinkFixture::WaitPolls(int n, int ms)
{
    // The count is relative to the code-102 messages already there; with 5 present and n 3, it
    // waits for 8.
    const int start = main.count(102);
    return WaitFor([&] { return main.count(102) >= start + n; }, ms);
}

bool LinkFixture::WaitSimLine(const QString &text, int ms)
{
    return WaitFor([&] {
        for (const QString &l : sim.transcript()) {
            if (l.contains(text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }, ms);
}

bool LinkFixture::Disconnect(int ms)
{
    if (worker)
        worker->requestTerminate();
    return WaitAllEnded(ms);
}

// The workers get ms, and the other two waits get SoonMs each; the chain stops at the first wait
// that times out.
bool LinkFixture::WaitAllEnded(int ms)
{
    // The simulator may read the last lines well after the worker closed, when
    // it is busy writing or the machine is loaded.
    return WaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, ms)
        && WaitFor([this] { return worker.isNull(); }, SoonMs)
        && WaitFor([this] { return sim.openConnections() == 0; }, SoonMs);
}

QStringList LinkFixture::LinesFrom(const QString &from) const
{
    const QStringList all = sim.transcript();
    for (int i = 0; i < all.size(); ++i) {
        // The result runs from the first matching line to the end, and is empty when no line
        // matches.
        if (all.at(i).contains(from))
            return all.mid(i);
    }
    return {};
}

QStringList LinkFixture::IdentificationLines() const
{
    QStringList lines;
    for (const QString &l : sim.transcript()) {
        // When no line starts with PlainPollPrefix, the whole transcript comes back.
        if (l.startsWith(PlainPollPrefix))
            break;
        lines.append(l);
    }
    return lines;
}

bool LinkFixture::LogHas(const QString &text) const
{
    for (const QString &l : comm.log) {
        if (l.contains(text))
            return true;
    }
    return false;
}

void AddHostileUnitRows()
{
    QTest::addColumn<SimHostile>("mode");
    QTest::addColumn<bool>("keepsPolling");
    QTest::newRow("flood without line ends") << SimHostile::Flood << true;
    QTest::newRow("lines of 1 MiB") << SimHostile::HugeLines << true;
    QTest::newRow("NUL bytes") << SimHostile::NulBytes << true;
    QTest::newRow("a byte at a time") << SimHostile::ByteByByte << true;
    // keepsPolling is false only for the reset row.
    QTest::newRow("reset mid-reply") << SimHostile::ResetMidReply << false;
}
