#pragma once

// The recorder's session folder: the targets file that feeds a session, the
// in-memory records of targets and trials, and the files the recorder writes
// into the folder (trials index, remaining targets, copies of the targets
// file, one trajectory file per trial).
//
// Every CSV file written here is UTF-8 without byte-order mark, with one
// header line, minimal quoting and the platform's line end.

#include "recorder/dataio/trialtiming.h"
#include "recorder/dataio/workbook.h"

#include "penvora/commonio.h"
#include "penvora/fileio.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvora {
class Clock;
class CsvReader;
class IoError;
class Prompt;
} // namespace penvora

namespace penvora::recorder::dataio {

// The trials index of a session folder.
inline constexpr std::string_view trials_csv_filename = "trials.csv";
// The targets not yet completed, rewritten after every saved trial; its
// existence marks a session that has begun.
inline constexpr std::string_view remaining_targets_filename = "remaining_targets.csv";
// The targets file in CSV form, written once when a session is set up.
inline constexpr std::string_view original_targets_copy_filename = "Original_targets_file_copy.csv";

// One closed trial: the source of one row of the trials index.
struct Trial {
    Trial(std::int64_t trial_id, std::string target_id, std::string target, std::string rc_code,
          double time_in_session, std::string traj_file_name, std::string date, std::string abs_time,
          std::optional<double> sound_file_length);

    std::int64_t id;
    std::string target_id;       // copy of the target's id
    std::string target;          // copy of the target's value
    std::string rc_code;         // "OK", an error type or "noValue"
    double time_in_session;      // seconds from the session's start to the trial's start
    std::string date;            // YYYY-MM-DD, when the trial was closed
    std::string abs_time;        // HH:MM:SS local time, when the trial was closed
    std::string traj_file_name;  // file name without folder
    std::optional<double> sound_file_length; // seconds, when the target's sound was played
};

// One stimulus of the targets file, as the recorder keeps it during a session.
struct Target {
    explicit Target(std::string target_id, std::string target, std::string sound_file_name = {});

    std::string id;              // the target_id cell as text, exactly as written
    std::string value;           // the target cell, trimmed
    std::string sound_file_name; // empty when the target has no sound
    std::optional<double> sound_file_length; // seconds (2 decimals) once the sound has been played
    std::string rc_code;         // empty until a trial of the target is closed, then its code
    std::vector<Trial> trials;   // closed trials, in the order they were closed

