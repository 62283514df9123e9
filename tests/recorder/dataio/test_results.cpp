/*
 * Tests reading a recorded session folder back into memory. They go from the quick check of the
 * index's header, through the parsing of index rows into typed cells, to load_experiment, which
 * follows each row to its trajectory file and collects the trials in a dataset. Most build small
 * folders from the shared header and row helpers and compare whole error messages, so wording and
 * line numbers are part of what is fixed here. The last test writes the folder with the recorder's
 * own code instead, tying the two sides together.
 */
#include "recorder/dataio/results.h"

#include "recorder/dataio/sessionfolder.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "support/fakeclock.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#ifndef _WIN32
#include "support/specialfiles.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

using namespace penvora;
using namespace penvora::recorder::results;
using penvora::testing::TempDir;

namespace {

// The newline at the end lets rows be appended directly. index_row writes its cells in this column
// order, so the two must change together.
const char* kHeader = "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n";

// A row of the recorder's index for trial `id` with trajectory file t{id}.csv.
std::string index_row(int id, const std::string& target_id, const std::string& target, const std::string& rc,
                      const std::string& sound)
{
    // For example, id 3 with "007", "3 7", "OK" and "1.57" gives 3,007,3
    // 7,OK,12.034,2024-03-05,09:05:41,t3.csv,1.57. Nothing is quoted, so a comma in an argument
    // would shift the later cells.
    return std::to_string(id) + "," + target_id + "," + target + "," + rc + ",12.034,2024-03-05,09:05:41,t" +
           std::to_string(id) + ".csv," + sound + "\n";
}

template <typename T>
T value_of(const IndexRow& row, const std::string& column)
{
    // Checks the type as well as the value: std::get throws when the cell holds another
    // alternative, such as text where a number is expected.
    return std::get<T>(row.at(column));
}

// Turns a failure into its message so that tests can compare it exactly. Only Error is caught;
// another kind of exception passes through and fails the test. Success gives a text of its own,
// which cannot be mistaken for an empty message.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// The check returns a message when the folder is unusable and nothing when it is fine.
TEST(IsInvalidDataDirectory, Messages)
{
    TempDir dir;
    const std::string path = dir.file("trials.csv");
    EXPECT_EQ(is_invalid_data_directory(dir.path()), "Invalid directory (it contains no 'trials.csv' file )");
    dir.mkdir("trials.csv"); // a folder of that name is no index
    EXPECT_EQ(is_invalid_data_directory(dir.path()), "Invalid directory (it contains no 'trials.csv' file )");

    TempDir d2;
    const std::string p2 = d2.file("trials.csv");
    struct Case {
        const char* content;
        std::optional<std::string> message;
    } cases[] = {
        {"traj_file_name,trial_id,time_in_session,target,time_in_day,target_id,sound_file_length\n1,2\n",
         "Invalid format for CSV file " + p2 + ": the file does not contain the field/s date, rc"},
        {"", "Invalid format for CSV file " + p2 +
                 ": the file does not contain the field/s date, rc, sound_file_length, target, target_id, "
                 "time_in_day, time_in_session, traj_file_name, trial_id"},
        // Extra columns are fine; data rows are not looked at.
        {"extra,trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
         "not,checked\n",
         std::nullopt},
    };
    // Missing fields are listed in alphabetical order, not in the order of the header, so the
    // empty file names all nine starting with date.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        d2.write("trials.csv", c.content);
        EXPECT_EQ(is_invalid_data_directory(d2.path()), c.message);
    }
}

