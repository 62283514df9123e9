#include "plotter/pdfplotter/driver.h"
#include "encoder/dataio.h"
#include "penvora/errors.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace penvora;
using namespace penvora::plotter;
using encoder::CodedTrial;
using encoder::StrokePtr;

namespace {

// A trial built from (char_num, on_paper, points) strokes, numbered 1, 2, ...
struct StrokeSpec {
    std::int64_t char_num;
    bool on_paper;
    std::vector<TrajectoryPoint> points;
};

encoder::CodedTrialPtr make_trial(const std::vector<StrokeSpec>& specs, std::int64_t trial_id = 1)
{
    std::vector<StrokePtr> strokes;
    std::int64_t num = 0;
    for (const auto& s : specs)
        strokes.push_back(std::make_shared<encoder::Stroke>(++num, s.char_num, s.on_paper, s.points));
    std::ostringstream quiet;
    auto chars = encoder::dataio::_create_characters(strokes, trial_id, 1, false, std::nullopt, quiet);
    return std::make_shared<CodedTrial>(std::nullopt, trial_id, 1, 1, "x", 0.0, "OK", "", 0, std::nullopt, "", "",
                                        std::move(chars), std::move(strokes));
}

// A horizontal run of on-paper points from x0 to x1 at height y, pressure z, starting at time t.
std::vector<TrajectoryPoint> line(double x0, double x1, double y, double z = 5, double t = 0, int n = 5)
{
    std::vector<TrajectoryPoint> pts;
    for (int i = 0; i < n; ++i)
        pts.emplace_back(x0 + (x1 - x0) * i / (n - 1), y + (i % 2), z, t + 0.01 * i);
    return pts;
}

OneFilePdfPlotter plotter_with(PdfPlotterConfig::Args a)
{
    return OneFilePdfPlotter(std::vector<encoder::CodedTrialPtr>{}, "unused.pdf", std::nullopt, PdfPlotterConfig(a));
}

std::vector<double> xs_of(const std::vector<SelectedPoint>& pts)
{
    std::vector<double> x;
    for (const auto& p : pts)
        x.push_back(p.x);
    return x;
}

} // namespace

TEST(PointSelection, ModesChooseStrokesAndTheDistanceRule)
{
    // Char 1 at x 0..100, a stray touch between (char_num 0, near), char 2 at 200..300,
    // then a near stray and a far one after the last character stroke.
    auto t = make_trial({
        {0, false, {{-50, 0, 0, 0}}},
        {1, true, line(0, 100, 0)},
        {0, true, {{150, 1, 3, 0.1}}},
        {2, true, line(200, 300, 0)},
        {0, true, {{350, 0, 3, 0.2}, {352, 0, 0, 0.21}}},
        {0, true, {{5000, 0, 3, 0.3}}},
    });
    struct Case {
        StrokesToPlot mode;
        std::vector<double> xs;
    } cases[] = {
        {StrokesToPlot::All, {0, 25, 50, 75, 100, 150, 200, 225, 250, 275, 300, 350, 5000}},
        {StrokesToPlot::InChar, {0, 25, 50, 75, 100, 200, 225, 250, 275, 300}},
        // Char points first, then accepted candidates; the far stroke fails the rule.
        {StrokesToPlot::ExcludeFar, {0, 25, 50, 75, 100, 200, 225, 250, 275, 300, 150, 350}},
        {StrokesToPlot::ExcludeFarAndLast, {0, 25, 50, 75, 100, 200, 225, 250, 275, 300, 150, 350}},
    };
    for (const auto& c : cases) {
        PdfPlotterConfig::Args a;
        a.strokes_to_plot = c.mode;
        EXPECT_EQ(xs_of(plotter_with(a)._get_points_to_plot(*t)), c.xs) << to_text(c.mode);
    }
    // Points carry their stroke's character number, 0 outside characters.
    PdfPlotterConfig::Args a;
    const auto all = plotter_with(a)._get_points_to_plot(*t);
    EXPECT_EQ(all.front().char_num, 1);
    EXPECT_EQ(all[5].char_num, 0);
    EXPECT_EQ(all[6].char_num, 2);
}

TEST(PointSelection, ExcludeFarAndLastAlwaysKeepsStrokesBeforeTheLastCharacterStroke)
{
    // A far stroke between the characters: kept by ExcludeFarAndLast, refused by ExcludeFar.
    auto t = make_trial({{1, true, line(0, 100, 0)}, {0, true, {{0, 9000, 3, 0}}}, {2, true, line(200, 300, 0)}});
    PdfPlotterConfig::Args a;
    a.strokes_to_plot = StrokesToPlot::ExcludeFarAndLast;
    EXPECT_EQ(plotter_with(a)._get_points_to_plot(*t).size(), 11u);
    a.strokes_to_plot = StrokesToPlot::ExcludeFar;
    EXPECT_EQ(plotter_with(a)._get_points_to_plot(*t).size(), 10u);
    // Without any character point nothing outside characters is near the writing.
    auto none = make_trial({{0, true, line(0, 10, 0)}});
    EXPECT_TRUE(plotter_with(a)._get_points_to_plot(*none).empty());
}