    bool has_sound() const { return !sound_file_name.empty(); }
};

// ---------------------------------------------------------------- targets file

// The (title, message) pair shown when a targets file lacks a required column.
struct TargetsFileError {
    std::string title;
    std::string message;
};

// What load_targets gives: on success `targets` and `has_sound_column` are
// set and `error` is absent; on a missing column only `error` is set.
struct LoadedTargets {
    std::optional<std::vector<Target>> targets;
    std::optional<bool> has_sound_column;
    std::optional<TargetsFileError> error;
};

// True when the text after the last "." of the file's name is "csv" in any
// letter case: such a targets file is read as CSV, anything else as a workbook.
bool is_csv_file_name(std::string_view path);

// The conversion that reads a cell of the three known columns: text as it
// stands (numbers as their plain text, 12 and not 12.0), never a number.
std::string _null_converter(const WorkbookCell& cell);
using CellConverter = std::string (*)(const WorkbookCell& cell);
// Column name -> conversion, for target_id, target and sound_file_name.
extern const std::map<std::string, CellConverter, std::less<>> _targets_file_converters;

// Reads a targets file: CSV (first line is the header, blank lines skipped)
// or the first sheet of a workbook (first row with a value is the header).
// Columns are found by name; target_id and target are required,
// sound_file_name is optional, others are ignored. Targets keep the file's
// row order; ids are text exactly as written (007 stays 007), values are
// trimmed, a sound_file_name cell that is empty or reads "nan" means no sound.
// A row whose target_id, target and sound_file_name cells are all empty (after
// trimming) is a blank row and is skipped: spreadsheets keep formatted empty
// rows and CSV exports write them as ",,". A row with only one of target_id
// and target empty is kept as written: an empty stimulus or an id-less target
// may be deliberate, and trial ids keep the trajectory file names unique.
// Fields past a CSV header are ignored with a WARNING line on standard
// output. Throws IoError (FileNotFoundError when missing) when the file cannot
// be read as a table of its kind, including bad CSV quoting, bytes that are
// not UTF-8, a file that is not a regular file and one past the limits of
// read_file, read_workbook and LoadBudget.
LoadedTargets load_targets(const std::string& targets_file_path);
// The same over the content of the file at `targets_file_path`, already read
// (`data`); the path's name still decides the kind and names the file in
// messages, and an .xls workbook is read from the file itself (read_xls).
LoadedTargets load_targets_data(std::string data, const std::string& targets_file_path);

// The first sheet of the workbook as the CSV text of the session folder's
// copies (see workbook_table_to_csv), with the platform's line ends.
// IoError as read_workbook.
std::string workbook_to_csv(const std::string& workbook_path);

// Writes "Original_targets_file_copy.csv" and then "remaining_targets.csv"
// into the session folder: byte copies of a CSV targets file (a destination
// that is the source itself is left alone), or the conversion of a workbook.
// Each file is replaced whole (write_file). IoError on failure.
void copy_targets_file(const std::string& targets_file_path, const std::string& results_path);

// ---------------------------------------------------------------- index files

// Writes "trials.csv" in the folder: the trials of all targets, gathered in
// target order, then the `kept` trials (index rows of a continued session
// whose target the targets list no longer holds), all sorted by trial id
// (stable), time_in_session as "{:.3f}", sound_file_length in shortest form
// or empty. The file is replaced whole (write_file), so a failure never
// leaves a truncated index. IoError with the system's reason on failure (not
// caught here); the old file is then unchanged.
void save_trials(const std::string& results_path, const std::vector<Target>& targets,
                 const std::vector<Trial>& kept = {});

// Writes "remaining_targets.csv" in the folder: target_id, target,
// sound_file_name of every target whose code is not exactly "OK", in target
// order (the header only when all are "OK"). Replaced whole like save_trials.
void save_remaining_targets_file(const std::string& results_path, const std::vector<Target>& targets);

// ---------------------------------------------------------------- continuing a session

// What a session folder's trials index gives back to a continued session.
struct RestoredTrials {
    bool index_found = false; // false: the folder has no "trials.csv" (no trial was saved)
    // Above every trial id of the index and of every trajectory file in the
    // folder, so a new trial never takes the id, or the file, of an earlier
    // one (also of one that was being recorded when the recorder was killed).
    std::int64_t next_trial_id = 1;
    // Index rows whose target is not in the targets list; kept in the index.
    std::vector<Trial> unmatched;
    double largest_time_in_session = 0; // of all rows; 0 without rows
};

// Restores the targets' codes and trials from the folder's "trials.csv".
// A row belongs to the target whose id and text both equal the row's
// target_id and target (as text, or as the same number: a workbook's copy
// may write 12.0 where the first part of the session read 12); with several
// such targets, the first in list order, preferring exact texts. A target's
// code becomes "OK" when any of its rows is "OK", else the rc of its last row;
// its trials are its rows in file order, with the row's own texts. Targets
// must have no trials yet. A missing index gives index_found false and
// changes nothing. Throws penvora::Error when the index cannot be read
// (ValueError for a missing column, a bad trial_id, time_in_session or
// sound_file_length, quoting the value; IoError otherwise); WARNING lines go
// to `warnings`.
RestoredTrials restore_trials(const std::string& results_path, std::vector<Target>& targets,
                              std::ostream& warnings);

// The trial id in a trajectory file name "trajectory_trial_<id>_target_<target>.csv";
// absent for any other name.
std::optional<std::int64_t> trajectory_file_trial_id(std::string_view name);

// Whether the folder holds a recorded session, or the start of one: a trials
// index, remaining targets, the copy of the targets file, a session record or
// a trajectory file. A new session never writes into such a folder. The
// temporary files of interrupted writes do not count. False when the folder
// cannot be listed.
bool folder_holds_session(const std::string& folder);

// Removes the temporary files of trajectory rewrites that a killed recorder
// left (".trajectory_....partial"): the file each was to replace is still
// whole beside it, so they never hold the only copy of a sample. Returns the
// names removed. IoError when the folder cannot be listed or a file cannot be
// removed.
std::vector<std::string> remove_stale_trajectory_partials(const std::string& folder);

// ---------------------------------------------------------------- trajectory files

// The text of a trajectory time given in whole 0.0001 s ticks: shortest form
// with at least one decimal and at most four (0.0, 0.05, 1.2345, 3600.0).
std::string format_trajectory_time(std::int64_t ticks);

// One row of a trajectory file: whole-number position and pressure level,
// time in ticks of 0.0001 s since the trial's start.
struct TrajectoryRow {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t pressure = 0;
    std::int64_t time_ticks = 0;
};

// Writes a whole trajectory file at once in the format Trajectory writes row
// by row: x, y and pressure rounded to whole numbers, times rounded to whole
// ticks. For tools that make session folders (generators, tests). Written
// whole (write_file). IoError on failure.
void write_trajectory_file(const std::string& path, const std::vector<TrajectoryPoint>& points,
                           Sync sync = Sync::Yes);

// One row of a trajectory file as the turned rewrite reads it: the position
// turned (not yet moved into non-negative coordinates), pressure and time as
// written; the texts are views into the reader's buffer.
struct TurnedRow {
    std::int64_t x, y;
    std::string_view pressure, time;
};
// The reading step of Trajectory::rotate_trajectory_file over a trajectory
// file's reader: every row's position turned for the display angle. Throws
// ValueError when the angle is not a multiple of 90, a column is missing, a
// row is short, or a position is not a finite decimal number of at most 1e15.
std::vector<TurnedRow> _read_turned_rows(CsvReader& reader, int angle);

// The writer of one trial's trajectory file. It holds no open file: every
// row opens the file for appending, writes and closes it, so each sample is on
// disk as soon as it is taken. Times are measured on the clock's monotonic
// readings, so adjusting the wall clock during a trial cannot disturb them.
// The clock and the prompt must outlive the writer.
class Trajectory {
public:
    // Takes the start reading of the clock.
    Trajectory(std::string filename, std::string filepath, Clock& clock, Prompt& prompt);

