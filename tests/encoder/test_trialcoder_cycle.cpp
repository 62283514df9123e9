/*
 * Runs CodeSingleTrial::encode on small made-up trials while scripted steps play the person at the
 * coding window, then checks what each window showed and what was saved to disk. A test queues its
 * steps in ScriptedCoder (windows, settings, splits) before it calls encode; when an edit makes
 * the cycle open a window again, that window takes the next step. encode answers with "next",
 * "prev" or "quit", while the coder keeps the titles and the trial and sub-trial numbers shown.
 * Steps wrapped by noting record the window before they act, so the effect of an edit appears in
 * the following entry.
 */
#include "codingfixtures.h"

#include "penvora/errors.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace codingfixtures;
using namespace penvora::testing;

namespace {

// Fixture for a whole coding run: scripted windows in front, a temporary folder behind. Members
// are destroyed in reverse order, so cycle goes before the coder and the folder it was built from;
// keep it declared last.
class Cycle : public CodingTest {
protected:
    TempDir tmp;
    ScriptedCoder coder;
    std::unique_ptr<CodeSingleTrial> cycle;

    void SetUp() override
    {
        CodingTest::SetUp();
        cycle = std::make_unique<CodeSingleTrial>(coder.prompt, tmp.path(), "lab/subj04/coded",
                                                  coder.cycle_runners(), coder.out);
    }
    std::vector<SavedRow> rows() { return saved_rows(tmp.path()); }

    // Split Trial after the first character.
    WindowStep split_after_first() { return steps({key("t"), click(character(0)), press_return()}); }
    // Records something about the window before the step acts.
    template <typename T, typename F>
    WindowStep noting(std::vector<T>& into, F what, WindowStep then)
    {
        // into is held by reference and must outlive the encode call that runs the step; what and
        // then are copied, because they are parameters that are gone by the time the window opens.
        // Recording comes first, since then may edit or close the window.
        return [&into, what, then](TrialEncodingWindow& w) {
            into.push_back(what(w));
            then(w);
        };
    }
};

// Three strokes far apart: three characters by default.
RawTrialPtr three_characters()
{
    // Each pair is the x range of one stroke. The gaps of 100 leave no overlap that could join
    // strokes, and the whole trial spans x 0 to 500.
    return raw_trial_of({{0, 100}, {200, 300}, {400, 500}});
}

const auto n_chars = [](const TrialEncodingWindow& w) { return w.characters.size(); };

} // namespace

TEST_F(Cycle, AnEmptyTrialIsSavedWithoutAWindow)
{
    // Two samples, whose third values are 0 and 3, leave nothing to code. encode then saves a row
    // with the code "empty" and no response, and marks the trial processed, without taking a step
    // from the script.
    auto trial = std::make_shared<RawTrial>(7, "3", "abc",
                                            std::vector<TrajectoryPoint>{{10, 10, 0, 0}, {20, 12, 3, 0.005}});
    EXPECT_EQ(cycle->encode(trial), "next");
    EXPECT_TRUE(coder.shown.empty());
    EXPECT_TRUE(trial->processed);
    EXPECT_EQ(rows(), (std::vector<SavedRow>{{7, 1, "empty", ""}}));
}

