/*
 * Clicks selectors on a drawn trial and checks what they hold and which strokes turn green as a
 * preview of the edit. A test builds characters from a short text, draws them into the fixture's
 * view, hands a selector click positions and then compares its fields with the painted strokes.
 * Changes to extends or to app_config.show_extending come before drawing, and drawing before the
 * selector, because the selectors work on what has been drawn.
 */
#include "trialcoderfixtures.h"

using namespace trialcoderfixtures;

namespace {

class Selectors : public TrialCoderTest {
protected:
    GraphicsView view;

    // Builds and draws in one step; a test that must set extends first calls build and draw
    // itself.
    UiCharacterList drawn(const std::string& text)
    {
        auto chars = build(text);
        draw(chars, view);
        return chars;
    }

    // Which of the characters' on-paper strokes are green, as "1.1 2.2".
    static std::string green(const UiCharacterList& chars)
    {
        std::string out;
        for (const auto& c : chars) {
            // Numbers count on-paper strokes from 1, so in [+0 -1 +2] the stroke at index 2 is
            // reported as 1.2.
            const auto strokes = c->on_paper_strokes();
            for (size_t i = 0; i < strokes.size(); ++i)
                if (is_green(strokes[i]))
                    out += (out.empty() ? "" : " ") + std::to_string(c->char_num) + "." + std::to_string(i + 1);
        }
        return out;
    }

    // Hands the position straight to the selector, so no mouse event or view signal is involved.
    template <typename S>
    static void click(S& selector, QPointF pos)
    {
        selector.clicked(SelectorClick{pos});
    }
};

std::vector<UiStrokePtr> on_paper(const UiCharacterList& chars)
{
    std::vector<UiStrokePtr> out;
    for (const auto& c : chars)
        for (const auto& s : c->on_paper_strokes())
            out.push_back(s);
    return out;
}

} // namespace

TEST_F(Selectors, SingleStrokeSelectsOneStrokeAndASecondClickUnselects)
{
    auto chars = drawn("[+0 -1 +2] [+3]");
    _SingleStrokeSelector sel(&view, on_paper(chars));
    click(sel, at(stroke_at(chars, 0, 0)));
    EXPECT_EQ(sel.selected, stroke_at(chars, 0, 0));
    EXPECT_EQ(green(chars), "1.1");
    // Selecting another stroke must also take the green off the previous one.
    click(sel, at(stroke_at(chars, 1, 0)));
    EXPECT_EQ(sel.selected, stroke_at(chars, 1, 0));
    EXPECT_EQ(green(chars), "2.1");
    click(sel, at(stroke_at(chars, 1, 0)));
    EXPECT_EQ(sel.selected, nullptr);
    EXPECT_EQ(green(chars), "");
    click(sel, at(stroke_at(chars, 0, 2)));
    sel.cleanup();
    EXPECT_EQ(green(chars), "");
    // An empty green list would also hold for a wrongly coloured stroke, so the character's own
    // colour is checked as well.
    EXPECT_EQ(fill_of(stroke_at(chars, 0, 2)), "#FF7F00");
}

TEST_F(Selectors, MultiStrokePreviewsTheSplitOfACharacter)
{
    // Character 1 is [P1, S1, P2, S2]; character 2 has three strokes;
    // character 3 a single one.
    auto chars = drawn("[+0 -1 +2 -3] [+4 -5 +6 -7 +8] [+9]");
    // Before paints from the first on-paper stroke up to the clicked one. In character 2 these
    // strokes have indexes 0, 2 and 4, so a click on index 2 gives 2.1 2.2.
    _MultiStrokeSelector before(&view, chars, _MultiStrokeSelector::Select::Before);
    click(before, at(stroke_at(chars, 0, 0)));
    EXPECT_EQ(before.selected_char, chars[0]);
    EXPECT_EQ(before.selected_stroke, stroke_at(chars, 0, 0));
    EXPECT_EQ(green(chars), "1.1");
    // The last on-paper stroke is painted alone.
    click(before, at(stroke_at(chars, 0, 2)));
    EXPECT_EQ(before.selected_stroke, stroke_at(chars, 0, 2));
    // Painting up to the click would give 1.1 1.2, the whole character, and show no division.
    EXPECT_EQ(green(chars), "1.2");
    click(before, at(stroke_at(chars, 1, 2)));
    EXPECT_EQ(green(chars), "2.1 2.2");
    // A character with one on-paper stroke clears the selection.
    click(before, at(chars[2]));
    EXPECT_EQ(before.selected_char, nullptr);
    EXPECT_EQ(before.selected_stroke, nullptr);
    EXPECT_EQ(green(chars), "");

    // After paints from the clicked stroke to the end: the second of three gives 2.2 2.3. The
    // previous selector left nothing green, so the colours here come from this one.
    _MultiStrokeSelector after(&view, chars, _MultiStrokeSelector::Select::After);
    click(after, at(stroke_at(chars, 1, 2)));
    EXPECT_EQ(green(chars), "2.2 2.3");
    click(after, at(stroke_at(chars, 1, 4)));
    EXPECT_EQ(green(chars), "2.3");
    after.cleanup();
    EXPECT_EQ(green(chars), "");
}

