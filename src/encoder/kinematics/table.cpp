/*
 * Turns coded trials into CSV rows of movement measures, one row per stroke, character or trial
 * depending on the level. The constructor fixes the level's columns once, as descriptions and as
 * ids in the same order, and both the header and the rows follow that order. For each trial,
 * append_trial checks the samples, queues the runs its rows need, measures them in one batch, then
 * builds the rows. Results are matched to strokes by position alone, so the queueing pass and the
 * row pass must visit the same strokes in the same order. A value that cannot be computed becomes
 * an empty cell, distinct from a measured zero.
 */
#include "table.h"

#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/numbers.h"
#include "penvora/utils.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace penvora::encoder::kinematics {

namespace {

// Every column the table can have; each level takes some of them, in this order.
enum class Col {
    // MeasuresTable keeps these as ints in column_ids_ and write_row casts them back. A new entry
    // needs a case in column_info, which throws without one, and in write_row, where a missing
    // case would just leave the cell empty.
    session,
    trial_id,
    sub_trial_num,
    char_num,
    char_letter,
    stroke_num,
    on_paper,
    n_characters,
    n_strokes,
    n_samples,
    t0,
    latency,
    duration,
    on_paper_time,
    in_air_time,
    air_paper_ratio,
    path_length,
    mean_velocity,
    peak_velocity,
    n_velocity_peaks,
    niv,
    peak_acceleration,
    nj,
    pressure_mean,
    pressure_peak,
    air_pauses,
    air_pause_time,
    stops,
    stop_time,
};

// The order of the add calls is the order of the columns in the file. The table's descriptions and
// its ids come from separate calls to this function, so the result must depend on the level alone.
std::vector<Col> level_columns(Level level)
{
    std::vector<Col> cols;
    const auto add = [&](std::initializer_list<Col> more) {
        for (Col c : more)
            cols.push_back(c);
    };
    add({Col::session, Col::trial_id, Col::sub_trial_num});
    switch (level) {
    case Level::Stroke:
        add({Col::char_num, Col::stroke_num, Col::on_paper, Col::n_samples, Col::t0});
        break;
    case Level::Character:
        add({Col::char_num, Col::char_letter, Col::n_strokes, Col::n_samples, Col::t0});
        break;
    case Level::Trial:
        add({Col::n_characters, Col::n_strokes, Col::n_samples, Col::latency});
        break;
    }
    add({Col::duration, Col::on_paper_time, Col::in_air_time, Col::air_paper_ratio, Col::path_length,
         Col::mean_velocity, Col::peak_velocity, Col::n_velocity_peaks, Col::niv, Col::peak_acceleration});
    // Normalised jerk is defined for one run, with that run's own duration and length; Kinematics
    // keeps no jerk total, so the wider levels have no such column.
    if (level == Level::Stroke)
        add({Col::nj});
    add({Col::pressure_mean, Col::pressure_peak, Col::air_pauses, Col::air_pause_time, Col::stops, Col::stop_time});
    return cols;
}

// What a unit's kinematic columns are taken over, in the formulas' words.
const char* runs_words(Level level)
{
    switch (level) {
    case Level::Stroke:
        return "the stroke's own samples (on or above the paper)";
    case Level::Character:
        return "each on-paper stroke of the character";
    case Level::Trial:
        break;
    }
    return "each on-paper stroke of the trial's characters";
}

// Gives the name, unit and description of a column and, where a fourth value is present, the
// number of decimals that write_row prints. The wording depends on the level because the same
// column is taken over one stroke or over several.
ColumnInfo column_info(Col col, Level level)
{
    const bool stroke = level == Level::Stroke;
    const std::string over = runs_words(level);
    const std::string span = stroke ? "the stroke" : level == Level::Character ? "the character" : "the trial";
    const std::string grid = " (resampled, filtered, central differences)";
    switch (col) {
    case Col::session:
        return {"session", "", "the coded results folder, named as its PDF is named (folders of the same name get "
                               "their parent folders' names too)"};
    case Col::trial_id:
        return {"trial_id", "", "trial_id of the folder's trials.csv"};
    case Col::sub_trial_num:
        return {"sub_trial_num", "", "sub_trial_num of the folder's trials.csv"};
    case Col::char_num:
        return {"char_num", "", stroke ? "the stroke's character number; 0 for a stroke in no character (the space "
                                         "between characters, or a stroke the coder deleted)"
                                       : "the character's number in its trial, from 1"};
    case Col::char_letter:
        return {"char", "", "the letter of the response that the character stands for; empty when the response's "
                            "length does not match the characters"};
    case Col::stroke_num:
        return {"stroke_num", "", "the stroke's number in its trial, as in strokes.csv"};
    case Col::on_paper:
        return {"on_paper", "", "1 for a stroke drawn on the paper, 0 for a movement above it"};
    case Col::n_characters:
        return {"n_characters", "count", "number of characters the coder made"};
    case Col::n_strokes:
        return {"n_strokes", "count", "number of on-paper strokes with samples in " + span +
                                          (level == Level::Trial ? "'s characters" : "")};
    case Col::n_samples:
        return {"n_samples", "count", "number of pen samples measured: " +
                                          std::string(stroke ? "the stroke's" : "those of the on-paper strokes")};
    case Col::t0:
        return {"t0", "s", stroke ? "time of the stroke's first sample, from the trial's start"
                                  : "time of the character's first on-paper sample, from the trial's start",
                3};
    case Col::latency:
        return {"latency", "s", "time of the first on-paper sample of the trial's characters, from the trial's "
                                "start (t = 0); empty when negative",
                3};
    case Col::duration:
        return {"duration", "s", stroke ? "t(last sample) - t(first sample)"
                                        : "t(last on-paper sample) - t(first on-paper sample) of " + span,
                3};
    case Col::on_paper_time:
        return {"on_paper_time", "s", stroke ? "duration for an on-paper stroke, 0 otherwise"
                                             : "sum of the durations of the on-paper strokes",
                3};
    case Col::in_air_time:
        return {"in_air_time", "s", stroke ? "duration for a stroke above the paper, 0 otherwise"
                                           : "sum of the gaps t(first sample of an on-paper stroke) - t(last sample "
                                             "of the on-paper stroke before it): duration - on_paper_time",
                3};
    case Col::air_paper_ratio:
        return {"air_paper_ratio", "1", "in_air_time / on_paper_time; empty when on_paper_time is 0", 4};
    case Col::path_length:
        return {"path_length", "tablet units",
                "L = sum over " + over + " of the lengths sum |p(k) - p(k-1)| along the filtered grid", 2};
    case Col::mean_velocity:
        return {"mean_velocity", "tablet units/s",
                stroke ? "path_length / duration" : "path_length / on_paper_time", 2};
    case Col::peak_velocity:
        return {"peak_velocity", "tablet units/s",
                "largest speed |v| = sqrt(x'^2 + y'^2) over " + over + grid, 2};
    case Col::n_velocity_peaks:
        return {"n_velocity_peaks", "count", "number of speed maxima inside " + over +
                                                 ", each counted once the speed has fallen back from it by more "
                                                 "than the inversion threshold (the stroke's ends never count)"};
    case Col::niv:
        return {"niv", "count", "number of inversions in velocity: speed maxima and minima inside " + over +
                                    ", counted as for n_velocity_peaks (a fluent stroke has 1)"};
    case Col::peak_acceleration:
        return {"peak_acceleration", "tablet units/s^2",
                "largest |a| = sqrt(x''^2 + y''^2) over " + over + grid, 1};
    case Col::nj:
        return {"nj", "1", "normalised jerk sqrt(1/2 * integral of (x'''^2 + y'''^2) dt * T^5 / L^2) with T the "
                           "duration and L the path_length (trapezoid rule on the grid); sqrt(360) = 18.97 for a "
                           "minimum-jerk stroke; empty when L is 0",
                3};
    case Col::pressure_mean:
        return {"pressure_mean", "pressure level", "mean pressure over the samples of " +
                                                       std::string(stroke ? "an on-paper stroke" : "the on-paper strokes"),
                3};
    case Col::pressure_peak:
        return {"pressure_peak", "pressure level", "largest pressure over the same samples"};
    case Col::air_pauses:
        return {"air_pauses", "count", stroke ? "1 for a stroke above the paper lasting at least the pause "
                                                "threshold, otherwise 0"
                                              : "number of in-air gaps (as in in_air_time) lasting at least the "
                                                "pause threshold"};
    case Col::air_pause_time:
        return {"air_pause_time", "s", "total time of those pauses", 3};
    case Col::stops:
        return {"stops", "count", "number of on-paper stops: stretches of the grid where the speed is at most the "
                                  "stop speed, joined when less than the stop merge time apart, not touching a "
                                  "stroke's start or end, lasting at least the stop time (each grid point counts "
                                  "for one grid step)"};
    case Col::stop_time:
        return {"stop_time", "s", "total time of those stops", 3};
    }
    // Reached only by a value without a case above. The constructor describes all of its level's
    // columns, so a forgotten case fails when the table is made, before a row is written.
    throw ProgramError("column_info: unknown column");
}

// One cell of a row before it is written.
struct Cell {
    // `kind` says which of the other members holds the value. Text is a view, so the string behind
    // it must outlive the cell; write_row uses each cell at once, while the session name and the
    // trial are still alive.
    enum Kind { Empty, Whole, Real, Text } kind = Empty;
    double real = 0;
    std::int64_t whole = 0;
    std::string_view text;

