// The ordinary mishaps of a long study, driven through the recorder window as
// an experimenter would: repeated target texts, quitting and continuing, reset
// then play, an old session's folder chosen for a new session, taps, and the
// session record that carries rotation, error types and the session's clock
// across a restart. None of them may lose or mix a participant's data.

#include "support/recorderharness.h"
#include "support/tempdir.h"

#include "recorder/dataio/results.h"
#include "recorder/dataio/sessionrecord.h"

#include "penvora/commonio.h"
#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace penvora;
using namespace penvora::recorder;
using penvora::testing::ConfigScript;
using penvora::testing::PromptCall;
using penvora::testing::RecorderHarness;
using penvora::testing::TempDir;
using Kind = penvora::testing::PromptCall::Kind;

namespace {

// Must match the recorder's header to the letter: one test compares a whole new index with it, and
// others put it above rows written by hand.
const char* const kTrialsHeader =
    "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n";

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Every file of a folder with its content.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    // The map is keyed by file name, so comparing two snapshots reveals an added, a removed and a
    // changed file alike.
    std::map<std::string, std::string> files;
    for (const std::string& name : list_directory(folder))
        files[name] = read_file(join_path(folder, name));
    return files;
}

// One line of trials.csv, reduced to the columns the tests look at. Values stay text, so "1.050"
// is compared with its trailing zero.
struct Row {
    std::string trial_id, target_id, target, rc, time_in_session, traj_file_name;
};

// Columns are found by name, so their order in the file does not matter here. Rows keep the file's
// order, which the tests use when they take rows[0] as the earliest trial, and an absent value
// becomes an empty string.
std::vector<Row> index_rows(const std::string& folder)
{
    CsvReader reader = CsvReader::from_file(join_path(folder, "trials.csv"));
    std::vector<Row> rows;
    while (reader.read_row()) {
        auto f = [&](const char* column) { return std::string(reader.field(reader.column(column)).value_or("")); };
        rows.push_back({f("trial_id"), f("target_id"), f("target"), f("rc"), f("time_in_session"), f("traj_file_name")});
    }
    return rows;
}

// `dir` has to be declared before `folder`, whose initializer creates the directory inside it.
class Mishaps : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder = dir.mkdir("subj01");

    // The list lies beside subj01 and not in it, so the results folder is still empty when a
    // session starts and no question about its content comes up.
    std::string targets(const std::string& csv) const { return dir.write("targets.csv", csv); }
    std::string session_file(std::string_view name) const { return read_file(join_path(folder, name)); }
};

} // namespace

