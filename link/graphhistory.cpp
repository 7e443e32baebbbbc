/*
 * Clears and refills the ring of graph samples. ClearGraphHistory does its clearing under
 * GraphLock and resets GraphCount with it.
 */
#include "graphhistory.h"

#include <QMutexLocker>

#include "globalsu.h"

const GraphSample TGraphHistory::Empty{};

void TGraphHistory::ClearRecent()
{
    for (int k = 0; k < GraphBufferSize - 1; ++k)
        m_samples[size_t((m_newest + k) % GraphBufferSize)] = GraphSample();
}

void TGraphHistory::fill(const GraphSample &s)
{
    m_samples.fill(s);
    m_newest = 0;
}

void ClearGraphHistory()
{
    QMutexLocker l(&GraphLock);
    GraphBuffer.ClearRecent();
    GraphCount = 0;
}
