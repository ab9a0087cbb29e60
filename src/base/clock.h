#pragma once

#include <QtGlobal>

namespace telvoro {

// Where the program's timing reads the time: milliseconds on a clock that
// only goes forward, from an origin of its own. Code that waits or keeps a
// window live takes one, so that tests can move time by hand instead of
// sleeping.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual qint64 now() const = 0;
    qint64 elapsedSince(qint64 then) const { return now() - then; }

    // The machine's steady clock, shared by everyone who takes no other.
    static const Clock &steady();
};

// The machine's steady (monotonic) clock.
class SteadyClock final : public Clock
{
public:
    qint64 now() const override;
};

// A clock that stands still until it is told to move.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(qint64 start = 0)
        : m_now(start)
    {
    }

    qint64 now() const override { return m_now; }
    void advance(qint64 ms) { m_now += ms; }

private:
    qint64 m_now;
};

} // namespace telvoro