// A deleted stroke between two strokes of one character is merged into an
// above-paper stroke of that character: its points are never the
// character's ink, wherever the stroke sits.
TEST(PointSelection, AboveThePaperInsideACharacterIsDeletedInk)
{
    auto t = make_trial({
        {1, true, line(0, 100, 0)},
        {1, false, {{40, 30, 0, 0.1}, {50, 30, 4, 0.11}, {60, 30, 0, 0.12}}}, // the deleted touch, at x 50
        {1, true, line(0, 100, 20)},
        {2, true, line(200, 300, 0)},
        {2, false, {{250, 9000, 4, 0.2}}}, // far above, inside character 2
        {2, true, line(200, 300, 20)},
    });
    const std::vector<double> ink = {0, 25, 50, 75, 100, 0, 25, 50, 75, 100, 200, 225, 250, 275, 300,
                                     200, 225, 250, 275, 300};
    const auto plus = [&](std::vector<double> more) {
        std::vector<double> xs = ink;
        xs.insert(xs.end(), more.begin(), more.end());
        return xs;
    };
    struct Case {
        StrokesToPlot mode;
        std::vector<double> xs;
    } cases[] = {
        {StrokesToPlot::All, {0, 25, 50, 75, 100, 50, 0, 25, 50, 75, 100, 200, 225, 250, 275, 300, 250, 200, 225,
                              250, 275, 300}},
        {StrokesToPlot::InChar, ink},
        // Outside characters like any deleted stroke: the far one fails the distance rule...
        {StrokesToPlot::ExcludeFar, plus({50})},
        // ... unless it comes before the last character stroke.
        {StrokesToPlot::ExcludeFarAndLast, plus({50, 250})},
    };
    for (const auto& c : cases) {
        PdfPlotterConfig::Args a;
        a.strokes_to_plot = c.mode;
        const auto points = plotter_with(a)._get_points_to_plot(*t);
        EXPECT_EQ(xs_of(points), c.xs) << to_text(c.mode);
        for (const auto& p : points)
            EXPECT_EQ(p.char_num, p.z == 4 ? 0 : p.x < 150 ? 1 : 2) << to_text(c.mode) << " x=" << p.x;
    }
    EXPECT_EQ(t->on_paper_char_points().size(), 20u);
    EXPECT_EQ(t->on_paper_points().size(), 22u);
}

TEST(DistanceRule, TouchingTheWidenedTrialBoxIsNear)
{
    const PdfPlotterConfig::Args a;
    const auto p = plotter_with(a);
    const CharBoundingBox box(0, 0, 100, 50); // widened: x -200..300, y -100..150
    struct Case {
        double x, y;
        bool far;
    } cases[] = {
        {300, 0, false}, {300.5, 0, true}, {-200, 0, false}, {-201, 0, true},
        {50, 150, false}, {50, 151, true}, {50, -100, false}, {50, -100.5, true},
    };
    for (const auto& c : cases) {
        encoder::Stroke s(1, 0, true, {{c.x, c.y, 0, 0}});
        EXPECT_EQ(p._stroke_is_too_far(s, box), c.far) << c.x << "," << c.y;
    }
}

TEST(Proportions, ThreeTimesFlatterAndEightTimesTallerAreTheLimits)
{
    const PdfPlotterConfig::Args a;
    const auto p = plotter_with(a);
    auto pts = [](double w, double h) {
        return std::vector<SelectedPoint>{{0, 0, 1, 1}, {w, h, 1, 1}};
    };
    const double r = 0.5;
    struct Case {
        double w, h;
        bool keep;
    } cases[] = {
        {1, r / 3, true},       // exactly three times flatter
        {1, r / 3.0001, false}, // a little more
        {1, r * 8, true},       // exactly eight times taller
        {1, r * 8.001, false},
        {1, 0, false},          // one horizontal line
        {0, 1, false},          // one vertical line
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.recalibrate_to_real_proportions(pts(c.w, c.h), r), c.keep) << c.w << "x" << c.h;
    EXPECT_FALSE(p.recalibrate_to_real_proportions({}, r));
    EXPECT_EQ(OneFilePdfPlotter::single_trial_proportions(pts(4, 2)), 0.5);

    Cell cell;
    p.set_xylim_for_pdf_proportions({0, 100}, {0, 10}, 0.5, cell); // flatter: y range widened to 50
    EXPECT_FALSE(cell.has_xlim());
    EXPECT_EQ(cell.ylim(), (Range{-20, 30}));
    Cell tall;
    p.set_xylim_for_pdf_proportions({0, 10}, {0, 100}, 0.5, tall); // taller: x range 200
    EXPECT_FALSE(tall.has_ylim());
    EXPECT_EQ(tall.xlim(), (Range{-95, 105}));
}

