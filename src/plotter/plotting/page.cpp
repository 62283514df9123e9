/*
 * Builds the geometry and content side of a page, while the painting is done elsewhere. A Page
 * divides its layout into equal cells once, at construction. Callers then fill the cells, and each
 * added dot group or rectangle widens the cell's running bounds. Limits are worked out from those
 * bounds only when asked for, so they follow content added later unless they were set explicitly.
 * Colours are parsed to fractions, and unknown forms throw ValueError.
 */
#include "page.h"

#include "penvora/errors.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace penvora::plotter {

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Widens the content's extent by 5 % on each side: 10 to 30 becomes 9 to 31. A single value of 40
// becomes 38 to 42, and a single 0 becomes -0.5 to 0.5, so the span is never zero for such
// content.
Range fit(double lo, double hi, bool empty)
{
    if (empty)
        return {0, 1};
    double span = hi - lo;
    if (span == 0) {
        // One value only: centre it in a small range of its own size.
        const double half = lo == 0 ? 0.5 : std::fabs(lo) * 0.05;
        return {lo - half, hi + half};
    }
    const double m = span * 0.05;
    return {lo - m, hi + m};
}

} // namespace

Color Color::hex(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        throw ValueError("Invalid colour \"" + std::string(text) + "\"");
    double c[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[static_cast<size_t>(1 + 2 * i)]);
        const int lo = hex_digit(text[static_cast<size_t>(2 + 2 * i)]);
        if (hi < 0 || lo < 0)
            throw ValueError("Invalid colour \"" + std::string(text) + "\"");
        // Two digits make 0 to 255, scaled to 0 to 1: "A5" is 10 * 16 + 5 = 165, about 0.647.
        c[i] = (hi * 16 + lo) / 255.0;
    }
    return {c[0], c[1], c[2]};
}

Color Color::named(std::string_view name)
{
    struct Named {
        const char* name;
        const char* hex;
    };
    static const Named table[] = {
        {"black", "#000000"}, {"white", "#FFFFFF"}, {"red", "#FF0000"},  {"green", "#008000"},
        {"blue", "#0000FF"},  {"orange", "#FFA500"}, {"grey", "#808080"}, {"gray", "#808080"},
    };
    for (const auto& n : table)
        if (name == n.name)
            return hex(n.hex);
    throw ValueError("Unknown colour name \"" + std::string(name) + "\"");
}

void Cell::Bounds::add(double x, double y)
{
    // One NaN or infinity would otherwise spoil the fitted limits of the whole cell.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (empty) {
        xmin = xmax = x;
        ymin = ymax = y;
        empty = false;
        return;
    }
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
}

void Cell::add_dots(DotGroup group)
{
    // Unpaired trailing coordinates are ignored. The bounds are taken before the group is moved
    // from.
    const size_t n = std::min(group.x.size(), group.y.size());
    for (size_t i = 0; i < n; ++i)
        bounds_.add(group.x[i], group.y[i]);
    dots_.push_back(std::move(group));
}

void Cell::add_rect(RectItem rect)
{
    // Two opposite corners suffice, also for a negative width or height, as the bounds take
    // minimum and maximum.
    bounds_.add(rect.x, rect.y);
    bounds_.add(rect.x + rect.width, rect.y + rect.height);
    rects_.push_back(std::move(rect));
}

void Cell::add_text(TextItem text)
{
    // Texts leave the bounds alone, so a label never changes the fitted scale.
    texts_.push_back(std::move(text));
}

Range Cell::xlim() const
{
    return xlim_ ? *xlim_ : fit(bounds_.xmin, bounds_.xmax, bounds_.empty);
}

Range Cell::ylim() const
{
    return ylim_ ? *ylim_ : fit(bounds_.ymin, bounds_.ymax, bounds_.empty);
}

Page::Page(int rows, int cols, PageLayout layout) : rows_(rows), cols_(cols), layout_(layout)
{
    if (rows < 1 || cols < 1)
        throw ValueError("A page needs at least one row and one column");
    cells_.resize(static_cast<size_t>(rows * cols));
    const double grid_w = layout.width - layout.margin_left - layout.margin_right;
    const double grid_h = layout.height - layout.margin_top - layout.margin_bottom;
    // The gaps count as fractions of a cell: 3 columns with wspace 0.3 share the grid width among
    // 3 + 2 * 0.3 = 3.6 cell widths.
    const double cell_w = grid_w / (cols + (cols - 1) * layout.wspace);
    const double cell_h = grid_h / (rows + (rows - 1) * layout.hspace);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            Box& b = cell(r, c).box;
            b.left = layout.margin_left + c * cell_w * (1 + layout.wspace);
            b.top = layout.margin_top + r * cell_h * (1 + layout.hspace);
            b.width = cell_w;
            b.height = cell_h;
        }
}

std::vector<double> nice_ticks(Range range)
{
    std::vector<double> ticks;
    const double span = range.span();
    if (!(span > 0) || !std::isfinite(span))
        return ticks;
    // The step is the first round multiple not below a fifth of the span: for 0.3 to 12, raw is
    // 2.34 and mag 1, so the step is 2.5 and the ticks are 2.5, 5, 7.5 and 10.
    const double raw = span / 5;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * mag >= raw) {
            step = m * mag;
            break;
        }
    const double first = std::ceil(range.low / step - 1e-9) * step;
    // The small tolerance keeps a tick at the upper end despite accumulated rounding, and a
    // near-zero remainder becomes an exact 0 for its label.
    for (double t = first; t <= range.high + step * 1e-9; t += step)
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

} // namespace penvora::plotter
