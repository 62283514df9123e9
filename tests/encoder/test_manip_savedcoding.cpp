// Laying a saved coding back onto its recording, and the history that takes
// edits back.

#include "manipfixtures.h"

#include "penvora/numbers.h"

#include <memory>
#include <string>
#include <vector>

using namespace manipfixtures;
using namespace penvora::encoder;

namespace {

// A recording: samples t = 0, 0.005, 0.01, ... with pressures from `zs`
// (0: above the paper) and x = 10 * index.
std::shared_ptr<const std::vector<TrajectoryPoint>> recording(const std::vector<double>& zs)
{
    auto samples = std::make_shared<std::vector<TrajectoryPoint>>();
    for (size_t i = 0; i < zs.size(); ++i)
        samples->emplace_back(10.0 * static_cast<double>(i), 100, zs[i], 0.005 * static_cast<double>(i));
    return samples;
}

// A saved sub-trial over the samples [begin, ...) as a coded trajectory file
// keeps them: strokes of `sizes` samples with the given character numbers
// (0: a space) and on-paper flags; `x_of` turns positions (mirroring).
struct StrokeSpec {
    size_t size;
    std::int64_t char_num;
    bool on_paper;
};
CodedTrialPtr saved(std::int64_t sub, const std::vector<TrajectoryPoint>& samples, size_t begin,
                    const std::vector<StrokeSpec>& strokes, double (*x_of)(double) = nullptr)
{
    std::vector<StrokePtr> out;
    size_t next = begin;
    std::int64_t num = 0;
    for (const auto& s : strokes) {
        std::vector<TrajectoryPoint> pts;
        for (size_t i = 0; i < s.size; ++i, ++next) {
            TrajectoryPoint p = samples.at(next);
            p.z = std::max(p.z, 0.0);
            p.t = std::stod(format_fixed(p.t, 3)); // as the file writes it
            if (x_of)
                p.x = x_of(p.x);
            pts.push_back(p);
        }
        out.push_back(std::make_shared<Stroke>(++num, s.char_num, s.on_paper, std::move(pts)));
    }
    return std::make_shared<CodedTrial>(std::nullopt, 7, sub, CellValue(3), CellValue("abc"), CellValue(1.0),
                                        CellValue("OK"), "ab", 0.0, std::nullopt, CellValue(), CellValue(),
                                        std::vector<Character>{}, std::move(out));
}

// "1[-1 +2 -1] 2[+2]": characters with their strokes' sizes.
std::string shape(const UiCharacterList& chars)
{
    std::string out;
    for (const auto& c : chars) {
        out += (out.empty() ? "" : " ") + std::to_string(c->char_num);
        if (c->extends)
            out += "^" + std::to_string(*c->extends);
        out += "[";
        for (size_t i = 0; i < c->strokes.size(); ++i)
            out += (i ? " " : "") + std::string(c->strokes[i]->on_paper ? "+" : "-") +
                   std::to_string(c->strokes[i]->size());
        out += "]";
    }
    return out;
}

} // namespace

TEST(SavedCoding, PartsAreFoundInTheRecordingAndBuiltAsTheEditorHoldsThem)
{
    // hover, 2 on, hover, 2 on, hover | 2 on, hover, 1 on, hover
    const auto rec = recording({0, 50, 50, 0, 50, 50, 0, 50, 50, 0, 50, 0});
    const auto& s = *rec;
    // Sub-trial 1: a leading space, character 1 (two strokes with a space
    // inside), the space after it. Sub-trial 2: two characters, the second
    // mirrored.
    auto one = saved(1, s, 0, {{1, 0, false}, {2, 1, true}, {1, 1, false}, {2, 1, true}, {1, 0, false}});
    auto two = saved(2, s, 7, {{2, 1, true}, {1, 0, false}, {1, 2, true}, {1, 0, false}});
    two->characters.emplace_back(2, std::vector<StrokePtr>{}, nullptr, nullptr, std::nullopt, 1); // 2 extends 1
    const SavedCoding coding = lay_saved_coding(rec, {two, one});
    ASSERT_TRUE(coding.unmatched.empty());
    ASSERT_EQ(coding.sub_trials.size(), 2u);
    EXPECT_TRUE(coding.covers(s.size()));
    const auto& a = coding.sub_trials[0];
    const auto& b = coding.sub_trials[1];
    EXPECT_EQ(a.sub_trial_num, 1);
    EXPECT_EQ(a.begin, 0u);
    EXPECT_EQ(a.end, 7u);
    EXPECT_EQ(b.begin, 7u);
    EXPECT_EQ(b.end, 12u);
    EXPECT_EQ(a.rc, "OK");
    EXPECT_EQ(a.response, "ab");
    EXPECT_EQ(shape(a.characters), "1[-1 +2 -1 +2 -1]");
    // Spaces after a character stay with it; the join names the new number.
    EXPECT_EQ(shape(b.characters), "1[+2 -1] 2^1[+1 -1]");
    // Unchanged positions share the recording's samples.
    EXPECT_EQ(a.characters[0]->strokes[1]->trajectory[0].dot.get(), &s[1]);
    EXPECT_TRUE(keeps_invariants(a.characters, std::vector<TrajectoryPoint>(s.begin(), s.begin() + 7)));
}