// Targets 1 and 4 share the text "cat", so a recorder that matched trials to targets by text would
// mark both as done after the first one. Only the target id tells them apart across the restart.
TEST_F(Mishaps, RepeatedTargetTextsThroughQuitAndContinue)
{
    const std::string list = targets("target_id,target\n1,cat\n2,dog\n3,sun\n4,cat\n");
    {
        RecorderHarness h;
        h.start_session(q(list), q(folder));
        h.write_text("cat", QPoint(300, 400));
        h.click_ok();
        h.next();
        h.write_text("dog", QPoint(300, 400));
        h.click_error(QStringLiteral("Motor"));
        h.next();
        // The answer is queued before the click, because the click itself raises the question and
        // needs it at once.
        h.prompt.answer_question(true);
        h.w().quit_btn->click(); // target 3 shown, target 4 never
    }
    {
        RecorderHarness h;
        // A second harness on the same folder plays the part of a restarted program: what it knows
        // of the session comes from the files.
        h.continue_session(q(folder));
        ASSERT_TRUE(h.w().session_started);
        EXPECT_EQ(h.w().stats_complete_label->text(), "Completed targets: 1 OK, 1 Error");
        EXPECT_EQ(h.w().stats_remaining_label->text(), "Remaining targets: 3") << "dog, sun and the second cat";
        EXPECT_EQ(h.w().targets[3].rc_code, "") << "the second cat was never recorded";
        EXPECT_EQ(h.w().targetnum_textedit_value->toPlainText(), "2") << "the first target not OK";
        // Nothing is written for targets 2 and 3, so passing over them saves no trial, and the
        // next one still gets id 3.
        h.next();
        h.next();
        EXPECT_EQ(h.w().targetnum_textedit_value->toPlainText(), "4") << "the second cat is shown again";
        h.write_text("cat", QPoint(320, 380));
        h.click_ok();
        h.next();
        h.prompt.answer_question(true);
        h.w().quit_btn->click();
    }
    const std::vector<Row> rows = index_rows(folder);
    ASSERT_EQ(rows.size(), 3U);
    // Trial ids follow the order of recording, not the target numbers: the third trial belongs to
    // target 4.
    EXPECT_EQ(rows[0].trial_id + ":" + rows[0].target_id + ":" + rows[0].rc, "1:1:OK");
    EXPECT_EQ(rows[1].trial_id + ":" + rows[1].target_id + ":" + rows[1].rc, "2:2:Motor");
    EXPECT_EQ(rows[2].trial_id + ":" + rows[2].target_id + ":" + rows[2].rc, "3:4:OK");
    EXPECT_EQ(rows[2].traj_file_name, "trajectory_trial_3_target_4.csv");
    // Both cats are gone from the list. Dog stays because its only trial is an error, and sun
    // because it was never written.
    EXPECT_EQ(session_file("remaining_targets.csv"), "target_id,target,sound_file_name\n2,dog,\n3,sun,\n");
    const results::RawDataset dataset = results::load_experiment(folder);
    ASSERT_EQ(dataset.trials().size(), 3U) << "each trial once, the encoder codes it once";

    RecorderHarness h;
    h.continue_session(q(folder));
    // Each cat holds exactly its own trial after loading; matching by text would have given them
    // two each.
    EXPECT_EQ(h.w().targets[0].trials.size(), 1U);
    EXPECT_EQ(h.w().targets[3].trials.size(), 1U);
    EXPECT_EQ(h.w().stats_complete_label->text(), "Completed targets: 2 OK, 1 Error");
}

// The index holds a trial of target 3, which the target list no longer has. Saving the index again
// must carry that row along, even though no target in the window owns it.
TEST_F(Mishaps, ARowWhoseTargetIsNoLongerListedStaysInTheIndex)
{
    dir.write("subj01/Original_targets_file_copy.csv", "target_id,target\n1,cat\n2,dog\n");
    dir.write("subj01/remaining_targets.csv", "target_id,target,sound_file_name\n2,dog,\n");
    const std::string owl = "3,3,owl,OK,2.000,2024-03-01,10:00:02,trajectory_trial_3_target_3.csv,\n";
    dir.write("subj01/trials.csv", std::string(kTrialsHeader) +
                                       "1,1,cat,OK,0.500,2024-03-01,10:00:00,trajectory_trial_1_target_1.csv,\n" + owl);
    RecorderHarness h;
    h.continue_session(q(folder));
    ASSERT_TRUE(h.w().session_started);
    // The owl's row counts towards the ids as well: the highest is 3, so the next trial is 4.
    EXPECT_EQ(h.w().trial_unique_id, 4);
    h.hover({QPoint(100, 100)});
    h.click_ok();
    h.next();
    // The line break in front makes the search match the row from the start of its line, and the
    // row's own line break closes it, so it must have survived unchanged.
    EXPECT_NE(session_file("trials.csv").find("\n" + owl), std::string::npos) << session_file("trials.csv");
    EXPECT_NE(session_file("trials.csv").find("\n4,2,dog,OK,"), std::string::npos);
}

