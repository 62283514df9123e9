// Random sequences of the coder's edits on generated trials, choosing what
// the coding window would let a coder choose, with the invariants checked
// after every step.
#include "manipfixtures.h"

#include "penvora/errors.h"
#include "synth/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

using namespace penvora;
using namespace penvora::encoder::manip;
using namespace manipfixtures;

namespace {

// What an edit may change, compared cheaply: characters, their numbers and
// `extends`, and which stroke objects they hold with how many points.
using Snapshot = std::vector<std::tuple<const UiCharacter*, std::int64_t, std::optional<std::int64_t>,
                                        const UiStroke*, bool, size_t>>;

// Builds one row per stroke in list order, so a reordering shows up as well as a change. Objects
// are told apart by address: swapping a stroke for an equal copy counts as a change, while moved
// coordinates or a character without strokes go unnoticed.
Snapshot snapshot(const UiCharacterList& chars)
{
    Snapshot out;
    for (const auto& c : chars)
        for (const auto& s : c->strokes)
            out.emplace_back(c.get(), c->char_num, c->extends, s.get(), s->on_paper, s->size());
    return out;
}

// Keeps the characters and the samples they should cover side by side. Only splitting the trial
// and mirroring touch `samples_`; after the other edits the same samples must still be found in
// the characters, which the test checks after each step.
class RandomEditor {
public:
    // The same seed and samples give the same run of edits, so a failure can be repeated from the
    // trial named in the trace.
    RandomEditor(std::uint64_t seed, const std::vector<TrajectoryPoint>& samples)
        : rng_(seed), samples_(samples), chars_(create_default_characters(samples, 0.33))
    {
    }

    const UiCharacterList& characters() const { return chars_; }
    const std::vector<TrajectoryPoint>& samples() const { return samples_; }

    // Applies one random edit; returns its name for the failure trace.
    std::string step()
    {
        // The limits below are cumulative, so the weights are 30 delete, 20 split character, 12
        // merge, 12 split stroke, 14 extend, 6 split trial and 6 mirror. A pick of 61 merges, 62
        // splits a stroke.
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (pick < 30)
            return delete_random_stroke();
        if (pick < 50)
            return split_random_character();
        if (pick < 62)
            return merge_random_characters();
        if (pick < 74)
            return split_random_stroke();
        if (pick < 88)
            return extend_random_characters();
        if (pick < 94)
            return split_trial();
        return mirror();
    }

private:
    // `v` must not be empty, since `size() - 1` would wrap round to a huge index. The result
    // refers into `v`, so it has to be copied or used up before a temporary vector goes away.
    template <typename T>
    const T& any(const std::vector<T>& v)
    {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng_)];
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    // With `on_paper_only`, on-paper strokes without points are left out too, so a caller can pick
    // a point from whatever it gets.
    std::vector<UiStrokePtr> strokes(bool on_paper_only) const
    {
        std::vector<UiStrokePtr> out;
        for (const auto& c : chars_)
            for (const auto& s : c->strokes)
                if (!on_paper_only || (s->on_paper && !s->empty()))
                    out.push_back(s);
        return out;
    }

    std::string delete_random_stroke()
    {
        const auto all = strokes(false);
        const auto on_paper = strokes(true);
        // One time in twenty the target is null. Otherwise an on-paper stroke is preferred four
        // times in five, and the rest draw from all strokes, which brings in above-paper ones that
        // must be refused.
        const UiStrokePtr target = chance(0.05) ? nullptr : chance(0.8) && !on_paper.empty() ? any(on_paper) : any(all);
        const Snapshot before = snapshot(chars_);
        // This case comes before the check of the target because the refusal of the last on-paper
        // stroke is expected whatever the target is, even null: a message and no exception.
        if (on_paper.size() == 1) {
            const auto result = delete_stroke(chars_, target);
            EXPECT_EQ(result.message, "You cannot delete the last character in the trial");
            EXPECT_TRUE(snapshot(chars_) == before);
            return "delete (refused)";
        }
        // The exception must come before anything is changed, hence the comparison with the
        // snapshot.
        if (!target || !target->on_paper) {
            EXPECT_THROW(delete_stroke(chars_, target), ValueError);
            EXPECT_TRUE(snapshot(chars_) == before);
            return "delete (not an on-paper stroke)";
        }
        // A successful delete works in place: the stroke object stays and is turned into an
        // above-paper one, and the returned list equals the one passed in.
        const auto result = delete_stroke(chars_, target);
        EXPECT_FALSE(result.message);
        EXPECT_FALSE(target->on_paper);
        EXPECT_EQ(result.characters, chars_);
        return "delete";
    }

