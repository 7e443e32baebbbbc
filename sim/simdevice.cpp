/*
 * Implements the simulated supply's command handling and time model. executeLine splits a received
 * line into commands, resolves each header against the command table and passes it to dispatch,
 * collecting the replies. Before any command runs, advance brings the clock up to the given time.
 * It fires watchdog and sequence-step events in time order and integrates the energy meters
 * between them from the current reading. reading derives output voltage, current and CV/CC/CP mode
 * against a resistive load with an EMF, using the set-points or, for a loop in SEQ mode, the
 * selected sequence step. Errors go through pushError into a bounded queue.
 */
#include "simdevice.h"

#include <QtMath>
#include <algorithm>

namespace {

// Capacity of the error queue; once it is full, pushError overwrites the newest entry with a
// queue-overflow entry instead of growing.
const int kErrorQueueSize = 20;

// Maps the negative error codes used here to their texts; any other code falls back to a generic
// text.
QString errorText(int code)
{
    switch (code) {
    case -100: return QStringLiteral("Command error");
    case -102: return QStringLiteral("Syntax error");
    case -104: return QStringLiteral("Data type error");
    case -108: return QStringLiteral("Parameter not allowed");
    case -109: return QStringLiteral("Missing parameter");
    case -113: return QStringLiteral("Undefined header");
    case -221: return QStringLiteral("Settings conflict");
    case -222: return QStringLiteral("Data out of range");
    case -224: return QStringLiteral("Illegal parameter value");
    case -241: return QStringLiteral("Hardware missing");
    case -350: return QStringLiteral("Queue overflow");
    default: return QStringLiteral("Device error");
    }
}

QString errorEntry(int code)
{
    // Formats an entry as code, comma, quoted text; for example -222 becomes -222,"Data out of
    // range".
    return QStringLiteral("%1,\"%2\"").arg(code).arg(errorText(code));
}

} // namespace

SimDevice::SimDevice(const SimProfileData &profile)
    : m_profile(profile)
{
    m_pud = profile.pud;
    m_msState = profile.msState;
    // The profile's first sequence is selected when there is one; -1 marks none, which
    // startSequence rejects and selectedSequence turns into an empty name.
    m_seqSelected = profile.sequences.isEmpty() ? -1 : 0;
    // Limits start at the ratings and switched off; reset() leaves them, the meters and the error
    // queue untouched.
    m_limVolt = {profile.ratedVolt, false};
    m_limCurr = {profile.ratedCurr, false};
    m_limNegCurr = {profile.ratedNegCurr, false};
    m_limPower = {profile.ratedPower, false};
    m_limNegPower = {profile.ratedNegPower, false};
    reset();
}

void SimDevice::reset()
{
    m_voltSet = 0;
    m_currSet = 0;
    // Unlike the other set-points, power starts at the rating, so the CP clamp in reading() does
    // not act until it is lowered.
    m_powerSet = m_profile.ratedPower;
    m_negCurrSet = 0;
    m_negPowerSet = 0;
    m_output = m_profile.noOutputBit; // those units are driven by their set-points alone
    m_remCv = m_remCc = m_remCp = QStringLiteral("LOC");
    m_wdArmed = false;
    m_wdTripped = false;
    // Returns the sequencer to Stop at step 0, so effectiveVolt and effectiveCurr fall back to the
    // set-points.
    stopSequence();
}

void SimDevice::pushError(const QString &entry)
{
    // Example: with 20 entries queued, a further error replaces the 20th with the -350 entry, so
    // the queue stays at 20 and repeated overflows leave one overflow marker at the end.
    if (m_errors.size() >= kErrorQueueSize) {
        m_errors.last() = errorEntry(-350);
        return;
    }
    m_errors << entry;
}

void SimDevice::error(int code)
{
    pushError(errorEntry(code));
}