TEST_F(Mishaps, ResetThenPlayStartsTheFileAfresh)
{
    const std::string sounds = dir.mkdir("sounds");
    const std::string list = targets("target_id,target,sound_file_name\n1,cat,cat.mp3\n");
    RecorderHarness h;
    h.w().rotate_btn->click();
    h.w().rotate_btn->click(); // 180: the file keeps the tablet's coordinates
    h.start_session(q(list), q(folder), {std::nullopt, std::nullopt, q(sounds), true});
    ASSERT_TRUE(h.w().play_btn->isEnabled());
    h.w().play_btn->click();
    h.hover({QPoint(100, 100), QPoint(110, 100), QPoint(120, 100)});
    h.poll(300);

    h.prompt.answer_question(true);
    h.w().reset_btn->click();
    ASSERT_TRUE(h.w().play_btn->isEnabled()) << "play is offered again after a reset";
    // These two samples go into the file after the reset. Pressing play again must throw them
    // away, or the file would mix two time bases.
    h.hover({QPoint(200, 100), QPoint(210, 100)}); // the pen is in range: still recording
    h.poll(500);
    h.w().play_btn->click();
    h.hover({QPoint(300, 100), QPoint(310, 100)});
    h.click_ok();
    h.next();

    // A hovered point takes one poll of 50 ms. The trial's clock starts at the play click, so the
    // first point comes at 0.05 and not at 0.0.
    EXPECT_EQ(session_file("trajectory_trial_1_target_1.csv"), "x,y,pressure,time\n300,100,0,0.05\n310,100,0,0.1\n")
        << "one header, the samples after play, one time base";
    const std::vector<Row> rows = index_rows(folder);
    ASSERT_EQ(rows.size(), 1U);
    // Before the second play, three points take 150 ms, the wait 300, two points 100 and the
    // second wait 500: together 1050 ms, written as 1.050.
    EXPECT_EQ(rows[0].time_in_session, "1.050") << "the trial counts from when play started it again";
}

TEST_F(Mishaps, ANewSessionNeverWritesIntoAnOldSessionsFolder)
{
    penvora::testing::record_scripted_session(folder, 0);
    // Taken before the window touches the folder, this copy is what the later states are compared
    // with, byte for byte.
    const auto before = snapshot(folder);
    const std::string list = targets("target_id,target\n1,cat\n");

    RecorderHarness h;
    // Declined: no session, nothing touched.
    h.prompt.answer_path(q(list));
    h.prompt.answer_path(q(folder));
    h.prompt.answer_question(false);
    h.w().start_ssn_btn->click();
    EXPECT_FALSE(h.w().session_started);
    // The refusal comes before the configuration window opens, so none was opened.
    EXPECT_EQ(h.config_openings, 0);
    ASSERT_EQ(h.prompt.calls_of(Kind::Question).size(), 1U);
    EXPECT_EQ(h.prompt.calls_of(Kind::Question)[0].title, "Folder is not empty");
    EXPECT_EQ(snapshot(folder), before);

    // Another folder instead: the session is made there.
    const std::string fresh = dir.mkdir("subj02");
    h.prompt.clear();
    h.prompt.answer_path(q(list));
    h.prompt.answer_path(q(folder));
    // Agreeing to the question leads to a second folder prompt, which the next answer serves.
    h.prompt.answer_question(true);
    h.prompt.answer_path(q(fresh));
    h.configs.push_back({});
    h.w().start_ssn_btn->click();
    ASSERT_TRUE(h.w().session_started);
    EXPECT_EQ(*h.w().results_folder_path, q(fresh));
    h.hover({QPoint(100, 100)});
    h.click_ok();
    h.next();
    h.end_session();
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_TRUE(path_exists(join_path(fresh, "trajectory_trial_1_target_1.csv")));

    // A folder left by a recorder killed in its very first trial holds a session too.
    const std::string killed = dir.mkdir("subj03");
    // This folder has neither an index nor a copy of the target list, so the trajectory file alone
    // must be enough to make the window ask.
    dir.write("subj03/trajectory_trial_1_target_1.csv", "x,y,pressure,time\n5,5,0,0.0\n");
    h.prompt.clear();
    h.prompt.answer_path(q(list));
    h.prompt.answer_path(q(killed));
    h.prompt.answer_question(false);
    h.w().start_ssn_btn->click();
    EXPECT_FALSE(h.w().session_started);
    EXPECT_EQ(list_directory(killed).size(), 1U);
}

