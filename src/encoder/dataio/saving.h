#pragma once

// Saving coded sub-trials into a coded results folder and removing them
// again, and the maintenance functions that rebuild its strokes table.
//
// A save or a deletion is one change of the folder (folderchange.h): its new
// files are written beside their targets first, then put in place together,
// and only then are files it no longer names deleted. Whenever the process
// stops, the folder loads with each sub-trial either its old coding or its
// new one; a failure before the change is made leaves the folder as it was.
// The caller holds the folder's lock (penvora/folderlock.h) or otherwise
// knows that nobody else writes there.
//
// Console lines (ERROR, WARNING) go to the given stream, standard output by
// default.

#include "encoder/datatypes.h"
#include "encoder/manip/uimodel.h"
#include "recorder/dataio/results.h"

#include "penvora/csv.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvora::encoder::dataio {

using recorder::results::RawTrial;

// ---------------------------------------------------------------- saving

// What saving a sub-trial replaces besides its own earlier coding.
enum class Replaces {
    SubTrial,   // only the sub-trial's earlier coding
    WholeTrial, // every sub-trial of the trial (a trial coded again from its first sub-trial)
};

// Saves one coded sub-trial of `raw_trial` into the folder `out_dir` (which
// must exist):
//   1. the trajectory file name (create_traj_file_name);
//   2. has_corrections: whether any character extends another;
//   3. the strokes' character numbers: each character's strokes take its
//      number, except a leading or trailing above-paper stroke, which gets 0
//      (the spaces between characters). The caller's strokes keep these
//      numbers after the save;
//   4. the new trajectory file, index row, strokes rows and characters rows
//      are computed, and the three tables are read and checked;
//   5. one change of the folder writes the trajectory file and the tables
//      without the earlier coding of the sub-trial (or, with
//      Replaces::WholeTrial, of the whole trial) and with the new rows at
//      their ends, then deletes trajectory files that the earlier coding
//      named and the new one does not.
// `characters` are the coder's characters in writing order; `trial_rc` is
// "OK", "empty" or the coder's error code; `response` is empty when none.
// A completed save leaves one index row, one run of strokes rows, one run
// of characters rows (when it has characters) and one trajectory file for
// the sub-trial, its rows at the end of each table.
//
// Failures leave the folder as it was: ValueError when the characters cannot
// be measured (strokes of one character that are not consecutive) or a table
// cannot be read back; IoError when a file cannot be read or written, whose
// message begins "Saving trial #{id} (sub-trial {n}) failed: ", names the
// file and the system's reason and says that the earlier coding is intact.
// ChangeNotInPlaceError (an IoError) when the save is made but some of its
// files could not be put in place: readers see it, and the next change
// finishes it. ProgramError, before anything is written, for a null
// character or stroke.
void save_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                const manip::UiCharacterList& characters, std::int64_t sub_trial_num, const std::string& out_dir,
                std::ostream& out = std::cout, Replaces replaces = Replaces::SubTrial);

// Removes a coded trial from the folder: its rows of "trials.csv",
// "strokes.csv" and "characters.csv" (tables that do not exist are passed
// over) and the trajectory files its index rows name, as one change. Only
// the given sub-trial when `sub_trial_num` is set, every sub-trial
// otherwise. A trial that is not in the folder changes nothing.
//
// Only plain file names of the folder are deleted: a traj_file_name holding a
// path separator, or "." or "..", or naming a table, is never opened nor
// deleted, whatever the index says; it is reported as an ERROR line on `out`
// and the rest goes on. Fails (IoError, ValueError) as traj_filenames and
// remove_trial_from_index_file do, with the folder as it was; IoError
// messages begin "Deleting the coding of trial #{id} failed: ".
void delete_trial(const std::string& dir_name, std::int64_t trial_id,
                  std::optional<std::int64_t> sub_trial_num = std::nullopt, std::ostream& out = std::cout);

// Replaces the index row of one sub-trial, as one change: what
// delete_trial(dir_name, trial_id, sub_trial_num) removes, removed, and the
// row appended to "trials.csv" (created with its header when missing or
// empty). `trial_start_time` goes to the
// time_in_session column; texts are written as given, absent ones empty;
// sound_file_length is written "0" when absent or 0, otherwise in shortest
// double form (1.57, 2.0); has_corrections as 1 or 0.
void append_to_trial_index(const std::string& dir_name, std::int64_t trial_id, std::int64_t sub_trial_num,
                           std::string_view target_id, std::string_view target, std::string_view response,
                           const std::optional<std::string>& trial_start_time, const std::optional<std::string>& rc,
                           std::optional<double> sound_file_length, std::string_view traj_file_name,
                           const std::optional<std::string>& time_in_day, const std::optional<std::string>& date,
                           bool has_corrections, std::ostream& out = std::cout);

// Removes the rows of one trial (all its sub-trials, or the one given) from a
// table with the columns trial_id and sub_trial_num ("trials.csv",
// "strokes.csv", "characters.csv"). A missing file is left missing.
//
// Every row is read and checked before anything is written: ValueError
// (naming the file and line) for a header without the two columns, a
// trial_id or sub_trial_num that is not a whole number, a row with more
// non-empty fields than the header, or bytes that are not UTF-8; the file is
// then unchanged. When rows are removed the file is rewritten whole through
// the checked write path: the same header, the other rows in their order
// with their field texts, short rows padded with empty fields, the
// platform's line ends. A file without matching rows is left byte for byte
// as it was. IoError when the file cannot be read or replaced.
void remove_trial_from_index_file(const std::string& filename, std::int64_t trial_id,
                                  std::optional<std::int64_t> sub_trial_num = std::nullopt);