TEST(LoadTrialsIndex, ParsingRules)
{
    TempDir dir;
    EXPECT_TRUE(_load_trials_index(dir.path()).empty()); // no index at all
    // The extra column comes first in the header and in each row, which shows that cells are found
    // by column name and not by position. The rows also bring a blank line, a short row and a byte
    // that is not valid UTF-8.
    dir.write("trials.csv", std::string("extra,") + kHeader + "x," + index_row(1, "007", "3 7", "", "") + "\n" +
                                "y," + index_row(2, "2", "cat", "noValue", " 1.57 ") + "z,3,4,short\n" +
                                "w,\xFF" + index_row(4, "5", "caf\xC3\xA9", "OK", "2"));
    const auto rows = _load_trials_index(dir.path());
    // Five lines follow the header but only four rows come back, because the blank line is
    // skipped.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(value_of<std::int64_t>(rows[0], "trial_id"), 1);
    EXPECT_EQ(value_of<std::string>(rows[0], "target_id"), "007");
    EXPECT_EQ(value_of<std::string>(rows[0], "target"), "3 7");
    // An empty rc cell becomes "no value", while the text noValue further down is kept as ordinary
    // text.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[0].at("rc")));
    // Unlike rc, an empty sound length becomes the number 0.
    EXPECT_EQ(value_of<double>(rows[0], "sound_file_length"), 0.0);
    // Only trial_id and sound_file_length are converted to numbers among the cells checked here;
    // the session time stays as written.
    EXPECT_EQ(value_of<std::string>(rows[0], "time_in_session"), "12.034");
    EXPECT_EQ(value_of<std::string>(rows[0], "extra"), "x");
    EXPECT_EQ(value_of<std::string>(rows[1], "rc"), "noValue");
    // The cell was written with a space on either side, and these do not stop it from being read
    // as a number.
    EXPECT_EQ(value_of<double>(rows[1], "sound_file_length"), 1.57);
    // A short row: the cells it lacks are absent, sound_file_length is 0.
    EXPECT_EQ(value_of<std::int64_t>(rows[2], "trial_id"), 3);
    EXPECT_EQ(value_of<std::string>(rows[2], "target"), "short");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[2].at("traj_file_name")));
    EXPECT_EQ(value_of<double>(rows[2], "sound_file_length"), 0.0);
    // Undecodable bytes are dropped without a message.
    EXPECT_EQ(value_of<std::int64_t>(rows[3], "trial_id"), 4);
    EXPECT_EQ(value_of<std::string>(rows[3], "target"), "caf\xC3\xA9");
}

