/*
 * Checks the characters.csv table: the rows that save_trial appends for a sub-trial, and the
 * rebuild of the whole table by save_characters_file from the other files in the folder. Many
 * tests go through save, which turns a short text into UI characters, saves them in a temporary
 * folder and returns what was printed; the columns are then read back. The rebuild tests share the
 * folder made by save_three_trials, since a rebuild has to agree with what the saves appended. Two
 * smaller tests call the distance measures and the stroke conversion directly.
 */
#include "savingfixtures.h"

#include "encoder/dataio.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace penvora;
using namespace penvora::encoder;
using namespace penvora::encoder::dataio;
using namespace savingfixtures;
using manipfixtures::build;
using penvora::encoder::manip::UiCharacterList;
using penvora::testing::TempDir;
using Lines = std::vector<std::string>;

namespace {

// Spelled out in full to pin the column order; the row literals below follow it position by
// position.
const std::string kCharsHeader =
    "trial_id,sub_trial_num,target_id,target,char_num,char,x,width,y,height,trial_width,x_norm,width_norm,"
    "response,t0,duration,pre_char_delay,post_char_delay,pre_char_distance,post_char_distance,"
    "pre_char_cdistance,post_char_cdistance,extends";

// Saves `text` (manipfixtures form) as sub-trial 1 of trial 12 and returns
// what the save printed.
std::string save(const std::string& dir, const std::string& text, const std::string& response,
                 const std::string& rc = "OK", const std::function<void(UiCharacterList&)>& edit = {})
{
    // edit runs before raw_trial and save_trial see the characters, so a join or a changed number
    // reaches everything that is saved.
    UiCharacterList chars = build(text);
    if (edit)
        edit(chars);
    std::ostringstream out;
    save_trial(raw_trial(chars), response, rc, chars, 1, dir, out);
    return out.str();
}

// getline drops the newlines, so a text ending in one gives no extra empty line, and entry n is
// line n + 1 of the file.
Lines lines_of_text(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// Three characters with box middles 100, 160, 230 and widths 40, 50, 30.
TEST(CharactersTable, RowsOfASavedSubTrial)
{
    // In the text, + marks a stroke on paper, - one off it, and a sample is time@x. Character 1
    // spans 80 to 120 and the trial 80 to 245, hence the width of 165. The space from 2.5 to 3.25
    // gives 0.75, both the post delay of character 1 and the pre delay of character 2. The centre
    // distance is 160 - 100 = 60.
    TempDir dir;
    const std::string printed =
        save(dir.path(), "[-0 +1@80,2@120 -2.5,3.25] [+4@135,5@185 -6] [+7@215,8@245]", "abc");
    EXPECT_EQ(printed, "");
    // The width per character is 165 / 3 = 55. Values such as 100 / 55 have no short decimal form,
    // so the expected text is made with format_double.
    const auto norm = [](double v) { return format_double(v / (165.0 / 3)); };
    EXPECT_EQ(lines_of(dir.file("characters.csv")),
              (Lines{kCharsHeader,
                     "12,1,5,ab,1,a,100.0,40.0,101.5,1.0,165.0," + norm(100) + "," + norm(40) +
                         ",abc,1.0,1.0,1.0,0.75,,20.0,,60.0,",
                     "12,1,5,ab,2,b,160.0,50.0,104.5,1.0,165.0," + norm(160) + "," + norm(50) +
                         ",abc,4.0,1.0,0.75,0.0,20.0,20.0,60.0,70.0,",
                     "12,1,5,ab,3,c,230.0,30.0,107.5,1.0,165.0," + norm(230) + "," + norm(30) +
                         ",abc,7.0,1.0,0.0,0,20.0,,70.0,,"}));
}

TEST(CharactersTable, Timing)
{
    struct Case {
        std::string text;
        Lines t0, duration, pre, post;
        std::string printed;
    };
    // In the last case the stroke starts at -0.5, so the duration is 1 - (-0.5) = 1.5 although t0
    // is left empty. The space from 3 to 2 gives -1.0 as the post delay of character 1 but an
    // empty pre delay for character 2.
    const Case cases[] = {
        // Character 1's delay is its t0, whatever space precedes it.
        {"[-0.1,0.3 +0.4@10,0.6@20]", {"0.4"}, {"0.2"}, {"0.4"}, {"0"}, ""},
        // Times as the trajectory file keeps them, with three decimals, so
        // that the duration is 1.235 - 0.123 as a rebuild reads it, not
        // 1.23456 - 0.12345; a space without samples is a delay of 0.
        {"[+0.12345@10,1.23456@20 -] [+2@40 -2.0004,2.0011]",
         {"0.123", "2.0"},
         {"1.112", "0.0"},
         {"0.123", "0"},
         {"0", "0.001"},
         ""},
        // Negative times are reported and left empty; a negative post delay is not.
        {"[+-0.5@10,1@20 -3,2] [+4@50]",
         {"", "4.0"},
         {"1.5", "0.0"},
         {"", ""},
         {"-1.0", "0"},
         "WARNING: negative t0 for character #1 in trial 12\n"
         "WARNING: negative pre-char-delay for character #1 in trial #12\n"
         "WARNING: negative pre-char-delay for character #2 in trial #12\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        EXPECT_EQ(save(dir.path(), c.text, ""), c.printed) << c.text;
        const std::string path = dir.file("characters.csv");
        EXPECT_EQ(column_of(path, "t0"), c.t0) << c.text;
        EXPECT_EQ(column_of(path, "duration"), c.duration) << c.text;
        EXPECT_EQ(column_of(path, "pre_char_delay"), c.pre) << c.text;
        EXPECT_EQ(column_of(path, "post_char_delay"), c.post) << c.text;
    }
}

TEST(CharactersTable, ZeroTrialWidthLeavesTheNormalisedColumnsEmpty)
{
    // All samples lie at x = 50, so the width to divide by is 0. The width itself is still
    // written, and only the quotients are left out.
    TempDir dir;
    save(dir.path(), "[+1@50,2@50 -3] [+4@50]", "");
    const std::string path = dir.file("characters.csv");
    EXPECT_EQ(column_of(path, "trial_width"), (Lines{"0.0", "0.0"}));
    EXPECT_EQ(column_of(path, "x_norm"), (Lines{"", ""}));
    EXPECT_EQ(column_of(path, "width_norm"), (Lines{"", ""}));
}

// The coder joined characters 2 and 3: the join is kept, and the letter follows it.
TEST(CharactersTable, JoinedCharacters)
{
    // The join leaves two base characters for the two letters of the response; character 3 records
    // 2 in extends and repeats its letter. The trial is also marked as corrected in trials.csv.
    TempDir dir;
    save(dir.path(), "[+1@10 -2] [+3@30 -4] [+5@50]", "12", "OK", [](UiCharacterList& chars) {
        manip::set_extending_characters(chars, {chars[1], chars[2]});
    });
    const std::string path = dir.file("characters.csv");
    EXPECT_EQ(column_of(path, "extends"), (Lines{"", "", "2"}));
    EXPECT_EQ(column_of(path, "char"), (Lines{"1", "2", "2"}));
    EXPECT_EQ(column_of(dir.file("trials.csv"), "has_corrections"), Lines{"1"});
}

// Badly numbered characters are reported and their rows written all the same.
TEST(CharactersTable, NumberingProblemsAreReportedNotFatal)
{
    // Neighbours are looked up by number, not by position: character 3 finds no row 2, so its
    // distance stays empty like that of the first character.
    TempDir dir;
    const std::string printed = save(dir.path(), "[+1@10 -2] [+3@30]", "ab", "OK",
                                     [](UiCharacterList& chars) { chars[1]->char_num = 3; });
    EXPECT_EQ(printed, "ERROR: Character numbers for trial #12 target 5 are not consecutive or do not start from 1: "
                       "[1, 3]\n");
    const std::string path = dir.file("characters.csv");
    EXPECT_EQ(column_of(path, "char_num"), (Lines{"1", "3"}));
    EXPECT_EQ(column_of(path, "pre_char_distance"), (Lines{"", ""}));
}

TEST(CharactersTable, EmptySubTrialWritesTheHeaderOnly)
{
    // The text holds only a space stroke, so there are no characters, yet the file is created with
    // its header.
    TempDir dir;
    save(dir.path(), "[-0,1]", "", "empty");
    EXPECT_EQ(lines_of(dir.file("characters.csv")), Lines{kCharsHeader});
}

TEST(CharactersTable, DistancesReadTheRowsOfTheNeighbours)
{
    using charvalues::CsvRow;
    using charvalues::RowMap;
    // Row 2 is left out and row 4 has no width, so both kinds of missing neighbour data occur. The
    // edge distance takes the earlier character's left and width from the later left, 45 - (30 +
    // 6) = 9; the centre distance is 45 - 30 = 15.
    RowMap rows;
    rows.set(1, CsvRow{{"left", 10.0}, {"w", 4.0}});
    rows.set(3, CsvRow{{"left", 30.0}, {"w", 6.0}});
    rows.set(4, CsvRow{{"left", 45.0}, {"w", CellValue()}});
    rows.set(5, CsvRow{{"left", 50.0}, {"w", 1.0}});
    const CodedTrial trial(std::nullopt, 1, 1, {}, {}, {}, {}, "", 0, std::nullopt, {}, {}, {}, {});
    const auto value = [&](const auto& measure, std::int64_t char_num) {
        return measure(trial, Character(char_num), rows);
    };
    const GetPreCharDistance pre(false, "left", "w");
    const GetPostCharDistance post(false, "left", "w");
    const GetPreCharDistance pre_c(true, "left", "w");
    const GetPostCharDistance post_c(true, "left", "w");
    // Character 2 has no row: its neighbours get no distance towards it.
    EXPECT_EQ(value(pre, 3), charvalues::GenResult());
    EXPECT_EQ(value(post, 1), charvalues::GenResult());
    EXPECT_EQ(value(pre, 4), charvalues::GenResult(CellValue(9.0)));
    EXPECT_EQ(value(post, 3), charvalues::GenResult(CellValue(9.0)));
    EXPECT_EQ(value(pre_c, 4), charvalues::GenResult(CellValue(15.0)));
    EXPECT_EQ(value(post_c, 3), charvalues::GenResult(CellValue(15.0)));
    // A missing width leaves the edge distance absent, not the centre one.
    EXPECT_EQ(value(pre, 5), charvalues::GenResult());
    EXPECT_EQ(value(post, 4), charvalues::GenResult());
    EXPECT_EQ(value(pre_c, 5), charvalues::GenResult(CellValue(5.0)));
    EXPECT_EQ(value(post, 5), charvalues::GenResult());
    EXPECT_EQ(pre.description(), "GetPreCharDistance(between_centers=false, left, w)");
}

TEST(CharactersTable, UiStrokesBecomeCodedStrokes)
{
    UiCharacterList chars = build("[-0 +1,2]");
    chars[0]->strokes[0]->char_num = 0;
    chars[0]->strokes[1]->char_num = 4;
    const auto strokes = _ui_to_coded_strokes(chars[0]->strokes);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[1]->stroke_num, 2);
    EXPECT_EQ(strokes[1]->char_num, 4);
    EXPECT_TRUE(strokes[1]->on_paper);
    EXPECT_FALSE(strokes[0]->on_paper);
    EXPECT_EQ(strokes[1]->trajectory, (std::vector<TrajectoryPoint>{{10, 101, 100, 1}, {20, 102, 100, 2}}));

    // A stroke without a character number is refused; 0, as set above, is a number and passes.
    chars[0]->strokes[0]->char_num.reset();
    EXPECT_THROW(_ui_to_coded_strokes(chars[0]->strokes), ProgramError);
}

// A folder the encoder wrote: trial 1 with a join, trial 2 rejected with an
// error code, trial 3 with the target id "001"; times between the file's
// three decimals.
void save_three_trials(const std::string& dir, std::ostream& out)
{
    // Times such as 1.0004 lose their fourth decimal in the saved files, so save and rebuild agree
    // only if the save also computes from the rounded times.
    UiCharacterList first = build("[+1.0004@10 -2] [+3.0006@30 -4.0004] [+5@50,5.5555@55]");
    manip::set_extending_characters(first, {first[1], first[2]});
    save_trial(raw_trial(first, 1), "12", "OK", first, 1, dir, out);
    UiCharacterList second = build("[+1@10 -2] [+3@30]");
    save_trial(raw_trial(second, 2), "7", "WrongNumber", second, 1, dir, out);
    UiCharacterList third = build("[+1.2345@10 -2] [+3@30,3.3335@40]");
    save_trial(raw_trial(third, 3, "001"), "45", "OK", third, 1, dir, out);
}

// A rebuild computes what the save appended, byte for byte: every trial
// whatever its code, the joins and letters the table records, the ids as typed.
TEST(CharactersTable, RebuildOfAnUntouchedFolderGivesTheSameBytes)
{
    TempDir dir;
    std::ostringstream out;
    save_three_trials(dir.path(), out);
    const std::string path = dir.file("characters.csv");
    const std::string appended = read_file(path);
    EXPECT_EQ(trial_runs(path), (Lines{"1/1", "2/1", "3/1"}));
    EXPECT_EQ(column_of(path, "extends"), (Lines{"", "", "2", "", "", "", ""}));
    EXPECT_EQ(column_of(path, "char"), (Lines{"1", "2", "2", "", "", "4", "5"}));
    EXPECT_EQ(column_of(path, "target_id"), (Lines{"5", "5", "5", "5", "5", "001", "001"}));

    // Clears what the saves printed, so that the next check sees the rebuild's messages alone.
    out.str("");
    const CharactersRebuild unchanged = save_characters_file(dir.path(), out);
    EXPECT_EQ(out.str(), "");
    // An identical result counts as no change, and so no backup is made.
    EXPECT_FALSE(unchanged.changed);
    EXPECT_FALSE(unchanged.backup_path);
    EXPECT_EQ(unchanged.n_rows, 7u);
    EXPECT_EQ(read_file(path), appended);
    EXPECT_FALSE(path_exists(path + ".bak"));

    // Measures gone stale are made again, and the old table is kept.
    const std::string stale = appended.substr(0, appended.rfind(",45,")) + ",45,9.999" +
                              appended.substr(appended.find(',', appended.rfind(",45,") + 4));
    // The edit puts 9.999 in place of t0 in the last row, found through the last ",45,", the
    // response of trial 3. A measure can be computed again from the other files, so it is replaced
    // without complaint, unlike the coder's values in the next test.
    write_file(path, stale);
    const CharactersRebuild rebuilt = save_characters_file(dir.path(), out);
    EXPECT_TRUE(rebuilt.changed);
    EXPECT_EQ(rebuilt.backup_path, path + ".bak");
    EXPECT_EQ(read_file(path), appended);
    EXPECT_EQ(read_file(path + ".bak"), stale);
}

// What only the old table holds is never lost: the rebuild refuses, names
// the lines, and writes nothing.
TEST(CharactersTable, RebuildRefusesToLoseTheCodersValues)
{
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> edit; // of the table the save appended
        std::string says;
    };
    const auto replace_line = [](const std::string& text, size_t n, const std::string& line) {
        std::istringstream in(text);
        std::string out, l;
        for (size_t i = 1; std::getline(in, l); ++i)
            out += (i == n ? line : l) + "\n";
        return out;
    };
    const std::vector<Case> cases = {
        {"a row of a trial the index does not hold",
         [](const std::string& t) { return t + "99,1,5,ab,1,z,1.0,1.0,1.0,1.0,1.0,1.0,1.0,z,0.0,0.0,0.0,0,,,,,\n"; },
         "line 9: trial 99 (sub-trial 1), character 1: not in the other files"},
        {"a letter the response does not give",
         [&](const std::string& t) {
             std::string row = lines_of_text(t)[6];
             row.replace(row.find(",1,4,") + 3, 1, "Z");
             return replace_line(t, 7, row);
         },
         "line 7: trial 3 (sub-trial 1), character 1: char \"Z\" would become \"4\""},
        {"a join the strokes cannot carry",
         [&](const std::string& t) {
             std::string row = lines_of_text(t)[2];
             return replace_line(t, 3, row + "3");
         },
         "line 3: trial 1 (sub-trial 1), character 2: extends \"3\" would become \"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::ostringstream out;
        save_three_trials(dir.path(), out);
        const std::string path = dir.file("characters.csv");
        const std::string edited = c.edit(read_file(path));
        write_file(path, edited);
        // Caught by hand because several parts of the message are checked; reaching ADD_FAILURE
        // means the rebuild went through.
        try {
            save_characters_file(dir.path(), out);
            ADD_FAILURE() << "rebuilt";
        } catch (const ValueError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Cannot rebuild " + path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_NE(message.find("Nothing was written"), std::string::npos) << message;
        }
        EXPECT_EQ(read_file(path), edited);
        EXPECT_FALSE(path_exists(path + ".bak"));
    }
}

// Without the old table the joins are gone with it: the rebuild says so,
// and the letters of the joined trial stay empty rather than wrong.
TEST(CharactersTable, RebuildWithoutTheOldTable)
{
    TempDir dir;
    std::ostringstream out;
    save_three_trials(dir.path(), out);
    const std::string path = dir.file("characters.csv");
    const Lines appended = lines_of(path);
    delete_file(path);
    out.str("");
    const CharactersRebuild rebuilt = save_characters_file(dir.path(), out);
    EXPECT_TRUE(rebuilt.changed);
    EXPECT_FALSE(rebuilt.backup_path);
    // The correction mark of trial 1 outlives the deleted table, which is how the lost join is
    // noticed. Without the join all three characters count as base characters against the two
    // letters of "12", hence the second message and the empty letters.
    EXPECT_EQ(out.str(), "WARNING: trial #1 (sub-trial=1) has corrections but " + dir.file("characters.csv") +
                             " records no join for it\n"
                             "ERROR in trial 1 (target 5): 3 characters were encoded but the response has 2\n");
    EXPECT_EQ(column_of(path, "extends"), (Lines{"", "", "", "", "", "", ""}));
    EXPECT_EQ(column_of(path, "char"), (Lines{"", "", "", "", "", "4", "5"}));
    const Lines now = lines_of(path);
    // Skips the header and the three rows of trial 1; trials 2 and 3 had no joins, so their rows
    // come out as they were saved.
    EXPECT_EQ(Lines(now.begin() + 4, now.end()), Lines(appended.begin() + 4, appended.end()));
}
