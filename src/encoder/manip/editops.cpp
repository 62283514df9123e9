/*
 * Regroups shared stroke and character objects, checking a request before changing them. The edits
 * that rebuild or remove characters follow one order: record the `extends` links while the old
 * numbers still hold, change the list, renumber it, then re-point the links to the new numbers.
 * Objects are looked up by pointer, because numbers shift with the edits. Deleting a stroke turns
 * it into a space, and a chain of helpers fuses it with its neighbours and dissolves a character
 * left with nothing else. Merging strokes works on a coded trial instead, whose stroke list and
 * characters hold the same stroke objects.
 */
#include "editops.h"

#include "penvora/errors.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

namespace penvora::encoder::manip {

namespace {

// Formats numbers for error texts, with an absent one as null: {1, absent, 3} gives "[1, null,
// 3]", and an empty list gives "[]".
std::string bracketed(const std::vector<std::optional<std::int64_t>>& values)
{
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            s += ", ";
        s += values[i] ? std::to_string(*values[i]) : "null";
    }
    return s + ']';
}

std::string bracketed(const std::vector<std::int64_t>& values)
{
    return bracketed(std::vector<std::optional<std::int64_t>>(values.begin(), values.end()));
}

// Raises ProgramError rather than ValueError, so a caller's mistake stays distinct from an edit
// the coder may not make.
template <typename T>
void require(const std::shared_ptr<T>& p, const char* what)
{
    if (!p)
        throw ProgramError(std::string(what) + " must not be null");
}

// The result shares its character objects with the input and keeps their order, but its indices
// are not indices into the full list. Callers that change the full list must look the character up
// there again.
UiCharacterList characters_with_points(const UiCharacterList& characters)
{
    UiCharacterList out;
    for (const auto& c : characters)
        if (c->has_points())
            out.push_back(c);
    return out;
}

std::vector<std::int64_t> char_nums(const UiCharacterList& characters)
{
    std::vector<std::int64_t> nums;
    for (const auto& c : characters)
        nums.push_back(c->char_num);
    return nums;
}

// Compares the pointers, not what they point to, so two strokes with equal points remain different
// items. Returns -1 when the item is absent; callers test for that before using it as an index.
template <typename List, typename Ptr>
std::ptrdiff_t index_of(const List& list, const Ptr& item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    return it == list.end() ? -1 : it - list.begin();
}

// Remembers which base object each extending character extends, so that an
// operation can re-point `extends` once it has rebuilt and renumbered the list.
class ExtendsLinks {
public:
    // Must be built before anything is renumbered: `extends` is only a number, and it leads to the
    // right object only while the old numbering stands.
    explicit ExtendsLinks(const UiCharacterList& characters)
    {
        std::unordered_map<std::int64_t, UiCharacterPtr> by_num;
        for (const auto& c : characters)
            by_num.emplace(c->char_num, c); // the first of a number, as a lookup by number finds it
        for (const auto& c : characters)
            if (c->extends) {
                auto it = by_num.find(*c->extends);
                // A number that matches no character, or the character itself, is stored as a null
                // base, which makes apply() clear the `extends`.
                links_.push_back({c, it == by_num.end() || it->second == c ? nullptr : it->second});
            }
    }

    // `now` takes the place of `old`: characters extending `old` extend `now`,
    // and when `carries`, `now` extends what `old` extended.
    void replaced(const UiCharacterPtr& old, const UiCharacterPtr& now, bool carries)
    {
        // Only records the pair; nothing changes until apply(), so replacements may be registered
        // before or after the list itself is edited.
        replacements_.push_back({old, now, carries});
    }

