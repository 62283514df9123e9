// Moving between targets: next, previous, goto, the end of the list in both
// completion modes, cycling, and the two menu entries.

#include "support/recorderwindowtest.h"
#include "support/tempdir.h"

#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace penvora;
using namespace penvora::recorder;
using penvora::testing::PromptCall;
using penvora::testing::RecorderWindowTest;

namespace {

const QString kEndOfFile = QStringLiteral(
    "Reached the end of the targets file.\nClick \"exit\" to finish, or go back using the \"prev\" or \"goto\" buttons");
const QString kAllOk =
    QStringLiteral("All the targets has been marked as OK. For target navigation, use \"goto\"");

// State runs through the inherited harness: tests press buttons and feed pen samples through `h`,
// then read the window's own fields through `w()`. Dialogs land in `h.prompt`, so message counts
// are running totals within a test.
class Navigation : public RecorderWindowTest {
protected:
    // Hides the base `start`, so the qualified name is needed to reach it. Only the targets and
    // the cycling choice vary between tests; the other session options stay fixed.
    void start(const std::string& csv, bool cyclic = true)
    {
        RecorderWindowTest::start(csv, {std::nullopt, cyclic, std::nullopt, true});
    }
    // Five targets, ids 10 to 14.
    void start_five(bool cyclic = true)
    {
        start("target_id,target\n10,a\n11,b\n12,c\n13,d\n14,e\n", cyclic);
    }
    // Records a trial on the current target and marks it.
    void record(const char* code)
    {
        // A single hover sample is enough to open a trial, which the marking below then closes.
        // The place depends on the index: target 3 is sampled at x = 130.
        h.hover({QPoint(100 + 10 * w().curr_target_index, 100)});
        // Compared as a QString because `==` on two `const char*` would compare addresses. Any
        // code but "OK" goes through the error button and so must be a known error type.
        if (QString(code) == "OK")
            h.click_ok();
        else
            h.click_error(QString::fromLatin1(code));
    }
    QString shown() { return h.w().target_textedit->toPlainText(); }
    QString shown_id() { return h.w().targetnum_textedit_value->toPlainText(); }
    // Plain information messages arrive as a different prompt kind on Windows, so tests ask here
    // instead of naming a kind.
    std::vector<PromptCall> infos() const
    {
        return h.prompt.calls_of(is_windows() ? PromptCall::Kind::About : PromptCall::Kind::Plain);
    }
};

} // namespace

TEST_F(Navigation, NextAndPreviousStepThroughTheList)
{
    start_five();
    EXPECT_EQ(w().curr_target_index, 0);
    EXPECT_EQ(shown(), "a");
    EXPECT_EQ(shown_id(), "10");
    EXPECT_EQ(w().target_textedit->alignment(), Qt::AlignCenter);
    EXPECT_EQ(w().combobox_targets->itemText(2), "12-c");

    // Cycling was chosen for this session, yet stepping back from index 0 neither wraps to 14 nor
    // shows a message: wrapping starts only after the end has been passed.
    h.previous();
    EXPECT_EQ(w().curr_target_index, 0) << "nothing before the first";
    EXPECT_TRUE(infos().empty());
    h.next();
    h.next();
    EXPECT_EQ(shown(), "c");
    h.previous();
    EXPECT_EQ(shown(), "b");
    EXPECT_EQ(shown_id(), "11");
    // Moving without writing saves nothing: the index keeps the header the
    // session started with.
    EXPECT_EQ(read_file(join_path(folder, "trials.csv")),
              "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n");
    // Holds byte for byte only while no trial has been coded; once one is, the file is rewritten
    // without the finished targets.
    EXPECT_EQ(read_file(join_path(folder, "remaining_targets.csv")), read_file(dir.file("targets.csv")));
}

