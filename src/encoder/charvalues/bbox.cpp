#include "encoder/charvalues/bbox.h"

#include "penvora/errors.h"
#include "penvora/numbers.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace penvora::encoder::charvalues {

namespace {

void check_fraction(double p)
{
    if (!(p > 0 && p <= 1))
        throw ProgramError("find_interval_containing: the fraction of values must be greater than 0 and at most 1, got " +
                           format_double(p));
}

// Ascending, NaNs last: std::sort needs a strict weak ordering, which NaN
// breaks (undefined behaviour, crashes in practice).
void sort_values(double* v, size_t n)
{
    double* numbers_end = std::partition(v, v + n, [](double x) { return !std::isnan(x); });
    std::sort(v, numbers_end);
}

// Smallest and largest value, NaNs ignored (both NaN when all are).
std::pair<double, double> min_max(const double* v, size_t n)
{
    double lo = NAN, hi = NAN;
    size_t i = 0;
    while (i < n && std::isnan(v[i]))
        ++i;
    if (i < n)
        lo = hi = v[i];
    for (; i < n; ++i) {
        if (v[i] < lo)
            lo = v[i];
        else if (v[i] > hi)
            hi = v[i];
    }
    return {lo, hi};
}

size_t window_size(size_t n, double p)
{
    // Deliberately the double product: 100 * 0.07 is a little above 7 and asks for 8.
    const double k = std::ceil(static_cast<double>(n) * p);
    if (k < 1)
        return 1;
    return k >= static_cast<double>(n) ? n : static_cast<size_t>(k);
}

// The narrowest window of k values of sorted v; among m windows of exactly
// the same width, the one at place (m - 1) / 2 (0-based). One pass: `mid`
// trails behind the scan and only ever moves right, so re-finding the next
// tie costs O(n) in all.
std::pair<double, double> narrowest_window(const double* v, size_t n, size_t k)
{
    const size_t last_start = n - k;
    double best = v[k - 1] - v[0];
    size_t ties = 1;
    size_t mid = 0;
    for (size_t i = 1; i <= last_start; ++i) {
        const double w = v[i + k - 1] - v[i];
        if (w < best || (std::isnan(best) && !std::isnan(w))) {
            best = w;
            ties = 1;
            mid = i;
        } else if (w == best) {
            ++ties;
            if (ties % 2 == 1) {
                do
                    ++mid;
                while (!(v[mid + k - 1] - v[mid] == best));
            }
        }
    }
    return {v[mid], v[mid + k - 1]};
}

[[noreturn]] void throw_empty_values()
{
    throw ValueError("Cannot find the interval holding a fraction of an empty list of values");
}

// The m smallest values of v sorted into v[0, m) and the m largest sorted
// into v[n - m, n), by insertion into two small arrays while scanning once:
// after the first few values almost every value fails both comparisons.
// Needs 2m < n, m <= kMaxInsertionEnds and no NaN. The rest of v is lost.
constexpr size_t kMaxInsertionEnds = 32;

void select_ends_by_insertion(double* v, size_t n, size_t m)
{
    double low[kMaxInsertionEnds], high[kMaxInsertionEnds];
    std::copy(v, v + m, low);
    std::sort(low, low + m);
    std::copy(low, low + m, high);
    for (size_t i = m; i < n; ++i) {
        const double x = v[i];
        if (x < low[m - 1]) {
            size_t j = m - 1;
            for (; j > 0 && low[j - 1] > x; --j)
                low[j] = low[j - 1];
            low[j] = x;
        }
        if (x > high[0]) {
            size_t j = 0;
            for (; j + 1 < m && high[j + 1] < x; ++j)
                high[j] = high[j + 1];
            high[j] = x;
        }
    }
    std::copy(low, low + m, v);
    std::copy(high, high + m, v + n - m);
}

// Arranges v so that narrowest_window(v, n, k) reads exactly what it would
// read after a full sort. With m = n - k + 1 windows, the windows' low ends
// are the m smallest values and their high ends the m largest, so when these
// two groups do not meet only they need ordering: O(n + m log m) instead of
// O(n log n), which matters for fractions near 1 (m = 8 of 150 at 0.95).
// The values outside the two ends may be lost.
void order_for_windows(double* v, size_t n, size_t k)
{
    double* numbers_end = std::partition(v, v + n, [](double x) { return !std::isnan(x); });
    const size_t m = n - k + 1;
    if (numbers_end != v + n || 2 * m >= n || n < 16) {
        std::sort(v, numbers_end);
    } else if (m <= kMaxInsertionEnds) {
        select_ends_by_insertion(v, n, m);
    } else {
        std::nth_element(v, v + m, v + n);
        std::sort(v, v + m);
        std::nth_element(v + m, v + n - m, v + n);
        std::sort(v + n - m, v + n);
    }
}

} // namespace

// ---------------------------------------------------------------- interval search

