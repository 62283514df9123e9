// Recording trials in the recorder window: the tablet poll, the trial's
// life, sounds and the display controls. The window runs headless with fed
// packets, a fake clock and scripted dialogs (support/recorderharness.h).

#include "support/recorderwindowtest.h"
#include "support/tempdir.h"

#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <QComboBox>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>

using namespace penvora;
using namespace penvora::recorder;
using penvora::testing::ConfigScript;
using penvora::testing::PromptCall;
using penvora::testing::RecorderHarness;
using penvora::testing::RecorderWindowTest;
using penvora::testing::TempDir;

namespace {

const char* const kThreeTargets = "target_id,target\n1,cat\n2,dog\n3,sun\n";
// One target for each way play can go: a usable sound name, no sound name, and a name that leads
// out of the sound folder.
const char* const kWithSounds = "target_id,target,sound_file_name\n1,cat,cat.mp3\n2,dog,\n3,sun,../outside.mp3\n";

// Adds defaults to the shared fixture: start() without arguments opens a session of three targets
// with no sound column, in which the pen itself starts a trial.
class Recording : public RecorderWindowTest {
protected:
    void start(const std::string& csv = kThreeTargets, ConfigScript config = {})
    {
        RecorderWindowTest::start(csv, std::move(config));
    }
    std::vector<PromptCall> boxes(PromptCall::Kind kind) const { return h.prompt.calls_of(kind); }
};

// The "x,y" pairs of a trajectory file's rows.
std::vector<std::string> positions(const std::string& csv)
{
    std::vector<std::string> out;
    // Skips the header line. Every row, the last one included, has to end in a newline, because
    // the next row is looked for right after it.
    std::size_t start = csv.find('\n') + 1;
    while (start < csv.size()) {
        const std::size_t end = csv.find('\n', start);
        const std::string row = csv.substr(start, end - start);
        // Cuts the row before its second comma: "10,20,0,0.0" has it at index 5, which leaves
        // "10,20".
        const std::size_t second_comma = row.find(',', row.find(',') + 1);
        out.push_back(row.substr(0, second_comma));
        start = end + 1;
    }
    return out;
}

} // namespace

TEST(PressureLevel, FloorOfRawOver327_67)
{
    // The values sit close to the steps between levels. 327 / 327.67 is just under 1 and gives 0,
    // while 328 gives 1; 8191 / 327.67 is 24.998 and gives 24, where rounding would give 25.
    const std::pair<std::uint32_t, int> cases[] = {{0, 0},    {327, 0},    {328, 1},   {2047, 6},
                                                   {8191, 24}, {16384, 50}, {32767, 100}};
    for (const auto& [raw, level] : cases)
        EXPECT_EQ(pressure_level(raw), level) << raw;
}

