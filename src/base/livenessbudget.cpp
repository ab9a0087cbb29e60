/*
 * Counts steps and reads the clock only at every m_stepsPerLook-th one; restart() clears the count
 * too.
 */
#include "base/livenessbudget.h"

#include <algorithm>

namespace telvoro {

LivenessBudget::LivenessBudget(int intervalMs, int stepsPerLook, const Clock &clock)
    : m_clock(&clock)
    , m_intervalMs(intervalMs)
    , m_stepsPerLook(std::max(1, stepsPerLook))
{
}

bool LivenessBudget::step()
{
    if (++m_steps < m_stepsPerLook)
        return false;
    m_steps = 0;
    const qint64 now = m_clock->now();
    // With an interval of 50, a look 49 ms after the last true gives false, one at 50 true.
    if (m_started && now - m_lastDue < m_intervalMs)
        return false;
    m_lastDue = now;
    m_started = true;
    return true;
}

void LivenessBudget::restart()
{
    m_steps = 0;
    m_lastDue = m_clock->now();
    m_started = true;
}

} // namespace telvoro