TEST_F(Mishaps, ContinueLandsOnTheFirstTargetNotDone)
{
    // With only_ok set, the first target without an OK is shown; otherwise the first one without
    // any trial. So "OOMO-" lands on t3, the error, in the first case and on t5 in the second.
    const struct {
        const char* codes; // one letter per target: O "OK", M "Motor", - never recorded
        bool only_ok;
        const char* shown; // target text shown after continuing
    } cases[] = {
        {"OOMO-", true, "t3"},
        {"OOMO-", false, "t5"},
        {"OOOO-", true, "t5"},
        {"-OOOO", true, "t1"},
        {"OOOOO", true, "All targets marked OK"},
        {"OOOMO", false, "*End of targets*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes + std::string(c.only_ok ? " only OK" : " any mark"));
        TempDir session;
        std::string copy = "target_id,target\n";
        std::string index = kTrialsHeader;
        int trial = 0;
        // The loop runs to the string's terminator. A target marked '-' gets no row and uses up no
        // trial id: in "-OOOO", target 2 owns trial 1.
        for (int i = 0; c.codes[i]; ++i) {
            const std::string id = std::to_string(i + 1);
            copy += id + ",t" + id + "\n";
            if (c.codes[i] == '-')
                continue;
            ++trial;
            index += std::to_string(trial) + "," + id + ",t" + id + "," + (c.codes[i] == 'O' ? "OK" : "Motor") +
                     ",1.000,2024-03-01,10:00:00,trajectory_trial_" + std::to_string(trial) + "_target_" + id +
                     ".csv,\n";
        }
        session.write("Original_targets_file_copy.csv", copy);
        // The remaining list names all the targets, done or not, so the expected landing place can
        // only come from the codes in the index.
        session.write("remaining_targets.csv", copy);
        session.write("trials.csv", index);
        RecorderHarness h;
        h.continue_session(q(session.path()), {std::nullopt, c.only_ok, std::nullopt, true});
        ASSERT_TRUE(h.w().session_started);
        EXPECT_EQ(h.w().target_textedit->toPlainText(), c.shown);
    }
}

TEST_F(Mishaps, TapsAndLiftsWithoutMovementAreRecordedWhenTheyHappen)
{
    const std::string list = targets("target_id,target\n1,i\n2,dot\n");
    RecorderHarness h;
    h.start_session(q(list), q(folder));
    // The file holds pressure as a percentage of the full range: 16384 of 32767 is written as 50,
    // and 32767 as 100.
    const std::uint32_t down = 16384, harder = 32767;
    // Each feed is followed by one poll of 50 ms, so the rows are stamped 0.0, 0.05, 0.1 and 0.15.
    // The position stays the same throughout, so the changes in pressure alone must bring about
    // the rows.
    h.feed(500, 600, 0); // hovering over the place of the dot: starts the trial
    h.poll();
    h.feed(500, 600, down); // touches down where it hovers
    h.poll();
    h.feed(500, 600, harder);
    // Two equal packets within one poll give a single row at 0.1.
    h.feed(500, 600, harder); // an exact repeat
    h.poll();
    h.feed(500, 600, 0); // lifts where it touched
    h.poll();
    EXPECT_EQ(session_file("trajectory_trial_1_target_1.csv"), "x,y,pressure,time\n"
                                                               "500,600,0,0.0\n"
                                                               "500,600,50,0.05\n"
                                                               "500,600,100,0.1\n"
                                                               "500,600,0,0.15\n"
                                                               "500,600,0,0.15\n")
        << "the lift's two rows come with the lift, not with the next movement";

    // A pen held down across a reset lifts without a stroke in the new file:
    // no lift rows of a stroke the file does not hold.
    h.feed(700, 600, down);
    h.poll();
    h.prompt.answer_question(true);
    h.w().reset_btn->click();
    h.feed(705, 600, 0);
    h.poll();
    // The new file holds just the lift's position without pressure, one poll after the reset
    // restarted the time.
    EXPECT_EQ(session_file("trajectory_trial_1_target_1.csv"), "x,y,pressure,time\n705,600,0,0.05\n");
    h.click_ok();
    h.next();

    // Loaded as the encoder loads it, the dot is a stroke of its own.
    const results::RawDataset dataset = results::load_experiment(folder);
    ASSERT_EQ(dataset.trials().size(), 1U);
}

TEST_F(Mishaps, TheSessionRecordCarriesRotationErrorTypesAndTheClock)
{
    const std::string list = targets("target_id,target\n1,cat\n2,dog\n3,sun\n");
    {
        RecorderHarness h;
        // Error types and the choice to accept errors as done are set only here. The second run
        // leaves them open and must get them from the session record.
        h.start_session(q(list), q(folder), {QStringLiteral("Motor"), false, std::nullopt, true});
        h.w().rotate_btn->click();
        h.w().rotate_btn->click(); // 180: mouse users turn twice
        h.prompt.answer_text(QStringLiteral("Tremor"));
        h.w().actionAddError->trigger();
        h.poll(60000); // a minute into the session
        h.hover({QPoint(100, 100), QPoint(120, 130)});
        h.click_error(QStringLiteral("Tremor"));
        h.next();
        h.prompt.answer_question(true);
        h.w().quit_btn->click();
    }
    const std::string first_file = session_file("trajectory_trial_1_target_1.csv");

    RecorderHarness h; // a new run: the view as it starts, the clock an hour on
    // The new harness's clock begins at the same moment as the first one's, so this hour is the
    // whole distance between the two session starts: 9:05:41 and 10:05:41.
    h.clock.wall = h.clock.wall.addSecs(3600);
    ASSERT_EQ(h.w().rotation_angle, 0);
    h.continue_session(q(folder), {std::nullopt, std::nullopt, std::nullopt, true});
    ASSERT_TRUE(h.w().session_started);
    EXPECT_EQ(h.w().rotation_angle, 180) << "the files of this session are turned for 180";
    EXPECT_EQ(h.w().lineedit_error_types->text(), "Motor, Tremor");
    EXPECT_FALSE(h.w().cyclic_remaining_targets);
    // Target 1 has an error code, yet the window moves on to 2, because in this session any mark
    // counts as done.
    EXPECT_EQ(h.w().targetnum_textedit_value->toPlainText(), "2");
    h.hover({QPoint(100, 100), QPoint(120, 130)});
    h.click_ok();
    h.next();
    h.end_session();

    EXPECT_EQ(session_file("trajectory_trial_1_target_1.csv"), first_file);
    // Only x and y are compared. Both trials hover over the same two points, so their coordinates
    // agree only if the angle of 180 was restored before the second trial.
    auto positions = [&](const char* name) {
        std::vector<std::pair<double, double>> out;
        for (const TrajectoryPoint& p : load_trajectory(join_path(folder, name)))
            out.emplace_back(p.x, p.y);
        return out;
    };
    EXPECT_EQ(positions("trajectory_trial_2_target_2.csv"), positions("trajectory_trial_1_target_1.csv"))
        << "the same writing, turned the same way before and after the restart";
    const std::vector<Row> rows = index_rows(folder);
    ASSERT_EQ(rows.size(), 2U);
    // The first trial starts with the poll after the minute: 60 s plus 50 ms. The second has the
    // hour plus 50 ms, since its time counts from the recorded start and not from the
    // continuation.
    EXPECT_EQ(rows[0].time_in_session, "60.050");
    EXPECT_EQ(rows[1].time_in_session, "3600.050") << "counted from the session's first start";

    const std::optional<dataio::SessionRecord> record = dataio::load_session_record(folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->started, QDateTime(QDate(2024, 3, 5), QTime(9, 5, 41)));
    EXPECT_EQ(record->rotation_angle, 180);
    EXPECT_EQ(record->error_types, (std::vector<std::string>{"Motor", "Tremor"}));
    std::vector<std::string> events;
    // An event carries its angle only when it has one. Restoring the angle on continuing adds no
    // rotation event; just the two clicks of the first run appear.
    for (const dataio::SessionEvent& e : record->events)
        events.push_back(e.event + (e.rotation_angle ? " " + std::to_string(*e.rotation_angle) : ""));
    EXPECT_EQ(events, (std::vector<std::string>{"start", "rotation 90", "rotation 180", "quit", "continue", "end"}));
    // The optionals must hold a value before the lines below dereference them.
    ASSERT_TRUE(record->events[0].tablet && record->events[0].program_version);
    EXPECT_FALSE(record->events[0].tablet->name) << "the driver lists no tablet";
    EXPECT_EQ(record->events[0].tablet->output_width, 2000);
    EXPECT_EQ(record->events[4].at, QDateTime(QDate(2024, 3, 5), QTime(10, 5, 41)));
}

TEST_F(Mishaps, AnUnreadableSessionRecordIsKeptAsideAndTheSessionGoesOn)
{
    const std::string list = targets("target_id,target\n1,cat\n2,dog\n");
    {
        RecorderHarness h;
        h.start_session(q(list), q(folder));
        h.hover({QPoint(100, 100)});
        h.click_ok();
        h.next();
        h.end_session();
    }
    // This is valid JSON, so the record fails on its value and not on its syntax: 45 is not one of
    // the four permitted angles.
    dir.write("subj01/session.json", "{\"rotation_angle\": 45}");
    RecorderHarness h;
    h.continue_session(q(folder));
    ASSERT_TRUE(h.w().session_started);
    const auto warnings = h.prompt.calls_of(Kind::Warning);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].title, "Session record");
    EXPECT_NE(warnings[0].text.indexOf("rotation_angle should be 0, 90, 180 or 270 but it is 45"), -1);
    EXPECT_NE(warnings[0].text.indexOf("kept as session.unreadable-1.json"), -1);
    // The rejected file is renamed with its content intact, so whatever it held can still be
    // looked up.
    EXPECT_EQ(session_file("session.unreadable-1.json"), "{\"rotation_angle\": 45}");
    const std::optional<dataio::SessionRecord> record = dataio::load_session_record(folder);
    ASSERT_TRUE(record);
    // Nothing was taken over from the rejected record: the new one begins with this continuation
    // and lacks the earlier start and end.
    ASSERT_EQ(record->events.size(), 1U);
    EXPECT_EQ(record->events[0].event, "continue");
    EXPECT_EQ(h.w().targetnum_textedit_value->toPlainText(), "2");
}

