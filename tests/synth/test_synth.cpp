/*
 * Checks the session generator and the coded folder written from its trials. The generator is
 * tested for repeatability and for traits of real pen data, such as sampling rate, value ranges
 * and writing direction. The folder is then written, loaded with the encoder's reader and compared
 * field by field with a dataset built in memory from the same trials, so a difference points to
 * the writing or the reading.
 */
#include "synth/codedfolder.h"
#include "synth/session.h"

#include "encoder/dataio.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

using namespace penvora;
using namespace penvora::synth;

namespace {

// Every rare feature made common, so that a small session shows them all.
SessionOptions busy_options()
{
    // The tests below require at least one of several of these features, so a changed seed or
    // probability can make them fail.
    SessionOptions o;
    o.seed = 11;
    o.n_trials = 60;
    o.p_error = 0.2;
    o.p_stray_dot = 0.4;
    o.p_pen_down_start = 0.2;
    o.p_pen_down_end = 0.2;
    o.p_split = 0.2;
    o.p_empty = 0.05;
    o.p_no_response = 0.1;
    o.p_recoded = 0.1;
    return o;
}

// Reduces strokes to their numbers, because loaded and expected strokes are separate objects whose
// pointers would never match.
std::vector<std::int64_t> nums(const std::vector<encoder::StrokePtr>& strokes)
{
    std::vector<std::int64_t> v;
    for (const auto& s : strokes)
        v.push_back(s->stroke_num);
    return v;
}

// With -1 for no stroke, two absent spaces compare as equal and the pointer is never followed when
// null.
std::int64_t num(const encoder::StrokePtr& s)
{
    return s ? s->stroke_num : -1;
}

} // namespace

TEST(SynthSession, DeterministicFromSeed)
{
    SessionOptions o;
    o.n_trials = 5;
    const auto a = generate_session(o);
    const auto b = generate_session(o);
    // Only the seed differs from the first two sessions, so any change in the points comes from
    // it.
    o.seed = 2;
    const auto c = generate_session(o);
    ASSERT_EQ(a.size(), 5u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].points, b[i].points);
        EXPECT_EQ(a[i].target, b[i].target);
    }
    EXPECT_NE(a[0].points, c[0].points);
}

TEST(SynthSession, LooksLikeHandwriting)
{
    const auto trials = generate_session(busy_options());
    int pen_down_starts = 0, strays = 0, splits = 0, empties = 0, gaps = 0;
    size_t samples = 0;
    for (const auto& t : trials) {
        samples += t.points.size();
        ASSERT_FALSE(t.points.empty());
        for (size_t i = 1; i < t.points.size(); ++i) {
            // At 200 samples a second the step is 0.005 s; the bound of 0.0049 leaves room for
            // rounding. A step above 0.006 counts as a gap, the comparison adding 0 or 1.
            const double dt = t.points[i].t - t.points[i - 1].t;
            EXPECT_GE(dt, 0.0049); // 200 samples a second, gaps when the pen is out of range
            gaps += dt > 0.006;
        }
        for (const auto& p : t.points) {
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x, 2000);
            EXPECT_EQ(p.x, std::round(p.x));
            EXPECT_GE(p.z, 0);
        }
        // Characters go left to right.
        std::map<std::int64_t, double> first_x;
        // Keeps the x of the first on-paper stroke of each character. The map sorts by character
        // number, so the loop below visits them in writing order.
        for (const auto& s : t.codings[0].strokes)
            if (s.on_paper && !first_x.count(s.char_num))
                first_x[s.char_num] = t.points[s.begin].x;
        double prev = -1;
        for (const auto& [num, x] : first_x) {
            // A character may start up to 40 units further left than the one before: after 500, a
            // start at 470 passes and one at 460 fails.
            EXPECT_GT(x, prev - 40) << "trial " << t.trial_id << " char " << num;
            prev = x;
        }
        // A stroke covers the samples from begin up to but not including end, so equal values mean
        // an empty stroke, the mark of a pen-down start.
        const auto& first = t.codings[0].strokes.front();
        pen_down_starts += first.begin == first.end;
        for (const auto& c : t.codings)
            for (const auto& s : c.strokes)
                for (size_t i = s.begin; i < s.end; ++i)
                    if (!s.on_paper && t.points[i].z > kOnPaperPressure && s.char_num == 0) {
                        // A stray dot is a stroke coded as off paper and belonging to no character
                        // (number 0) that still has a sample with writing pressure. The break
                        // counts it once, however many such samples it has.
                        ++strays;
                        break;
                    }
        splits += t.codings.size() > 1;
        empties += t.codings[0].rc == "empty";
    }
    EXPECT_GT(pen_down_starts, 0);
    EXPECT_GT(strays, 0);
    EXPECT_GT(splits, 0);
    EXPECT_GT(empties, 0);
    EXPECT_GT(gaps, 0);
    // About 1,000 samples a trial with the default sizes.
    EXPECT_GT(samples / trials.size(), 600u);
    // Whole-number division drops the fraction, so averages from 601 to just under 1600 pass both
    // bounds.
    EXPECT_LT(samples / trials.size(), 1600u);
}