// The table `filename` without the rows of the trial (sub-trial), checked as
// remove_trial_from_index_file checks it: `removed` tells whether any row
// goes, and `text` is then the new table, otherwise the file's own text.
// Absent when the file does not exist.
struct TableWithout {
    bool removed = false;
    std::string text;
};
std::optional<TableWithout> _table_without(const std::string& filename, std::int64_t trial_id,
                                           std::optional<std::int64_t> sub_trial_num = std::nullopt);

// The path of a sub-trial's coded trajectory file: out_dir, "/" (on every
// platform) and "trajectory_trial_{trial_id}_target_{target_id}.csv" for
// sub-trial 1, "trajectory_trial_{trial_id}_{sub}_target_{target_id}.csv"
// otherwise, target_id being trial.target_id. Characters of the target id
// that would make the name reach outside the folder ('/', '\\', NUL, and ':'
// on Windows) are written '_'.
std::string create_traj_file_name(const std::string& out_dir, std::int64_t sub_trial_num, const RawTrial& trial,
                                  std::int64_t trial_id);

// Writes a coded trajectory file whole (replacing any file of that name) and
// returns `filename`: the header char_num, stroke, pen_down, x, y, pressure,
// time, then for each stroke (numbered 1, 2, ... by position; a stroke
// without points writes no row but takes its number) one row per point:
// pressure clamped at 0 (written "0"), time with three decimals.
// ProgramError for a stroke without char_num (save_trial sets them).
std::string save_trajectory(const std::vector<manip::UiStrokePtr>& strokes, const std::string& filename);

// Appends one sub-trial's rows to the folder's "strokes.csv" (created with
// its header when missing or empty), the strokes numbered by position as
// save_trajectory numbers them.
void append_to_strokes_file(const std::vector<manip::UiStrokePtr>& strokes, const RawTrial& trial,
                            std::int64_t sub_trial_num, const std::string& out_dir);

// One row of "strokes.csv", in the column order of strokes_cols.
struct StrokeRow {
    std::int64_t trial_id = 0;
    std::int64_t sub_trial_num = 0;
    std::int64_t char_num = 0;
    std::int64_t stroke = 0;
    int on_paper = 0; // 1 or 0

    friend bool operator==(const StrokeRow& a, const StrokeRow& b)
    {
        return a.trial_id == b.trial_id && a.sub_trial_num == b.sub_trial_num && a.char_num == b.char_num &&
               a.stroke == b.stroke && a.on_paper == b.on_paper;
    }
};

// The strokes-table row of a stroke: the trial's trial_id, sub_trial_num,
// the stroke's char_num, stroke_num and on_paper. ProgramError for an editor
// stroke without char_num.
StrokeRow _stroke_as_col(const manip::UiStroke& stroke, std::int64_t stroke_num, std::int64_t sub_trial_num,
                         const RawTrial& trial);
StrokeRow _stroke_as_col(const Stroke& stroke, std::int64_t stroke_num, std::int64_t sub_trial_num,
                         const CodedTrial& trial);

// Deletes every entry of the folder but its lock file (which its holder
// deletes when it lets the folder go): first a change left half in place
// is completed, then "trials.csv" goes, so that the folder reads as empty
// from then on, then the other entries in listing order. An entry that
// cannot be deleted (a sub-folder, a file in use) fails the call with
// IoError at that entry; what was deleted stays deleted, the rest stays. The
// encoder calls it only once the user has confirmed.
void delete_all_files_from(const std::string& directory);

// ---------------------------------------------------------------- maintenance

// Writes "strokes.csv" of `out_dir` whole: the header, then for each trial in
// order and each of its strokes in order the row of _stroke_as_col with the
// stroke's own stroke_num and the trial's sub_trial_num. A change a dead
// writer left is completed first (finish_interrupted_change).
void save_strokes_file(const std::vector<CodedTrialPtr>& trials, const std::string& out_dir);

// The strokes a coded trajectory file shows: one row per distinct (stroke,
// char_num, pen_down), in order of first appearance, pen_down as on_paper,
// with the given trial_id and sub_trial_num. Strokes without samples do not
// appear. ValueError for a missing column or a bad cell ("line {} in
// {path}"); FileNotFoundError / IoError when the file cannot be read.
std::vector<StrokeRow> compute_strokes_from_trajectory(const std::string& traj_fn, std::int64_t trial_id,
                                                       std::int64_t sub_trial_num);
// The same over the file's text; messages name reader.source_name(). Fields
// past the header are ignored with a WARNING line on `out`.
std::vector<StrokeRow> compute_strokes_from_trajectory(CsvReader reader, std::int64_t trial_id,
                                                       std::int64_t sub_trial_num, std::ostream& out = std::cout);

// Rebuilds the strokes table from the trajectory files named by the
// folder's index rows, into "strokes_new.csv" ("strokes.csv" is not
// touched). ValueError "ERROR: Trajectory file {path} not found for trial
// #{id} (sub-trial={n})" when a named file is missing; the index errors of
// the loader; ValueError for a traj_file_name that is not a plain file name;
// IoError when the file it names leads outside the folder through a link.
void recreate_stroke_file(const std::string& session_dir);

} // namespace penvora::encoder::dataio
