/*
 * Finds where each saved sub-trial lies in a recording and rebuilds it as editable characters. The
 * sub-trial's points are flattened into one list, find_run slides that list along the recording
 * until pressure and time agree at every point, and editable_characters then walks the strokes
 * again over the run that was found. Runs already placed are passed to each later search, so no
 * sample is given out twice. Sub-trials are placed in number order, and the result is finally
 * sorted by position.
 */
#include "savedcoding.h"

#include "editops.h"

#include "penvora/numbers.h"

#include <algorithm>
#include <map>

namespace penvora::encoder::manip {

namespace {

// What a coded trajectory file keeps of a sample's time and pressure.
std::string saved_time(double t)
{
    // Times are compared as text, so a raw time and its saved form agree once both are written
    // with the same three decimals.
    return format_fixed(t, 3);
}

double saved_pressure(double z)
{
    // A negative raw pressure such as -2 becomes 0, while 37.5 stays as it is. NaN also fails the
    // test and gives 0.
    return z > 0 ? z : 0.0;
}

// The samples are held by reference, so the recording must outlive this object. `times` runs
// parallel to `samples` and must be filled before matches is called.
struct Recording {
    const std::vector<TrajectoryPoint>& samples;
    std::vector<std::string> times; // saved_time of each sample

    // The caller guarantees that start + coded.size() stays within the recording; there is no
    // bounds check here. The number comparison comes first, so a point whose pressure differs
    // costs no text formatting.
    bool matches(size_t start, const std::vector<const TrajectoryPoint*>& coded) const
    {
        for (size_t i = 0; i < coded.size(); ++i) {
            const TrajectoryPoint& raw = samples[start + i];
            if (saved_pressure(raw.z) != coded[i]->z || times[start + i] != saved_time(coded[i]->t))
                return false;
        }
        return true;
    }
};

bool overlaps(const std::vector<SavedSubTrial>& placed, size_t begin, size_t end)
{
    // The ranges are half open, so neighbours do not collide: for [0, 5) and [5, 9) the test 5 < 5
    // fails.
    return std::any_of(placed.begin(), placed.end(),
                       [&](const SavedSubTrial& s) { return begin < s.end && s.begin < end; });
}

// The first free start at or after `from` whose samples match, if any.
std::optional<size_t> find_run(const Recording& rec, const std::vector<const TrajectoryPoint*>& coded,
                               const std::vector<SavedSubTrial>& placed, size_t from)
{
    const size_t n = coded.size();
    // Without this an empty sub-trial would match at any start, since matches has nothing to
    // reject.
    if (n == 0 || n > rec.samples.size())
        return std::nullopt;
    // The last start tried still leaves room for n samples: with 10 samples and n = 3 that is 7.
    for (size_t start = from; start + n <= rec.samples.size(); ++start)
        if (!overlaps(placed, start, start + n) && rec.matches(start, coded))
            return start;
    return std::nullopt;
}

// The coded sub-trial's strokes as editable characters over the recording's
// samples from `begin` on.
UiCharacterList editable_characters(const CodedTrial& coded, size_t begin,
                                    const std::shared_ptr<const std::vector<TrajectoryPoint>>& samples)
{
    // `characters` and `saved_nums` grow together, so index i means the same character in both.
    // The joins below depend on that.
    UiCharacterList characters;
    std::vector<std::int64_t> saved_nums; // the saved number of each character
    std::vector<UiStrokePtr> leading;     // spaces before the first character
    size_t next = begin;
    for (const auto& stroke : coded.strokes) {
        std::vector<UiTrajPoint> points;
        points.reserve(stroke->trajectory.size());
        for (const auto& p : stroke->trajectory) {
            // `next` moves once per point in the stroke order used for the search, so it stays
            // inside the matched run.
            const TrajectoryPoint& raw = (*samples)[next];
            if (raw.x == p.x && raw.y == p.y)
                points.emplace_back(std::shared_ptr<const TrajectoryPoint>(samples, &raw));
            else // a mirrored part: its own position, the recording's pressure and time
                points.emplace_back(std::make_shared<const TrajectoryPoint>(p.x, p.y, raw.z, raw.t));
            ++next;
        }
        auto ui = std::make_shared<UiStroke>(std::move(points), stroke->stroke_num, stroke->on_paper);
        // A stroke numbered 0 is a space and never opens a character. Strokes saved as 0, 3, 3, 0,
        // 5 give two characters: the first takes the leading space, both strokes of 3 and the
        // space after them, the second takes the stroke of 5.
        if (stroke->char_num != 0 && (saved_nums.empty() || saved_nums.back() != stroke->char_num)) {
            characters.push_back(std::make_shared<UiCharacter>(0, std::vector<UiStrokePtr>{}));
            saved_nums.push_back(stroke->char_num);
            if (characters.size() == 1)
                characters.back()->strokes = std::move(leading);
        }
        if (characters.empty())
            leading.push_back(std::move(ui));
        else
            characters.back()->strokes.push_back(std::move(ui));
    }
    if (characters.empty()) {
        // Saved without characters ("empty"): the lone character of a trial
        // that never touched the paper.
        characters.push_back(std::make_shared<UiCharacter>(1, std::move(leading)));
        saved_nums.push_back(0);
    }
    std::map<std::int64_t, std::int64_t> joins; // saved char_num -> the saved char_num it extends
    for (const auto& c : coded.characters)
        if (c.extends)
            joins[c.char_num] = *c.extends;
    for (size_t i = 0; i < characters.size(); ++i) {
        const auto it = joins.find(saved_nums[i]);
        if (it == joins.end())
            continue;
        // Joins name saved numbers; a join to a later or missing character is dropped.
        const auto base = std::find(saved_nums.begin(), saved_nums.begin() + static_cast<std::ptrdiff_t>(i),
                                    it->second);
        // Turns a saved number into a position counted from 1. With saved numbers 3, 5, 9 and 9
        // extending 5, the base is found at index 1 and the third character extends 2.
        if (base != saved_nums.begin() + static_cast<std::ptrdiff_t>(i))
            characters[i]->extends = static_cast<std::int64_t>(base - saved_nums.begin()) + 1;
    }
    _renumber_chars_and_strokes(characters);
    return characters;
}

} // namespace

bool SavedCoding::covers(size_t n_samples) const
{
    // Runs [0, 40) and [60, 100) add up to 80, so covers(100) is false.
    size_t covered = 0;
    for (const auto& s : sub_trials)
        covered += s.end - s.begin; // placed runs never overlap
    return covered == n_samples;
}

SavedCoding lay_saved_coding(const std::shared_ptr<const std::vector<TrajectoryPoint>>& samples,
                             const std::vector<CodedTrialPtr>& sub_trials)
{
    SavedCoding out;
    // Without a recording the result stays empty, and the sub-trials are not listed as unmatched
    // either.
    if (!samples)
        return out;
    // Each sample's time is formatted once here, because the search may compare it at many starts.
    Recording rec{*samples, {}};
    rec.times.reserve(samples->size());
    for (const auto& p : *samples)
        rec.times.push_back(saved_time(p.t));

    // The order decides who gets which run when several fit, so a sorted copy is used and the
    // caller's list keeps its order.
    std::vector<CodedTrialPtr> ordered(sub_trials);
    std::sort(ordered.begin(), ordered.end(),
              [](const CodedTrialPtr& a, const CodedTrialPtr& b) { return a->sub_trial_num < b->sub_trial_num; });
    size_t after_previous = 0;
    for (const auto& t : ordered) {
        std::vector<const TrajectoryPoint*> coded;
        for (const auto& s : t->strokes)
            for (const auto& p : s->trajectory)
                coded.push_back(&p);
        // Starting after the previous sub-trial keeps repeated patterns in sequence: if a run fits
        // at both 0 and 50 and the previous part ended at 40, 50 is chosen. Only when nothing fits
        // from there on is the whole recording searched.
        std::optional<size_t> start = find_run(rec, coded, out.sub_trials, after_previous);
        if (!start)
            start = find_run(rec, coded, out.sub_trials, 0);
        if (!start) {
            out.unmatched.push_back(t->sub_trial_num);
            // `after_previous` keeps its value, so the next sub-trial is searched from the end of
            // the last one placed.
            continue;
        }
        SavedSubTrial sub;
        sub.sub_trial_num = t->sub_trial_num;
        sub.rc = t->rc.to_text();
        sub.response = t->response;
        sub.begin = *start;
        sub.end = *start + coded.size();
        sub.characters = editable_characters(*t, sub.begin, samples);
        after_previous = sub.end;
        out.sub_trials.push_back(std::move(sub));
    }
    // The second search can place a sub-trial before an earlier numbered one, so number order is
    // not yet sample order.
    std::sort(out.sub_trials.begin(), out.sub_trials.end(),
              [](const SavedSubTrial& a, const SavedSubTrial& b) { return a.begin < b.begin; });
    return out;
}

} // namespace penvora::encoder::manip
