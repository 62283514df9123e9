#pragma once

// A coding session that is killed: a child process saves, re-codes and
// deletes trials of a coded folder without end, and the test kills it
// (SIGKILL) at some moment and looks at what the folder holds. Each saved
// coding carries its version: the response "v{k}", sample x values from
// 1000 k, and a shape (characters, strokes) that follows k, so that a trial
// loaded from parts of two codings shows.

#include "savingfixtures.h"

#include "encoder/dataio.h"

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace killloop {

using Key = std::pair<std::int64_t, std::int64_t>; // (trial, sub-trial)
using Model = std::map<Key, std::int64_t>;          // the version each coding should hold

// What one step of the child does.
struct Op {
    char kind = 'F'; // F: code the trial from sub-trial 1 (its other sub-trials go), S: save one sub-trial, D: delete the trial
    std::int64_t trial = 0;
    std::int64_t sub = 1;
    std::int64_t version = 0;
};

inline Model after_op(Model m, const Op& op)
{
    if (op.kind == 'F' || op.kind == 'D')
        for (auto it = m.begin(); it != m.end();)
            it = it->first.first == op.trial ? m.erase(it) : std::next(it);
    if (op.kind == 'F')
        m[{op.trial, 1}] = op.version;
    if (op.kind == 'S')
        m[{op.trial, op.sub}] = op.version;
    return m;
}

// The codings of `m` that belong to `trial`.
inline Model of_trial(const Model& m, std::int64_t trial)
{
    Model out;
    for (const auto& [k, v] : m)
        if (k.first == trial)
            out[k] = v;
    return out;
}

inline std::int64_t n_chars(std::int64_t version)
{
    return 1 + version % 3;
}
inline std::int64_t on_strokes_per_char(std::int64_t version)
{
    return 1 + (version / 3) % 3;
}

// The coder's characters of a version: characters after the first begin
// with the movement from the previous one.
inline std::string shape(std::int64_t version)
{
    std::string text;
    int t = 0;
    auto sample = [&] {
        ++t;
        return std::to_string(t) + "@" + std::to_string(version * 1000 + t);
    };
    for (std::int64_t c = 0; c < n_chars(version); ++c) {
        text += "[";
        if (c > 0)
            text += "-" + sample() + " ";
        for (std::int64_t s = 0; s < on_strokes_per_char(version); ++s) {
            if (s > 0)
                text += " -" + sample() + " ";
            text += "+" + sample() + "," + sample();
        }
        text += "] ";
    }
    return text;
}

// Whether a loaded trial is version `version` whole; the reason otherwise.
inline std::optional<std::string> mixed(const penvora::encoder::CodedTrial& t, std::int64_t version)
{
    const std::int64_t strokes = n_chars(version) * (2 * on_strokes_per_char(version) - 1) + n_chars(version) - 1;
    if (static_cast<std::int64_t>(t.strokes.size()) != strokes)
        return "strokes of another coding";
    if (static_cast<std::int64_t>(t.characters.size()) != n_chars(version))
        return "characters of another coding";
    for (const auto& p : t.traj_points())
        if (p.x < version * 1000 || p.x >= (version + 1) * 1000)
            return "samples of another coding";
    return std::nullopt;
}

// Draws the child's next step from the codings it has saved.
inline Op next_op(std::mt19937& rng, const Model& m, std::int64_t version, std::int64_t n_trials)
{
    Op op;
    op.version = version;
    op.trial = std::uniform_int_distribution<std::int64_t>(1, n_trials)(rng);
    const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
    if (!m.count({op.trial, 1}) || roll < 40) {
        op.kind = 'F';
    } else if (roll < 70) {
        op.kind = 'S';
        op.sub = 2;
    } else if (roll < 85) {
        op.kind = 'S';
        op.sub = 1;
    } else {
        op.kind = 'D';
    }
    return op;
}

} // namespace killloop
