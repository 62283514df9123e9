/*
 * Exercises the session folder's readers and writers on real files: loading a targets file,
 * copying it into a session, saving the two index files, and recording, turning and writing
 * trajectories. Expected results are mostly the exact text or bytes on disk, so a change of column
 * order, number form or line end shows up here. Tests that touch the disk make their own temporary
 * folder. Trajectory tests also pass in a clock that moves when told to and a prompt that keeps
 * its calls, which makes times exact and lets the boxes be counted.
 */
#include "recorder/dataio/sessionfolder.h"

#include "penvora/commonio.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"
#include "support/fakeclock.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#ifndef _WIN32
#include "support/specialfiles.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>

using namespace penvora;
using namespace penvora::recorder::dataio;
using penvora::testing::FakeClock;
using penvora::testing::PromptCall;
using penvora::testing::ScriptedPrompt;
using penvora::testing::TempDir;

namespace {

// The workbooks are read where they lie in the test data, not from a temporary copy, so a test may
// use this path as a source but must not write to it.
std::string fixture(const std::string& name)
{
    return std::string(PENVORA_TEST_DATA_DIR) + "/workbooks/" + name;
}

// Lines joined with the platform's line end, one after each.
std::string lines(std::initializer_list<std::string_view> ls)
{
    std::string out;
    // Meant for text the recorder writes. Input files in these tests spell out \n or \r\n
    // themselves, because there the line end is part of the case. An empty list gives an empty
    // string.
    for (auto l : ls) {
        out.append(l);
        out.append(newline());
    }
    return out;
}

// The three columns of a targets file, without the recording state a Target also carries. The
// equality lets whole lists be compared in one check.
struct T {
    std::string id, value, sound;
    bool operator==(const T& o) const { return id == o.id && value == o.value && sound == o.sound; }
};
// Found by GoogleTest through the namespace of T, so a failed comparison prints rows such as
// (007|cat|) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const T& t)
{
    return os << "(" << t.id << "|" << t.value << "|" << t.sound << ")";
}

// Also checks for each target that has_sound() agrees with the file name. The check is an EXPECT,
// so a mismatch is reported and the list is still built for the caller to compare.
std::vector<T> summary(const std::vector<Target>& targets)
{
    std::vector<T> out;
    for (const auto& t : targets) {
        EXPECT_EQ(t.has_sound(), !t.sound_file_name.empty());
        out.push_back({t.id, t.value, t.sound_file_name});
    }
    return out;
}

// Builds a trial without attaching it: the caller pushes it into the target's trials, and the
// target's own rc_code stays as it was. The file name follows from the ids, so trial 4 of target
// 007 gets trajectory_trial_4_target_007.csv.
Trial trial(std::int64_t id, const Target& target, std::string rc, double time_in_session,
            std::optional<double> sound = std::nullopt)
{
    return Trial(id, target.id, target.value, std::move(rc), time_in_session,
                 "trajectory_trial_" + std::to_string(id) + "_target_" + target.id + ".csv", "2024-03-05",
                 "09:05:41", sound);
}

} // namespace

// ---------------------------------------------------------------- targets file

