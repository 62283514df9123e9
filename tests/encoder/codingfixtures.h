#pragma once

// Shared by the tests of the coding cycle and the session flow: small
// recorded trials, synthetic raw sessions, and reading back what was saved.

#include "encoder/dataio.h"
#include "penvora/csv.h"
#include "encoder/trialcoder.h"
#include "recorder/dataio/results.h"
#include "support/scriptedcoder.h"
#include "synth/codedfolder.h"
#include "synth/rawfolder.h"
#include "synth/session.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace codingfixtures {

using namespace penvora;
using namespace penvora::encoder::trialcoder;
using penvora::recorder::results::RawTrial;
using penvora::testing::ScriptedCoder;
using penvora::testing::TempDir;

// A recorded trial of on-paper strokes, stroke i running left to right over
// x_ranges[i] in `n` samples (y rising by 10 per sample from 500), with one
// hovering sample (pressure 0) before, between and after them; 5 ms apart.
inline RawTrialPtr raw_trial_of(const std::vector<std::pair<double, double>>& x_ranges, int n = 5,
                                std::int64_t trial_id = 7, const std::string& stimulus = "abc")
{
    std::vector<TrajectoryPoint> points;
    double t = 0;
    auto hover = [&](double x) {
        points.emplace_back(x, 450, 0, t);
        t += 0.005;
    };
    hover(x_ranges.empty() ? 0 : x_ranges.front().first);
    for (const auto& [x0, x1] : x_ranges) {
        for (int i = 0; i < n; ++i) {
            points.emplace_back(x0 + (x1 - x0) * i / (n - 1), 500 + 10 * i, 100 + 20 * i, t);
            t += 0.005;
        }
        hover(x1);
    }
    return std::make_shared<RawTrial>(trial_id, "3", stimulus, std::move(points), "12.034", "OK", std::nullopt, 0.0,
                                      "trajectory_trial_7_target_3.csv", "10:00:00", "2026-01-01");
}

// The saved index rows: (trial_id, sub_trial_num) -> (rc, response), and
// their order.
struct SavedRow {
    std::int64_t trial_id, sub_trial_num;
    std::string rc, response;
    bool operator==(const SavedRow& o) const
    {
        return trial_id == o.trial_id && sub_trial_num == o.sub_trial_num && rc == o.rc && response == o.response;
    }
};
inline std::ostream& operator<<(std::ostream& out, const SavedRow& r)
{
    return out << "#" << r.trial_id << "." << r.sub_trial_num << " " << r.rc << " \"" << r.response << "\"";
}

// Loads the coded folder as the plotter does, expecting no ERROR line unless
// `console` is given, which then receives the loader's lines.
inline encoder::CodedDataset load_coded(const std::string& dir, std::string* console = nullptr)
{
    std::ostringstream out;
    encoder::CodedDataset ds = encoder::dataio::load_experiment(dir, std::nullopt, {}, out);
    if (console)
        *console = out.str();
    else
        EXPECT_EQ(out.str().find("ERROR"), std::string::npos) << out.str();
    return ds;
}

// One column of the rows of a folder's table, by (trial_id, sub_trial_num).
inline std::vector<std::string> table_column(const std::string& path, std::int64_t trial_id,
                                             std::int64_t sub_trial_num, const std::string& column)
{
    auto reader = CsvReader::from_file(path);
    std::vector<std::string> out;
    while (reader.read_row())
        if (reader.get("trial_id") == std::to_string(trial_id) &&
            reader.get("sub_trial_num") == std::to_string(sub_trial_num))
            out.emplace_back(reader.get(column).value_or(""));
    return out;
}

inline std::vector<SavedRow> saved_rows(const std::string& dir)
{
    std::vector<SavedRow> rows;
    for (const auto& t : load_coded(dir).trials())
        rows.push_back({t->trial_id, t->sub_trial_num, t->rc.to_text(), t->response});
    return rows;
}

// Every file of a folder and its bytes.
inline std::map<std::string, std::string> folder_contents(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out[e.path().filename().string()] = bytes.str();
    }
    return out;
}

// A small synthetic session, the same every time: trials 1..n of two or
// three characters, written by one hand, none empty or split.
inline std::vector<synth::SynthTrial> small_session(int n_trials)
{
    synth::SessionOptions o;
    o.seed = 15;
    o.n_trials = n_trials;
    o.min_chars = 2;
    o.max_chars = 3;
    o.p_split = 0;
    o.p_empty = 0;
    o.p_recoded = 0;
    o.with_sounds = false;
    return synth::generate_session(o);
}

// The trials of `all` with the given ids.
inline std::vector<synth::SynthTrial> only(const std::vector<synth::SynthTrial>& all,
                                           const std::vector<std::int64_t>& ids)
{
    std::vector<synth::SynthTrial> out;
    for (const auto& t : all)
        if (std::find(ids.begin(), ids.end(), t.trial_id) != ids.end())
            out.push_back(t);
    return out;
}

// Accepts as correct with a response that fits the characters found: the
// target when it has as many, else as many x.
inline penvora::testing::WindowStep accept_fitting(penvora::testing::ScriptedPrompt& prompt)
{
    return [&prompt](TrialEncodingWindow& w) {
        const size_t n = response_characters(w.characters).size();
        QString response = penvora::testing::target_if_it_fits(w.trial, n);
        if (response.isEmpty())
            response = QString(static_cast<int>(n), QLatin1Char('x'));
        penvora::testing::accept(prompt, response)(w);
    };
}

// Every test starts from the default settings.
class CodingTest : public ::testing::Test {
protected:
    void SetUp() override { app_config = AppConfig{}; }
    void TearDown() override { app_config = AppConfig{}; }
};

} // namespace codingfixtures
