/*
 * Pins down the behaviour of the encoder's value types, from single cells through strokes and
 * characters up to trials and datasets. Small builders make strokes and trials with fixed filler
 * values, and a sample trial places the same stroke objects in its stroke list, its characters and
 * their spaces. That sharing is the main theme: mirroring, copying and cloning are judged by whose
 * points change. The dataset tests then check ordering, and that a list taken earlier is
 * unaffected by later appends and sorts.
 */
#include "encoder/datatypes.h"

#include "penvora/errors.h"

#include <gtest/gtest.h>

using namespace penvora;
using namespace penvora::encoder;

namespace {

// Returns a shared pointer so that one stroke can sit in a trial's list and in a character at
// once. Points are written as x, y, z, time.
StrokePtr stroke(std::int64_t num, std::int64_t char_num, bool on_paper, std::vector<TrajectoryPoint> pts = {})
{
    return std::make_shared<Stroke>(num, char_num, on_paper, std::move(pts));
}

// Only the id, sub-trial number and block usually differ between trials built here, so ordering
// tests depend on those alone. The constructor takes the block first, unlike this helper.
CodedTrial trial(std::int64_t id, std::int64_t sub = 1, std::optional<std::int64_t> block = std::nullopt,
                 std::vector<StrokePtr> strokes = {}, std::vector<Character> chars = {})
{
    return CodedTrial(block, id, sub, CellValue(5), CellValue("5"), CellValue(1.5), CellValue("OK"), "5", 0.0,
                      std::string("t.csv"), CellValue("10:00:00"), CellValue("2024-01-01"), std::move(chars),
                      std::move(strokes));
}

// A trial: space (char 0) | char 1: on, above, on | space with a stray touch (char 0) | char 2: on
struct SampleTrial {
    StrokePtr s1 = stroke(1, 0, false, {{0, 0, 0, 0.0}, {5, 5, 3, 0.1}});
    StrokePtr s2 = stroke(2, 1, true, {{100, 50, 200, 0.2}, {110, 60, 300, 0.3}});
    StrokePtr s3 = stroke(3, 1, false, {{115, 65, 0, 0.4}});
    StrokePtr s4 = stroke(4, 1, true, {{120, 70, 250, 0.5}});
    StrokePtr s5 = stroke(5, 0, false, {{150, 70, 0, 0.6}, {160, 70, 40, 0.65}, {170, 70, 0, 0.7}});
    StrokePtr s6 = stroke(6, 2, true, {{200, 80, 100, 0.8}, {210, 90, 100, 0.9}});
    // Must stay below the strokes, because members are initialised in declaration order and this
    // one copies their pointers. s5 is both the space after character 1 and the one before
    // character 2.
    CodedTrial t = trial(1, 1, std::nullopt, {s1, s2, s3, s4, s5, s6},
                         {Character(1, {s2, s3, s4}, s1, s5), Character(2, {s6}, s5, nullptr)});
};

// The sample trial's x values are all different, so a list of them shows exactly which points were
// chosen and in what order.
std::vector<double> xs(const std::vector<TrajectoryPoint>& pts)
{
    std::vector<double> v;
    for (const auto& p : pts)
        v.push_back(p.x);
    return v;
}

} // namespace

TEST(CellValue, TextFormsAndComparisons)
{
    EXPECT_EQ(CellValue().to_text(), "");
    EXPECT_EQ(CellValue(7).to_text(), "7");
    EXPECT_EQ(CellValue(std::int64_t{-12}).to_text(), "-12");
    // A whole double keeps its ".0", which tells it apart in text from the integer 2.
    EXPECT_EQ(CellValue(2.0).to_text(), "2.0");
    EXPECT_EQ(CellValue(12.034).to_text(), "12.034");
    EXPECT_EQ(CellValue("007").to_text(), "007");

    EXPECT_TRUE(CellValue().is_absent());
    EXPECT_EQ(CellValue(7), CellValue(7.0)); // numbers compare as numbers
    EXPECT_NE(CellValue(7), CellValue("7")); // text never equals a number
    EXPECT_NE(CellValue(), CellValue(""));   // absent is not empty text
    EXPECT_EQ(CellValue("OK"), "OK");
    EXPECT_EQ(CellValue(std::string("OK")), CellValue(std::string_view("OK")));
    EXPECT_EQ(CellValue(3).to_number(), 3.0);
    // Text is not parsed, even when it looks like a number; the result is an empty optional.
    EXPECT_FALSE(CellValue("3").to_number().has_value());
}

