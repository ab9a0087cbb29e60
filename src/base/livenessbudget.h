#pragma once

#include "base/clock.h"

namespace telvoro {

// Tells a long loop on the window's thread when to let the window live
// (process its events, show progress): about every interval, not per item.
// The clock is looked at only every stepsPerLook steps, so a step costs a
// counter in between. The clock is the machine's steady one unless another
// is given (a test's ManualClock); it must outlive the budget.
//
//   LivenessBudget budget;
//   for (const auto &item : items) {
//       if (budget.step())
//           processEvents();
//       handle(item);
//   }
class LivenessBudget
{
public:
    static constexpr int kDefaultIntervalMs = 50;
    static constexpr int kDefaultStepsPerLook = 64;

    explicit LivenessBudget(int intervalMs = kDefaultIntervalMs, int stepsPerLook = kDefaultStepsPerLook,
                            const Clock &clock = Clock::steady());

    void setInterval(int ms) { m_intervalMs = ms; }
    int interval() const { return m_intervalMs; }

    // Counts one step; true when the window is due its turn: on the first
    // look at the clock, and then once the interval has passed since the
    // last true. The interval starts again with every true.
    bool step();
    // Starts the interval again (e.g. after the caller let the window live
    // on its own account).
    void restart();

private:
    const Clock *m_clock;
    qint64 m_lastDue = 0;
    bool m_started = false; // m_lastDue holds a time
    int m_intervalMs;
    int m_stepsPerLook;
    int m_steps = 0;
};

} // namespace telvoro
