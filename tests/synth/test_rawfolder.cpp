/*
 * Checks that a folder written from a generated session reads back as the same trials and is laid
 * out as the recorder would leave it. Each test generates a session from fixed options, writes it
 * to a temporary folder and compares what the readers return with the trials in memory. One test
 * follows the trials and the bytes on disk; the other works out the expected target lists from the
 * order of the trials.
 */
#include "synth/rawfolder.h"
#include "synth/session.h"

#include "recorder/dataio/results.h"
#include "recorder/dataio/sessionfolder.h"
#include "support/tempdir.h"

#include "penvora/fileio.h"
#include "penvora/numbers.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace penvora;
using namespace penvora::synth;
namespace dataio = penvora::recorder::dataio;
namespace results = penvora::recorder::results;

namespace {

// Errors, empty trials and repeated targets made common.
SessionOptions busy_options()
{
    // The seed is fixed so that the checks requiring a certain feature, such as a repeated target,
    // meet the same session on each run.
    SessionOptions o;
    o.seed = 23;
    o.n_trials = 60;
    o.p_error = 0.3;
    o.p_empty = 0.08;
    o.p_pen_down_start = 0.2;
    o.p_pen_down_end = 0.2;
    return o;
}

std::vector<std::string> ids(const std::vector<dataio::Target>& targets)
{
    std::vector<std::string> v;
    for (const auto& t : targets)
        v.push_back(t.id);
    return v;
}

} // namespace

TEST(SynthRawFolder, LoadsBackThroughTheRawReader)
{
    const auto trials = generate_session(busy_options());
    penvora::testing::TempDir d;
    const std::uint64_t bytes = write_raw_folder(d.path(), trials);

    EXPECT_EQ(results::is_invalid_data_directory(d.path()), std::nullopt);
    const results::RawDataset ds = results::load_experiment(d.path());
    EXPECT_TRUE(ds.empty_trial_ids.empty());
    const auto got = ds.trials();
    // Must stop the test on a mismatch, as the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), trials.size());

    std::set<std::string> codes;
    for (size_t i = 0; i < got.size(); ++i) {
        const SynthTrial& e = trials[i];
        const results::RawTrial& g = *got[i];
        SCOPED_TRACE("trial " + std::to_string(e.trial_id));
        EXPECT_EQ(g.trial_id, e.trial_id);
        EXPECT_EQ(g.target_id, e.target_id);
        EXPECT_EQ(g.stimulus, e.target);
        // The session calls a trial without a response "empty", while the raw folder carries
        // "noValue", so the expected code is translated first.
        const std::string rc = e.codings[0].rc == "empty" ? "noValue" : e.codings[0].rc;
        EXPECT_EQ(g.rc, rc);
        codes.insert(rc);
        // Compared as text with three decimals, so a time of 12.5 is expected as "12.500".
        EXPECT_EQ(g.time_in_session, format_fixed(e.time_in_session, 3));
        EXPECT_EQ(g.date, e.date);
        EXPECT_EQ(g.time_in_day, e.time_in_day);
        EXPECT_EQ(g.sound_file_length, e.sound_file_length.value_or(0.0));
        // Trial 7 with target 12 is expected in trajectory_trial_7_target_12.csv.
        EXPECT_EQ(g.traj_file_name, "trajectory_trial_" + std::to_string(e.trial_id) + "_target_" + e.target_id + ".csv");
        EXPECT_EQ(g.traj_points, e.points); // every sample, bit for bit
    }
    // The session shows what the raw folder must carry: errors and unmarked trials.
    EXPECT_TRUE(codes.count("OK"));
    EXPECT_TRUE(codes.count("noValue"));
    // OK and noValue make two codes, so a third shows that the session also holds an error code.
    EXPECT_GE(codes.size(), 3u);

    // Adds up the real file sizes to check the byte count that the writer returned.
    std::uint64_t on_disk = 0;
    for (const auto& name : list_directory(d.path()))
        on_disk += read_file(d.file(name)).size();
    EXPECT_EQ(bytes, on_disk);
    // One trajectory file per trial and three more, among them the two target lists: 5 trials
    // would give 8 files.
    EXPECT_EQ(list_directory(d.path()).size(), trials.size() + 3);

    // Rows as the recorder writes them: whole-number position and pressure, times of at most 4 decimals.
    const std::regex row(R"(\d+,\d+,\d+,\d+\.\d{1,4})");
    // Only the first trial's file is checked. A row such as 812,430,300,0.015 matches, but a time
    // written as plain 0 does not, since the pattern asks for one to four decimals.
    std::istringstream lines(read_file(d.file(*got[0]->traj_file_name)));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "x,y,pressure,time");
    while (std::getline(lines, line))
        EXPECT_TRUE(std::regex_match(line, row)) << line;
}

