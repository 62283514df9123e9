// Drawing one coded trial into one cell: pressure-shaded dots, character
// rectangles and numbers, gap bars, and the real-proportion limits.

#include "driver.h"

#include "encoder/charvalues/bbox.h"
#include "penvora/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace penvora::plotter {

using encoder::charvalues::get_bounding_box;
using encoder::charvalues::get_bounding_box_traj;

namespace {

// The caller chooses the character number to store, with 0 for ink outside characters;
// plot_trial() later picks grey or red by it. Points without pressure are left out.
void add_on_paper(std::vector<SelectedPoint>& out, const Stroke& s, std::int64_t char_num)
{
    for (const auto& p : s.trajectory)
        if (p.z > 0)
            out.push_back({p.x, p.y, p.z, char_num});
}

// A character's ink: an on-paper stroke of a character. Every other stroke is
// outside characters here, including an above-paper stroke inside a
// character, into which the coder's deleted strokes between two of its
// strokes are merged: its points with pressure are deleted ink.
bool is_character_stroke(const Stroke& s)
{
    return s.char_num > 0 && s.on_paper;
}

} // namespace

// All and InChar need one pass in stroke order. The other modes first collect the character
// points, take their bounding box, and then add outside strokes that are near enough to it, so
// character points come first in the result.
std::vector<SelectedPoint> OneFilePdfPlotter::_get_points_to_plot(const encoder::CodedTrial& trial) const
{
    std::vector<SelectedPoint> points;
    points.reserve(trial.n_traj_points());
    const StrokesToPlot mode = config.strokes_to_plot();
    if (mode == StrokesToPlot::All || mode == StrokesToPlot::InChar) {
        for (const auto& s : trial.strokes) {
            const bool in_char = is_character_stroke(*s);
            if (mode == StrokesToPlot::All || in_char)
                add_on_paper(points, *s, in_char ? s->char_num : 0);
        }
        return points;
    }

    for (const auto& s : trial.strokes)
        if (is_character_stroke(*s))
            add_on_paper(points, *s, s->char_num);

    // Without any character point there is no writing for strokes outside
    // characters to be near, so none of them is drawn.
    std::optional<CharBoundingBox> trial_box;
    // Has to be computed before outside strokes are added to points, or those strokes would widen
    // the box they are measured against.
    if (!points.empty())
        trial_box = get_bounding_box_traj(points, xy_bbox_fraction, xy_bbox_fraction);

    // Borrowed pointers: the trial owns the strokes and is not changed while they are in use.
    std::vector<const Stroke*> candidates;
    if (mode == StrokesToPlot::ExcludeFar) {
        for (const auto& s : trial.strokes)
            if (!is_character_stroke(*s))
                candidates.push_back(s.get());
    } else {
        // Strokes outside characters are kept at any distance up to the last character stroke, and
        // tested for distance after it. With character strokes 2 and 5, stroke 3 is kept outright
        // and stroke 6 must be near.
        std::optional<std::int64_t> last_char_stroke;
        for (const auto& s : trial.strokes)
            if (is_character_stroke(*s))
                last_char_stroke = std::max(last_char_stroke.value_or(s->stroke_num), s->stroke_num);
        for (const auto& s : trial.strokes) {
            if (is_character_stroke(*s))
                continue;
            if (last_char_stroke && s->stroke_num <= *last_char_stroke)
                add_on_paper(points, *s, 0);
            else
                candidates.push_back(s.get());
        }
    }
    // Empty trajectories are skipped before the distance test, which needs points to build a
    // bounding box.
    if (trial_box)
        for (const Stroke* s : candidates)
            if (!s->trajectory.empty() && !_stroke_is_too_far(*s, *trial_box))
                add_on_paper(points, *s, 0);
    return points;
}

// A stroke is too far when its box lies wholly beyond the character box, on at least one side, by
// more than distance_threshold times that box's width or height. If the box ran from x = 0 to 100
// and the threshold were 0.25, a stroke starting at 126 would be too far and one starting at 125
// would not.
bool OneFilePdfPlotter::_stroke_is_too_far(const Stroke& stroke, const CharBoundingBox& t) const
{
    const CharBoundingBox s = get_bounding_box_traj(stroke.trajectory, xy_bbox_fraction, xy_bbox_fraction);
    const double w = t.width, h = t.height;
    return s.xmin > t.xmax() + distance_threshold * w || s.xmax() < t.xmin - distance_threshold * w ||
           s.ymin > t.ymax() + distance_threshold * h || s.ymax() < t.ymin - distance_threshold * h;
}

