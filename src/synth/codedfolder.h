#pragma once

// Synthetic sessions as coded results folders, in the encoder's file formats.

#include "encoder/datatypes.h"
#include "synth/session.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace penvora::synth {

// "trajectory_trial_{trial}_target_{target}.csv" for sub-trial 1,
// "trajectory_trial_{trial}_{sub}_target_{target}.csv" otherwise.
std::string coded_traj_file_name(std::int64_t trial_id, std::int64_t sub_trial_num, std::string_view target_id);

// Writes "trials.csv", "strokes.csv" and one coded trajectory file per
// sub-trial into the existing folder `dir`, replacing files of the same
// names. Rows follow the order of coding: trial by trial, re-coded trials
// last. Each file is written whole but not synced (Sync::No: the folder can
// be generated again). Returns the number of bytes written. IoError when a
// file cannot be written.
std::uint64_t write_coded_folder(const std::string& dir, const std::vector<SynthTrial>& trials);

// The sub-trials in folder row order, as loading the folder written by
// write_coded_folder gives them (cells typed the same way, block absent).
encoder::CodedDataset to_coded_dataset(const std::vector<SynthTrial>& trials);

// The sub-trials in the order write_coded_folder writes their rows.
std::vector<std::pair<const SynthTrial*, const SynthCoding*>> coded_rows(const std::vector<SynthTrial>& trials);

} // namespace penvora::synth
