/*
 * Checks how pen samples are cut into strokes by pressure, how strokes are gathered into
 * characters by their overlap in x, and how the result is measured and mirrored. Two generators
 * supply the samples, one from pressures for the stroke boundaries and one from x ranges for the
 * grouping. Strokes are compared as short texts and groupings as stroke counts, and most
 * segmentation results are also held against their samples with `keeps_invariants`. The tests of
 * extents and mirroring skip the segmentation and build their characters from a text notation.
 */
#include "manipfixtures.h"

#include "penvora/errors.h"

#include <gtest/gtest.h>

using namespace penvora;
using namespace penvora::encoder::manip;
using namespace manipfixtures;

namespace {

// Samples at x = 10 * index, y = 100 + index, t = index / 100, with the given pressures.
std::vector<TrajectoryPoint> with_pressures(const std::vector<double>& zs)
{
    std::vector<TrajectoryPoint> pts;
    for (size_t i = 0; i < zs.size(); ++i)
        pts.emplace_back(10.0 * i, 100.0 + i, zs[i], i / 100.0);
    return pts;
}

// One on-paper run per x range (`n` samples spread over it), each followed by
// a short hover.
std::vector<TrajectoryPoint> runs(const std::vector<std::pair<double, double>>& xranges, int n = 5)
{
    std::vector<TrajectoryPoint> pts;
    double t = 0;
    for (const auto& [from, to] : xranges) {
        // Both ends of the range are hit, so `n` must be at least 2. The range 8 to 12 gives x =
        // 8, 9, 10, 11, 12, and the hover sample then stays at 12.
        for (int i = 0; i < n; ++i)
            pts.emplace_back(from + (to - from) * i / (n - 1), 500, 200, t += 0.005);
        pts.emplace_back(to, 520, 0, t += 0.005);
    }
    return pts;
}

// Writes "+2#3" for an on-paper stroke of two points with stroke number 3, and "-" for one above
// the paper.
std::string stroke_shape(const std::vector<UiStrokePtr>& strokes)
{
    std::string out;
    for (const auto& s : strokes)
        out += (out.empty() ? "" : " ") + std::string(s->on_paper ? "+" : "-") + std::to_string(s->size()) + "#" +
               std::to_string(s->stroke_num);
    return out;
}

std::vector<size_t> strokes_per_char(const UiCharacterList& chars)
{
    std::vector<size_t> n;
    for (const auto& c : chars)
        n.push_back(c->strokes.size());
    return n;
}

} // namespace

TEST(ManipSegmentation, FiveStrokeExampleMakesOneCharacter)
{
    const auto pts = with_pressures({0, 8, 9, 0, 7, 0});
    // above(1 point) #2, on(2) #3, above(1) #4, on(1) #5, above(1) #6
    EXPECT_EQ(stroke_shape(_split_dots_into_strokes(pts)), "-1#2 +2#3 -1#4 +1#5 -1#6");

    // The on-paper strokes lie at x 10 to 20 and at 40 alone. They don't overlap, but the second
    // has zero width, which counts as full overlap, so one character results.
    const auto chars = create_default_characters(pts, 0.33);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0]->char_num, 1);
    EXPECT_FALSE(chars[0]->extends);
    EXPECT_EQ(stroke_shape(chars[0]->strokes), "-1#2 +2#3 -1#4 +1#5 -1#6");
    for (const auto& s : chars[0]->strokes)
        EXPECT_FALSE(s->char_num); // left for the edits and the save to set
    EXPECT_TRUE(keeps_invariants(chars, pts));
}

