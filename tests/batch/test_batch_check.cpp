/*
 * Tests the `check` command at two levels: as a process, comparing its text, JSON and exit status,
 * and through direct calls of `check_folder` and `problem_from_message`. Folders are generated and
 * then damaged in one known place, so that the expected file and line can be worked out from the
 * damage. Exact texts and counts are compared in many places, so a change of wording in the
 * reports, or of the generated sessions, shows up here.
 */
#include "batchprocess.h"

#include "batch/check.h"

#include "penvora/commonio.h"
#include "penvora/fileio.h"
#include "recorder/dataio.h"
#include "support/tempdir.h"
#include "synth/rawfolder.h"
#include "synth/session.h"
#include "uitestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace penvora;
using penvora::batch::Problem;
using penvora::testing::BatchRun;
using penvora::testing::run_batch;
using penvora::testing::TempDir;
using penvora::testing::write_dataset;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The seed stays at its default, so equal trial counts give equal sessions. `generate_session` may
// repeat a target id after an error, so the file names quoted in the tests hold for this seed.
// Without empty trials, each trial has writing in it.
void write_raw(const std::string& dir, int n_trials)
{
    synth::SessionOptions o;
    o.n_trials = n_trials;
    o.p_empty = 0;
    synth::write_raw_folder(dir, synth::generate_session(o));
}

// The folder's file whose name starts with `prefix`.
std::string file_starting(const std::string& dir, const std::string& prefix)
{
    // Callers end the prefix with an underscore, so that "trajectory_trial_2_" does not also match
    // trial 20.
    for (const auto& name : list_directory(dir))
        if (name.rfind(prefix, 0) == 0)
            return name;
    return {};
}

size_t line_count(const std::string& text)
{
    // Counts line ends, so a last line without one is not included.
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Replaces the first field of line `line` (from 1) of the file.
void break_field(const std::string& path, size_t line, const std::string& value)
{
    std::istringstream in(read_file(path));
    std::string out, l;
    // Keeps the rest of the line from its first comma on: "2,..." with the value "2z" becomes
    // "2z,...". The chosen line must contain a comma, or `substr` throws.
    for (size_t n = 1; std::getline(in, l); ++n)
        out += (n == line ? value + l.substr(l.find(',')) : l) + "\n";
    write_file(path, out);
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.find(part) != std::string::npos)
            found.push_back(l);
    return found;
}

// A study with good and broken folders of both kinds, named relative to its
// folder so that the report's paths are short.
class CheckStudy : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test has its own fresh copy of the study.
    void SetUp() override
    {
        write_dataset(tmp.mkdir("coded"), 5, 1);
        write_raw(tmp.mkdir("raw"), 5);

        // Two broken trials in one coded folder: a bad value and a missing file.
        write_dataset(tmp.mkdir("bad"), 5, 2);
        bad_value_file = file_starting(tmp.file("bad"), "trajectory_trial_2_");
        bad_value_line = line_count(read_file(tmp.file("bad/" + bad_value_file))) + 1;
        write_file(tmp.file("bad/" + bad_value_file),
                   read_file(tmp.file("bad/" + bad_value_file)) + "0,1,1,oops,1,1,1\n");
        // The name is looked up while the file still exists, as the tests need it for the expected
        // message.
        missing_file = file_starting(tmp.file("bad"), "trajectory_trial_4_");
        std::remove(tmp.file("bad/" + missing_file).c_str());

        write_dataset(tmp.mkdir("badindex"), 5, 3);
        break_field(tmp.file("badindex/trials.csv"), 3, "2z");

        write_raw(tmp.mkdir("badraw"), 5);
        raw_file = file_starting(tmp.file("badraw"), "trajectory_trial_3_");
        break_field(tmp.file("badraw/" + raw_file), 2, "x7");

        // Holds no trials.csv: an error when named on the command line, but passed over by a
        // recursive search.
        tmp.mkdir("empty");
    }

    TempDir tmp;
    std::string bad_value_file, missing_file, raw_file;
    size_t bad_value_line = 0;
};

} // namespace