    static Cell of(double v) { return {Real, v, 0, {}}; }
    static Cell of_int(std::int64_t v) { return {Whole, 0, v, {}}; }
    static Cell of_text(std::string_view v) { return {Text, 0, 0, v}; }
};

// The values of one unit (a stroke, a character or a trial).
struct UnitValues {
    // An unset optional means the value could not be computed and gives an empty cell; a set zero
    // is written as 0.
    std::optional<double> t0, duration, on_paper_time, in_air_time, path_length, mean_velocity, peak_velocity,
        peak_acceleration, nj, pressure_mean, pressure_peak, air_pause_time, stop_time;
    std::optional<std::int64_t> n_velocity_peaks, niv, air_pauses, stops;
    // Plain counts, because 0 is a true answer for a unit without samples.
    std::int64_t n_samples = 0;
    std::int64_t n_strokes = 0;
};

// Turns an optional into a cell: integer types become Whole and the others Real, so counts are
// written without decimals. The choice is made at compile time from T.
template <typename T>
Cell opt(const std::optional<T>& v)
{
    if (!v)
        return {};
    if constexpr (std::is_integral_v<T>)
        return Cell::of_int(*v);
    else
        return Cell::of(*v);
}

// Kinematics summed or maximised over the measured runs of a unit.
struct Kinematics {
    // The two flags treat unmeasured runs differently. A run that is too short is passed over and
    // the others still count, while one run that is too long empties the kinematics of the whole
    // unit, since a total without it would be far too small.
    bool any = false;       // at least one run measured
    bool complete = true;   // no run was too long to measure
    double length = 0, peak_speed = 0, peak_acc = 0, stop_time = 0;
    std::int64_t peaks = 0, inversions = 0, stops = 0;