TEST_F(Navigation, TheEndOfTheListWithEitherCompletionChoice)
{
    // "Any trial that was presented and coded": the end is the end.
    start_five(false);
    // Four steps lead from index 0 to 4, the last target. The step after the recording is the one
    // that passes the end.
    for (int i = 0; i < 4; ++i)
        h.next();
    record("Motor");
    h.next();
    ASSERT_EQ(infos().size(), 1U);
    EXPECT_EQ(infos()[0].title, "End of targets");
    EXPECT_EQ(infos()[0].text, kEndOfFile);
    EXPECT_EQ(shown(), "*End of targets*");
    EXPECT_EQ(shown_id(), "");
    EXPECT_EQ(w().curr_target_index, 4);
    // Targets 10 to 13 were never recorded, but without cycling that does not send the session
    // back to them.
    EXPECT_FALSE(w().skip_ok_targets);
    // The target stays current: the pen starts a new trial of it.
    h.hover({QPoint(500, 500)});
    EXPECT_TRUE(w().trial_started);
    // Trial 1 was the "Motor" one, so this is number 2. The id comes from the index, which is
    // still 4, not from the id box, which is blank.
    EXPECT_EQ(w().current_active_trajectory->filename, "trajectory_trial_2_target_14.csv");
}

TEST_F(Navigation, CyclingVisitsTheTargetsNotYetOk)
{
    // "Only trials that were coded as 'OK'.": past the end, cycling from the start.
    start_five(true);
    record("OK"); // a
    h.next();
    record("Motor"); // b
    h.next();
    h.next(); // c never recorded
    record("OK"); // d
    h.next();
    record("OK"); // e
    // Now a, d and e are OK, b is an error and c has no code. From index 4 the search restarts at
    // 0, skips a and stops at b.
    h.next();
    EXPECT_TRUE(w().skip_ok_targets);
    EXPECT_EQ(shown(), "b") << "the first not OK from the start of the list";
    EXPECT_TRUE(infos().empty());
    h.next();
    EXPECT_EQ(shown(), "c");
    h.next();
    EXPECT_EQ(shown(), "b");
    // Backward from b the search passes a, e and d, all OK, before it reaches c.
    h.previous();
    EXPECT_EQ(shown(), "c") << "backward, wrapping";

    record("OK");
    h.next();
    EXPECT_EQ(shown(), "b");
    record("OK");
    h.next();
    ASSERT_EQ(infos().size(), 1U);
    EXPECT_EQ(infos()[0].title, "End of targets");
    EXPECT_EQ(infos()[0].text, kAllOk);
    EXPECT_EQ(shown(), "All targets marked OK");
    EXPECT_EQ(shown_id(), "");
    // The text box no longer shows a target, but the index stays on b, the last one recorded.
    EXPECT_EQ(w().curr_target_index, 1);
    // With nothing left to find, stepping back repeats the message and leaves the index alone.
    h.previous();
    EXPECT_EQ(infos().size(), 2U);
    EXPECT_EQ(w().curr_target_index, 1);
}

TEST_F(Navigation, VisitingOrderOfTheTargetsNotOk)
{
    start_five();
    h.prompt.clear();
    // With the current target at 2, forward visits 3, 4, 0, 1, 2 and backward
    // 1, 0, 4, 3, 2: each row leaves one target not "OK".
    const struct {
        int not_ok;
        bool backwards;
        int expected;
    } cases[] = {{3, false, 3}, {0, false, 0}, {2, false, 2}, {1, true, 1}, {4, true, 4}, {2, true, 2}};
    for (const auto& c : cases) {
        // Every pass rebuilds the whole list, since the pass before left one target open. The
        // index is also put back to 2, because the search moves it.
        for (auto& target : w().targets)
            target.rc_code = "OK";
        // Both ways of being not OK are covered: target 0 gets "noValue", the others an empty
        // code.
        w().targets[static_cast<std::size_t>(c.not_ok)].rc_code = c.not_ok == 0 ? "noValue" : "";
        w().curr_target_index = 2;
        w().read_next_error_target(c.backwards);
        EXPECT_EQ(w().curr_target_index, c.expected) << c.not_ok << (c.backwards ? " backward" : " forward");
    }
    EXPECT_TRUE(infos().empty());
}