std::optional<double> OneFilePdfPlotter::single_trial_proportions(const std::vector<SelectedPoint>& points)
{
    if (points.empty())
        return std::nullopt;
    double xmin = points[0].x, xmax = xmin, ymin = points[0].y, ymax = ymin;
    for (const auto& p : points) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    // A vertical line has no finite ratio, so it counts as having no proportions; a horizontal
    // line gives 0.
    if (xmax - xmin == 0)
        return std::nullopt;
    return (ymax - ymin) / (xmax - xmin);
}

double OneFilePdfPlotter::plotted_yx_proportion(const Cell& ax)
{
    return ax.box.height / ax.box.width;
}

// Decides whether the writing can be shown in its true shape, without changing any limits. The
// ratio is how much the shorter axis range must grow: writing of 0.5 in a cell of 1 needs twice
// the y range, so max_condense_y must be at least 2. Writing taller than the cell is held against
// max_condense_x.
bool OneFilePdfPlotter::recalibrate_to_real_proportions(const std::vector<SelectedPoint>& points, double r) const
{
    const auto q = single_trial_proportions(points);
    if (!q)
        return false;
    if (*q < r)
        return r / *q <= max_condense_y; // zero height: infinite ratio, refused
    return *q / r <= max_condense_x;
}

void OneFilePdfPlotter::set_xylim_for_pdf_proportions(const std::vector<double>& x, const std::vector<double>& y,
                                                      double r, Cell& ax) const
{
    if (x.empty() || y.empty())
        return;
    const auto [xlo, xhi] = std::minmax_element(x.begin(), x.end());
    const auto [ylo, yhi] = std::minmax_element(y.begin(), y.end());
    const double xe = *xhi - *xlo, ye = *yhi - *ylo;
    if (xe == 0 || ye == 0)
        return;
    // Widens one axis around its middle and leaves the other alone, so no point is cut off by the
    // change. For x 0 to 100, y 0 to 20 and r = 0.5, half is 25 and the y limits become -15 to 35,
    // a span of 50. For x 0 to 20 and y 0 to 100, the x limits become -90 to 110.
    if (ye / xe < r) {
        const double mid = (*yhi + *ylo) / 2, half = r * xe / 2;
        ax.set_ylim({mid - half, mid + half});
    } else {
        const double mid = (*xhi + *xlo) / 2, half = ye / r / 2;
        ax.set_xlim({mid - half, mid + half});
    }
}

void OneFilePdfPlotter::_draw_trial_rectangles(encoder::CodedTrial& trial, Cell& ax,
                                               std::optional<std::pair<double, double>> tgaps_ylim,
                                               bool is_rightmost_col) const
{
    if (!config.bounding_box() && !config.temporal_gaps())
        return;
    std::vector<CharBoundingBox> boxes;
    boxes.reserve(trial.characters.size());
    for (const auto& ch : trial.characters)
        boxes.push_back(get_bounding_box(ch, config.fraction_of_x_points(), config.fraction_of_y_points()));

    // The order is right when no character starts left of the one before it; equal left edges
    // pass, as do trials with fewer than two characters. The result is stored in the trial, which
    // is why it is taken as non-const.
    bool in_order = true;
    for (size_t i = 1; i < boxes.size() && in_order; ++i)
        in_order = boxes[i].xmin >= boxes[i - 1].xmin;
    trial.correct_writing_order = in_order;

    for (size_t n = 0; n < boxes.size(); ++n) {
        const Color& color = bounding_box_colors[n % 2];
        const CharBoundingBox& b = boxes[n];
        if (config.bounding_box())
            ax.add_rect({b.xmin, b.ymin, b.width, b.height, color, config.bounding_box_line_width(), 10});
        if (config.char_order())
            ax.add_text({b.xmin, b.ymin + b.height, format_int(trial.characters[n].char_num), 5, color, HAlign::Left,
                         VAlign::Baseline, 50});
    }

    if (!config.temporal_gaps())
        return;
    const double xr = ax.xlim().span();
    const auto [low, high] = tgaps_ylim.value_or(std::pair<double, double>{0, 0});
    SecondaryScale scale;
    scale.ylim = {low, high};
    if (boxes.size() > 1) {
        BarGroup bars;
        bars.color = temporal_gaps_bar_color;
        bars.zorder = 5;
        // Half of an equal share of the x range: four characters over a range of 80 give bars 10
        // wide.
        bars.width = xr / (2.0 * static_cast<double>(trial.characters.size()));
        // A bar stands midway between the centres of two neighbours and shows the delay before the
        // second. The first character has no left neighbour, so its delay is not drawn.
        for (size_t i = 1; i < boxes.size(); ++i) {
            bars.x.push_back((boxes[i - 1].xmid() + boxes[i].xmid()) / 2);
            bars.heights.push_back(trial.characters[i].pre_char_delay());
        }
        scale.bars.push_back(std::move(bars));
    }
    // Five evenly spaced ticks: limits 0 and 0.4 give 0, 0.1, 0.2, 0.3 and 0.4, of which the third
    // and fifth are labelled 200 and 400 after scaling by 1000.
    for (int k = 0; k <= 4; ++k)
        scale.ticks.push_back(low + k * (high - low) / 4);
    if (is_rightmost_col) {
        scale.tick_labels = {"0", "", format_fixed(scale.ticks[2] * 1000, 0), "", format_fixed(scale.ticks[4] * 1000, 0)};
        scale.label = "Gap (ms)";
    }
    scale.tick_font_size = 5;
    scale.tick_label_color = temporal_gaps_ylabel_color;
    scale.label_font_size = 5;
    scale.label_color = temporal_gaps_ylabel_color;
    scale.tick_length = 0;
    scale.grid_color = grid_color;
    scale.grid_line_width = 0.25;
    scale.frame_visible = false;
    ax.secondary = std::move(scale);
    ax.transparent_background = true;
}

