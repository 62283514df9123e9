#pragma once

// The coding a results folder holds for one recorded trial, laid back onto
// the recording's samples so that the coder can see it and edit it again.
//
// Each saved sub-trial holds a run of the recording's samples in order (the
// parts of a split trial follow one another; strokes are never dropped), so
// its samples can be found in the recording by their time and pressure, which
// the coded trajectory file keeps exactly (time to the millisecond, pressure
// clamped at 0). The positions may differ: a mirrored part keeps its mirrored
// positions. Where a sample's position is the recording's, the editable point
// shares the recording's sample, so saving it again writes the same bytes.

#include "encoder/datatypes.h"
#include "encoder/manip/uimodel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace penvora::encoder::manip {

struct SavedSubTrial {
    std::int64_t sub_trial_num = 1;
    std::string rc;       // as saved: "OK", an error code, "empty"
    std::string response; // as saved
    size_t begin = 0;     // the recording's samples [begin, end) it holds
    size_t end = 0;
    // The saved characters in their editable form: characters numbered 1, 2,
    // ..., the spaces before the first character in it, every later space with
    // the character before it, joins as its characters say. A sub-trial
    // without characters (saved as "empty") is one character holding all its
    // strokes.
    UiCharacterList characters;
};

struct SavedCoding {
    // The sub-trials found in the recording, in the order of their samples.
    std::vector<SavedSubTrial> sub_trials;
    // Sub-trial numbers whose samples are not a run of the recording's (a
    // folder of another session, or a file changed by hand).
    std::vector<std::int64_t> unmatched;

    // Whether the found sub-trials hold all `n_samples` samples: every part
    // of the trial is coded.
    bool covers(size_t n_samples) const;
    bool empty() const { return sub_trials.empty() && unmatched.empty(); }
};

// Lays the loaded sub-trials of one recorded trial (any order; sub-trial
// numbers unique) onto the recording `samples`. Sub-trials are placed in
// sub-trial order, each at the first run of samples with its times and
// pressures that no other sub-trial holds, looking first after the previous
// sub-trial; one that fits nowhere, or has no samples, is listed as unmatched.
// Joins are taken from the sub-trials' characters (`Character::extends`).
SavedCoding lay_saved_coding(const std::shared_ptr<const std::vector<TrajectoryPoint>>& samples,
                             const std::vector<CodedTrialPtr>& sub_trials);

} // namespace penvora::encoder::manip
