#pragma once

// The timing of recorded trials: a summary of a trajectory's sample times
// (printed by the recorder when a trial closes and by `penvora-batch check`),
// and the session folder's "trial_timing.csv", which keeps for every closed
// trial when its target was shown, when its sound started and how many pen
// packets were lost. That table lies beside the files the encoder reads; no
// reader of a session depends on it.
//
// Times are in ticks of 0.0001 s, the resolution of trajectory files.

#include "penvora/commonio.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvora::recorder::dataio {

inline constexpr std::string_view trial_timing_filename = "trial_timing.csv";

// What the times of one trajectory file say about its sampling. Samples are
// its rows, except that the two rows of a pen lift (the same position, both
// with pressure 0, after a row with pressure) count as one sample.
struct TrajectoryTiming {
    std::size_t samples = 0;
    // Median time between consecutive samples; absent below two samples.
    std::optional<double> median_interval_ms;
    // Samples whose time equals the previous sample's.
    std::size_t repeated_times = 0;
    // Longest time from a sample with the pen down to the next sample; absent
    // when no such pair exists.
    std::optional<double> largest_on_tablet_gap_ms;
    // From the recorder's own record of the trial, where there is one.
    std::optional<std::uint64_t> lost_packets;
    std::optional<std::uint64_t> samples_without_time;

    // 1000 / median interval; absent without a median or with a median of 0
    // (most samples share their time).
    std::optional<double> rate_hz() const;
};

// Collects a trajectory's rows in file order, as they are written or read.
class TimingTally {
public:
    void add(std::int64_t x, std::int64_t y, std::int64_t pressure, std::int64_t time_ticks);
    TrajectoryTiming summary() const;

private:
    struct Row {
        std::int64_t x, y, pressure, time;
    };
    std::optional<Row> last_;          // the last row added
    bool last_follows_pen_down_ = false; // the row before the last one had pressure
    std::optional<std::int64_t> last_sample_time_;
    bool last_sample_pen_down_ = false;
    std::size_t samples_ = 0;
    std::size_t repeats_ = 0;
    std::optional<std::int64_t> largest_down_gap_;
    std::vector<std::int64_t> intervals_;
};

// The timing of a trajectory as read from its file (times in seconds,
// rounded to whole ticks).
TrajectoryTiming trajectory_timing(const std::vector<TrajectoryPoint>& points);

// "213 samples, median interval 5.6 ms (179 Hz), 0 repeated times, largest
// on-tablet gap 8.1 ms, 0 lost packets"; the parts that are unknown are left
// out, samples without a time of their own are named when there are any.
std::string format_trajectory_timing(const TrajectoryTiming& timing);

// One row of "trial_timing.csv".
struct TrialTimingRecord {
    std::int64_t trial_id = 0;
    std::string target_id;
    // On the trial's time base (0 = its start reading, as the trajectory's
    // time column): when the target was shown (negative when before the
    // trial started) and when its sound was started; absent when unknown or
    // when no sound played.
    std::optional<std::int64_t> target_shown_ticks;
    std::optional<std::int64_t> sound_started_ticks;
    // Packets the trial's samples lost on the way to the file.
    std::uint64_t lost_packets = 0;
    // Samples without a time of their own, given their poll's reading.
    std::uint64_t samples_without_time = 0;
};

// Adds the record to the folder's "trial_timing.csv", creating it with its
// header (append_or_create). IoError on failure, the file as it was.
void append_trial_timing(const std::string& results_path, const TrialTimingRecord& record);

// The rows of the folder's "trial_timing.csv" in file order; absent when the
// folder has none. Columns are found by name; trial_id is required.
// ValueError naming the line for a bad value or a missing column; IoError
// when the file cannot be read (not a regular file inside the folder, too
// large).
std::optional<std::vector<TrialTimingRecord>> load_trial_timing(const std::string& folder);
// The same over the file's text; `path` serves the messages.
std::vector<TrialTimingRecord> parse_trial_timing(std::string data, const std::string& path);

} // namespace penvora::recorder::dataio
