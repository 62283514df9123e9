#include "sampleclock.h"

#include <algorithm>

namespace penvora::recorder::wintab {

std::int64_t SampleClock::unwrap(std::uint32_t raw)
{
    if (has_last_raw_) {
        // The step as a signed 32-bit difference: a wrap of the counter is a
        // small step forward, and a sample a little older than the last one
        // a small step back.
        last_ms_ += static_cast<std::int32_t>(raw - last_raw_);
    } else {
        last_ms_ = raw;
        has_last_raw_ = true;
    }
    last_raw_ = raw;
    return last_ms_;
}

void SampleClock::map_poll(std::int64_t poll_ticks, const PACKET* packets, int n, std::int64_t* taken_at)
{
    std::optional<std::int64_t> poll_min;
    for (int i = 0; i < n; ++i) {
        if (!has_time(packets[i]))
            continue;
        const std::int64_t before = last_ms_;
        const bool had_time = has_last_raw_;
        const std::int64_t ticks = unwrap(packets[i].pkTime) * SAMPLE_TICKS_PER_MS;
        if (had_time && (before - last_ms_) * SAMPLE_TICKS_PER_MS > clock_change_ticks) {
            // The platform's clock went back: what was estimated on it no
            // longer holds, nor what this poll saw before.
            recent_.clear();
            estimate_.reset();
            trial_offset_.reset();
            poll_min.reset();
        }
        taken_at[i] = ticks;
        const std::int64_t difference = poll_ticks - ticks;
        poll_min = poll_min ? std::min(*poll_min, difference) : difference;
    }
    if (poll_min) {
        recent_.emplace_back(poll_ticks, *poll_min);
        while (recent_.front().first < poll_ticks - estimate_window_ticks)
            recent_.pop_front();
        estimate_ = *poll_min;
        for (const auto& [reading, difference] : recent_)
            estimate_ = std::min(*estimate_, difference);
        // A kept offset that puts this poll's samples far after the poll:
        // the platform's clock jumped ahead.
        if (in_trial_ && (!trial_offset_ || *trial_offset_ - *poll_min > clock_change_ticks))
            trial_offset_ = estimate_;
    }
    const std::optional<std::int64_t> used = offset();
    for (int i = 0; i < n; ++i)
        taken_at[i] = has_time(packets[i]) && used ? taken_at[i] + *used : poll_ticks;
}

void SampleClock::restart_trial()
{
    in_trial_ = true;
    trial_offset_ = estimate_;
}

void SampleClock::end_trial()
{
    in_trial_ = false;
    trial_offset_.reset();
}

std::uint32_t packets_lost_between(std::uint32_t previous_serial, std::uint32_t serial)
{
    const std::uint32_t step = serial - previous_serial;
    // Steps past half the range are steps back.
    if (step == 0 || step > 0x80000000u)
        return 0;
    return step - 1;
}

} // namespace penvora::recorder::wintab