    // Re-points the `extends` of the linked characters found in `characters`
    // (already renumbered); a base that is gone or not earlier in the list
    // leaves the character extending nothing.
    void apply(const UiCharacterList& characters) const
    {
        // Keyed by object address, so a character replaced by a new object is not found under its
        // old one.
        std::unordered_map<const UiCharacter*, size_t> position;
        for (size_t i = 0; i < characters.size(); ++i)
            position.emplace(characters[i].get(), i);
        for (const auto& link : links_) {
            // The extending side follows only carrying replacements. A split character therefore
            // resolves to its old object, which is no longer in the list, and is skipped, leaving
            // both parts with no `extends`. The second of two merged characters is skipped the
            // same way and cannot overwrite the link of the first.
            const UiCharacterPtr ext = resolve(link.ext, true);
            const auto e = position.find(ext.get());
            if (e == position.end())
                continue;
            // The base side follows every replacement, so characters extending a split or merged
            // base move to the object that took its place.
            const UiCharacterPtr base = link.base ? resolve(link.base, false) : nullptr;
            const auto b = base ? position.find(base.get()) : position.end();
            // The strict comparison also rejects a base that has become the extending character
            // itself, as when the two were merged into one.
            if (b != position.end() && b->second < e->second)
                ext->extends = base->char_num;
            else
                ext->extends.reset();
        }
    }

private:
    // Holds objects instead of numbers, so the link survives renumbering.
    struct Link {
        UiCharacterPtr ext, base; // base null when `extends` named no other character
    };
    // `carries` tells whether `now` also inherits what `old` extended; links pointing at `old` are
    // redirected either way.
    struct Replacement {
        UiCharacterPtr old, now;
        bool carries;
    };

    UiCharacterPtr resolve(UiCharacterPtr c, bool carrying_only) const
    {
        // Each operation replaces a character at most once, but follow chains anyway.
        for (size_t guard = 0; guard <= replacements_.size(); ++guard) {
            // With `carrying_only` set, a non-carrying replacement does not match, so the search
            // ends at the old object. The bound on the outer loop stops it even if the
            // replacements formed a cycle.
            auto it = std::find_if(replacements_.begin(), replacements_.end(), [&](const Replacement& r) {
                return r.old == c && (r.carries || !carrying_only);
            });
            if (it == replacements_.end())
                break;
            c = it->now;
        }
        return c;
    }

    std::vector<Link> links_;
    std::vector<Replacement> replacements_;
};

} // namespace

// ---- Renumbering --------------------------------------------------------

void _renumber_chars_and_strokes(const UiCharacterList& characters)
{
    // Leaves `extends` holding old numbers, so an operation that calls this must run
    // ExtendsLinks::apply() afterwards.
    std::int64_t num = 0;
    for (const auto& c : characters) {
        c->char_num = ++num;
        for (const auto& s : c->strokes)
            s->char_num = num;
    }
}

// The same for a coded trial, whose characters are held by value. Their strokes are shared with
// the trial's own list, so the new numbers show there too. Strokes outside every character keep
// their char_num.
void _renumber_chars_and_strokes(std::vector<Character>& characters)
{
    std::int64_t num = 0;
    for (auto& c : characters) {
        c.char_num = ++num;
        for (const auto& s : c.strokes)
            s->char_num = num;
    }
}

// Above-paper strokes are counted as well, so a space between two strokes takes a number of its
// own. The character's own number must already be right, since it is copied to the strokes.
void _renumber_strokes_of_char(UiCharacter& chr)
{
    std::int64_t num = 0;
    for (const auto& s : chr.strokes) {
        s->stroke_num = ++num;
        s->char_num = chr.char_num;
    }
}

void _renumber_all_strokes(CodedTrial& trial)
{
    std::int64_t num = 0;
    for (const auto& s : trial.strokes)
        s->stroke_num = ++num;
}

// ---- Splitting and merging characters -----------------------------------