TEST(LoadTrialsIndex, Failures)
{
    TempDir dir;
    const std::string path = dir.file("trials.csv");
    struct Case {
        std::string content;
        std::string message;
    } cases[] = {
        {std::string(kHeader) + index_row(1, "1", "a", "OK", "") + "x" + index_row(2, "1", "a", "OK", "").substr(1),
         "Invalid parameter trial_id in line 3 in " + path + ": expecting a whole number, got \"x\""},
        {std::string(kHeader) + index_row(1, "1", "a", "OK", "long"),
         "Invalid parameter sound_file_length in line 2 in " + path + ": expecting a number, got \"long\""},
        {"trial_id,target\n1,a\n", "Invalid format for CSV file " + path +
                                       ": the file does not contain the field/s date, rc, sound_file_length, "
                                       "target_id, time_in_day, time_in_session, traj_file_name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        dir.write("trials.csv", c.content);
        EXPECT_EQ(error_of([&] { _load_trials_index(dir.path()); }), c.message);
        // load_experiment passes on the index's error unchanged, without wrapping it or returning
        // a partial dataset.
        EXPECT_EQ(error_of([&] { load_experiment(dir.path()); }), c.message);
    }
}

// The ids run 3, 1, 2 in the index to show that trials are not sorted. Trial 1 has a header-only
// trajectory, so it is listed among the empty ids and left out of the trials.
TEST(LoadExperiment, TrialsInIndexOrderAndEmptyTrajectories)
{
    TempDir dir;
    dir.write("trials.csv", std::string(kHeader) + index_row(3, "007", "3 7", "OK", "1.57") +
                                index_row(1, "1", "cat", "", "") + index_row(2, "2", "dog", "Motor", ""));
    dir.write("t3.csv", "x,y,pressure,time\n10,20,0,0.0\n11,21,5,0.05\n12,22,0,0.1\n13,23,7,0.15\n");
    dir.write("t1.csv", "x,y,pressure,time\n");
    // The columns are in reverse order here, so reading them by position would swap x with time.
    // By name, the row gives x 1, y 2, pressure 3 and time 0.5.
    dir.write("t2.csv", "time,pressure,y,x\n0.5,3,2,1\n");
    const RawDataset ds = load_experiment(dir.path());
    EXPECT_EQ(ds.source_path, dir.path());
    EXPECT_FALSE(ds.subj_id);
    EXPECT_EQ(ds.empty_trial_ids, std::vector<std::int64_t>{1});
    const auto trials = ds.trials();
    ASSERT_EQ(trials.size(), 2u);
    // Four points from trial 3 and one from trial 2.
    EXPECT_EQ(ds.n_traj_points(), 5u);

    const RawTrial& t = *trials[0];
    EXPECT_EQ(t.trial_id, 3);
    EXPECT_EQ(t.target_id, "007");
    EXPECT_EQ(t.stimulus, "3 7");
    // The space between the digits is dropped, while the stimulus itself keeps it.
    EXPECT_EQ(t.stim_chars(), "37");
    EXPECT_EQ(t.rc, "OK");
    EXPECT_EQ(t.time_in_session, "12.034");
    EXPECT_EQ(t.sound_file_length, 1.57);
    EXPECT_EQ(t.traj_file_name, "t3.csv");
    EXPECT_EQ(t.time_in_day, "09:05:41");
    EXPECT_EQ(t.date, "2024-03-05");
    EXPECT_FALSE(t.source);
    EXPECT_EQ(t.response, "");
    EXPECT_FALSE(t.processed);
    EXPECT_EQ(t.n_traj_points(), 4u);
    // Of the four points, those with pressure 5 and 7 count as on paper; the two with pressure 0
    // do not.
    EXPECT_EQ(t.on_paper_points(),
              (std::vector<TrajectoryPoint>{TrajectoryPoint(11, 21, 5, 0.05), TrajectoryPoint(13, 23, 7, 0.15)}));

    EXPECT_EQ(trials[1]->trial_id, 2);
    EXPECT_EQ(trials[1]->traj_points, std::vector<TrajectoryPoint>{TrajectoryPoint(1, 2, 3, 0.5)});
    EXPECT_EQ(trials[1]->sound_file_length, 0.0);
}

// No index and an index with only a header both give a dataset without trials, and neither is an
// error. A caller that must tell them apart needs is_invalid_data_directory.
TEST(LoadExperiment, EmptyAndMissingIndexGiveEmptyDatasets)
{
    TempDir dir;
    RawDataset ds = load_experiment(dir.path());
    EXPECT_TRUE(ds.trials().empty());
    EXPECT_EQ(ds.source_path, dir.path());
    dir.write("trials.csv", kHeader);
    ds = load_experiment(dir.path());
    EXPECT_TRUE(ds.trials().empty());
    EXPECT_TRUE(ds.empty_trial_ids.empty());
}

TEST(LoadExperiment, Failures)
{
    TempDir dir;
    const std::string t1 = dir.file("t1.csv");
    dir.write("trials.csv", std::string(kHeader) + index_row(1, "1", "cat", "OK", ""));
    // A trajectory file that the index names but the folder lacks stops the load. This differs
    // from an existing file with no points, which merely marks the trial as empty.
    EXPECT_THROW(load_experiment(dir.path()), FileNotFoundError);

    dir.write("t1.csv", "x,y,pressure,time\n1,2,3,0.0\n1,2,high,0.05\n");
    EXPECT_EQ(error_of([&] { load_experiment(dir.path()); }),
              "Invalid value in line 3 in " + t1 + ": column pressure should be a number but its \"high\"");

    // The index names a file outside the folder, or a name that a NUL would
    // cut short to another file's name.
    dir.write("t1.csv", "x,y,pressure,time\n1,2,3,0.0\n");
    // The name is refused for its form, before asking whether such a file exists.
    dir.write("trials.csv", std::string(kHeader) + "1,1,cat,OK,1.0,d,t,../t1.csv,\n");
    EXPECT_EQ(error_of([&] { load_experiment(dir.path()); }),
              "Invalid value of traj_file_name for trial 1 in " + dir.file("trials.csv") +
                  ": expecting a file name inside the folder, got \"../t1.csv\"");
    // The length of 32 is given because a string built from the literal alone would end at the
    // NUL. A file t1.csv does exist in the folder, so a name cut short there would load the wrong
    // file without notice.
    dir.write("trials.csv", std::string(kHeader) + std::string("1,1,cat,OK,1.0,d,t,t1.csv\0.bak,\n", 32));
    EXPECT_EQ(error_of([&] { load_experiment(dir.path()); }),
              "Invalid value of traj_file_name for trial 1 in " + dir.file("trials.csv") +
                  ": expecting a file name inside the folder, got \"t1.csv\\x00.bak\"");
}

// The index row has eleven fields under nine columns, and the trajectory row five under four. Both
// load, and each gives one warning on standard output, the index's first because it is read first.
TEST(LoadExperiment, FieldsPastTheHeaderAreIgnoredWithAWarning)
{
    TempDir dir;
    dir.write("trials.csv", std::string(kHeader) + index_row(1, "1", "cat", "OK", "") +
                                "2,2,dog,OK,1.0,d,t,t2.csv,,shifted,values\n");
    dir.write("t1.csv", "x,y,pressure,time\n1,2,3,0.0\n");
    dir.write("t2.csv", "x,y,pressure,time\n1,2,3,0.0,extra\n");
    ::testing::internal::CaptureStdout();
    const RawDataset ds = load_experiment(dir.path());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ds.trials().size(), 2u);
    EXPECT_EQ(out, "WARNING: line 3 in " + dir.file("trials.csv") +
                       " has more fields than the header; the extra fields are ignored\n"
                       "WARNING: line 2 in " + dir.file("t2.csv") +
                       " has more fields than the header; the extra fields are ignored\n");
}