std::optional<QString> SimDevice::executeLine(const QString &line, qint64 now)
{
    // Time-driven events up to now are applied before the watchdog is fed, so a deadline that
    // passed before this line arrived still trips.
    advance(now);
    m_lastLineMs = now; // every line keeps the watchdog from tripping
    QStringList replies;
    QStringList path; // keywords before the last one of the previous command
    for (const QString &text : Scpi::splitCommands(line)) {
        ScpiCommand cmd = Scpi::parse(text);
        int id = lookup(cmd.keywords);
        // Each command is taken from the root first; a header that only makes
        // sense below the previous command's node is tried there next.
        if (id < 0 && !cmd.common && !path.isEmpty()) {
            // Example: after SOUR:VOLT 5, a following CURR that the root lookup rejects is retried
            // as SOUR:CURR; on success the full path is kept for dispatch and for the next path
            // update.
            const QStringList relative = path + cmd.keywords;
            id = lookup(relative);
            if (id >= 0)
                cmd.keywords = relative;
        }
        // A resolved command is still rejected with -113 and no reply when its text contains the
        // configured unknown-command string.
        if (id < 0 || (!m_unknownCommand.isEmpty() && text.contains(m_unknownCommand, Qt::CaseInsensitive))) {
            error(-113);
        } else if (const std::optional<QString> reply = dispatch(id, cmd, now)) {
            replies << *reply;
        }
        // Common commands and single-keyword headers leave the previous path in place.
        if (!cmd.common && cmd.keywords.size() > 1)
            path = cmd.keywords.mid(0, cmd.keywords.size() - 1);
    }
    if (replies.isEmpty())
        return std::nullopt;
    // Several queries in one line give one string, joined by ';' or by newlines depending on
    // setForms.
    return replies.join(QLatin1Char(m_joinedReplies ? ';' : '\n'));
}

void SimDevice::advance(qint64 now)
{
    // Handles events one at a time in time order; the counter only bounds the loop, and any time
    // left over is integrated below.
    for (int guard = 0; guard < 100000; ++guard) {
        const qint64 due = nextEventTime();
        if (due < 0 || due > now)
            break;
        // Energy is integrated up to the event before it fires, so the meters use the state that
        // held during that interval.
        if (due > m_clock) {
            integrate(due - m_clock);
            m_clock = due;
        }
        // A deadline already behind the clock fires at the clock time, never earlier.
        fireEvents(std::max(due, m_clock));
    }
    if (now > m_clock) {
        integrate(now - m_clock);
        m_clock = now;
    }
}

qint64 SimDevice::nextEventTime() const
{
    // Earliest pending deadline: the watchdog expiry or the end of a timed running step, -1 when
    // neither applies. Steps waiting for a trigger have no end, and a zero duration counts as 1
    // ms.
    qint64 due = -1;
    if (m_wdArmed)
        due = m_lastLineMs + m_wdTimeoutMs;
    if (m_seqState == SeqState::Run) {
        const SimSequenceStep &step = m_profile.sequences.at(m_seqSelected).steps.at(m_seqIndex);
        if (!step.waitTrigger) {
            const qint64 end = m_stepStart + std::max(1, step.durationMs);
            if (due < 0 || end < due)
                due = end;
        }
    }
    return due;
}

void SimDevice::fireEvents(qint64 at)
{
    // A trip disarms the watchdog, switches the output off and counts the trip; later lines do not
    // re-arm it.
    if (m_wdArmed && m_lastLineMs + m_wdTimeoutMs <= at) {
        m_wdArmed = false;
        m_wdTripped = true;
        m_output = false;
        ++m_wdTrips;
    }
    if (m_seqState == SeqState::Run) {
        const SimSequence &seq = m_profile.sequences.at(m_seqSelected);
        const SimSequenceStep &step = seq.steps.at(m_seqIndex);
        const qint64 end = m_stepStart + std::max(1, step.durationMs);
        // The next step starts at the old step's end, not at 'at', so no time is lost when several
        // steps elapse in one advance. After the last step a looping sequence restarts at step 0;
        // otherwise it stops.
        if (!step.waitTrigger && end <= at) {
            if (m_seqIndex + 1 < seq.steps.size())
                enterStep(m_seqIndex + 1, end);
            else if (seq.loop)
                enterStep(0, end);
            else
                stopSequence();
        }
    }
}