TEST_F(Selectors, ConsecutivePairPaintsWhatAMergeJoins)
{
    auto chars = drawn("[+0] [+1] [+2]");
    _CharsSelectorConsecutivePair sel(&view, chars);
    click(sel, at(chars[0]));
    EXPECT_EQ(sel.selected, chars[0]);
    EXPECT_EQ(green(chars), "1.1 2.1");
    // The last character selects the pair before it.
    click(sel, at(chars[2]));
    // The field holds the first character of the pair, so a click on 3 leaves character 2 in it.
    EXPECT_EQ(sel.selected, chars[1]);
    EXPECT_EQ(green(chars), "2.1 3.1");
    sel.cleanup();
    EXPECT_EQ(green(chars), "");
}

TEST_F(Selectors, SeriesPaintsTheFirstPartOfASplitTrial)
{
    auto chars = drawn("[+0] [+1] [+2] [+3]");
    _CharSeriesSelector sel(&view, chars);
    click(sel, at(chars[1]));
    EXPECT_EQ(green(chars), "1.1 2.1");
    click(sel, at(chars[1])); // a second click keeps it selected
    EXPECT_EQ(sel.selected, chars[1]);
    click(sel, at(chars[0]));
    EXPECT_EQ(green(chars), "1.1");

    // The last character: the split keeps the second part, so the preview
    // paints exactly what goes to the first part.
    click(sel, at(chars[3]));
    EXPECT_EQ(green(chars), "1.1 2.1 3.1");
    // Ties the preview to the real split: three characters were green and three land in the first
    // part.
    auto [first, second] = split_into_2_trials(chars, sel.selected);
    EXPECT_EQ(first.size(), 3u);
}

TEST_F(Selectors, SeriesPreviewCountsHiddenCharacters)
{
    // 4 extends 3 and is hidden: clicking 3 leaves 4 for the second part;
    // the last character with points is 4, so 3 is not the last.
    app_config.show_extending = false;
    auto chars = build("[+0] [+1] [+2] [+3]");
    // extends holds the base's character number, counted from 1, so 3 means chars[2].
    chars[3]->extends = 3;
    draw(chars, view);
    _CharSeriesSelector sel(&view, chars);
    click(sel, at(chars[2]));
    EXPECT_EQ(green(chars), "1.1 2.1 3.1");
    // Were 3 taken for the last character, the first part would end at 2 and the preview would
    // lose 3.1.
    EXPECT_EQ(sel.last_of_first_part(), 3);
}

TEST_F(Selectors, AnyPairSelectsUpToTwoGroups)
{
    // 3 extends 2.
    auto chars = build("[+0] [+1] [+2] [+3]");
    chars[2]->extends = 2;
    draw(chars, view);
    _CharSelectorAnyPair sel(&view, chars);

    click(sel, at(chars[1])); // a base alone
    EXPECT_EQ(sel.selected_chars, (UiCharacterList{chars[1]}));
    EXPECT_EQ(sel.n_selected, 1);
    click(sel, at(chars[1]));
    EXPECT_TRUE(sel.selected_chars.empty());
    EXPECT_EQ(sel.n_selected, 0);

    click(sel, at(chars[0]));
    click(sel, at(chars[2])); // an extending character brings its group
    EXPECT_EQ(sel.selected_chars, (UiCharacterList{chars[0], chars[1], chars[2]}));
    // Groups are counted, not characters: three characters are held here, but 2 and 3 form one
    // group.
    EXPECT_EQ(sel.n_selected, 2);
    EXPECT_EQ(green(chars), "1.1 2.1 3.1");
    click(sel, at(chars[3])); // a third group: nothing changes
    EXPECT_EQ(sel.n_selected, 2);
    EXPECT_EQ(green(chars), "1.1 2.1 3.1");

    click(sel, at(chars[2])); // unselects its whole group
    EXPECT_EQ(sel.selected_chars, (UiCharacterList{chars[0]}));
    EXPECT_EQ(green(chars), "1.1");
    // Unselecting the group freed a place, so character 4, refused above, is now taken.
    click(sel, at(chars[3]));
    EXPECT_EQ(sel.n_selected, 2);
    sel.cleanup();
    EXPECT_EQ(green(chars), "");
}

TEST_F(Selectors, HiddenExtendingCharactersCannotBeSelected)
{
    auto chars = build("[+0@10] [+1@20] [+2@30]");
    chars[1]->extends = 1;
    app_config.show_extending = false;
    draw(chars, view);
    const QPointF on_hidden(20, 101);
    _CharSeriesSelector series(&view, chars);
    click(series, on_hidden);
    // Says only that the hidden character is not chosen; a visible neighbour may be.
    EXPECT_NE(series.selected, chars[1]);
    _CharSelectorAnyPair pair(&view, chars);
    click(pair, on_hidden);
    EXPECT_EQ(std::count(pair.selected_chars.begin(), pair.selected_chars.end(), chars[1]), 0);
    _SingleStrokeSelector strokes(&view, on_paper(chars));
    click(strokes, on_hidden);
    EXPECT_NE(strokes.selected, stroke_at(chars, 1, 0));
    EXPECT_EQ(fill_of(stroke_at(chars, 1, 0)), "undrawn");
}
