// The graph history: the newest 8193 samples of voltage, current, power and
// resistance, written by the link worker and read by the graph window.
#pragma once

#include <array>
#include <cstddef>

struct GraphSample { double Time = 0, Voltage = 0, Current = 0, Power = 0, Resistance = 0; };
constexpr int GraphBufferSize = 8193;

// A ring that reads as an array shifted by one place per new sample: [k] is
// the sample k steps back, [0] the newest, and the oldest falls off at the
// end. Adding a sample moves nothing, so the worker's share of the lock is a
// single write however long the history is.
class TGraphHistory {
public:
    // The sample k steps back; k outside 0 .. GraphBufferSize - 1 reads an
    // empty sample rather than memory beside the history.
    const GraphSample &operator[](int k) const
    {
        if (k < 0 || k >= GraphBufferSize)
            return Empty;
        const int i = m_newest + k;
        return m_samples[std::size_t(i < GraphBufferSize ? i : i - GraphBufferSize)];
    }
    // The new sample becomes [0]; every other one moves a place back.
    void Push(const GraphSample &s)
    {
        m_newest = m_newest == 0 ? GraphBufferSize - 1 : m_newest - 1;
        m_samples[std::size_t(m_newest)] = s;
    }
    // Zeroes [0] .. [GraphBufferSize - 2]; the last place keeps what it holds.
    void ClearRecent();
    // Every place zero.
    void fill(const GraphSample &s);

private:
    static const GraphSample Empty;
    std::array<GraphSample, GraphBufferSize> m_samples{};
    int m_newest = 0;
};