TEST_F(Mishaps, AFolderLeftBeforeItsFirstSaveIsContinued)
{
    // What a recorder killed in its first trial left before the index existed.
    dir.write("subj01/Original_targets_file_copy.csv", "target_id,target\n1,cat\n2,dog\n");
    // The folder has no trials.csv. Continuing must create it with nothing but the header, remove
    // the partial file and leave the finished trajectory file alone.
    dir.write("subj01/remaining_targets.csv", "target_id,target\n1,cat\n2,dog\n");
    dir.write("subj01/trajectory_trial_1_target_1.csv", "x,y,pressure,time\n100,100,0,0.0\n110,100,0,0.05\n");
    dir.write("subj01/.trajectory_trial_1_target_1.csv.partial", "x,y,pressure,time\n");
    RecorderHarness h;
    h.continue_session(q(folder));
    ASSERT_TRUE(h.w().session_started);
    EXPECT_EQ(session_file("trials.csv"), kTrialsHeader);
    EXPECT_FALSE(path_exists(join_path(folder, ".trajectory_trial_1_target_1.csv.partial")));
    EXPECT_NE(h.console.str().find("Recorder: removed .trajectory_trial_1_target_1.csv.partial"), std::string::npos);
    // The index has no rows, so the id can only come from the file name: trial 1 is taken, and
    // reusing it would overwrite the orphan's samples.
    EXPECT_EQ(h.w().trial_unique_id, 2) << "the orphan's id stays its own";
    h.hover({QPoint(300, 300)});
    h.click_ok();
    h.next();
    EXPECT_EQ(session_file("trajectory_trial_1_target_1.csv"), "x,y,pressure,time\n100,100,0,0.0\n110,100,0,0.05\n")
        << "the orphaned samples stay on disk, untouched";
    EXPECT_EQ(index_rows(folder).size(), 1U);
    EXPECT_EQ(index_rows(folder)[0].traj_file_name, "trajectory_trial_2_target_1.csv");
}