// A header of long names makes every row a map of long keys: the index is
// refused before it takes more memory than any session's index could.
TEST(LoadTrialsIndex, RowsFarLargerThanTheirTextAreRefused)
{
    TempDir dir;
    std::string header(kHeader);
    // Takes off the newline so that more columns can be added to the same line.
    header.pop_back();
    // The number in front keeps the 200 names distinct. Together they make a header of about 2 MB.
    for (int i = 0; i < 200; ++i)
        header += "," + std::to_string(i) + std::string(10000, 'c');
    // Each row is just the two bytes of "1" and a newline. If each row held its own copy of the
    // column names, 200 rows would need about 400 MB, well over the limit, from a file of about 2
    // MB.
    std::string rows;
    for (int i = 0; i < 200; ++i)
        rows += "1\n";
    dir.write("trials.csv", header + "\n" + rows);
    EXPECT_EQ(error_of([&] { _load_trials_index(dir.path()); }),
              "Cannot load " + dir.file("trials.csv") + ": it would take more than 256 MB of memory");
}

#ifndef _WIN32
// What a session folder from elsewhere can hold instead of its files: the
// reader refuses each at once, never waits on a pipe and never reads a file
// outside the folder; links that stay inside, and a folder reached through a
// link, are fine.
TEST(LoadExperiment, SpecialFilesAndLinks)
{
    using penvora::testing::make_link;
    using penvora::testing::WatchedFifo;
    const std::string traj = "x,y,pressure,time\n1,2,3,0.0\n";
    struct Case {
        const char* what;
        const char* fifo; // a file of the folder made a named pipe
        std::function<void(const TempDir& root, const std::string& folder)> make;
        // Only the start is compared, because the rest of the message may differ from run to run
        // with the temporary paths.
        const char* error; // the start of load_experiment's message; empty when the session loads
    } cases[] = {
        {"index is a named pipe", "trials.csv", nullptr, "Not a regular file: '"},
        {"trajectory is a named pipe", "t1.csv", nullptr, "Not a regular file: '"},
        {"trajectory links to a device", nullptr,
         [](const TempDir&, const std::string& f) { make_link("/dev/zero", join_path(f, "t1.csv")); },
         "Refusing to read "},
        {"trajectory links out of the folder", nullptr,
         [&](const TempDir& root, const std::string& f) {
             root.write("outside.csv", traj);
             // A relative link is resolved from the folder that holds it, so this leads from s up
             // to outside.csv beside it.
             make_link("../outside.csv", join_path(f, "t1.csv"));
         },
         "Refusing to read "},
        {"trajectory links inside the folder", nullptr,
         [&](const TempDir& root, const std::string& f) {
             root.write("s/sub/t.csv", traj);
             make_link(join_path(f, "sub/t.csv"), join_path(f, "t1.csv"));
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const std::string folder = root.mkdir("s");
        // The index is written unless the pipe is to take its place. The null test must come
        // first, since a std::string cannot be built from a null pointer.
        if (!c.fifo || std::string(c.fifo) != "trials.csv")
            root.write("s/trials.csv", std::string(kHeader) + index_row(1, "1", "cat", "OK", ""));
        // Optional because some cases have no pipe. Being declared after root, it is destroyed
        // before the folder it lies in.
        std::optional<WatchedFifo> fifo;
        if (c.fifo)
            fifo.emplace(join_path(folder, c.fifo));
        if (c.make)
            c.make(root, folder);
        make_link(folder, root.file("link"));
        // Each case runs twice, by the real path and through a link to the whole folder. The
        // outcome must be the same, so being inside the folder has to be judged after links are
        // resolved.
        for (const std::string& dir : {folder, root.file("link")}) {
            const std::string error = error_of([&] { load_experiment(dir); });
            if (*c.error)
                EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            else
                EXPECT_EQ(error, "(no error)");
        }
        if (fifo) {
            // A correct message is not enough; the pipe must not have been opened on the way to
            // it.
            EXPECT_FALSE(fifo->opened_by_reader());
        }
    }
    TempDir dir;
    WatchedFifo index(dir.file("trials.csv"));
    // A pipe named like the index counts as no index, just as a directory of that name does.
    EXPECT_EQ(is_invalid_data_directory(dir.path()), "Invalid directory (it contains no 'trials.csv' file )");
}
#endif

// The row stops after the target, so it has no trajectory file name to follow. Only that trial is
// lost: the load goes on to trial 2 and prints the problem to standard output.
TEST(LoadExperiment, ShortRowWithoutTrajectoryIsLeftOutWithAnErrorLine)
{
    TempDir dir;
    dir.write("trials.csv", std::string(kHeader) + "1,1,cat\n" + index_row(2, "2", "dog", "OK", ""));
    dir.write("t2.csv", "x,y,pressure,time\n1,2,3,0.0\n");
    ::testing::internal::CaptureStdout();
    const RawDataset ds = load_experiment(dir.path());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(ds.trials().size(), 1u);
    EXPECT_EQ(ds.trials()[0]->trial_id, 2);
    EXPECT_EQ(out.rfind("ERROR: trial 1 in ", 0), 0u) << out;
}

// The list returned by trials() is a copy, but its entries point to the same trials as the
// dataset. An append therefore does not show in an older list, while a change made to a trial
// through that list does show in the dataset.
TEST(RawDataset, SharedTrialsAndSnapshots)
{
    auto a = std::make_shared<RawTrial>(1, "1", "a\tb c", std::vector<TrajectoryPoint>{{0, 0, 0, 0}});
    RawDataset ds({a});
    const auto snapshot = ds.trials();
    ds.append(std::make_shared<RawTrial>(2, "2", "b", std::vector<TrajectoryPoint>{{0, 0, 1, 0}, {1, 1, 1, 1}}));
    EXPECT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(ds.trials().size(), 2u);
    // One point in the first trial and two in the appended one.
    EXPECT_EQ(ds.n_traj_points(), 3u);
    snapshot[0]->processed = true; // the encoder marks the trials it receives
    EXPECT_TRUE(ds.trials()[0]->processed);
    // Only the space is removed; the tab stays.
    EXPECT_EQ(a->stim_chars(), "a\tbc");
    // A trial built directly has no rc and no sound length, whereas one loaded from an index with
    // an empty length cell gets 0.
    EXPECT_FALSE(a->rc);
    EXPECT_FALSE(a->sound_file_length);
}

// What the recorder writes, the reader reads back unchanged.
TEST(RawSessionRoundTrip, WritersAndReaderAgree)
{
    using namespace penvora::recorder::dataio;
    TempDir dir;
    penvora::testing::FakeClock clock;
    penvora::testing::ScriptedPrompt prompt;
    // The comma in the first text forces the writer to quote the cell and the reader to undo it,
    // and the id 007 must keep its zeros.
    std::vector<Target> targets{Target("007", "cat, dog"), Target("2", "x")};
    Trajectory traj("trajectory_trial_1_target_007.csv", dir.path(), clock, prompt);
    traj.open_traj_file("header");
    clock.advance_ticks(500);
    traj.add_row(10, 20, 0);
    clock.advance_ticks(12345);
    traj.add_row(30, 5, 7);
    // Rotation rewrites the file already saved. With 20 as the largest y, the point (10, 20)
    // becomes (0, 10) and (30, 5) becomes (15, 30): the new x is 20 minus the old y, and the new y
    // is the old x. Pressure and time are untouched.
    ASSERT_TRUE(traj.rotate_trajectory_file(90));
    targets[0].trials.emplace_back(1, "007", "cat, dog", "OK", 1.5, traj.filename, "2024-03-05", "09:05:41", 1.57);
    targets[0].rc_code = "OK";
    Trajectory empty("trajectory_trial_2_target_2.csv", dir.path(), clock, prompt);
    // Opened but given no rows, so the file holds only its header and trial 2 must come back among
    // the empty ids.
    empty.open_traj_file("header");
    targets[1].trials.emplace_back(2, "2", "x", "noValue", 3.25, empty.filename, "2024-03-05", "09:06:00",
                                   std::nullopt);
    save_trials(dir.path(), targets);
    // Puts a second file of the recorder in the folder, which must not disturb the load.
    save_remaining_targets_file(dir.path(), targets);

    EXPECT_EQ(is_invalid_data_directory(dir.path()), std::nullopt);
    const RawDataset ds = load_experiment(dir.path());
    EXPECT_EQ(ds.empty_trial_ids, std::vector<std::int64_t>{2});
    ASSERT_EQ(ds.trials().size(), 1u);
    const RawTrial& t = *ds.trials()[0];
    EXPECT_EQ(t.target_id, "007");
    EXPECT_EQ(t.stimulus, "cat, dog");
    // The number 1.5 is written with three decimals and read back as text, so it is compared as
    // text.
    EXPECT_EQ(t.time_in_session, "1.500");
    EXPECT_EQ(t.sound_file_length, 1.57);
    // The times come from the clock at 10000 ticks a second: 500 ticks give 0.05, and 12345 more
    // make 12845, or 1.2845.
    EXPECT_EQ(t.traj_points,
              (std::vector<TrajectoryPoint>{TrajectoryPoint(0, 10, 0, 0.05), TrajectoryPoint(15, 30, 7, 1.2845)}));
}