std::pair<UiCharacterList, UiCharacterList> split_into_2_trials(const UiCharacterList& characters,
                                                                 const UiCharacterPtr& trial1_last_char)
{
    require(trial1_last_char, "The last character of the first sub-trial");
    // Only characters with points count for the choice of the split; the others are still
    // distributed below.
    const UiCharacterList on_pen = characters_with_points(characters);
    const auto idx = index_of(on_pen, trial1_last_char);
    if (idx < 0)
        throw ValueError("PEncoder problem: cannot split the trial after character #" +
                         std::to_string(trial1_last_char->char_num) +
                         ", which is not one of its characters with points " + bracketed(char_nums(on_pen)));
    if (on_pen.size() < 2)
        throw ValueError("PEncoder problem: cannot split a trial that has fewer than 2 characters with points");
    // Choosing the last character steps back by one: among 1, 2, 3, choosing 3 splits after 2,
    // just as choosing 2 does. The size check above guarantees that a previous one exists.
    const UiCharacterPtr last = static_cast<size_t>(idx) + 1 == on_pen.size() ? on_pen[idx - 1] : on_pen[idx];

    // Taken over the whole trial, because each part restarts at 1 and the old numbers become
    // ambiguous.
    const ExtendsLinks links(characters);
    std::pair<UiCharacterList, UiCharacterList> parts;
    // Divides by number, not by position, so the characters must be numbered in list order on
    // entry. One without points that follows `last` goes to the second part.
    for (const auto& c : characters)
        (c->char_num <= last->char_num ? parts.first : parts.second).push_back(c);
    _renumber_chars_and_strokes(parts.first);
    _renumber_chars_and_strokes(parts.second);
    // Both parts are renumbered by now. With characters 1 to 4, where 4 extends 3, a split after 2
    // turns 3 and 4 into 1 and 2 of the second part, and 2 extends 1. A link across the cut is
    // cleared, as its base is not found in the same part.
    links.apply(parts.first);
    links.apply(parts.second);
    return parts;
}

UiCharacterList& split_character(UiCharacterList& characters, const UiCharacterPtr& chr, const UiStrokePtr& stroke)
{
    if (!chr)
        return characters;
    require(stroke, "The stroke to split the character at");
    const auto char_idx = index_of(characters, chr);
    if (char_idx < 0)
        throw ValueError("PEncoder problem: character #" + std::to_string(chr->char_num) +
                         " to split is not in this trial");
    // Whether the stroke is the last one is judged among on-paper strokes, while the cut itself is
    // a position among all strokes, spaces included.
    const auto on_paper = chr->on_paper_strokes();
    const auto on_paper_idx = index_of(on_paper, stroke);
    if (on_paper_idx < 0)
        throw ValueError("PEncoder problem: the stroke to split character #" + std::to_string(chr->char_num) +
                         " at is not one of its on-paper strokes");
    if (on_paper.size() < 2)
        throw ValueError("PEncoder problem: character #" + std::to_string(chr->char_num) +
                         " has a single on-paper stroke and cannot be split");

    // For strokes A, space, B, choosing A gives cut 1 and the parts [A] and [space, B]; choosing
    // B, the last on paper, gives cut 2 and the parts [A, space] and [B].
    const auto pos = static_cast<size_t>(index_of(chr->strokes, stroke));
    const bool is_last_on_paper = static_cast<size_t>(on_paper_idx) + 1 == on_paper.size();
    // Before the last on-paper stroke, or after any other, so both parts keep one.
    const size_t cut = is_last_on_paper ? pos : pos + 1;
    // The parts are new character objects around the same stroke objects; `chr` itself keeps its
    // stroke list but drops out of the trial.
    auto first = std::make_shared<UiCharacter>(
        chr->char_num, std::vector<UiStrokePtr>(chr->strokes.begin(), chr->strokes.begin() + cut));
    auto second = std::make_shared<UiCharacter>(
        chr->char_num + 1, std::vector<UiStrokePtr>(chr->strokes.begin() + cut, chr->strokes.end()));

    ExtendsLinks links(characters);
    // Characters extending `chr` now extend its first part. Not carrying is what leaves that part
    // without an `extends` of its own.
    links.replaced(chr, first, false);
    characters[char_idx] = first;
    characters.insert(characters.begin() + char_idx + 1, second);
    _renumber_chars_and_strokes(characters);
    links.apply(characters);
    return characters;
}