    std::string filename; // file name without folder
    std::string filepath; // the session folder
    std::int64_t start_time; // monotonic clock reading, in ticks

    // folder + platform separator + file name; also the writer's string form.
    std::string full_path() const;
    std::string str() const { return full_path(); }

    // The header request (`request` must be "header"): writes the header line
    // x,y,pressure,time when the file is empty or new, and nothing otherwise.
    // A row: appends it. On failure to open or write, shows the critical box
    // "Warning! file access error" and throws IoError "Error writing trajectory
    // file in:<full path>" carrying the system's error code; the row is lost
    // and the file keeps its old length (append_file). ValueError for another
    // request.
    void open_traj_file(std::string_view request);
    void open_traj_file(const TrajectoryRow& row);

    // Appends the sample with time = now - start_time (a whole number of ticks).
    // Fails as open_traj_file.
    void add_row(std::int64_t x_cord, std::int64_t y_cord, std::int64_t pressure);
    // Appends the sample taken at the clock reading `taken_at` (ticks, the
    // sample's own time mapped onto the clock): time = taken_at - start_time,
    // held at the previous row's time when earlier (times never go back) and
    // at 0 for a sample taken before the start. Fails as open_traj_file.
    void add_row(std::int64_t x_cord, std::int64_t y_cord, std::int64_t pressure, std::int64_t taken_at);

    // Takes a new start reading (the trial was reset); the rows' timing
    // starts afresh.
    void reset_start_time();

    // Starts the file afresh: replaces it whole by the header line alone
    // (creating it when it has gone) and takes a new start reading, so the
    // rows that follow share one time base. IoError with the system's reason
    // when the file cannot be written; the file and the start are then as
    // they were. No box is shown.
    void restart();

    // The timing of the rows written since the writer was made, its start
    // reading reset or its file started afresh.
    const TimingTally& timing() const { return timing_; }

    // Rewrites the file turned for the display angle 0, 90 or 270 (any
    // multiple of 90 is accepted; 180 leaves positions as they are) and moved
    // back into non-negative coordinates; x and y become whole numbers,
    // pressure and time keep their text. The new file replaces the old one in
    // a single rename. Returns false after showing a critical box when the
    // file cannot be read (missing, unreadable, lacking a column or holding a
    // non-number) or cannot be written; the file is then left as it was. Throws
    // ValueError for an angle that is not a multiple of 90.
    bool rotate_trajectory_file(int angle);

private:
    // Shows the box and throws the message, keeping the system's error code.
    [[noreturn]] void fail_write(const IoError& cause);

    Clock* clock_;
    Prompt* prompt_;
    TimingTally timing_;
    std::int64_t last_time_ = 0; // ticks of the last row written
};

} // namespace penvora::recorder::dataio
