#include "clock.h"

#include <chrono>

namespace penvora {

Clock::~Clock() = default;

std::int64_t SystemClock::monotonic_ticks()
{
    using Tick = std::chrono::duration<std::int64_t, std::ratio<1, ticks_per_second>>;
    // duration_cast truncates toward zero; steady_clock readings are positive.
    return std::chrono::duration_cast<Tick>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QDateTime SystemClock::wall_now()
{
    return QDateTime::currentDateTime();
}

} // namespace penvora