TEST(SavedCoding, MirroredPartsKeepTheirPositionsAndTheRecordingsTimes)
{
    const auto rec = recording({0, 50, 50, 50, 0});
    const auto mirror = [](double x) { return 40 - x; };
    auto one = saved(1, *rec, 0, {{1, 0, false}, {3, 1, true}, {1, 0, false}}, mirror);
    const auto coding = lay_saved_coding(rec, {one});
    ASSERT_EQ(coding.sub_trials.size(), 1u);
    const auto& p = coding.sub_trials[0].characters[0]->strokes[1]->trajectory[0];
    EXPECT_EQ(p.x(), 30);
    EXPECT_EQ(p.t(), (*rec)[1].t); // not the three-decimal copy
    EXPECT_NE(p.dot.get(), &(*rec)[1]);
}

TEST(SavedCoding, MissingPartsAndForeignCoding)
{
    const auto rec = recording({0, 50, 50, 0, 50, 50, 0});
    const struct {
        const char* name;
        std::vector<CodedTrialPtr> subs;
        std::vector<std::pair<size_t, size_t>> placed;
        std::vector<std::int64_t> unmatched;
        bool covers;
    } cases[] = {
        // The first part skipped: sub-trial 2 is found after the samples it left.
        {"part 2 only", {saved(2, *rec, 4, {{2, 1, true}, {1, 0, false}})}, {{4, 7}}, {}, false},
        // The second part never saved.
        {"part 1 only", {saved(1, *rec, 0, {{1, 0, false}, {2, 1, true}, {1, 1, false}})}, {{0, 4}}, {}, false},
        // Other times: not this recording's coding.
        {"foreign",
         {[&] {
             auto t = saved(1, *rec, 0, {{1, 0, false}, {2, 1, true}});
             t->strokes[1]->trajectory[0].t += 1;
             return t;
         }()},
         {},
         {1},
         false},
        // Two sub-trials claiming the same samples: the second is unmatched.
        {"overlapping",
         {saved(1, *rec, 0, {{7, 1, true}}), saved(2, *rec, 0, {{3, 1, true}})},
         {{0, 7}},
         {2},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto coding = lay_saved_coding(rec, c.subs);
        std::vector<std::pair<size_t, size_t>> placed;
        for (const auto& s : coding.sub_trials)
            placed.emplace_back(s.begin, s.end);
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(coding.unmatched, c.unmatched);
        EXPECT_EQ(coding.covers(rec->size()), c.covers);
    }
}

TEST(SavedCoding, ASubTrialSavedEmptyIsOneCharacterOfSpaces)
{
    const auto rec = recording({0, 3, 0});
    const auto coding = lay_saved_coding(rec, {saved(1, *rec, 0, {{3, 0, false}})});
    ASSERT_EQ(coding.sub_trials.size(), 1u);
    EXPECT_EQ(shape(coding.sub_trials[0].characters), "1[-3]");
}

TEST(EditHistory, UndoRedoAndTheOldestStateAlwaysKept)
{
    EditHistory<int> h(3);
    EXPECT_FALSE(h.can_undo());
    for (int state = 0; state < 5; ++state)
        h.record(state); // 0 1 2 3 4 recorded, 5 current
    EXPECT_EQ(h.undo_depth(), 3u);
    int current = 5;
    current = h.undo(current);
    EXPECT_EQ(current, 4);
    current = h.undo(current);
    EXPECT_EQ(current, 3);
    current = h.undo(current);
    EXPECT_EQ(current, 0) << "the first state is kept when the middle ones go";
    EXPECT_FALSE(h.can_undo());
    current = h.redo(current);
    EXPECT_EQ(current, 3);
    // A new edit forgets what was undone.
    h.record(current);
    EXPECT_FALSE(h.can_redo());
}

TEST(EditHistory, CopiesAreIndependentAndCompareEqual)
{
    auto chars = build("[-0 +1,2 -3] [+4 -5]");
    chars[1]->extends = 1;
    const auto copy = copy_characters(chars);
    EXPECT_TRUE(same_characters(chars, copy));
    EXPECT_EQ(describe(copy), describe(chars));
    EXPECT_NE(copy[0].get(), chars[0].get());
    EXPECT_EQ(copy[0]->strokes[1]->trajectory[0].dot, chars[0]->strokes[1]->trajectory[0].dot);
    merge_characters(chars, chars[0]);
    EXPECT_FALSE(same_characters(chars, copy));
    EXPECT_EQ(describe(copy), "1[-0 +1,2 -3] 2^1[+4 -5]");
}
