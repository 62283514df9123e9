/*
 * Runs the encoder's save, delete and rebuild functions on real temporary folders and checks the
 * resulting files both as exact text and through the loader. Most cases turn a short stroke
 * notation into characters, write them with save_trial, then compare table lines, columns or trial
 * keys, and often reload the folder with load_experiment. The folder is the only state carried
 * between the calls of a case, so their order matters: later saves replace, append to or delete
 * what earlier ones left. Failure cases take a copy of the files first and require the same bytes
 * afterwards.
 */
#include "savingfixtures.h"

#include "encoder/dataio.h"
#include "encoder/manip.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/folderlock.h"
#include "support/tempdir.h"
#include "support/writefailure.h"
#include "synth/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

using namespace penvora;
using namespace penvora::encoder;
using namespace penvora::encoder::dataio;
using namespace savingfixtures;
using manipfixtures::build;
using manipfixtures::stroke_at;
using penvora::encoder::manip::UiCharacter;
using penvora::encoder::manip::UiCharacterList;
using penvora::encoder::manip::UiStroke;
using penvora::encoder::manip::UiTrajPoint;
using penvora::testing::TempDir;
using Lines = std::vector<std::string>;

namespace {

// Tests compare whole lines, so both the names and the order of these twelve columns are part of
// the expected format. The header also opens the hand-written index in the DeleteTrial case, whose
// rows must therefore have twelve fields as well.
const std::string kIndexHeader = "trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,"
                                 "has_corrections,traj_file_name,time_in_day,date,sound_file_length";
const std::string kStrokesHeader = "trial_id,sub_trial_num,char_num,stroke,on_paper";
const std::string kTrajHeader = "char_num,stroke,pen_down,x,y,pressure,time";

// Turns a thrown message into a value that EXPECT_EQ can compare. If nothing is thrown, the fixed
// text fails the comparison and shows up in the report; an exception not derived from
// std::exception still escapes to the test framework.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Works on loaded strokes, where char_num is a plain number; on the strokes passed to a save it is
// optional.
std::vector<std::int64_t> char_nums(const std::vector<StrokePtr>& strokes)
{
    std::vector<std::int64_t> v;
    for (const auto& s : strokes)
        v.push_back(s->char_num);
    return v;
}

std::vector<std::int64_t> stroke_nums(const std::vector<StrokePtr>& strokes)
{
    std::vector<std::int64_t> v;
    for (const auto& s : strokes)
        v.push_back(s->stroke_num);
    return v;
}

// Saves `text` (manipfixtures form) as sub-trial `sub` of trial `trial_id`.
UiCharacterList save(const std::string& dir, const std::string& text, std::int64_t trial_id = 12,
                     std::int64_t sub = 1, const std::string& rc = "OK", const std::string& response = "ab")
{
    // In the notation each bracket is one character, + is a stroke on paper and - one above it,
    // and the digits name samples. Sample n is expected in the files at x = 10n, y = 100 + n and
    // time n, so sample 3 is 30.0, 103.0, 3.000.
    UiCharacterList chars = build(text);
    std::ostringstream out;
    // The stream is dropped, so messages from a save made through this helper are not seen; cases
    // that care about them call save_trial themselves. The save also numbers the strokes held by
    // chars, which is why the list is returned.
    save_trial(raw_trial(chars, trial_id), response, rc, chars, sub, dir, out);
    return chars;
}

// Sorting keeps the comparisons independent of the order in which the directory is listed.
std::vector<std::string> sorted_entries(const std::string& dir)
{
    auto names = list_directory(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The whole save of one sub-trial, read back as text and through the loader.
TEST(SaveTrial, WritesTheFourPartsAndLoadsBack)
{
    TempDir dir;
    // Character 1 is [above, on, above, on, above]; character 2 ends with the pen up.
    const UiCharacterList chars = save(dir.path(), "[-0 +1,2 -3 +4 -5] [+6,7 -8]");

    EXPECT_EQ(sorted_entries(dir.path()),
              (Lines{"characters.csv", "strokes.csv", "trajectory_trial_12_target_5.csv", "trials.csv"}));
    // Sub-trial 1 leaves no number in the trajectory file name. The time is written with three
    // decimals, and has_corrections is 0 because no character extends another.
    EXPECT_EQ(lines_of(dir.file("trials.csv")),
              (Lines{kIndexHeader,
                     "12,5,1,ab,ab,3.500,OK,0,trajectory_trial_12_target_5.csv,09:05:41,2024-03-05,1.57"}));
    // Strokes are numbered from 1 across the whole sub-trial, while above-paper strokes at a
    // character's edges get character 0. For character 1 that gives 0, 1, 1, 1, 0: the pen lift
    // between its two contacts (stroke 3) belongs to it, the lifts before and after do not.
    EXPECT_EQ(lines_of(dir.file("strokes.csv")),
              (Lines{kStrokesHeader, "12,1,0,1,0", "12,1,1,2,1", "12,1,1,3,0", "12,1,1,4,1", "12,1,0,5,0",
                     "12,1,2,6,1", "12,1,0,7,0"}));
    // There is one row per sample, so stroke 2 with samples 1 and 2 takes two rows and the nine
    // samples take nine.
    EXPECT_EQ(lines_of(dir.file("trajectory_trial_12_target_5.csv")),
              (Lines{kTrajHeader, "0,1,0,0.0,100.0,0,0.000", "1,2,1,10.0,101.0,100.0,1.000",
                     "1,2,1,20.0,102.0,100.0,2.000", "1,3,0,30.0,103.0,0,3.000", "1,4,1,40.0,104.0,100.0,4.000",
                     "0,5,0,50.0,105.0,0,5.000", "2,6,1,60.0,106.0,100.0,6.000", "2,6,1,70.0,107.0,100.0,7.000",
                     "0,7,0,80.0,108.0,0,8.000"}));
    EXPECT_EQ(column_of(dir.file("characters.csv"), "char_num"), (Lines{"1", "2"}));

    // The caller's strokes keep the numbers the save gave them.
    std::vector<std::optional<std::int64_t>> kept;
    for (const auto& c : chars)
        for (const auto& s : c->strokes)
            kept.push_back(s->char_num);
    EXPECT_EQ(kept, (std::vector<std::optional<std::int64_t>>{0, 1, 1, 1, 0, 2, 0}));

    std::ostringstream out;
    const CodedDataset ds = load_experiment(dir.path(), std::nullopt, {}, out);
    // The loader reports problems on this stream, so empty text means it accepted every table
    // without complaint.
    EXPECT_EQ(out.str(), "");
    ASSERT_EQ(ds.size(), 1u);
    const CodedTrial& t = *ds.trials()[0];
    EXPECT_EQ(t.trial_id, 12);
    EXPECT_EQ(t.sub_trial_num, 1);
    EXPECT_EQ(t.target_id, CellValue(5));
    EXPECT_EQ(t.stimulus, CellValue("ab"));
    EXPECT_EQ(t.time_in_session, CellValue(3.5));
    EXPECT_EQ(t.rc, CellValue("OK"));
    EXPECT_EQ(t.response, "ab");
    EXPECT_EQ(t.sound_file_length, 1.57);
    EXPECT_EQ(t.traj_points(), manipfixtures::all_samples(chars));
    EXPECT_EQ(stroke_nums(t.strokes), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(char_nums(t.strokes), (std::vector<std::int64_t>{0, 1, 1, 1, 0, 2, 0}));
    ASSERT_EQ(t.characters.size(), 2u);
    // A loaded character lists only its own strokes. The lifts around it are reachable through
    // pre_char_space and post_char_space, and they are the same stroke objects as in t.strokes:
    // stroke 5 at index 4 is both the space after character 1 and the space before character 2.
    EXPECT_EQ(stroke_nums(t.characters[0].strokes), (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(t.characters[0].pre_char_space, t.strokes[0]);
    EXPECT_EQ(t.characters[0].post_char_space, t.strokes[4]);
    EXPECT_EQ(t.characters[1].pre_char_space, t.strokes[4]);
    EXPECT_EQ(t.characters[1].post_char_space, t.strokes[6]);
    // The response "ab" is dealt out one letter per character, in order.
    EXPECT_EQ(t.characters[0].character, "a");
    EXPECT_EQ(t.characters[1].character, "b");

    // Saving it again replaces it: one row per table, one trajectory file.
    save(dir.path(), "[-0 +1,2 -3] [+6,7]");
    // The second drawing has four strokes and six samples (0, 1, 2, 3, 6, 7), fewer than the
    // first. Rows left over from the earlier save would therefore show up in the key lists and in
    // the point count.
    EXPECT_EQ(sorted_entries(dir.path()).size(), 4u);
    EXPECT_EQ(trial_keys(dir.file("trials.csv")), Lines{"12/1"});
    EXPECT_EQ(trial_keys(dir.file("strokes.csv")), (Lines{"12/1", "12/1", "12/1", "12/1"}));
    EXPECT_EQ(trial_keys(dir.file("characters.csv")), (Lines{"12/1", "12/1"}));
    EXPECT_EQ(load_experiment(dir.path(), std::nullopt, {}, out).trials()[0]->n_traj_points(), 6u);
}

TEST(SaveTrial, SubTrialsAndTheOrderOfSaving)
{
    TempDir dir;
    // Two sub-trials of one trial and one other trial are needed to tell apart replacing a
    // sub-trial, replacing a trial and plain appending.
    save(dir.path(), "[+1 -2]", 12, 1);
    save(dir.path(), "[+3 -4] [+5]", 12, 2);
    save(dir.path(), "[+1]", 13, 1);
    EXPECT_TRUE(is_regular_file(dir.file("trajectory_trial_12_2_target_5.csv")));

    // A re-saved sub-trial moves to the end of every table; its sibling stays.
    save(dir.path(), "[+1 -2]", 12, 1);
    // trial_runs gives one key for a trial's consecutive rows, so a single list fits all three
    // tables even though strokes.csv holds several rows per sub-trial. A sub-trial whose rows were
    // split up would appear twice.
    for (const char* table : {"trials.csv", "strokes.csv", "characters.csv"})
        EXPECT_EQ(trial_runs(dir.file(table)), (Lines{"12/2", "13/1", "12/1"})) << table;
    EXPECT_EQ(column_of(dir.file("trials.csv"), "traj_file_name"),
              (Lines{"trajectory_trial_12_2_target_5.csv", "trajectory_trial_13_target_5.csv",
                     "trajectory_trial_12_target_5.csv"}));

    // Without a sub-trial number every sub-trial goes, rows and files.
    std::ostringstream out;
    delete_trial(dir.path(), 12, std::nullopt, out);
    EXPECT_EQ(out.str(), "");
    for (const char* table : {"trials.csv", "strokes.csv", "characters.csv"})
        EXPECT_EQ(trial_runs(dir.file(table)), Lines{"13/1"}) << table;
    EXPECT_EQ(sorted_entries(dir.path()),
              (Lines{"characters.csv", "strokes.csv", "trajectory_trial_13_target_5.csv", "trials.csv"}));
}

// A recording that began with the pen down: the first stroke has no samples.
TEST(SaveTrial, StrokeWithoutSamplesKeepsItsNumber)
{
    TempDir dir;
    // The bare - is a stroke with no samples, unlike -3, which has one.
    save(dir.path(), "[- +1,2 -3] [+4 -5]");
    EXPECT_EQ(column_of(dir.file("strokes.csv"), "stroke"), (Lines{"1", "2", "3", "4", "5"}));
    // The trajectory file has rows only for samples, so stroke 1 is absent here, yet the next
    // stroke is still written as 2. Without its row in strokes.csv the empty stroke could not be
    // restored on loading.
    EXPECT_EQ(column_of(dir.file("trajectory_trial_12_target_5.csv"), "stroke"), (Lines{"2", "2", "3", "4", "5"}));

    std::ostringstream out;
    // The trial is copied because the dataset is a temporary that is gone at the end of this
    // statement; a reference into it would dangle.
    const CodedTrial t = *load_experiment(dir.path(), std::nullopt, {}, out).trials().at(0);
    EXPECT_EQ(out.str(), ""); // an empty first stroke is what a pen-down start leaves
    EXPECT_EQ(t.strokes.at(0)->n_traj_points(), 0u);
    EXPECT_EQ(t.characters.at(0).pre_char_space, t.strokes[0]);
    EXPECT_EQ(stroke_nums(t.characters[1].strokes), std::vector<std::int64_t>{4});
}

TEST(SaveTrial, TrajectoryRowForms)
{
    TempDir dir;
    // Built by hand because the notation cannot express odd coordinates or pressures. The 9 given
    // here does not reach the file, as the save numbers strokes from 1.
    auto stroke = std::make_shared<UiStroke>(
        std::vector<UiTrajPoint>{manipfixtures::point(523, -7.25, -3, 0.05), manipfixtures::point(1e-5, 2, 0, 12.3),
                                 manipfixtures::point(524, 3, 512, 12.3456)},
        9, true);
    UiCharacterList chars{std::make_shared<UiCharacter>(1, std::vector<manip::UiStrokePtr>{stroke})};
    std::ostringstream out;
    // Whole coordinates keep one decimal (523 becomes 523.0) and very small ones use exponent form
    // (1e-05). Pressures of zero or below are both written as a bare 0, so -3 is lost, and times
    // are rounded to three decimals: 12.3456 becomes 12.346.
    save_trial(raw_trial(chars), "a", "OK", chars, 1, dir.path(), out);
    // pen_down follows the stroke, whatever the sample's own pressure.
    EXPECT_EQ(lines_of(dir.file("trajectory_trial_12_target_5.csv")),
              (Lines{kTrajHeader, "1,1,1,523.0,-7.25,0,0.050", "1,1,1,1e-05,2.0,0,12.300",
                     "1,1,1,524.0,3.0,512.0,12.346"}));
}

TEST(SaveTrial, IndexRowForms)
{
    struct Case {
        std::optional<double> sound;
        std::string response, rc;
        bool corrections;
        std::string row;
    };
    // The cases cover the optional fields and the quoting. No sound length and a length of 0.0
    // both give 0, so the file cannot tell them apart; a missing rc gives an empty field. The
    // target "x,y" is quoted for its comma, quotes inside a response are doubled, and the id 007
    // stays text with its leading zeros.
    const Case cases[] = {
        {std::nullopt, "", "", false, "1,007,2,\"x,y\",,1.000,,0,f.csv,,,0"},
        {0.0, "7", "WrongNumber", false, "1,007,2,\"x,y\",7,1.000,WrongNumber,0,f.csv,,,0"},
        {2.0, "say \"hi\"", "OK", true, "1,007,2,\"x,y\",\"say \"\"hi\"\"\",1.000,OK,1,f.csv,,,2.0"},
        {1.57, "ünï", "empty", false, "1,007,2,\"x,y\",ünï,1.000,empty,0,f.csv,,,1.57"},
    };
    for (const Case& c : cases) {
        // A new folder for each case means the append also has to create the table, header
        // included, and the file ends up with exactly one row.
        TempDir dir;
        append_to_trial_index(dir.path(), 1, 2, "007", "x,y", c.response, std::string("1.000"),
                              c.rc.empty() ? std::nullopt : std::optional<std::string>(c.rc), c.sound, "f.csv",
                              std::nullopt, std::nullopt, c.corrections);
        EXPECT_EQ(lines_of(dir.file("trials.csv")), (Lines{kIndexHeader, c.row}));
    }
}

TEST(SaveTrial, HasCorrectionsWhenACharacterExtendsAnother)
{
    TempDir dir;
    UiCharacterList chars = build("[+1 -2] [+3 -4] [+5]");
    // Marks character 3 as continuing character 2. This link alone is what has to turn
    // has_corrections from 0 to 1.
    chars[2]->extends = 2;
    std::ostringstream out;
    save_trial(raw_trial(chars), "12", "OK", chars, 1, dir.path(), out);
    EXPECT_EQ(column_of(dir.file("trials.csv"), "has_corrections"), Lines{"1"});
}

TEST(DeleteTrial, AbsentTrialAndMissingTables)
{
    TempDir dir;
    save(dir.path(), "[+1 -2] [+3]");
    const std::string index = read_file(dir.file("trials.csv"));
    const std::string strokes = read_file(dir.file("strokes.csv"));
    const std::string characters = read_file(dir.file("characters.csv"));
    // The first call names a trial that is not in the index, the second an existing trial with a
    // sub-trial that is not. Both must leave the rows and the trajectory file of 12/1 alone.
    delete_trial(dir.path(), 99);
    delete_trial(dir.path(), 12, 2);
    EXPECT_EQ(read_file(dir.file("trials.csv")), index);
    EXPECT_EQ(read_file(dir.file("strokes.csv")), strokes);
    EXPECT_EQ(read_file(dir.file("characters.csv")), characters);
    EXPECT_EQ(sorted_entries(dir.path()).size(), 4u);

    // The tables that exist are cleaned; the missing ones stay missing.
    delete_file(dir.file("strokes.csv"));
    delete_file(dir.file("characters.csv"));
    delete_trial(dir.path(), 12);
    // The index alone is enough to find the trajectory file, which is deleted too; the index
    // itself stays behind as a header without rows.
    EXPECT_EQ(sorted_entries(dir.path()), Lines{"trials.csv"});
    EXPECT_EQ(lines_of(dir.file("trials.csv")), Lines{kIndexHeader});

    TempDir empty;
    // Deleting in a folder without tables neither throws nor creates any.
    delete_trial(empty.path(), 12);
    EXPECT_TRUE(list_directory(empty.path()).empty());
}

// A crafted index must not make the encoder delete files outside its folder.
TEST(DeleteTrial, DeletesOnlyPlainFileNamesOfTheFolder)
{
    // The coded folder sits one level down so that ../victim.csv leads to a file that really
    // exists. With nothing there to delete, the checks below would pass whatever the function did.
    TempDir parent;
    const std::string dir = parent.mkdir("coded");
    const std::string victim = parent.write("victim.csv", "keep me\n");
    parent.write("coded/sub/inner.csv", "keep me too\n");
    parent.write("coded/trajectory_trial_3_target_1.csv", "x\n");
    const std::string absolute = victim;
    // Trial 3 has six sub-trials, each with a different form of name: a parent path, an absolute
    // path, a subfolder, the parent folder itself, a backslash path and, last, a plain name. Trial
    // 4 is the row that must survive.
    write_file(dir + "/trials.csv",
               kIndexHeader + "\n"
                              "3,1,1,t,,1.0,OK,0,../victim.csv,,,0\n"
                              "3,1,2,t,,1.0,OK,0," + absolute + ",,,0\n"
                              "3,1,3,t,,1.0,OK,0,sub/inner.csv,,,0\n"
                              "3,1,4,t,,1.0,OK,0,..,,,0\n"
                              "3,1,5,t,,1.0,OK,0,sub\\inner.csv,,,0\n"
                              "3,1,6,t,,1.0,OK,0,trajectory_trial_3_target_1.csv,,,0\n"
                              "4,1,1,t,,1.0,OK,0,trajectory_trial_4_target_1.csv,,,0\n");
    std::ostringstream out;
    // Without a sub-trial number one call goes through all six rows, so a refused name must not
    // stop the ones after it; the only deletable file comes last.
    delete_trial(dir, 3, std::nullopt, out);

    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_TRUE(is_regular_file(dir + "/sub/inner.csv"));
    EXPECT_FALSE(path_exists(dir + "/trajectory_trial_3_target_1.csv"));
    const std::string index = join_path(dir, "trials.csv");
    // The five refused names are reported in row order. The backslash form is refused too, even on
    // systems where a backslash is an ordinary character in a file name.
    EXPECT_EQ(out.str(), "ERROR: Invalid data in " + index +
                             ": the trajectory file name \"../victim.csv\" of trial #3 is not a file name in the "
                             "folder; it was not deleted\n"
                             "ERROR: Invalid data in " + index + ": the trajectory file name \"" + absolute +
                             "\" of trial #3 is not a file name in the folder; it was not deleted\n"
                             "ERROR: Invalid data in " + index +
                             ": the trajectory file name \"sub/inner.csv\" of trial #3 is not a file name in the "
                             "folder; it was not deleted\n"
                             "ERROR: Invalid data in " + index +
                             ": the trajectory file name \"..\" of trial #3 is not a file name in the folder; it "
                             "was not deleted\n"
                             "ERROR: Invalid data in " + index +
                             ": the trajectory file name \"sub\\inner.csv\" of trial #3 is not a file name in the "
                             "folder; it was not deleted\n");
    // The rows go all the same.
    EXPECT_EQ(trial_keys(index), Lines{"4/1"});
}

TEST(RemoveTrialFromIndexFile, RewritesTheOtherRowsAsTheyWere)
{
    TempDir dir;
    // CR LF line ends, a quoted field, a short row and trailing empty fields.
    const std::string path = dir.write("t.csv", "trial_id,sub_trial_num,note,extra\r\n"
                                                "1,1,\"a,b\",x\r\n"
                                                "2,1,\"say \"\"hi\"\"\"\r\n"
                                                "1,2,,\r\n"
                                                "3,1,plain,y,,\r\n"
                                                "4,1,a\"b,\"quoted\"\r\n"
                                                "5,1,p,q\r\n");
    // Both sub-trials of trial 1 go. The remaining rows keep their values but not their bytes:
    // line ends become LF, the short row of trial 2 is padded to four fields, the surplus empty
    // fields of trial 3 are dropped, and quotes are written only where needed, so a"b gains them
    // and "quoted" loses them.
    remove_trial_from_index_file(path, 1);
    EXPECT_EQ(read_file(path), "trial_id,sub_trial_num,note,extra\n"
                               "2,1,\"say \"\"hi\"\"\",\n"
                               "3,1,plain,y\n"
                               "4,1,\"a\"\"b\",quoted\n"
                               "5,1,p,q\n");
    for (const std::int64_t trial : {4, 5})
        remove_trial_from_index_file(path, trial);
    // Trial 3 has no sub-trial 2, so this call changes nothing and the next one removes the row.
    // Once the last trial is gone the header must still be there.
    remove_trial_from_index_file(path, 3, 2);
    remove_trial_from_index_file(path, 3, 1);
    remove_trial_from_index_file(path, 2);
    EXPECT_EQ(read_file(path), "trial_id,sub_trial_num,note,extra\n");

    // Nothing to remove: the file is left byte for byte, line ends included.
    const std::string crlf = dir.write("c.csv", "trial_id,sub_trial_num\r\n5,1\r\n");
    remove_trial_from_index_file(crlf, 6);
    EXPECT_EQ(read_file(crlf), "trial_id,sub_trial_num\r\n5,1\r\n");

    // A missing table counts as having nothing to remove, and it is not created.
    remove_trial_from_index_file(dir.file("missing.csv"), 1);
    EXPECT_FALSE(path_exists(dir.file("missing.csv")));
}

// A table whose rows cannot all be read back is not rewritten at all.
TEST(RemoveTrialFromIndexFile, ChecksEveryRowBeforeWriting)
{
    struct Case {
        std::string content, message;
    };
    // In the first three cases the faulty row comes after the row to be removed, so checking while
    // writing would be too late. The extra field "lost" is an error because it has content,
    // whereas surplus empty fields are accepted and dropped. In the last case a lone \xe9 byte is
    // not valid UTF-8.
    const Case cases[] = {
        {"trial_id,sub_trial_num,v\n1,1,a\n2.5,1,b\n", "Invalid parameter trial_id in line 3 in {}: expecting a "
                                                       "whole number, got \"2.5\""},
        {"trial_id,sub_trial_num,v\n1,1,a\n2,,b\n",
         "Invalid parameter sub_trial_num in line 3 in {}: expecting a whole number, got \"\""},
        {"trial_id,sub_trial_num,v\n1,1,a\n2,1,b,lost\n",
         "Invalid format in line 3 in {}: the row has 4 fields but the header has 3"},
        {"trial_id,v\n1,a\n", "Invalid format for CSV file {}: the file does not contain the field/s sub_trial_num"},
        {"trial_id,sub_trial_num,v\n1,1,caf\xe9\n", "line 2"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.write("t.csv", c.content);
        std::string expected = c.message;
        // The path is known only once the folder exists, so {} stands for it in the table of
        // cases. The last message has no placeholder and stays as it is.
        if (const size_t at = expected.find("{}"); at != std::string::npos)
            expected.replace(at, 2, path);
        const std::string message = error_of([&] { remove_trial_from_index_file(path, 1); });
        EXPECT_NE(message.find(expected), std::string::npos) << message;
        EXPECT_EQ(read_file(path), c.content);
        // Exactly one entry means the failed call left no temporary file beside the table.
        EXPECT_EQ(list_directory(dir.path()).size(), 1u);
    }
}

TEST(CreateTrajFileName, NamesAndUnsafeTargetIds)
{
    struct Case {
        std::int64_t sub;
        std::string target_id, path;
    };
    // Only sub-trials other than 1 put their number in the name. Slashes and backslashes in the
    // target id become underscores while dots stay, so ../../x turns into .._.._x, which can no
    // longer lead to another folder.
    const Case cases[] = {
        {1, "5", "out/trajectory_trial_12_target_5.csv"},
        {2, "5", "out/trajectory_trial_12_2_target_5.csv"},
        {1, "007", "out/trajectory_trial_12_target_007.csv"},
        {1, "../../x", "out/trajectory_trial_12_target_.._.._x.csv"},
        {3, "a\\b", "out/trajectory_trial_12_3_target_a_b.csv"},
    };
    for (const Case& c : cases) {
        const RawTrial trial(12, c.target_id, "t", {});
        EXPECT_EQ(create_traj_file_name("out", c.sub, trial, 12), c.path);
    }
}

TEST(DeleteAllFilesFrom, DeletesEntriesUntilOneCannotBe)
{
    TempDir dir;
    save(dir.path(), "[+1]");
    // A file whose name starts with a dot must be emptied out like the others.
    dir.write(".hidden", "x");
    {
        // The lock of the encoder that empties the folder stays until it lets go.
        FolderLock lock(dir.path(), "PEncoder");
        delete_all_files_from(dir.path());
        EXPECT_EQ(list_directory(dir.path()), Lines{std::string(kLockFileName)});
    }
    // Leaving the block destroys the lock, and its file goes with it.
    EXPECT_TRUE(list_directory(dir.path()).empty());

    dir.mkdir("sub");
    dir.write("a.csv", "x");
    // A subfolder cannot be deleted this way and raises the error. Whether a.csv is already gone
    // by then is not checked, since that depends on which entry comes first.
    EXPECT_THROW(delete_all_files_from(dir.path()), IoError);
    EXPECT_TRUE(is_directory(dir.file("sub")));
}

// A sub-trial that cannot be measured is not saved at all: the folder stays
// as it was, and loads.
TEST(SaveTrial, FailureInTheCharactersStep)
{
    TempDir dir;
    // Trial 7 is a bystander and trial 12 has an earlier coding, so the checks cover both kinds of
    // data that a failed save could damage.
    save(dir.path(), "[+1 -2] [+3]", 7);
    save(dir.path(), "[+1 -2] [+3]", 12, 1, "OK", "ab");
    const auto entries = sorted_entries(dir.path());
    std::map<std::string, std::string> before;
    for (const auto& name : entries)
        before[name] = read_file(dir.file(name));

    // The coder's list holds character 1 twice, apart: its strokes are not consecutive.
    UiCharacterList bad = build("[+1 -2] [+3 -4] [+5]");
    // The contacts are strokes 1, 3 and 5, with lifts 2 and 4 between them. Giving the third
    // character number 1 assigns strokes 1 and 5 to character 1 while stroke 3 belongs to
    // character 2, hence strokes=[1, 5] in the message.
    bad[2]->char_num = 1;
    std::ostringstream out;
    EXPECT_EQ(error_of([&] { save_trial(raw_trial(bad), "abc", "OK", bad, 1, dir.path(), out); }),
              "Invalid format for trial #12: non-consecutive strokes belong to the same character (char=1, "
              "strokes=[1, 5])");
    // A character whose only contact has no samples cannot be measured.
    UiCharacterList unmeasurable = build("[+1 -2] [+ -4]");
    EXPECT_THROW(save_trial(raw_trial(unmeasurable), "ab", "OK", unmeasurable, 2, dir.path(), out), ValueError);

    // Equal listings also rule out a new trajectory file for sub-trial 2, which the second failed
    // save would have added.
    EXPECT_EQ(sorted_entries(dir.path()), entries);
    for (const auto& [name, text] : before)
        EXPECT_EQ(read_file(dir.file(name)), text) << name;
    EXPECT_EQ(load_experiment(dir.path(), std::nullopt, {}, out).size(), 2u);
}

// The same with a write that really fails: the characters table cannot
// grow. The coder is told which file, why, and that nothing changed.
TEST(SaveTrial, WriteFailureInTheCharactersStep)
{
    TempDir dir;
    save(dir.path(), "[+1 -2] [+3]", 7);
    // Other trials' rows fill the table up to the limit the child process gets.
    constexpr std::uint64_t kLimit = 64 * 1024;
    std::string filler;
    // The filler alone reaches the limit, and the table already has a header and a row, so writing
    // it out again with these rows must exceed 64 KiB. The other files of the save stay far below,
    // which pins the failure to the characters table.
    while (filler.size() < kLimit)
        filler += "99,1,1,t,1,,100.0,10.0,100.0,10.0,10.0,1.0,1.0,,0.1,0.1,0.1,0.1,,,,,\n";
    append_file(dir.file("characters.csv"), filler);
    const auto entries = sorted_entries(dir.path());
    const std::string characters_before = read_file(dir.file("characters.csv"));
    const std::string strokes_before = read_file(dir.file("strokes.csv"));
    const std::string index_before = read_file(dir.file("trials.csv"));

    // The save runs in a child process so that the size limit does not bind the test itself; only
    // the error text comes back, and the folder on disk is inspected here.
    const std::string got = penvora::testing::run_with_file_size_limit(kLimit, [&] {
        UiCharacterList chars = build("[+1 -2] [+3]");
        std::ostringstream out;
        return error_of([&] { save_trial(raw_trial(chars), "ab", "OK", chars, 1, dir.path(), out); });
    });
    // The message names characters.csv itself, the file the coder knows, together with the
    // system's reason.
    EXPECT_EQ(got, "Saving trial #12 (sub-trial 1) failed: [Errno 27] File too large: '" +
                       join_path(dir.path(), "characters.csv") +
                       "'. The folder is unchanged: the trial's earlier coding, if it had one, is intact.");
    EXPECT_EQ(sorted_entries(dir.path()), entries);
    EXPECT_EQ(read_file(dir.file("characters.csv")), characters_before);
    EXPECT_EQ(read_file(dir.file("strokes.csv")), strokes_before);
    EXPECT_EQ(read_file(dir.file("trials.csv")), index_before);

    // The same save without the limit succeeds, which shows that the limit caused the failure and
    // that the failed attempt left nothing behind to block a retry. Key 99/1 appears only in
    // characters.csv because the filler went nowhere else.
    save(dir.path(), "[+1 -2] [+3]");
    for (const char* table : {"trials.csv", "strokes.csv"})
        EXPECT_EQ(trial_runs(dir.file(table)), (Lines{"7/1", "12/1"})) << table;
    EXPECT_EQ(trial_runs(dir.file("characters.csv")), (Lines{"7/1", "99/1", "12/1"}));
}

TEST(SaveTrial, EmptySubTrial)
{
    TempDir dir;
    // What the default segmentation makes of a recording without contact.
    UiCharacterList chars = manip::create_default_characters(
        std::vector<TrajectoryPoint>{{10, 10, 0, 0.0}, {12, 11, 3, 0.05}}, 0.33);
    std::ostringstream out;
    save_trial(raw_trial(chars), "", "empty", chars, 1, dir.path(), out);
    // Pressures 0 and 3 do not count as contact, so the recording becomes a single above-paper
    // stroke with character 0. The characters table is still created, with its header as the only
    // line.
    EXPECT_EQ(lines_of(dir.file("strokes.csv")), (Lines{kStrokesHeader, "12,1,0,1,0"}));
    EXPECT_EQ(lines_of(dir.file("characters.csv")).size(), 1u);
    EXPECT_EQ(column_of(dir.file("trials.csv"), "rc"), Lines{"empty"});
    const auto ds = load_experiment(dir.path(), std::nullopt, {}, out);
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_TRUE(ds.trials()[0]->characters.empty());
}

TEST(Maintenance, StrokesTableRebuilds)
{
    TempDir dir;
    // The first drawing starts with a stroke without samples, the one thing the two ways of
    // rebuilding treat differently.
    save(dir.path(), "[- +1,2 -3] [+4 -5]", 12, 1);
    save(dir.path(), "[+6 -7 +8]", 12, 2);
    save(dir.path(), "[-0 +1]", 3, 1);
    const std::string strokes = read_file(dir.file("strokes.csv"));

    // From the loaded trials, strokes keep their numbers: the same table.
    std::ostringstream out;
    const CodedDataset ds = load_experiment(dir.path(), std::nullopt, {}, out);
    TempDir other;
    save_strokes_file(ds.trials(), other.path());
    EXPECT_EQ(read_file(other.file("strokes.csv")), strokes);

    // From the trajectory files: strokes without samples cannot be seen there.
    recreate_stroke_file(dir.path());
    // The rebuild writes strokes_new.csv and leaves strokes.csv alone, so the two can be compared.
    EXPECT_EQ(read_file(dir.file("strokes.csv")), strokes);
    Lines expected = lines_of(dir.file("strokes.csv"));
    // The row of the empty first stroke of 12/1 is taken out of the expectation. It has to be
    // present in strokes.csv, because erasing at end() would be undefined.
    expected.erase(std::find(expected.begin(), expected.end(), "12,1,0,1,0"));
    EXPECT_EQ(lines_of(dir.file("strokes_new.csv")), expected);

    delete_file(dir.file("trajectory_trial_3_target_5.csv"));
    EXPECT_EQ(error_of([&] { recreate_stroke_file(dir.path()); }),
              "ERROR: Trajectory file " + dir.path() + "/trajectory_trial_3_target_5.csv not found for trial #3 "
                                                       "(sub-trial=1)");
}

// The rebuild reads what the loader reads: a trajectory file named by the
// index must lie inside the folder, and fields past its header are read past.
TEST(Maintenance, StrokesTableRebuildReadsOnlyInsideTheFolder)
{
    TempDir root;
    const std::string folder = root.mkdir("c");
    save(folder, "[+1 -2]", 3, 1);
    const std::string traj = join_path(folder, "trajectory_trial_3_target_5.csv");
    const std::string rows = read_file(traj);
    // Cuts the final line end and adds an eighth field to the last row, one more than the header
    // has.
    write_file(traj, rows.substr(0, rows.size() - 1) + ",note\n", Sync::No);
    ::testing::internal::CaptureStdout();
    recreate_stroke_file(folder);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("has more fields than the header"), std::string::npos);
    // A header and two strokes: the overlong row is reported but still used.
    EXPECT_EQ(lines_of(join_path(folder, "strokes_new.csv")).size(), 3u);
#ifndef _WIN32
    // The file outside holds the original, well-formed rows, so its location is the only reason
    // left to refuse it. The link target is relative to the link's own folder and therefore leads
    // from c up to root.
    write_file(root.file("outside.csv"), rows, Sync::No);
    delete_file(traj);
    std::filesystem::create_symlink("../outside.csv", traj);
    // A plain try block is used because the message matters as well as the type; ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        recreate_stroke_file(folder);
        ADD_FAILURE();
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("leads outside the folder"), std::string::npos) << e.what();
    }
#endif
}

TEST(Maintenance, ComputeStrokesFromTrajectory)
{
    TempDir dir;
    const std::string path = dir.write("t.csv", kTrajHeader + "\n"
                                                              "0,1,0,1,1,0,0.0\n"
                                                              "1,2,1,1,1,9,0.1\n"
                                                              "1,2,1,1,1,9,0.2\n"
                                                              "0,3,0,1,1,0,0.3\n"
                                                              "1,2,1,1,1,9,0.4\n"
                                                              "1,4,true,1,1,9,0.5\n");
    // A stroke gets one row, placed where its number first appears: stroke 2 comes back after
    // stroke 3 and adds nothing. The word true is read as pen down, so stroke 4 has on_paper 1.
    const auto rows = compute_strokes_from_trajectory(path, 8, 2);
    EXPECT_EQ(rows, (std::vector<StrokeRow>{{8, 2, 0, 1, 0}, {8, 2, 1, 2, 1}, {8, 2, 0, 3, 0}, {8, 2, 1, 4, 1}}));

    const std::string bad = dir.write("b.csv", kTrajHeader + "\n0,x,0,1,1,0,0.0\n");
    EXPECT_EQ(error_of([&] { compute_strokes_from_trajectory(bad, 1, 1); }),
              "Invalid parameter stroke in line 2 in " + bad + ": expecting a whole number, got \"x\"");
}

// Synthetic recordings segmented by default, some characters joined, saved
// one after the other and loaded back: the loader sees what was saved.
TEST(SaveTrial, SyntheticSessionRoundTrip)
{
    synth::SessionOptions options;
    // A fixed seed gives the same session on each run, so a failure can be reproduced.
    options.seed = 7;
    options.n_trials = 40;
    options.p_pen_down_start = 0.3;
    options.p_pen_down_end = 0.3;
    options.p_empty = 0.1;
    const auto session = synth::generate_session(options);

    TempDir dir;
    std::vector<UiCharacterList> saved;
    std::ostringstream out;
    for (const auto& s : session) {
        RawTrial raw(s.trial_id, s.target_id, s.target, s.points, "1.000", "OK", {}, s.sound_file_length);
        auto chars = manip::create_default_characters(raw.traj_points, 0.33);
        // Characters are joined before the save, because the save stores the character numbers
        // that result. Only trials whose id is divisible by 3 and that have at least three
        // characters are changed, which leaves both joined and untouched trials in the session.
        if (chars.size() >= 3 && s.trial_id % 3 == 0)
            manip::set_extending_characters(chars, {chars[1], chars[2]});
        // Decides from the raw pressures whether anything was written; a recording without contact
        // is saved with an empty response and the code "empty".
        const bool has_contact = std::any_of(s.points.begin(), s.points.end(),
                                             [](const TrajectoryPoint& p) { return p.z > synth::kOnPaperPressure; });
        save_trial(raw, has_contact ? s.written : "", has_contact ? "OK" : "empty", chars, 1, dir.path(), out);
        saved.push_back(chars);
    }

    const CodedDataset ds = load_experiment(dir.path(), std::nullopt, {}, out);
    ASSERT_EQ(ds.size(), session.size());
    size_t n_characters = 0, n_joined = 0;
    for (size_t i = 0; i < session.size(); ++i) {
        const CodedTrial& t = *ds.trials()[i];
        EXPECT_EQ(t.trial_id, session[i].trial_id);
        // Lines up the strokes of all characters in drawing order, so that position k must match
        // stroke number k + 1 in the loaded trial, whichever character owns it.
        std::vector<manip::UiStrokePtr> strokes;
        for (const auto& c : saved[i]) {
            strokes.insert(strokes.end(), c->strokes.begin(), c->strokes.end());
            n_joined += c->extends.has_value();
        }
        ASSERT_EQ(t.strokes.size(), strokes.size());
        for (size_t k = 0; k < strokes.size(); ++k) {
            EXPECT_EQ(t.strokes[k]->stroke_num, static_cast<std::int64_t>(k) + 1);
            EXPECT_EQ(t.strokes[k]->char_num, strokes[k]->char_num.value());
            EXPECT_EQ(t.strokes[k]->on_paper, strokes[k]->on_paper);
            // This has to be an ASSERT: with unequal sizes the loop below would index past the end
            // of the loaded samples.
            ASSERT_EQ(t.strokes[k]->trajectory.size(), strokes[k]->trajectory.size());
            for (size_t p = 0; p < strokes[k]->trajectory.size(); ++p) {
                const auto& got = t.strokes[k]->trajectory[p];
                const auto& want = *strokes[k]->trajectory[p].dot;
                EXPECT_EQ(got.x, want.x);
                EXPECT_EQ(got.y, want.y);
                // Negative pressures are written as 0, so the loaded value is compared with the
                // clipped one.
                EXPECT_EQ(got.z, std::max(0.0, want.z));
                // Times are stored with three decimals and may differ by up to half a thousandth,
                // while x and y must come back exactly.
                EXPECT_NEAR(got.t, want.t, 0.0005);
            }
        }
        n_characters += t.characters.size();
    }
    // Guards the test itself: if no trial had been joined, the comparisons above would pass
    // without having covered that case.
    EXPECT_GT(n_joined, 0u);
    // The characters table has one row per character the loader builds, added up over the whole
    // session.
    EXPECT_EQ(column_of(dir.file("characters.csv"), "char_num").size(), n_characters);
}
