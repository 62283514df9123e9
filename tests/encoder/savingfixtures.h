#pragma once

// Recorded trials and coder's characters to save, and the saved tables read
// back as lines and cells.

#include "manipfixtures.h"

#include "encoder/dataio.h"
#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "support/tablecells.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace savingfixtures {

using namespace penvora;
using penvora::recorder::results::RawTrial;

// Trial 12 of target 5 ("ab"), with the samples of `chars` as its recording.
inline RawTrial raw_trial(const penvora::encoder::manip::UiCharacterList& chars, std::int64_t trial_id = 12,
                          std::string target_id = "5", std::optional<double> sound_file_length = 1.57)
{
    return RawTrial(trial_id, std::move(target_id), "ab", manipfixtures::all_samples(chars), "3.500", "OK", {},
                    sound_file_length, "trajectory_trial_" + std::to_string(trial_id) + "_target_5.csv",
                    "09:05:41", "2024-03-05");
}

inline std::vector<std::string> lines_of(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

using penvora::testing::column_of;

// "trial_id/sub_trial_num" of every row of a table, in file order.
inline std::vector<std::string> trial_keys(const std::string& path)
{
    const auto trials = column_of(path, "trial_id");
    const auto subs = column_of(path, "sub_trial_num");
    std::vector<std::string> keys;
    for (size_t i = 0; i < trials.size(); ++i)
        keys.push_back(trials[i] + "/" + subs[i]);
    return keys;
}

// The same keys without repeats, in order of first appearance.
inline std::vector<std::string> trial_runs(const std::string& path)
{
    std::vector<std::string> runs;
    for (const auto& k : trial_keys(path))
        if (runs.empty() || runs.back() != k)
            runs.push_back(k);
    return runs;
}

} // namespace savingfixtures
