#pragma once

// Checking session folders with the suite's own readers: a coded results
// folder through the encoder's loader, a raw session folder through the raw
// session reader. Every problem they report becomes one Problem, with the
// file and line its message names.

#include "recorder/dataio/trialtiming.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace penvora::batch {

struct Problem {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    std::string file;         // the file at fault; empty when the message names none
    std::optional<long> line; // its line, when the message gives one
    std::string message;      // the reader's message (without its ERROR/WARNING prefix)
};

// The sampling of one trial of a raw session folder.
struct TrialTimingReport {
    std::int64_t trial_id = 0;
    std::string traj_file_name;
    recorder::dataio::TrajectoryTiming timing;
};

struct FolderReport {
    enum class Kind { Unknown, Coded, Raw };
    std::string folder;
    Kind kind = Kind::Unknown;
    size_t n_trials = 0; // trials (coded: sub-trials) the reader loaded
    std::vector<Problem> problems;
    // Raw folders: every loaded trial's sampling, in index order; lost
    // packets where the folder's "trial_timing.csv" records them.
    std::vector<TrialTimingReport> timing;

    size_t n_errors() const;
    size_t n_warnings() const;
};

// Loads `folder` with the reader its index calls for and reports what went
// wrong. A folder holding "strokes.csv" or a coded index is checked as a
// coded results folder, any other as a raw session folder. When a coded
// folder's load fails in one trial's file, it is loaded again without that
// trial, so that every broken trial is reported, not only the first (the raw
// reader offers no such choice: there the first failure ends the check).
// Never throws for bad content. Uses standard output while it runs (the raw
// reader prints its lines there, and they are taken back): call it from one
// thread.
FolderReport check_folder(const std::string& folder);

// The problem that a reader's message describes: the file from its "line N
// in FILE" part or from a path inside `folder` that it names, and the line.
// A file named without folder is taken to be in `folder`.
Problem problem_from_message(Problem::Severity severity, const std::string& folder, const std::string& message);

// "FILE:LINE: error: MESSAGE" (the folder when no file is known; no line
// part without a line).
std::string format_problem(const Problem& problem, const std::string& folder);
// "FOLDER: OK: coded results folder, 13 trials", or what was loaded and how
// many errors and warnings there were.
std::string format_folder_summary(const FolderReport& report);
// "  trial 3: 213 samples, median interval 5.6 ms (179 Hz), ..." (format_trajectory_timing).
std::string format_trial_timing(const TrialTimingReport& report);
// "Checked 3 folders: 1 clean, 1 with warnings, 1 with errors (2 errors, 1 warning)".
std::string format_summary(const std::vector<FolderReport>& reports);
// The reports and the summary as one JSON document (UTF-8, ends with a line break).
std::string to_json(const std::vector<FolderReport>& reports);

} // namespace penvora::batch