// ---------------------------------------------------------------- killed at random moments

namespace {

// Whether a trajectory file is one trial's: its header once, at the top, and
// times that never go back.
std::string mixing_in(const std::string& text)
{
    // rfind with position 0 tests the beginning of the text only. The second search starts at 1 so
    // that it passes over this header.
    if (text.rfind("x,y,pressure,time\n", 0) != 0)
        return "no header at the top";
    if (text.find("x,y,pressure,time", 1) != std::string::npos)
        return "a second header";
    CsvReader reader(text, "trajectory");
    // Equal times are accepted, since a lift writes two rows with the same time. An empty result
    // means that no problem was found.
    double last = 0;
    while (reader.read_row()) {
        const double t = std::stod(std::string(reader.field(reader.column("time")).value_or("0")));
        if (t < last)
            return "times go back from " + std::to_string(last) + " to " + std::to_string(t);
        last = t;
    }
    return {};
}

// What the kill test knows of a folder after each kill: every indexed trial
// with its row and its file's bytes, which must never change again.
struct KnownTrials {
    std::map<std::string, std::string> rows;  // trial_id -> target_id, rc, file name
    std::map<std::string, std::string> files; // file name -> content

    // First compares the folder with what earlier calls saw, then takes the present state as the
    // new knowledge. Call it after each kill and in order, since a trial is protected only from
    // the first call that finds it in the index.
    void check_and_extend(const std::string& folder, const std::string& when)
    {
        SCOPED_TRACE(when);
        // Covers files without an index row too, such as the one being written when the kill came.
        for (const std::string& name : list_directory(folder))
            if (name.rfind("trajectory_trial_", 0) == 0) {
                const std::string problem = mixing_in(read_file(join_path(folder, name)));
                EXPECT_TRUE(problem.empty()) << name << ": " << problem;
            }
        // An index may be absent only while no trial has been seen in one; after that, its absence
        // means lost data.
        if (!path_exists(join_path(folder, "trials.csv"))) {
            EXPECT_TRUE(rows.empty()) << "the index has gone";
            return;
        }
        std::set<std::string> names;
        std::map<std::string, std::string> now;
        for (const Row& r : index_rows(folder)) {
            // emplace reports false for an id that is already there, which is how a trial indexed
            // twice shows up.
            EXPECT_TRUE(now.emplace(r.trial_id, r.target_id + "," + r.rc + "," + r.traj_file_name).second)
                << "trial " << r.trial_id << " indexed twice";
            EXPECT_TRUE(names.insert(r.traj_file_name).second) << r.traj_file_name << " indexed twice";
            EXPECT_EQ(r.traj_file_name, "trajectory_trial_" + r.trial_id + "_target_" + r.target_id + ".csv");
        }
        // Looking up a missing id yields an empty string, which differs from the stored row, so a
        // vanished trial fails here just like a changed one.
        for (const auto& [id, row] : rows)
            EXPECT_EQ(now[id], row) << "trial " << id << " changed in the index";
        for (const auto& [name, content] : files)
            EXPECT_EQ(read_file(join_path(folder, name)), content) << name << " changed after its trial was saved";
        // Every indexed trial loads with the encoder's reader.
        EXPECT_NO_THROW(results::load_experiment(folder));
        for (const auto& [id, row] : now) {
            // The file name is what follows the last comma: "4,OK,trajectory_trial_3_target_4.csv"
            // gives the part from "trajectory" on.
            const std::string name = row.substr(row.rfind(',') + 1);
            // Content is stored once, when the trial first appears, and later calls compare
            // against that first copy.
            if (!files.count(name))
                files[name] = read_file(join_path(folder, name));
        }
        rows = std::move(now);
    }
};

} // namespace

