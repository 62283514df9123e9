#pragma once

// Loading coded results folders into the coded data model.

#include "encoder/datatypes.h"
#include "encoder/dataio/folderchange.h"

#include "penvora/csv.h"
#include "penvora/errors.h"

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace penvora::encoder::dataio {

// One row of "trials.csv" as loaded: column name -> typed cell. trial_id and
// sub_trial_num are whole numbers, response text (never absent),
// sound_file_length a number (0 for an empty cell), traj_file_name text or
// absent; every other column is typed as a whole (whole numbers, else
// decimals, else text; an empty cell absent).
using IndexRow = std::map<std::string, CellValue, std::less<>>;
// Decides whether an index row is loaded.
using TrialIndexFilter = std::function<bool(const IndexRow&)>;

// Loads coded results folders into a new dataset (subj_id absent), folder by
// folder in the given order, each folder's trials in index order.
//
// `dir_names` is one folder or a sequence of folders (the suite's
// one-or-many rule: a text is one folder, hence two overloads). Trial blocks
// are absent for one folder and 1, 2, ... for a sequence, unless `block_nums`
// gives one number per folder (ValueError when it has fewer entries than
// there are folders). Rows for which `trial_index_filter` is false are not
// loaded.
//
// The coder's joins are read from the folder's "characters.csv" (the only
// file that records them): a character that extends another counts with it,
// as in the coding window, so the response has one letter per character
// that extends nothing, and an extending character takes its base's letter.
// A trial with has_corrections 1 for which the table records no join gets
// the line "WARNING: trial #{} (sub-trial={}) has corrections but
// {characters.csv path} records no join for it".
//
// A folder without "trials.csv" contributes nothing. Problems of one trial
// (no strokes, a trajectory without samples, a stroke without samples, badly
// numbered characters, spaces without a neighbouring character, a response
// that does not match an "OK" trial's characters) are printed to `out` as
// ERROR/WARNING lines and loading goes on. Problems of file format end the
// load with ValueError naming the file and line; a trajectory file named by
// the index but missing fails with FileNotFoundError, one that is not a
// regular file or leads outside the folder through a link with IoError.
CodedDataset load_experiment(const std::string& dir_name,
                             const std::optional<std::vector<std::int64_t>>& block_nums = std::nullopt,
                             const TrialIndexFilter& trial_index_filter = {}, std::ostream& out = std::cout);
CodedDataset load_experiment(const std::vector<std::string>& dir_names,
                             const std::optional<std::vector<std::int64_t>>& block_nums = std::nullopt,
                             const TrialIndexFilter& trial_index_filter = {}, std::ostream& out = std::cout);

// Takes one loaded trial; the trial is the visitor's to keep or drop.
using TrialVisitor = std::function<void(CodedTrialPtr)>;
// Takes the failure of one trial (its index row and the error).
using TrialFailureHandler = std::function<void(const IndexRow&, const Error&)>;

// Loads the trials of one folder exactly as load_experiment does (same
// filter, same console lines, same order), but hands each trial to `visit`
// as soon as it is loaded instead of keeping it, so that a caller that
// measures and drops each trial holds one trial's samples at a time besides
// the folder's index and strokes table. `block` becomes every trial's block.
//
// Without `on_trial_failure` every failure ends the load as in
// load_experiment. With it, a failure of one trial's own files (its
// trajectory file missing, unreadable or malformed, a file name that is not
// plain, strokes of one character that are not consecutive) is handed to it
// and the next trial is loaded; failures of the folder's index or strokes
// table still end the load.
void visit_coded_trials(const std::string& dir_name, std::optional<std::int64_t> block,
                        const TrialIndexFilter& trial_index_filter, const TrialVisitor& visit,
                        std::ostream& out = std::cout, const TrialFailureHandler& on_trial_failure = {});

// ---------------------------------------------------------------- steps of a load

struct TrialsIndex {
    std::string path;          // folder + separator + "trials.csv"
    std::vector<IndexRow> rows; // file order
    std::vector<long> row_lines; // each row's line for messages: data row position + 1
};

// Step 1. Absent when the folder has no "trials.csv". ValueError for missing
// columns ("Invalid format for {path}: the file does not contain the field/s
// ..."), bad trial_id / sub_trial_num / sound_file_length cells ("line {} in
// trials.csv") or bytes that are not UTF-8; IoError when the file cannot be
// read or is too large (LoadBudget). Fields past the header are ignored with
// a WARNING line on `out`, as in every file of the folder.
std::optional<TrialsIndex> _load_trials_index(const std::string& dir_name, std::ostream& out = std::cout);

// Step 2. The strokes of every (trial_id, sub_trial_num), each list in file
// order. Empty without "strokes.csv". ValueError for a header without the
// strokes columns or a bad cell ("line {} in {path}").
class StrokesByTrial {
public:
    // New stroke objects, trajectories empty, for the strokes listed for
    // (trial_id, sub_trial_num), in file order (rows of one trial that lie
    // apart in the file included); absent when none is listed. Each call
    // makes objects of its own.
    std::optional<std::vector<StrokePtr>> strokes_of(std::int64_t trial_id, std::int64_t sub_trial_num) const;
    bool empty() const { return strokes_.empty(); }

    // Building, in file order; done() before the first look-up.
    void reserve(size_t n_strokes);
    void add(std::int64_t trial_id, std::int64_t sub_trial_num, std::int64_t stroke_num, std::int64_t char_num,
             bool on_paper);
    void done();

private:
    struct Listed {
        std::int64_t stroke_num, char_num;
        bool on_paper;
    };
    // Consecutive rows of one (trial, sub-trial); done() orders them by key,
    // keeping the file order among the runs of one key.
    struct Run {
        std::pair<std::int64_t, std::int64_t> key;
        size_t begin, end; // in strokes_
    };
    std::vector<Listed> strokes_;
    std::vector<Run> runs_;
};
StrokesByTrial _load_strokes_file(const std::string& dir_name, std::ostream& out = std::cout);

// The samples of a coded trajectory file: stroke_nums[i] is the stroke number
// of points[i]; file order.
struct TrajPoints {
    std::vector<std::int64_t> stroke_nums;
    std::vector<TrajectoryPoint> points;
};
// Step 5a. FileNotFoundError / IoError when the file cannot be read;
// ValueError for a missing column, a bad cell or bytes that are not UTF-8.
TrajPoints _load_traj_points(const std::string& path, std::ostream& out = std::cout);
// The same over the file's text; messages name reader.source_name().
TrajPoints _load_traj_points(CsvReader reader, std::ostream& out = std::cout);

// What the folder's "characters.csv" records of each character: the coder's
// joins (the extends column) are written nowhere else, and its char column
// is what the coder's response gave the character.
struct RecordedCharacter {
    long line = 0;              // in "characters.csv"
    std::string character;      // the char cell as written
    std::string extends_text;   // the extends cell as written
    std::optional<std::int64_t> extends; // absent when the cell is empty or not a whole number
};
struct RecordedCharacters {
    std::string path; // folder + separator + "characters.csv"
    // Keyed by (trial_id, sub_trial_num, char_num); a later row replaces an earlier one.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, RecordedCharacter> rows;
    // What could not be read, each naming the line and the file ("line 7 in
    // .../characters.csv: ..."), or the whole file when it cannot be read at
    // all; such rows are left out of `rows`.
    std::vector<std::string> problems;
};
// Absent when the folder has no "characters.csv". Never throws for the
// table's content: the table is the analysis output, and a damaged one must
// not stop a folder from loading; what is wrong goes to `problems`.
std::optional<RecordedCharacters> _load_recorded_characters(const std::string& dir_name);

// Sets the `extends` of a trial's characters from the joins recorded for it.
// A join that names no earlier character of the trial is not set; a line
// "WARNING: Invalid join in line {} in {}: character #{} of trial #{}
// (sub-trial={}) cannot extend character #{}; the join is ignored" says so.
void _set_recorded_joins(std::vector<Character>& characters, const RecordedCharacters& recorded,
                         std::int64_t trial_id, std::int64_t sub_trial_num, std::ostream& out = std::cout);

// Step 5: reads the file `traj_file_name` of the folder, which must lie
// inside it once links are followed (read_file_in_folder), and gives each
// stroke the samples of its number. Returns false (after the "No points"
// line) when the file has no samples; prints a WARNING for each stroke
// without samples.
bool _load_trajectory(const std::string& dir_name, const std::string& traj_file_name,
                      const std::vector<StrokePtr>& strokes, std::ostream& out = std::cout);

// Steps 1, 2 and 5, and the joins, over one view of the folder's files (folderchange.h):
// each file as the last made change left it. The functions above take
// their own view.
std::optional<TrialsIndex> load_trials_index(const CommittedFiles& files, std::ostream& out = std::cout);
StrokesByTrial load_strokes_file(const CommittedFiles& files, std::ostream& out = std::cout);
bool load_trajectory(const CommittedFiles& files, const std::string& traj_file_name,
                     const std::vector<StrokePtr>& strokes, std::ostream& out = std::cout);
std::optional<RecordedCharacters> load_recorded_characters(const CommittedFiles& files);

// The (trial_id, sub_trial_num) of every index row whose coding loads, in
// index order: its strokes rows exist, its trajectory file reads and has
// samples, and its characters can be built. Rows that fail any of these are
// left out (the resume rule of the coding session: a sub-trial whose save
// was cut is coded again); their console lines go to `out`. Fails, as
// load_experiment does, only when the index or the strokes table cannot be
// read.
std::vector<std::pair<std::int64_t, std::int64_t>> codings_that_load(const std::string& dir_name,
                                                                     std::ostream& out = std::cout);

} // namespace penvora::encoder::dataio
