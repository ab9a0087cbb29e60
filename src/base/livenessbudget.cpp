#include "base/livenessbudget.h"

#include <algorithm>

namespace telvoro {

LivenessBudget::LivenessBudget(int intervalMs, int stepsPerLook)
    : m_intervalMs(intervalMs)
    , m_stepsPerLook(std::max(1, stepsPerLook))
{
}

bool LivenessBudget::step()
{
    if (++m_steps < m_stepsPerLook)
        return false;
    m_steps = 0;
    if (m_clock.isValid() && m_clock.elapsed() < m_intervalMs)
        return false;
    m_clock.start();
    return true;
}

void LivenessBudget::restart()
{
    m_steps = 0;
    m_clock.start();
}

} // namespace telvoro