UiCharacterList& merge_characters(UiCharacterList& characters, const UiCharacterPtr& char1)
{
    require(char1, "The character to merge");
    const UiCharacterList on_pen = characters_with_points(characters);
    auto idx = index_of(on_pen, char1);
    if (idx < 0)
        throw ValueError("PEncoder problem ENC-MERGE-001 (char_num=" + std::to_string(char1->char_num) +
                         ", on_pen=" + bracketed(char_nums(on_pen)) + ")");
    if (on_pen.size() < 2)
        throw ValueError("PEncoder problem: cannot merge characters of a trial that has fewer than 2 "
                         "characters with points");
    // The last character has no successor, so it is merged with the one before it; the size check
    // above keeps the index from going below 0.
    if (static_cast<size_t>(idx) + 1 == on_pen.size())
        --idx;
    const UiCharacterPtr first = on_pen[idx];
    const UiCharacterPtr second = on_pen[idx + 1];

    // Joined in writing order, first character before second, so the points stay in sequence. The
    // stroke objects are reused, not copied.
    std::vector<UiStrokePtr> strokes = first->strokes;
    strokes.insert(strokes.end(), second->strokes.begin(), second->strokes.end());
    auto merged = std::make_shared<UiCharacter>(first->char_num, std::move(strokes), first->extends);

    ExtendsLinks links(characters);
    // Both old characters lead to the merged one when they are a base, but it inherits only what
    // the first extended. If the second extended something, that link is dropped.
    links.replaced(first, merged, true);
    links.replaced(second, merged, false);
    // Positions are looked up in the full list, since `idx` counts only characters with points. A
    // character without points lying between the two stays, now after the merged one.
    characters[index_of(characters, first)] = merged;
    characters.erase(characters.begin() + index_of(characters, second));
    _renumber_chars_and_strokes(characters);
    // Example: 2 extends 1, 4 extends 3, and 2 is merged with 3. Old 4 becomes 3 and is re-pointed
    // to the merged character 2, which still extends 1; the loop below then makes it extend 1 as
    // well, so no chain is formed.
    links.apply(characters);
    // What extended the second character now extends a part of the merged
    // one, so it joins the merged character's own group.
    if (merged->extends)
        for (const auto& c : characters)
            if (c->extends == merged->char_num)
                c->extends = merged->extends;
    return characters;
}

// ---- Splitting a stroke -------------------------------------------------

UiCharacterList split_stroke(const UiCharacterList& characters, const UiStrokePtr& stroke, const UiTrajPoint& dot)
{
    require(stroke, "The stroke to split");
    // After the last point nothing would be left for a second half. The empty test comes first
    // because back() needs at least one point.
    if (!stroke->empty() && stroke->trajectory.back().same_sample(dot))
        return characters;

    // The search stops at the first character holding the stroke, so `stroke_idx` still belongs to
    // that character when the loop ends.
    std::ptrdiff_t char_idx = -1, stroke_idx = -1;
    for (size_t i = 0; i < characters.size() && char_idx < 0; ++i) {
        stroke_idx = index_of(characters[i]->strokes, stroke);
        if (stroke_idx >= 0)
            char_idx = static_cast<std::ptrdiff_t>(i);
    }
    if (char_idx < 0)
        throw ValueError("PEncoder problem: the stroke to split is not in this trial");
    if (!stroke->on_paper)
        throw ValueError("PEncoder problem: an above-paper stroke cannot be split");
    const auto& points = stroke->trajectory;
    const auto dot_it = std::find_if(points.begin(), points.end(),
                                     [&](const UiTrajPoint& p) { return p.same_sample(dot); });
    if (dot_it == points.end())
        throw ValueError("PEncoder problem: the point to split the stroke at is not one of its points");

    const UiCharacterPtr old = characters[char_idx];
    // `dot` ends the first half: five points cut at the third give halves of three and two. The
    // second half cannot be empty, as a `dot` matching the last point has already returned. Points
    // are copied and the original stroke stays whole, because the given list still uses it.
    auto half1 = std::make_shared<UiStroke>(std::vector<UiTrajPoint>(points.begin(), dot_it + 1), 0, true);
    auto half2 = std::make_shared<UiStroke>(std::vector<UiTrajPoint>(dot_it + 1, points.end()), 0, true);
    // For strokes S0, S1, S2 with S1 cut, the first character gets S0 and the first half, the
    // second gets the other half and S2.
    std::vector<UiStrokePtr> strokes1(old->strokes.begin(), old->strokes.begin() + stroke_idx);
    strokes1.push_back(half1);
    std::vector<UiStrokePtr> strokes2{half2};
    strokes2.insert(strokes2.end(), old->strokes.begin() + stroke_idx + 1, old->strokes.end());
    auto first = std::make_shared<UiCharacter>(old->char_num, std::move(strokes1));
    auto second = std::make_shared<UiCharacter>(old->char_num + 1, std::move(strokes2));

    ExtendsLinks links(characters);
    links.replaced(old, first, false);
    // Builds a separate list, leaving the membership of `characters` as it was.
    UiCharacterList result(characters.begin(), characters.begin() + char_idx);
    result.push_back(first);
    result.push_back(second);
    result.insert(result.end(), characters.begin() + char_idx + 1, characters.end());
    _renumber_chars_and_strokes(result);
    links.apply(result);
    return result;
}