    void add(const RunResult& r)
    {
        // Tested before the return below, because a run that is too long is also not measured and
        // would otherwise leave `complete` true.
        if (r.too_long)
            complete = false;
        if (!r.measured)
            return;
        any = true;
        // Lengths, counts and stop times add up, while peaks take the largest. Two strokes of 300
        // and 200 units with peak speeds of 900 and 700 give a length of 500 and a peak of 900.
        length += r.path_length;
        peak_speed = std::max(peak_speed, r.peak_speed);
        peak_acc = std::max(peak_acc, r.peak_acceleration);
        peaks += r.n_speed_peaks;
        inversions += r.n_inversions;
        stops += r.n_stops;
        stop_time += r.stop_time;
    }

    // Sets the kinematic values of `u`; `moving_time` is the time the
    // measured strokes took together.
    void fill(UnitValues& u, double moving_time, bool with_stops) const
    {
        if (!any || !complete)
            return;
        u.path_length = length;
        // With no time to divide by, the mean velocity stays unset while the other values are
        // still given. A length of 500 units in 0.25 s gives 2000 units/s.
        if (moving_time > 0)
            u.mean_velocity = length / moving_time;
        u.peak_velocity = peak_speed;
        u.peak_acceleration = peak_acc;
        u.n_velocity_peaks = peaks;
        u.niv = inversions;
        // Stops are not looked for in movements above the paper, so their zero counts would
        // wrongly read as a finding; the cells stay empty instead.
        if (with_stops) {
            u.stops = stops;
            u.stop_time = stop_time;
        }
    }
};

// Adds the samples to running totals, so one set of totals can cover several strokes; the caller
// starts them at zero. Pressures 10 and 30 from one stroke and 20 from the next give sum 60, peak
// 30 and count 3.
void pressure(const std::vector<TrajectoryPoint>& samples, double& sum, double& peak, std::int64_t& count)
{
    for (const auto& p : samples) {
        sum += p.z;
        // The first sample sets the peak, so the caller's starting value never takes part in the
        // comparison.
        peak = count == 0 ? p.z : std::max(peak, p.z);
        ++count;
    }
}

std::string trial_name(const CodedTrial& trial)
{
    return "trial #" + std::to_string(trial.trial_id) + " (sub-trial " + std::to_string(trial.sub_trial_num) + ")";
}

// The trial's samples, stroke after stroke, must be finite and in time order.
void check_samples(const CodedTrial& trial)
{
    // Starting at minus infinity accepts any first time, also a negative one. The last time
    // carries over from stroke to stroke, so a stroke may not begin before the previous samples
    // end; equal times pass.
    double last_t = -INFINITY;
    for (const auto& stroke : trial.strokes) {
        for (const auto& p : stroke->trajectory) {
            // Must come before the time test: a comparison with NaN is false, so a NaN time would
            // pass as being in order.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.t))
                throw ValueError("Invalid data in " + trial_name(trial) + ": stroke #" +
                                 std::to_string(stroke->stroke_num) + " has a sample that is not a finite number");
            if (p.t < last_t)
                throw ValueError("Invalid data in " + trial_name(trial) + ": the time goes back from " +
                                 format_double(last_t) + " s to " + format_double(p.t) + " s in stroke #" +
                                 std::to_string(stroke->stroke_num));
            last_t = p.t;
        }
    }
}

} // namespace