TEST_F(Recording, PollWritesEverySampleOfAStartedTrialAndDrawsThePenDown)
{
    start();
    h.feed(100, 200, 0); // hovering: starts the trial and is its first row
    h.poll();
    EXPECT_TRUE(w().trial_started);
    h.feed(110, 200, 16384); // pen down
    h.poll();
    h.feed(120, 210, 16384);
    // 16400 / 327.67 is 50.05, so its level is 50 like that of 16384. Repeats are judged by level,
    // not by raw pressure.
    h.feed(120, 210, 16400); // same position and level: an exact repeat, skipped
    h.feed(120, 210, 32767); // same position, other pressure: a sample
    h.poll();
    h.feed(121, 210, 0); // lifted: the lift's row and the sample's own row
    h.feed(0, 0, 0);     // ends the block
    h.feed(130, 230, 0);
    h.poll();
    // Nothing new was fed for this poll. It shows that the packet behind the 0, 0 one was dropped
    // and not kept for the next block.
    h.poll();

    // Samples fed without time stamps take the time of the poll that reads them, and polls come 50
    // ms apart: both rows of the third poll are at 0.1, and both rows of the lift are at 0.15.
    EXPECT_EQ(session_file("trajectory_trial_1_target_1.csv"), "x,y,pressure,time\n"
                                                               "100,200,0,0.0\n"
                                                               "110,200,50,0.05\n"
                                                               "120,210,50,0.1\n"
                                                               "120,210,100,0.1\n"
                                                               "121,210,0,0.15\n"
                                                               "121,210,0,0.15\n");
    EXPECT_EQ(w().pen_x, 121);
    EXPECT_EQ(w().pen_pressure, 0);
    // Drawn mirrored in x, only while the pen touches.
    ASSERT_EQ(w().path.elementCount(), 2);
    EXPECT_TRUE(w().path.elementAt(0).isMoveTo());
    // The scene's x is 2000 minus the tablet's: 110 becomes 1890 and 120 becomes 1880. The
    // hovering sample and the lift add no element, nor does the second sample at 120, 210.
    EXPECT_EQ(QPointF(w().path.elementAt(0)), QPointF(1890, 200));
    EXPECT_TRUE(w().path.elementAt(1).isLineTo());
    EXPECT_EQ(QPointF(w().path.elementAt(1)), QPointF(1880, 210));

    const std::string console = h.console.str();
    EXPECT_NE(console.find("Penvora: Starting new trial\n\nPenvora: rec_on()\n"), std::string::npos);
    // The count is that of the block as read, so it includes the 0, 0 packet and the one after it,
    // though just the first of the three is processed.
    EXPECT_NE(console.find("packet count: 3\n121, 210, 0\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("120, 210, 50\n120, 210, 50\n"), std::string::npos) << "the repeat is not processed";
    EXPECT_EQ(console.find("130, 230"), std::string::npos);
}

TEST_F(Recording, NoRowsOutsideATrial)
{
    // No session: the pen is drawn, nothing is written.
    h.stroke({QPoint(100, 100), QPoint(150, 120)});
    EXPECT_GT(w().path.elementCount(), 0);
    EXPECT_EQ(w().current_active_trajectory, nullptr);
    EXPECT_TRUE(list_directory(folder).empty());

    // With a sound folder the pen starts no trial: play does.
    const std::string sounds = dir.mkdir("sounds");
    start(kWithSounds, {std::nullopt, std::nullopt, QString::fromStdString(sounds), true});
    h.hover({QPoint(100, 100), QPoint(120, 100)});
    EXPECT_FALSE(w().trial_started);
    EXPECT_FALSE(session_has("trajectory_trial_1_target_1.csv"));
    ASSERT_TRUE(w().play_btn->isEnabled());
    w().play_btn->click();
    EXPECT_TRUE(w().trial_started);
    h.hover({QPoint(130, 100)});
    // The two samples hovered before play are absent. The trial's time runs from the press of
    // play, so the first poll after it, 50 ms later, writes 0.05 and not 0.
    EXPECT_EQ(session_file("trajectory_trial_1_target_1.csv"), "x,y,pressure,time\n130,100,0,0.05\n");
}

TEST_F(Recording, ControlsFollowTheTrialsState)
{
    start();
    struct State {
        bool marks_enabled, moves_enabled, reset_enabled;
    };
    // The trace names the state in a failure message, since all the states share these same
    // checks.
    auto expect_state = [&](State s, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(w().radiobtn_ok->isEnabled(), s.marks_enabled);
        EXPECT_EQ(w().radiobtn_err->isEnabled(), s.marks_enabled);
        EXPECT_EQ(w().next_btn->isEnabled(), s.moves_enabled);
        EXPECT_EQ(w().prv_btn->isEnabled(), s.moves_enabled);
        EXPECT_EQ(w().goto_btn->isEnabled(), s.moves_enabled);
        EXPECT_EQ(w().reset_btn->isEnabled(), s.reset_enabled);
    };
    expect_state({false, true, false}, "waiting");
    h.hover({QPoint(100, 100)});
    expect_state({true, false, true}, "recording");
    h.click_ok();
    // Marking opens the way to other targets and closes the way back: from here on the trial can
    // no longer be reset, but its mark can still be changed.
    expect_state({true, true, false}, "marked");
    EXPECT_TRUE(w().recording_on) << "recording goes on after marking";
    h.hover({QPoint(110, 100)});
    h.next();
    expect_state({false, true, false}, "waiting on the next target");
    EXPECT_FALSE(w().radiobtn_ok->isChecked() || w().radiobtn_err->isChecked());
    // The second row was hovered after the mark. The file takes samples until the move to the next
    // target closes the trial.
    EXPECT_EQ(positions(session_file("trajectory_trial_1_target_1.csv")).size(), 2U);
}

TEST_F(Recording, ResetDeletesTheFileAndRecordsAgain)
{
    start();
    h.hover({QPoint(100, 100), QPoint(110, 100)});
    const std::string name = "trajectory_trial_1_target_1.csv";
    // Kept for the end of the reset checks: row times start again after a reset, but the trial's
    // own start time must not move.
    const double trial_start = *w().current_trial_start_time;

    h.prompt.answer_question(false);
    w().reset_btn->click();
    EXPECT_EQ(positions(session_file(name)).size(), 2U) << "No keeps everything";
    ASSERT_EQ(boxes(PromptCall::Kind::Question).size(), 1U);
    EXPECT_EQ(boxes(PromptCall::Kind::Question)[0].title, "Reset current Target");
    EXPECT_EQ(boxes(PromptCall::Kind::Question)[0].text,
              "This action will also delete the current trajectory file\n Press yes to confirm");
    EXPECT_EQ(boxes(PromptCall::Kind::Question)[0].initial, "No");

    // The clock counts ticks of 0.1 ms. This second makes a reset that failed to restart the row
    // times visible: the next row would then be later than 1 s instead of at 0.05.
    h.clock.advance_ticks(10000); // a second later
    w().allow_sound_play = true;
    h.prompt.answer_question(true);
    w().reset_btn->click();
    // The old file is deleted and a new one made at once, so the header is there before the next
    // sample arrives.
    EXPECT_EQ(session_file(name), "x,y,pressure,time\n");
    EXPECT_NE(h.console.str().find("Penvora: trajectory file deleted, " + join_path(folder, name) + "\n"),
              std::string::npos);
    EXPECT_TRUE(w().play_btn->isEnabled());
    EXPECT_TRUE(w().reset_btn->isEnabled());
    EXPECT_FALSE(w().next_btn->isEnabled());
    h.hover({QPoint(120, 100)});
    EXPECT_EQ(session_file(name), "x,y,pressure,time\n120,100,0,0.05\n") << "times start again";
    // A reset records the same trial once more. It uses up no new trial id, and the file name
    // stays the same.
    EXPECT_EQ(w().trial_unique_id, 1);
    EXPECT_EQ(*w().current_trial_start_time, trial_start);

    h.click_ok();
    EXPECT_FALSE(w().reset_btn->isEnabled()) << "no reset once marked";

    // A file that has gone already is simply made again.
    w().reset_btn->setEnabled(true);
    // The button had to be enabled by hand first, because marking disabled it and click() does
    // nothing on a disabled button.
    std::filesystem::remove(std::filesystem::u8path(join_path(folder, name)));
    h.prompt.answer_question(true);
    w().reset_btn->click();
    EXPECT_EQ(session_file(name), "x,y,pressure,time\n");
}

TEST_F(Recording, ClosingTurnsTheFileForTheDisplayAngle)
{
    // The turn uses the largest x and y of the trial's rows, here 30 and 20. At 0 degrees (10, 20)
    // becomes (30 - 10, 20 - 20) = (20, 0); at 90 it becomes (20 - y, x) = (0, 10); at 270 it
    // becomes (y, 30 - x) = (20, 20).
    const struct {
        int angle;
        std::vector<std::string> rows;
    } cases[] = {
        {0, {"20,0", "0,15"}},
        {90, {"0,10", "15,30"}},
        {180, {"10,20", "30,5"}}, // the tablet's own orientation: not rewritten
        {270, {"20,20", "5,0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // Declared before the harness, so the folder is removed after the window that writes into
        // it has gone.
        TempDir session;
        RecorderHarness r;
        // One click turns the display by 90 degrees, so this loop clicks angle / 90 times, and not
        // at all for 0.
        for (int a = 0; a < c.angle; a += 90)
            r.w().rotate_btn->click();
        ASSERT_EQ(r.w().rotation_angle, c.angle);
        r.w().mirror_btn->click(); // the view only; never the files
        const std::string targets = session.write("targets.csv", kThreeTargets);
        const std::string out = session.mkdir("out");
        r.start_session(QString::fromStdString(targets), QString::fromStdString(out));
        r.hover({QPoint(10, 20), QPoint(30, 5)});
        r.click_ok();
        // Moving on closes the trial, and that is when the rows are turned. While the trial
        // records, they are in the tablet's own orientation.
        r.next();
        const std::string file = read_file(join_path(out, "trajectory_trial_1_target_1.csv"));
        EXPECT_EQ(positions(file), c.rows);
        EXPECT_NE(file.find(",0,0.0\n"), std::string::npos) << "pressure and time kept: " << file;
    }
}

TEST_F(Recording, ClosedTrialsAreIndexedWithTheirCodes)
{
    start("target_id,target\n1,cat\n2,dog\n3,sun\n4,tree\n", {QStringLiteral("Motor, Spelling"), std::nullopt, std::nullopt, true});
    h.hover({QPoint(100, 100)});
    h.click_ok();
    h.next();
    h.poll(1000);
    h.hover({QPoint(200, 100)});
    h.click_error(QStringLiteral("Spelling"));
    h.next();
    h.hover({QPoint(300, 100)});
    h.click_error(QStringLiteral("Motor"));
    h.click_ok(); // changed its mind: the mark is read at closing
    h.next();
    h.hover({QPoint(400, 100)});
    // The fourth trial has already started, yet its row below carries this new date and time: both
    // are read when the trial closes. Its time_in_session stays at 1.200, as that comes from the
    // tick clock and not from the wall clock.
    h.clock.wall = QDateTime(QDate(2024, 3, 6), QTime(0, 0, 1));
    h.end_session(); // closes the open trial without a mark

    // Each hovered sample takes one poll of 50 ms, and the long poll adds 1000 ms, which gives
    // 0.050, 1.100, 1.150 and 1.200.
    EXPECT_EQ(read_file(join_path(folder, "trials.csv")),
              "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
              "1,1,cat,OK,0.050,2024-03-05,09:05:41,trajectory_trial_1_target_1.csv,\n"
              "2,2,dog,Spelling,1.100,2024-03-05,09:05:42,trajectory_trial_2_target_2.csv,\n"
              "3,3,sun,OK,1.150,2024-03-05,09:05:42,trajectory_trial_3_target_3.csv,\n"
              "4,4,tree,noValue,1.200,2024-03-06,00:00:01,trajectory_trial_4_target_4.csv,\n");
    // A target stays on the list unless its trial closed as OK, so both the error and the unmarked
    // trial leave theirs. The sound column is written even though the session's own target file
    // had none.
    EXPECT_EQ(read_file(join_path(folder, "remaining_targets.csv")),
              "target_id,target,sound_file_name\n2,dog,\n4,tree,\n");
}

TEST_F(Recording, AnErrorMarkWithoutErrorTypesGivesAnEmptyCode)
{
    // The configuration dialog closed by its frame leaves the list empty.
    start(kThreeTargets, {std::nullopt, std::nullopt, std::nullopt, false});
    ASSERT_EQ(w().combobox_errortype->count(), 0);
    h.hover({QPoint(100, 100)});
    h.click_error(QString());
    h.next();
    EXPECT_EQ(w().targets[0].rc_code, "");
    // The empty code does not count as OK, so the target is still among the three that remain.
    EXPECT_EQ(w().stats_remaining_label->text(), "Remaining targets: 3");
    EXPECT_NE(session_file("trials.csv").find("\n1,1,cat,,0.050,"), std::string::npos);
}

TEST_F(Recording, FailedSavesAreReportedAndTheSessionGoesOn)
{
    start();
    h.hover({QPoint(100, 100)});
    h.click_ok();
    // With the folder gone, each save made on closing the trial fails in turn: the trajectory, the
    // trials file and the remaining targets. The boxes come in that order, and one failure does
    // not stop the saves after it.
    std::filesystem::remove_all(std::filesystem::u8path(folder));
    h.next();

    const auto critical = boxes(PromptCall::Kind::Critical);
    ASSERT_EQ(critical.size(), 3U);
    EXPECT_EQ(critical[0].text, "Penvora couldn't load the trajectory file.");
    EXPECT_EQ(critical[1].title, "Warning! file access error");
    EXPECT_EQ(critical[1].text, "Penvora couldn't save trials file. Last trial information wasn't saved. If the "
                                "problem repeats, restart the session.");
    EXPECT_TRUE(critical[1].had_parent);
    EXPECT_EQ(critical[2].text, "Penvora couldn't save remaining targets file. Last trial informationwasn't saved. "
                                "If the problem repeats, restart the session.");
    EXPECT_EQ(w().curr_target_index, 1);
    ASSERT_EQ(w().targets[0].trials.size(), 1U) << "kept in memory for the next save";

    // A row that cannot be written ends the poll; the next poll tries again.
    h.prompt.clear();
    h.feed(200, 100, 0);
    h.feed(210, 100, 0);
    h.poll();
    ASSERT_EQ(boxes(PromptCall::Kind::Critical).size(), 1U) << "the new trial's file cannot be made";
    EXPECT_EQ(boxes(PromptCall::Kind::Critical)[0].text, "Penvora couldn't save Trajectory file. Last trial trajectory "
                                                         "wasn't saved. If the problem repeats, restart the session.");
    // The first packet sets the pen's position before its trial's file fails to open. The second,
    // at 210, is never processed.
    EXPECT_EQ(w().pen_x, 200) << "the rest of the block is dropped";
    h.feed(220, 100, 0);
    h.poll();
    EXPECT_EQ(boxes(PromptCall::Kind::Critical).size(), 2U) << "its row cannot be written either";
    EXPECT_EQ(w().pen_x, 220);
}

TEST_F(Recording, PlayStartsTheTrialWithTheTargetsSound)
{
    const std::string sounds = dir.mkdir("sounds");
    const QString cat = QString::fromStdString(join_path(sounds, "cat.mp3"));
    start(kWithSounds, {std::nullopt, std::nullopt, QString::fromStdString(sounds), true});
    ASSERT_TRUE(w().play_btn->isEnabled());

    // A file the player cannot load starts no trial.
    h.audio.load_results[cat] = {AudioPlayer::LoadStatus::Failed, QStringLiteral("Resource not found.")};
    w().play_btn->click();
    EXPECT_FALSE(w().trial_started);
    // Play is disabled by the press even when the load fails, which is why it is enabled by hand
    // before the next attempt.
    EXPECT_FALSE(w().play_btn->isEnabled());
    EXPECT_NE(h.console.str().find("play\nsoundfile " + cat.toStdString() + "\nerror Resource not found.\n"),
              std::string::npos)
        << h.console.str();
    ASSERT_EQ(h.prompt.calls().size(), 1U);
    EXPECT_EQ(h.prompt.calls()[0].title, "Error!");
    EXPECT_EQ(h.prompt.calls()[0].text, "Error when trying to play sound file.");

    // Loaded: the trial starts and the sound's length is kept, rounded.
    h.prompt.clear();
    h.audio.load_results.clear();
    h.audio.durations[cat] = 1.2351;
    w().play_btn->setEnabled(true);
    w().play_btn->click();
    EXPECT_TRUE(w().trial_started);
    EXPECT_EQ(h.audio.plays.back(), cat);
    // Rounded to two decimals: 1.2351 gives 1.24, where cutting it off would give 1.23.
    EXPECT_EQ(w().targets[0].sound_file_length, 1.24);
    EXPECT_TRUE(h.prompt.calls().empty());
    h.click_ok();
    h.next();
    EXPECT_NE(session_file("trials.csv").find("trajectory_trial_1_target_1.csv,1.24\n"), std::string::npos);

    // A target without a sound: no play, and the pen starts nothing.
    EXPECT_FALSE(w().play_btn->isEnabled());
    // Once a session has a sound folder the pen starts no trial, not even on a target that has no
    // sound to play.
    h.hover({QPoint(300, 300), QPoint(310, 300)});
    EXPECT_FALSE(w().trial_started);

    // A sound named outside the sound folder is not opened.
    h.next();
    ASSERT_TRUE(w().play_btn->isEnabled());
    // An unchanged number of loads proves that the name is refused before the player is asked to
    // open it. The message box alone would look the same as for a failed load.
    const std::size_t loads = h.audio.loads.size();
    w().play_btn->click();
    EXPECT_EQ(h.audio.loads.size(), loads);
    EXPECT_FALSE(w().trial_started);
    EXPECT_EQ(h.prompt.calls().back().text, "Error when trying to play sound file.");

    // Played but not heard: the trial is on, the failure shown.
    h.prompt.clear();
    // Two steps back lead to the first target, whose file loads. Here the playing fails after the
    // load, so the trial has begun by the time the error is shown.
    h.previous();
    h.previous();
    h.audio.play_failure = QStringLiteral("no sink");
    w().play_btn->click();
    EXPECT_TRUE(w().trial_started);
    EXPECT_EQ(h.prompt.calls().back().text, "Error when trying to play sound file.");
}

TEST_F(Recording, PlayWithoutASoundFolderStartsNothing)
{
    // The sound column is there but no folder was chosen: the pen starts
    // trials, and play only says that there is nothing to play.
    start(kWithSounds);
    EXPECT_TRUE(w().play_btn->isEnabled()) << "the first target has a sound name";
    w().play_btn->click();
    EXPECT_FALSE(w().trial_started);
    ASSERT_EQ(h.prompt.calls().size(), 1U);
    EXPECT_EQ(h.prompt.calls()[0].text, "Error when trying to access sound file.");
    // The failed play must not block the session: without a sound folder the pen can still start
    // this trial.
    h.hover({QPoint(100, 100)});
    EXPECT_TRUE(w().trial_started);
}

TEST_F(Recording, DisplayControlsTurnFlipAndZoomTheView)
{
    QGraphicsView* view = w().tablet_paint_graphicsview;
    const QTransform fitted = view->transform();
    // The later checks compare signs and ratios with this scale, so a zero or negative one would
    // make them meaningless.
    ASSERT_GT(fitted.m11(), 0);

    w().mirror_btn->click();
    EXPECT_DOUBLE_EQ(view->transform().m11(), -fitted.m11());
    w().mirror_btn->click();
    w().plus_btn->click();
    w().minus_btn->click();
    // A plus and a minus together leave 15/16 of the scale, so repeated pairs keep shrinking the
    // view: two of them leave about 0.879.
    EXPECT_DOUBLE_EQ(view->transform().m11(), fitted.m11() * 0.9375) << "minus is not the inverse of plus";

    // The fourth click wraps round to 0 instead of reaching 360.
    const int angles[] = {90, 180, 270, 0};
    for (int angle : angles) {
        w().rotate_btn->click();
        EXPECT_EQ(w().rotation_angle, angle);
    }
    w().rotate_btn->click();
    // Clockwise on the screen: the scene's x axis now points down.
    const QPointF x_axis = view->transform().map(QPointF(1, 0)) - view->transform().map(QPointF(0, 0));
    // Subtracting the mapped origin leaves the direction without the view's offset. A quarter turn
    // may leave a tiny rest in x, hence the tolerance; y grows downwards in the view, so a
    // positive y means clockwise.
    EXPECT_NEAR(x_axis.x(), 0, 1e-9);
    EXPECT_GT(x_axis.y(), 0);
}