TEST(LoadTargets, CsvFiles)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* file_name;
        std::string content;
        // In the blank rows case five rows shrink to three. ",,,x" goes because note is not a
        // known column, and "  ,  ,nan" goes because blanks and nan count as empty; ",,s.mp3"
        // stays for its sound alone.
        std::vector<T> targets;
        // Tells whether the header has the column, whatever the cells hold: it is true for a
        // column of empty cells, which the targets themselves cannot show.
        bool sound_column;
    } cases[] = {
        {"ids as text, trimmed values, nan and empty sound cells", "t.csv",
         "target_id,target,sound_file_name\n007, cat ,nan\n12,\"dog, big\",\n5,bird,b.mp3\n",
         {{"007", "cat", ""}, {"12", "dog, big", ""}, {"5", "bird", "b.mp3"}},
         true},
        {"columns by name, extra columns ignored, no sound column", "t.csv", "extra,target,target_id\nx,cat,1.0\n",
         {{"1.0", "cat", ""}}, false},
        {"a sound column with every cell empty is still reported", "t.csv", "target_id,target,sound_file_name\n1,cat,\n",
         {{"1", "cat", ""}}, true},
        {"upper-case extension, BOM, CRLF, blank lines", "T.CSV",
         "\xEF\xBB\xBFtarget_id,target\r\n\r\n1,cat\r\n2,dog\r\n", {{"1", "cat", ""}, {"2", "dog", ""}}, false},
        // Rows with every known cell empty are dropped; a row with only one of
        // target_id and target empty stays as written.
        {"blank rows", "t.csv", "target_id,target,sound_file_name,note\n,,,x\n1,,\n,word,\n  ,  ,nan\n,,s.mp3\n",
         {{"1", "", ""}, {"", "word", ""}, {"", "", "s.mp3"}}, true},
        {"header only", "t.csv", "target_id,target\n", {}, false},
        {"values trimmed of Unicode white space", "t.csv", "target_id,target\n1,\u00A0cat\u3000\n",
         {{"1", "cat", ""}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = load_targets(dir.write(c.file_name, c.content));
        // These two are ASSERTs because the lines below dereference both optionals. A failure ends
        // the whole test, so the later cases do not run.
        ASSERT_FALSE(loaded.error);
        ASSERT_TRUE(loaded.targets && loaded.has_sound_column);
        EXPECT_EQ(summary(*loaded.targets), c.targets);
        EXPECT_EQ(*loaded.has_sound_column, c.sound_column);
    }
}

TEST(LoadTargets, Workbooks)
{
    struct Case {
        const char* file;
        // Ids are compared as text: 007 and 06 keep their zeros, 3.25 its fraction, and the twelve
        // digits of 123456789012 do not turn into an exponent form. A line break inside a cell is
        // kept as \r\n.
        std::vector<T> targets;
        bool sound_column;
    } cases[] = {
        {"openpyxl_targets.xlsx",
         {{"007", "cat", "cat.mp3"}, {"12", "dog, big", ""}, {"3.25", "say \"hi\"", ""}, {"x1", "last", ""}},
         true},
        {"xlsxwriter_targets.xlsx",
         {{"1", "big cat", "a.mp3"}, {"2", "dog", ""}, {"3", "bird", ""}, {"4", "caf\u00e9 \u2713", ""}},
         true},
        {"xlsxwriter_inline.xlsx", {{"5", "five", ""}, {"06", "six", ""}}, false},
        {"handmade.xlsx", {{"15", "sun rise", ""}, {"08", "line\r\nbreak", ""}, {"", "True", ""}}, true},
        {"xlwt_targets.xls",
         {{"007", "cat", "cat.mp3"}, {"12", "dog, big", ""}, {"123456789012", "caf\u00e9", ""}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto loaded = load_targets(fixture(c.file));
        ASSERT_TRUE(loaded.targets);
        EXPECT_EQ(summary(*loaded.targets), c.targets);
        // An unset optional equals neither true nor false, so this also fails when the loader
        // leaves the flag unset.
        EXPECT_EQ(loaded.has_sound_column, c.sound_column);
    }
}

TEST(LoadTargets, MissingColumnsGiveTheErrorPair)
{
    TempDir dir;
    // In turn: no target column, no target_id column, and no header at all. The empty file is an
    // error, unlike a file with a header and no rows, which loads as zero targets.
    for (const char* content : {"target_id,stimulus\n1,cat\n", "target\ncat\n", ""}) {
        SCOPED_TRACE(content);
        const auto loaded = load_targets(dir.write("t.csv", content));
        ASSERT_TRUE(loaded.error);
        EXPECT_EQ(loaded.error->title, "Wrong targets file format");
        EXPECT_EQ(loaded.error->message, "targets file must contain the following fields: 'target_id', 'target'.\n"
                                         "Optional field: 'sound_file_name'");
        // Both results stay unset beside the error, so a caller can't mistake a wrong format for
        // an empty list of targets.
        EXPECT_FALSE(loaded.targets);
        EXPECT_FALSE(loaded.has_sound_column);
    }
}

TEST(LoadTargets, UnreadableFilesAreIoFailures)
{
    TempDir dir;
    // A CSV text named .txt goes to the workbook reader.
    const std::string txt = dir.write("targets.txt", "target_id,target\n1,cat\n");
    // The quote opened before cat is never closed, so the field has no end.
    const std::string quote = dir.write("q.csv", "target_id,target\n1,\"cat\n");
    // A lone E9 byte followed by a line end is not valid UTF-8.
    const std::string bytes = dir.write("b.csv", "target_id,target\n1,caf\xE9\n");
    for (const auto& path : {txt, quote, bytes}) {
        SCOPED_TRACE(path);
        // Caught by hand rather than with EXPECT_THROW, because both the exact kind of the error
        // and its text are examined.
        try {
            load_targets(path);
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            // These files exist, so being reported as not found would be wrong. The missing names
            // at the end of the test do get that error.
            EXPECT_FALSE(dynamic_cast<const FileNotFoundError*>(&e));
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(load_targets(dir.file("missing.xlsx")), FileNotFoundError);
    EXPECT_THROW(load_targets(dir.file("missing.csv")), FileNotFoundError);
}

#ifndef _WIN32
// A targets file chosen in a file dialog can be anything with a name.
TEST(LoadTargets, OnlyRegularFilesAreRead)
{
    TempDir dir;
    // Opening a FIFO to read normally waits until someone opens it to write, so a loader that
    // opened first and checked later could hang here. The /dev/zero links cover the other danger,
    // a read that never reaches an end.
    penvora::testing::WatchedFifo csv(dir.file("pipe.csv"));
    penvora::testing::WatchedFifo xlsx(dir.file("pipe.xlsx"));
    penvora::testing::make_link("/dev/zero", dir.file("zero.csv"));
    penvora::testing::make_link("/dev/zero", dir.file("zero.xls"));
    for (const char* name : {"pipe.csv", "pipe.xlsx", "zero.csv", "zero.xls"}) {
        SCOPED_TRACE(name);
        try {
            load_targets(dir.file(name));
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            // The message names the path as the user chose it, not the device a link leads to.
            EXPECT_EQ(std::string(e.what()), "Not a regular file: '" + dir.file(name) + "'");
        }
    }
    // The error alone would not show when the check was made; this shows that the pipe was refused
    // without being opened.
    EXPECT_FALSE(csv.opened_by_reader());
    EXPECT_FALSE(xlsx.opened_by_reader());
}
#endif

TEST(LoadTargets, FieldsPastTheHeaderAreIgnoredWithAWarning)
{
    TempDir dir;
    const std::string path = dir.write("t.csv", "target_id,target\n1,cat,\n2,dog,big\n");
    ::testing::internal::CaptureStdout();
    const LoadedTargets loaded = load_targets(path);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "WARNING: line 3 in " + path + " has more fields than the header; the extra fields are ignored\n");
    ASSERT_TRUE(loaded.targets);
    EXPECT_EQ(summary(*loaded.targets), (std::vector<T>{{"1", "cat", ""}, {"2", "dog", ""}}));
}

TEST(LoadTargets, ExtensionRule)
{
    // The text after the last dot of the file name decides, in either case. A dot in a folder name
    // does not count, nor does a bare "csv" without a dot.
    EXPECT_TRUE(is_csv_file_name("a.csv"));
    EXPECT_TRUE(is_csv_file_name("/x.y/a.b.CsV"));
    EXPECT_FALSE(is_csv_file_name("/x.csv/targets"));
    EXPECT_FALSE(is_csv_file_name("a.csvx"));
    EXPECT_FALSE(is_csv_file_name("csv"));
    EXPECT_FALSE(is_csv_file_name("a.xlsx"));
}

TEST(Target, Defaults)
{
    const Target t("1", "cat");
    EXPECT_EQ(t.sound_file_name, "");
    EXPECT_FALSE(t.has_sound());
    EXPECT_FALSE(t.sound_file_length);
    // Empty means not yet recorded. As it differs from "OK", such a target still belongs in the
    // remaining targets file.
    EXPECT_EQ(t.rc_code, "");
    EXPECT_TRUE(t.trials.empty());
    EXPECT_TRUE(Target("1", "cat", "a.mp3").has_sound());
}

// ---------------------------------------------------------------- copies of the targets file

TEST(CopyTargetsFile, CsvIsCopiedByteForByte)
{
    TempDir dir;
    const std::string content = "\xEF\xBB\xBFtarget_id,target\r\n007,cat\r\n";
    const std::string source = dir.write("my targets.csv", content);
    const std::string session = dir.mkdir("session");
    copy_targets_file(source, session);
    // The byte order mark and the CRLF ends survive, which shows that a CSV source is not parsed
    // and written out again.
    EXPECT_EQ(read_file(join_path(session, "Original_targets_file_copy.csv")), content);
    // Nothing has been recorded yet, so the remaining targets start as the full list.
    EXPECT_EQ(read_file(join_path(session, "remaining_targets.csv")), content);

    // Continuing from the copy: the copy is not copied onto itself.
    write_file(join_path(session, "remaining_targets.csv"), "old");
    // Source and copy are one file here; opening it for writing before reading it would empty it.
    // The remaining targets are still renewed, replacing "old".
    copy_targets_file(join_path(session, "Original_targets_file_copy.csv"), session);
    EXPECT_EQ(read_file(join_path(session, "Original_targets_file_copy.csv")), content);
    EXPECT_EQ(read_file(join_path(session, "remaining_targets.csv")), content);
}

TEST(CopyTargetsFile, WorkbookIsConverted)
{
    TempDir dir;
    copy_targets_file(fixture("xlsxwriter_inline.xlsx"), dir.path());
    // This workbook has no sound column, and the conversion adds none.
    // save_remaining_targets_file, in contrast, writes that column regardless.
    const std::string expected = lines({"target_id,target", "5,five", "06,six"});
    EXPECT_EQ(read_file(dir.file("Original_targets_file_copy.csv")), expected);
    EXPECT_EQ(read_file(dir.file("remaining_targets.csv")), expected);
    // The copy reads back as the same targets.
    const auto loaded = load_targets(dir.file("Original_targets_file_copy.csv"));
    ASSERT_TRUE(loaded.targets);
    EXPECT_EQ(summary(*loaded.targets), (std::vector<T>{{"5", "five", ""}, {"06", "six", ""}}));
}

// ---------------------------------------------------------------- index files

TEST(SaveTrials, RowsSortedByTrialIdWithTheirTextForms)
{
    TempDir dir;
    std::vector<Target> targets{Target("007", "cat, dog"), Target("2", "say \"hi\"", "hi.mp3")};
    // Ids are handed out across the two targets as 1, 4 and 3, 2, so neither target order nor
    // insertion order gives the expected rows; they must be sorted.
    targets[0].trials.push_back(trial(1, targets[0], "OK", 0.5));
    // Session times get three decimals. The double nearest to 12.0345 lies slightly below it, so
    // it becomes 12.034, while 7.1239 below becomes 7.124. The sound length is not padded that
    // way: 2.0 and 1.57 keep their short forms.
    targets[0].trials.push_back(trial(4, targets[0], "Motor", 12.0345, 2.0));
    targets[1].trials.push_back(trial(3, targets[1], "noValue", 7.1239, 1.57));
    // No sound length was given, so the last cell is empty even though the target has a sound
    // file: the column comes from the trial, not from the target.
    targets[1].trials.push_back(trial(2, targets[1], "Spelling", 3.0));
    save_trials(dir.path(), targets);
    EXPECT_EQ(read_file(dir.file("trials.csv")),
              lines({
                  "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length",
                  "1,007,\"cat, dog\",OK,0.500,2024-03-05,09:05:41,trajectory_trial_1_target_007.csv,",
                  "2,2,\"say \"\"hi\"\"\",Spelling,3.000,2024-03-05,09:05:41,trajectory_trial_2_target_2.csv,",
                  "3,2,\"say \"\"hi\"\"\",noValue,7.124,2024-03-05,09:05:41,trajectory_trial_3_target_2.csv,1.57",
                  "4,007,\"cat, dog\",Motor,12.034,2024-03-05,09:05:41,trajectory_trial_4_target_007.csv,2.0",
              }));
    // Replaced through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"trials.csv"});
}

TEST(SaveTrials, EqualIdsKeepTargetOrderAndNoTrialsGivesHeaderOnly)
{
    TempDir dir;
    std::vector<Target> targets{Target("a", "x"), Target("b", "y")};
    save_trials(dir.path(), targets);
    EXPECT_EQ(read_file(dir.file("trials.csv")),
              lines({"trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length"}));

    // Pushed in reverse on purpose: b's trial is added first, yet a's row must come first. Ties
    // follow the order of the targets, so the sort has to be stable.
    targets[1].trials.push_back(trial(5, targets[1], "OK", 1));
    targets[0].trials.push_back(trial(5, targets[0], "OK", 1));
    save_trials(dir.path(), targets);
    const std::string text = read_file(dir.file("trials.csv"));
    EXPECT_LT(text.find("5,a,x"), text.find("5,b,y"));
}

TEST(SaveTrials, UnwritableFolderThrows)
{
    TempDir dir;
    // The folder is not created on demand. An empty target list fails as well, because a file with
    // the header is due even then.
    EXPECT_THROW(save_trials(dir.file("missing"), {}), IoError);
    EXPECT_THROW(save_remaining_targets_file(dir.file("missing"), {}), IoError);
}

TEST(SaveRemainingTargets, EveryTargetNotOk)
{
    TempDir dir;
    std::vector<Target> targets{Target("007", "never, recorded", "a.mp3"), Target("2", "ok"), Target("3", "err"),
                                Target("4", "novalue"), Target("5", "ok lower")};
    targets[1].rc_code = "OK";
    targets[2].rc_code = "Motor";
    targets[3].rc_code = "noValue";
    // The comparison with "OK" is exact, so a lower-case ok counts as not done and the target
    // stays in the file.
    targets[4].rc_code = "ok";
    save_remaining_targets_file(dir.path(), targets);
    EXPECT_EQ(read_file(dir.file("remaining_targets.csv")),
              lines({"target_id,target,sound_file_name", "007,\"never, recorded\",a.mp3", "3,err,", "4,novalue,",
                     "5,ok lower,"}));

    for (auto& t : targets)
        t.rc_code = "OK";
    // With nothing left to record the file is cut down to its header, not removed, so it can still
    // be loaded as zero targets.
    save_remaining_targets_file(dir.path(), targets);
    EXPECT_EQ(read_file(dir.file("remaining_targets.csv")), lines({"target_id,target,sound_file_name"}));
}

// ---------------------------------------------------------------- trajectory files

TEST(TrajectoryTime, WholeTicksInShortestForm)
{
    // A tick is a ten-thousandth of a second: 12345 ticks are 1.2345. Trailing zeros are dropped
    // down to one decimal, so 10000 gives 1.0 and 500 gives 0.05. The sign is kept for negative
    // counts.
    struct Case {
        std::int64_t ticks;
        const char* text;
    } cases[] = {
        {0, "0.0"},          {1, "0.0001"},       {10, "0.001"},           {500, "0.05"},
        {12345, "1.2345"},   {10000, "1.0"},      {36000000, "3600.0"},    {864000001, "86400.0001"},
        {-500, "-0.05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_trajectory_time(c.ticks), c.text);
}

TEST(Trajectory, TimesCountFromTheStartReading)
{
    TempDir dir;
    FakeClock clock;
    ScriptedPrompt prompt;
    // If a raw clock reading leaked into the file, the times would be huge; they must be
    // differences from the start reading.
    clock.ticks = 5'000'000'123; // an arbitrary origin
    Trajectory traj("trajectory_trial_1_target_007.csv", dir.path(), clock, prompt);
    EXPECT_EQ(traj.full_path(), dir.file("trajectory_trial_1_target_007.csv"));
    EXPECT_EQ(traj.str(), traj.full_path());
    traj.open_traj_file("header");
    // Ticks since the start add up over the rows: 500 gives 0.05, 500 + 11845 = 12345 gives
    // 1.2345, and 36,000,000 more gives 3601.2345.
    clock.advance_ticks(500);
    traj.add_row(10, 20, 0);
    clock.advance_ticks(11845);
    traj.add_row(11, 21, 5);
    // Past a full hour the times keep growing.
    clock.advance_ticks(36'000'000);
    traj.add_row(12, 22, 7);
    // The trajectory object is still alive here, so its rows must be readable on disk without
    // being closed first.
    EXPECT_EQ(read_file(traj.full_path()),
              lines({"x,y,pressure,time", "10,20,0,0.05", "11,21,5,1.2345", "12,22,7,3601.2345"}));

    // A reset takes a new start reading.
    clock.advance_ticks(99);
    traj.reset_start_time();
    clock.advance_ticks(1);
    traj.add_row(1, 2, 3);
    // The 99 ticks before the reset are not counted; the single one after it gives 0.0001. The
    // earlier rows keep the times they were written with.
    EXPECT_EQ(load_trajectory(traj.full_path()).back(), TrajectoryPoint(1, 2, 3, 0.0001));
    EXPECT_TRUE(prompt.calls().empty());
}

TEST(Trajectory, HeaderOnlyInAnEmptyFile)
{
    TempDir dir;
    FakeClock clock;
    ScriptedPrompt prompt;
    Trajectory traj("t.csv", dir.path(), clock, prompt);
    traj.open_traj_file("header");
    // The second call finds a file that already holds the header and adds nothing.
    traj.open_traj_file("header");
    EXPECT_EQ(read_file(traj.full_path()), lines({"x,y,pressure,time"}));

    // An existing file with rows (a continued trial of the same name) gets
    // its rows appended and no second header.
    dir.write("old.csv", lines({"x,y,pressure,time", "1,1,1,0.0"}));
    Trajectory old("old.csv", dir.path(), clock, prompt);
    old.open_traj_file("header");
    // A row given this way carries its own time in ticks, 5 becoming 0.0005; the clock is not
    // asked.
    old.open_traj_file(TrajectoryRow{2, 3, 4, 5});
    EXPECT_EQ(read_file(old.full_path()), lines({"x,y,pressure,time", "1,1,1,0.0", "2,3,4,0.0005"}));

    // The text is a keyword, not content to write: anything like "x,y" in its place is refused
    // with ValueError.
    EXPECT_THROW(old.open_traj_file("x,y"), ValueError);
}

TEST(Trajectory, WriteFailureShowsTheBoxAndThrows)
{
    TempDir dir;
    FakeClock clock;
    ScriptedPrompt prompt;
    // The folder "gone" does not exist, so the file cannot be created. Constructing the object is
    // still fine; the failure comes with the first write.
    Trajectory traj("t.csv", dir.file("gone"), clock, prompt);
    const std::string expected = "Error writing trajectory file in:" + dir.file("gone") + std::string(1, path_separator()) + "t.csv";
    // Both ways of writing are tried on one object, so the second also shows that an earlier
    // failure does not silence later ones.
    for (int variant = 0; variant < 2; ++variant) {
        try {
            if (variant == 0)
                traj.open_traj_file("header");
            else
                traj.add_row(1, 2, 3);
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
    const auto boxes = prompt.calls_of(PromptCall::Kind::Critical);
    // One box per failed call, in addition to the exception: the user is told and the caller still
    // learns of it. An ASSERT, since the loop below would check nothing if there were no boxes.
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.title, "Warning! file access error");
        EXPECT_EQ(box.text, "Penvora couldn't save Trajectory file. Last trial trajectory wasn't saved. "
                            "If the problem repeats, restart the session.");
    }
}

TEST(RotateTrajectoryFile, TurnedRewriteTable)
{
    // The points are (10,20) and (30,5), with largest x 30 and largest y 20. Angle 0 gives (30-x,
    // 20-y), so (20,0) and (0,15); 90 gives (20-y, x); 270 gives (y, 30-x); 180 leaves the points
    // alone and just puts the columns in order.
    struct Case {
        int angle;
        std::vector<std::string_view> rows;
    } cases[] = {
        {0, {"20,0,5,0.0", "0,15,0,0.05"}},
        {90, {"0,10,5,0.0", "15,30,0,0.05"}},
        {270, {"20,20,5,0.0", "5,0,0,0.05"}},
        {180, {"10,20,5,0.0", "30,5,0,0.05"}},
    };
    TempDir dir;
    FakeClock clock;
    ScriptedPrompt prompt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // Columns in another order, an extra column and odd number forms: the
        // rewrite has the four columns in order, pressure and time as written.
        dir.write("t.csv", "time,extra,y,x,pressure\n0.0,a,20,10,5\n0.05,b,5.0,30,0\n");
        // The input is written afresh for each angle, because the rewrite replaces the file and
        // the next case would otherwise turn points already turned.
        Trajectory traj("t.csv", dir.path(), clock, prompt);
        EXPECT_TRUE(traj.rotate_trajectory_file(c.angle));
        std::string expected = lines({"x,y,pressure,time"});
        for (auto r : c.rows)
            expected += lines({r});
        EXPECT_EQ(read_file(traj.full_path()), expected);
    }
    // Header only stays header only.
    dir.write("h.csv", "x,y,pressure,time\n");
    // Without rows there is no largest x or y to turn around; this must succeed and not be taken
    // for an unreadable file.
    Trajectory header_only("h.csv", dir.path(), clock, prompt);
    EXPECT_TRUE(header_only.rotate_trajectory_file(90));
    EXPECT_EQ(read_file(header_only.full_path()), lines({"x,y,pressure,time"}));
    EXPECT_TRUE(prompt.calls().empty());
    // A wrong angle is a caller's mistake and throws, whereas a file that cannot be read gives
    // false and a box.
    EXPECT_THROW(header_only.rotate_trajectory_file(45), ValueError);
}

TEST(RotateTrajectoryFile, UnreadableFileIsLeftAlone)
{
    TempDir dir;
    FakeClock clock;
    ScriptedPrompt prompt;
    const char* contents[] = {
        "x,y,time\n1,2,0.0\n",             // a column missing
        "x,y,pressure,time\n1,2\n",        // a short row
        "x,y,pressure,time\n1,b,0,0.0\n",  // not a number
    };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        dir.write("t.csv", content);
        Trajectory traj("t.csv", dir.path(), clock, prompt);
        EXPECT_FALSE(traj.rotate_trajectory_file(0));
        // The content must be unchanged to the byte, so the recorded samples are still there after
        // a failed turn.
        EXPECT_EQ(read_file(traj.full_path()), content);
    }
    Trajectory missing("missing.csv", dir.path(), clock, prompt);
    EXPECT_FALSE(missing.rotate_trajectory_file(0));
    // Three bad contents and the missing file, one box each. The pipe adds a fifth where FIFOs
    // exist.
    size_t expected_boxes = 4;
#ifndef _WIN32
    penvora::testing::WatchedFifo fifo(dir.file("fifo.csv"));
    Trajectory pipe("fifo.csv", dir.path(), clock, prompt);
    EXPECT_FALSE(pipe.rotate_trajectory_file(0));
    // As with targets files, the pipe is refused before it is opened, so a turn can't hang on it.
    EXPECT_FALSE(fifo.opened_by_reader());
    ++expected_boxes;
#endif
    const auto boxes = prompt.calls_of(PromptCall::Kind::Critical);
    ASSERT_EQ(boxes.size(), expected_boxes);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.title, "Warning! file access error");
        EXPECT_EQ(box.text, "Penvora couldn't load the trajectory file.");
    }
}

// A rewrite that cannot be written: see test_savefailures.cpp.

TEST(WriteTrajectoryFile, SameFormatAsTheRecorder)
{
    TempDir dir;
    const std::string path = dir.file("t.csv");
    // Coordinates are rounded to whole numbers, 10.4 to 10 and 20.6 to 21, and times to whole
    // ticks: 1.23449999 is 12344.9999 ticks, which becomes 12345 and is written as 1.2345.
    write_trajectory_file(path, {TrajectoryPoint(10.4, 20.6, 5, 0.05), TrajectoryPoint(1, 2, 0, 1.23449999)});
    EXPECT_EQ(read_file(path), lines({"x,y,pressure,time", "10,21,5,0.05", "1,2,0,1.2345"}));
    // An empty list replaces the two rows written before, and the result must still load as a
    // trajectory, one without points.
    write_trajectory_file(path, {});
    EXPECT_TRUE(load_trajectory(path).empty());
}
