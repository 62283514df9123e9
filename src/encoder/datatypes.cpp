/*
 * Holds coded handwriting trials in memory and answers questions about them: cell values that keep
 * their source text, stroke and character timing, point lists, and the ordering of a dataset.
 * Trials, strokes and characters are linked by shared pointers, so one stroke can be reached both
 * from its trial's stroke list and from a character, and a change through one is seen through the
 * other. The point queries walk the trial's stroke list and return copies, whereas mirroring edits
 * the shared points themselves. Cloning is the way to get a trial whose strokes can be changed
 * independently.
 */
#include "datatypes.h"

#include "penvora/errors.h"
#include "penvora/numbers.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

namespace penvora::encoder {

// ---------------------------------------------------------------- CellValue

std::optional<double> CellValue::to_number() const
{
    if (is_int())
        return static_cast<double>(as_int());
    if (is_double())
        return as_double();
    return std::nullopt;
}

// Attaches the original spelling to a number so that to_text can give it back unchanged: a cell
// read as "1.50" is written as "1.50" again. Text and absent values get no spelling, since their
// value already holds everything.
CellValue CellValue::read(CellValue typed, std::string text)
{
    if (typed.is_number())
        typed.read_text_ = std::move(text);
    return typed;
}

std::string CellValue::to_text() const
{
    if (read_text_)
        return *read_text_;
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int64_t v) const { return format_int(v); }
        std::string operator()(double v) const { return format_double(v); }
        std::string operator()(const std::string& v) const { return v; }
    };
    return std::visit(Visitor{}, value_);
}

// Compares values, not spellings: numbers read from "1.5" and "1.50" are equal because read_text_
// takes no part.
bool operator==(const CellValue& a, const CellValue& b)
{
    if (a.is_number() && b.is_number()) {
        // Two integers are compared as integers because a double cannot tell large neighbours
        // apart, such as 9007199254740992 and 9007199254740993. A mixed pair goes through double,
        // so 3 equals 3.0.
        if (a.is_int() && b.is_int())
            return a.as_int() == b.as_int();
        return *a.to_number() == *b.to_number();
    }
    // The variants must hold the same alternative here, so the number 3 differs from the text "3",
    // and two absent values are equal.
    return a.value_ == b.value_;
}

std::ostream& operator<<(std::ostream& out, const CellValue& value)
{
    if (value.is_absent())
        return out << "<absent>";
    if (value.is_text())
        return out << '"' << value.as_text() << '"';
    return out << value.to_text();
}

// ---------------------------------------------------------------- Stroke

double Stroke::duration() const
{
    if (trajectory.empty())
        return 0.0;
    return trajectory.back().t - trajectory.front().t;
}

// ---------------------------------------------------------------- Character

double Character::t0() const
{
    if (strokes.empty() || !strokes.front() || strokes.front()->trajectory.empty())
        throw ValueError("Character #" + std::to_string(char_num) +
                         " has no points in its first stroke: its start time is undefined");
    return strokes.front()->trajectory.front().t;
}

// Runs from the first point of the first stroke to the last point of the last one, pauses between
// strokes included: strokes spanning 1.2 to 1.5 and 1.8 to 2.0 give 0.8.
double Character::duration() const
{
    // This call must come first: it throws when there are no strokes, which is what makes
    // strokes.back() valid below.
    const double start = t0();
    if (!strokes.back() || strokes.back()->trajectory.empty())
        throw ValueError("Character #" + std::to_string(char_num) +
                         " has no points in its last stroke: its duration is undefined");
    return strokes.back()->trajectory.back().t - start;
}

// ---------------------------------------------------------------- CodedTrial

CodedTrial::CodedTrial(std::optional<std::int64_t> block_, std::int64_t trial_id_, std::int64_t sub_trial_num_,
                       CellValue target_id_, CellValue stimulus_, CellValue time_in_session_, CellValue rc_,
                       std::string response_, double sound_file_length_,
                       std::optional<std::string> traj_file_name_, CellValue time_in_day_, CellValue date_,
                       std::vector<Character> characters_, std::vector<StrokePtr> strokes_)
    : block(block_),
      trial_id(trial_id_),
      sub_trial_num(sub_trial_num_),
      target_id(std::move(target_id_)),
      stimulus(std::move(stimulus_)),
      time_in_session(std::move(time_in_session_)),
      rc(std::move(rc_)),
      response(std::move(response_)),
      sound_file_length(sound_file_length_),
      traj_file_name(std::move(traj_file_name_)),
      time_in_day(std::move(time_in_day_)),
      date(std::move(date_)),
      characters(std::move(characters_)),
      strokes(std::move(strokes_))
{
}

