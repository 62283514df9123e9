#pragma once

// The seam through which the suite reads time, so that code measuring
// durations can be tested with a fake clock.

#include <QDateTime>

#include <cstdint>

namespace penvora {

class Clock {
public:
    // Monotonic readings count whole ticks of 0.0001 s (100 microseconds).
    static constexpr std::int64_t ticks_per_second = 10000;

    virtual ~Clock();

    // A reading of a clock that never goes backwards (wall-clock adjustments
    // do not move it), truncated down to a whole tick. The origin is arbitrary
    // but fixed for the process, so only differences have a meaning.
    virtual std::int64_t monotonic_ticks() = 0;

    // The local wall-clock date and time (for the dates and times of day that
    // files record).
    virtual QDateTime wall_now() = 0;
};

// The operating system's steady clock and local time.
class SystemClock : public Clock {
public:
    std::int64_t monotonic_ticks() override;
    QDateTime wall_now() override;
};

} // namespace penvora