const char* level_name(Level level)
{
    switch (level) {
    case Level::Stroke:
        return "stroke";
    case Level::Character:
        return "character";
    case Level::Trial:
        break;
    }
    return "trial";
}

// Compares with level_name, so the spelling is kept in one place. The match is exact, including
// case, and any other name gives nullopt. A new level must also be added to the list in the loop.
std::optional<Level> level_from_name(std::string_view name)
{
    for (Level level : {Level::Stroke, Level::Character, Level::Trial})
        if (name == level_name(level))
            return level;
    return std::nullopt;
}

std::vector<ColumnInfo> table_columns(Level level)
{
    std::vector<ColumnInfo> out;
    for (Col col : level_columns(level))
        out.push_back(column_info(col, level));
    return out;
}

// columns_ and column_ids_ run in parallel: index i is the same column in both, and write_row
// relies on this when it takes the value from the id and the decimals from the description.
MeasuresTable::MeasuresTable(Level level, const Parameters& parameters)
    : level_(level), measurer_(parameters), columns_(table_columns(level))
{
    for (Col c : level_columns(level))
        column_ids_.push_back(static_cast<int>(c));
}

// Returns the header row as text of its own; append_trial does not write it, so the caller has to
// place it before the rows.
std::string MeasuresTable::header() const
{
    std::string out;
    CsvWriter writer(out);
    for (const auto& c : columns_)
        writer.add(c.name);
    writer.end_row();
    return out;
}