TEST(SynthRawFolder, TargetsFilesAsTheRecorderLeavesThem)
{
    const auto trials = generate_session(busy_options());
    penvora::testing::TempDir d;
    write_raw_folder(d.path(), trials);

    // One target per id (a target repeated after an error is the same target),
    // in order of first appearance; its last trial decides whether it remains.
    std::vector<std::string> first_seen;
    std::map<std::string, std::string> last_rc;
    std::map<std::string, std::set<double>> sound_lengths;
    for (const auto& t : trials) {
        // Looked up before last_rc is set below, so an id is added only at its first trial.
        if (!last_rc.count(t.target_id))
            first_seen.push_back(t.target_id);
        // Overwritten by each later trial, so the last code wins: an error followed by OK leaves
        // the target done.
        last_rc[t.target_id] = t.codings[0].rc;
        sound_lengths[t.target_id].insert(*t.sound_file_length);
    }
    // Fewer ids than trials means that some target came twice. Without a repeat, the rule about
    // the last trial would not be tested.
    ASSERT_LT(first_seen.size(), trials.size()) << "the session repeats no target";
    std::vector<std::string> remaining;
    for (const auto& id : first_seen)
        if (last_rc[id] != "OK")
            remaining.push_back(id);
    ASSERT_FALSE(remaining.empty());
    // A repeated target plays the same sound file, so all its trials have one length.
    for (const auto& [id, lengths] : sound_lengths)
        EXPECT_EQ(lengths.size(), 1u) << "target " << id;

    const auto original = dataio::load_targets(d.file(dataio::original_targets_copy_filename));
    // The error is read only if the targets are absent, because gtest evaluates the streamed part
    // only on failure.
    ASSERT_TRUE(original.targets) << original.error->message;
    EXPECT_EQ(ids(*original.targets), first_seen);
    EXPECT_TRUE(*original.has_sound_column);
    // The sound file is named after the target's value, not its id: a value of 42 gives 42.mp3.
    for (const auto& target : *original.targets)
        EXPECT_EQ(target.sound_file_name, target.value + ".mp3");

    const auto rest = dataio::load_targets(d.file(dataio::remaining_targets_filename));
    ASSERT_TRUE(rest.targets);
    EXPECT_EQ(ids(*rest.targets), remaining);

    // A session without sounds: the targets file has no sound column, trials no length.
    SessionOptions silent = busy_options();
    silent.with_sounds = false;
    silent.n_trials = 5;
    // A second folder keeps the files of the session with sounds out of this check.
    penvora::testing::TempDir s;
    write_raw_folder(s.path(), generate_session(silent));
    const auto silent_targets = dataio::load_targets(s.file(dataio::original_targets_copy_filename));
    ASSERT_TRUE(silent_targets.targets);
    EXPECT_FALSE(*silent_targets.has_sound_column);
    for (const auto& t : results::load_experiment(s.path()).trials())
        EXPECT_EQ(t->sound_file_length, 0.0);
}
