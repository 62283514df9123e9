/*
 * Turns clicks in the drawing area into the selection that a pending edit command will act on.
 * Each constructor filters its input down to drawn items; a click then looks up the nearest of
 * them, records it in the selector's public fields and repaints, and cleanup() puts the display
 * colours back. The window reads those fields when the coder confirms, so selectors change colours
 * and their own state but not the characters or strokes. Old highlighting is removed before new is
 * painted, since two successive selections may cover different items.
 */
#include "selectors.h"

#include <algorithm>

namespace penvora::encoder::trialcoder {

namespace {

UiCharacterList drawn_characters(const UiCharacterList& characters)
{
    UiCharacterList out;
    for (const auto& c : characters)
        if (is_drawn(*c))
            out.push_back(c);
    return out;
}

std::vector<UiStrokePtr> drawn_strokes(const std::vector<UiStrokePtr>& strokes)
{
    std::vector<UiStrokePtr> out;
    for (const auto& s : strokes)
        if (is_drawn(*s))
            out.push_back(s);
    return out;
}

template <typename T>
bool contains(const std::vector<T>& list, const T& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The group a character counts in: its base when it extends one, else itself.
std::int64_t group_of(const UiCharacter& chr)
{
    return chr.extends.value_or(chr.char_num);
}

// The base belongs to its own group: for base 3, character 3 and a character extending 3 both
// match, while one extending 5 does not.
bool in_group(const UiCharacter& chr, std::int64_t base)
{
    return chr.char_num == base || (chr.extends && *chr.extends == base);
}

} // namespace

Selector::~Selector() = default;

_SingleStrokeSelector::_SingleStrokeSelector(GraphicsView* graphics_view, const std::vector<UiStrokePtr>& strokes)
    : Selector(graphics_view), strokes(drawn_strokes(strokes))
{
}

void _SingleStrokeSelector::clicked(const SelectorClick& values)
{
    const UiStrokePtr stroke = _find_stroke_closest_to(strokes, values.graph);
    if (!stroke)
        return;
    // The old highlight goes first, whether the click moves the selection or, just below, takes it
    // back.
    if (selected)
        _set_stroke_color(*selected, std::nullopt);
    if (stroke == selected) {
        selected = nullptr;
        return;
    }
    selected = stroke;
    _set_stroke_color(*selected, GREEN);
}

void _SingleStrokeSelector::cleanup()
{
    if (selected)
        _set_stroke_color(*selected, std::nullopt);
}

_MultiStrokeSelector::_MultiStrokeSelector(GraphicsView* graphics_view, const UiCharacterList& characters,
                                           Select select)
    : Selector(graphics_view), characters(drawn_characters(characters)), select(select)
{
}

void _MultiStrokeSelector::clicked(const SelectorClick& values)
{
    const UiCharacterPtr chr = _find_char_closest_to(characters, values.graph);
    if (!chr)
        return;
    if (selected_stroke)
        _set_chars_color(characters, std::nullopt);
    const std::vector<UiStrokePtr> on_paper = chr->on_paper_strokes();
    // With fewer than two on-paper strokes there is no place to split, so the click clears the
    // selection instead of keeping the earlier one.
    if (on_paper.size() < 2) {
        selected_char = nullptr;
        selected_stroke = nullptr;
        return;
    }
    selected_char = chr;
    selected_stroke = _find_stroke_closest_to(on_paper, values.graph);
    const size_t index =
        static_cast<size_t>(std::find(on_paper.begin(), on_paper.end(), selected_stroke) - on_paper.begin());
    size_t first = index, last = index;
    // With four strokes, a click on index 1 paints 0 to 1 under Before and 1 to 3 under After; a
    // click on index 3 paints that stroke alone under either.
    if (index + 1 < on_paper.size()) {
        if (select == Select::Before)
            first = 0;
        else
            last = on_paper.size() - 1;
    }
    for (size_t i = first; i <= last; ++i)
        _set_stroke_color(*on_paper[i], GREEN);
}

void _MultiStrokeSelector::cleanup()
{
    _set_chars_color(characters, std::nullopt);
}

_CharSelector::_CharSelector(GraphicsView* graphics_view, const UiCharacterList& characters)
    : Selector(graphics_view), characters(drawn_characters(characters))
{
}

void _CharSelector::clicked(const SelectorClick& values)
{
    const UiCharacterPtr chr = _find_char_closest_to(characters, values.graph);
    if (!chr)
        return;
    if (selected)
        _set_chars_color(characters, std::nullopt);
    // Assigned before highlight() runs, because highlight() reads it and, for a consecutive pair,
    // may replace it.
    selected = chr;
    highlight();
}

void _CharSelector::cleanup()
{
    if (selected)
        _set_chars_color(characters, std::nullopt);
}

UiCharacterPtr _CharSelector::candidate_numbered(std::int64_t char_num) const
{
    for (const auto& c : characters)
        if (c->char_num == char_num)
            return c;
    return nullptr;
}

void _CharsSelectorConsecutivePair::highlight()
{
    // With candidates 1, 2 and 3, a click on 3 selects 2 and paints 2 and 3. A lone candidate
    // stays selected. The list cannot be empty here, since the click found a candidate in it.
    if (selected == characters.back() && characters.size() >= 2)
        selected = characters[characters.size() - 2];
    _set_char_color(*selected, GREEN);
    if (const UiCharacterPtr next = candidate_numbered(selected->char_num + 1))
        _set_char_color(*next, GREEN);
}

_CharSeriesSelector::_CharSeriesSelector(GraphicsView* graphics_view, const UiCharacterList& characters)
    : _CharSelector(graphics_view, characters)
{
    // The loop reads the constructor's parameter, which hides the filtered member of the same
    // name, so undrawn characters with points are counted too.
    for (const auto& c : characters)
        if (c->has_points())
            with_points_.push_back(c);
}

// With points in characters 1, 2 and 4, selecting 4 gives 2, selecting 2 gives 2 and selecting 1
// gives 1.
std::optional<std::int64_t> _CharSeriesSelector::last_of_first_part() const
{
    if (!selected)
        return std::nullopt;
    // As split_into_2_trials chooses it.
    if (with_points_.size() >= 2 && with_points_.back() == selected)
        return with_points_[with_points_.size() - 2]->char_num;
    return selected->char_num;
}

void _CharSeriesSelector::highlight()
{
    const std::int64_t last = last_of_first_part().value_or(0);
    for (const auto& c : characters)
        if (c->char_num <= last)
            _set_char_color(*c, GREEN);
}

_CharSelectorAnyPair::_CharSelectorAnyPair(GraphicsView* graphics_view, const UiCharacterList& characters)
    : Selector(graphics_view), characters(drawn_characters(characters))
{
}

void _CharSelectorAnyPair::clicked(const SelectorClick& values)
{
    const UiCharacterPtr chr = _find_char_closest_to(characters, values.graph);
    if (!chr)
        return;
    // All candidates are cleared and the selection is painted again at the end, so the branches
    // between need to change the list alone.
    _set_chars_color(characters, std::nullopt);
    // Tested before the limit of two groups, so unselecting still works when the limit is reached.
    if (contains(selected_chars, chr)) {
        if (!chr->extends) {
            selected_chars.erase(std::find(selected_chars.begin(), selected_chars.end(), chr));
        } else {
            const std::int64_t base = *chr->extends;
            selected_chars.erase(std::remove_if(selected_chars.begin(), selected_chars.end(),
                                                [base](const UiCharacterPtr& c) { return in_group(*c, base); }),
                                 selected_chars.end());
        }
    } else if (n_selected < 2) {
        if (!chr->extends) {
            selected_chars.push_back(chr);
        } else {
            const std::int64_t base = *chr->extends;
            // Members already selected, such as a base clicked earlier on its own, are skipped to
            // keep the list free of duplicates.
            for (const auto& c : characters)
                if (in_group(*c, base) && !contains(selected_chars, c))
                    selected_chars.push_back(c);
        }
    }
    count_groups();
    _set_chars_color(selected_chars, GREEN);
}

void _CharSelectorAnyPair::cleanup()
{
    _set_chars_color(characters, std::nullopt);
}

// Counts from scratch after each change. Selected characters 3, 4 (extending 3) and 7 make two
// groups; unselecting 3 alone leaves 4, whose group is still 3, so the count stays two.
void _CharSelectorAnyPair::count_groups()
{
    std::vector<std::int64_t> groups;
    for (const auto& c : selected_chars)
        if (!contains(groups, group_of(*c)))
            groups.push_back(group_of(*c));
    n_selected = static_cast<int>(groups.size());
}

} // namespace penvora::encoder::trialcoder