// ---- Deleting a stroke --------------------------------------------------

bool _merge_consecutive_space_strokes(UiCharacter& chr, std::ptrdiff_t i)
{
    // The index is signed so that callers can pass the position before the first stroke, -1, and
    // simply get false.
    if (i < 0 || static_cast<size_t>(i) + 1 >= chr.strokes.size())
        return false;
    UiStroke& keep = *chr.strokes[i];
    const UiStroke& next = *chr.strokes[i + 1];
    if (keep.on_paper || next.on_paper)
        return false;
    // The points are copied over before the erase, which may free `next`. The earlier stroke
    // object survives, with its points still in order.
    keep.trajectory.insert(keep.trajectory.end(), next.trajectory.begin(), next.trajectory.end());
    chr.strokes.erase(chr.strokes.begin() + i + 1);
    return true;
}

void _change_stroke_to_space(UiCharacter& chr, size_t index)
{
    // The index is checked by at(), which throws std::out_of_range when it is past the end.
    UiStroke& stroke = *chr.strokes.at(index);
    if (!stroke.on_paper)
        throw ValueError("Stroke #" + std::to_string(chr.char_num) + "." + std::to_string(index + 1) +
                         " cannot be deleted - it's already a deleted stroke");
    stroke.on_paper = false;
    // Whole runs of spaces on either side are absorbed, not just one neighbour:
    // two spaces can meet inside a character after merges, and a character
    // whose last on-paper stroke goes must end up as one single space.
    auto i = static_cast<std::ptrdiff_t>(index);
    bool merged = false;
    // Each merge to the left puts the stroke's points into its predecessor, so `i` moves with
    // them. Deleting X in A, space, X, space, B first gives A, space, space, B with `i` at 1, and
    // the second loop then gives A, space, B.
    while (_merge_consecutive_space_strokes(chr, i - 1)) {
        --i;
        merged = true;
    }
    while (_merge_consecutive_space_strokes(chr, i))
        merged = true;
    // Without a merge the number of strokes is unchanged, so their numbers still fit.
    if (merged)
        _renumber_strokes_of_char(chr);
}

void _insert_stroke_at_beginning_of_char(UiCharacter& chr, const UiStrokePtr& stroke)
{
    chr.strokes.insert(chr.strokes.begin(), stroke);
    // Merging into position 0 keeps the inserted space's earlier points ahead of those of a space
    // that already began the character. Numbers are left to the caller.
    _merge_consecutive_space_strokes(chr, 0);
}

void _move_leading_space_to_prev_char(UiCharacterList& characters, size_t char_index)
{
    // The first character has no predecessor, so a leading space simply stays with it.
    if (char_index == 0 || char_index >= characters.size())
        return;
    const UiCharacterPtr chr = characters[char_index];
    if (chr->strokes.empty() || chr->strokes.front()->on_paper)
        return;
    // Holds its own reference, so the space outlives its removal from the character.
    const UiStrokePtr space = chr->strokes.front();
    chr->strokes.erase(chr->strokes.begin());
    if (chr->strokes.empty()) {
        // Erasing here does not move the characters before it, so `char_index - 1` still names the
        // right neighbour below.
        characters.erase(characters.begin() + char_index);
        _renumber_chars_and_strokes(characters);
    } else {
        _renumber_strokes_of_char(*chr);
    }
    UiCharacter& prev = *characters[char_index - 1];
    prev.strokes.push_back(space);
    // Looks at the last two strokes, the previous end and the space just added; they fuse only if
    // the character already ended in a space.
    _merge_consecutive_space_strokes(prev, static_cast<std::ptrdiff_t>(prev.strokes.size()) - 2);
    _renumber_strokes_of_char(prev);
}

