// Builds a coded results folder from the input (index, strokes table, one
// trajectory file "t.csv" and a characters table, separated by NUL bytes),
// loads it (joins from the characters table) and lays each trial's
// sub-trials onto a recording made from the trajectory file's samples,
// every third one shifted in time so that some runs match and some do not.
// Any input must end in saved codings or a penvora::Error, never a crash or
// a hang; every placed sub-trial must hold a run of the recording's samples.
#include "encoder/dataio.h"
#include "encoder/manip/savedcoding.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using penvora::fuzzing::next_part;
namespace dataio = penvora::encoder::dataio;
namespace manip = penvora::encoder::manip;

void check(const manip::SavedCoding& coding, size_t n_samples)
{
    size_t last_end = 0;
    for (const auto& s : coding.sub_trials) {
        if (s.begin < last_end || s.end > n_samples || s.begin >= s.end)
            std::abort(); // runs overlap or leave the recording
        last_end = s.end;
        size_t points = 0;
        for (const auto& c : s.characters)
            for (const auto& stroke : c->strokes)
                points += stroke->size();
        if (points != s.end - s.begin)
            std::abort(); // samples lost or added
    }
    (void)coding.covers(n_samples);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string& dir = penvora::fuzzing::scratch_folder("penvora_fuzz_saved_");
    const std::string_view index = next_part(rest);
    const std::string_view strokes = next_part(rest);
    const std::string_view traj = next_part(rest);
    const std::string_view characters = rest;
    penvora::write_file(penvora::join_path(dir, "trials.csv"), index, penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "strokes.csv"), strokes, penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "t.csv"), traj, penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "characters.csv"), characters, penvora::Sync::No);

    std::ostringstream console;
    try {
        auto samples = std::make_shared<std::vector<penvora::TrajectoryPoint>>(
            dataio::_load_traj_points(penvora::join_path(dir, "t.csv"), console).points);
        for (size_t i = 2; i < samples->size(); i += 3)
            (*samples)[i].t += 0.5;
        std::map<std::int64_t, std::vector<penvora::encoder::CodedTrialPtr>> by_trial;
        for (const auto& t : dataio::load_experiment(dir, std::nullopt, {}, console).trials())
            by_trial[t->trial_id].push_back(t);
        for (const auto& [id, subs] : by_trial)
            check(manip::lay_saved_coding(samples, subs), samples->size());
    } catch (const penvora::Error&) {
    }
    return 0;
}