void SimDevice::integrate(qint64 ms)
{
    // Nothing accrues for zero time or when both meters are off.
    if (ms <= 0 || (!m_ah.on && !m_wh.on))
        return;
    const SimReading r = reading();
    // There are 3.6e6 ms per hour. Example: 1 A at 12 V for 1800000 ms adds 0.5 Ah and 6 Wh.
    const double hours = ms / 3.6e6;
    const double power = r.volt * r.curr;
    for (Meter *m : {&m_ah, &m_wh}) {
        if (!m->on)
            continue;
        // The Ah meter takes current and the Wh meter takes power; positive current adds to pos,
        // zero or negative to neg, while seconds run for either.
        const double amount = (m == &m_ah ? r.curr : power) * hours;
        (r.curr > 0 ? m->pos : m->neg) += amount;
        m->seconds += ms / 1000.0;
    }
}

void SimDevice::enterStep(int index, qint64 at)
{
    m_seqIndex = index;
    m_stepStart = at;
}

void SimDevice::startSequence(qint64 at)
{
    // Starting needs a selected sequence with at least one step, else error -221. A paused
    // sequence resumes; a running one is left as it is.
    if (m_seqSelected < 0 || m_profile.sequences.at(m_seqSelected).steps.isEmpty()) {
        error(-221);
        return;
    }
    if (m_seqState == SeqState::Pause) {
        continueSequence(at);
    } else if (m_seqState == SeqState::Stop) {
        m_seqState = SeqState::Run;
        enterStep(0, at);
    }
}

void SimDevice::stopSequence()
{
    m_seqState = SeqState::Stop;
    m_seqIndex = 0;
}

void SimDevice::pauseSequence(qint64 at)
{
    if (m_seqState != SeqState::Run)
        return;
    m_seqState = SeqState::Pause;
    // The pause time is kept so continueSequence can shift the step start by the pause's length.
    m_pausedAt = at;
}

void SimDevice::continueSequence(qint64 at)
{
    if (m_seqState != SeqState::Pause)
        return;
    // Example: a step began at 1000, was paused at 1400 and continued at 2000; the start becomes
    // 1600, so the 400 ms already run still count.
    m_stepStart += at - m_pausedAt;
    m_seqState = SeqState::Run;
}

void SimDevice::triggerSequence(qint64 at)
{
    if (m_seqState != SeqState::Run)
        return;
    const SimSequence &seq = m_profile.sequences.at(m_seqSelected);
    // Only a step that waits for a trigger is advanced, and the new step starts at the trigger
    // time; otherwise the trigger is ignored.
    if (!seq.steps.at(m_seqIndex).waitTrigger)
        return;
    if (m_seqIndex + 1 < seq.steps.size())
        enterStep(m_seqIndex + 1, at);
    else if (seq.loop)
        enterStep(0, at);
    else
        stopSequence();
}

int SimDevice::sequenceStep() const
{
    // 1-based while running or paused; 0 when stopped.
    return m_seqState == SeqState::Stop ? 0 : m_seqIndex + 1;
}

QString SimDevice::selectedSequence() const
{
    return m_seqSelected < 0 ? QString() : m_profile.sequences.at(m_seqSelected).name;
}

double SimDevice::effectiveVolt() const
{
    // Step values replace the set-point only while the sequence is not stopped and that loop's
    // remote state is SEQ; a paused sequence keeps its step's value.
    if (m_seqState != SeqState::Stop && m_remCv == QLatin1String("SEQ"))
        return m_profile.sequences.at(m_seqSelected).steps.at(m_seqIndex).volt;
    return m_voltSet;
}

double SimDevice::effectiveCurr() const
{
    if (m_seqState != SeqState::Stop && m_remCc == QLatin1String("SEQ"))
        return m_profile.sequences.at(m_seqSelected).steps.at(m_seqIndex).curr;
    return m_currSet;
}

