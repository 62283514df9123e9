#pragma once

// Robust bounding boxes: in each axis, the narrowest interval that holds a
// chosen fraction of the points, so that a few stray samples (a touch of the
// hand, a slip of the pen) do not blow the box up. The characters table and
// the plotter's rectangles both use these boxes.
//
// Coordinates are the tablet's output units, as in the points themselves.
//
// A fraction parameter (fraction_of_x_points, fraction_of_y_points) is absent
// or a number in (0, 1]; absent or 1 means all points (the plain min-to-max
// box).

#include "encoder/datatypes.h"

#include <cmath>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penvora::encoder::charvalues {

// ---------------------------------------------------------------- interval search

// The narrowest interval (low, high) of `values` holding at least the
// fraction `p_contained` of them: k = ceil(n * p) values (the product in
// double precision, so 100 * 0.07 asks for 8), the narrowest window of k
// consecutive sorted values, and among windows of exactly equal width the
// middle one (the lower middle one for an even count). p exactly 1 gives
// (min, max). O(n log n) at worst; when the windows are few (fractions near
// 1) only the two ends of the values are ordered, in about O(n).
//
// ValueError when `values` is empty; ProgramError when p is not in (0, 1].
// NaN values sort after every number (they never make a window narrower).
//
// This form copies the values once and leaves the caller's list untouched.
std::pair<double, double> find_interval_containing(const std::vector<double>& values, double p_contained);
// With in_place true the caller's list is sorted ascending as a side effect
// (and not copied); with false it is left untouched, as above.
std::pair<double, double> find_interval_containing(std::vector<double>& values, double p_contained,
                                                   bool in_place);
// The same over a raw buffer that is sorted in place (for callers with
// buffers of their own).
std::pair<double, double> find_interval_containing_in_place(double* values, size_t n, double p_contained);

// ---------------------------------------------------------------- the box

// The names of a box's attributes (fld_name(attr) is also its text form).
enum class BBoxAttr { xmid, ymid, xmin, ymin, width, height };

inline constexpr BBoxAttr kAllBBoxAttrs[] = {BBoxAttr::xmid, BBoxAttr::ymid,  BBoxAttr::xmin,
                                             BBoxAttr::ymin, BBoxAttr::width, BBoxAttr::height};

// True for the six named members (an enumeration can hold other values
// through a cast, e.g. from a stored number).
bool is_valid(BBoxAttr attr);
// "xmid", "ymid", "xmin", "ymin", "width" or "height"; for a value outside the
// six, "BBoxAttr(n)".
std::string fld_name(BBoxAttr attr);
inline std::string to_string(BBoxAttr attr) { return fld_name(attr); }
std::ostream& operator<<(std::ostream& out, BBoxAttr attr);

// An axis-aligned rectangle in the points' coordinates. width and height are
// 0 or more.
struct CharBoundingBox {
    double xmin = 0;
    double ymin = 0;
    double width = 0;
    double height = 0;

    CharBoundingBox() = default;
    CharBoundingBox(double xmin_, double ymin_, double width_, double height_)
        : xmin(xmin_), ymin(ymin_), width(width_), height(height_)
    {
    }

    double xmax() const { return xmin + width; }
    double ymax() const { return ymin + height; }
    double xmid() const { return xmin + width / 2; }
    double ymid() const { return ymin + height / 2; }

    // The field or derived value that `attr` names; ProgramError for a value
    // outside the six.
    double get(BBoxAttr attr) const;

    bool operator==(const CharBoundingBox& o) const
    {
        return xmin == o.xmin && ymin == o.ymin && width == o.width && height == o.height;
    }
    bool operator!=(const CharBoundingBox& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& out, const CharBoundingBox& box);

// ---------------------------------------------------------------- boxes of points

namespace detail {
// Collects the coordinates of one box: a robust axis keeps its values in a
// per-thread scratch buffer (reused, so boxing allocates only for a list
// longer than any before on this thread), a plain axis only its extremes.
// One builder per thread at a time.
class BoxBuilder {
public:
    BoxBuilder(std::optional<double> fraction_of_x_points, std::optional<double> fraction_of_y_points);
    void add(double x, double y)
    {
        x_.add(x);
        y_.add(y);
        ++n_;
    }
    size_t size() const { return n_; }
    // ValueError when nothing was added.
    CharBoundingBox finish();

private:
    struct Axis {
        double fraction = 1; // robust when strictly inside (0, 1)
        std::vector<double>* values = nullptr; // robust axes only
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        void add(double v)
        {
            if (values) {
                values->push_back(v);
            } else {
                if (v < lo)
                    lo = v;
                if (v > hi)
                    hi = v;
            }
        }
        std::pair<double, double> range();
    };
    Axis x_, y_;
    size_t n_ = 0;
};

template <typename P>
const P& deref_point(const P& p)
{
    return p;
}
template <typename P>
const P& deref_point(const P* p)
{
    return *p;
}
template <typename P>
const P& deref_point(const std::shared_ptr<P>& p)
{
    return *p;
}
// A point paired with something else, e.g. (point, char_num): the point.
template <typename P, typename Other>
const auto& deref_point(const std::pair<P, Other>& p)
{
    return deref_point(p.first);
}
} // namespace detail

// The robust box of a list of points: any range of objects with members x
// and y (TrajectoryPoint, UiTrajPoint, ...), of pointers to them, or of
// pairs whose first member is one of these, in any order. Each axis is robust exactly when its own fraction is strictly
// between 0 and 1; otherwise (absent, 1, or any value outside the open range)
// it spans all values. The points are not changed. ValueError when there are
// none.
template <typename Points>
CharBoundingBox get_bounding_box_traj(const Points& trajectory,
                                      std::optional<double> fraction_of_x_points = std::nullopt,
                                      std::optional<double> fraction_of_y_points = std::nullopt)
{
    detail::BoxBuilder box(fraction_of_x_points, fraction_of_y_points);
    for (const auto& item : trajectory) {
        const auto& p = detail::deref_point(item);
        box.add(static_cast<double>(p.x), static_cast<double>(p.y));
    }
    return box.finish();
}

// The robust box of one character: all points of its strokes whose on_paper
// is true, stroke by stroke; points of above-paper strokes are never used,
// whatever their pressure. ValueError naming the character when it has no
// such point.
CharBoundingBox get_bounding_box(const Character& character,
                                 std::optional<double> fraction_of_x_points = std::nullopt,
                                 std::optional<double> fraction_of_y_points = std::nullopt);

} // namespace penvora::encoder::charvalues