TEST(PlotTrial, DotsPerLevelAndKindWithShades)
{
    auto t = make_trial({{1, true, {{0, 0, 10, 0}, {10, 0, 5, 0.01}, {20, 0, 10, 0.02}}},
                         {0, true, {{30, 0, 10, 0.03}}},
                         {0, false, {{40, 0, 0, 0.04}}}});
    PdfPlotterConfig::Args a;
    a.real_proportions = false;
    auto p = plotter_with(a);
    Cell cell;
    p.plot_trial(*t, 0, 10, nullptr, cell, std::nullopt);
    // Levels against the trial's highest pressure: 10 -> level 10, 5 -> level 5.
    ASSERT_EQ(cell.dots().size(), 3u);
    EXPECT_EQ(cell.dots()[0].x, (std::vector<double>{10}));
    EXPECT_EQ(cell.dots()[0].color, Color::grey(0.95 * 0.5));
    EXPECT_EQ(cell.dots()[1].x, (std::vector<double>{0, 20}));
    EXPECT_EQ(cell.dots()[1].color, Color::grey(0));
    EXPECT_EQ(cell.dots()[2].x, (std::vector<double>{30}));
    EXPECT_EQ(cell.dots()[2].color, Color::rgb(0, 0, 0)); // out-of-character, top level: black too
    EXPECT_EQ(cell.dots()[0].size, 2);
    EXPECT_EQ(cell.frame.color, spine_color);
    EXPECT_EQ(cell.frame.line_width, 0.25);
    EXPECT_FALSE(cell.axes_visible);
    EXPECT_FALSE(t->correct_writing_order) << "no overlays, no verdict";

    // A level function of the dataset decides the levels when given.
    Cell other;
    p.plot_trial(*t, 0, 10, [](const std::vector<double>& z) { return std::vector<int>(z.size(), 1); }, other,
                 std::nullopt);
    ASSERT_EQ(other.dots().size(), 2u);
    EXPECT_EQ(other.dots()[1].color, Color::rgb(0.95 * 0.9, 0, 0));
}

TEST(PlotTrial, NoPointsLeavesTheDefaultFrame)
{
    auto t = make_trial({{1, true, {{0, 0, 0, 0}}}});
    PdfPlotterConfig::Args a;
    a.bounding_box = true;
    auto p = plotter_with(a);
    Cell cell;
    p.plot_trial(*t, 0, 10, nullptr, cell, std::pair<double, double>{0, 1});
    EXPECT_TRUE(cell.dots().empty());
    EXPECT_TRUE(cell.rects().empty());
    const Cell fresh;
    EXPECT_EQ(cell.frame.color, fresh.frame.color);
    EXPECT_EQ(cell.axes_visible, fresh.axes_visible);
    EXPECT_FALSE(t->correct_writing_order);
}

TEST(PlotTrial, RefusedProportionsGiveAnOrangeFrame)
{
    auto flat = make_trial({{1, true, {{0, 0, 5, 0}, {100, 0, 5, 0.01}}}});
    auto p = plotter_with(PdfPlotterConfig::Args{});
    Cell cell;
    cell.box = {0, 0, 200, 100};
    p.plot_trial(*flat, 0, 10, nullptr, cell, std::nullopt);
    EXPECT_EQ(cell.frame.color, Color::named("orange"));
    EXPECT_FALSE(cell.has_xlim() || cell.has_ylim());

    auto ok = make_trial({{1, true, {{0, 0, 5, 0}, {100, 40, 5, 0.01}}}});
    Cell kept;
    kept.box = {0, 0, 200, 100};
    p.plot_trial(*ok, 0, 10, nullptr, kept, std::nullopt);
    EXPECT_EQ(kept.frame.color, spine_color);
    EXPECT_EQ(kept.ylim(), (Range{-5, 45}));
}

