// Trial timing: the sampling summary of a trajectory, the session's
// "trial_timing.csv", and how the trajectory writer times the rows of
// samples that carry their own time.

#include "recorder/dataio/sessionfolder.h"
#include "recorder/dataio/trialtiming.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"
#include "support/fakeclock.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace penvora;
using namespace penvora::recorder::dataio;
using penvora::testing::FakeClock;
using penvora::testing::ScriptedPrompt;
using penvora::testing::TempDir;

namespace {

// Turns each '\n' of an expected text into newline(), so that one literal can be compared with the
// bytes of a written file whatever line ending newline() gives. Other characters pass unchanged.
std::string nl(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += newline();
        else
            out += c;
    }
    return out;
}

} // namespace

TEST(TrajectoryTiming, SummariesAndTheirText)
{
    // A point is x, y, pressure and time in seconds. In the odd-count case the intervals are 4,
    // 6.5 and 9.5 ms: the median is 6.5, and 1 / 0.0065 s gives 154 Hz. The 9.5 ms gap counts as
    // on-tablet although its later point has pressure 0, because the earlier one has pressure 9.
    // Identical neighbouring rows merge into one sample, while points that differ in place but
    // share a time stay two samples and make a repeated time.
    const struct {
        const char* name;
        std::vector<TrajectoryPoint> points;
        std::string text;
    } cases[] = {
        {"empty", {}, "0 samples, 0 repeated times"},
        {"one hovering sample", {{1, 1, 0, 0.0}}, "1 sample, 0 repeated times"},
        {"odd count: the middle interval",
         {{1, 1, 9, 0.0}, {2, 1, 9, 0.004}, {3, 1, 9, 0.0105}, {4, 1, 0, 0.02}},
         "4 samples, median interval 6.5 ms (154 Hz), 0 repeated times, largest on-tablet gap 9.5 ms"},
        {"a pen lift's two rows are one sample",
         {{1, 1, 9, 0.0}, {2, 1, 0, 0.01}, {2, 1, 0, 0.01}, {3, 1, 0, 0.02}},
         "3 samples, median interval 10.0 ms (100 Hz), 0 repeated times, largest on-tablet gap 10.0 ms"},
        {"hovering only: no on-tablet gap", {{1, 1, 0, 0.0}, {2, 1, 0, 0.0}}, "2 samples, median interval 0.0 ms (no "
                                                                              "rate: most samples share their time), 1 "
                                                                              "repeated time"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_trajectory_timing(trajectory_timing(c.points)), c.text) << c.name;

    // The summary is computed from points alone, so the two counts below are filled in by hand
    // afterwards. The cases above leave them alone, and their texts do not mention them.
    TrajectoryTiming known = trajectory_timing({{1, 1, 9, 0.0}, {2, 1, 9, 0.005}});
    known.lost_packets = 1;
    known.samples_without_time = 2;
    EXPECT_EQ(format_trajectory_timing(known), "2 samples, median interval 5.0 ms (200 Hz), 0 repeated times, largest "
                                               "on-tablet gap 5.0 ms, 1 lost packet, 2 samples timed at the poll");
}

TEST(TrialTimingTable, AppendsRowsAndReadsThemBack)
{
    TempDir dir;
    // Before the first append there is no file, which reads as nullopt and not as an error.
    EXPECT_EQ(load_trial_timing(dir.path()), std::nullopt);

    TrialTimingRecord first;
    first.trial_id = 1;
    first.target_id = "a,b";
    // A tick is 0.1 ms, so -12345 ticks are written as -1.2345 seconds. This record leaves
    // sound_started_ticks unset, which gives an empty cell and not a 0.
    first.target_shown_ticks = -12345;
    first.lost_packets = 4;
    TrialTimingRecord second;
    second.trial_id = 2;
    second.target_id = "007";
    second.target_shown_ticks = -20000;
    second.sound_started_ticks = 3;
    second.samples_without_time = 9;
    // The first append creates the file with its header; the second adds only its row.
    append_trial_timing(dir.path(), first);
    append_trial_timing(dir.path(), second);
    EXPECT_EQ(read_file(dir.file("trial_timing.csv")),
              nl("trial_id,target_id,target_shown,sound_started,lost_packets,samples_without_time\n"
                 "1,\"a,b\",-1.2345,,4,0\n"
                 "2,007,-2.0,0.0003,0,9\n"));

    const auto rows = load_trial_timing(dir.path());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2U);
    EXPECT_EQ((*rows)[0].target_id, "a,b");
    EXPECT_EQ((*rows)[0].target_shown_ticks, -12345);
    EXPECT_EQ((*rows)[0].sound_started_ticks, std::nullopt);
    EXPECT_EQ((*rows)[0].lost_packets, 4U);
    EXPECT_EQ((*rows)[1].target_id, "007");
    EXPECT_EQ((*rows)[1].sound_started_ticks, 3);
    EXPECT_EQ((*rows)[1].samples_without_time, 9U);
}

