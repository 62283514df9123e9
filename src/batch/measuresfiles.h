#pragma once

// The measures command's files besides the table: its sidecar, which says
// how the table was made.

#include "encoder/kinematics/table.h"

#include <string>
#include <vector>

namespace penvora::batch {

// FILE.json for FILE.csv (any case of ".csv"); FILE.json for any other FILE
// too, the name then keeping its own ending (table.txt gives table.txt.json).
std::string measures_sidecar_path(const std::string& table_path);

// One folder of a run, as the sidecar lists it.
struct MeasuredSession {
    std::string session; // the table's session cell
    std::string folder;  // absolute path
    size_t rows = 0;
    size_t trials = 0;       // trials measured
    size_t trials_left_out = 0; // trials that failed to load or to measure
    std::string error;       // why the whole folder failed; empty when it did not
};

// The sidecar's JSON text: program and version, the table's file name, the
// level, every parameter (with the fixed ones: filter order, padding,
// inversion threshold, the run limits), the units, each column's name, unit,
// decimals and formula, and the sessions.
std::string measures_sidecar_json(const std::string& table_path, encoder::kinematics::Level level,
                                  const encoder::kinematics::Parameters& parameters,
                                  const std::vector<MeasuredSession>& sessions);

} // namespace penvora::batch