TEST(Overlays, RectanglesNumbersVerdictAndGapBars)
{
    // Characters 1..3; the third starts left of the second.
    auto t = make_trial({{0, false, {{-10, 0, 0, 0}, {-5, 0, 0, 0.2}}},
                         {1, true, line(0, 100, 0, 5, 0.2)},
                         {0, false, {{100, 0, 0, 0.3}, {150, 0, 0, 0.5}}},
                         {2, true, line(200, 300, 0, 5, 0.5)},
                         {0, false, {{300, 0, 0, 0.6}, {150, 0, 0, 0.6}}},
                         {3, true, line(150, 180, 0, 5, 0.6)}});
    PdfPlotterConfig::Args a;
    a.bounding_box = true;
    a.char_order = true;
    a.temporal_gaps = true;
    a.real_proportions = false;
    auto p = plotter_with(a);
    Cell cell;
    p.plot_trial(*t, 1, 10, nullptr, cell, std::pair<double, double>{0, 0.4});
    EXPECT_EQ(t->correct_writing_order, false);
    ASSERT_EQ(cell.rects().size(), 3u);
    EXPECT_EQ(cell.rects()[0].edge_color, Color::hex("#e57070"));
    EXPECT_EQ(cell.rects()[1].edge_color, Color::hex("#5858e0"));
    EXPECT_EQ(cell.rects()[2].edge_color, Color::hex("#e57070"));
    EXPECT_EQ(cell.rects()[1].x, 200);
    EXPECT_EQ(cell.rects()[1].width, 100);
    EXPECT_EQ(cell.rects()[0].line_width, 0.5);
    ASSERT_EQ(cell.texts().size(), 3u);
    EXPECT_EQ(cell.texts()[2].text, "3");
    EXPECT_EQ(cell.texts()[2].x, 150);
    EXPECT_EQ(cell.texts()[2].y, 1); // top of the box: the points alternate between y 0 and 1
    EXPECT_EQ(cell.texts()[2].zorder, 50);

    ASSERT_TRUE(cell.secondary);
    const SecondaryScale& s = *cell.secondary;
    ASSERT_EQ(s.bars.size(), 1u);
    EXPECT_EQ(s.bars[0].x, (std::vector<double>{150, 207.5}));
    EXPECT_NEAR(s.bars[0].heights[0], 0.2, 1e-12);
    EXPECT_NEAR(s.bars[0].heights[1], 0.0, 1e-12); // no movement before it: a bar of height 0
    EXPECT_DOUBLE_EQ(s.bars[0].width, cell.xlim().span() / 6);
    EXPECT_EQ(s.bars[0].color, temporal_gaps_bar_color);
    EXPECT_EQ(s.ticks, (std::vector<double>{0, 0.1, 0.2, 0.30000000000000004, 0.4}));
    EXPECT_EQ(s.tick_labels, (std::vector<std::string>{"0", "", "200", "", "400"}));
    EXPECT_EQ(s.label, "Gap (ms)");
    EXPECT_TRUE(cell.transparent_background);

    // Not the rightmost column: no labels.
    Cell left;
    auto t2 = make_trial({{1, true, line(0, 10, 0)}});
    p.plot_trial(*t2, 0, 10, nullptr, left, std::pair<double, double>{0, 0.4});
    ASSERT_TRUE(left.secondary);
    EXPECT_TRUE(left.secondary->tick_labels.empty());
    EXPECT_TRUE(left.secondary->bars.empty()); // one character: no bars
    EXPECT_EQ(t2->correct_writing_order, true);
}

TEST(Overlays, GapsWithoutBoxesStillSetTheVerdict)
{
    auto t = make_trial({{1, true, line(0, 100, 0)}, {2, true, line(100, 200, 0)}});
    PdfPlotterConfig::Args a;
    a.temporal_gaps = true;
    auto p = plotter_with(a);
    Cell cell;
    p.plot_trial(*t, 0, 10, nullptr, cell, std::pair<double, double>{0, 1});
    EXPECT_TRUE(cell.rects().empty());
    EXPECT_TRUE(cell.texts().empty());
    EXPECT_EQ(t->correct_writing_order, true); // equal left edges would count as in order too
}

TEST(ConvertZToLevel, RoundsHalvesToEven)
{
    EXPECT_EQ(_convert_z_to_level({0.25, 0.5, 1.5, 2.5, 10}, 10, 10), (std::vector<int>{0, 0, 2, 2, 10}));
    EXPECT_EQ(_convert_z_to_level({1023, 51.15, 51.2}, 1023, 20), (std::vector<int>{20, 1, 1}));
}

TEST(ConvertZToLevel, TinyOrHugePressuresStayInRange)
{
    // 10 / 1e-310 overflows to infinity; the levels must still run from 0 to n_colors.
    EXPECT_EQ(_convert_z_to_level({1e-310, 0.31e-310}, 1e-310, 10), (std::vector<int>{10, 3}));
    EXPECT_EQ(_convert_z_to_level({1e300, 1e308}, 1e308, 10), (std::vector<int>{0, 10}));
    // A caller's value above the largest one is clamped, not cast out of range.
    EXPECT_EQ(_convert_z_to_level({1e300}, 1, 10).front(), std::numeric_limits<int>::max());
}