TEST(TrialTimingTable, BadValuesNameTheirLine)
{
    const struct {
        std::string text, message_part;
    } cases[] = {
        {"target_id\n1\n", "does not contain the field/s trial_id"},
        {"trial_id\nx\n", "Invalid parameter trial_id in line 2 in t.csv"},
        {"trial_id,target_shown\n1,-0.5\n2,soon\n", "Invalid value of target_shown in line 3 in t.csv"},
        {"trial_id,sound_started\n1,inf\n", "Invalid value of sound_started in line 2"},
        {"trial_id,target_shown\n1,1e9\n", "expecting seconds from the trial's start, got \"1e9\""},
        {"trial_id,lost_packets\n1,-2\n", "Invalid parameter lost_packets in line 2 in t.csv: expecting a count"},
        {"trial_id,samples_without_time\n1,1.5\n", "Invalid parameter samples_without_time in line 2"},
    };
    for (const auto& c : cases) {
        // A parse that returns is recorded as a failure without leaving the loop, so the remaining
        // cases still run.
        try {
            parse_trial_timing(c.text, "t.csv");
            ADD_FAILURE() << c.text;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    // Missing optional columns and empty cells are fine.
    const auto rows = parse_trial_timing("trial_id\n5\n", "t.csv");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].trial_id, 5);
    EXPECT_EQ(rows[0].lost_packets, 0U);
}

TEST(TrajectoryWriter, SampleTimesNeverGoBackNorBeforeTheStart)
{
    TempDir dir;
    FakeClock clock;
    ScriptedPrompt prompt;
    // The start is at tick 1000: a sample at 1050 is 50 ticks later and is written as 0.005, and
    // the clock's 5000 becomes 0.4.
    clock.ticks = 1000;
    Trajectory traj("t.csv", dir.path(), clock, prompt);
    traj.open_traj_file("header");
    traj.add_row(1, 1, 0, 990);  // taken before the start: at 0
    traj.add_row(2, 1, 9, 1050); // 5 ms
    traj.add_row(3, 1, 9, 1040); // earlier than the last row: held there
    traj.add_row(4, 1, 9, 1123);
    clock.ticks = 5000;
    traj.add_row(5, 1, 9); // the clock's own reading
    EXPECT_EQ(read_file(traj.full_path()),
              nl("x,y,pressure,time\n1,1,0,0.0\n2,1,9,0.005\n3,1,9,0.005\n4,1,9,0.0123\n5,1,9,0.4\n"));
    EXPECT_EQ(traj.timing().summary().samples, 5U);
    // The repeated time is the third row: 1040 would give 0.004, so it was held at 0.005.
    EXPECT_EQ(traj.timing().summary().repeated_times, 1U);

    // A reset starts the times and their summary again.
    traj.reset_start_time();
    // The clock still stands at 5000, so the new start is 5000 and this sample lands 3 ticks after
    // it. With the old start it would be at 0.4003.
    traj.add_row(6, 1, 9, 5003);
    EXPECT_EQ(traj.timing().summary().samples, 1U);
    EXPECT_NE(read_file(traj.full_path()).find(nl("6,1,9,0.0003\n")), std::string::npos);
}