std::pair<double, double> find_interval_containing_in_place(double* values, size_t n, double p_contained)
{
    check_fraction(p_contained);
    if (n == 0)
        throw_empty_values();
    sort_values(values, n);
    if (p_contained == 1)
        return min_max(values, n);
    return narrowest_window(values, n, window_size(n, p_contained));
}

std::pair<double, double> find_interval_containing(const std::vector<double>& values, double p_contained)
{
    check_fraction(p_contained);
    if (values.empty())
        throw_empty_values();
    if (p_contained == 1)
        return min_max(values.data(), values.size());
    std::vector<double> work = values;
    const size_t k = window_size(work.size(), p_contained);
    order_for_windows(work.data(), work.size(), k);
    return narrowest_window(work.data(), work.size(), k);
}

std::pair<double, double> find_interval_containing(std::vector<double>& values, double p_contained, bool in_place)
{
    if (!in_place)
        return find_interval_containing(static_cast<const std::vector<double>&>(values), p_contained);
    return find_interval_containing_in_place(values.data(), values.size(), p_contained);
}

// ---------------------------------------------------------------- the box

bool is_valid(BBoxAttr attr)
{
    return std::find(std::begin(kAllBBoxAttrs), std::end(kAllBBoxAttrs), attr) != std::end(kAllBBoxAttrs);
}

std::string fld_name(BBoxAttr attr)
{
    switch (attr) {
    case BBoxAttr::xmid: return "xmid";
    case BBoxAttr::ymid: return "ymid";
    case BBoxAttr::xmin: return "xmin";
    case BBoxAttr::ymin: return "ymin";
    case BBoxAttr::width: return "width";
    case BBoxAttr::height: return "height";
    }
    return "BBoxAttr(" + std::to_string(static_cast<int>(attr)) + ")";
}

std::ostream& operator<<(std::ostream& out, BBoxAttr attr)
{
    return out << fld_name(attr);
}

double CharBoundingBox::get(BBoxAttr attr) const
{
    switch (attr) {
    case BBoxAttr::xmid: return xmid();
    case BBoxAttr::ymid: return ymid();
    case BBoxAttr::xmin: return xmin;
    case BBoxAttr::ymin: return ymin;
    case BBoxAttr::width: return width;
    case BBoxAttr::height: return height;
    }
    throw ProgramError("CharBoundingBox::get: no such attribute " + fld_name(attr));
}

std::ostream& operator<<(std::ostream& out, const CharBoundingBox& box)
{
    return out << "CharBoundingBox(xmin=" << format_double(box.xmin) << ", ymin=" << format_double(box.ymin)
               << ", width=" << format_double(box.width) << ", height=" << format_double(box.height) << ")";
}

// ---------------------------------------------------------------- boxes of points

namespace {

struct ScratchBuffers {
    std::vector<double> xs;
    std::vector<double> ys;
};

ScratchBuffers& scratch()
{
    thread_local ScratchBuffers buffers;
    return buffers;
}

} // namespace

detail::BoxBuilder::BoxBuilder(std::optional<double> fraction_of_x_points, std::optional<double> fraction_of_y_points)
{
    auto robust = [](std::optional<double> f) { return f && *f > 0 && *f < 1; };
    auto& buf = scratch();
    if (robust(fraction_of_x_points)) {
        x_.fraction = *fraction_of_x_points;
        x_.values = &buf.xs;
        buf.xs.clear();
    }
    if (robust(fraction_of_y_points)) {
        y_.fraction = *fraction_of_y_points;
        y_.values = &buf.ys;
        buf.ys.clear();
    }
}

std::pair<double, double> detail::BoxBuilder::Axis::range()
{
    if (values) {
        const size_t k = window_size(values->size(), fraction);
        order_for_windows(values->data(), values->size(), k);
        return narrowest_window(values->data(), values->size(), k);
    }
    if (lo > hi) // only NaNs were seen
        return {NAN, NAN};
    return {lo, hi};
}

CharBoundingBox detail::BoxBuilder::finish()
{
    if (n_ == 0)
        throw ValueError("Cannot compute the bounding box of an empty list of points");
    const auto [xmin, xmax] = x_.range();
    const auto [ymin, ymax] = y_.range();
    return CharBoundingBox(xmin, ymin, xmax - xmin, ymax - ymin);
}

CharBoundingBox get_bounding_box(const Character& character, std::optional<double> fraction_of_x_points,
                                 std::optional<double> fraction_of_y_points)
{
    detail::BoxBuilder box(fraction_of_x_points, fraction_of_y_points);
    for (const auto& stroke : character.strokes) {
        if (!stroke || !stroke->on_paper)
            continue;
        for (const auto& p : stroke->trajectory)
            box.add(p.x, p.y);
    }
    if (box.size() == 0)
        throw ValueError("Character #" + std::to_string(character.char_num) +
                         " has no on-paper points: its bounding box is undefined");
    return box.finish();
}

} // namespace penvora::encoder::charvalues
