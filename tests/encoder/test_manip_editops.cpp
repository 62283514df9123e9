/*
 * Checks edits to the characters and strokes of a trial by writing the expected outcome as short
 * text. The example tests build a list from bracket notation, note its samples, run an operation
 * and compare describe() of the outcome with that text. delete_stroke, split_character and
 * merge_characters change the list they are given, while split_stroke and split_into_2_trials hand
 * back new lists that share character objects with the old one. Bad selections surface as
 * ValueError, which error_of() turns into text to compare. The last part merges strokes of a
 * CodedTrial, where the stroke list and the characters point to the same stroke objects.
 */
#include "manipfixtures.h"

#include "penvora/errors.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace penvora;
using namespace penvora::encoder;
using namespace penvora::encoder::manip;
using namespace manipfixtures;

namespace {

// Returns the text of a ValueError, or "(no error)" when f returns normally. Other exception types
// pass through and fail the test, so EXPECT_NE against "(no error)" demands a ValueError without
// fixing its wording.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(no error)";
}

// Reads the numbers in list order, so a comparison checks both the order of the strokes and their
// numbering.
std::vector<std::int64_t> stroke_nums(const UiCharacterPtr& c)
{
    std::vector<std::int64_t> nums;
    for (const auto& s : c->strokes)
        nums.push_back(s->stroke_num);
    return nums;
}

} // namespace

// ---- Deleting -----------------------------------------------------------