TEST_F(Cycle, DecisionsAreSavedAndTheTitleNamesTheFolder)
{
    const struct {
        const char* name;
        std::function<WindowStep(ScriptedPrompt&)> decide;
        SavedRow saved;
    } cases[] = {
        {"accepted", [](ScriptedPrompt& p) { return accept(p, "abc"); }, {7, 1, "OK", "abc"}},
        // Error decisions take the current response without asking for one.
        {"rejected", [](ScriptedPrompt&) { return reject("NoResponse"); }, {7, 1, "NoResponse", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        CodeSingleTrial into(coder.prompt, folder.path(), "lab/subj04/coded", coder.cycle_runners(), coder.out);
        coder.windows.push_back(c.decide(coder.prompt));
        auto trial = three_characters();
        EXPECT_EQ(into.encode(trial), "next");
        EXPECT_TRUE(trial->processed);
        EXPECT_EQ(saved_rows(folder.path()), std::vector<SavedRow>{c.saved});
    }
    EXPECT_EQ(coder.window_titles.front(),
              "[Saving to .../lab/subj04/coded]    Trial #7, target=abc (3 characters, 3 strokes)");

    // Without a folder name the bracketed part drops out of the title, but the four spaces before
    // "Trial" stay.
    CodeSingleTrial untitled(coder.prompt, tmp.path(), std::nullopt, coder.cycle_runners(), coder.out);
    coder.windows.push_back(quit(coder.prompt));
    EXPECT_EQ(untitled.encode(three_characters()), "quit");
    EXPECT_EQ(coder.window_titles.back(), "    Trial #7, target=abc (3 characters, 3 strokes)");
    EXPECT_TRUE(coder.all_steps_used());
}

TEST_F(Cycle, ATrialIsCodedWhenEveryPartIsAndASaveReplacesWhatItsSamplesHeld)
{
    auto trial = three_characters();
    // Split, the first part skipped: only sub-trial 2 is saved, and the trial
    // is not coded yet.
    coder.windows = {split_after_first(), key("k"), accept(coder.prompt, "bc")};
    EXPECT_EQ(cycle->encode(trial), "next");
    // One window for the whole trial, then one for each part: the split brings up part 1 under the
    // same number 1, and skipping that part brings up part 2.
    EXPECT_EQ(coder.shown, (std::vector<ScriptedCoder::Shown>{{7, 1}, {7, 1}, {7, 2}}));
    EXPECT_EQ(rows(), (std::vector<SavedRow>{{7, 2, "OK", "bc"}}));
    EXPECT_FALSE(trial->processed);

    // Opened again, only the missing part is shown, as part 1 of 2; sub-trial 2 stays.
    std::vector<size_t> counts;
    coder.windows = {noting(counts, n_chars, accept(coder.prompt, "a"))};
    EXPECT_EQ(cycle->encode(trial), "next");
    EXPECT_EQ(counts, std::vector<size_t>{1});
    EXPECT_EQ(coder.shown.back(), (ScriptedCoder::Shown{7, 1}));
    EXPECT_NE(coder.window_titles.back().indexOf("Trial #7"), -1);
    // Rows stand in the order of saving, not by number: part 1 was saved in the second run and
    // comes after part 2. With both parts saved the trial counts as processed.
    EXPECT_EQ(rows(), (std::vector<SavedRow>{{7, 2, "OK", "bc"}, {7, 1, "OK", "a"}}));
    EXPECT_TRUE(trial->processed);

    // Coded as one part from its default segmentation (one undo away from
    // the saved coding shown): the old sub-trial 2 goes, with its file.
    coder.windows = {steps({key("u"), accept(coder.prompt, "abc")})};
    cycle->encode(trial);
    // The whole trial covers the samples of both old parts, so its one row replaces the rows 7/1
    // and 7/2.
    EXPECT_EQ(rows(), (std::vector<SavedRow>{{7, 1, "OK", "abc"}}));
    // The file of a part carries its number after the trial's, here 7_2; a trial coded whole has
    // none, as in trajectory_trial_7_target_3.csv.
    EXPECT_EQ(folder_contents(tmp.path()).count("trajectory_trial_7_2_target_3.csv"), 0u);
    EXPECT_TRUE(coder.all_steps_used());
}

TEST_F(Cycle, ResetDeletesTheSavedCodingAtOnce)
{
    auto trial = three_characters();
    coder.windows = {accept(coder.prompt, "abc")};
    cycle->encode(trial);
    ASSERT_EQ(rows().size(), 1u);

    // Reset, then quit: the coding is gone all the same.
    coder.windows = {reset(coder.prompt), quit(coder.prompt)};
    // The quit comes from the window opened after the reset. It saves nothing and restores
    // nothing, so row, file and processed mark must all have gone with the reset.
    EXPECT_EQ(cycle->encode(trial), "quit");
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(trial->processed);
    EXPECT_EQ(folder_contents(tmp.path()).count("trajectory_trial_7_target_3.csv"), 0u);
}

TEST_F(Cycle, ChangedSettingsSegmentTheTrialAgainAndDropItsEdits)
{
    // The first two strokes overlap by half: one character at 33 %, two at 60 %.
    auto trial = raw_trial_of({{0, 100}, {50, 150}, {400, 500}});
    std::vector<size_t> counts;
    coder.windows = {noting(counts, n_chars, split_after_first()), noting(counts, n_chars, key("e")),
                     noting(counts, n_chars, accept(coder.prompt, "abc"))};
    // Answers the settings dialog that key "e" opens. The field takes a percentage, while
    // app_config keeps the fraction 0.6.
    coder.settings = {settings_with(QStringLiteral("60"))};
    EXPECT_EQ(cycle->encode(trial), "next");
    // Split into two parts, then re-segmented whole as sub-trial 1.
    EXPECT_EQ(counts, (std::vector<size_t>{2, 1, 3}));
    // The third window is sub-trial 1 again, not part 2: the new segmentation replaces the parts
    // that the split had queued.
    EXPECT_EQ(coder.shown, (std::vector<ScriptedCoder::Shown>{{7, 1}, {7, 1}, {7, 1}}));
    EXPECT_DOUBLE_EQ(app_config.max_within_char_overlap, 0.6);
    EXPECT_EQ(rows(), (std::vector<SavedRow>{{7, 1, "OK", "abc"}}));
}

TEST_F(Cycle, SettingsWithoutANewOverlapKeepTheEditsAndANewOneCanBeUndone)
{
    auto trial = raw_trial_of({{0, 100}, {50, 150}, {400, 500}});
    const struct {
        const char* name;
        std::function<int(SettingsDialog&)> answer;
        // Characters shown: the first part of the split trial, after the
        // settings, after an undo (the trial before the split: two characters).
        std::vector<size_t> counts;
    } cases[] = {
        {"cancelled", [](SettingsDialog& d) { return d.btn_cancel->click(), d.result(); }, {1, 1, 2}},
        {"the same overlap", settings_ok(), {1, 1, 2}},
        // A new overlap segments the whole trial again; undo brings the split back.
        {"a new overlap", settings_with(QStringLiteral("60")), {1, 3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the global settings back to their defaults, so that each case begins with the
        // default overlap whatever ran before it.
        app_config = AppConfig{};
        ScriptedCoder coder;
        TempDir folder;
        CodeSingleTrial cycle(coder.prompt, folder.path(), std::nullopt, coder.cycle_runners(), coder.out);
        std::vector<size_t> counts;
        coder.windows = {split_after_first(), noting(counts, n_chars, key("e")),
                         noting(counts, n_chars, [&](TrialEncodingWindow& w) {
                             // Undo works inside the open window, so the count after it can be
                             // taken here, before quitting closes the window. It is the third
                             // number of the case.
                             key("u")(w);
                             counts.push_back(w.characters.size());
                             quit(coder.prompt)(w);
                         })};
        coder.settings = {c.answer};
        EXPECT_EQ(cycle.encode(trial), "quit");
        EXPECT_TRUE(coder.all_steps_used());
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(Cycle, MirroringThenResettingGivesTheDefaultSegmentationBack)
{
    std::vector<double> first_x;
    // The first point of the first stroke lies at x 0, so mirroring the trial within its range of
    // 0 to 500 moves it to 500.
    const auto x_of_first_point = [](const TrialEncodingWindow& w) {
        return w.characters.front()->on_paper_dots().front().x();
    };
    coder.windows = {noting(first_x, x_of_first_point, key("h")), noting(first_x, x_of_first_point, reset(coder.prompt)),
                     noting(first_x, x_of_first_point, quit(coder.prompt))};
    EXPECT_EQ(cycle->encode(three_characters()), "quit");
    EXPECT_EQ(first_x, (std::vector<double>{0, 500, 0}));
}

TEST_F(Cycle, AResponseTypedWithUpdateStaysOnlyWhileTheTrialIsUnchanged)
{
    std::vector<std::string> responses;
    const auto response = [](const TrialEncodingWindow& w) { return w.user_response; };
    coder.prompt.answer_text(QStringLiteral("abc"));
    coder.windows = {
        noting(responses, response, [](TrialEncodingWindow& w) { w.button("enter_response")->click(); }),
        // Merging gives "continue": the response stays.
        noting(responses, response, steps({key("m"), click(character(0)), press_return()})),
        // Mirroring gives "replace_trial": it is dropped.
        noting(responses, response, key("v")),
        noting(responses, response, quit(coder.prompt)),
    };
    cycle->encode(three_characters());
    // The entries are what each window opened with: nothing at first, "abc" after the typing and
    // again after the merge, then empty after the mirroring.
    EXPECT_EQ(responses, (std::vector<std::string>{"", "abc", "abc", ""}));
}

TEST_F(Cycle, AResultNoWindowGivesIsABug)
{
    // Sets the result by hand and closes the window, which hands the cycle a value that none of
    // its branches handles.
    coder.windows = {[](TrialEncodingWindow& w) {
        w.result = "sideways";
        w.close();
    }};
    // Caught here rather than with EXPECT_THROW, since the message has to name the unexpected
    // result. If encode returns, ADD_FAILURE keeps the test from passing unnoticed.
    try {
        cycle->encode(three_characters());
        ADD_FAILURE() << "no error";
    } catch (const penvora::ProgramError& e) {
        EXPECT_STREQ(e.what(), "Bug: unknown rc (sideways)");
    }
}

TEST_F(Cycle, SplittingAStrokeOfTenPointsAtTheFifth)
{
    auto trial = raw_trial_of({{0, 90}}, 10);
    std::vector<std::vector<size_t>> stroke_sizes;
    // Flattens the strokes of all characters into one list of point counts, so the result does not
    // say which character a half went to; the saved trial is checked for that below.
    const auto sizes = [](const TrialEncodingWindow& w) {
        std::vector<size_t> out;
        for (const auto& c : w.characters)
            for (const auto& s : c->on_paper_strokes())
                out.push_back(s->size());
        return out;
    };
    coder.windows = {noting(stroke_sizes, sizes, steps({key("s"), click(stroke(0)), press_return()})),
                     noting(stroke_sizes, sizes, accept(coder.prompt, "ab"))};
    coder.splits = {[](SplitStrokeDialog& d) -> int {
        EXPECT_EQ(d.windowTitle(), "Split a stroke into two strokes");
        EXPECT_EQ(d.instruction_label->text(),
                  "Choose a dot on which the stroke will be split. ENTER=confirm, ESC=abort");
        EXPECT_TRUE(d.instruction_label->styleSheet().contains("red"));
        EXPECT_EQ(d.btn_confirm->text(), "Confirm");
        EXPECT_EQ(d.btn_cancel->text(), "Cancel");
        EXPECT_EQ(d.graphics_view->minimumSize(), d.graphics_view->maximumSize());
        // Makes the choice first and then looks at the dialog it leaves: index 4 is the fifth of
        // ten points. The result is kept and returned at the end as the dialog's answer.
        const int result = split_at_point(4)(d);
        // A missing selection is null, so the function leaves before reading its time; an ASSERT
        // cannot be used in a function that returns a value.
        if (!d.selected) {
            ADD_FAILURE() << "nothing selected";
            return result;
        }
        const double t5 = d.selected->t();
        for (const auto& p : d.dots) {
            const QColor fill = p.graphics_item->brush().color();
            // Green marks the half up to and including the chosen dot, by time and not by position
            // in d.dots, whose order follows the greys. The outline keeps the dot's grey, so the
            // pressure stays visible after the selection.
            EXPECT_EQ(fill, p.t() <= t5 ? QColor("#00FF00") : QColor(QString::fromStdString(p.color))) << p.t();
            EXPECT_EQ(p.graphics_item->pen().color(), QColor(QString::fromStdString(p.color))) << "outline";
        }
        return result;
    }};
    EXPECT_EQ(cycle->encode(trial), "next");
    // The chosen point ends the first half: points 0 to 4 make one stroke, 5 to 9 the other.
    EXPECT_EQ(stroke_sizes, (std::vector<std::vector<size_t>>{{10}, {5, 5}}));
    const auto coded = load_coded(tmp.path()).trials();
    ASSERT_EQ(coded.size(), 1u);
    EXPECT_EQ(coded[0]->characters.size(), 2u);
    EXPECT_EQ(coded[0]->response, "ab");
}

TEST_F(Cycle, TheSplitDialogReturnsThePointOnlyWhenConfirmed)
{
    const auto trial = raw_trial_of({{0, 90}}, 10);
    // Takes the characters of the queue's first entry straight from the cycle, so the dialog can
    // be tried without a window. stroke refers into what chars holds, so chars has to stay in
    // scope as long as the dialog uses it.
    const auto chars = cycle->_init_trial_queue(trial).front();
    const UiStroke& stroke = *chars.front()->on_paper_strokes().front();
    // A click on the stroke's n-th point, wherever its grey put it.
    const auto click_point = [&stroke](SplitStrokeDialog& d, size_t n) {
        for (const auto& p : d.dots)
            if (p.dot.same_sample(stroke.trajectory[n]))
                QTest::mouseClick(d.graphics_view->viewport(), Qt::LeftButton, {},
                                  QPoint(static_cast<int>(*p.screen_x), static_cast<int>(*p.screen_y)));
    };
    const struct {
        const char* name;
        std::vector<size_t> clicks;
        std::function<void(SplitStrokeDialog&)> end;
        std::optional<size_t> chosen;
    } cases[] = {
        {"a later click replaces the selection", {2, 6}, [](SplitStrokeDialog& d) { QTest::keyClick(&d, Qt::Key_Enter); }, 6},
        {"Confirm", {3}, [](SplitStrokeDialog& d) { d.btn_confirm->click(); }, 3},
        {"Escape", {3}, [](SplitStrokeDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, std::nullopt},
        {"Cancel", {3}, [](SplitStrokeDialog& d) { d.btn_cancel->click(); }, std::nullopt},
        {"nothing selected", {}, [](SplitStrokeDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SplitStrokeDialog dialog;
        // The function passed in takes the place of the dialog's own event loop: it clicks, ends
        // the dialog and hands back its result. run turns an acceptance with a selection into a
        // point, and the other endings tried here into nullopt.
        const auto chosen = dialog.run(stroke, 25, 25, 6, [&](SplitStrokeDialog& d) {
            for (size_t n : c.clicks)
                click_point(d, n);
            c.end(d);
            return d.result();
        });
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            EXPECT_TRUE(chosen->same_sample(stroke.trajectory[*c.chosen]));
        }
    }
}

namespace {

// The characters a window shows, with the position of each stroke's first
// point (mirroring moves points, not times).
// "1[-2 +5] 2^1[+5@300 -1]": per character its number, what it extends,
// and its strokes: above (-) or on (+) the paper, the number of points, the
// first point's x.
std::string shown_characters(const TrialEncodingWindow& w)
{
    // Character 2 extending 1, with one stroke of five points on the paper from x 300, comes out
    // as "2^1[ +5@300 ] ". The sub-trial number at the end keeps two parts apart even if their
    // characters read alike.
    std::ostringstream out;
    for (const auto& c : w.characters) {
        out << c->char_num;
        if (c->extends)
            out << '^' << *c->extends;
        out << '[';
        for (const auto& s : c->strokes) {
            out << (s->on_paper ? " +" : " -") << s->size();
            // An empty stroke has no first point to read, so it shows its size 0 alone.
            if (!s->empty())
                out << '@' << s->trajectory.front().x();
        }
        out << " ] ";
    }
    out << "sub-trial " << w.sub_trial_num;
    return out.str();
}

// Every control inside the window and the window with its frame inside the screen.
void expect_fits(const QWidget& w, const QRect& screen)
{
    EXPECT_LE(w.width() + kFrameAllowanceWidth, screen.width()) << w.windowTitle().toStdString();
    EXPECT_LE(w.height() + kFrameAllowanceHeight, screen.height()) << w.windowTitle().toStdString();
    std::vector<const QWidget*> controls;
    for (const auto* b : w.findChildren<QPushButton*>())
        controls.push_back(b);
    for (const auto* b : w.findChildren<QComboBox*>())
        controls.push_back(b);
    // With no controls found, the loop below would check nothing and pass.
    ASSERT_FALSE(controls.empty());
    for (const QWidget* c : controls) {
        // A control's own position is relative to its parent, which may be a nested widget, so it
        // is mapped to the window before comparing.
        const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
        EXPECT_TRUE(w.rect().contains(r)) << c->objectName().toStdString() << " at " << r.x() << "," << r.y();
    }
}

} // namespace

TEST_F(Cycle, UndoAndRedoWalkThroughAChainOfEveryEdit)
{
    // The first two strokes overlap by half: one character of two strokes.
    auto trial = raw_trial_of({{0, 100}, {50, 150}, {400, 500}, {600, 700}});
    // Each entry is taken as a window opens, so edits[0] is the default segmentation and edits[n]
    // the state after n edits; the last window adds the eighth.
    std::vector<std::string> edits;
    const auto state = [](const TrialEncodingWindow& w) { return shown_characters(w); };
    coder.windows = {
        noting(edits, state, steps({key("c"), click(stroke(0)), press_return()})),                  // split a character
        noting(edits, state, steps({key("m"), click(character(1)), press_return()})),               // merge 2 and 3
        noting(edits, state, steps({key("x"), click(character(0)), click(character(2)), press_return()})), // 3 extends 1
        noting(edits, state, steps({key("d"), click(stroke(1)), press_return()})),                  // delete a stroke
        noting(edits, state, steps({key("s"), click(stroke(0)), press_return()})),                  // split a stroke
        noting(edits, state, key("h")),                                                             // mirror
        noting(edits, state, split_after_first()),                                                  // split the trial
    };
    coder.splits = {split_at_point(2)};
    // Undo and redo all of it in the last window, which shows each state at once.
    std::vector<std::string> undone, redone;
    std::vector<bool> can_undo, can_redo;
    // Works on the window of the split's first part, which still holds the history of the edits
    // made in the seven windows before it.
    coder.windows.push_back([&](TrialEncodingWindow& w) {
        edits.push_back(state(w));
        // Seven edits take seven undos. The fourth uses Ctrl+Z, to show that the shortcut moves
        // along the same history as the key "u"; redo does the same with Ctrl+Shift+Z.
        for (int i = 0; i < 7; ++i) {
            (i == 3 ? key_combo(Qt::Key_Z, Qt::ControlModifier) : key("u"))(w);
            undone.push_back(state(w));
        }
        can_undo.push_back(w.button("undo")->isEnabled());
        can_redo.push_back(w.button("redo")->isEnabled());
        key("u")(w); // nothing before the default segmentation
        EXPECT_EQ(state(w), undone.back());
        for (int i = 0; i < 7; ++i) {
            (i == 3 ? key_combo(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier) : key("y"))(w);
            redone.push_back(state(w));
        }
        can_undo.push_back(w.button("undo")->isEnabled());
        can_redo.push_back(w.button("redo")->isEnabled());
        EXPECT_EQ(w.notice_label->text(), "Edit redone");
        EXPECT_FALSE(w.is_closed());
        quit(coder.prompt)(w);
    });
    EXPECT_EQ(cycle->encode(trial), "quit");
    ASSERT_TRUE(coder.all_steps_used());
    ASSERT_EQ(edits.size(), 8u);
    ASSERT_EQ(undone.size(), 7u);
    ASSERT_EQ(redone.size(), 7u);

    // Each edit changed what is shown; undoing goes back through every state
    // to the default segmentation, redoing forward again to the last.
    for (size_t i = 1; i < edits.size(); ++i)
        EXPECT_NE(edits[i], edits[i - 1]) << "edit " << i;
    for (size_t i = 0; i < 7; ++i) {
        // Undo runs backwards: undone[0] is edits[6] and undone[6] is edits[0]. Redo runs from
        // edits[1] to edits[7].
        EXPECT_EQ(undone[i], edits[6 - i]) << "undo " << i + 1;
        EXPECT_EQ(redone[i], edits[i + 1]) << "redo " << i + 1;
    }
    EXPECT_EQ(can_undo, (std::vector<bool>{false, true}));
    EXPECT_EQ(can_redo, (std::vector<bool>{true, false}));
    // The split trial shows its first part; quitting then drops unsaved edits, and says so.
    EXPECT_EQ(coder.prompt.calls_of(PromptCall::Kind::Question).back().text,
              "Are you sure you want to quit PEncoder?\nThe edits of this trial are not saved and will be lost.");
    EXPECT_TRUE(rows().empty());
}

TEST_F(Cycle, AHeldKeyCodesOneTrialAtMost)
{
    // With the response optional, "a" alone is enough to accept, and the row is saved with an
    // empty response.
    app_config.response_mandatory = ResponseMandatory::Optional;
    coder.hurried = true;
    auto first = raw_trial_of({{0, 100}, {200, 300}}, 5, 7);
    auto second = raw_trial_of({{0, 100}, {200, 300}}, 5, 8);
    std::vector<QString> notices;
    coder.windows = {
        [this](TrialEncodingWindow& w) {
            // Key presses count only once the window has settled, so the clock is moved on by hand
            // before the first one.
            coder.clock.advance_ticks(KeyGuard::kSettleTicks);
            held_key("a", 40)(w); // the first press accepts; the window closes
        },
        [&](TrialEncodingWindow& w) {
            notices.push_back(w.notice_label->text());
            // The same key still held, repeating into the next window, then
            // pressed again at once: nothing.
            held_key("a", 40)(w);
            key("k")(w);
            EXPECT_FALSE(w.is_closed());
            coder.clock.advance_ticks(KeyGuard::kSettleTicks);
            quit(coder.prompt)(w);
        },
    };
    EXPECT_EQ(cycle->encode(first), "next");
    EXPECT_EQ(cycle->encode(second), "quit");
    EXPECT_EQ(rows(), (std::vector<SavedRow>{{7, 1, "OK", ""}}));
    // The next window says what the decision saved.
    EXPECT_EQ(notices, std::vector<QString>{"Trial 7 saved as OK"});
}

TEST_F(Cycle, WindowsAndTheSplitDialogFitTheScreen)
{
    // Twelve strokes 100 wide, starting 1,000 apart, reach from x 0 to 11,100, which makes the
    // width the limit.
    std::vector<std::pair<double, double>> wide;
    for (int i = 0; i < 12; ++i)
        wide.emplace_back(i * 1000, i * 1000 + 100);
    const struct {
        const char* name;
        RawTrialPtr trial;
    } trials[] = {
        {"wide", raw_trial_of(wide)},
        // One stroke 10 units wide and 2,000 high.
        {"tall", raw_trial_of({{0, 10}}, 200)},
        {"one character", raw_trial_of({{0, 100}})},
    };
    for (const QRect screen : {QRect(0, 0, 1600, 1000), QRect(0, 0, 1366, 768)}) {
        for (const auto& t : trials) {
            SCOPED_TRACE(std::string(t.name) + " on " + std::to_string(screen.width()));
            ScriptedCoder fitting;
            fitting.screen = screen;
            CodeSingleTrial c(fitting.prompt, tmp.path(), "lab/subj04/coded", fitting.cycle_runners(), fitting.out);
            QSize view;
            // The view's size is copied out while the window is open, for the check after encode.
            // The split comes last, because it ends this window; after the aborted dialog the
            // trial opens again for the quit.
            fitting.windows = {[&](TrialEncodingWindow& w) {
                                   expect_fits(w, screen);
                                   view = w.graphics_view->size();
                                   steps({key("s"), click(stroke(0)), press_return()})(w);
                               },
                               quit(fitting.prompt)};
            fitting.splits = {[&](SplitStrokeDialog& d) {
                expect_fits(d, screen);
                QTest::keyClick(&d, Qt::Key_Escape);
                return d.result();
            }};
            EXPECT_EQ(c.encode(t.trial), "quit");
            EXPECT_TRUE(fitting.all_steps_used());
            // The drawing area takes what the controls leave in the trial's limiting direction.
            const bool wide_trial = std::string(t.name) != "tall";
            // Over half the screen: on 1366 by 768 more than 683 wide for the wide and
            // one-character trials, more than 384 high for the tall one.
            EXPECT_GT(wide_trial ? view.width() : view.height(),
                      (wide_trial ? screen.width() : screen.height()) / 2);
        }
    }
}

TEST_F(Cycle, ACodedTrialOpensAsSaved)
{
    // Trial 7 coded with characters 2 and 3 joined, mirrored, response "ab".
    auto trial = three_characters();
    app_config.response_mandatory = ResponseMandatory::Optional;
    coder.prompt.answer_text(QStringLiteral("ab"));
    // Mirroring comes before the response is typed, because it would drop a response already
    // there. Clicks count from 0, so character(1) and character(2) are characters 2 and 3.
    coder.windows = {key("h"), steps({key("x"), click(character(1)), click(character(2)), press_return()}),
                     [](TrialEncodingWindow& w) { w.button("enter_response")->click(); }, key("a")};
    ASSERT_EQ(cycle->encode(trial), "next");
    std::string console; // the loader counts joined characters apart: a mismatch line
    const auto coded = load_coded(tmp.path(), &console).trials();
    ASSERT_EQ(coded.size(), 1u);
    ASSERT_EQ(coded[0]->response, "ab");

    // Opened again: the saved coding with its join, its mirroring, its code in
    // the title; the default segmentation one undo away.
    std::vector<std::string> shown;
    std::vector<QString> titles, responses;
    // Like noting, but takes three values at once. then is copied because, as a parameter of note,
    // it is gone when the window runs the step.
    const auto note = [&](WindowStep then) {
        return [&, then](TrialEncodingWindow& w) {
            shown.push_back(shown_characters(w));
            titles.push_back(w.windowTitle());
            responses.push_back(w.response_field->text());
            then(w);
        };
    };
    // All three notes happen in one window: as opened, after undo, and after redo. The redo brings
    // the saved coding back, so "p" leaves for the previous trial without a question.
    coder.windows = {steps({note(key("u")), note(key("y")), note(key("p"))})};
    EXPECT_EQ(cycle->encode(trial), "prev");
    EXPECT_TRUE(coder.all_steps_used()) << "nothing was edited: leaving asks nothing";
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(titles[0].endsWith("    [coded as OK]")) << titles[0].toStdString();
    EXPECT_FALSE(titles[1].contains("[coded")) << titles[1].toStdString();
    EXPECT_EQ(titles[2], titles[0]);
    EXPECT_EQ(responses, (std::vector<QString>{"ab", "", "ab"}));
    EXPECT_EQ(shown[2], shown[0]);
    EXPECT_NE(shown[1], shown[0]);
    EXPECT_NE(shown[0].find("3^2["), std::string::npos) << shown[0];
    EXPECT_EQ(shown[1].find("^"), std::string::npos) << "the default segmentation has no joins";
    EXPECT_TRUE(trial->processed);
}