    // Only a character with two or more on-paper strokes can be split. Null arguments stand for no
    // selection and must leave everything as it was.
    std::string split_random_character()
    {
        UiCharacterList candidates;
        for (const auto& c : chars_)
            if (c->on_paper_strokes().size() > 1)
                candidates.push_back(c);
        if (candidates.empty() || chance(0.05)) {
            const Snapshot before = snapshot(chars_);
            split_character(chars_, nullptr, nullptr);
            EXPECT_TRUE(snapshot(chars_) == before);
            return "split character (none)";
        }
        const auto chr = any(candidates);
        const size_t n = chars_.size();
        // Any on-paper stroke may be the place to split, the first one included, and there is
        // exactly one character more each time.
        split_character(chars_, chr, any(chr->on_paper_strokes()));
        EXPECT_EQ(chars_.size(), n + 1);
        return "split character";
    }

    std::string merge_random_characters()
    {
        if (chars_.size() < 2)
            return "merge (not offered)";
        const size_t n = chars_.size();
        // The character is drawn from the whole list, so the first and the last are merged as
        // well; either way the count must drop by one.
        merge_characters(chars_, any(chars_));
        EXPECT_EQ(chars_.size(), n - 1);
        return "merge";
    }

    std::string split_random_stroke()
    {
        const auto on_paper = strokes(true);
        if (on_paper.empty())
            return "split stroke (not offered)";
        const auto stroke = any(on_paper);
        const UiTrajPoint dot = any(stroke->trajectory);
        // Worked out before the split, because the stroke's trajectory may end elsewhere
        // afterwards. Splitting at the last point adds no character; at an earlier point it adds
        // one.
        const bool last = dot.same_sample(stroke->trajectory.back());
        const size_t n = chars_.size();
        chars_ = split_stroke(chars_, stroke, dot);
        EXPECT_EQ(chars_.size(), last ? n : n + 1);
        return "split stroke";
    }

    // The extend selection: clicking an extending character takes its whole
    // group, any other character only itself; one group disconnects, two connect.
    std::string extend_random_characters()
    {
        if (chars_.size() < 2)
            return "extend (nothing)";
        UiCharacterList selected;
        std::vector<std::int64_t> groups;
        const int clicks = chance(0.3) ? 1 : 2;
        for (int k = 0; k < clicks; ++k) {
            const auto clicked = any(chars_);
            // A group goes by the number of its base: character 3 extending 1 and character 1
            // itself both give group 1, so clicking both counts as one group and leads to a
            // disconnect.
            const std::int64_t group = clicked->extends.value_or(clicked->char_num);
            if (std::find(groups.begin(), groups.end(), group) != groups.end())
                continue;
            groups.push_back(group);
            for (const auto& c : chars_)
                if (c == clicked || (clicked->extends && (c->char_num == group || c->extends == group)))
                    if (std::find(selected.begin(), selected.end(), c) == selected.end())
                        selected.push_back(c);
        }
        // The lowest number has to come first: the checks below take `selected[0]` as the base
        // that the others extend.
        std::sort(selected.begin(), selected.end(),
                  [](const UiCharacterPtr& a, const UiCharacterPtr& b) { return a->char_num < b->char_num; });
        if (groups.size() == 2) {
            set_extending_characters(chars_, selected);
            for (size_t i = 1; i < selected.size(); ++i)
                EXPECT_EQ(selected[i]->extends, selected[0]->char_num);
            return "connect";
        }
        const Snapshot before = snapshot(chars_);
        // A group whose base was joined to another group since (the connect
        // keeps the base's own `extends`) no longer fits: the check refuses it.
        if (selected.size() > 1 && selected[0]->extends) {
            EXPECT_THROW(disconnect_extending_characters(selected), ValueError);
            EXPECT_TRUE(snapshot(chars_) == before);
            return "disconnect (refused)";
        }
        disconnect_extending_characters(selected);
        // For a single character no outcome is checked here; the invariants after the step still
        // apply.
        if (selected.size() > 1) {
            for (const auto& c : selected)
                EXPECT_FALSE(c->extends);
        }
        return "disconnect";
    }

