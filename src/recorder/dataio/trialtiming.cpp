/*
 * Turns pen rows into sampling figures, and trial timing records into table rows and back. The
 * rows of a trajectory pass one by one through a tally, in file order because each is judged by
 * the row and the sample before it; the summary is then drawn from the tally and put into words.
 * The tally counts whole ticks, and milliseconds appear only in the summary. In the table an
 * unknown time is an empty cell, and the times are read as seconds and turned back into ticks.
 */
#include "trialtiming.h"

#include "recorder/dataio/sessionfolder.h"

#include "penvora/clock.h"
#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"
#include "penvora/utils.h"

#include <algorithm>
#include <cmath>

namespace penvora::recorder::dataio {

namespace {

// With ticks of 0.0001 s this is 10; as a double it keeps fractions in a division, so 56 ticks
// give 5.6 ms.
constexpr double kTicksPerMs = static_cast<double>(Clock::ticks_per_second) / 1000.0;

// append_trial_timing adds its cells in exactly this order, so a change here needs the same change
// there. The parser finds columns by name and does not depend on the order.
const std::vector<std::string> kColumns = {"trial_id",     "target_id",    "target_shown",
                                           "sound_started", "lost_packets", "samples_without_time"};

// A table of a few rows per trial; a megabyte is thousands of trials.
constexpr std::uint64_t kMaxTimingFileSize = std::uint64_t(4) << 20;

// Times further than a day from the trial's start are not the recorder's.
constexpr double kMaxSeconds = 86400.0;

std::string plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A missing column and a blank cell both mean an unknown time, so a table without these columns
// still loads. The limit applies to the absolute value because a target may be shown before the
// trial starts; exactly 86400 s still passes.
std::optional<std::int64_t> parse_time(const CsvReader& reader, std::string_view column,
                                       const std::string& location)
{
    const std::optional<std::string_view> cell = reader.get(column);
    if (!cell || trim(*cell).empty())
        return std::nullopt;
    const std::optional<double> seconds = to_decimal(*cell);
    if (!seconds || std::fabs(*seconds) > kMaxSeconds)
        throw ValueError("Invalid value of " + std::string(column) + " in " + location +
                         ": expecting seconds from the trial's start, got \"" + shown_value(*cell) + "\"");
    // Rounded, not cut off: 0.0123 s may come out of the multiplication slightly under 123 and
    // must still give 123 ticks.
    return std::llround(*seconds * static_cast<double>(Clock::ticks_per_second));
}

std::uint64_t parse_count(const CsvReader& reader, std::string_view column, const std::string& location)
{
    const std::optional<std::string_view> cell = reader.get(column);
    if (!cell)
        return 0;
    const std::optional<std::int64_t> n = parse_int(column, *cell, location, true);
    // Refused before the cast below, which would turn -1 into 18446744073709551615.
    if (n && *n < 0)
        throw ValueError("Invalid parameter " + std::string(column) + " in " + location +
                         ": expecting a count, got \"" + shown_value(*cell) + "\"");
    return static_cast<std::uint64_t>(n.value_or(0));
}

} // namespace

// ---------------------------------------------------------------- summary

std::optional<double> TrajectoryTiming::rate_hz() const
{
    // Written as "not above 0" so that a negative median or a NaN also gives no rate, as does a
    // median of 0.
    if (!median_interval_ms || !(*median_interval_ms > 0))
        return std::nullopt;
    // A median of 5.6 ms gives 178.57, shown as 179 Hz.
    return 1000.0 / *median_interval_ms;
}

// Four rows at one position with pressures 300, 0, 0, 0 make three samples: the third row
// completes the lift and is skipped, while the fourth counts again because the row before its
// predecessor had no pressure.
void TimingTally::add(std::int64_t x, std::int64_t y, std::int64_t pressure, std::int64_t time_ticks)
{
    const Row row{x, y, pressure, time_ticks};
    // The second row of a pen lift repeats the first one's position: one sample.
    const bool lift_pair = last_ && last_follows_pen_down_ && last_->pressure == 0 && pressure == 0 &&
                           last_->x == x && last_->y == y;
    // Must be read from last_ before that is overwritten. Both are updated ahead of the return, so
    // a skipped row still serves as the previous row for the next call.
    last_follows_pen_down_ = last_ && last_->pressure > 0;
    last_ = row;
    if (lift_pair)
        return;

    ++samples_;
    if (last_sample_time_) {
        // Measured from the last counted sample, not the last row: after a lift the interval runs
        // from the first of its two rows.
        const std::int64_t interval = time_ticks - *last_sample_time_;
        intervals_.push_back(interval);
        if (interval == 0)
            ++repeats_;
        // The pen's state at the start of the interval decides. The step from the last pressed
        // sample to the lift counts, the pause in the air after it does not.
        if (last_sample_pen_down_ && (!largest_down_gap_ || interval > *largest_down_gap_))
            largest_down_gap_ = interval;
    }
    last_sample_time_ = time_ticks;
    last_sample_pen_down_ = pressure > 0;
}

// Leaves the tally unchanged, so it may be called midway and again after more rows. The lost
// packets and the samples without time stay absent, since the rows do not tell them.
TrajectoryTiming TimingTally::summary() const
{
    TrajectoryTiming t;
    t.samples = samples_;
    t.repeated_times = repeats_;
    if (largest_down_gap_)
        t.largest_on_tablet_gap_ms = static_cast<double>(*largest_down_gap_) / kTicksPerMs;
    if (!intervals_.empty()) {
        // A copy, because nth_element reorders its range and intervals_ must stay as collected.
        std::vector<std::int64_t> v = intervals_;
        const std::size_t mid = v.size() / 2;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
        double median = static_cast<double>(v[mid]);
        if (v.size() % 2 == 0) {
            // The elements before mid are unsorted but none exceeds v[mid], so the largest of them
            // is the lower middle value. For intervals of 50, 60, 70 and 80 ticks, v[mid] is 70
            // and this is 60; the median is 65 ticks, or 6.5 ms.
            const std::int64_t below = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
            median = (median + static_cast<double>(below)) / 2.0;
        }
        t.median_interval_ms = median / kTicksPerMs;
    }
    return t;
}

TrajectoryTiming trajectory_timing(const std::vector<TrajectoryPoint>& points)
{
    TimingTally tally;
    const double per_second = static_cast<double>(Clock::ticks_per_second);
    for (const TrajectoryPoint& p : points) {
        // Non-finite or absurd times (a hand-edited file) stay out of the
        // arithmetic as 0.
        const double ticks = std::isfinite(p.t) && std::fabs(p.t) < 1e12 ? p.t * per_second : 0.0;
        // The bounds keep llround within 64 bits: even 1e12 s is only 1e16 ticks. A value out of
        // bounds becomes 0 but its row still counts. Pressure is reduced to 1 or 0, as the tally
        // only asks whether it is above 0.
        tally.add(std::llround(std::isfinite(p.x) && std::fabs(p.x) < 1e15 ? p.x : 0.0),
                  std::llround(std::isfinite(p.y) && std::fabs(p.y) < 1e15 ? p.y : 0.0), p.z > 0 ? 1 : 0,
                  std::llround(ticks));
    }
    return tally.summary();
}

std::string format_trajectory_timing(const TrajectoryTiming& t)
{
    std::string s = plural(t.samples, "sample", "samples");
    if (t.median_interval_ms) {
        s += ", median interval " + format_fixed(*t.median_interval_ms, 1) + " ms";
        if (const std::optional<double> rate = t.rate_hz())
            s += " (" + format_fixed(*rate, 0) + " Hz)";
        else
            s += " (no rate: most samples share their time)";
    }
    s += ", " + plural(t.repeated_times, "repeated time", "repeated times");
    if (t.largest_on_tablet_gap_ms)
        s += ", largest on-tablet gap " + format_fixed(*t.largest_on_tablet_gap_ms, 1) + " ms";
    if (t.lost_packets)
        s += ", " + plural(*t.lost_packets, "lost packet", "lost packets");
    if (t.samples_without_time && *t.samples_without_time > 0)
        s += ", " + plural(*t.samples_without_time, "sample", "samples") + " timed at the poll";
    return s;
}

// ---------------------------------------------------------------- the table

void append_trial_timing(const std::string& results_path, const TrialTimingRecord& r)
{
    std::string header;
    CsvWriter(header).write_row(kColumns);
    std::string row;
    CsvWriter w(row);
    w.add_int(r.trial_id).add(r.target_id);
    // The empty cell holds the column's place; without it the sound's time would slide under
    // target_shown.
    if (r.target_shown_ticks)
        w.add(format_trajectory_time(*r.target_shown_ticks));
    else
        w.add_empty();
    if (r.sound_started_ticks)
        w.add(format_trajectory_time(*r.sound_started_ticks));
    else
        w.add_empty();
    w.add_int(static_cast<std::int64_t>(r.lost_packets)).add_int(static_cast<std::int64_t>(r.samples_without_time));
    w.end_row();
    append_or_create(join_path(results_path, trial_timing_filename), header, row);
}

// A bad cell throws, so the caller gets either all the rows or none.
std::vector<TrialTimingRecord> parse_trial_timing(std::string data, const std::string& path)
{
    CsvReader reader(std::move(data), path);
    validate_csv_format(path, reader, {"trial_id"});
    LoadBudget budget(path);
    std::vector<TrialTimingRecord> rows;
    while (reader.read_row()) {
        const std::string location = line_location(reader.line_num(), path);
        TrialTimingRecord r;
        // The dereference relies on parse_int never returning an empty optional when called
        // without the flag that parse_count passes.
        r.trial_id = *parse_int("trial_id", reader.get("trial_id").value_or(std::string_view()), location);
        r.target_id = std::string(reader.get("target_id").value_or(std::string_view()));
        r.target_shown_ticks = parse_time(reader, "target_shown", location);
        r.sound_started_ticks = parse_time(reader, "sound_started", location);
        r.lost_packets = parse_count(reader, "lost_packets", location);
        r.samples_without_time = parse_count(reader, "samples_without_time", location);
        budget.charge(LoadBudget::kEntryCost + sizeof r + r.target_id.size());
        rows.push_back(std::move(r));
    }
    return rows;
}

std::optional<std::vector<TrialTimingRecord>> load_trial_timing(const std::string& folder)
{
    // The existence test comes first so that a folder without the table gives an absent result and
    // not a read error.
    const std::string path = join_path(folder, trial_timing_filename);
    if (!path_exists(path))
        return std::nullopt;
    return parse_trial_timing(read_file_in_folder(folder, trial_timing_filename, kMaxTimingFileSize), path);
}

} // namespace penvora::recorder::dataio
