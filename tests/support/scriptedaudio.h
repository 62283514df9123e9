#pragma once

#include "recorder/sound/audio.h"

#include <map>
#include <optional>
#include <vector>

namespace penvora::testing {

// An AudioPlayer for tests: no sound, answers set by the test, calls recorded.
class ScriptedAudio : public recorder::AudioPlayer {
public:
    bool has_output = true;
    // Load answers by path; any other path loads.
    std::map<QString, LoadResult> load_results;
    std::optional<QString> play_failure;
    // Durations by path; any other path has none.
    std::map<QString, double> durations;

    int init_calls = 0;
    std::vector<QString> loads;
    std::vector<QString> plays; // the file loaded when play() was called

    bool init_output() override
    {
        ++init_calls;
        return has_output;
    }
    LoadResult load(const QString& path) override
    {
        loads.push_back(path);
        auto found = load_results.find(path);
        LoadResult result = found == load_results.end() ? LoadResult{} : found->second;
        loaded_ = result.status == LoadStatus::Loaded ? path : QString();
        return result;
    }
    std::optional<QString> play() override
    {
        plays.push_back(loaded_);
        return play_failure;
    }
    std::optional<double> duration_seconds(const QString& path) override
    {
        auto found = durations.find(path);
        if (found == durations.end())
            return std::nullopt;
        return found->second;
    }

private:
    QString loaded_;
};

} // namespace penvora::testing
