#include "segmentation.h"

#include "penvora/errors.h"

#include <algorithm>

namespace penvora::encoder::manip {

namespace {

// Pressure levels up to this are the lifted pen (hovering still reports a little).
constexpr double kOnPaperPressure = 5;

void widen(std::optional<Range>& range, Range r)
{
    if (!range)
        range = r;
    else
        range = Range{std::min(range->first, r.first), std::max(range->second, r.second)};
}

template <typename Lim>
Range trial_lim(const UiCharacterList& characters, Lim lim, const char* axis)
{
    std::optional<Range> range;
    for (const auto& c : characters)
        for (const auto& s : c->strokes)
            if (!s->empty())
                widen(range, lim(*s));
    if (!range)
        throw ValueError(std::string("The trial has no points to take its ") + axis + " extent from");
    return *range;
}

Range x_range(const std::vector<UiTrajPoint>& dots)
{
    if (dots.empty())
        throw ValueError("The horizontal overlap of an empty point list is undefined");
    Range r{dots.front().x(), dots.front().x()};
    for (const auto& p : dots) {
        r.first = std::min(r.first, p.x());
        r.second = std::max(r.second, p.x());
    }
    return r;
}

} // namespace

std::vector<UiStrokePtr> _split_dots_into_strokes(std::shared_ptr<const std::vector<TrajectoryPoint>> dots)
{
    if (!dots)
        throw ProgramError("_split_dots_into_strokes needs a point list");
    std::vector<UiStrokePtr> strokes;
    std::vector<UiTrajPoint> current;
    bool prev_on_paper = false;
    std::int64_t counter = 1;
    for (const auto& sample : *dots) {
        const bool on_paper = sample.z > kOnPaperPressure;
        if (on_paper != prev_on_paper) {
            ++counter;
            strokes.push_back(std::make_shared<UiStroke>(std::move(current), counter, prev_on_paper));
            current = {};
        }
        // Aliasing: each point keeps the whole list alive without an allocation of its own.
        current.emplace_back(std::shared_ptr<const TrajectoryPoint>(dots, &sample));
        prev_on_paper = on_paper;
    }
    strokes.push_back(std::make_shared<UiStroke>(std::move(current), counter + 1, prev_on_paper));
    return strokes;
}

std::vector<UiStrokePtr> _split_dots_into_strokes(const std::vector<TrajectoryPoint>& dots)
{
    return _split_dots_into_strokes(std::make_shared<const std::vector<TrajectoryPoint>>(dots));
}

double _x_overlap_ratio(Range x1, Range x2, bool mode_new)
{
    const double overlap = std::max(0.0, std::min(x1.second, x2.second) - std::max(x1.first, x2.first));
    const double width = mode_new ? std::min(x1.second - x1.first, x2.second - x2.first)
                                  : std::max(x1.second, x2.second) - std::min(x1.first, x2.first);
    return width == 0 ? 1.0 : overlap / width;
}

double _x_overlap_ratio(const std::vector<UiTrajPoint>& dots1, const std::vector<UiTrajPoint>& dots2,
                        bool mode_new)
{
    return _x_overlap_ratio(x_range(dots1), x_range(dots2), mode_new);
}

UiCharacterList create_default_characters(std::shared_ptr<const std::vector<TrajectoryPoint>> dots,
                                          double max_within_char_overlap)
{
    UiCharacterList characters;
    // x extent of the current character's on-paper points so far: comparing
    // against it equals comparing against all of those points.
    std::optional<Range> current_x;
    bool current_has_on_paper = false;

    auto open_character = [&](const UiStrokePtr& stroke) {
        characters.push_back(std::make_shared<UiCharacter>(static_cast<std::int64_t>(characters.size()) + 1,
                                                           std::vector<UiStrokePtr>{stroke}));
        current_has_on_paper = stroke->on_paper;
        current_x.reset();
        if (stroke->on_paper && !stroke->empty())
            current_x = stroke->xlim();
    };

    for (const auto& stroke : _split_dots_into_strokes(std::move(dots))) {
        if (characters.empty()) {
            open_character(stroke);
            continue;
        }
        auto& current = *characters.back();
        if (!stroke->on_paper || !current_has_on_paper) {
            current.strokes.push_back(stroke);
            if (stroke->on_paper) {
                current_has_on_paper = true;
                if (!stroke->empty())
                    widen(current_x, stroke->xlim());
            }
            continue;
        }
        if (stroke->empty() || !current_x) {
            open_character(stroke);
            continue;
        }
        const Range stroke_x = stroke->xlim();
        if (_x_overlap_ratio(*current_x, stroke_x) < max_within_char_overlap) {
            open_character(stroke);
        } else {
            current.strokes.push_back(stroke);
            widen(current_x, stroke_x);
        }
    }
    return characters;
}

UiCharacterList create_default_characters(const std::vector<TrajectoryPoint>& dots,
                                          double max_within_char_overlap)
{
    return create_default_characters(std::make_shared<const std::vector<TrajectoryPoint>>(dots),
                                     max_within_char_overlap);
}

Range trial_xlim(const UiCharacterList& characters)
{
    return trial_lim(characters, [](const UiStroke& s) { return s.xlim(); }, "x");
}

Range trial_ylim(const UiCharacterList& characters)
{
    return trial_lim(characters, [](const UiStroke& s) { return s.ylim(); }, "y");
}

namespace {

template <typename Lim, typename Rotate>
void mirror(const UiCharacterList& characters, Lim lim, Rotate rotate)
{
    const bool any_point = std::any_of(characters.begin(), characters.end(),
                                       [](const UiCharacterPtr& c) { return c->has_points(); });
    if (!any_point)
        return;
    const Range range = lim(characters);
    const double pivot = (range.first + range.second) / 2;
    for (const auto& c : characters)
        for (const auto& s : c->strokes) {
            std::vector<UiTrajPoint> mirrored;
            mirrored.reserve(s->trajectory.size());
            for (const auto& p : s->trajectory)
                mirrored.push_back(rotate(p, pivot));
            s->trajectory = std::move(mirrored);
        }
}

} // namespace

void rotate_horizontally(const UiCharacterList& characters)
{
    mirror(characters, trial_xlim, [](const UiTrajPoint& p, double pivot) { return p.rotate_x(pivot); });
}

void rotate_vertically(const UiCharacterList& characters)
{
    mirror(characters, trial_ylim, [](const UiTrajPoint& p, double pivot) { return p.rotate_y(pivot); });
}

} // namespace penvora::encoder::manip
