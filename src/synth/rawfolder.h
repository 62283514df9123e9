#pragma once

// Synthetic sessions as raw session folders, written with the recorder's own
// writers: what the recorder leaves in a folder once every trial is closed.

#include "recorder/dataio/sessionfolder.h"
#include "synth/session.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace penvora::synth {

// "trajectory_trial_{trial}_target_{target}.csv", the recorder's name of a
// trial's trajectory file.
std::string raw_traj_file_name(std::int64_t trial_id, std::string_view target_id);

// The code the recorder's experimenter gives the trial: its coding's code,
// except that a trial the coder found empty was closed without a mark
// ("noValue"), since "empty" is a coder's code.
std::string raw_rc(const SynthTrial& trial);

// The recorder's targets after the session: one Target per target id in
// order of first appearance (a target repeated after an error keeps its
// Target and gains a trial), each trial closed with raw_rc and the trial's
// times, the target's code that of its last trial. Targets of trials with a
// sound get the sound file "{target}.mp3".
std::vector<recorder::dataio::Target> raw_targets(const std::vector<SynthTrial>& trials);

// Writes into the existing folder `dir`: "Original_targets_file_copy.csv"
// (the targets file that fed the session: target_id, target and, when some
// target has a sound, sound_file_name), "remaining_targets.csv", "trials.csv"
// and one trajectory file per trial with all of the trial's samples, replacing
// files of the same names. Each file is written whole; only the two index
// files are synced, through the recorder's writers. Returns the number of
// bytes written. IoError when a file cannot be written.
std::uint64_t write_raw_folder(const std::string& dir, const std::vector<SynthTrial>& trials);

} // namespace penvora::synth
