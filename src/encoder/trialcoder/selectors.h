#pragma once

// The selectors through which the coder picks what a selection command acts
// on: each maps a click to the nearest drawn candidate, keeps what is
// selected and paints it GREEN. Candidates are what the display drew:
// on-paper strokes with points, and characters with such strokes, leaving out
// extending characters while they are hidden.

#include "display.h"

#include <QPointF>

#include <optional>
#include <vector>

namespace penvora::encoder::trialcoder {

class GraphicsView;

// What a selector receives with a click.
struct SelectorClick {
    QPointF graph; // the click, scene pixels
};

class Selector {
public:
    // `graphics_view` is the drawing area the candidates are drawn in; not owned.
    explicit Selector(GraphicsView* graphics_view) : graphics_view(graphics_view) {}
    virtual ~Selector();

    virtual void clicked(const SelectorClick& values) = 0;
    // Gives everything the selector coloured back its display colour.
    virtual void cleanup() = 0;

    GraphicsView* graphics_view;
};

// One stroke (splitting or deleting a stroke). A second click on the selected
// stroke unselects it.
class _SingleStrokeSelector : public Selector {
public:
    _SingleStrokeSelector(GraphicsView* graphics_view, const std::vector<UiStrokePtr>& strokes);

    void clicked(const SelectorClick& values) override;
    void cleanup() override;

    std::vector<UiStrokePtr> strokes; // the candidates
    UiStrokePtr selected;
};

// A stroke of a character with several on-paper strokes (splitting a
// character). The highlight previews the split: the selected stroke alone
// when it is the character's last on-paper stroke; otherwise the strokes up
// to it (Before) or from it on (After).
class _MultiStrokeSelector : public Selector {
public:
    enum class Select { Before, After };

    _MultiStrokeSelector(GraphicsView* graphics_view, const UiCharacterList& characters,
                         Select select = Select::Before);

    void clicked(const SelectorClick& values) override;
    void cleanup() override;

    UiCharacterList characters; // the candidates
    Select select;
    UiCharacterPtr selected_char;
    UiStrokePtr selected_stroke;
};

// One character; a click always selects. Subclasses paint the highlight.
class _CharSelector : public Selector {
public:
    _CharSelector(GraphicsView* graphics_view, const UiCharacterList& characters);

    void clicked(const SelectorClick& values) override;
    void cleanup() override;

    UiCharacterList characters; // the candidates
    UiCharacterPtr selected;

protected:
    virtual void highlight() = 0;
    // The candidate numbered `char_num`, or null.
    UiCharacterPtr candidate_numbered(std::int64_t char_num) const;
};

// The pair that a merge joins: the selected character and the next one; a
// click on the last candidate selects the one before it.
class _CharsSelectorConsecutivePair : public _CharSelector {
public:
    using _CharSelector::_CharSelector;

protected:
    void highlight() override;
};

// The characters that stay in the first part of a split trial: all up to the
// selected one, or up to the character with points before it when it is the
// trial's last character with points (the split never leaves the second part
// empty), so the preview is exactly the first part.
class _CharSeriesSelector : public _CharSelector {
public:
    _CharSeriesSelector(GraphicsView* graphics_view, const UiCharacterList& characters);

    // The number of the last character of the first part, or absent when
    // nothing is selected.
    std::optional<std::int64_t> last_of_first_part() const;

protected:
    void highlight() override;

private:
    UiCharacterList with_points_; // every character with points, drawn or hidden
};

// Up to two groups of characters (connecting as extending, or one group to
// disconnect). A group is a base and the characters extending it. Clicking an
// ordinary character selects or unselects it alone; clicking an extending
// character selects its whole group, or unselects every selected character of
// it. With two groups selected, clicking a third does nothing.
class _CharSelectorAnyPair : public Selector {
public:
    _CharSelectorAnyPair(GraphicsView* graphics_view, const UiCharacterList& characters);

    void clicked(const SelectorClick& values) override;
    void cleanup() override;

    UiCharacterList characters;     // the candidates
    UiCharacterList selected_chars; // in the order they were selected
    int n_selected = 0;             // distinct groups among selected_chars

private:
    void count_groups();
};

} // namespace penvora::encoder::trialcoder
