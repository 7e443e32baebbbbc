/*
 * Runs a simulated supply whose state lives in one SimShared block guarded by its mutex, while a
 * SimServer answers the network in a QThread of its own. start creates that thread, moves the
 * server into it and makes it listen through a blocking queued call; stop hands both to
 * StopServerThread. Every getter and setter takes the shared mutex, and model access first
 * advances the device to the present, so elapsed time is simulated before a value is read or
 * changed. waitForLine scans the transcript the server fills and sleeps on the lineArrived
 * condition variable between scans. A refused profile starts no thread and only reserves a port
 * nobody listens on.
 */
#include "psusim.h"

#include "serverthread.h"
#include "simserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

#include <algorithm>

namespace {
// How long a wait in the application's thread leaves its events alone.
constexpr qint64 kEventSliceMs = 10;
}

PsuSim::PsuSim(SimProfile profile, SimFaults faults)
    : m_shared(std::make_unique<SimShared>(profile))
{
    // No lock is taken here because no server thread exists yet to share m_shared with.
    m_shared->applyFaults(faults);
}

PsuSim::~PsuSim()
{
    stop();
}

bool PsuSim::start(quint16 port)
{
    // A second start is refused while a server thread runs or a refused port is held; stop clears
    // both.
    if (m_thread || m_refusing)
        return false;
    m_error.clear();
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // startMs is the zero for timedTranscript's milliseconds and is reset on every successful
        // or failed start.
        m_shared->startMs = m_shared->now();
    }
    if (m_shared->device.profile().refused) {
        // Take a free port, then let it go: connects to it are refused.
        QTcpServer probe;
        // With port 0 the system picks a free port, which serverPort then reports.
        if (!probe.listen(QHostAddress::LocalHost, port)) {
            m_error = probe.errorString();
            return false;
        }
        m_port = probe.serverPort();
        probe.close();
        // m_refusing marks the simulator as started even though no thread exists.
        m_refusing = true;
        return true;
    }
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("psusim"));
    m_server = new SimServer(m_shared.get());
    // The server must live in the new thread so its sockets are created and served there rather
    // than in the caller's thread.
    m_server->moveToThread(m_thread);
    m_thread->start();
    bool ok = false;
    QString error;
    // BlockingQueuedConnection runs the lambda in the server thread and returns only after it
    // finished, which is why ok and error may be captured by reference; calling start from the
    // server thread itself would deadlock.
    QMetaObject::invokeMethod(
        m_server, [this, port, &ok, &error] {
            QString why;
            const bool listening = m_server->listen(port, &why);
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            ok = listening;
            error = why;
            // Read after listen so that with port 0 m_port holds the port actually chosen.
            m_port = m_server->port();
        },
        Qt::BlockingQueuedConnection);
    bool listening = false;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex); // orders the reads after the server thread's writes
        listening = ok;
        m_error = error;
    }
    if (!listening) {
        // Tears the thread and server down again so a later start can retry.
        stop();
        return false;
    }
    return true;
}

quint16 PsuSim::port() const
{
    return m_port;
}

QString PsuSim::errorString() const
{
    return m_error;
}

void PsuSim::stop()
{
    // Clearing m_refusing lets a refused-profile simulator be started again.
    m_refusing = false;
    StopServerThread(m_thread, m_server);
}

SimProfile PsuSim::profile() const
{
    return m_shared->device.profile().profile;
}

void PsuSim::setFaults(const SimFaults &faults)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->applyFaults(faults);
}

bool PsuSim::setTranscriptFile(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Any earlier transcript file is closed first; Append keeps what an earlier run already wrote
    // to the same path.
    m_shared->transcriptFile.close();
    m_shared->transcriptFile.setFileName(path);
    return m_shared->transcriptFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

QStringList PsuSim::transcript() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    QStringList lines;
    for (const auto &entry : m_shared->transcript)
        lines << entry.second;
    return lines;
}

QList<QPair<qint64, QString>> PsuSim::timedTranscript() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->transcript;
}

QList<quint64> PsuSim::transcriptReads() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->transcriptReads;
}

void PsuSim::clearTranscript()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Both lists are cleared together so each line keeps its read number at the same index;
    // waitForLine notices the shrink through its counter.
    m_shared->transcript.clear();
    m_shared->transcriptReads.clear();
}