UiCharacterList& _redistribute_strokes_after_deletion(UiCharacterList& characters, size_t char_index)
{
    const UiCharacter& chr = *characters.at(char_index);
    const bool only_a_space = chr.strokes.size() == 1 && !chr.strokes.front()->on_paper;
    // A first character reduced to a space has no predecessor and gives it to the next one: [A],
    // [B] with A deleted becomes [space, B]. In a later character a leading space goes back
    // instead, even if strokes remain: [A], [B, C] with B deleted becomes [A, space], [C].
    if (char_index == 0 && only_a_space && characters.size() > 1) {
        // Copied before the erase, after which `chr` may refer to a destroyed character.
        const UiStrokePtr space = chr.strokes.front();
        characters.erase(characters.begin());
        _insert_stroke_at_beginning_of_char(*characters.front(), space);
        _renumber_chars_and_strokes(characters);
    } else {
        _move_leading_space_to_prev_char(characters, char_index);
    }
    return characters;
}

DeleteStrokeResult delete_stroke(UiCharacterList& characters, const UiStrokePtr& stroke)
{
    // Counted across the whole trial, and tested before the selection is looked at, so with one
    // on-paper stroke left the refusal is returned even for a null stroke.
    size_t n_on_paper = 0;
    for (const auto& c : characters)
        for (const auto& s : c->strokes)
            n_on_paper += s->on_paper ? 1 : 0;
    if (n_on_paper == 1)
        return {characters, std::string("You cannot delete the last character in the trial")};

    std::ptrdiff_t char_idx = -1, stroke_idx = -1;
    if (stroke)
        for (size_t i = 0; i < characters.size() && char_idx < 0; ++i) {
            stroke_idx = index_of(characters[i]->strokes, stroke);
            if (stroke_idx >= 0)
                char_idx = static_cast<std::ptrdiff_t>(i);
        }
    if (char_idx < 0)
        throw ValueError("Deleted stroke was not found in this trial");

    // Recorded before the deletion may remove a character. If 2 extends 1 and the only stroke of 1
    // is deleted, the base is no longer found and the old 2, now 1, extends nothing.
    const ExtendsLinks links(characters);
    // Throws before changing anything if the stroke is already a space. Otherwise it leaves at
    // most one space in place of the stroke, which the next step can move as a unit.
    _change_stroke_to_space(*characters[char_idx], static_cast<size_t>(stroke_idx));
    _redistribute_strokes_after_deletion(characters, static_cast<size_t>(char_idx));
    _renumber_chars_and_strokes(characters);
    links.apply(characters);
    return {characters, std::nullopt};
}

// ---- Extending characters -----------------------------------------------

namespace {

// Needs a non-empty list. All pointers are checked before the callers write anything, so a null
// leaves the group unchanged.
std::int64_t lowest_char_num(const UiCharacterList& chars)
{
    for (const auto& c : chars)
        require(c, "A character to connect or disconnect");
    std::int64_t base = chars.front()->char_num;
    for (const auto& c : chars)
        base = std::min(base, c->char_num);
    return base;
}

} // namespace

void set_extending_characters(const UiCharacterList& all_chars, const UiCharacterList& connected_chars)
{
    if (connected_chars.size() < 2)
        return;
    const std::int64_t base = lowest_char_num(connected_chars);
    for (const auto& c : connected_chars)
        if (c->char_num != base)
            c->extends = base;
    // Connecting 1 and 3 while 2 extends 1 releases 2, so the base's group becomes exactly the
    // connected characters. An absent `extends` never equals the base.
    for (const auto& c : all_chars)
        if (index_of(connected_chars, c) < 0 && c->extends == base)
            c->extends.reset();
}

void disconnect_extending_characters(const UiCharacterList& connected_chars)
{
    if (connected_chars.size() < 2)
        return;
    const std::int64_t base = lowest_char_num(connected_chars);
    std::vector<std::optional<std::int64_t>> found;
    bool foreign = false;
    for (const auto& c : connected_chars) {
        // Collects the distinct values, absent included, for the error text: connecting 2 and 3,
        // where only 2 extends 1, has base 2 and reports "[1, null]".
        if (std::find(found.begin(), found.end(), c->extends) == found.end())
            found.push_back(c->extends);
        foreign = foreign || (c->extends && *c->extends != base);
    }
    // Thrown only after the whole group has been examined and before the first `extends` is
    // cleared.
    if (foreign)
        throw ValueError("PEncoder error ENC-DISC-EXT-001 (base=" + std::to_string(base) +
                         ", extending=" + bracketed(found) + ")");
    for (const auto& c : connected_chars)
        c->extends.reset();
}

