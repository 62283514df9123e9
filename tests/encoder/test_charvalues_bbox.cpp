/*
 * Checks the box and interval calculations of charvalues by comparing results with values worked
 * out by hand, and on random lists with a second, simpler calculation. Helpers build strokes,
 * trials and point lists; the tests then climb from the one-dimensional interval search, through
 * boxes over points and characters, to the measure objects that turn a trial and character into a
 * GenResult. The box tests rest on the same window rule as the interval tests, so a change to that
 * rule shows at several levels. Error cases check the exception type and, for several of them, the
 * exact text.
 */
#include "encoder/charvalues.h"

#include "penvora/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace penvora;
using namespace penvora::encoder;
using namespace penvora::encoder::charvalues;

namespace {

// A char_num of 0 is what the tests below pass for strokes that lie outside the characters. The
// on_paper flag is set independently of the points' pressure, which lets a test make the two
// disagree.
StrokePtr stroke(std::int64_t num, std::int64_t char_num, bool on_paper, std::vector<TrajectoryPoint> pts)
{
    return std::make_shared<Stroke>(num, char_num, on_paper, std::move(pts));
}

CodedTrial trial_of(std::vector<StrokePtr> strokes, std::vector<Character> chars)
{
    // The 7 and 2 come back in the error texts expected below as "Trial 7 (sub-trial 2)", so
    // changing them here breaks those comparisons.
    return CodedTrial(std::nullopt, 7, 2, CellValue(5), CellValue("ab"), CellValue(1.5), CellValue("OK"), "ab", 0.0,
                      std::nullopt, CellValue(), CellValue(), std::move(chars), std::move(strokes));
}

std::vector<double> range_values(int from, int to, int step = 1)
{
    std::vector<double> v;
    // The upper end is included: range_values(10, 80, 10) gives eight values, 10 to 80.
    for (int i = from; i <= to; i += step)
        v.push_back(i);
    return v;
}

std::vector<TrajectoryPoint> points_at_x(const std::vector<double>& xs)
{
    std::vector<TrajectoryPoint> pts;
    // The points differ in x only. With y fixed at 0, a box over them has ymin 0 and height 0.
    for (double x : xs)
        pts.emplace_back(x, 0, 1, 0);
    return pts;
}

// Straightforward reading of the rule, to cross-check the one-pass search.
std::pair<double, double> reference_interval(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    if (p == 1)
        return {v.front(), v.back()};
    const size_t n = v.size();
    // The window must hold at least the fraction p of the values, hence the rounding up: 5 values
    // at 0.9 give 4.5, so k is 5, while 5 at 0.8 give k = 4.
    const size_t k = static_cast<size_t>(std::ceil(static_cast<double>(n) * p));
    double best = INFINITY;
    for (size_t i = 0; i + k <= n; ++i)
        best = std::min(best, v[i + k - 1] - v[i]);
    std::vector<size_t> ties;
    // A second pass gathers the starts of all windows as narrow as the best one. Comparing with ==
    // works because the same subtraction is repeated on the same values.
    for (size_t i = 0; i + k <= n; ++i)
        if (v[i + k - 1] - v[i] == best)
            ties.push_back(i);
    // Picks the middle tie, and the lower of the two middle ones when their number is even: 5 ties
    // give index 2, 4 ties give index 1, and 2 ties give index 0.
    const size_t start = ties[(ties.size() + 1) / 2 - 1];
    return {v[start], v[start + k - 1]};
}

} // namespace

// ---------------------------------------------------------------- find_interval_containing

struct IntervalCase {
    const char* name;
    std::vector<double> values;
    double p;
    // The expected ends are members of the input list, not computed numbers, so the test can
    // compare them exactly.
    double low, high;
};