bool PsuSim::waitForLine(const QString &regexOrText, int timeoutMs)
{
    // The text is always tried as a plain substring too, so text that is no valid expression still
    // matches literally.
    QRegularExpression re(regexOrText, QRegularExpression::CaseInsensitiveOption);
    const bool useRegex = re.isValid();
    QCoreApplication *app = QCoreApplication::instance();
    const bool inAppThread = app && QThread::currentThread() == app->thread();
    QDeadlineTimer deadline(timeoutMs);
    int checked = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_shared->mutex);
            const auto &lines = m_shared->transcript;
            // checked counts lines already scanned, so each round only looks at lines that arrived
            // since the last one.
            if (checked > lines.size())
                checked = 0; // cleared meanwhile
            for (; checked < lines.size(); ++checked) {
                const QString &line = lines.at(checked).second;
                if (line.contains(regexOrText, Qt::CaseInsensitive) || (useRegex && re.match(line).hasMatch()))
                    return true;
            }
            // The deadline is tested after a scan, so with timeoutMs 0 lines already received are
            // still found once.
            if (deadline.hasExpired())
                return false;
            qint64 wait = deadline.remainingTime();
            if (inAppThread)
                wait = std::min<qint64>(wait, kEventSliceMs);
            // wait_for releases the mutex while sleeping; a spurious or early wake just leads to
            // another scan.
            m_shared->lineArrived.wait_for(lock, std::chrono::milliseconds(wait));
        }
        // Events are handled outside the lock, so a handler that calls back into the simulator
        // does not block on the non-recursive mutex.
        if (inAppThread) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // Objects scheduled with deleteLater are deleted here during the wait, which
            // processEvents alone does not do.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

int PsuSim::connections() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->connections;
}

int PsuSim::openConnections() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->openConnections;
}

// Model access: the device is brought up to the present before it is read.
#define SIM_READ(expr)                                  \
    std::lock_guard<std::mutex> lock(m_shared->mutex);  \
    m_shared->device.advance(m_shared->now());          \
    return m_shared->device.expr

// Each getter below locks, advances the model to now and returns the device's value, all within
// one locked scope.
double PsuSim::voltageSet() const { SIM_READ(voltageSet()); }
double PsuSim::currentSet() const { SIM_READ(currentSet()); }
double PsuSim::powerSet() const { SIM_READ(powerSet()); }
double PsuSim::negCurrentSet() const { SIM_READ(negCurrentSet()); }
double PsuSim::negPowerSet() const { SIM_READ(negPowerSet()); }
bool PsuSim::outputOn() const { SIM_READ(outputOn()); }
bool PsuSim::remote() const { SIM_READ(remote()); }
QString PsuSim::remoteState(const QString &loop) const { SIM_READ(remoteState(loop)); }
double PsuSim::measuredVoltage() const { SIM_READ(reading().volt); }
double PsuSim::measuredCurrent() const { SIM_READ(reading().curr); }
int PsuSim::statusA() const { SIM_READ(statusA()); }
int PsuSim::statusB() const { SIM_READ(statusB()); }
bool PsuSim::watchdogArmed() const { SIM_READ(watchdogArmed()); }
int PsuSim::watchdogTrips() const { SIM_READ(watchdogTrips()); }
int PsuSim::sequenceStep() const { SIM_READ(sequenceStep()); }
QString PsuSim::selectedSequence() const { SIM_READ(selectedSequence()); }
quint32 PsuSim::dioOutputs() const { SIM_READ(dioOutputs()); }
quint32 PsuSim::relayBits() const { SIM_READ(relayBits()); }
quint32 PsuSim::userOutputs() const { SIM_READ(userOutputs()); }
int PsuSim::sinkBits() const { SIM_READ(sinkBits()); }
int PsuSim::highlights() const { SIM_READ(highlights()); }
QString PsuSim::userData() const { SIM_READ(userData()); }
QStringList PsuSim::errorQueue() const { SIM_READ(errorQueue()); }
qint64 PsuSim::clockOffsetMs() const { SIM_READ(clockOffsetMs()); }

#undef SIM_READ

QString PsuSim::sequenceState() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->device.advance(m_shared->now());
    // Stop breaks out of the switch so every path ends in a return.
    switch (m_shared->device.sequenceState()) {
    case SimDevice::SeqState::Run: return QStringLiteral("RUN");
    case SimDevice::SeqState::Pause: return QStringLiteral("PAUSE");
    case SimDevice::SeqState::Stop: break;
    }
    return QStringLiteral("STOP");
}

// Changes take effect from now on: time up to now runs with the old state.
#define SIM_WRITE(stmt)                                 \
    std::lock_guard<std::mutex> lock(m_shared->mutex);  \
    m_shared->device.advance(m_shared->now());          \
    m_shared->device.stmt

// Each setter advances the model to now before changing it, so time already passed keeps the old
// settings.
void PsuSim::setLoadOhms(double ohms) { SIM_WRITE(setLoadOhms(ohms)); }
void PsuSim::setLoadEmf(double volts) { SIM_WRITE(setLoadEmf(volts)); }
void PsuSim::setNoise(double amplitude) { SIM_WRITE(setNoise(amplitude)); }
void PsuSim::setDioInputs(quint32 bits) { SIM_WRITE(setDioInputs(bits)); }
void PsuSim::setIcoInputs(quint32 bits) { SIM_WRITE(setIcoInputs(bits)); }
void PsuSim::setUserInputs(quint32 bits) { SIM_WRITE(setUserInputs(bits)); }
void PsuSim::setUserData(const QString &text) { SIM_WRITE(setUserData(text)); }
void PsuSim::pushError(const QString &entry) { SIM_WRITE(pushError(entry)); }

#undef SIM_WRITE