// A child process records on its own until it is killed, and the folder is checked after each
// kill. All the rounds share one folder, so each child continues what the previous one left
// behind.
TEST(RecorderKilled, AtRandomMomentsThenContinuedThroughTheWindow)
{
    TempDir dir;
    const std::string folder = dir.mkdir("subj07");
    const std::string targets =
        dir.write("targets.csv", "target_id,target\n1,cat\n2,dog\n3,sun\n4,cat\n5,hi\n6,tree\n");
    // The fixed seed repeats the delays and the children's own seeds from run to run, though the
    // exact moment of a kill still depends on the machine.
    std::mt19937 random(20240305);
    KnownTrials known;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    constexpr int kKills = 25;
    // A first guess, replaced by the measured time whenever a child reports that it is recording.
    std::chrono::milliseconds start_up{300};
    for (int round = 0; round < kKills; ++round) {
        const std::string when = "kill " + std::to_string(round + 1);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(PENVORA_RECORDER_KILL_CHILD),
                    {q(folder), q(targets), QString::number(static_cast<unsigned>(random()))});
        ASSERT_TRUE(child.waitForStarted(10000)) << when;
        const auto started = std::chrono::steady_clock::now();
        std::chrono::microseconds delay{};
        // Rounds 4, 9, 14, 19 and 24 are killed during start-up, at a random point within the last
        // measured start-up time. The others first wait for the child's report.
        if (round % 5 == 4) {
            // While the window is built and the session started or continued.
            delay = std::chrono::microseconds(random() % static_cast<unsigned>(start_up.count() * 1000));
        } else {
            // The loop also ends when the child stops by itself, so the check below fails with its
            // error output instead of waiting forever.
            while (!child.canReadLine() && child.state() == QProcess::Running)
                child.waitForReadyRead(100);
            ASSERT_EQ(child.readLine().trimmed(), "recording")
                << when << ": " << child.readAllStandardError().toStdString();
            start_up = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            // Within a few trials: inside a stroke, a closing, a save.
            delay = std::chrono::microseconds(random() % 80000);
        }
        std::this_thread::sleep_for(delay);
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000)) << when;
        // Qt reports a killed process as crashed. A normal exit would mean that the child had
        // finished before the kill, and the round would have tested nothing.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
            << when << ": the recorder stopped by itself: " << child.readAllStandardError().toStdString();
        known.check_and_extend(folder, when);
        // Later rounds build on the same folder and would only repeat the failure, so the test
        // ends here.
        if (::testing::Test::HasFailure())
            return;
    }
    // Guards against a test that passes because hardly any trial was ever saved and compared.
    EXPECT_GT(known.rows.size(), 20U) << "the kills left time to record";

    // Continued through the window by the experimenter.
    RecorderHarness h;
    h.continue_session(q(folder));
    ASSERT_TRUE(h.w().session_started);
    for (const std::string& name : list_directory(folder))
        EXPECT_FALSE(name.rfind(".trajectory_", 0) == 0) << name << " left behind";
    // The ids come from the file names and not from the index, so files of trials that were cut
    // off before they were indexed count too.
    std::int64_t largest_file_id = 0;
    for (const std::string& name : list_directory(folder))
        if (const auto id = dataio::trajectory_file_trial_id(name))
            largest_file_id = std::max(largest_file_id, *id);
    EXPECT_GT(h.w().trial_unique_id, largest_file_id);
    h.write_text("cat", QPoint(300, 400));
    h.click_ok();
    h.next();
    h.end_session();
    // The last trial was recorded through the real window, and the trials saved before the kills
    // must still be unchanged after it.
    known.check_and_extend(folder, "continued");
    EXPECT_EQ(known.rows.count(std::to_string(largest_file_id + 1)), 1U) << "the new trial, above every file's id";
}