// ---- Merging strokes of a coded trial -----------------------------------

void _assert_strokes_are_consecutive(const std::vector<StrokePtr>& strokes)
{
    // Order matters too: 4, 5 passes, while 5, 4 and 4, 4 fail. This also rules out the same
    // stroke given twice.
    for (size_t i = 1; i < strokes.size(); ++i)
        if (strokes[i]->stroke_num != strokes[i - 1]->stroke_num + 1) {
            std::vector<std::int64_t> nums;
            for (const auto& s : strokes)
                nums.push_back(s->stroke_num);
            throw ValueError("PEncoder problem: cannot merge non-consecutive strokes(" + bracketed(nums) + ")");
        }
}

Character* _assert_strokes_are_from_same_char(CodedTrial& trial, const std::vector<StrokePtr>& strokes)
{
    std::vector<std::int64_t> nums;
    for (const auto& s : strokes)
        if (std::find(nums.begin(), nums.end(), s->char_num) == nums.end())
            nums.push_back(s->char_num);
    if (nums.size() > 1)
        throw ValueError("PEncoder problem: cannot merge strokes from different characters(" + bracketed(nums) +
                         ")");
    // Number 0 marks strokes outside the characters, so there is no character list to update.
    if (nums.empty() || nums.front() == 0)
        return nullptr;
    // The pointer leads into the trial's vector and holds only while no character is added or
    // removed there.
    for (auto& c : trial.characters)
        if (c.char_num == nums.front())
            return &c;
    throw ValueError("PEncoder problem: cannot find character #" + std::to_string(nums.front()));
}

void merge_strokes(CodedTrial& trial, const std::vector<StrokePtr>& strokes, std::ostream& out)
{
    if (strokes.size() < 2) {
        out << "PEncoder warning: cannot merge less than 2 strokes (trial #" << trial.trial_id << ")\n";
        return;
    }
    // Comes first because the checks that follow dereference every stroke; all checks are done
    // before the trial is modified.
    for (const auto& s : strokes)
        require(s, "A stroke to merge");
    _assert_strokes_are_consecutive(strokes);
    Character* chr = _assert_strokes_are_from_same_char(trial, strokes);
    for (const auto& s : strokes)
        if (index_of(trial.strokes, s) < 0)
            throw ValueError("PEncoder problem: stroke #" + std::to_string(s->stroke_num) +
                             " is not a stroke of trial #" + std::to_string(trial.trial_id));

    // The strokes are in ascending order by now, so the first is the earliest and appending the
    // others in turn keeps their points in sequence.
    const StrokePtr& keep = strokes.front();
    for (size_t i = 1; i < strokes.size(); ++i) {
        const StrokePtr& gone = strokes[i];
        keep->trajectory.insert(keep->trajectory.end(), gone->trajectory.begin(), gone->trajectory.end());
        // The position is looked up anew for each stroke, because earlier erasures shift the list.
        // It is always found: membership was checked above and no stroke occurs twice.
        trial.strokes.erase(trial.strokes.begin() + index_of(trial.strokes, gone));
        if (chr) {
            const auto at = index_of(chr->strokes, gone);
            // Removed here as well, or the character would still hold a stroke the trial no longer
            // has.
            if (at >= 0)
                chr->strokes.erase(chr->strokes.begin() + at);
        }
        // A space that was some character's pre/post space lives on in `keep`.
        for (auto& c : trial.characters) {
            if (c.pre_char_space == gone)
                c.pre_char_space = keep;
            if (c.post_char_space == gone)
                c.post_char_space = keep;
        }
    }
    // Closes the gap: merging 2 and 3 of five strokes turns 4 and 5 into 3 and 4.
    _renumber_all_strokes(trial);
    _renumber_chars_and_strokes(trial.characters);
}

} // namespace penvora::encoder::manip