TEST(ManipSegmentation, StrokeBoundaries)
{
    struct Case {
        const char* name;
        std::vector<double> pressures;
        const char* strokes;
    };
    // The first stroke is always above the paper, with no points if the pen starts down; no such
    // empty stroke is added at the end. Pressure 6 is the lowest here that counts as on the paper.
    // Even without samples there is one character with one empty stroke.
    const Case cases[] = {
        {"begins on the paper", {9, 9, 0}, "-0#2 +2#3 -1#4"},
        {"ends on the paper", {0, 9, 9}, "-1#2 +2#3"},
        {"pressure 5 is above the paper", {5, 6, 5}, "-1#2 +1#3 -1#4"},
        {"negative pressure is above the paper", {-3, 0}, "-2#2"},
        {"no samples", {}, "-0#2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = with_pressures(c.pressures);
        EXPECT_EQ(stroke_shape(_split_dots_into_strokes(pts)), c.strokes);
        const auto chars = create_default_characters(pts, 0.33);
        ASSERT_EQ(chars.size(), 1u);
        EXPECT_TRUE(keeps_invariants(chars, pts));
    }
}

// With `mode_new` the overlap is divided by the smaller width, otherwise by the span of both
// ranges together. A reference width of zero gives 1 instead of a division by zero.
TEST(ManipSegmentation, OverlapRatio)
{
    struct Case {
        Range a, b;
        bool mode_new;
        double ratio;
    };
    const Case cases[] = {
        {{0, 10}, {8, 12}, true, 0.5},         // overlap 2 over the smaller width 4
        {{0, 10}, {8, 12}, false, 2.0 / 12},   // over the width of both
        {{0, 10}, {20, 30}, true, 0.0},        // side by side
        {{0, 10}, {10, 30}, true, 0.0},        // touching
        {{0, 10}, {5, 5}, true, 1.0},          // a zero-width range inside
        {{0, 10}, {50, 50}, true, 1.0},        // and far away: the reference width is 0
        {{3, 3}, {3, 3}, false, 1.0},
        {{0, 100}, {20, 30}, true, 1.0},       // contained
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(_x_overlap_ratio(c.a, c.b, c.mode_new), c.ratio)
            << c.a.first << ".." << c.a.second << " vs " << c.b.first << ".." << c.b.second;
    }
    // For points the range runs from the smallest to the largest x, whatever their order: `four`
    // starts at 12 and still spans 8 to 12. No points means no range, hence the exception.
    const std::vector<UiTrajPoint> ten{point(0, 0, 9, 0), point(10, 0, 9, 0)};
    const std::vector<UiTrajPoint> four{point(12, 0, 9, 0), point(8, 0, 9, 0)};
    EXPECT_DOUBLE_EQ(_x_overlap_ratio(ten, four), 0.5);
    EXPECT_THROW(_x_overlap_ratio(ten, {}), ValueError);
}

TEST(ManipSegmentation, CharactersByOverlap)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> xs;
        double setting;
        std::vector<size_t> strokes_per_char; // above-paper strokes included
    };
    // The first character also holds the empty leading stroke, so it counts 1 + 2 per run and
    // later ones 2 per run: {3, 2} is two characters, {5} one. A stroke joins when its ratio is at
    // least the setting, and only the current character is compared, never an earlier one.
    const Case cases[] = {
        {"side by side", {{0, 10}, {20, 30}}, 0.01, {3, 2}},
        {"overlap 0.5 at the default", {{0, 10}, {8, 12}}, 0.33, {5}},
        {"ratio equal to the setting stays", {{0, 10}, {8, 12}}, 0.5, {5}},
        {"ratio just below the setting opens", {{0, 10}, {8, 12}}, 0.5000001, {3, 2}},
        {"zero width joins wherever it lies", {{0, 10}, {500, 500}}, 1.0, {5}},
        // [50, 60] misses the stroke before it but lies inside the character so far.
        {"against the whole character", {{0, 100}, {90, 110}, {50, 60}}, 0.33, {7}},
        {"a new character starts its own extent", {{0, 10}, {20, 30}, {0, 10}}, 0.33, {3, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = runs(c.xs);
        const auto chars = create_default_characters(pts, c.setting);
        EXPECT_EQ(strokes_per_char(chars), c.strokes_per_char);
        EXPECT_TRUE(keeps_invariants(chars, pts));
    }
}

TEST(ManipSegmentation, PointsShareTheCallersSamples)
{
    auto samples = std::make_shared<const std::vector<TrajectoryPoint>>(with_pressures({9, 9, 0, 9}));
    const auto chars = create_default_characters(samples, 0.33);
    std::vector<const TrajectoryPoint*> wrapped;
    for (const auto& c : chars)
        for (const auto& p : c->trajectory())
            wrapped.push_back(p.dot.get());
    // Compares addresses, not values: each point must refer to the caller's own sample, in order
    // and without gaps.
    ASSERT_EQ(wrapped.size(), samples->size());
    for (size_t i = 0; i < wrapped.size(); ++i)
        EXPECT_EQ(wrapped[i], &(*samples)[i]);

    // The points keep the samples alive once the caller lets go.
    const std::weak_ptr<const std::vector<TrajectoryPoint>> watch = samples;
    // From here on only the points own the samples. Stroke 1 is read below because stroke 0 is
    // empty when the pen starts down.
    samples.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(chars[0]->strokes[1]->trajectory[0].x(), 0.0);
}

TEST(ManipSegmentation, Extents)
{
    // The above-paper strokes count too; the pointless first stroke is skipped.
    const auto chars = build("[- +1@40,2@60 -3@90] [+4@-5 -5@70]");
    // The left end comes from the second character and the right end from an above-paper stroke of
    // the first.
    EXPECT_EQ(trial_xlim(chars), Range(-5, 90));
    EXPECT_EQ(trial_ylim(chars), Range(101, 105));
    EXPECT_EQ(chars[0]->strokes[1]->xlim(), Range(40, 60));
    EXPECT_THROW(chars[0]->strokes[0]->xlim(), ValueError);
    EXPECT_THROW(trial_xlim(build("[- -]")), ValueError);
}

TEST(ManipSegmentation, MirroringKeepsTheShapeAndNotTheSamples)
{
    auto chars = build("[- +1@40,2@60 -3@90] [+4@-10 -5@70]");
    const auto before = all_samples(chars);
    // Holding on to the old sample shows later that mirroring makes new samples and doesn't write
    // to shared ones.
    const auto first_dot = chars[0]->strokes[1]->trajectory[0].dot;
    chars[0]->strokes[1]->trajectory[0].screen_x = 12;
    const std::string shape = describe(chars);

    rotate_horizontally(chars);
    EXPECT_EQ(describe(chars), shape); // same characters, strokes and times
    // Mirroring is about the middle of the trial's own extent, so the limits just swap: -10 goes
    // to 90 and 90 to -10.
    EXPECT_EQ(trial_xlim(chars), Range(-10, 90));
    const auto& moved = chars[0]->strokes[1]->trajectory[0];
    EXPECT_EQ(moved.x(), 40); // 2 * 40 - 40 about the middle 40
    EXPECT_EQ(chars[0]->strokes[1]->trajectory[1].x(), 20);
    EXPECT_EQ(moved.y(), 101);
    EXPECT_EQ(moved.z(), 100);
    // The screen position set above belonged to the old place, so it must be cleared with the
    // move.
    EXPECT_FALSE(moved.screen_x);
    EXPECT_EQ(moved.ui, nullptr);
    EXPECT_NE(moved.dot, first_dot);
    EXPECT_EQ(first_dot->x, 40); // the old sample is untouched
    EXPECT_EQ(first_dot->y, 101);
    EXPECT_TRUE(chars[0]->strokes[0]->empty());

    // Mirroring twice gives back the starting values, exactly so with these whole numbers.
    rotate_horizontally(chars);
    EXPECT_EQ(all_samples(chars), before);

    // Only y moves now, about the middle 103 of 101 and 105; x keeps its value.
    rotate_vertically(chars);
    EXPECT_EQ(trial_ylim(chars), Range(101, 105));
    EXPECT_EQ(chars[1]->strokes[0]->trajectory[0].y(), 102); // 2 * 103 - 104
    EXPECT_EQ(chars[1]->strokes[0]->trajectory[0].x(), -10);

    auto pointless = build("[-]");
    rotate_horizontally(pointless); // nothing to mirror, and no failure
    EXPECT_EQ(describe(pointless), "1[-]");
}
