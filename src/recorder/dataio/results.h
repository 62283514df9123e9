#pragma once

// The reader of a raw session folder, through which the encoder loads what
// the recorder recorded: a validity check of a folder and a loader of its
// trials index and trajectory files. It never writes anything.

#include "penvora/commonio.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace penvora::recorder::results {

// The columns every raw trials index must have, in alphabetical order.
extern const std::vector<std::string> trials_csv_columns;

// One recorded trial, not yet coded. Trials are shared objects (RawTrialPtr):
// the dataset's snapshots and the encoder refer to the same trial, and the
// editable model refers to its points, which nobody changes.
struct RawTrial {
    RawTrial(std::int64_t trial_id, std::string target_id, std::string stimulus,
             std::vector<TrajectoryPoint> traj_points, std::optional<std::string> time_in_session = {},
             std::optional<std::string> rc = {}, std::optional<std::string> source = {},
             std::optional<double> sound_file_length = {}, std::optional<std::string> traj_file_name = {},
             std::optional<std::string> time_in_day = {}, std::optional<std::string> date = {});

    std::int64_t trial_id;
    std::string target_id;
    std::string stimulus;
    std::vector<TrajectoryPoint> traj_points; // file order
    std::optional<std::string> time_in_session; // as written, such as 12.034
    std::optional<std::string> rc;              // absent for an empty cell
    std::optional<std::string> source;          // never set by the loader
    std::optional<double> sound_file_length;    // seconds; the loader gives 0 for an empty cell
    std::optional<std::string> traj_file_name;
    std::optional<std::string> time_in_day;
    std::optional<std::string> date;
    std::string response;   // empty at construction
    bool processed = false; // set by the encoder before use

    // The samples whose pressure is above 0, in order.
    std::vector<TrajectoryPoint> on_paper_points() const;
    // The stimulus without its space characters (tabs and line breaks stay).
    std::string stim_chars() const;
    size_t n_traj_points() const { return traj_points.size(); }
};

using RawTrialPtr = std::shared_ptr<RawTrial>;

// All loaded trials of one session.
class RawDataset {
public:
    explicit RawDataset(std::vector<RawTrialPtr> trials = {});

    std::optional<std::string> subj_id; // not set by the loader
    std::string source_path;            // the folder it was loaded from
    std::vector<std::int64_t> empty_trial_ids; // trials whose trajectory file held no samples

    // A snapshot of the list, in order (the trials themselves are shared).
    std::vector<RawTrialPtr> trials() const { return trials_; }
    void append(RawTrialPtr trial) { trials_.push_back(std::move(trial)); }
    size_t n_traj_points() const;

private:
    std::vector<RawTrialPtr> trials_;
};

// Absent when `dir_name` holds a "trials.csv" with every column of
// trials_csv_columns; otherwise the text to show: "Invalid directory (it
// contains no 'trials.csv' file )", the header check's "Invalid format for CSV
// file ..." message, or the system's reason when the file cannot be read.
// Data rows are not looked at.
std::optional<std::string> is_invalid_data_directory(const std::string& dir_name);

// A value of the trials index: absent (an empty rc cell, or a cell missing
// from a short row), a whole number (trial_id), a number (sound_file_length)
// or text (every other column, unchanged).
using IndexValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using IndexRow = std::map<std::string, IndexValue, std::less<>>;

// The rows of the folder's "trials.csv", every column by name, in file order;
// empty when the file does not exist. Undecodable bytes are dropped. Throws
// ValueError for missing columns (the check's message), a bad trial_id (the
// whole-number parser's message with the location "line {} in {}") or a
// sound_file_length that is not a number; IoError when the file cannot be read
// or is too large (LoadBudget).
std::vector<IndexRow> _load_trials_index(const std::string& dir_name);

// Loads the session: one trial per index row, in index order, with the
// points of its trajectory file. A trial whose file holds no samples is left
// out and its id listed in empty_trial_ids. A row without a traj_file_name
// cell (a short row) is left out with an ERROR line on standard output.
// Fails with the index errors above, the trajectory reader's errors (a missing
// file included), ValueError when traj_file_name is not a plain file name of
// the folder (is_plain_file_name: a path separator, a NUL, "." or ".."), or
// IoError when the file it names is not a regular file or leads outside the
// folder through a link; no partial dataset is returned. Fields past the
// header are ignored with a WARNING line (one per file).
RawDataset load_experiment(const std::string& dir_name);

} // namespace penvora::recorder::results