TEST_F(CheckStudy, GoodFoldersSaySo)
{
    // Relative names together with the working directory keep the temporary path out of the
    // output, so whole lines can be compared.
    const BatchRun r = run_batch({"check", "coded", "raw"}, q(tmp.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A raw folder's trials each get a line on their sampling (below).
    std::string without_timing;
    size_t timing_lines = 0;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("  trial ", 0) == 0)
            ++timing_lines;
        else
            without_timing += l + "\n";
    }
    // Both folders have five trials, so five lines in all means that the coded folder adds none.
    EXPECT_EQ(timing_lines, 5U);
    EXPECT_EQ(without_timing, "coded: OK: coded results folder, 5 trials\n"
                              "raw: OK: raw session folder, 5 trials\n"
                              "Checked 2 folders: 2 clean, 0 with warnings, 0 with errors (0 errors, 0 warnings)\n");
}

TEST(CheckTiming, ARawFoldersTrialsReportTheirSampling)
{
    TempDir tmp;
    const std::string index = "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,"
                              "sound_file_length\n"
                              "1,1,cat,OK,1.000,2024-03-05,09:05:41,t1.csv,\n"
                              "2,2,dog,OK,4.000,2024-03-05,09:05:45,t2.csv,\n";
    // Trial 1: samples 5 ms apart with one repeated time, a 20 ms gap with the
    // pen down, a pen lift (two rows, one sample); the recorder noted 3 lost
    // packets. Trial 2: times of a poll every 50 ms, nothing noted.
    const std::string t1 = "x,y,pressure,time\n10,10,0,0.0\n11,10,50,0.005\n12,10,50,0.01\n13,10,50,0.01\n"
                           "14,10,50,0.03\n15,10,0,0.035\n15,10,0,0.035\n20,12,0,0.04\n";
    const std::string t2 = "x,y,pressure,time\n1,1,50,0.0\n2,1,50,0.0\n3,1,50,0.0\n4,1,50,0.05\n5,1,50,0.05\n";
    // The two folders differ only in their timing table, so any difference between their reports
    // comes from it.
    for (const std::string name : {"good", "badtable"}) {
        tmp.mkdir(name);
        write_file(tmp.file(name + "/trials.csv"), index);
        write_file(tmp.file(name + "/t1.csv"), t1);
        write_file(tmp.file(name + "/t2.csv"), t2);
    }
    // Trial 2 has no row, which is how the test tells "nothing noted" from a noted zero.
    write_file(tmp.file("good/trial_timing.csv"),
               "trial_id,target_id,target_shown,sound_started,lost_packets,samples_without_time\n"
               "1,1,-1.25,,3,0\n");
    write_file(tmp.file("badtable/trial_timing.csv"), "trial_id,lost_packets\n1,many\n");

    // Eight rows count as seven samples, because the two identical rows of the pen lift are one.
    // The intervals are 5, 5, 0, 20, 5 and 5 ms, so the median is 5 ms and the rate 1000 / 5 = 200
    // Hz. The 20 ms gap runs from 0.01 to 0.03 s.
    const std::string trial1 = "  trial 1: 7 samples, median interval 5.0 ms (200 Hz), 1 repeated time, largest "
                               "on-tablet gap 20.0 ms";
    // The intervals are 0, 0, 50 and 0 ms. Their median of 0 allows no rate, and the three zeros
    // are the repeated times.
    const std::string trial2 = "  trial 2: 5 samples, median interval 0.0 ms (no rate: most samples share their "
                               "time), 3 repeated times, largest on-tablet gap 50.0 ms\n";
    BatchRun r = run_batch({"check", "good"}, q(tmp.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "good: OK: raw session folder, 2 trials\n" + trial1 + ", 3 lost packets\n" + trial2 +
                         "Checked 1 folder: 1 clean, 0 with warnings, 0 with errors (0 errors, 0 warnings)\n");

    // A broken table costs only the lost packets, with a warning.
    r = run_batch({"check", "badtable"}, q(tmp.path()));
    // A warning alone leaves the exit status at 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_with(r.out, "badtable/trial_timing.csv:2: warning: ").size(), 1U) << r.out;
    EXPECT_NE(r.out.find("; lost packets are not known\n"), std::string::npos) << r.out;
    // The line break directly after `trial1` shows that no packet count follows it, unlike in the
    // good folder.
    EXPECT_NE(r.out.find("\n" + trial1 + "\n" + trial2), std::string::npos) << r.out;

    r = run_batch({"check", "good", "--json"}, q(tmp.path()));
    const QJsonArray timing =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["folders"].toArray()[0].toObject()["timing"].toArray();
    // Stops the test here if an entry is missing, before the two are accessed by index.
    ASSERT_EQ(timing.size(), 2) << r.out;
    const QJsonObject a = timing[0].toObject(), b = timing[1].toObject();
    EXPECT_EQ(a["trial_id"].toInt(), 1);
    EXPECT_EQ(a["traj_file_name"].toString(), "t1.csv");
    EXPECT_EQ(a["samples"].toInt(), 7);
    EXPECT_DOUBLE_EQ(a["median_interval_ms"].toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(a["rate_hz"].toDouble(), 200.0);
    EXPECT_EQ(a["repeated_times"].toInt(), 1);
    EXPECT_DOUBLE_EQ(a["largest_on_tablet_gap_ms"].toDouble(), 20.0);
    EXPECT_EQ(a["lost_packets"].toInt(), 3);
    // A zero that was noted is reported as 0, whereas trial 2 below gets null because nothing was
    // noted.
    EXPECT_EQ(a["samples_without_time"].toInt(), 0);
    // Null, not 0, stands for a rate that cannot be given.
    EXPECT_TRUE(b["rate_hz"].isNull());
    EXPECT_TRUE(b["lost_packets"].isNull());
    EXPECT_TRUE(b["samples_without_time"].isNull());
}

TEST_F(CheckStudy, EveryProblemIsNamedWithItsFileAndLine)
{
    const BatchRun r = run_batch({"check", "coded", "bad", "badindex", "badraw", "empty", "missing"}, q(tmp.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> errors = lines_with(r.out, ": error: ");
    // In the order of the folders on the command line, with both problems of "bad" next to each
    // other. Where the message depends on the underlying failure, only its start up to the
    // severity is given.
    const std::vector<std::string> expected_starts = {
        "bad/" + bad_value_file + ":" + std::to_string(bad_value_line) + ": error: Invalid value in line " +
            std::to_string(bad_value_line) + " in bad/" + bad_value_file,
        "bad/" + missing_file + ": error: ",
        "badindex/trials.csv:3: error: ",
        "badraw/" + raw_file + ":2: error: ",
        "empty: error: Invalid directory (it contains no 'trials.csv' file )",
        "missing: error: No such folder: 'missing'",
    };
    // The loop below indexes both lists together, so a different count has to end the test first.
    ASSERT_EQ(errors.size(), expected_starts.size()) << r.out;
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_EQ(errors[i].substr(0, expected_starts[i].size()), expected_starts[i]);
    // The trials around the broken ones were still loaded and counted.
    EXPECT_NE(r.out.find("\nbad: coded results folder, 3 trials loaded, 2 errors, "), std::string::npos) << r.out;
    // A match at position 0 also proves that the report follows the command line's order, starting
    // with "coded".
    EXPECT_EQ(r.out.rfind("coded: OK: coded results folder, 5 trials\n", 0), 0u);
    EXPECT_NE(r.out.find("\nempty: not a session folder, 1 error, 0 warnings\n"), std::string::npos);
    // Taking the text from the last "Checked" to the end also proves that nothing follows the
    // summary. The six errors are two in "bad" and one in each of the other four broken folders.
    EXPECT_EQ(r.out.substr(r.out.rfind("Checked")),
              "Checked 6 folders: 1 clean, 0 with warnings, 5 with errors (6 errors, 0 warnings)\n");
}

TEST_F(CheckStudy, JsonForScripts)
{
    const BatchRun r = run_batch({"check", ".", "--recursive", "--json"}, q(tmp.path()));
    EXPECT_EQ(r.status, 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    const QJsonObject summary = doc.object()["summary"].toObject();
    // "empty" holds no trials.csv, so --recursive does not find it.
    EXPECT_EQ(summary["folders"].toInt(), 5);
    EXPECT_EQ(summary["clean"].toInt(), 2);
    EXPECT_EQ(summary["with_errors"].toInt(), 3);
    // Two errors in "bad" and one each in "badindex" and "badraw".
    EXPECT_EQ(summary["errors"].toInt(), 4);

    const QJsonArray folders = doc.object()["folders"].toArray();
    ASSERT_EQ(folders.size(), 5);
    QJsonObject bad;
    // Compares the whole name, since "./badindex" and "./badraw" begin with the same letters. If
    // nothing matches, `bad` stays an empty object and the checks below fail.
    for (const auto& f : folders)
        if (f.toObject()["folder"].toString() == "./bad")
            bad = f.toObject();
    EXPECT_EQ(bad["kind"].toString(), "coded");
    EXPECT_EQ(bad["status"].toString(), "errors");
    EXPECT_EQ(bad["trials"].toInt(), 3);
    const QJsonArray problems = bad["problems"].toArray();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0].toObject()["severity"].toString(), "error");
    EXPECT_EQ(problems[0].toObject()["file"].toString(), q("./bad/" + bad_value_file));
    EXPECT_EQ(problems[0].toObject()["line"].toInt(), static_cast<int>(bad_value_line));
    EXPECT_EQ(problems[1].toObject()["file"].toString(), q("./bad/" + missing_file));
    // A file that is missing as a whole has no line to point at, which the JSON gives as null.
    EXPECT_TRUE(problems[1].toObject()["line"].isNull());
}

TEST(CheckMessages, FileAndLineFromTheReadersMessages)
{
    struct Case {
        std::string message;
        std::string file;
        std::optional<long> line;
    };
    // The cases cover a line with a file, a bare "trials.csv" that gets the folder put before it,
    // a quoted path with a blank, a file name followed by a full stop, and a message that names
    // only the folder and so yields no file.
    const Case cases[] = {
        {"Invalid value in line 5 in d/t.csv: column x should be a number", "d/t.csv", 5},
        {"Invalid parameter trial_id in line 3 in trials.csv: expecting a whole number", "d/trials.csv", 3},
        {"Cannot decode line 4 in d/s.csv as UTF-8 (byte 0xFF)", "d/s.csv", 4},
        {"Unexpected end of file inside a quoted field in line 9 in d/s.csv", "d/s.csv", 9},
        {"[Errno 2] No such file or directory: 'd/t 7.csv'", "d/t 7.csv", std::nullopt},
        {"No points in trajectory file d/t.csv. Trajectory not loaded.", "d/t.csv", std::nullopt},
        {"Invalid format for d/trials.csv: the file does not contain the field/s rc", "d/trials.csv", std::nullopt},
        {"Invalid data in d: no strokes for trial #3 (sub-trial=1)", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Problem p = batch::problem_from_message(Problem::Severity::Warning, "d", c.message);
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.line, c.line);
        // The message is passed on whole, even though its file and line were also extracted.
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(p.severity, Problem::Severity::Warning);
    }
}

namespace {

// Line `n` (from 1) of a file, without its line end.
std::string line_of(const std::string& path, size_t n)
{
    std::istringstream in(read_file(path));
    std::string l;
    // Counts from 1 like the line numbers in the reports; a number past the end gives an empty
    // string.
    for (size_t i = 1; std::getline(in, l); ++i)
        if (i == n)
            return l;
    return {};
}

// The report of one folder: "FILE:LINE: severity: MESSAGE" lines.
std::vector<std::string> problem_lines(const std::string& folder)
{
    // Calls the checker inside the test process, without starting the program, so it can also be
    // used in a forked child.
    const batch::FolderReport report = batch::check_folder(folder);
    std::vector<std::string> lines;
    for (const auto& p : report.problems)
        lines.push_back(batch::format_problem(p, folder));
    return lines;
}

::testing::AssertionResult has_line_starting(const std::vector<std::string>& lines, const std::string& start)
{
    // Returns an assertion result instead of a bool, so that a failure prints all the lines that
    // were searched.
    for (const auto& l : lines)
        if (l.rfind(start, 0) == 0)
            return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "no line starts with \"" << start << "\" among:";
    for (const auto& l : lines)
        failure << "\n  " << l;
    return failure;
}

// A coded folder of one trial written "ten" whose late t-crossbar (character
// 4) the coder joined to its t; `joins` is the characters table's content.
void write_joined_trial(const TempDir& d, const std::string& joins)
{
    d.write("trials.csv", "trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,has_corrections,"
                          "traj_file_name,time_in_day,date,sound_file_length\n"
                          "1,001,1,ten,ten,1.000,OK,1,traj.csv,10:00:00,2024-01-01,0\n");
    std::string strokes = "trial_id,sub_trial_num,char_num,stroke,on_paper\n";
    std::string traj = "char_num,stroke,pen_down,x,y,pressure,time\n";
    // Each of the four characters gets one stroke and one sample; for c = 3 the sample row is
    // "3,3,1,300.0,50.0,80.0,0.300". The response has only three letters, so the counts agree only
    // once the join is known.
    for (int c = 1; c <= 4; ++c) {
        strokes += "1,1," + std::to_string(c) + "," + std::to_string(c) + ",1\n";
        traj += std::to_string(c) + "," + std::to_string(c) + ",1," + std::to_string(100 * c) + ".0,50.0,80.0,0." +
                std::to_string(c) + "00\n";
    }
    d.write("strokes.csv", strokes);
    d.write("traj.csv", traj);
    d.write("characters.csv", joins);
}

} // namespace

// What broke the sessions of a study passes no longer as clean: a trial
// listed twice, a trajectory file named by two rows, trials of one session
// saved in two orientations, and a join the table does not record.
TEST(CheckFindings, ProblemsBetweenRowsAndTrials)
{
    TempDir tmp;
    struct Case {
        const char* what;
        // Builds the folder when the case is run. Its path is not known before that, so the
        // expected lines hold "{dir}" in its place.
        std::function<std::string()> make; // returns the folder
        std::vector<std::string> starts;   // of lines of its report
    };
    const std::vector<Case> cases = {
        {"a coded row saved twice",
         [&] {
             const std::string dir = tmp.mkdir("coded_twice");
             write_dataset(dir, 5, 1);
             write_file(dir + "/trials.csv", read_file(dir + "/trials.csv") + line_of(dir + "/trials.csv", 3) + "\n");
             return dir;
         },
         {"{dir}/trials.csv:7: error: trial 2 (sub-trial 1) is listed again in {dir}/trials.csv (first at line 3)",
          "{dir}/trials.csv:7: error: the trajectory file trajectory_trial_2_target_2.csv is named again in "
          "{dir}/trials.csv (first at line 3), for trial 2"}},
        {"a raw trial id given twice",
         [&] {
             const std::string dir = tmp.mkdir("raw_twice");
             write_raw(dir, 5);
             break_field(dir + "/trials.csv", 4, "2");
             return dir;
         },
         {"{dir}/trials.csv:4: error: trial 2 is listed again in {dir}/trials.csv (first at line 3)"}},
        {"one raw trajectory file named by two rows",
         [&] {
             const std::string dir = tmp.mkdir("raw_shared");
             write_raw(dir, 5);
             std::string index = read_file(dir + "/trials.csv");
             const std::string name3 = file_starting(dir, "trajectory_trial_3_");
             // Here the ids stay distinct and only the file name is shared, the reverse of the
             // case before.
             index.replace(index.find(name3), name3.size(), file_starting(dir, "trajectory_trial_2_"));
             write_file(dir + "/trials.csv", index);
             return dir;
         },
         {"{dir}/trials.csv:4: error: the trajectory file trajectory_trial_2_target_2.csv is named again in "
          "{dir}/trials.csv (first at line 3), for trial 3"}},
        {"a raw trial turned for another display angle",
         [&] {
             const std::string dir = tmp.mkdir("raw_turned");
             write_raw(dir, 5);
             // Saved as the recorder saves at 0 degrees: half a turn, moved back to 0.
             const std::string path = dir + "/" + file_starting(dir, "trajectory_trial_4_");
             std::vector<TrajectoryPoint> points = load_trajectory(path);
             // The largest values must be known before any point is changed. Starting from 0 is
             // enough because `generate_session` gives no negative positions.
             double max_x = 0, max_y = 0;
             for (const auto& p : points) {
                 max_x = std::max(max_x, p.x);
                 max_y = std::max(max_y, p.y);
             }
             for (auto& p : points) {
                 // The farthest sample lands on 0 in each direction: with max_x = 1500, 1500
                 // becomes 0 and 200 becomes 1300. This is the sign that the expected warning
                 // names.
                 p.x = max_x - p.x;
                 p.y = max_y - p.y;
             }
             recorder::dataio::write_trajectory_file(path, points, Sync::No);
             return dir;
         },
         {"{dir}/trials.csv:5: warning: trial 4 (trajectory_trial_4_target_4.csv) looks saved turned for a display "
          "at 0 degrees (its samples reach x = 0 and y = 0), while 4 trials of the session look saved as the tablet "
          "lies"}},
        {"a join that the characters table records is no problem",
         [&] {
             const std::string dir = tmp.mkdir("joined");
             // A staging folder: `write_joined_trial` writes to the top of a `TempDir`, while the
             // case needs a subfolder of `tmp`.
             TempDir unused;
             write_joined_trial(unused, "");
             for (const char* name : {"trials.csv", "strokes.csv", "traj.csv"})
                 write_file(dir + "/" + name, read_file(unused.file(name)));
             // Character 4 extends character 1, so four coded characters count as three and match
             // "ten".
             write_file(dir + "/characters.csv", "trial_id,sub_trial_num,char_num,char,extends\n1,1,4,t,1\n");
             return dir;
         },
         {}},
        {"a join that the characters table does not record",
         [&] {
             const std::string dir = tmp.mkdir("join_lost");
             TempDir unused;
             // The row for character 4 is there but its `extends` field is empty. The expected
             // report therefore has both the missing join and the mismatch of 4 characters against
             // 3.
             write_joined_trial(unused, "trial_id,sub_trial_num,char_num,char,extends\n1,1,4,t,\n");
             for (const char* name : {"trials.csv", "strokes.csv", "traj.csv", "characters.csv"})
                 write_file(dir + "/" + name, read_file(unused.file(name)));
             return dir;
         },
         {"{dir}/trials.csv:2: warning: trial #1 (sub-trial=1) has corrections but {dir}/characters.csv records no "
          "join for it",
          "{dir}/trials.csv:2: error: ERROR in trial 1 (target 001): 4 characters were encoded but the response has 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = c.make();
        const auto lines = problem_lines(dir);
        // The equal count catches any unexpected extra line, which the search for each expected
        // start would not notice. For the case without starts it demands an empty report.
        EXPECT_EQ(lines.size(), c.starts.size());
        // Taken by value, because the placeholder is replaced in the string and the cases are
        // const.
        for (std::string start : c.starts) {
            // Repeats until no "{dir}" is left, since a single line can name the folder several
            // times.
            for (size_t at; (at = start.find("{dir}")) != std::string::npos;)
                start.replace(at, 5, dir);
            EXPECT_TRUE(has_line_starting(lines, start));
        }
    }
}

#ifndef _WIN32
// A folder that cannot be read is reported with the system's reason. Root
// reads every folder, so as root the check runs in a child process that has
// given up root for the "nobody" user.
TEST(CheckFindings, UnreadableFolderSaysPermissionDenied)
{
    TempDir tmp;
    const std::string study = tmp.mkdir("study");
    const std::string folder = tmp.mkdir("study/raw");
    write_raw(folder, 2);
    // The child may run as another user and must be able to pass through both parent folders, or
    // the error would come from them instead of `folder`.
    chmod(tmp.path().c_str(), 0755);
    chmod(study.c_str(), 0755);
    chmod(folder.c_str(), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        bool dropped = true;
        // The order matters: once `setuid` has given up root, the process may no longer change its
        // groups.
        if (geteuid() == 0)
            dropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
        std::string text = dropped ? "" : "could not give up root";
        if (dropped)
            for (const auto& line : problem_lines(folder))
                text += line + "\n";
        const ssize_t written = write(fds[1], text.data(), text.size());
        // `_exit` runs no destructors or exit handlers, so the child neither destroys `tmp`, which
        // the parent still uses, nor carries on with the test run.
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // Needed before reading: while the parent holds a write end itself, `read` would wait forever
    // instead of reporting the end of the data.
    close(fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waits only after the pipe is drained, so a child blocked on a full pipe cannot leave both
    // processes waiting for each other.
    waitpid(child, &status, 0);
    // Opens the folder again before the skip below can leave the test, so that it can be read and
    // removed afterwards.
    chmod(folder.c_str(), 0755);
    if (report == "could not give up root")
        GTEST_SKIP() << report;
    EXPECT_EQ(report, folder + ": error: the folder cannot be read: [Errno 13] Permission denied: '" + folder + "'\n");
}
#endif