TEST_F(Navigation, GotoTakesTheIdBeforeTheFirstDash)
{
    // Goto entries read id, dash, text. Two rows share the id 12, and "7-b" holds a dash itself,
    // so its entry "7-b-x-y" is cut to "7".
    start("target_id,target\n11,tree\n12,house\n12,again\n7-b,x-y\n13,sun\n");
    record("OK");
    h.next();
    record("OK"); // 12 house
    h.next();
    w().skip_ok_targets = true; // also while cycling, and also to an OK target
    h.go_to(1);
    EXPECT_EQ(w().curr_target_index, 1);
    EXPECT_EQ(shown(), "house");
    h.go_to(2); // 12-again: the first target whose id is 12
    EXPECT_EQ(w().curr_target_index, 1);
    h.go_to(3); // "7" names no target: the entry's own place
    EXPECT_EQ(w().curr_target_index, 3);
    EXPECT_EQ(shown(), "x-y");
    // Only the lookup cuts the id; the id box shows it whole.
    EXPECT_EQ(shown_id(), "7-b");
}

TEST_F(Navigation, EmptyTargetsFileLeavesTheSessionIdle)
{
    const std::string targets = dir.write("targets.csv", "target_id,target\n");
    // Answers are used up in the order queued, so the targets file must come before the session
    // folder.
    h.prompt.answer_path(QString::fromStdString(targets));
    h.prompt.answer_path(QString::fromStdString(folder));
    w().start_ssn_btn->click();
    ASSERT_TRUE(w().session_started);
    ASSERT_EQ(infos().size(), 2U);
    EXPECT_EQ(infos()[1].title, "End of targets");
    EXPECT_EQ(infos()[1].text, kEndOfFile);
    // -1 stands for no current target. It must survive next and previous, and the pen cannot open
    // a trial while it holds.
    EXPECT_EQ(w().curr_target_index, -1);
    h.hover({QPoint(100, 100)});
    EXPECT_FALSE(w().trial_started);
    h.next();
    h.previous();
    EXPECT_EQ(w().curr_target_index, -1);
    h.end_session();
    EXPECT_EQ(read_file(join_path(folder, "trials.csv")),
              "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n");
}

TEST_F(Navigation, AddingErrorTypes)
{
    start_five();
    const int before = w().combobox_errortype->count();
    // One answer per trigger: the first is trimmed and added, the blank one and the missing one
    // add nothing. All three still open the dialog.
    h.prompt.answer_text(QStringLiteral("  Mirror letter  "));
    h.prompt.answer_text(QStringLiteral("   "));
    h.prompt.answer_text(std::nullopt);
    for (int i = 0; i < 3; ++i)
        w().actionAddError->trigger();
    ASSERT_EQ(w().combobox_errortype->count(), before + 1);
    EXPECT_EQ(w().combobox_errortype->itemText(before), "Mirror letter");
    const auto asked = h.prompt.calls_of(PromptCall::Kind::Text);
    ASSERT_EQ(asked.size(), 3U);
    EXPECT_EQ(asked[0].title, "Insert new error type");
    EXPECT_EQ(asked[0].text, "Type the new error and press OK \nThe new error will be added to the list");
}

TEST_F(Navigation, OnlineHelpLinksToTheHelpPage)
{
    // Must be set before the trigger, as the link is built from it. No session is started, so the
    // help box is the only prompt recorded.
    w().help_page_url = QStringLiteral("file:///usr/share/doc/penvora/README.md");
    w().actionOnline_help->trigger();
    ASSERT_EQ(h.prompt.calls().size(), 1U);
    EXPECT_EQ(h.prompt.calls()[0].title, "Online help");
    EXPECT_EQ(h.prompt.calls()[0].text, "<a href=\"file:///usr/share/doc/penvora/README.md\">Press here to visit "
                                        "Penvora Recorder website</a>");
}