SimReading SimDevice::reading() const
{
    SimReading r;
    // With the output off no current flows and the terminal shows the load EMF, clamped at zero;
    // modeBits stay 0.
    if (!m_output) {
        r.volt = std::max(0.0, m_loadEmf);
        return r;
    }
    // The resistance is floored so the division below never divides by zero.
    const double ohms = std::max(m_loadOhms, 1e-6);
    const double emf = m_loadEmf;
    const double currLimit = effectiveCurr();
    double sinkLimit = 0; // most negative current the unit may take
    // CP units sink down to the negative current set-point. Power-sink units sink only when the
    // sink is enabled and its output flag is clear, down to minus the current limit. Otherwise no
    // current may flow back.
    if (m_profile.cp)
        sinkLimit = m_negCurrSet;
    else if (m_profile.powerSink && m_sinkEnable && !m_sinkOutput)
        sinkLimit = -currLimit;

    double v = effectiveVolt();
    // Example: 12 V into 10 ohms with no EMF gives 1.2 A; with a 1 A limit the current is clamped
    // to 1 A, the voltage falls to 10 V and the mode becomes 2 (CC).
    double i = (v - emf) / ohms;
    int mode = 1;
    if (i > currLimit) {
        i = currLimit;
        v = emf + i * ohms;
        mode = 2;
    } else if (i < sinkLimit) {
        i = sinkLimit;
        v = emf + i * ohms;
        mode = 2;
    }
    if (m_profile.cp) {
        const double p = v * i;
        if ((p > 0 && p > m_powerSet) || (p < 0 && p < m_negPowerSet)) {
            // The load line V = E + I*R meets V*I = P at the root nearer to zero current.
            const double limit = p > 0 ? m_powerSet : m_negPowerSet;
            // Example: EMF 0, 10 ohms and a 1000 W limit give i = sqrt(40000)/20 = 10 A and v =
            // 100 V, exactly 1000 W. Flooring the discriminant at zero yields the vertex instead
            // of NaN when no real root exists.
            const double disc = std::max(0.0, emf * emf + 4 * ohms * limit);
            i = (-emf + qSqrt(disc)) / (2 * ohms);
            v = emf + i * ohms;
            mode = 4;
        }
    }
    r.volt = std::max(0.0, v);
    r.curr = i;
    r.modeBits = mode;
    // Each value moves by a uniform offset in [-m_noise, m_noise); the voltage stays non-negative.
    if (m_noise > 0) {
        r.volt = std::max(0.0, r.volt + m_noise * (2 * m_noiseSource.generateDouble() - 1));
        r.curr += m_noise * (2 * m_noiseSource.generateDouble() - 1);
    }
    return r;
}

int SimDevice::statusA() const
{
    int a = reading().modeBits;
    // 0x2000 is set whenever the output is on, except for profiles flagged noOutputBit.
    if (m_output && !m_profile.noOutputBit)
        a |= 0x2000;
    return a;
}

int SimDevice::statusB() const
{
    int b = 0;
    // 0x8 while the sequencer is running or paused; 0x10 while it is running on a step that waits
    // for a trigger.
    if (m_seqState != SeqState::Stop)
        b |= 0x8;
    if (m_seqState == SeqState::Run
        && m_profile.sequences.at(m_seqSelected).steps.at(m_seqIndex).waitTrigger)
        b |= 0x10;
    return b;
}

QString SimDevice::remoteState(const QString &loop) const
{
    if (loop.compare(QLatin1String("CV"), Qt::CaseInsensitive) == 0)
        return m_remCv;
    if (loop.compare(QLatin1String("CC"), Qt::CaseInsensitive) == 0)
        return m_remCc;
    // Any loop name other than CV or CC answers with the CP state.
    return m_remCp;
}

bool SimDevice::remote() const
{
    // The CP loop's state does not count here.
    return m_remCv != QLatin1String("LOC") || m_remCc != QLatin1String("LOC");
}

int SimDevice::sinkBits() const
{
    // Bit 1 is set for both power-sink and CP profiles.
    int bits = (m_profile.powerSink || m_profile.cp) ? 1 : 0;
    if (m_sinkEnable)
        bits |= 2;
    if (m_sinkRsd)
        bits |= 4;
    if (m_sinkInterlock)
        bits |= 8;
    if (m_sinkOutput)
        bits |= 16;
    return bits;
}

QString SimDevice::formatMeasured(double value) const
{
    // Garbled example: 12.5 gives 12.5000, then 12?5000, then 1#2?5000. Nan ignores the value.
    switch (m_numberFault) {
    case SimNumberFault::Nan:
        return QStringLiteral("nan");
    case SimNumberFault::Garbled: {
        QString text = QString::number(value, 'f', 4);
        text.replace(QLatin1Char('.'), QLatin1Char('?'));
        text.insert(1, QLatin1Char('#'));
        return text;
    }
    case SimNumberFault::None:
        break;
    }
    return QString::number(value, 'f', 4);
}
