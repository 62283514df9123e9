#pragma once

// When each packet was taken, on the recorder's own clock, and how many
// packets were lost on the way.
//
// A packet's pkTime is the sample's time on the platform's clock, in
// milliseconds: the driver's system tick count with wintab32.dll, the window
// system's event time in our Qt layer (X11: the server's time). It is a 32-bit
// counter that wraps (every 49.7 days); 0 means that the sample carries no
// time. The recorder's clock counts monotonic ticks of 0.0001 s
// (penvora::Clock); a poll reads it right after taking the packets, so no
// packet of the poll was taken later than that reading.
//
// The two clocks differ by an unknown offset. Each sample gives an upper
// bound of it, poll reading - sample time, which exceeds the offset by the
// sample's wait for the poll; the smallest such difference of the last
// minute of polls is the estimate (the sample that waited least; a minute
// keeps a slow drift between the clocks from building up). A trial keeps one
// offset, the estimate when its time base starts (or of its first poll with
// timed samples), so the intervals between its samples are the platform's
// own. Samples without a time are given their poll's reading.

#include "recorder/tablet/wintab_params.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace penvora::recorder::wintab {

// Recorder clock ticks per millisecond of the platform's clock.
inline constexpr std::int64_t SAMPLE_TICKS_PER_MS = 10;

class SampleClock {
public:
    // How far a sample may seem to come after its poll before the platform's
    // clock counts as changed (the offset is then estimated again): 1 s, far
    // above any error of a first estimate.
    static constexpr std::int64_t clock_change_ticks = 1000 * SAMPLE_TICKS_PER_MS;
    // How far back the polls reach that the estimate is taken from.
    static constexpr std::int64_t estimate_window_ticks = 60 * 1000 * SAMPLE_TICKS_PER_MS;

    // Whether the packet carries a time of its own.
    static bool has_time(const PACKET& packet) { return packet.pkTime != 0; }

    // The readings of one poll's packets, oldest first: `taken_at[i]` for
    // `packets[i]`, i < n. `poll_ticks` is the reading taken right after the
    // packets were taken from the queue. Every timed sample of the poll adds
    // to the estimate before any is mapped.
    void map_poll(std::int64_t poll_ticks, const PACKET* packets, int n, std::int64_t* taken_at);

    // A trial's time base starts (a new trial, a reset): the trial keeps the
    // estimate as it stands (including the poll in progress), or the one of
    // its first poll with timed samples.
    void restart_trial();
    // No trial runs: polls use the estimate as it improves.
    void end_trial();

    // The offset in use (recorder ticks minus platform milliseconds scaled to
    // ticks); absent before any timed sample.
    std::optional<std::int64_t> offset() const { return in_trial_ ? trial_offset_ : estimate_; }

private:
    // The platform time of `raw` in milliseconds, counted on from the
    // previous timed sample so that the 32-bit counter's wrap is crossed.
    std::int64_t unwrap(std::uint32_t raw);

    // Polls with timed samples within the window: reading, smallest difference.
    std::deque<std::pair<std::int64_t, std::int64_t>> recent_;
    std::optional<std::int64_t> estimate_;
    std::optional<std::int64_t> trial_offset_;
    bool in_trial_ = false;
    bool has_last_raw_ = false;
    std::uint32_t last_raw_ = 0;
    std::int64_t last_ms_ = 0;
};

// Packets lost between two packets of one context, from their serial
// numbers: none when the number goes on by one, stays or goes back (a new
// context numbers afresh).
std::uint32_t packets_lost_between(std::uint32_t previous_serial, std::uint32_t serial);

} // namespace penvora::recorder::wintab