TEST(FindIntervalContaining, Examples)
{
    // To trace a case: 0 to 5 at 0.5 gives k = 3, and the windows starting at 0, 1, 2 and 3 all
    // have width 2. The lower middle of the four starts at 1, so the interval is 1 to 3. With {8,
    // 3, 5} and a tiny p, k is 1 and three windows of width 0 tie, so the median 5 wins.
    const std::vector<IntervalCase> cases = {
        {"outlier dropped, k=4", {0, 1, 2, 3, 10}, 0.8, 0, 3},
        {"four ties of width 2: lower middle", range_values(0, 5), 0.5, 1, 3},
        {"four ties of width 3: lower middle", range_values(0, 6), 0.5, 1, 4},
        {"far value among tens", {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 1000}, 0.9, 0, 90},
        {"eight values, five ties: the third", range_values(10, 80, 10), 0.5, 30, 60},
        {"k=5 of 5 keeps the outlier", {0, 1, 2, 3, 100}, 0.9, 0, 100},
        {"unsorted input", {3, 100, 0, 2, 1}, 0.8, 0, 3},
        // 100 * 0.07 is a little above 7 in double precision: 8 values, not 7.
        {"product rounding excess asks for one more", range_values(0, 99), 0.07, 46, 53},
        {"p 1 is min to max", {5, -2, 9, 4}, 1.0, -2, 9},
        {"one value", {4.5}, 0.3, 4.5, 4.5},
        {"tiny p asks for one value", {8, 3, 5}, 1e-9, 5, 5},
        {"equal values", {2, 2, 2, 7}, 0.5, 2, 2},
        {"narrower window later", {0, 10, 11, 12, 12.5}, 0.6, 11, 12.5},
        {"two ties: the lower", {0, 10, 11, 12, 13}, 0.6, 10, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [low, high] = find_interval_containing(c.values, c.p);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
}

TEST(FindIntervalContaining, AgreesWithTheRuleOnRandomListsWithManyTies)
{
    // Lists long and short, fractions near 1 and far from it: both the full
    // sort and the sort of the two ends only are exercised, by the interval
    // search and by the boxes.
    std::mt19937 rng(7);
    const double fractions[] = {0.05, 0.1, 0.25, 0.3, 0.5, 0.66, 0.75, 0.9, 0.95, 0.99, 1.0};
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds draw 1 to 40 values, even rounds 1 to 300.
        const size_t n = 1 + rng() % (round % 2 ? 40 : 300);
        // At most 61 different values are possible, often far fewer, so longer lists repeat values
        // and many windows tie.
        std::uniform_int_distribution<int> value(0, static_cast<int>(rng() % 60) + 1);
        std::vector<double> v(n);
        std::vector<TrajectoryPoint> pts;
        for (auto& x : v) {
            // Multiples of 2.5 of this size are exact in double precision, and so are their
            // differences. Equal widths therefore compare equal in both calculations, and the
            // choice among ties cannot differ through rounding.
            x = value(rng) * 2.5;
            pts.emplace_back(x, -x, 1, 0);
        }
        const double p = fractions[rng() % std::size(fractions)];
        const auto expected = reference_interval(v, p);
        ASSERT_EQ(find_interval_containing(v, p), expected) << "n=" << n << " p=" << p;
        // Only x gets a fraction, so only the x side of the box can be held against the expected
        // interval.
        const auto box = get_bounding_box_traj(pts, p, std::nullopt);
        ASSERT_EQ(box.xmin, expected.first) << "n=" << n << " p=" << p;
        ASSERT_EQ(box.xmax(), expected.second) << "n=" << n << " p=" << p;
        // The in-place call sorts its argument, so it works on a copy made from the unsorted
        // values.
        std::vector<double> in_place = v;
        ASSERT_EQ(find_interval_containing(in_place, p, true), expected) << "n=" << n << " p=" << p;
    }
}

TEST(FindIntervalContaining, InPlaceSortsTheCallersListOtherwiseLeavesIt)
{
    const std::vector<double> original = {9, 1, 5, 3, 7};
    std::vector<double> values = original;
    find_interval_containing(values, 0.5);
    EXPECT_EQ(values, original);
    find_interval_containing(values, 0.5, false);
    EXPECT_EQ(values, original);

    // With k = 3 the sorted list has three windows of width 4, starting at 1, 3 and 5; the middle
    // one runs from 3 to 7.
    EXPECT_EQ(find_interval_containing(values, 0.5, true), std::make_pair(3.0, 7.0));
    EXPECT_EQ(values, (std::vector<double>{1, 3, 5, 7, 9}));

    // At p = 1 the minimum and maximum could be found without sorting, but the in-place call must
    // still leave the list sorted.
    std::vector<double> all = original;
    EXPECT_EQ(find_interval_containing(all, 1.0, true), std::make_pair(1.0, 9.0));
    EXPECT_EQ(all, (std::vector<double>{1, 3, 5, 7, 9}));
}

TEST(FindIntervalContaining, FailsOnEmptyListAndOnFractionsOutsideRange)
{
    std::vector<double> empty;
    // An empty list is a ValueError, whereas a bad fraction below is a ProgramError. No call here
    // combines the two, so their precedence is not fixed by this test.
    EXPECT_THROW(find_interval_containing(empty, 0.5), ValueError);
    EXPECT_THROW(find_interval_containing(empty, 0.5, true), ValueError);
    EXPECT_THROW(find_interval_containing(empty, 1.0), ValueError);

    std::vector<double> v = {1, 2, 3};
    // NaN is listed because it compares false with everything: a range check written as "p <= 0 or
    // p > 1" would let it through.
    for (double p : {0.0, -0.5, 1.0000001, 2.0, static_cast<double>(NAN)}) {
        SCOPED_TRACE(p);
        EXPECT_THROW(find_interval_containing(v, p), ProgramError);
        EXPECT_THROW(find_interval_containing(v, p, true), ProgramError);
    }
}

TEST(FindIntervalContaining, NotANumberValuesDoNotBreakTheSearch)
{
    // NaN breaks std::sort's ordering contract; the search must stay defined.
    // They count in n and sort last, so no window holding one is ever the narrowest.
    std::vector<double> v = {NAN, 4, 0, 1, NAN, 2, 3, 50, NAN};
    // Nine values with the NaNs counted give k = 5, and 0 to 4 is narrower than 1 to 50. If the
    // NaNs were left out of n, k would be 3 and the result 1 to 3.
    EXPECT_EQ(find_interval_containing(v, 0.5), std::make_pair(0.0, 4.0));
    // The whole range ends at the largest real number, 50, although NaNs sort after it.
    EXPECT_EQ(find_interval_containing(v, 1.0), std::make_pair(0.0, 50.0));
    EXPECT_EQ(find_interval_containing(v, 0.5, true), std::make_pair(0.0, 4.0));
    EXPECT_TRUE(std::isnan(v.back()));
}

// ---------------------------------------------------------------- boxes

TEST(CharBoundingBox, DerivedValuesAndAttributes)
{
    // The arguments are xmin, ymin, width and height, so xmax is 10 + 30 and ymid is 20 + 8 / 2.
    const CharBoundingBox box(10, 20, 30, 8);
    EXPECT_EQ(box.xmax(), 40);
    EXPECT_EQ(box.ymax(), 28);
    EXPECT_EQ(box.xmid(), 25);
    EXPECT_EQ(box.ymid(), 24);

    const std::pair<BBoxAttr, double> expected[] = {{BBoxAttr::xmid, 25},  {BBoxAttr::ymid, 24},
                                                    {BBoxAttr::xmin, 10},  {BBoxAttr::ymin, 20},
                                                    {BBoxAttr::width, 30}, {BBoxAttr::height, 8}};
    std::vector<std::string> names;
    for (const auto& [attr, value] : expected) {
        EXPECT_EQ(box.get(attr), value) << attr;
        names.push_back(fld_name(attr));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"xmid", "ymid", "xmin", "ymin", "width", "height"}));
    EXPECT_EQ(std::size(kAllBBoxAttrs), 6u);
    // A value outside the enumeration still gets a printable name, which the column error messages
    // below depend on, but reading it from a box throws.
    EXPECT_FALSE(is_valid(static_cast<BBoxAttr>(17)));
    EXPECT_EQ(fld_name(static_cast<BBoxAttr>(17)), "BBoxAttr(17)");
    EXPECT_THROW(box.get(static_cast<BBoxAttr>(17)), ProgramError);
}