TEST(Stroke, DurationAndIteration)
{
    Stroke empty(1, 0, false);
    EXPECT_EQ(empty.duration(), 0.0);
    EXPECT_EQ(empty.n_traj_points(), 0u);
    EXPECT_EQ(empty.begin(), empty.end());

    Stroke one(2, 1, true, {{1, 2, 3, 0.7}});
    EXPECT_EQ(one.duration(), 0.0);

    Stroke three(3, 1, true, {{1, 2, 3, 0.5}, {2, 2, 3, 0.6}, {3, 2, 3, 1.25}});
    // Last time minus first, 1.25 - 0.5; the point at 0.6 plays no part.
    EXPECT_DOUBLE_EQ(three.duration(), 0.75);
    std::vector<double> seen;
    for (const auto& p : three)
        seen.push_back(p.x);
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 3}));
}

TEST(Character, TimingFromFirstAndLastStroke)
{
    auto a = stroke(2, 1, true, {{0, 0, 5, 1.25}, {0, 0, 5, 1.5}});
    auto b = stroke(3, 1, false, {{0, 0, 0, 1.6}});
    auto c = stroke(4, 1, true, {{0, 0, 5, 1.7}, {0, 0, 5, 2.0}});
    Character ch(1, {a, b, c});
    EXPECT_DOUBLE_EQ(ch.t0(), 1.25);
    // Runs from the first point of the first stroke to the last point of the last, 2.0 - 1.25, so
    // the stroke above paper and the gaps between strokes are included.
    EXPECT_DOUBLE_EQ(ch.duration(), 0.75);
    EXPECT_EQ(ch.pre_char_delay(), 0.0);
    EXPECT_EQ(ch.post_char_delay(), 0.0);

    ch.pre_char_space = stroke(1, 0, false, {{0, 0, 0, 0.5}, {0, 0, 0, 1.2}});
    ch.post_char_space = stroke(5, 0, false); // a space without points lasts 0 s
    // The delay is the space's own duration, 1.2 - 0.5. The 0.05 s between its last point and the
    // character's start at 1.25 is not added.
    EXPECT_DOUBLE_EQ(ch.pre_char_delay(), 0.7);
    EXPECT_EQ(ch.post_char_delay(), 0.0);
}

TEST(Character, TimingFailsWithoutPoints)
{
    auto full = stroke(2, 1, true, {{0, 0, 5, 1.0}});
    auto empty = stroke(3, 1, true);
    EXPECT_THROW(Character(1).t0(), ValueError);
    // An empty first stroke is an error; the search does not move on to the next stroke that has
    // points.
    EXPECT_THROW(Character(1, {empty, full}).t0(), ValueError);
    EXPECT_THROW(Character(1, {empty, full}).duration(), ValueError);
    Character last_empty(1, {full, empty});
    // The start needs only the first stroke, so it still works here, while the duration also needs
    // a point in the last one.
    EXPECT_DOUBLE_EQ(last_empty.t0(), 1.0);
    EXPECT_THROW(last_empty.duration(), ValueError);
}

TEST(CodedTrial, PointListsFollowStrokesAndPressure)
{
    SampleTrial s;
    // 2 + 2 + 1 + 1 + 3 + 2 points over the six strokes.
    EXPECT_EQ(s.t.n_traj_points(), 11u);
    EXPECT_EQ(xs(s.t.traj_points()), (std::vector<double>{0, 5, 100, 110, 115, 120, 150, 160, 170, 200, 210}));
    // The stray touch (z 40) of the space and the z 3 hover point count as on paper...
    EXPECT_EQ(xs(s.t.on_paper_points()), (std::vector<double>{5, 100, 110, 120, 160, 200, 210}));
    // ...but belong to no character.
    EXPECT_EQ(xs(s.t.on_paper_char_points()), (std::vector<double>{100, 110, 120, 200, 210}));
}