// Appends the trial's rows to `rows` and returns how many there are; warnings go to `out`. Bad
// samples throw from check_samples before anything is appended.
size_t MeasuresTable::append_trial(const CodedTrial& trial, std::string_view session, std::string& rows,
                                   std::ostream& out)
{
    check_samples(trial);
    const Parameters& p = measurer_.parameters();
    // Sample times are in seconds, so the threshold is converted once: 250 ms becomes 0.25.
    const double pause = p.pause_ms / 1000;

    auto warn_too_long = [&](const Stroke& s, const RunResult& r) {
        if (r.too_long)
            out << "WARNING: stroke #" << s.stroke_num << " of " << trial_name(trial) << " lasts "
                << format_fixed(r.duration, 3) << " s, too long to resample at " << format_double(p.rate)
                << " Hz; its kinematics are left empty\n";
    };

    // Every run the rows need, measured before the rows are made, in the
    // order the rows take them (the measurer filters them two at a time).
    const auto measured = [](const Stroke* s) { return s->on_paper && !s->trajectory.empty(); };
    // The queue is a member and is emptied for each trial. It holds pointers into the
    // trajectories, not copies, so the trial's samples must stay in place until measure has
    // returned.
    runs_.clear();
    auto add_run = [&](const Stroke& s, bool stops) {
        runs_.push_back({s.trajectory.data(), s.trajectory.size(), stops});
    };
    switch (level_) {
    case Level::Stroke:
        // Strokes above the paper are queued too, as they have rows of their own, but without the
        // search for stops. Empty strokes are left out here and use no result in stroke_unit.
        for (const auto& s : trial.strokes)
            if (!s->trajectory.empty())
                add_run(*s, s->on_paper);
        break;
    case Level::Character:
        // Goes through the characters' own stroke lists, as the row pass does, and not through
        // trial.strokes, whose order could pair results with the wrong strokes.
        for (const auto& c : trial.characters)
            for (const auto& s : c.strokes)
                if (measured(s.get()))
                    add_run(*s, true);
        break;
    case Level::Trial:
        // Strokes with character number 0 belong to no character and are left out. The row pass
        // for this level repeats the same test.
        for (const auto& s : trial.strokes)
            if (s->char_num > 0 && measured(s.get()))
                add_run(*s, true);
        break;
    }
    measurer_.measure(runs_, results_);
    // Index of the next unused result. It moves on by one for each queued run, so a unit must be
    // computed exactly once and in queue order.
    size_t next_run = 0;

    // A character or a trial: its on-paper strokes with samples, in order.
    auto unit_of = [&](const std::vector<const Stroke*>& strokes) {
        UnitValues u;
        Kinematics k;
        double on_paper = 0, in_air = 0, pressure_sum = 0, pressure_peak = 0, pause_time = 0;
        std::int64_t pressure_count = 0, pauses = 0;
        const Stroke* previous = nullptr;
        for (const Stroke* s : strokes) {
            // The same test as when queueing, so a skipped stroke does not use up a result.
            if (!measured(s))
                continue;
            const auto& samples = s->trajectory;
            // The gap runs from the last on-paper sample to the next one, whatever lies between.
            // Strokes at 0.00-0.30 s and 0.70-1.00 s give a gap of 0.40 s: in-air time 0.40,
            // on-paper time 0.60, duration 1.00, and one pause at the 0.25 s threshold.
            if (previous) {
                const double gap = samples.front().t - previous->trajectory.back().t;
                in_air += gap;
                if (gap >= pause) {
                    ++pauses;
                    pause_time += gap;
                }
            } else {
                u.t0 = samples.front().t;
            }
            previous = s;
            ++u.n_strokes;
            u.n_samples += static_cast<std::int64_t>(samples.size());
            const RunResult& r = results_[next_run++];
            warn_too_long(*s, r);
            // Added whether or not the run was measured, so the time columns stay filled when the
            // kinematic ones are empty.
            on_paper += r.duration;
            k.add(r);
            pressure(samples, pressure_sum, pressure_peak, pressure_count);
        }
        // Without on-paper samples the unit still gets its row, with zero counts and its other
        // measures empty. Past this point t0 is set and pressure_count is at least 1, so the lines
        // below can use both.
        if (!previous)
            return u;
        u.duration = previous->trajectory.back().t - *u.t0;
        u.on_paper_time = on_paper;
        u.in_air_time = in_air;
        k.fill(u, on_paper, true);
        u.pressure_mean = pressure_sum / static_cast<double>(pressure_count);
        u.pressure_peak = pressure_peak;
        u.air_pauses = pauses;
        u.air_pause_time = pause_time;
        return u;
    };

    auto stroke_unit = [&](const Stroke& s) {
        UnitValues u;
        const auto& samples = s.trajectory;
        u.n_samples = static_cast<std::int64_t>(samples.size());
        // Returns before taking a result, because an empty stroke was not queued.
        if (samples.empty())
            return u;
        const RunResult& r = results_[next_run++];
        warn_too_long(s, r);
        u.t0 = samples.front().t;
        u.duration = r.duration;
        // The whole duration goes to one of the two times and the other is 0. The air/paper ratio
        // is therefore 0 for an on-paper stroke that lasts some time, and empty for a movement
        // above the paper.
        u.on_paper_time = s.on_paper ? r.duration : 0.0;
        u.in_air_time = s.on_paper ? 0.0 : r.duration;
        // A sum over a single run, so that a stroke follows the same rules for empty values as a
        // character or a trial.
        Kinematics k;
        k.add(r);
        k.fill(u, r.duration, s.on_paper);
        if (k.any && k.complete) {
            const double nj = normalised_jerk(r);
            // A negative value is the signal for "not computable" and must not reach the table as
            // a number.
            if (nj >= 0)
                u.nj = nj;
        }
        if (s.on_paper) {
            double sum = 0, peak = 0;
            std::int64_t count = 0;
            pressure(samples, sum, peak, count);
            u.pressure_mean = sum / static_cast<double>(count);
            u.pressure_peak = peak;
            u.air_pauses = 0;
            u.air_pause_time = 0.0;
        } else {
            // A movement above the paper is a pause as a whole or not at all, and one lasting
            // exactly the threshold counts. Its pressure values stay unset.
            const bool is_pause = r.duration >= pause;
            u.air_pauses = is_pause ? 1 : 0;
            u.air_pause_time = is_pause ? r.duration : 0.0;
        }
        return u;
    };

    CsvWriter writer(rows);
    auto write_row = [&](const UnitValues& u, const Stroke* stroke, const Character* character) {
        for (size_t i = 0; i < column_ids_.size(); ++i) {
            Cell c;
            switch (static_cast<Col>(column_ids_[i])) {
            case Col::session: c = Cell::of_text(session); break;
            case Col::trial_id: c = Cell::of_int(trial.trial_id); break;
            case Col::sub_trial_num: c = Cell::of_int(trial.sub_trial_num); break;
            // Either `stroke` or `character` is null, and for a trial both are. The pointers are
            // used without a check in the cases below because level_columns gives each column only
            // to levels whose rows pass the pointer it needs.
            case Col::char_num: c = Cell::of_int(stroke ? stroke->char_num : character->char_num); break;
            case Col::char_letter:
                if (character->character)
                    c = Cell::of_text(*character->character);
                break;
            case Col::stroke_num: c = Cell::of_int(stroke->stroke_num); break;
            case Col::on_paper: c = Cell::of_int(stroke->on_paper ? 1 : 0); break;
            case Col::n_characters: c = Cell::of_int(static_cast<std::int64_t>(trial.characters.size())); break;
            case Col::n_strokes: c = Cell::of_int(u.n_strokes); break;
            case Col::n_samples: c = Cell::of_int(u.n_samples); break;
            case Col::t0: c = opt(u.t0); break;
            case Col::latency:
                // Only the latency is blanked when negative; the t0 column of strokes and
                // characters keeps a negative time.
                if (u.t0 && *u.t0 >= 0)
                    c = Cell::of(*u.t0);
                break;
            case Col::duration: c = opt(u.duration); break;
            case Col::on_paper_time: c = opt(u.on_paper_time); break;
            case Col::in_air_time: c = opt(u.in_air_time); break;
            case Col::air_paper_ratio:
                // The two times are set together, so in_air_time needs no test of its own. Strokes
                // of a single sample can make the on-paper time 0, which leaves the cell empty.
                // With 0.40 s in air and 0.60 s on paper the cell reads 0.6667.
                if (u.on_paper_time && *u.on_paper_time > 0)
                    c = Cell::of(*u.in_air_time / *u.on_paper_time);
                break;
            case Col::path_length: c = opt(u.path_length); break;
            case Col::mean_velocity: c = opt(u.mean_velocity); break;
            case Col::peak_velocity: c = opt(u.peak_velocity); break;
            case Col::n_velocity_peaks: c = opt(u.n_velocity_peaks); break;
            case Col::niv: c = opt(u.niv); break;
            case Col::peak_acceleration: c = opt(u.peak_acceleration); break;
            case Col::nj: c = opt(u.nj); break;
            case Col::pressure_mean: c = opt(u.pressure_mean); break;
            case Col::pressure_peak: c = opt(u.pressure_peak); break;
            case Col::air_pauses: c = opt(u.air_pauses); break;
            case Col::air_pause_time: c = opt(u.air_pause_time); break;
            case Col::stops: c = opt(u.stops); break;
            case Col::stop_time: c = opt(u.stop_time); break;
            }
            switch (c.kind) {
            case Cell::Empty: writer.add_empty(); break;
            case Cell::Whole: writer.add_int(c.whole); break;
            case Cell::Text: writer.add(c.text); break;
            case Cell::Real:
                // A negative number of decimals means that the column has no fixed precision.
                if (columns_[i].decimals >= 0)
                    writer.add_fixed(c.real, columns_[i].decimals);
                else
                    writer.add_double(c.real);
                break;
            }
        }
        writer.end_row();
    };

    size_t n_rows = 0;
    switch (level_) {
    case Level::Stroke:
        // Each stroke gets a row, even one without samples, so the rows match the trial's strokes
        // one to one.
        for (const auto& s : trial.strokes) {
            write_row(stroke_unit(*s), s.get(), nullptr);
            ++n_rows;
        }
        break;
    case Level::Character:
        for (const auto& c : trial.characters) {
            // unit_of takes plain pointers so that it can serve characters and trials alike; the
            // strokes stay owned by the trial.
            std::vector<const Stroke*> strokes;
            for (const auto& s : c.strokes)
                strokes.push_back(s.get());
            write_row(unit_of(strokes), nullptr, &c);
            ++n_rows;
        }
        break;
    case Level::Trial: {
        std::vector<const Stroke*> strokes;
        for (const auto& s : trial.strokes)
            if (s->char_num > 0)
                strokes.push_back(s.get());
        // Kept in a variable because the warning and the row both need it, and a second call would
        // read past this trial's results.
        const UnitValues u = unit_of(strokes);
        if (u.t0 && *u.t0 < 0)
            out << "WARNING: negative latency in " << trial_name(trial) << "; left empty\n";
        // A trial gives one row even when it has no characters or no on-paper samples.
        write_row(u, nullptr, nullptr);
        ++n_rows;
        break;
    }
    }
    return n_rows;
}

} // namespace penvora::encoder::kinematics
