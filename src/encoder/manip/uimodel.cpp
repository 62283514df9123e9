/*
 * Implements the editable model of a trial: points around shared samples, strokes made of points,
 * characters made of strokes. Strokes report their x and y limits, and characters gather points or
 * strokes from the strokes they hold. The gathering methods build a new list on each call, so
 * adding to or removing from the result leaves the character unchanged.
 */
#include "uimodel.h"

#include "penvora/errors.h"

#include <algorithm>

namespace penvora::encoder::manip {

UiTrajPoint::UiTrajPoint(std::shared_ptr<const TrajectoryPoint> dot_) : dot(std::move(dot_))
{
    // Rejecting null here lets the code that reads a point's sample, such as the rotations below,
    // go without a check of its own.
    if (!dot)
        throw ProgramError("UiTrajPoint needs a sample");
}

UiTrajPoint UiTrajPoint::rotate_x(double pivot) const
{
    // Reflects x about the pivot: with pivot 6, x = 3 becomes 9. A new sample is made because the
    // old one is const and may be shared by other points.
    return UiTrajPoint(std::make_shared<const TrajectoryPoint>(2 * pivot - dot->x, dot->y, dot->z, dot->t));
}

UiTrajPoint UiTrajPoint::rotate_y(double pivot) const
{
    return UiTrajPoint(std::make_shared<const TrajectoryPoint>(dot->x, 2 * pivot - dot->y, dot->z, dot->t));
}

UiStroke::UiStroke(std::vector<UiTrajPoint> trajectory_, std::int64_t stroke_num_, bool on_paper_)
    : trajectory(std::move(trajectory_)), stroke_num(stroke_num_), on_paper(on_paper_)
{
}

namespace {

// Shared by xlim and ylim, which differ only in the coordinate that `get` reads.
template <typename Get>
Range stroke_range(const UiStroke& stroke, Get get)
{
    // An empty stroke has no limits, so callers test empty() first or expect the error.
    if (stroke.trajectory.empty())
        throw ValueError("Stroke #" + std::to_string(stroke.stroke_num) + " has no points");
    // Starting from the first point rather than from 0 keeps 0 out of the range; a single point
    // gives equal ends and width 0.
    Range r{get(stroke.trajectory.front()), get(stroke.trajectory.front())};
    for (const auto& p : stroke.trajectory) {
        const double v = get(p);
        r.first = std::min(r.first, v);
        r.second = std::max(r.second, v);
    }
    return r;
}

} // namespace

Range UiStroke::xlim() const
{
    return stroke_range(*this, [](const UiTrajPoint& p) { return p.x(); });
}

Range UiStroke::ylim() const
{
    return stroke_range(*this, [](const UiTrajPoint& p) { return p.y(); });
}

UiCharacter::UiCharacter(std::int64_t char_num_, std::vector<UiStrokePtr> strokes_,
                         std::optional<std::int64_t> extends_)
    : char_num(char_num_), strokes(std::move(strokes_)), extends(extends_)
{
}

std::vector<UiStrokePtr> UiCharacter::on_paper_strokes() const
{
    std::vector<UiStrokePtr> out;
    for (const auto& s : strokes)
        if (s->on_paper)
            out.push_back(s);
    // The pointers are shared with the character, so changing a returned stroke changes the
    // character's stroke.
    return out;
}

std::vector<UiTrajPoint> UiCharacter::on_paper_dots() const
{
    std::vector<UiTrajPoint> out;
    for (const auto& s : strokes)
        if (s->on_paper)
            out.insert(out.end(), s->trajectory.begin(), s->trajectory.end());
    return out;
}

std::vector<UiTrajPoint> UiCharacter::trajectory() const
{
    std::vector<UiTrajPoint> out;
    for (const auto& s : strokes)
        out.insert(out.end(), s->trajectory.begin(), s->trajectory.end());
    return out;
}

bool UiCharacter::has_points() const
{
    // Strokes can exist without points, so a character with strokes may still give false here.
    return std::any_of(strokes.begin(), strokes.end(), [](const UiStrokePtr& s) { return !s->empty(); });
}

bool UiCharacter::has_on_paper_stroke() const
{
    // Looks at the flag alone; an on-paper stroke counts even when it has no points.
    return std::any_of(strokes.begin(), strokes.end(), [](const UiStrokePtr& s) { return s->on_paper; });
}

} // namespace penvora::encoder::manip
