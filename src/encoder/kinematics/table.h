#pragma once

// The measures table: one row per stroke, per character or per trial of
// coded trials, with timing, path, speed, acceleration, jerk, pressure,
// pauses and stops, computed from the trials' samples (runs.h). Each
// column's name, unit and formula are data here, so the table's sidecar and
// its documentation say the same as the code.
//
// Positions are tablet units, times seconds from the trial's start. A value
// that cannot be computed is an empty cell, never NaN.

#include "encoder/datatypes.h"
#include "encoder/kinematics/runs.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvora::encoder::kinematics {

enum class Level { Stroke, Character, Trial };

// "stroke", "character", "trial".
const char* level_name(Level level);
std::optional<Level> level_from_name(std::string_view name);

struct ColumnInfo {
    std::string name;
    std::string unit;    // "s", "tablet units", "tablet units/s", "count", "1" (dimensionless), "" for ids
    std::string formula; // what the value is, in words and symbols
    int decimals = -1;   // digits after the point as written; -1 for whole numbers, text or the shortest form
};

// The columns of the table at `level`, in order, from "session" on.
std::vector<ColumnInfo> table_columns(Level level);

// Builds the table's rows trial by trial; one builder per thread.
class MeasuresTable {
public:
    MeasuresTable(Level level, const Parameters& parameters);

    Level level() const { return level_; }
    const Parameters& parameters() const { return measurer_.parameters(); }

    // The header line (with the platform's line end).
    std::string header() const;

    // Appends the rows of one trial to `rows`, each beginning with `session`:
    // one per stroke (every stroke of the trial, in order), one per character,
    // or one for the trial. Returns the number of rows.
    //
    // ValueError, with nothing appended, when the trial's samples cannot be
    // measured: a value that is not a finite number, or a time earlier than
    // the sample before it (strokes taken in order). WARNING lines go to
    // `out`: a negative latency (left empty), a run too long to resample
    // (its unit's kinematic cells left empty).
    size_t append_trial(const CodedTrial& trial, std::string_view session, std::string& rows, std::ostream& out);

private:
    Level level_;
    RunMeasurer measurer_;
    // The runs of the trial being measured, in the order its rows use them.
    std::vector<RunMeasurer::Run> runs_;
    std::vector<RunResult> results_;
    std::vector<ColumnInfo> columns_;
    std::vector<int> column_ids_; // which value each column holds
};

} // namespace penvora::encoder::kinematics