TEST(CodedTrial, MirrorChangesSharedPoints)
{
    SampleTrial s;
    s.t.mirror_in_place();
    EXPECT_EQ(s.t.characters[0].strokes[0]->trajectory[0].x, 100);

    s.t.mirror_in_place(true);
    // A reference, not a copy: the later mirror calls must show through it, which holds only while
    // the points are changed in place. Its x goes 100, -100, 100 and its y 50, -50, 50.
    const auto& p = s.t.characters[0].strokes[0]->trajectory[0];
    EXPECT_EQ(p.x, -100);
    EXPECT_EQ(p.y, 50);
    // The space shared by both characters is mirrored once, not twice.
    EXPECT_EQ(s.t.characters[1].pre_char_space->trajectory[0].x, -150);
    EXPECT_EQ(s.t.characters[0].post_char_space.get(), s.t.characters[1].pre_char_space.get());

    s.t.mirror_in_place(true, true);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, -50);
    s.t.mirror_in_place(false, true);
    EXPECT_EQ(p.y, 50);
}

TEST(CodedTrial, CopySharesStrokesCloneDoesNot)
{
    SampleTrial s;
    // Copying a trial copies the stroke pointers, so mirroring the copy turns the original's 100
    // into -100.
    CodedTrial shallow = s.t;
    shallow.mirror_in_place(true);
    EXPECT_EQ(s.t.strokes[1]->trajectory[0].x, -100);

    // Cloned after the first mirroring, so its points start at -100 and return to 100 while the
    // original stays put.
    CodedTrial deep = s.t.clone();
    deep.mirror_in_place(true);
    EXPECT_EQ(s.t.strokes[1]->trajectory[0].x, -100);
    EXPECT_EQ(deep.strokes[1]->trajectory[0].x, 100);
    // The clone's characters point at the clone's own strokes, spaces included.
    EXPECT_EQ(deep.characters[0].strokes[0].get(), deep.strokes[1].get());
    EXPECT_EQ(deep.characters[0].pre_char_space.get(), deep.strokes[0].get());
    EXPECT_EQ(deep.characters[0].post_char_space.get(), deep.characters[1].pre_char_space.get());
    EXPECT_EQ(deep.characters[1].post_char_space, nullptr);
}

TEST(CodedDataset, SortedTrialsIsStableSnapshot)
{
    CodedDataset ds;
    // The two trials with id 3 go in with sub-trial 2 ahead of 1. Sorting must keep them so, since
    // the sub-trial number is not a sort key.
    ds.append(trial(3, 2));
    ds.append(trial(1));
    ds.append(trial(3, 1));
    ds.append(trial(2));
    const auto stored = ds.trials();
    const auto sorted = ds.sorted_trials();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0]->trial_id, 1);
    EXPECT_EQ(sorted[1]->trial_id, 2);
    EXPECT_EQ(sorted[2]->trial_id, 3);
    EXPECT_EQ(sorted[2]->sub_trial_num, 2);
    EXPECT_EQ(sorted[3]->sub_trial_num, 1);

    ds.append(trial(0));
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0]->trial_id, 3);
    EXPECT_EQ(ds.trials().size(), 5u);

    // Unlike sorted_trials(), this reorders the dataset itself. Trial 0 moves to the front,
    // pushing the two trials 3 to positions 3 and 4.
    ds.sort_trials();
    const auto now = ds.trials();
    EXPECT_EQ(now[0]->trial_id, 0);
    EXPECT_EQ(now[3]->sub_trial_num, 2);
    EXPECT_EQ(now[4]->sub_trial_num, 1);
    EXPECT_EQ(stored[0]->trial_id, 3); // the earlier snapshot kept its order
}

TEST(CodedDataset, SortsByBlockThenTrial)
{
    // The block outranks the id: block 1 gives trials 2 and 5, then block 2 gives trial 1. By id
    // alone the order would be 1, 2, 5.
    CodedDataset ds({std::make_shared<CodedTrial>(trial(1, 1, 2)), std::make_shared<CodedTrial>(trial(5, 1, 1)),
                     std::make_shared<CodedTrial>(trial(2, 1, 1))});
    std::vector<std::int64_t> ids;
    for (const auto& t : ds.sorted_trials())
        ids.push_back(t->trial_id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 5, 1}));
    EXPECT_FALSE(ds.subj_id.has_value());
}

TEST(CodedDataset, CountsPointsOfAllTrials)
{
    SampleTrial a, b;
    CodedDataset ds;
    // Covers both ways to append, by value and by shared pointer; each trial brings 11 points.
    ds.append(a.t);
    ds.append(std::make_shared<CodedTrial>(b.t));
    EXPECT_EQ(ds.n_traj_points(), 22u);
}
