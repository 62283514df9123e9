#pragma once

// The coded data model: what a coded results folder becomes in memory. Plain
// records; they validate nothing themselves (the loader in dataio establishes
// the invariants).
//
// Ownership. A trial owns its strokes through shared pointers, and a
// character's `strokes`, `pre_char_space` and `post_char_space` point at those
// same Stroke objects, so a point changed through one path is seen through the
// others (mirroring relies on it). Copying a CodedTrial or a Character copies
// handles, not points: the copy shares its strokes with the original; use
// CodedTrial::clone() for an independent trial. A CodedDataset holds its
// trials through shared pointers, so its snapshots copy the list, not the data.
//
// Units: positions in the tablet's output units (0..2000 across, y up),
// pressure as a level (above 0 means the pen touches), times in seconds from
// the trial's start.

#include "penvora/commonio.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace penvora::encoder {

// One cell of a trials index as the loader typed it: absent (empty cell), a
// whole number, a decimal number or text (UTF-8).
class CellValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string>;

    CellValue() = default;
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    CellValue(I value) : value_(static_cast<std::int64_t>(value))
    {
    }
    CellValue(double value) : value_(value) {}
    CellValue(std::string value) : value_(std::move(value)) {}
    CellValue(std::string_view value) : value_(std::string(value)) {}
    CellValue(const char* value) : value_(std::string(value)) {}

    bool is_absent() const { return std::holds_alternative<std::monostate>(value_); }
    bool is_int() const { return std::holds_alternative<std::int64_t>(value_); }
    bool is_double() const { return std::holds_alternative<double>(value_); }
    bool is_number() const { return is_int() || is_double(); }
    bool is_text() const { return std::holds_alternative<std::string>(value_); }

    // The stored value; std::bad_variant_access when it is of another kind.
    std::int64_t as_int() const { return std::get<std::int64_t>(value_); }
    double as_double() const { return std::get<double>(value_); }
    const std::string& as_text() const { return std::get<std::string>(value_); }
    // A whole or decimal number as a double; absent for text and absent cells.
    std::optional<double> to_number() const;

    // The value as it reads in text: the cell's text as read when a reader
    // kept it (the target id 007 beside the number 7); otherwise whole
    // numbers plainly (7), decimals in shortest round-trip form (12.5, 2.0),
    // text as it is, absent as "".
    std::string to_text() const;

    // A number typed from a file's cell, with the cell's text kept beside it
    // for to_text(): ids and codes such as 001 show and are written as typed.
    // Text and absent values ignore it (their text is their value).
    static CellValue read(CellValue typed, std::string text);
    const std::optional<std::string>& read_text() const { return read_text_; }

    const Storage& storage() const { return value_; }

    // Equal kinds compare their values; a whole and a decimal number compare
    // as numbers (7 == 7.0); absent equals only absent; text never equals a
    // number. The text as read does not take part (007 == 7).
    friend bool operator==(const CellValue& a, const CellValue& b);
    friend bool operator!=(const CellValue& a, const CellValue& b) { return !(a == b); }

private:
    Storage value_;
    std::optional<std::string> read_text_;
};

std::ostream& operator<<(std::ostream& out, const CellValue& value);

// One continuous piece of a trial's trajectory: on the paper, or the lifted
// pen's movement between two on-paper pieces (a space).
struct Stroke {
    std::int64_t stroke_num = 0; // 1, 2, ... in writing order within the trial
    std::int64_t char_num = 0;   // 0 when the stroke belongs to no character
    bool on_paper = false;
    std::vector<TrajectoryPoint> trajectory; // time order; may be empty

    Stroke() = default;
    Stroke(std::int64_t stroke_num_, std::int64_t char_num_, bool on_paper_,
           std::vector<TrajectoryPoint> trajectory_ = {})
        : stroke_num(stroke_num_), char_num(char_num_), on_paper(on_paper_), trajectory(std::move(trajectory_))
    {
    }

    size_t n_traj_points() const { return trajectory.size(); }
    // Last t minus first t, seconds; 0 without points.
    double duration() const;

    auto begin() { return trajectory.begin(); }
    auto end() { return trajectory.end(); }
    auto begin() const { return trajectory.begin(); }
    auto end() const { return trajectory.end(); }
};

using StrokePtr = std::shared_ptr<Stroke>;

// One written character as the coder grouped it. Its strokes are the trial's
// own Stroke objects (see Ownership above).
struct Character {
    std::int64_t char_num = 0;         // 1 for the first character of the trial
    std::vector<StrokePtr> strokes;    // writing order, above-paper strokes inside it included
    StrokePtr pre_char_space;          // null when absent
    StrokePtr post_char_space;         // null when absent
    std::optional<std::string> character; // one letter (UTF-8) of the response
    std::optional<std::int64_t> extends;  // char_num of the character this one continues