    std::string split_trial()
    {
        if (chars_.size() < 2)
            return "split trial (not offered)";
        auto [first, second] = split_into_2_trials(chars_, any(chars_));
        EXPECT_FALSE(first.empty());
        EXPECT_FALSE(second.empty());
        // The first part must hold exactly the leading samples. The second part is checked only if
        // it is kept, by the test's check after this step.
        const size_t n_first = all_samples(first).size();
        EXPECT_TRUE(keeps_invariants(first, {samples_.begin(), samples_.begin() + n_first}));
        // Go on with one of the parts, as the coding cycle does with each in turn.
        if (chance(0.5)) {
            chars_ = first;
            samples_.resize(n_first);
        } else {
            // The samples are cut where the characters were. With 50 samples and 30 in the first
            // part, the second goes on with samples 30 to 49.
            chars_ = second;
            samples_.erase(samples_.begin(), samples_.begin() + n_first);
        }
        return "split trial";
    }

    // Works out the expected samples independently of the code under test, by reflecting them
    // about the middle of their extent. With x from 10 to 50 the pivot is 30, so 20 becomes 40.
    std::string mirror()
    {
        const bool horizontal = chance(0.5);
        std::vector<double> values;
        for (const auto& p : samples_)
            values.push_back(horizontal ? p.x : p.y);
        // Without samples there is no minimum or maximum to dereference, yet the mirroring itself
        // is still called.
        if (!values.empty()) {
            const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
            const double pivot = (*lo + *hi) / 2;
            for (auto& p : samples_)
                (horizontal ? p.x : p.y) = 2 * pivot - (horizontal ? p.x : p.y);
        }
        const size_t n = chars_.size();
        horizontal ? rotate_horizontally(chars_) : rotate_vertically(chars_);
        EXPECT_EQ(chars_.size(), n);
        return horizontal ? "mirror horizontally" : "mirror vertically";
    }

    std::mt19937_64 rng_;
    std::vector<TrajectoryPoint> samples_;
    UiCharacterList chars_;
};

} // namespace

TEST(ManipRandomEdits, KeepTheInvariants)
{
    // Several sessions of longer responses: the faults worth finding need a
    // few characters to work on and a dozen well-placed edits.
    for (const std::uint64_t session_seed : {1, 2, 3, 4, 5}) {
        synth::SessionOptions options;
        options.seed = session_seed;
        options.n_trials = 40;
        options.min_chars = 4;
        options.max_chars = 10;
        options.p_pen_down_start = 0.3;
        options.p_pen_down_end = 0.3;
        options.p_empty = 0.1;
        for (const auto& trial : synth::generate_session(options)) {
            // Each trial gets its own seed as long as trial numbers stay below 1000: session 2,
            // trial 7 gives 2007.
            RandomEditor editor(session_seed * 1000 + static_cast<std::uint64_t>(trial.trial_id), trial.points);
            // Checks the default segmentation first, so that a fault in it isn't put down to an
            // edit.
            ASSERT_TRUE(keeps_invariants(editor.characters(), editor.samples())) << "trial " << trial.trial_id;
            for (int step = 0; step < 100; ++step) {
                const std::string op = editor.step();
                ASSERT_TRUE(keeps_invariants(editor.characters(), editor.samples()))
                    << "session " << session_seed << ", trial " << trial.trial_id << ", step " << step << ": " << op;
                // A failed EXPECT inside `step()` doesn't stop the test by itself. Stopping here
                // names the edit and keeps later steps from working on a broken state.
                if (::testing::Test::HasFailure())
                    FAIL() << "session " << session_seed << ", trial " << trial.trial_id << ", step " << step
                           << ": " << op;
            }
        }
    }
}
