/*
 * Supplies the timing code with monotonic milliseconds, through one shared clock object made at
 * the first call of steady().
 */
#include "base/clock.h"

#include <chrono>

namespace telvoro {

const Clock &Clock::steady()
{
    static const SteadyClock clock;
    return clock;
}

qint64 SteadyClock::now() const
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

} // namespace telvoro