void OneFilePdfPlotter::plot_trial(encoder::CodedTrial& trial, int col_num, int n_colors,
                                   const LevelFunction& get_z_levels, Cell& ax,
                                   std::optional<std::pair<double, double>> tgaps_ylim) const
{
    const std::vector<SelectedPoint> points = _get_points_to_plot(trial);
    // A trial without points leaves the cell untouched, frame included; the code below relies on
    // having at least one point, such as for the maximum of z.
    if (points.empty())
        return;

    std::vector<double> x, y, z;
    x.reserve(points.size());
    y.reserve(points.size());
    z.reserve(points.size());
    for (const auto& p : points) {
        x.push_back(p.x);
        y.push_back(p.y);
        z.push_back(p.z);
    }
    const std::vector<int> levels =
        get_z_levels ? get_z_levels(z) : _convert_z_to_level(z, *std::max_element(z.begin(), z.end()), n_colors);

    // One group per level and kind: index 2 * level for character points,
    // 2 * level + 1 for points outside characters.
    std::vector<DotGroup> groups(2 * static_cast<size_t>(std::max(n_colors, 0) + 1));
    for (size_t i = 0; i < points.size(); ++i) {
        const int level = levels[i];
        // Points with a level outside 0 to n_colors are not drawn; the check also keeps the index
        // inside groups. With n_colors = 4 there are 10 groups, and level 3 outside characters
        // goes to group 7.
        if (level < 0 || level > n_colors)
            continue;
        DotGroup& g = groups[2 * static_cast<size_t>(level) + (points[i].char_num > 0 ? 0 : 1)];
        g.x.push_back(x[i]);
        g.y.push_back(y[i]);
    }
    for (int level = 0; level <= n_colors; ++level)
        for (int kind = 0; kind < 2; ++kind) {
            DotGroup& g = groups[2 * static_cast<size_t>(level) + static_cast<size_t>(kind)];
            if (g.x.empty())
                continue;
            // Level 0 gets lightest_color and level n_colors gets 0, which is black; with four
            // colours, level 1 has three quarters of lightest_color. Outside characters the same
            // value goes into the red channel alone.
            const double v = lightest_color * (1.0 - static_cast<double>(level) / n_colors);
            g.color = kind == 0 ? Color::grey(v) : Color::rgb(v, 0, 0);
            g.size = config.dot_size();
            g.zorder = 20;
            ax.add_dots(std::move(g));
        }

    // Runs before the limits are adapted to real proportions, so the gap bars take their width
    // from the x range as it was before any widening.
    _draw_trial_rectangles(trial, ax, tgaps_ylim, col_num == config.cols_per_page() - 1);

    Color frame_color = spine_color;
    if (config.real_proportions()) {
        const double r = plotted_yx_proportion(ax);
        // An orange frame marks a trial whose shape could not be kept within the allowed stretch,
        // or that has no width; its limits stay as they were.
        if (recalibrate_to_real_proportions(points, r))
            set_xylim_for_pdf_proportions(x, y, r, ax);
        else
            frame_color = Color::named("orange");
    }
    ax.frame = {frame_color, frame_line_width, true};
    ax.axes_visible = false;
}

} // namespace penvora::plotter