size_t CodedTrial::n_traj_points() const
{
    size_t n = 0;
    for (const auto& s : strokes)
        n += s->trajectory.size();
    return n;
}

std::vector<TrajectoryPoint> CodedTrial::traj_points() const
{
    std::vector<TrajectoryPoint> points;
    points.reserve(n_traj_points());
    for (const auto& s : strokes)
        points.insert(points.end(), s->trajectory.begin(), s->trajectory.end());
    return points;
}

std::vector<TrajectoryPoint> CodedTrial::on_paper_points() const
{
    std::vector<TrajectoryPoint> points;
    for (const auto& s : strokes)
        for (const auto& p : s->trajectory)
            if (p.z > 0)
                points.push_back(p);
    return points;
}

std::vector<TrajectoryPoint> CodedTrial::on_paper_char_points() const
{
    std::vector<TrajectoryPoint> points;
    for (const auto& s : strokes) {
        // An above-paper stroke inside a character (a deleted stroke merged
        // into the movement between two of its strokes) is not its ink.
        if (s->char_num <= 0 || !s->on_paper)
            continue;
        // Even a stroke marked on paper can hold points with z at 0, so each point is tested as
        // well.
        for (const auto& p : s->trajectory)
            if (p.z > 0)
                points.push_back(p);
    }
    return points;
}

// Negates coordinates about zero, so a second call with the same flags restores them. Characters
// sharing these strokes see the change, as does a plain copy of the trial; clone first to keep the
// original.
void CodedTrial::mirror_in_place(bool x, bool y)
{
    if (!x && !y)
        return;
    for (const auto& s : strokes) {
        for (auto& p : s->trajectory) {
            if (x)
                p.x = -p.x;
            if (y)
                p.y = -p.y;
        }
    }
}

// Copying the trial copies only its stroke pointers, so each is then replaced by a pointer to a
// new stroke.
CodedTrial CodedTrial::clone() const
{
    CodedTrial copy = *this;
    // Maps each original stroke to its single copy. Without it, a stroke listed in both the trial
    // and a character would become two objects, and later edits to one would miss the other.
    std::unordered_map<const Stroke*, StrokePtr> copies;
    auto copy_of = [&](const StrokePtr& s) -> StrokePtr {
        if (!s)
            return nullptr;
        auto it = copies.find(s.get());
        if (it != copies.end())
            return it->second;
        auto c = std::make_shared<Stroke>(*s);
        copies.emplace(s.get(), c);
        return c;
    };
    for (auto& s : copy.strokes)
        s = copy_of(s);
    for (auto& c : copy.characters) {
        for (auto& s : c.strokes)
            s = copy_of(s);
        c.pre_char_space = copy_of(c.pre_char_space);
        c.post_char_space = copy_of(c.post_char_space);
    }
    return copy;
}

// ---------------------------------------------------------------- CodedDataset

CodedDataset::CodedDataset(std::vector<CodedTrialPtr> trials, std::optional<std::string> subj_id_)
    : subj_id(std::move(subj_id_)), _trials(std::move(trials))
{
}

std::vector<CodedTrialPtr> CodedDataset::sorted_trials() const
{
    std::vector<CodedTrialPtr> sorted = _trials;
    std::stable_sort(sorted.begin(), sorted.end(), [](const CodedTrialPtr& a, const CodedTrialPtr& b) {
        // Trials without a block come first, as an empty optional orders below any value.
        if (a->block != b->block)
            return a->block < b->block;
        return a->trial_id < b->trial_id;
    });
    return sorted;
}

void CodedDataset::append(CodedTrialPtr trial)
{
    _trials.push_back(std::move(trial));
}

void CodedDataset::append(CodedTrial trial)
{
    _trials.push_back(std::make_shared<CodedTrial>(std::move(trial)));
}

// Ignores the block, unlike sorted_trials: trial 1 of block 2 goes before trial 5 of block 1 here,
// but after it there. The stable sort keeps sub-trials of one trial in their existing order.
void CodedDataset::sort_trials()
{
    std::stable_sort(_trials.begin(), _trials.end(),
                     [](const CodedTrialPtr& a, const CodedTrialPtr& b) { return a->trial_id < b->trial_id; });
}

size_t CodedDataset::n_traj_points() const
{
    size_t n = 0;
    for (const auto& t : _trials)
        n += t->n_traj_points();
    return n;
}

} // namespace penvora::encoder