TEST(SynthCodedFolder, LoadsBackAsWritten)
{
    const auto trials = generate_session(busy_options());
    penvora::testing::TempDir d;
    write_coded_folder(d.path(), trials);
    EXPECT_TRUE(encoder::dataio::is_encoder_results_directory(d.path()));

    // Catches what the loader reports, so that the test can require silence.
    std::ostringstream out;
    const auto loaded = encoder::dataio::load_experiment(d.path(), std::nullopt, {}, out);
    // The empty first strokes of pen-down starts load without a word.
    EXPECT_EQ(out.str(), "");

    // Built straight from the trials without going through the disk; its row order is the one the
    // loaded rows must have.
    const auto expected = to_coded_dataset(trials).trials();
    const auto got = loaded.trials();
    ASSERT_EQ(got.size(), expected.size());
    bool saw_recoded_order = false;
    for (size_t i = 0; i < got.size(); ++i) {
        const auto& e = *expected[i];
        const auto& g = *got[i];
        SCOPED_TRACE("row " + std::to_string(i));
        // Looks for a trial id smaller than the one in the row above, as in 1, 2, 4, 3, where the
        // last row sets the flag. The test for i > 0 guards the access to the previous row.
        saw_recoded_order = saw_recoded_order || (i > 0 && g.trial_id < got[i - 1]->trial_id);
        EXPECT_EQ(g.trial_id, e.trial_id);
        EXPECT_EQ(g.sub_trial_num, e.sub_trial_num);
        EXPECT_EQ(g.target_id, e.target_id);
        EXPECT_EQ(g.stimulus, e.stimulus);
        EXPECT_EQ(g.time_in_session, e.time_in_session);
        EXPECT_EQ(g.rc, e.rc);
        EXPECT_EQ(g.response, e.response);
        EXPECT_EQ(g.sound_file_length, e.sound_file_length);
        EXPECT_EQ(g.traj_file_name, e.traj_file_name);
        EXPECT_EQ(g.time_in_day, e.time_in_day);
        EXPECT_EQ(g.date, e.date);
        // Ends the test if the counts differ, since the loop indexes both lists.
        ASSERT_EQ(g.strokes.size(), e.strokes.size());
        for (size_t s = 0; s < g.strokes.size(); ++s) {
            EXPECT_EQ(g.strokes[s]->stroke_num, e.strokes[s]->stroke_num);
            EXPECT_EQ(g.strokes[s]->char_num, e.strokes[s]->char_num);
            EXPECT_EQ(g.strokes[s]->on_paper, e.strokes[s]->on_paper);
            EXPECT_EQ(g.strokes[s]->trajectory, e.strokes[s]->trajectory);
        }
        ASSERT_EQ(g.characters.size(), e.characters.size());
        for (size_t c = 0; c < g.characters.size(); ++c) {
            // Characters are numbered from 1 without gaps, so the one at index 0 must have number
            // 1.
            EXPECT_EQ(g.characters[c].char_num, static_cast<std::int64_t>(c + 1));
            EXPECT_EQ(nums(g.characters[c].strokes), nums(e.characters[c].strokes));
            EXPECT_EQ(num(g.characters[c].pre_char_space), num(e.characters[c].pre_char_space));
            EXPECT_EQ(num(g.characters[c].post_char_space), num(e.characters[c].post_char_space));
            EXPECT_EQ(g.characters[c].character, e.characters[c].character);
        }
    }
    // Without such a row, the comparison would not show that the loader keeps the file's order
    // instead of sorting by trial id.
    EXPECT_TRUE(saw_recoded_order);
}
