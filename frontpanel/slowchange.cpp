/*
 * Next is called on each send or poll and either passes the set-points through or returns the next
 * ramp step. m_from, m_target and m_written hold the ramp's start, its goal and the step last
 * returned. The public LastSent fields are where the next ramp starts. Finish jumps a running ramp
 * to its targets; Stop keeps the last step as the new start.
 */
#include "slowchange.h"

#include <cmath>

namespace {

bool Differs(double a, double b) { return std::fabs(a - b) > TSlowChange::Epsilon; }

bool Differs(const SetpointSet &a, const SetpointSet &b)
{
    return Differs(a.Current, b.Current) || Differs(a.Voltage, b.Voltage) || Differs(a.Power, b.Power);
}

// from + (to - from) * k / n: monotonic in k, exact at both ends.
double Between(double from, double to, int k, int n)
{
    // Returning exactly to when k reaches n avoids a rounding error at the end.
    if (k >= n)
        return to;
    return from + (to - from) * double(k) / double(n);
}

} // namespace

SetpointSet TSlowChange::LastSent() const
{
    return SetpointSet{LastSentCurrent, LastSentVoltage, LastSentPower};
}

void TSlowChange::SetLastSent(const SetpointSet &s)
{
    LastSentCurrent = s.Current;
    LastSentVoltage = s.Voltage;
    LastSentPower = s.Power;
}

SetpointSet TSlowChange::Next(const SetpointSet &setpoints, bool allowSlow, bool slowOn)
{
    // Slow change switched off during a ramp jumps straight to the targets.
    if (allowSlow && m_ramping && !slowOn)
        return Finish();

    if (allowSlow && slowOn) {
        if (!m_ramping) {
            // Set-points equal to the last send start no ramp; they fall through to a plain send.
            if (Differs(setpoints, LastSent())) {
                m_ramping = true;
                m_step = 0;
                m_from = LastSent();
                m_target = setpoints;
            }
        } else if (Differs(setpoints, m_written)) {
            // The operator (or a program) changed a value during the ramp.
            if (Differs(setpoints.Current, m_written.Current))
                m_target.Current = setpoints.Current;
            if (Differs(setpoints.Voltage, m_written.Voltage))
                m_target.Voltage = setpoints.Voltage;
            if (Differs(setpoints.Power, m_written.Power))
                m_target.Power = setpoints.Power;
            m_from = m_written;
            m_step = 0;
            // If the restart point already equals the new targets, the ramp ends there.
            if (!Differs(m_from, m_target))
                return Finish();
        }
        if (m_ramping) {
            // The step rises before it is used, so the first step returned is 1/50 of the way: 0 V
            // to 10 V gives 0.2 V. Step 50 goes through Finish and returns the targets exactly.
            ++m_step;
            if (m_step >= Steps)
                return Finish();
            m_written.Current = Between(m_from.Current, m_target.Current, m_step, Steps);
            m_written.Voltage = Between(m_from.Voltage, m_target.Voltage, m_step, Steps);
            m_written.Power = Between(m_from.Power, m_target.Power, m_step, Steps);
            return m_written;
        }
    }

    // A plain send; it also ends a running ramp where the set-points stand.
    m_ramping = false;
    m_step = 0;
    SetLastSent(setpoints);
    m_written = setpoints;
    return setpoints;
}

SetpointSet TSlowChange::Finish()
{
    if (m_ramping) {
        m_ramping = false;
        m_step = Steps;
        m_written = m_target;
        SetLastSent(m_target);
    }
    return LastSent();
}

void TSlowChange::Stop()
{
    if (m_ramping) {
        m_ramping = false;
        m_step = 0;
        // The next ramp starts from the last step returned, not from the abandoned targets.
        SetLastSent(m_written);
    }
}
