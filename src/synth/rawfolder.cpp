/*
 * Regroups synthetic trials by target id and writes them as a raw session folder. The grouped
 * targets feed the targets file and the recorder's two index writers, while trajectory files come
 * straight from the trials. Both paths build file names with the same function, so the names
 * stored in the trial records match the files on disk.
 */
#include "rawfolder.h"

#include "penvora/csv.h"
#include "penvora/fileio.h"

#include <filesystem>
#include <map>

namespace penvora::synth {

namespace dataio = recorder::dataio;

std::string raw_traj_file_name(std::int64_t trial_id, std::string_view target_id)
{
    std::string name = "trajectory_trial_" + std::to_string(trial_id) + "_target_";
    name.append(target_id);
    name += ".csv";
    return name;
}

// Only the first coding counts; a trial with no codings also gives noValue.
std::string raw_rc(const SynthTrial& trial)
{
    if (trial.codings.empty() || trial.codings.front().rc == "empty")
        return "noValue";
    return trial.codings.front().rc;
}

std::vector<dataio::Target> raw_targets(const std::vector<SynthTrial>& trials)
{
    std::vector<dataio::Target> targets;
    // Holds positions rather than pointers, because `targets` may reallocate as it grows.
    std::map<std::string, size_t, std::less<>> index_of;
    for (const auto& t : trials) {
        auto [it, added] = index_of.emplace(t.target_id, targets.size());
        if (added)
            targets.emplace_back(t.target_id, t.target, t.sound_file_length ? t.target + ".mp3" : std::string());
        dataio::Target& target = targets[it->second];
        // A target first seen without a sound gains its file name when a later trial has one.
        if (t.sound_file_length && !target.has_sound())
            target.sound_file_name = t.target + ".mp3";
        // Each trial overwrites length and code, so the last one wins, even when its length is
        // absent. The code must be set before the trial record below is built from it.
        target.sound_file_length = t.sound_file_length;
        target.rc_code = raw_rc(t);
        target.trials.emplace_back(t.trial_id, target.id, target.value, target.rc_code, t.time_in_session,
                                   raw_traj_file_name(t.trial_id, target.id), t.date, t.time_in_day,
                                   t.sound_file_length);
    }
    return targets;
}

std::uint64_t write_raw_folder(const std::string& dir, const std::vector<SynthTrial>& trials)
{
    const std::vector<dataio::Target> targets = raw_targets(trials);
    std::vector<std::string> written;

    // The targets file the experimenter chose; the recorder copies it byte for byte.
    bool with_sounds = false;
    for (const auto& target : targets)
        with_sounds = with_sounds || target.has_sound();
    std::string targets_csv;
    CsvWriter w(targets_csv);
    if (with_sounds)
        w.write_row({"target_id", "target", "sound_file_name"});
    else
        w.write_row({"target_id", "target"});
    for (const auto& target : targets) {
        w.add(target.id).add(target.value);
        // A target without a sound still gets a field, keeping its row as wide as the header.
        if (with_sounds)
            w.add(target.sound_file_name);
        w.end_row();
    }
    written.push_back(join_path(dir, std::string(dataio::original_targets_copy_filename)));
    write_file(written.back(), targets_csv, Sync::No);

    for (const auto& t : trials) {
        written.push_back(join_path(dir, raw_traj_file_name(t.trial_id, t.target_id)));
        dataio::write_trajectory_file(written.back(), t.points, Sync::No);
    }
    dataio::save_trials(dir, targets);
    written.push_back(join_path(dir, std::string(dataio::trials_csv_filename)));
    dataio::save_remaining_targets_file(dir, targets);
    written.push_back(join_path(dir, std::string(dataio::remaining_targets_filename)));

    std::uint64_t bytes = 0;
    // Sizes are read back from disk because the recorder's writers are not asked for a count; a
    // file whose size cannot be read adds 0.
    for (const auto& path : written) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
        bytes += ec ? 0 : size;
    }
    return bytes;
}

} // namespace penvora::synth
