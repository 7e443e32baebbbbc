// Slow change of the set-points: instead of jumping, voltage, current and
// power move in 50 equal steps from the values last sent to the new ones,
// one step per poll. Plain state, no widgets.
#pragma once

struct SetpointSet {
    double Current = 0, Voltage = 0, Power = 0;
};

class TSlowChange {
public:
    static constexpr int Steps = 50;
    // Smaller differences are no change.
    static constexpr double Epsilon = 0.0001;

    // The set-points of the last send that was not a step, or the targets
    // of the last finished ramp: where the next ramp starts.
    double LastSentVoltage = 0, LastSentCurrent = 0, LastSentPower = 0;

    bool Ramping() const { return m_ramping; }
    int RampStep() const { return m_step; }
    SetpointSet Target() const { return m_target; }

    // What to send now, for the set-points as the controls hold them.
    // allowSlow: the caller may ramp (Enter without Shift, a poll during a
    // ramp, a long program step); slowOn: "Slow change V,A,W" is ticked.
    // Without a ramp the set-points go out as they are. Starting a ramp or
    // stepping it returns the next step; the 50th step is exactly the target.
    // A set-point that differs from the step last returned is a new target:
    // the ramp starts again from where it stands. Each ramp moves every
    // quantity monotonically in at most 50 steps.
    SetpointSet Next(const SetpointSet &setpoints, bool allowSlow, bool slowOn);
    // Ends a running ramp at once on its targets (returned).
    SetpointSet Finish();
    // Drops a running ramp where it stands (the link is gone).
    void Stop();

private:
    void SetLastSent(const SetpointSet &s);
    SetpointSet LastSent() const;

    bool m_ramping = false;
    int m_step = 0;
    SetpointSet m_from, m_target, m_written;
};
