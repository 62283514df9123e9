/*
 * Cuts a recording into pen-down and pen-up strokes, groups the strokes into characters by
 * horizontal overlap, and mirrors a trial about its middle. Segmentation is one forward pass: the
 * splitter yields alternating strokes, and create_default_characters either adds each to the
 * newest character or opens another, judging by the x extent gathered so far. New points are
 * pointers into a shared sample block, both when splitting and when mirroring. The extent
 * functions serve as the source of the mirror axis.
 */
#include "segmentation.h"

#include "penvora/errors.h"

#include <algorithm>

namespace penvora::encoder::manip {

namespace {

// Pressure levels up to this are the lifted pen (hovering still reports a little).
constexpr double kOnPaperPressure = 5;

// An absent range means nothing has been seen yet, so the first range is taken as it is rather
// than being merged with a made-up start such as 0.
void widen(std::optional<Range>& range, Range r)
{
    if (!range)
        range = r;
    else
        range = Range{std::min(range->first, r.first), std::max(range->second, r.second)};
}

// Strokes without points are skipped because their limits throw. The splitter can produce one at
// the start of a trial, so this is an ordinary case.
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
    // front() needs at least one point, so the empty list is turned away first.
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

std::vector<UiStrokePtr> _split_dots_into_strokes(std::shared_ptr<const std::vector<TrajectoryPoint>> dots,
                                                  size_t first, size_t last)
{
    if (!dots)
        throw ProgramError("_split_dots_into_strokes needs a point list");
    const auto& samples = *dots;
    // The default end is SIZE_MAX, which becomes the list size here.
    last = std::min(last, samples.size());
    std::vector<UiStrokePtr> strokes;
    // Whole runs of one on-paper state at a time, so each stroke's list is
    // allocated once. The first stroke is above the paper even when empty.
    bool on_paper = false;
    std::int64_t stroke_num = 2;
    // A start beyond the end is pulled back to it, which gives one empty stroke instead of reading
    // outside the list.
    size_t begin = std::min(first, last);
    // The body runs at least once, so even an empty range yields the first pen-up stroke. After
    // that pass every run takes at least one sample, because the state flips exactly where the
    // previous run stopped, so the loop ends.
    do {
        size_t end = begin;
        // Pressures 0, 3, 20, 30, 2 give three strokes: two points above the paper (number 2), two
        // on it (3) and one above (4). If the first pressure were 20, the first run would be empty
        // and the second would begin at the same sample.
        while (end < last && (samples[end].z > kOnPaperPressure) == on_paper)
            ++end;
        std::vector<UiTrajPoint> points;
        points.reserve(end - begin);
        for (size_t i = begin; i < end; ++i)
            // Aliasing: each point keeps the whole list alive without an allocation of its own.
            points.emplace_back(std::shared_ptr<const TrajectoryPoint>(dots, &samples[i]));
        strokes.push_back(std::make_shared<UiStroke>(std::move(points), stroke_num++, on_paper));
        on_paper = !on_paper;
        begin = end;
    } while (begin < last);
    return strokes;
}

std::vector<UiStrokePtr> _split_dots_into_strokes(const std::vector<TrajectoryPoint>& dots)
{
    // The points need a shared owner, so the list is copied; the caller may change or drop its own
    // afterwards.
    return _split_dots_into_strokes(std::make_shared<const std::vector<TrajectoryPoint>>(dots));
}

double _x_overlap_ratio(Range x1, Range x2, bool mode_new)
{
    // For ranges that lie apart the difference is negative, and the clamp turns it into no
    // overlap.
    const double overlap = std::max(0.0, std::min(x1.second, x2.second) - std::max(x1.first, x2.first));
    // For [0, 10] and [8, 12] the overlap is 2. Over the smaller width 4 the ratio is 0.5; over
    // the joint width 12 it is about 0.17.
    const double width = mode_new ? std::min(x1.second - x1.first, x2.second - x2.first)
                                  : std::max(x1.second, x2.second) - std::min(x1.first, x2.first);
    // Avoids dividing by zero. With mode_new, a perfectly vertical stroke or a single dot has
    // width 0 and so scores 1 wherever it lies, which keeps it in the current character for
    // thresholds up to 1.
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
    return create_default_characters(std::move(dots), max_within_char_overlap, 0, SIZE_MAX);
}

UiCharacterList create_default_characters(std::shared_ptr<const std::vector<TrajectoryPoint>> dots,
                                          double max_within_char_overlap, size_t begin, size_t end)
{
    UiCharacterList characters;
    // x extent of the current character's on-paper points so far: comparing
    // against it equals comparing against all of those points.
    std::optional<Range> current_x;
    bool current_has_on_paper = false;

    // Starts a character with this stroke and resets the state kept about the current one. The
    // extent must be cleared, or the new character would be compared using the old one's width.
    auto open_character = [&](const UiStrokePtr& stroke) {
        characters.push_back(std::make_shared<UiCharacter>(static_cast<std::int64_t>(characters.size()) + 1,
                                                           std::vector<UiStrokePtr>{stroke}));
        current_has_on_paper = stroke->on_paper;
        current_x.reset();
        if (stroke->on_paper && !stroke->empty())
            current_x = stroke->xlim();
    };

    // The pointer can be given away because each point keeps the sample list alive.
    for (const auto& stroke : _split_dots_into_strokes(std::move(dots), begin, end)) {
        if (characters.empty()) {
            open_character(stroke);
            continue;
        }
        auto& current = *characters.back();
        // Spaces join without an overlap test, and so does the first on-paper stroke of a
        // character that has only a space so far. That is how the opening space and the first
        // touch end up together.
        if (!stroke->on_paper || !current_has_on_paper) {
            current.strokes.push_back(stroke);
            if (stroke->on_paper) {
                current_has_on_paper = true;
                if (!stroke->empty())
                    widen(current_x, stroke->xlim());
            }
            continue;
        }
        // The comparison below needs both extents: xlim throws on a stroke without points, and an
        // absent current_x must not be read.
        if (stroke->empty() || !current_x) {
            open_character(stroke);
            continue;
        }
        const Range stroke_x = stroke->xlim();
        // The comparison is strict, so a ratio equal to the threshold still joins.
        if (_x_overlap_ratio(*current_x, stroke_x) < max_within_char_overlap) {
            open_character(stroke);
        } else {
            current.strokes.push_back(stroke);
            // Later strokes are measured against the grown extent: after [0, 10] takes in [8, 14],
            // the next stroke is compared with [0, 14].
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

// Works in two passes over the same strokes: the first computes all mirrored samples, the second
// hands them out. The list is const, but the strokes behind its pointers are changed, so everyone
// sharing them sees the mirrored trial.
template <typename Lim, typename Mirror>
void mirror(const UiCharacterList& characters, Lim lim, Mirror mirror_sample)
{
    size_t n = 0;
    for (const auto& c : characters)
        for (const auto& s : c->strokes)
            n += s->size();
    // Must come before the extent is taken, since that throws for a trial without points.
    if (n == 0)
        return;
    const Range range = lim(characters);
    // For an extent of 2 to 10 the pivot is 6, so a point at 3 moves to 9 and the edges swap
    // places. The extent stays the same, and a second mirroring leads back to the start apart from
    // rounding.
    const double pivot = (range.first + range.second) / 2;
    // One block for all new samples, as the segmentation does: the same
    // values as UiTrajPoint::rotate_x / rotate_y, without an allocation per point.
    auto samples = std::make_shared<std::vector<TrajectoryPoint>>();
    samples->reserve(n);
    for (const auto& c : characters)
        for (const auto& s : c->strokes)
            for (const auto& p : s->trajectory)
                samples->push_back(mirror_sample(*p.dot, pivot));
    std::shared_ptr<const std::vector<TrajectoryPoint>> shared = samples;
    // Runs through all strokes without restarting, so this pass must visit them in the order in
    // which the samples were pushed. Pointers into the block are taken only now that it no longer
    // grows.
    size_t next = 0;
    for (const auto& c : characters)
        for (const auto& s : c->strokes) {
            std::vector<UiTrajPoint> mirrored;
            mirrored.reserve(s->size());
            for (size_t i = 0; i < s->size(); ++i)
                mirrored.emplace_back(std::shared_ptr<const TrajectoryPoint>(shared, &(*shared)[next++]));
            s->trajectory = std::move(mirrored);
        }
}

} // namespace

void rotate_horizontally(const UiCharacterList& characters)
{
    mirror(characters, trial_xlim, [](const TrajectoryPoint& p, double pivot) {
        return TrajectoryPoint(2 * pivot - p.x, p.y, p.z, p.t);
    });
}

void rotate_vertically(const UiCharacterList& characters)
{
    mirror(characters, trial_ylim, [](const TrajectoryPoint& p, double pivot) {
        return TrajectoryPoint(p.x, 2 * pivot - p.y, p.z, p.t);
    });
}

} // namespace penvora::encoder::manip