TEST(GetBoundingBoxTraj, OnePointIsAZeroBoxAtThePoint)
{
    const std::vector<TrajectoryPoint> one = {{12.5, -3, 0, 0}};
    // Both the plain path and the robust path must cope with a single point; at 0.9 the window
    // size is rounded up to 1.
    for (auto f : {std::optional<double>(), std::optional<double>(0.9)}) {
        const auto box = get_bounding_box_traj(one, f, f);
        EXPECT_EQ(box, CharBoundingBox(12.5, -3, 0, 0));
        EXPECT_EQ(box.xmid(), 12.5);
        EXPECT_EQ(box.ymid(), -3);
    }
}

struct TrajCase {
    const char* name;
    // An unset fraction means plain minimum to maximum on that axis.
    std::optional<double> fx, fy;
    CharBoundingBox expected;
};

TEST(GetBoundingBoxTraj, EachAxisIsRobustOnlyForItsOwnFractionInsideTheOpenRange)
{
    // x = 0, 1, 2, 3, 100; y = the same with the stray value low instead.
    std::vector<TrajectoryPoint> pts;
    const double xs[] = {0, 1, 2, 3, 100}, ys[] = {10, 11, 12, 13, -90};
    for (int i = 0; i < 5; ++i)
        pts.emplace_back(xs[i], ys[i], 1, 0);

    // At 0.8 the window holds four of the five values: x keeps 0 to 3 and y keeps 10 to 13, each
    // axis dropping its own stray. Fractions outside the open range 0 to 1 fall back to all points
    // here, while find_interval_containing and the measure constructors throw for 0, negative
    // values and values above 1.
    const std::vector<TrajCase> cases = {
        {"all points", std::nullopt, std::nullopt, {0, -90, 100, 103}},
        {"0.9 asks for all five", 0.9, 0.9, {0, -90, 100, 103}},
        {"0.8 drops the strays", 0.8, 0.8, {0, 10, 3, 3}},
        {"x plain, y robust", std::nullopt, 0.8, {0, 10, 100, 3}},
        {"x fraction 1 is plain", 1.0, 0.8, {0, 10, 100, 3}},
        {"y plain, x robust", 0.8, std::nullopt, {0, -90, 3, 103}},
        {"fractions outside the range mean all points", 1.5, 0.0, {0, -90, 100, 103}},
        {"negative fraction means all points", -0.2, 0.8, {0, 10, 100, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_bounding_box_traj(pts, c.fx, c.fy), c.expected);
    }
    // The caller's points keep their order.
    EXPECT_EQ(pts[4].x, 100);
}

TEST(GetBoundingBoxTraj, TakesPointersAndPairsAndFailsOnNoPoints)
{
    std::vector<TrajectoryPoint> pts = points_at_x({5, 1, 3});
    std::vector<const TrajectoryPoint*> ptrs = {&pts[0], &pts[1], &pts[2]};
    EXPECT_EQ(get_bounding_box_traj(ptrs), CharBoundingBox(1, 0, 4, 0));
    // The number paired with a point plays no part in the box: x values 5 and 3 give xmin 3 and
    // width 2.
    std::vector<std::pair<TrajectoryPoint, std::int64_t>> paired = {{pts[0], 1}, {pts[2], 0}};
    EXPECT_EQ(get_bounding_box_traj(paired), CharBoundingBox(3, 0, 2, 0));

    EXPECT_THROW(get_bounding_box_traj(std::vector<TrajectoryPoint>{}), ValueError);
    EXPECT_THROW(get_bounding_box_traj(std::vector<TrajectoryPoint>{}, 0.9, 0.9), ValueError);
}

TEST(GetBoundingBox, UsesOnlyOnPaperStrokesWhateverThePressure)
{
    // The above-paper stroke carries pressure above 0 and lies far away.
    auto on1 = stroke(1, 1, true, {{10, 10, 5, 0}, {20, 15, 5, 0.1}});
    auto above = stroke(2, 1, false, {{500, 500, 80, 0.2}, {-400, -400, 80, 0.3}});
    auto on2 = stroke(3, 1, true, {{30, 40, 5, 0.4}});
    const Character ch(1, {on1, above, on2});
    // Had the above-paper stroke counted, x would run from -400 to 500. The stroke's on_paper flag
    // decides here, not the pressure of its samples.
    EXPECT_EQ(get_bounding_box(ch), CharBoundingBox(10, 10, 20, 30));

    const Character only_above(4, {above});
    try {
        get_bounding_box(only_above);
        // Reached only if nothing was thrown; without it the test would pass silently when the
        // exception goes missing.
        FAIL() << "no exception";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Character #4 has no on-paper points: its bounding box is undefined");
    }
    EXPECT_THROW(get_bounding_box(Character(5)), ValueError);
}

// ---------------------------------------------------------------- measure objects

TEST(GetCharBoundingBox, DefaultColumnsGiveARowAndOneColumnASingleValue)
{
    // x 0..3 plus a stray 100 in the last stroke: 0.8 drops it.
    auto s1 = stroke(1, 1, true, {{0, 0, 1, 0}, {1, 2, 1, 0}});
    auto s2 = stroke(2, 1, true, {{2, 4, 1, 0}, {3, 6, 1, 0}, {100, 8, 1, 0}});
    const Character ch(1, {s1, s2});
    const CodedTrial trial = trial_of({s1, s2}, {ch});

    EXPECT_EQ(GetCharBoundingBox()(trial, ch), GenResult(GenResult::Row{50.0, 100.0, 4.0, 8.0}));
    // In y, 0.8 keeps four of 0, 2, 4, 6, 8. The windows 0 to 6 and 2 to 8 tie and the lower is
    // taken, giving middle 3 and height 6.
    EXPECT_EQ(GetCharBoundingBox(0.8, 0.8)(trial, ch), GenResult(GenResult::Row{1.5, 3.0, 3.0, 6.0}));

    const GenResult one = GetCharBoundingBox(0.8, std::nullopt, {BBoxAttr::xmin})(trial, ch);
    EXPECT_FALSE(one.is_row());
    EXPECT_EQ(one, GenResult(0.0));

    // The row follows the order of the requested columns, so height comes before ymin.
    const GenResult ordered =
        GetCharBoundingBox(std::nullopt, std::nullopt, {BBoxAttr::height, BBoxAttr::ymin})(trial, ch);
    EXPECT_EQ(ordered, GenResult(GenResult::Row{8.0, 0.0}));
}

TEST(BoxMeasures, ConstructorsRejectBadFractionsAndColumns)
{
    for (double f : {0.0, -0.1, 1.01}) {
        SCOPED_TRACE(f);
        EXPECT_THROW(GetCharBoundingBox(f, 0.9), ProgramError);
        EXPECT_THROW(GetCharBoundingBox(0.9, f), ProgramError);
        EXPECT_THROW(GetTrialBoundingBox(f, std::nullopt), ProgramError);
        EXPECT_THROW(GetTrialBoundingBox(std::nullopt, f), ProgramError);
    }
    EXPECT_NO_THROW(GetCharBoundingBox(1.0, 1.0));
    EXPECT_NO_THROW(GetTrialBoundingBox(1e-6, 1.0));

    // One bad entry rejects the list, and the message prints the whole list, valid entries
    // included.
    const std::vector<BBoxAttr> bad = {BBoxAttr::xmid, static_cast<BBoxAttr>(42)};
    const std::string message = "Invalid columns argument: expected a list of BBoxColumn objects, got [xmid, BBoxAttr(42)]";
    try {
        GetCharBoundingBox(0.9, 0.9, bad);
        FAIL() << "no exception";
    } catch (const ValueError& e) {
        EXPECT_EQ(e.what(), message);
    }
    try {
        GetTrialBoundingBox(0.9, 0.9, true, bad);
        FAIL() << "no exception";
    } catch (const ValueError& e) {
        EXPECT_EQ(e.what(), message);
    }
    EXPECT_THROW(GetTrialBoundingBox(0.9, 0.9, true, static_cast<BBoxAttr>(-1)), ValueError);
}

TEST(GetTrialBoundingBox, OnPaperPointsOfEveryStrokeInOrOutOfCharacters)
{
    auto space = stroke(1, 0, false, {{-50, 0, 0, 0}, {-10, 2, 3, 0.1}}); // a stray touch outside characters
    auto c1 = stroke(2, 1, true, {{0, 0, 1, 0.2}, {10, 5, 1, 0.3}});
    auto lift = stroke(3, 0, false, {{500, 900, 0, 0.4}}); // pen in the air: not on paper
    auto c2 = stroke(4, 2, true, {{20, 10, 1, 0.5}});
    const CodedTrial trial = trial_of({space, c1, lift, c2}, {Character(1, {c1}), Character(2, {c2})});

    // Unlike a character's box, this one goes by the pressure of each sample: (-10, 2) counts
    // though its stroke is marked as above paper, while (-50, 0) has pressure 0 and does not. So x
    // runs from -10 to 20 and y from 0 to 10.
    EXPECT_EQ(GetTrialBoundingBox()(trial), GenResult(GenResult::Row{5.0, 30.0, 5.0, 10.0}));

    const GenResult width = GetTrialBoundingBox(std::nullopt, std::nullopt, true, BBoxAttr::width)(trial);
    EXPECT_FALSE(width.is_row());
    EXPECT_EQ(width, GenResult(30.0));
    EXPECT_EQ(GetTrialBoundingBox(std::nullopt, std::nullopt, true, {BBoxAttr::width})(trial), GenResult(30.0));

    // All samples, the lifted pen's included.
    EXPECT_EQ(GetTrialBoundingBox(std::nullopt, std::nullopt, false, {BBoxAttr::width, BBoxAttr::height})(trial),
              GenResult(GenResult::Row{550.0, 900.0}));
}

TEST(GetTrialBoundingBox, FailsWithoutAnyOnPaperSample)
{
    auto lift = stroke(1, 0, false, {{500, 900, 0, 0.4}});
    const CodedTrial trial = trial_of({lift}, {});
    try {
        GetTrialBoundingBox(0.9, 0.9, true, BBoxAttr::width)(trial);
        FAIL() << "no exception";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Trial 7 (sub-trial 2) has no points with pressure above 0: its bounding box is undefined");
    }
    // With the pressure condition switched off, the lone lifted sample is enough for a box of
    // width 0. A trial without samples still fails, as the next check shows.
    EXPECT_EQ(GetTrialBoundingBox(0.9, 0.9, false, BBoxAttr::width)(trial), GenResult(0.0));
    EXPECT_THROW(GetTrialBoundingBox(std::nullopt, std::nullopt, false)(trial_of({}, {})), ValueError);
}

TEST(NormalizeByCharWidth, DividesByTheAverageCharacterWidth)
{
    std::vector<Character> chars;
    for (int i = 1; i <= 4; ++i)
        chars.emplace_back(i);
    // The number of characters comes from the trial, not from the row: a trial width of 200 over
    // four characters averages 50, so 150 becomes 3 and 40 becomes 0.8.
    const CodedTrial trial = trial_of({}, chars);
    const NormalizeByCharWidth norm({"x", "width"}, "trial_width");

    struct Case {
        CellValue trial_width;
        GenResult expected;
    };
    // A width of zero or below yields empty cells rather than an exception, one for each source
    // name, so the row keeps its length.
    const Case cases[] = {
        {200, GenResult(GenResult::Row{3.0, 0.8})},
        {200.0, GenResult(GenResult::Row{3.0, 0.8})},
        {0, GenResult(GenResult::Row{CellValue(), CellValue()})},
        {-8.0, GenResult(GenResult::Row{CellValue(), CellValue()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trial_width.to_text());
        const CsvRow row = {{"x", 150}, {"width", 40.0}, {"trial_width", c.trial_width}};
        EXPECT_EQ(norm(trial, chars[0], row), c.expected);
    }

    // One source name gives one value, so it fits a one-column generator.
    const CsvRow row = {{"x", 150}, {"trial_width", 200}};
    EXPECT_EQ(NormalizeByCharWidth({"x"}, "trial_width")(trial, chars[1], row), GenResult(3.0));
}

TEST(NormalizeByCharWidth, FailsWhenAValueIsMissingOrNotANumber)
{
    const CodedTrial trial = trial_of({}, {Character(1), Character(2)});
    const NormalizeByCharWidth norm({"x", "width"}, "trial_width");
    try {
        // The row lacks trial_width altogether, and the message must name that column, the
        // character and the trial. Text and empty cells in a source column fail too, in the checks
        // below.
        norm(trial, trial.characters[1], CsvRow{{"x", 1}, {"width", 2}});
        FAIL() << "no exception";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Cannot normalise by the character width: the value trial_width of character #2 in "
                               "trial 7 is missing");
    }
    EXPECT_THROW(norm(trial, trial.characters[0], CsvRow{{"x", "abc"}, {"width", 2}, {"trial_width", 100}}),
                 ValueError);
    EXPECT_THROW(norm(trial, trial.characters[0], CsvRow{{"x", CellValue()}, {"width", 2}, {"trial_width", 100}}),
                 ValueError);
}