TEST(ManipDeleteStroke, Examples)
{
    // In the notation, brackets enclose a character, + marks an on-paper stroke, - marks a space,
    // and the comma-separated numbers name the samples of that stroke. describe() also puts the
    // character number in front, and ^n when the character extends character n.
    struct Case {
        const char* name;
        const char* before;
        // Both are zero-based indexes into the built list, whereas the numbers in messages and
        // descriptions start at 1.
        size_t chr, stroke; // the stroke to delete
        const char* after;
    };
    // Deleting keeps the samples and turns the stroke into space. In "[+0 -1 +2 -3 +4]", index 2
    // is +2, so spaces 1 and 3 close over it and give -1,2,3. A character left with no on-paper
    // stroke cannot stand alone, so its samples go to a neighbour: the next one for the first
    // character, otherwise the one before.
    const Case cases[] = {
        {"only stroke of the first character: its space goes to the front of the next",
         "[-0 +1 -2] [+3 -4]", 0, 1, "1[-0,1,2 +3 -4]"},
        {"only stroke of the last character: all of it goes to the end of the one before",
         "[-0 +1 -2] [+3 -4]", 1, 0, "1[-0 +1 -2,3,4]"},
        {"middle stroke merges with the spaces around it",
         "[+0 -1 +2 -3 +4]", 0, 2, "1[+0 -1,2,3 +4]"},
        {"first stroke of a later character moves the space it leaves to the one before",
         "[+0 -1] [+2 -3 +4 -5]", 1, 0, "1[+0 -1,2,3] 2[+4 -5]"},
        {"a character without a trailing space", "[-0 +1 -2] [+3]", 1, 0, "1[-0 +1 -2,3]"},
        {"a recording that began on the paper", "[- +0 -1] [+2 -3]", 0, 1, "1[-0,1 +2 -3]"},
        {"last stroke of a character keeps its place", "[+0 -1 +2 -3] [+4]", 0, 2, "1[+0 -1,2,3] 2[+4]"},
        // Two spaces side by side (left by earlier merges) are absorbed whole,
        // so a character that loses its last on-paper stroke becomes one space.
        {"adjacent spaces in the first character", "[-0 -1 +2 -3] [+4 -5]", 0, 2, "1[-0,1,2,3 +4 -5]"},
        {"adjacent spaces in a later character", "[+0 -1] [-2 -3 +4 -5] [+6]", 1, 2, "1[+0 -1,2,3,4,5] 2[+6]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chars = build(c.before);
        // Taken before the edit, because delete_stroke changes chars itself and the original
        // samples could not be read from it afterwards.
        const auto samples = all_samples(chars);
        const auto result = delete_stroke(chars, stroke_at(chars, c.chr, c.stroke));
        EXPECT_FALSE(result.message);
        // The list passed in and the list in the result must both show the edit, since callers may
        // go on with either.
        EXPECT_EQ(describe(chars), c.after);
        EXPECT_EQ(describe(result.characters), c.after);
        EXPECT_TRUE(keeps_invariants(chars, samples));
    }
}

TEST(ManipDeleteStroke, RenumbersTheStrokesOfTheCharacter)
{
    // Five strokes become three, so the numbers must close up to 1, 2, 3 with no gap where the
    // absorbed strokes were.
    auto chars = build("[+0 -1 +2 -3 +4]");
    delete_stroke(chars, stroke_at(chars, 0, 2));
    EXPECT_EQ(stroke_nums(chars[0]), (std::vector<std::int64_t>{1, 2, 3}));
    for (const auto& s : chars[0]->strokes)
        EXPECT_EQ(s->char_num, 1);
}

TEST(ManipDeleteStroke, RefusalsAndErrors)
{
    // Refusing to empty the trial is an ordinary result with a message, not an exception. Stroke 1
    // is the only on-paper stroke here, so deleting it would leave no character.
    auto single = build("[-0 +1 -2]");
    const auto result = delete_stroke(single, stroke_at(single, 0, 1));
    EXPECT_EQ(result.message, "You cannot delete the last character in the trial");
    EXPECT_EQ(describe(single), "1[-0 +1 -2]");
    // The refusal comes before any look at the selection.
    EXPECT_EQ(delete_stroke(single, nullptr).message, "You cannot delete the last character in the trial");

    auto chars = build("[-0 +1 -2] [+3 -4]");
    // A stroke from a separately built list stands for a selection that does not belong to this
    // trial.
    const auto other = build("[+9]");
    EXPECT_EQ(error_of([&] { delete_stroke(chars, nullptr); }), "Deleted stroke was not found in this trial");
    EXPECT_EQ(error_of([&] { delete_stroke(chars, stroke_at(other, 0, 0)); }),
              "Deleted stroke was not found in this trial");
    // Index 2 of the first character is the space -2, reported as #1.3 because the message counts
    // characters and strokes from 1.
    EXPECT_EQ(error_of([&] { delete_stroke(chars, stroke_at(chars, 0, 2)); }),
              "Stroke #1.3 cannot be deleted - it's already a deleted stroke");
    // None of the three failed calls may leave a partial edit behind.
    EXPECT_EQ(describe(chars), "1[-0 +1 -2] 2[+3 -4]");

    // The coder's selector is taken as it is; only its selected stroke counts.
    struct Selector {
        UiStrokePtr selected;
    };
    // An empty selector holds a null stroke and must give the same error as passing nullptr
    // directly.
    EXPECT_EQ(error_of([&] { delete_stroke(chars, Selector{}); }), "Deleted stroke was not found in this trial");
    EXPECT_FALSE(delete_stroke(chars, Selector{stroke_at(chars, 1, 0)}).message);
    EXPECT_EQ(describe(chars), "1[-0 +1 -2,3,4]");
}

// ---- Splitting and merging characters -----------------------------------

TEST(ManipSplitCharacter, Examples)
{
    // The stroke index marks the cut: the first part normally ends with that stroke, and the rest
    // becomes a new character right after it.
    struct Case {
        const char* name;
        const char* before;
        size_t chr, stroke;
        const char* after;
    };
    // The last on-paper stroke is the exception. Cutting after +2 in "[+0 -1 +2 -3]" would leave
    // only -3 for the second part, so the cut goes before it and gives [+0 -1] and [+2 -3]. In the
    // third case the cut follows +5, and the later character moves from number 3 to 4.
    const Case cases[] = {
        {"after a stroke that is not the last", "[+0 -1 +2 -3]", 0, 0, "1[+0] 2[-1 +2 -3]"},
        {"before the last on-paper stroke", "[+0 -1 +2 -3]", 0, 2, "1[+0 -1] 2[+2 -3]"},
        {"in the middle of the list", "[-0 +1 -2] [+3 -4 +5 -6 +7 -8] [+9]", 1, 2,
         "1[-0 +1 -2] 2[+3 -4 +5] 3[-6 +7 -8] 4[+9]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chars = build(c.before);
        const auto samples = all_samples(chars);
        split_character(chars, chars[c.chr], stroke_at(chars, c.chr, c.stroke));
        EXPECT_EQ(describe(chars), c.after);
        EXPECT_TRUE(keeps_invariants(chars, samples));
    }

    // With no character selected the call does nothing, and the null stroke beside it raises no
    // error.
    auto chars = build("[+0 -1 +2 -3]");
    const auto kept = chars[0];
    split_character(chars, nullptr, nullptr); // no character selected
    // Compares pointers, so a rebuilt character with equal content would fail here.
    EXPECT_EQ(chars, UiCharacterList{kept});
}

TEST(ManipSplitCharacter, ErrorsLeaveTheListAlone)
{
    auto chars = build("[+0 -1 +2 -3] [+4 -5]");
    const auto outsider = build("[+0 -1 +2]")[0];
    // Stroke 1 is a space, and a character cannot be split at a space.
    EXPECT_NE(error_of([&] { split_character(chars, chars[0], stroke_at(chars, 0, 1)); }), "(no error)");
    // The second character has a single on-paper stroke, so one of the two parts would be left
    // without any.
    EXPECT_NE(error_of([&] { split_character(chars, chars[1], stroke_at(chars, 1, 0)); }), "(no error)");
    // The stroke is in the trial but belongs to the other character.
    EXPECT_NE(error_of([&] { split_character(chars, chars[0], stroke_at(chars, 1, 0)); }), "(no error)");
    // Here character and stroke fit each other, but the character is not in the list.
    EXPECT_NE(error_of([&] { split_character(chars, outsider, outsider->strokes[0]); }), "(no error)");
    EXPECT_EQ(describe(chars), "1[+0 -1 +2 -3] 2[+4 -5]");
}

TEST(ManipMergeCharacters, MergesWithTheNextOrTheLastTwo)
{
    auto chars = build("[-0 +1 -2] [+3 -4] [+5 -6]");
    const auto samples = all_samples(chars);
    // Set so that the merge has a link to preserve: the earlier of the two characters keeps its
    // own extends value.
    chars[1]->extends = 1;
    merge_characters(chars, chars[2]); // the last: the last two merge
    EXPECT_EQ(describe(chars), "1[-0 +1 -2] 2^1[+3 -4 +5 -6]");
    // build numbers strokes through the whole trial, so the first character holds 1 to 3 and the
    // merged one 4 to 7. Merging moves no stroke within the trial and needs no renumbering, unlike
    // deleting.
    EXPECT_EQ(stroke_nums(chars[1]), (std::vector<std::int64_t>{4, 5, 6, 7})); // stroke numbers stay
    EXPECT_TRUE(keeps_invariants(chars, samples));

    // Character 2 extends character 1, and the two now become one, so the link must vanish instead
    // of pointing at itself.
    merge_characters(chars, chars[0]);
    EXPECT_EQ(describe(chars), "1[-0 +1 -2 +3 -4 +5 -6]");
    EXPECT_TRUE(keeps_invariants(chars, samples));
}

TEST(ManipMergeCharacters, Errors)
{
    auto chars = build("[-0 +1 -2] [+3 -4] [+5]");
    // The fourth character is taken so that its number, 4, matches none of the trial's 1, 2 and 3,
    // and the message can be told apart from one about a member.
    const auto outsider = build("[+9] [+10] [+11] [+12]")[3];
    EXPECT_EQ(error_of([&] { merge_characters(chars, outsider); }),
              "PEncoder problem ENC-MERGE-001 (char_num=4, on_pen=[1, 2, 3])");
    // A lone character has no neighbour on either side to merge with.
    auto single = build("[-0 +1 -2]");
    EXPECT_NE(error_of([&] { merge_characters(single, single[0]); }), "(no error)");
    EXPECT_EQ(describe(single), "1[-0 +1 -2]");
}

// ---- Splitting a stroke -------------------------------------------------

TEST(ManipSplitStroke, CutsTheStrokeAndTheCharacter)
{
    auto chars = build("[-0 +1 -2] [+3,4,5,6 -7 +8 -9] [+10]");
    const auto samples = all_samples(chars);
    // A copy of the pointers, used below to show that split_stroke leaves the given list's entries
    // in place.
    const auto given = chars;
    const auto stroke = stroke_at(chars, 1, 0);

    // The chosen point ends the first half: trajectory[1] is sample 4, so 3,4 closes one
    // character, and 5,6 opens the next together with the strokes that follow.
    const auto split = split_stroke(chars, stroke, stroke->trajectory[1]);
    EXPECT_EQ(describe(split), "1[-0 +1 -2] 2[+3,4] 3[+5,6 -7 +8 -9] 4[+10]");
    // The first half is a stroke of its own that carries number 0, so code that looks strokes up
    // by number must not expect it to continue the sequence.
    EXPECT_EQ(split[1]->strokes[0]->stroke_num, 0);
    EXPECT_TRUE(split[1]->strokes[0]->on_paper);
    EXPECT_TRUE(keeps_invariants(split, samples));
    // The given list keeps its characters; the shared ones carry the new numbers.
    EXPECT_EQ(chars, given);
    EXPECT_EQ(split[0], chars[0]);
    EXPECT_EQ(split[3], chars[2]);
    // The old list is stale after the call: its third character already says 4. Continue with the
    // returned list.
    EXPECT_EQ(chars[2]->char_num, 4);

    // At the first point: a one-point first half.
    const auto at_first = split_stroke(split, split[2]->strokes[0], split[2]->strokes[0]->trajectory[0]);
    EXPECT_EQ(describe(at_first), "1[-0 +1 -2] 2[+3,4] 3[+5] 4[+6 -7 +8 -9] 5[+10]");
    EXPECT_TRUE(keeps_invariants(at_first, samples));

    // At the last point: nothing changes. A copy of the point still names it.
    const UiTrajPoint last = at_first[3]->strokes[0]->trajectory.back();
    // This stroke holds only sample 6, which is both its first and its last point. The rule for
    // the last point wins, since a cut after it would leave an empty second half.
    const auto unchanged = split_stroke(at_first, at_first[3]->strokes[0], last);
    EXPECT_EQ(unchanged, at_first);
    EXPECT_EQ(describe(unchanged), describe(at_first));
}

TEST(ManipSplitStroke, Errors)
{
    auto chars = build("[-0,1 +2,3 -4] [+5,6]");
    const auto other = build("[+1,2]");
    EXPECT_NE(error_of([&] { split_stroke(chars, stroke_at(other, 0, 0), other[0]->strokes[0]->trajectory[0]); }),
              "(no error)");
    // The stroke is valid, but the point belongs to a stroke of the second character.
    EXPECT_NE(error_of([&] { split_stroke(chars, stroke_at(chars, 0, 1), chars[1]->strokes[0]->trajectory[0]); }),
              "(no error)");
    // The point does belong to this stroke and is not its last one, so the failure comes from the
    // stroke being a space.
    EXPECT_NE(error_of([&] { split_stroke(chars, stroke_at(chars, 0, 0), chars[0]->strokes[0]->trajectory[0]); }),
              "(no error)");
    // A sample equal in value but not the same object is not one of the stroke's points.
    EXPECT_NE(error_of([&] { split_stroke(chars, stroke_at(chars, 0, 1), point(20, 102, 100, 2)); }),
              "(no error)");
}

// ---- Splitting the trial ------------------------------------------------

TEST(ManipSplitTrial, Examples)
{
    // The trial is cut after the chosen character, given as a zero-based index.
    struct Case {
        size_t chosen;
        const char* first;
        const char* second;
    };
    // Choosing index 2 of three characters would leave the second trial empty, so the cut moves
    // one back and gives the same parts as index 1.
    const Case cases[] = {
        {0, "1[-0 +1 -2]", "1[+3 -4] 2[+5 -6]"},
        {1, "1[-0 +1 -2] 2[+3 -4]", "1[+5 -6]"},
        {2, "1[-0 +1 -2] 2[+3 -4]", "1[+5 -6]"}, // the last: the second part keeps it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        auto chars = build("[-0 +1 -2] [+3 -4] [+5 -6]");
        const auto samples = all_samples(chars);
        const auto [first, second] = split_into_2_trials(chars, chars[c.chosen]);
        EXPECT_EQ(describe(first), c.first);
        EXPECT_EQ(describe(second), c.second);
        // chars still holds all three pointers, so the size of the first part is the index where
        // the second begins.
        EXPECT_EQ(second.front(), chars[first.size()]); // the same objects, renumbered
        EXPECT_EQ(chars[first.size()]->char_num, 1);
        // Character numbers restart at 1 in the second part, so the joined list is compared by
        // samples only: nothing lost, nothing doubled, order kept.
        auto joined = first;
        joined.insert(joined.end(), second.begin(), second.end());
        EXPECT_EQ(all_samples(joined), samples);
        EXPECT_TRUE(keeps_invariants(second, all_samples(second)));
    }

    // One character cannot fill two trials. Below, the same character serves as one that is not in
    // the list.
    auto single = build("[-0 +1 -2]");
    EXPECT_NE(error_of([&] { split_into_2_trials(single, single[0]); }), "(no error)");
    auto chars = build("[+0] [+1]");
    EXPECT_NE(error_of([&] { split_into_2_trials(chars, single[0]); }), "(no error)");
}

// ---- Extending characters -----------------------------------------------

TEST(ManipExtending, ConnectAndDisconnect)
{
    auto chars = build("[+0] [+1] [+2] [+3] [+4]");
    chars[2]->extends = 2;
    // The base is the character with the lower number, not the one passed first: given 4 and 2,
    // character 4 extends 2. Character 3 is outside the new group and loses its link to that base.
    set_extending_characters(chars, {chars[3], chars[1]}); // connect 2 and 4 while 3 extends 2
    EXPECT_EQ(describe(chars), "1[+0] 2[+1] 3[+2] 4^2[+3] 5[+4]");

    disconnect_extending_characters({chars[1], chars[3]});
    EXPECT_EQ(describe(chars), "1[+0] 2[+1] 3[+2] 4[+3] 5[+4]");

    // Fewer than two characters change nothing.
    chars[4]->extends = 1;
    set_extending_characters(chars, {chars[2]});
    disconnect_extending_characters({chars[4]});
    EXPECT_EQ(describe(chars), "1[+0] 2[+1] 3[+2] 4[+3] 5^1[+4]");

    // A base that extends something itself keeps it.
    chars[0]->extends.reset();
    // Builds a chain: 2 extends 1, then 3 is attached to 2. The new link names 2 and is not
    // redirected to 1, and 5 keeps its link because its base is outside the selection.
    chars[1]->extends = 1;
    set_extending_characters(chars, {chars[1], chars[2]});
    EXPECT_EQ(describe(chars), "1[+0] 2^1[+1] 3^2[+2] 4[+3] 5^1[+4]");
}

TEST(ManipExtending, DisconnectingAGroupThatDoesNotFit)
{
    // Character 2 has the lowest number and counts as the base, but character 3 extends nothing,
    // so the three do not form one group. The message lists the extends values of all three, the
    // base's own included.
    auto chars = build("[+0] [+1] [+2] [+3]");
    chars[1]->extends = 1;
    chars[3]->extends = 2;
    EXPECT_EQ(error_of([&] { disconnect_extending_characters({chars[1], chars[2], chars[3]}); }),
              "PEncoder error ENC-DISC-EXT-001 (base=2, extending=[1, null, 2])");
    // Even character 4, which does extend the base, keeps its link: the group is checked before
    // anything is cleared.
    EXPECT_EQ(describe(chars), "1[+0] 2^1[+1] 3[+2] 4^2[+3]");
}

// Extending characters follow their base through every operation that
// renumbers or rebuilds characters.
TEST(ManipExtending, FollowTheirBase)
{
    using Op = std::function<UiCharacterList(UiCharacterList&)>;
    struct Case {
        const char* name;
        const char* before;
        // The two halves count differently: {2, 2} makes the third character extend character
        // number 2.
        std::vector<std::pair<size_t, std::int64_t>> extends; // character index, base number
        Op op;
        const char* after;
    };
    // Links are stored as numbers, so each operation has to translate them. Where 2 extends 1 and
    // 4 extends 3, merging 2 with 3 gives a character that extends 1, so old character 4 becomes 3
    // and is redirected to 1. A link is dropped when its base is deleted, is merged into the
    // extending character, or ends up in the other trial.
    const Case cases[] = {
        {"a character before both is split", "[+0 -1 +2] [+3] [+4]", {{2, 2}},
         [](UiCharacterList& c) { return split_character(c, c[0], c[0]->strokes[0]); },
         "1[+0] 2[-1 +2] 3[+3] 4^3[+4]"},
        {"the base is split: its first part stays the base", "[+0] [+1 -2 +3] [+4]", {{2, 2}},
         [](UiCharacterList& c) { return split_character(c, c[1], c[1]->strokes[0]); },
         "1[+0] 2[+1] 3[-2 +3] 4^2[+4]"},
        {"the extending character is split: both parts drop it", "[+0] [+1 -2 +3]", {{1, 1}},
         [](UiCharacterList& c) { return split_character(c, c[1], c[1]->strokes[0]); }, "1[+0] 2[+1] 3[-2 +3]"},
        {"the base is merged with the character before", "[+0] [+1] [+2]", {{2, 2}},
         [](UiCharacterList& c) { return merge_characters(c, c[0]); }, "1[+0 +1] 2^1[+2]"},
        {"the base is merged with its extending character", "[+0] [+1] [+2]", {{2, 2}},
         [](UiCharacterList& c) { return merge_characters(c, c[1]); }, "1[+0] 2[+1 +2]"},
        {"an extending character merged with a base: the base's group joins its own", "[+0] [+1] [+2] [+3]",
         {{1, 1}, {3, 3}}, [](UiCharacterList& c) { return merge_characters(c, c[1]); }, "1[+0] 2^1[+1 +2] 3^1[+3]"},
        {"the base is deleted", "[+0] [+1] [+2]", {{2, 2}},
         [](UiCharacterList& c) { return delete_stroke(c, c[1]->strokes[0]).characters; }, "1[+0 -1] 2[+2]"},
        {"a character before both is deleted", "[+0] [+1] [+2]", {{2, 2}},
         [](UiCharacterList& c) { return delete_stroke(c, c[0]->strokes[0]).characters; }, "1[-0 +1] 2^1[+2]"},
        {"a stroke before both is split", "[+0,1] [+2] [+3]", {{2, 2}},
         [](UiCharacterList& c) { return split_stroke(c, c[0]->strokes[0], c[0]->strokes[0]->trajectory[0]); },
         "1[+0] 2[+1] 3[+2] 4^3[+3]"},
        {"the trial is split between base and extending character", "[+0] [+1] [+2] [+3]", {{2, 2}, {3, 3}},
         [](UiCharacterList& c) { return split_into_2_trials(c, c[1]).second; }, "1[+2] 2^1[+3]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chars = build(c.before);
        // The before texts carry no links, so these are set by hand once the characters exist.
        for (const auto& [index, base] : c.extends)
            chars[index]->extends = base;
        // The returned list is checked rather than chars, because some operations leave their
        // result only there.
        const auto result = c.op(chars);
        EXPECT_EQ(describe(result), c.after);
    }
}

// ---- Merging strokes of a coded trial -----------------------------------

namespace {

// Makes one sample for each time in ts, with the third value 100 on paper and 0 for a space.
// Spaces are given char_num 0.
StrokePtr coded(std::int64_t num, std::int64_t char_num, bool on_paper, std::vector<double> ts)
{
    std::vector<TrajectoryPoint> pts;
    for (double t : ts)
        pts.emplace_back(10 * t, 0, on_paper ? 100 : 0, t);
    return std::make_shared<Stroke>(num, char_num, on_paper, std::move(pts));
}

// Spaces 1 and 6 around character 1 (strokes 2-5), then character 2 (stroke 7).
struct CodedFixture {
    // s must stay declared before trial, because members are initialised in that order and trial
    // is built from s. s[i] holds stroke number i + 1, and s keeps all seven pointers even after a
    // merge removes some from trial.strokes.
    std::vector<StrokePtr> s{coded(1, 0, false, {0}), coded(2, 1, true, {1}), coded(3, 1, false, {2}),
                             coded(4, 1, true, {3, 4}), coded(5, 1, false, {5}), coded(6, 0, false, {6}),
                             coded(7, 2, true, {7})};
    // The space s[5] is shared: it follows character 1 and also precedes character 2. The 12 is
    // the trial number that the warning text prints.
    CodedTrial trial{std::nullopt, 12, 1, CellValue(5), CellValue("5"), CellValue(), CellValue("OK"), "", 0.0,
                     std::nullopt, CellValue(), CellValue(),
                     {Character(1, {s[1], s[2], s[3], s[4]}, s[0], s[5]), Character(2, {s[6]}, s[5], nullptr)},
                     s};
};

std::vector<double> ts(const StrokePtr& s)
{
    std::vector<double> out;
    for (const auto& p : s->trajectory)
        out.push_back(p.t);
    return out;
}

} // namespace

TEST(ManipMergeStrokes, MergesIntoTheFirstAndRenumbers)
{
    CodedFixture f;
    // Strokes 3, 4 and 5 become one: the samples of 4 and 5 are appended to 3, and both leave the
    // trial's list.
    merge_strokes(f.trial, {f.s[2], f.s[3], f.s[4]});
    ASSERT_EQ(f.trial.strokes, (std::vector<StrokePtr>{f.s[0], f.s[1], f.s[2], f.s[5], f.s[6]}));
    EXPECT_EQ(ts(f.s[2]), (std::vector<double>{2, 3, 4, 5}));
    EXPECT_FALSE(f.s[2]->on_paper); // the first stroke's flag stays
    // Old strokes 6 and 7 move up to 4 and 5, so numbers again equal position plus one.
    for (size_t i = 0; i < f.trial.strokes.size(); ++i)
        EXPECT_EQ(f.trial.strokes[i]->stroke_num, static_cast<std::int64_t>(i) + 1);
    // The character keeps its own list of strokes, which must lose the merged ones too.
    EXPECT_EQ(f.trial.characters[0].strokes, (std::vector<StrokePtr>{f.s[1], f.s[2]}));
    EXPECT_EQ(f.s[6]->char_num, 2);

    // Spaces belong to no character; the one that was a post-char space lives on merged.
    CodedFixture g;
    // Puts a second space between the characters. Old stroke 7 then has to become 8, since merging
    // accepts only consecutive numbers.
    g.trial.strokes.insert(g.trial.strokes.begin() + 6, coded(7, 0, false, {6.5}));
    g.s[6]->stroke_num = 8;
    const auto extra = g.trial.strokes[6];
    g.trial.characters[1].pre_char_space = extra;
    merge_strokes(g.trial, {g.s[5], extra});
    EXPECT_EQ(ts(g.s[5]), (std::vector<double>{6, 6.5}));
    // Character 2 pointed at the absorbed space and must be redirected to the survivor, or it
    // would keep a stroke that is no longer in the trial.
    EXPECT_EQ(g.trial.characters[1].pre_char_space, g.s[5]);
    EXPECT_EQ(g.trial.strokes.size(), 7u);
}

TEST(ManipMergeStrokes, WarningAndErrors)
{
    CodedFixture f;
    std::ostringstream out;
    // Too few strokes is only a warning, written to the given stream, and nothing is thrown.
    merge_strokes(f.trial, {f.s[2]}, out);
    EXPECT_EQ(out.str(), "PEncoder warning: cannot merge less than 2 strokes (trial #12)\n");

    // Strokes 3 and 5 skip number 4.
    EXPECT_EQ(error_of([&] { merge_strokes(f.trial, {f.s[2], f.s[4]}); }),
              "PEncoder problem: cannot merge non-consecutive strokes([3, 5])");
    // Numbers 5, 6 and 7 are consecutive, so this passes the previous check and fails on the
    // character numbers instead.
    EXPECT_EQ(error_of([&] { merge_strokes(f.trial, {f.s[4], f.s[5], f.s[6]}); }),
              "PEncoder problem: cannot merge strokes from different characters([1, 0, 2])");
    // Removes character 2 while stroke 7 still names it. The lone stroke 8 is consecutive and has
    // the same character number, so only the search for the character can fail.
    f.trial.characters.pop_back();
    const auto lone = coded(8, 2, true, {8});
    f.s[6]->stroke_num = 7;
    lone->stroke_num = 8;
    EXPECT_EQ(error_of([&] { merge_strokes(f.trial, {f.s[6], lone}); }),
              "PEncoder problem: cannot find character #2");
    EXPECT_EQ(f.trial.strokes.size(), 7u);
    // The sample of the lone stroke was not appended, so the character is looked up before any
    // samples move.
    EXPECT_EQ(ts(f.s[6]), (std::vector<double>{7}));
}