    explicit Character(std::int64_t char_num_, std::vector<StrokePtr> strokes_ = {})
        : char_num(char_num_), strokes(std::move(strokes_))
    {
    }
    Character(std::int64_t char_num_, std::vector<StrokePtr> strokes_, StrokePtr pre_char_space_,
              StrokePtr post_char_space_, std::optional<std::string> character_ = std::nullopt,
              std::optional<std::int64_t> extends_ = std::nullopt)
        : char_num(char_num_),
          strokes(std::move(strokes_)),
          pre_char_space(std::move(pre_char_space_)),
          post_char_space(std::move(post_char_space_)),
          character(std::move(character_)),
          extends(extends_)
    {
    }

    // t of the first point of the first stroke. ValueError when the character
    // has no strokes or its first stroke has no points.
    double t0() const;
    // t of the last point of the last stroke minus t0(), spaces around the
    // character excluded. ValueError as t0(), or when the last stroke has no points.
    double duration() const;
    // Duration of the space before / after the character; 0 when absent.
    double pre_char_delay() const { return pre_char_space ? pre_char_space->duration() : 0.0; }
    double post_char_delay() const { return post_char_space ? post_char_space->duration() : 0.0; }
};

// One coded trial or sub-trial.
struct CodedTrial {
    std::optional<std::int64_t> block; // set only when several folders are loaded together
    std::int64_t trial_id = 0;
    std::int64_t sub_trial_num = 1;
    CellValue target_id;
    CellValue stimulus; // the index's target column
    CellValue time_in_session;
    CellValue rc;
    std::string response;          // empty when none
    double sound_file_length = 0;  // seconds; 0 when no sound
    std::optional<std::string> traj_file_name; // without folder; absent for trials built in memory
    CellValue time_in_day;
    CellValue date;
    std::vector<Character> characters; // writing order
    std::vector<StrokePtr> strokes;    // all strokes in writing order, in characters or not

    // Set by callers only: mirror this trial when plotting (absent means false).
    bool mirror_x = false;
    bool mirror_y = false;
    // The plotter's writing-order verdict; absent until a plot sets it.
    std::optional<bool> correct_writing_order;

    CodedTrial(std::optional<std::int64_t> block_, std::int64_t trial_id_, std::int64_t sub_trial_num_,
               CellValue target_id_, CellValue stimulus_, CellValue time_in_session_, CellValue rc_,
               std::string response_, double sound_file_length_, std::optional<std::string> traj_file_name_,
               CellValue time_in_day_, CellValue date_, std::vector<Character> characters_,
               std::vector<StrokePtr> strokes_);

    // Total number of points of all strokes.
    size_t n_traj_points() const;
    // Copies of all points, stroke after stroke. Change points through the
    // strokes (or mirror_in_place), not through these copies.
    std::vector<TrajectoryPoint> traj_points() const;
    // Copies of the points with z > 0, whatever stroke holds them.
    std::vector<TrajectoryPoint> on_paper_points() const;
    // Copies of the points with z > 0 of on-paper strokes with char_num > 0:
    // a character's ink. Points of above-paper strokes are never ink, even
    // inside a character (a deleted stroke merged into the movement between
    // two of its strokes).
    std::vector<TrajectoryPoint> on_paper_char_points() const;

    // Negates x (when `x`) and/or y (when `y`) of every point of every stroke,
    // in place, so the characters see it too. Twice along an axis restores it.
    void mirror_in_place(bool x = false, bool y = false);

    // A deep copy: new Stroke objects with copied points, and characters that
    // point at the copy's strokes (a character's stroke that is not among the
    // trial's strokes is copied on its own).
    CodedTrial clone() const;
};

using CodedTrialPtr = std::shared_ptr<CodedTrial>;

// The coded trials of one folder, or of several folders loaded together.
class CodedDataset {
public:
    // Copies the given list of trials (the trials themselves are shared).
    explicit CodedDataset(std::vector<CodedTrialPtr> trials = {},
                          std::optional<std::string> subj_id = std::nullopt);

    // Snapshot of the trials in stored order; later changes to the dataset's
    // list do not affect it (the trial objects are the dataset's own).
    std::vector<CodedTrialPtr> trials() const { return _trials; }
    // Snapshot ordered by (block, trial_id), stable: sub-trials and trials with
    // equal keys keep their stored order. An absent block sorts before any number.
    std::vector<CodedTrialPtr> sorted_trials() const;
    size_t size() const { return _trials.size(); }
    bool empty() const { return _trials.empty(); }

    void append(CodedTrialPtr trial);
    void append(CodedTrial trial);
    // Sorts the stored list by trial_id alone (stable).
    void sort_trials();
    // Sum of the trials' points.
    size_t n_traj_points() const;

    std::optional<std::string> subj_id;

private:
    std::vector<CodedTrialPtr> _trials;
};

} // namespace penvora::encoder
