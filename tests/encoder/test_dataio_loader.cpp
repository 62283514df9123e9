/*
 * Checks how a coded folder is read back. Most tests write small CSV tables into a temporary
 * folder, run one of the loading functions on it and compare the trials, the console text and any
 * exception message with exact expectations. The index names the trials and their trajectory
 * files, the strokes table lists the strokes of a trial, and the trajectory files supply the
 * samples, so a test can damage one table and leave the others good. Console output goes to a
 * string stream, which lets the tests tell trouble that is reported and survived from trouble that
 * ends the load.
 */
#include "encoder/dataio.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"
#include "support/tempdir.h"
#ifndef _WIN32
#include "support/specialfiles.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

using namespace penvora;
using namespace penvora::encoder;
using namespace penvora::encoder::dataio;
using penvora::testing::TempDir;

namespace {

// The closing line end is part of the constant. Tests that add columns rely on it being the last
// character: one inserts its new names just before it, another removes it with pop_back and puts
// it back after the added names.
const std::string kIndexHeader = "trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,"
                                 "has_corrections,traj_file_name,time_in_day,date,sound_file_length\n";
// char_num comes before stroke here, so the row "1,1,2,4,1" is stroke 4 of character 2, on paper.
// A char_num of 0 marks a stroke that belongs to no character, a space.
const std::string kStrokesHeader = "trial_id,sub_trial_num,char_num,stroke,on_paper\n";
const std::string kTrajHeader = "char_num,stroke,pen_down,x,y,pressure,time\n";

// A folder as the encoder writes it: trial 1 written as "12" (two characters,
// the second of two on-paper strokes), trial 2 split into two sub-trials, the
// first of which began with the pen down (stroke 1 has no samples).
void write_sample_folder(const TempDir& d)
{
    // The cells are chosen for the conversions they exercise: "12.0" must come back as the
    // response "12", the empty last cell of the first row as a sound length of 0, and the empty
    // response of the third row as an empty text. Trial 2 has two rows that differ in
    // sub_trial_num, so the trial number alone does not identify a row.
    d.write("trials.csv",
            kIndexHeader +
                "1,5,1,12,12.0,3.500,OK,0,trajectory_trial_1_target_5.csv,09:05:41,2024-03-05,\n"
                "2,6,1,7,7,9.250,WrongNumber,0,trajectory_trial_2_target_6.csv,09:05:50,2024-03-05,1.57\n"
                "2,6,2,7,,9.250,OK,0,trajectory_trial_2_2_target_6.csv,09:05:50,2024-03-05,1.57\n");
    // Stroke 5 of trial 1 has on_paper 0 but char_num 2: the pen was lifted inside a character, so
    // it must stay with character 2 and not count as a space.
    d.write("strokes.csv", kStrokesHeader +
                               "1,1,0,1,0\n1,1,1,2,1\n1,1,0,3,0\n1,1,2,4,1\n1,1,2,5,0\n1,1,2,6,1\n1,1,0,7,0\n"
                               "2,1,0,1,0\n2,1,1,2,1\n"
                               "2,2,1,1,1\n");
    // The sample of stroke 5 says pen_down 1 while the strokes table says on_paper 0. The
    // contradiction is deliberate, since a test uses it to see which of the two wins. The file
    // holds 11 samples, a number that is asserted as well.
    d.write("trajectory_trial_1_target_5.csv", kTrajHeader +
                                                   "0,1,0,90.0,500.0,0,0.010\n"
                                                   "0,1,0,100.0,500.0,3.0,0.015\n"
                                                   "1,2,1,100.0,600.0,200.0,0.020\n"
                                                   "1,2,1,100.0,400.0,300.0,0.025\n"
                                                   "0,3,0,150.0,550.0,0,0.030\n"
                                                   "2,4,1,200.0,600.0,250.0,0.035\n"
                                                   "2,4,1,260.0,600.0,250.0,0.040\n"
                                                   "2,5,1,250.0,550.0,0,0.045\n"
                                                   "2,6,1,230.0,580.0,100.0,0.050\n"
                                                   "2,6,1,230.0,400.0,120.0,0.060\n"
                                                   "0,7,0,300.0,450.0,0,0.070\n");
    // The strokes table lists strokes 1 and 2 for this sub-trial, but the samples start at stroke
    // 2. This is the one gap the loader must accept without a warning.
    d.write("trajectory_trial_2_target_6.csv", kTrajHeader + "1,2,1,700.0,600.0,400.0,0.000\n"
                                                             "1,2,1,700.0,400.0,410.0,0.005\n");
    d.write("trajectory_trial_2_2_target_6.csv", kTrajHeader + "1,1,1,900.0,600.0,400.0,0.100\n");
}

// Reduces strokes to their numbers, so that a failed comparison prints a readable list instead of
// pointers.
std::vector<std::int64_t> stroke_nums(const std::vector<StrokePtr>& strokes)
{
    std::vector<std::int64_t> v;
    for (const auto& s : strokes)
        v.push_back(s->stroke_num);
    return v;
}

// Runs f and returns the text of the ValueError it throws. When nothing is thrown it returns a
// marker that matches no expected message, so the comparison in the test fails with a clear text.
// An exception that is not a ValueError passes through and fails the test by itself.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(no ValueError)";
}

// Files of a one-trial folder whose strokes have the given char_nums (stroke
// numbers 1.., on paper when char_num > 0, one sample each).
void write_one_trial(const TempDir& d, const std::vector<int>& char_nums, const std::string& rc = "OK",
                     const std::string& response = "", const std::string& has_corrections = "0")
{
    // Trial 1, sub-trial 1, target 5 and the name traj.csv are fixed here. Tests that check
    // messages or replace the trajectory file afterwards depend on these values.
    d.write("trials.csv", kIndexHeader + "1,5,1,T," + response + ",1.000," + rc + "," + has_corrections +
                              ",traj.csv,10:00:00,2024-01-01,0\n");
    std::string strokes = kStrokesHeader;
    std::string traj = kTrajHeader;
    // For {1, 0, 1} the second stroke gives the strokes row "1,1,0,2,0" and the sample
    // "0,2,0,20.0,5.0,0,0.200". The number is pasted into the time as text, so times rise only up
    // to nine strokes: stroke 10 would get 0.1000, the same time as stroke 1.
    for (size_t i = 0; i < char_nums.size(); ++i) {
        const std::string num = std::to_string(i + 1);
        const std::string paper = char_nums[i] > 0 ? "1" : "0";
        strokes += "1,1," + std::to_string(char_nums[i]) + "," + num + "," + paper + "\n";
        traj += std::to_string(char_nums[i]) + "," + num + "," + paper + "," + num + "0.0,5.0," +
                (char_nums[i] > 0 ? "100.0" : "0") + ",0." + num + "00\n";
    }
    d.write("strokes.csv", strokes);
    d.write("traj.csv", traj);
}

} // namespace

// Follows one well-formed folder through the whole load: the typed cells of the index, the strokes
// with their samples, the characters built from the strokes, and the spaces that link neighbouring
// characters.
TEST(LoadExperiment, LoadsFolderWrittenByEncoder)
{
    TempDir d;
    write_sample_folder(d);
    std::ostringstream out;
    const CodedDataset ds = load_experiment(d.path(), std::nullopt, {}, out);
    // Trial 2 began on the paper: its first stroke has no samples, as the encoder writes it.
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(ds.subj_id);

    const auto trials = ds.trials();
    // A fatal assertion, because the lines below index into the list and would read past its end
    // if a trial had been dropped.
    ASSERT_EQ(trials.size(), 3u);
    const CodedTrial& t1 = *trials[0];
    EXPECT_FALSE(t1.block);
    EXPECT_EQ(t1.trial_id, 1);
    EXPECT_EQ(t1.sub_trial_num, 1);
    // Cells are typed by column, so target_id is a whole number here because 5, 6 and 6 all are.
    // The times in the session are decimals for the same reason, as 3.500 and 9.250 have
    // fractions.
    EXPECT_TRUE(t1.target_id.is_int());
    EXPECT_EQ(t1.target_id, 5);
    EXPECT_EQ(t1.stimulus, 12);
    // The cell reads "12.0". The trailing ".0" must go, or the response would have four letters
    // for two characters and the letters checked below could not be assigned.
    EXPECT_EQ(t1.response, "12");
    EXPECT_TRUE(t1.time_in_session.is_double());
    EXPECT_EQ(t1.time_in_session, 3.5);
    EXPECT_EQ(t1.rc, "OK");
    EXPECT_EQ(t1.sound_file_length, 0.0);
    EXPECT_EQ(t1.traj_file_name, "trajectory_trial_1_target_5.csv");
    EXPECT_EQ(t1.time_in_day, "09:05:41");
    EXPECT_EQ(t1.date, "2024-03-05");
    EXPECT_FALSE(t1.mirror_x);

    EXPECT_EQ(stroke_nums(t1.strokes), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(t1.n_traj_points(), 11u);
    // The arguments are x, y, pressure and time. This sample has pressure 3 although its stroke is
    // above the paper: the loader keeps the value as it stands in the file.
    EXPECT_EQ(t1.strokes[0]->trajectory[1], TrajectoryPoint(100, 500, 3, 0.015));
    EXPECT_TRUE(t1.strokes[1]->on_paper);
    EXPECT_FALSE(t1.strokes[4]->on_paper); // the strokes table decides, not pen_down

    ASSERT_EQ(t1.characters.size(), 2u);
    const Character& c1 = t1.characters[0];
    const Character& c2 = t1.characters[1];
    EXPECT_EQ(c1.char_num, 1);
    EXPECT_EQ(stroke_nums(c1.strokes), (std::vector<std::int64_t>{2}));
    // Stroke 5 lies between two strokes on paper and carries char_num 2, so it is part of the
    // character. Stroke 3, which has char_num 0, ends up in neither character's list.
    EXPECT_EQ(stroke_nums(c2.strokes), (std::vector<std::int64_t>{4, 5, 6}));
    EXPECT_EQ(c1.character, "1");
    EXPECT_EQ(c2.character, "2");
    EXPECT_FALSE(c2.extends);
    // Characters hold the trial's own strokes; the space between them is shared.
    EXPECT_EQ(c1.strokes[0].get(), t1.strokes[1].get());
    EXPECT_EQ(c1.pre_char_space.get(), t1.strokes[0].get());
    EXPECT_EQ(c1.post_char_space.get(), t1.strokes[2].get());
    EXPECT_EQ(c2.pre_char_space.get(), t1.strokes[2].get());
    EXPECT_EQ(c2.post_char_space.get(), t1.strokes[6].get());
    // The character starts with the first sample of stroke 4 at 0.035 and ends with the last
    // sample of stroke 6 at 0.060, which makes the duration 0.025. Above-paper time inside the
    // character counts.
    EXPECT_DOUBLE_EQ(c2.t0(), 0.035);
    EXPECT_DOUBLE_EQ(c2.duration(), 0.025);

    const CodedTrial& t2 = *trials[1];
    EXPECT_EQ(t2.rc, "WrongNumber");
    EXPECT_EQ(t2.sound_file_length, 1.57);
    EXPECT_TRUE(t2.strokes[0]->trajectory.empty());
    ASSERT_EQ(t2.characters.size(), 1u);
    // Even without samples the first stroke is kept as the space before the character, so code
    // that walks the spaces must cope with an empty trajectory.
    EXPECT_EQ(t2.characters[0].pre_char_space.get(), t2.strokes[0].get());
    EXPECT_EQ(t2.characters[0].character, "7");

    const CodedTrial& t3 = *trials[2];
    EXPECT_EQ(t3.sub_trial_num, 2);
    EXPECT_EQ(t3.response, "");
    EXPECT_FALSE(t3.characters[0].character); // an "OK" trial without response gets no letters
}

TEST(LoadExperiment, MirroringALoadedTrialIsSeenByItsCharacters)
{
    TempDir d;
    write_sample_folder(d);
    std::ostringstream out;
    CodedDataset ds = load_experiment(d.path(), std::nullopt, {}, out);
    CodedTrial& t = *ds.trials()[0];
    t.mirror_in_place(true);
    // Mirroring negates x in the trial's strokes: 200 becomes -200 and, in the space, 150 becomes
    // -150. The characters show the change because they point to the same stroke objects. With
    // copies they would still hold the old values.
    EXPECT_EQ(t.characters[1].strokes[0]->trajectory[0].x, -200);
    EXPECT_EQ(t.characters[0].post_char_space->trajectory[0].x, -150);
}

TEST(LoadExperiment, FolderWithoutIndexOrRows)
{
    TempDir d;
    std::ostringstream out;
    // A folder without an index is an empty data set, not an error, and the same goes for an index
    // with nothing below its header. Neither case may print anything.
    EXPECT_TRUE(load_experiment(d.path(), std::nullopt, {}, out).empty());
    EXPECT_TRUE(load_coded_trials_nums(d.path()).empty());
    EXPECT_FALSE(is_encoder_results_directory(d.path()));

    d.write("trials.csv", kIndexHeader);
    EXPECT_TRUE(load_experiment(d.path(), std::nullopt, {}, out).empty());
    EXPECT_EQ(out.str(), "");
}

// A row of the index that cannot be filled is reported on the console and skipped, while the
// remaining rows still load. The two messages come in the order of the index rows, and the text is
// compared as a whole, so an additional warning would fail the test.
TEST(LoadExperiment, SkipsTrialsWithoutStrokesOrSamples)
{
    TempDir d;
    write_sample_folder(d);
    // Trial 2.2 loses its strokes, trial 1's trajectory file its rows.
    d.write("strokes.csv", kStrokesHeader + "1,1,1,1,1\n2,1,1,1,1\n");
    d.write("trajectory_trial_1_target_5.csv", kTrajHeader);
    // The new strokes table gives trial 2.1 a single stroke with number 1, so its samples must
    // carry that number too. Otherwise the surviving trial would add a warning of its own to the
    // exact text below.
    d.write("trajectory_trial_2_target_6.csv", kTrajHeader + "1,1,1,700.0,600.0,400.0,0.000\n");
    std::ostringstream out;
    const CodedDataset ds = load_experiment(d.path(), std::nullopt, {}, out);
    EXPECT_EQ(out.str(), "ERROR: No points in trajectory file " + d.file("trajectory_trial_1_target_5.csv") +
                             ". Trajectory not loaded.\n"
                             "ERROR: Invalid data in " +
                             d.path() + ": no strokes for trial #2 (sub-trial=2)\n");
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds.trials()[0]->trial_id, 2);

    // Without a strokes table every row is skipped the same way.
    std::remove(d.file("strokes.csv").c_str());
    // A strokes table that does not exist is treated like one without rows: the load goes through,
    // and the trials are reported one by one. A trajectory file that does not exist ends the load
    // instead, as another test shows.
    std::ostringstream out2;
    EXPECT_TRUE(load_experiment(d.path(), std::nullopt, {}, out2).empty());
    EXPECT_NE(out2.str().find("no strokes for trial #1 (sub-trial=1)"), std::string::npos);
}

// Stroke 1 is listed but has no samples, and stroke 9 has a sample but is not listed. The first is
// accepted as the start of a recording on paper, the second is dropped without a message, so the
// trial ends up with 3 points from 4 rows.
TEST(LoadExperiment, SpacesAroundCharactersAndMissingStrokeSamples)
{
    TempDir d;
    d.write("trials.csv", kIndexHeader + "1,5,1,T,,1.000,OK,0,traj.csv,10:00:00,2024-01-01,0\n");
    d.write("strokes.csv", kStrokesHeader + "1,1,0,1,0\n1,1,1,2,1\n1,1,0,3,0\n1,1,2,4,1\n");
    d.write("traj.csv", kTrajHeader + "1,2,1,10.0,5.0,100.0,0.100\n0,3,0,15.0,5.0,0,0.150\n"
                                      "2,4,1,20.0,5.0,100.0,0.200\n9,9,1,0.0,0.0,1.0,0.300\n");
    std::ostringstream out;
    const auto t = load_experiment(d.path(), std::nullopt, {}, out).trials().at(0);
    EXPECT_EQ(out.str(), ""); // the recording began on the paper
    EXPECT_TRUE(t->strokes[0]->trajectory.empty());
    EXPECT_EQ(t->n_traj_points(), 3u); // samples of stroke 9 are ignored
    const auto& chars = t->characters;
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].pre_char_space->stroke_num, 1);
    // One space serves two characters: stroke 3 follows character 1 and precedes character 2.
    EXPECT_EQ(chars[0].post_char_space->stroke_num, 3);
    EXPECT_EQ(chars[1].pre_char_space->stroke_num, 3);
    // The trial ends with a stroke of character 2, so there is no space after it, and the pointer
    // is null. Code that uses post_char_space has to expect that for a last character.
    EXPECT_EQ(chars[1].post_char_space, nullptr);
    // The space before this character exists but has no samples to measure, and the delay is then
    // 0 rather than an error.
    EXPECT_EQ(chars[0].pre_char_delay(), 0.0);
}

// Only the encoder's empty first stroke (the pen's movement before a touch
// that began the recording) is expected to have no samples; any other listed
// stroke without samples is a damaged file and said so.
TEST(LoadExperiment, StrokesWithoutSamples)
{
    struct Case {
        const char* strokes; // rows of trial 1, sub-trial 1: char_num,stroke,on_paper
        const char* missing; // the warning's stroke number, or "" for none
    };
    // The trajectory file written below has samples for strokes 2 and 3 only. Stroke 1 passes
    // silently when it is listed first, lies above the paper and belongs to no character; the
    // second, third and fourth cases each break one of these conditions. The last case shows that
    // a silent stroke 1 does not excuse stroke 4 later on.
    const Case cases[] = {
        {"0,1,0\n1,2,1\n0,3,0\n", ""},      // began on the paper
        {"1,1,1\n0,2,0\n2,3,1\n", "1"},     // an on-paper first stroke
        {"1,1,0\n1,2,1\n0,3,0\n", "1"},     // an above-paper first stroke inside a character
        {"0,2,0\n0,1,0\n1,3,1\n", "1"},     // stroke 1 listed after another
        {"0,1,0\n1,2,1\n0,4,0\n2,3,1\n", "4"}, // an above-paper stroke later on
    };
    for (const Case& c : cases) {
        TempDir d;
        d.write("trials.csv", kIndexHeader + "1,5,1,T,,1.000,OK,0,traj.csv,10:00:00,2024-01-01,0\n");
        std::string strokes = kStrokesHeader;
        std::istringstream rows(c.strokes);
        for (std::string row; std::getline(rows, row);)
            strokes += "1,1," + row + "\n";
        d.write("strokes.csv", strokes);
        d.write("traj.csv", kTrajHeader + "1,2,1,10.0,5.0,100.0,0.100\n1,2,1,15.0,5.0,100.0,0.150\n"
                                          "2,3,1,20.0,5.0,100.0,0.200\n2,3,1,25.0,5.0,100.0,0.250\n");
        std::ostringstream out;
        load_experiment(d.path(), std::nullopt, {}, out);
        // (Odd orders of strokes bring characters' complaints of their own.)
        std::string warnings;
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("WARNING", 0) == 0)
                warnings += line + "\n";
        // An empty string in the table stands for no warning, and *c.missing tests its first
        // character for that. Just the lines that begin with WARNING were collected, so the
        // comparison also fails if a second stroke is reported.
        const std::string expected =
            *c.missing ? "WARNING: stroke #" + std::string(c.missing) + " not found in " + d.file("traj.csv") + "\n"
                       : "";
        EXPECT_EQ(warnings, expected) << c.strokes;
    }
}

// Goes from a numbering that ends the load to ones that are merely reported. In {1, 2, 1}
// character 2 interrupts character 1, which cannot be put into order and throws.
TEST(LoadExperiment, CharacterNumbering)
{
    TempDir d;
    write_one_trial(d, {1, 2, 1});
    std::ostringstream out;
    EXPECT_EQ(error_of([&] { load_experiment(d.path(), std::nullopt, {}, out); }),
              "Invalid format for trial #1: non-consecutive strokes belong to the same character "
              "(char=1, strokes=[1, 3])");

    // A stroke with char_num 0 between two strokes of character 1 does not split it. The character
    // gets strokes 1 and 3, and stroke 2 stays out of its list.
    write_one_trial(d, {1, 0, 1});
    auto t = load_experiment(d.path(), std::nullopt, {}, out).trials().at(0);
    ASSERT_EQ(t->characters.size(), 1u);
    EXPECT_EQ(stroke_nums(t->characters[0].strokes), (std::vector<std::int64_t>{1, 3}));
    // The same stream has been used since the first load, so this also shows that the load that
    // threw had printed nothing.
    EXPECT_EQ(out.str(), "");

    // Numbers 2 and 3 neither start at 1 nor match the positions of the characters, but both
    // characters are still built. The complaint goes to the console and the trial remains usable.
    write_one_trial(d, {0, 2, 0, 3});
    t = load_experiment(d.path(), std::nullopt, {}, out).trials().at(0);
    EXPECT_EQ(t->characters.size(), 2u);
    EXPECT_EQ(out.str(), "ERROR: Character numbers for trial #1 target 5 are not consecutive or do not start "
                         "from 1: [2, 3]\n");

    // Two spaces in a row have no character on their inner sides.
    std::ostringstream out2;
    // The spaces are strokes 2 and 3, while the messages call them 1 and 2: they count positions
    // from zero. The first space finds no character after it and the second none before it,
    // because the neighbour is the other space with char_num 0. A fresh stream is needed as the
    // old one already holds an error.
    write_one_trial(d, {1, 0, 0, 2});
    load_experiment(d.path(), std::nullopt, {}, out2);
    EXPECT_EQ(out2.str(), "ERROR in _update_pre_char_space: character #0 not found for space stroke #1\n"
                          "ERROR in _update_post_char_space: character #0 not found for space stroke 2\n");
}

TEST(LoadExperiment, ResponseLetters)
{
    struct Case {
        std::string rc, response, console;
        std::vector<std::optional<std::string>> letters;
    };
    // There are three characters throughout. An "OK" trial whose response has another length gets
    // an error and no letters at all. With a different rc a mismatch is expected, so letters are
    // handed out as far as they go: "12" leaves the third character without one and "1234" loses
    // its 4. An empty response is no mismatch. "NA" is taken as a text of two letters, and the
    // Hebrew word counts as three letters although it has six bytes.
    const std::vector<Case> cases = {
        {"OK", "12", "ERROR in trial 1 (target 5): 3 characters were encoded but the response has 2\n",
         {std::nullopt, std::nullopt, std::nullopt}},
        {"WrongNumber", "12", "", {"1", "2", std::nullopt}},
        {"WrongNumber", "1234", "", {"1", "2", "3"}},
        {"OK", "123", "", {"1", "2", "3"}},
        {"OK", "", "", {std::nullopt, std::nullopt, std::nullopt}},
        {"OK", "\xD7\xA9\xD7\x9C\xD7\x9D", "", {"\xD7\xA9", "\xD7\x9C", "\xD7\x9D"}}, // three Hebrew letters
        {"OK", "NA", "ERROR in trial 1 (target 5): 3 characters were encoded but the response has 2\n",
         {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rc + " " + c.response);
        TempDir d;
        write_one_trial(d, {1, 2, 3}, c.rc, c.response);
        std::ostringstream out;
        const auto t = load_experiment(d.path(), std::nullopt, {}, out).trials().at(0);
        EXPECT_EQ(out.str(), c.console);
        EXPECT_EQ(t->response, c.response);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(t->characters[i].character, c.letters[i]);
    }
}

// The coder's joins are recorded only in "characters.csv": a character that
// extends another counts with it, as in the coding window, and takes its letter.
TEST(LoadExperiment, JoinsFromTheCharactersTable)
{
    const std::string header = "trial_id,sub_trial_num,char_num,char,extends\n";
    // "{dir}" in the console text stands for the temporary folder, whose path is not known until
    // the case runs.
    struct Case {
        const char* what;
        std::optional<std::string> table; // absent: no characters.csv
        std::string rc, has_corrections, console;
        std::vector<std::optional<std::string>> letters;
    };
    // Four characters are written and the response is "ten". The counts agree only if exactly one
    // join is read, so this line on the console shows that a join was not applied.
    const std::string mismatch = "ERROR in trial 1 (target 5): 4 characters were encoded but the response has 3\n";
    const std::vector<std::optional<std::string>> none(4);
    // With character 4 joined to character 1, three characters remain for t, e, n, and the fourth
    // repeats the t. With 3 joined to 2 the letters are t, e, e, n. The letters come from the
    // response, not from the char column, which is empty in some of the cases. A join must point
    // to an earlier character; a bad one is dropped by itself, but an unreadable cell or header
    // drops the whole table. The corrections warning needs a 1 in the index and no join read for
    // the trial.
    const std::vector<Case> cases = {
        {"a late crossbar extends its t", header + "1,1,1,t,\n1,1,2,e,\n1,1,3,n,\n1,1,4,t,1\n", "OK", "1", "",
         {"t", "e", "n", "t"}},
        {"an error trial follows the same count", header + "1,1,4,,1\n", "Spelling", "1", "", {"t", "e", "n", "t"}},
        {"joins without a table row per character", header + "1,1,3,,2\n", "OK", "1", "", {"t", "e", "e", "n"}},
        {"a join to a later character is ignored", header + "1,1,2,,3\n", "OK", "0",
         "WARNING: Invalid join in line 2 in {dir}/characters.csv: character #2 of trial #1 (sub-trial=1) cannot "
         "extend character #3; the join is ignored\n" + mismatch, none},
        {"a join to no character is ignored", header + "1,1,4,,9\n", "OK", "0",
         "WARNING: Invalid join in line 2 in {dir}/characters.csv: character #4 of trial #1 (sub-trial=1) cannot "
         "extend character #9; the join is ignored\n" + mismatch, none},
        {"a cell that is no number", header + "1,1,2,e,\n1,1,4,t,one\n", "OK", "1",
         "WARNING: Invalid parameter extends in line 3 in {dir}/characters.csv: expecting a whole number, got "
         "\"one\" (joins between characters recorded there are not read)\n"
         "WARNING: trial #1 (sub-trial=1) has corrections but {dir}/characters.csv records no join for it\n" +
             mismatch, none},
        {"a table without the key columns", std::string("stale\n"), "OK", "0",
         "WARNING: line 1 in {dir}/characters.csv: the header lacks the field/s trial_id, sub_trial_num, char_num "
         "(joins between characters recorded there are not read)\n" + mismatch, none},
        {"no table, but the index says there were joins", std::nullopt, "OK", "1",
         "WARNING: trial #1 (sub-trial=1) has corrections but {dir}/characters.csv records no join for it\n" +
             mismatch, none},
        {"rows of other trials", header + "2,1,4,,1\n1,2,4,,1\n", "OK", "0", mismatch, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_one_trial(d, {1, 2, 3, 4}, c.rc, "ten", c.has_corrections);
        if (c.table)
            d.write("characters.csv", *c.table);
        std::ostringstream out;
        const auto t = load_experiment(d.path(), std::nullopt, {}, out).trials().at(0);
        std::string console = c.console;
        // Messages may name the folder more than once, so the replacement repeats until none is
        // left. The search starts again from the front each time, so the folder's own path must
        // not contain "{dir}" or the loop would not end.
        for (size_t at; (at = console.find("{dir}")) != std::string::npos;)
            console.replace(at, 5, d.path());
        EXPECT_EQ(out.str(), console);
        ASSERT_EQ(t->characters.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(t->characters[i].character, c.letters[i]) << i;
    }
}

// A column gets one type from all of its cells together, so the four rows have to be read as
// columns. The value of one cell may depend on another row: "2" is a decimal in time_in_session
// because that column also holds 1.5.
TEST(LoadTrialsIndex, TypesCellsByColumn)
{
    TempDir d;
    std::string header = kIndexHeader;
    // Adds two columns that the loader does not know, just before the header's line end. They show
    // that unknown columns are typed by the same rules and can be looked up by name.
    header.insert(header.size() - 1, ",signed,odd");
    d.write("trials.csv",
            header + "1,007,1,7,5.0,1.5,OK,0,a.csv,x,d,,+7,+-5\n"
                     "2,12,1,A,1.00,2,,0,b.csv,x,d,2.0,-3,1\n"
                     "3,300,1,,3.05,,nan,0,c.csv,x,d,1e-1, 12 ,2\n"
                     "4,,1,B,NA,  4 ,OK,0,,x,d,0,,3\n");
    const auto index = _load_trials_index(d.path());
    // A folder without an index gives an absent result, so this must hold before the rows are
    // reached through it.
    ASSERT_TRUE(index);
    const auto& rows = index->rows;
    ASSERT_EQ(rows.size(), 4u);
    // Whole-number columns: 007 loads as 7, keeping its text as typed; an
    // empty cell is absent.
    EXPECT_TRUE(rows[0].at("target_id").is_int());
    EXPECT_EQ(rows[0].at("target_id"), 7);
    // The number and its text are kept side by side: the cell equals 7, yet to_text gives the
    // "007" of the file. Blanks around a number are not kept, as "  4 " comes back as "4".
    EXPECT_EQ(rows[0].at("target_id").to_text(), "007");
    EXPECT_EQ(rows[3].at("time_in_session").to_text(), "4");
    EXPECT_EQ(rows[2].at("target_id"), 300);
    EXPECT_TRUE(rows[3].at("target_id").is_absent());
    // A column mixing 7 and A is text throughout.
    EXPECT_EQ(rows[0].at("target"), "7");
    EXPECT_EQ(rows[1].at("target"), "A");
    EXPECT_TRUE(rows[2].at("target").is_absent());
    // Numbers with a fraction anywhere make the column decimal.
    EXPECT_TRUE(rows[1].at("time_in_session").is_double());
    EXPECT_EQ(rows[1].at("time_in_session"), 2.0);
    EXPECT_EQ(rows[3].at("time_in_session"), 4.0);
    // nan is a word in a column of codes, and only the empty cell is missing.
    EXPECT_EQ(rows[2].at("rc"), "nan");
    EXPECT_TRUE(rows[1].at("rc").is_absent());
    // Responses are text; only a trailing ".0" goes.
    EXPECT_EQ(rows[0].at("response"), "5");
    EXPECT_EQ(rows[1].at("response"), "1.00");
    EXPECT_EQ(rows[2].at("response"), "3.05");
    EXPECT_EQ(rows[3].at("response"), "NA");
    // sound_file_length is a number, 0 when empty.
    EXPECT_EQ(rows[0].at("sound_file_length"), 0.0);
    EXPECT_EQ(rows[1].at("sound_file_length"), 2.0);
    EXPECT_EQ(rows[2].at("sound_file_length"), 0.1);
    EXPECT_EQ(rows[1].at("trial_id"), 2);
    EXPECT_EQ(rows[0].at("has_corrections"), 0);
    EXPECT_TRUE(rows[3].at("traj_file_name").is_absent());
    // Signs as parse_int takes them; "+-5" is not a number, so its column is text.
    EXPECT_EQ(rows[0].at("signed"), 7);
    EXPECT_EQ(rows[1].at("signed"), -3);
    EXPECT_EQ(rows[2].at("signed"), 12);
    // The single "+-5" turns the whole column to text, so the cells of the other rows are texts as
    // well, even where they look like numbers.
    EXPECT_EQ(rows[0].at("odd"), "+-5");
    EXPECT_EQ(rows[1].at("odd"), "1");
}

TEST(LoadTrialsIndex, ByteOrderMarkCrLfAndBlankLines)
{
    TempDir d;
    write_sample_folder(d);
    std::ostringstream out;
    const auto plain = load_experiment(d.path(), std::nullopt, {}, out).trials();

    // Puts a CR before each LF, so it must be given text with plain line ends; a text that already
    // had CR LF would end up with two CRs.
    auto crlf = [](std::string s) {
        std::string r;
        for (char c : s) {
            if (c == '\n')
                r += '\r';
            r += c;
        }
        return r;
    };
    // Rewrites the files in place with a byte-order mark, CR LF and an additional blank line at
    // the end. If the mark were not stripped it would stick to the first column name, and trial_id
    // would not be found in the index.
    for (const char* name : {"trials.csv", "strokes.csv", "trajectory_trial_1_target_5.csv"})
        d.write(name, "\xEF\xBB\xBF" + crlf(read_file(d.file(name)) + "\n"));
    const auto other = load_experiment(d.path(), std::nullopt, {}, out).trials();
    ASSERT_EQ(other.size(), plain.size());
    EXPECT_EQ(other[0]->traj_points(), plain[0]->traj_points());
    EXPECT_EQ(other[0]->target_id, 5);
    EXPECT_EQ(other[0]->response, "12");
}

TEST(LoadExperiment, BlocksAndFilter)
{
    TempDir a, b;
    write_sample_folder(a);
    write_sample_folder(b);
    std::ostringstream out;
    auto blocks = [](const CodedDataset& ds) {
        std::vector<std::optional<std::int64_t>> v;
        for (const auto& t : ds.trials())
            v.push_back(t->block);
        return v;
    };
    using B = std::vector<std::optional<std::int64_t>>;
    // A list of folders numbers its blocks from 1 in list order, even when it has one entry, while
    // a single path without a number leaves the block absent. Numbers given by the caller are used
    // as they are and must match the folders in count, or a ValueError follows.
    EXPECT_EQ(blocks(load_experiment(std::vector<std::string>{a.path(), b.path()}, std::nullopt, {}, out)),
              (B{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(blocks(load_experiment(std::vector<std::string>{a.path(), b.path()}, std::vector<std::int64_t>{5, 9},
                                     {}, out)),
              (B{5, 5, 5, 9, 9, 9}));
    EXPECT_EQ(blocks(load_experiment(a.path(), std::vector<std::int64_t>{4}, {}, out)), (B{4, 4, 4}));
    EXPECT_EQ(blocks(load_experiment(std::vector<std::string>{a.path()}, std::nullopt, {}, out)), (B{1, 1, 1}));
    EXPECT_THROW(load_experiment(std::vector<std::string>{a.path(), b.path()}, std::vector<std::int64_t>{5}, {}, out),
                 ValueError);

    // The filter sees the typed index row before the trial is returned. Trial 2.1 has the code
    // WrongNumber, so trials 1 and 2.2 are left, in index order.
    const auto ok_only = load_experiment(
        a.path(), std::nullopt, [](const IndexRow& row) { return row.at("rc") == "OK"; }, out);
    ASSERT_EQ(ok_only.size(), 2u);
    EXPECT_EQ(ok_only.trials()[1]->sub_trial_num, 2);
}

TEST(LoadExperiment, FileFormatErrors)
{
    struct Case {
        const char* what;
        std::string file, content;
        std::string message; // "{dir}" stands for the folder
    };
    const std::string ok_row = "1,5,1,12,12.0,3.500,OK,0,trajectory_trial_1_target_5.csv,09:05:41,2024-03-05,\n";
    const std::vector<Case> cases = {
        {"index lacks required columns", "trials.csv", "target_id,sub_trial_num,target\n1,1,x\n",
         "Invalid format for {dir}/trials.csv: the file does not contain the field/s trial_id, response"},
        {"index lacks a per-trial column", "trials.csv",
         "trial_id,sub_trial_num,response,target_id,target,time_in_session,rc,traj_file_name,time_in_day\n",
         "Invalid format for {dir}/trials.csv: the file does not contain the field/s sound_file_length, date"},
        {"empty index file", "trials.csv", "",
         "Invalid format for {dir}/trials.csv: the file does not contain the field/s trial_id, sub_trial_num, "
         "response"},
        {"trial_id not a whole number", "trials.csv", kIndexHeader + "\n" + ok_row + "x1,5,1,1,,1.0,OK,0,a,b,c,\n",
         "Invalid parameter trial_id in line 3 in trials.csv: expecting a whole number, got \"x1\""},
        {"sub_trial_num missing in a short row", "trials.csv", kIndexHeader + "1,5\n",
         "Invalid parameter sub_trial_num in line 2 in trials.csv: expecting a whole number, got \"\""},
        {"sound_file_length not a number", "trials.csv", kIndexHeader + "1,5,1,1,,1.0,OK,0,a,b,c,long\n",
         "Invalid parameter sound_file_length in line 2 in trials.csv: expecting a number, got \"long\""},
        {"traj_file_name outside the folder", "trials.csv",
         kIndexHeader + "1,5,1,12,12.0,3.500,OK,0,../trajectory_trial_1_target_5.csv,09:05:41,2024-03-05,\n",
         "Invalid parameter traj_file_name in line 2 in trials.csv: expecting a file name without folder, got "
         "\"../trajectory_trial_1_target_5.csv\""},
        {"strokes table lacks a column", "strokes.csv", "trial_id,sub_trial_num,char_num,stroke\n1,1,1,1\n",
         "Invalid format for CSV file {dir}/strokes.csv: the file does not contain the field/s on_paper"},
        {"strokes on_paper not yes/no", "strokes.csv", kStrokesHeader + "\n1,1,0,1,0\n1,1,1,2,maybe\n",
         "Invalid parameter on_paper in line 4 in {dir}/strokes.csv: expecting yes/no, got \"maybe\""},
        {"strokes char_num not a whole number", "strokes.csv", kStrokesHeader + "1,1,1.5,1,1\n",
         "Invalid parameter char_num in line 2 in {dir}/strokes.csv: expecting a whole number, got \"1.5\""},
        {"trajectory x not a number", "trajectory_trial_1_target_5.csv", kTrajHeader + "0,1,0,abc,500.0,0,0.010\n",
         "Invalid value in line 2 in {dir}/trajectory_trial_1_target_5.csv: column x should be a number but its "
         "\"abc\""},
        {"trajectory stroke not a whole number", "trajectory_trial_1_target_5.csv",
         kTrajHeader + "0,1,0,1.0,500.0,0,0.010\n0,2a,0,1.0,500.0,0,0.010\n",
         "Invalid parameter stroke in line 3 in {dir}/trajectory_trial_1_target_5.csv: expecting a whole number, "
         "got \"2a\""},
        {"trajectory lacks a column", "trajectory_trial_1_target_5.csv", "stroke,x,y,time\n1,1.0,2.0,0.1\n",
         "Invalid format for CSV file {dir}/trajectory_trial_1_target_5.csv: the file does not contain the "
         "field/s pressure"},
        {"trajectory row too short", "trajectory_trial_1_target_5.csv", kTrajHeader + "0,1,0,1.0,2.0,0\n",
         "Invalid format in line 2 in {dir}/trajectory_trial_1_target_5.csv: the row has no value for column "
         "time"},
        {"index not UTF-8", "trials.csv", kIndexHeader + "1,5,1,\xFF,,1.0,OK,0,a,b,c,\n",
         "Cannot decode line 2 in {dir}/trials.csv as UTF-8 (byte 0xFF)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        // Starts from a folder that loads and then overwrites one file, so the message can only
        // come from that file.
        write_sample_folder(d);
        d.write(c.file, c.content);
        std::string expected = c.message;
        const auto at = expected.find("{dir}/");
        // Some messages name the bare file and have no placeholder, hence the test. The separator
        // is replaced along with the folder because the loader joins paths with the platform's own
        // one.
        if (at != std::string::npos)
            expected.replace(at, 6, d.path() + path_separator());
        std::ostringstream out;
        EXPECT_EQ(error_of([&] { load_experiment(d.path(), std::nullopt, {}, out); }), expected);
    }
}

TEST(LoadExperiment, TrajectoryNumbersReadAsThePlainParserReadsThem)
{
    // The cells cover signs, blanks, exponents, a bare point at either end and digit counts from 1
    // to 20. 9007199254740993 is 2^53 + 1, which no double holds exactly, so it shows whether both
    // ways of parsing round alike. All cells must be valid numbers, since the result of to_double
    // is dereferenced below.
    const std::vector<std::string> cells = {"523.0", "0.035", "-12", "-0.0", "5.", ".5", "007.50", "1e3", " 2.5 ",
                                            "+3", "123456789012345", "1234567890123456789", "0.1234567890123456789",
                                            "9007199254740993", "1.7976931348623157e308", "1234567.1234567",
                                            "9999999.9999999", "12345678.5", "1.12345678", "12345678", "7",
                                            "-1234567", "0.0000001", "1234567."};
    TempDir d;
    d.write("trials.csv", kIndexHeader + "1,5,1,T,,1.000,empty,0,traj.csv,10:00:00,2024-01-01,0\n");
    d.write("strokes.csv", kStrokesHeader + "1,1,0,1,0\n");
    std::string traj = kTrajHeader;
    for (const auto& c : cells)
        traj += "0,1,0," + c + ",1.0,0,0.0\n";
    d.write("traj.csv", traj);
    std::ostringstream out;
    const auto points = load_experiment(d.path(), std::nullopt, {}, out).trials().at(0)->traj_points();
    ASSERT_EQ(points.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(cells[i]);
        const double expected = *to_double(cells[i]);
        EXPECT_EQ(points[i].x, expected);
        // 0.0 and -0.0 compare equal, so the sign of "-0.0" has to be compared on its own.
        EXPECT_EQ(std::signbit(points[i].x), std::signbit(expected));
    }
}

// The same rule as the raw trajectory reader: infinity and not-a-number are
// no samples; nor is a number with more after it.
TEST(LoadExperiment, TrajectoryCellsThatAreNoFiniteNumbersFail)
{
    for (const char* cell : {"nan", "-inf", "Infinity", "1e999", "1.5.5", "1..5", "3-", "12.5x", "-"}) {
        SCOPED_TRACE(cell);
        TempDir d;
        write_one_trial(d, {1});
        d.write("traj.csv", kTrajHeader + "1,1,1,10.0," + cell + ",100.0,0.100\n1,1,1,10.0,20.0,100.0,0.110\n");
        std::ostringstream out;
        EXPECT_EQ(error_of([&] { load_experiment(d.path(), std::nullopt, {}, out); }),
                  "Invalid value in line 2 in " + d.file("traj.csv") + ": column y should be a number but its \"" +
                      cell + "\"");
    }
}

// Fields past the header are ignored in every file of the folder, each file
// naming its first such row once; empty trailing fields pass silently.
TEST(LoadExperiment, FieldsPastTheHeaderAreIgnoredWithAWarning)
{
    TempDir d;
    write_sample_folder(d);
    d.write("trials.csv",
            kIndexHeader + "1,5,1,12,12.0,3.500,OK,0,trajectory_trial_1_target_5.csv,09:05:41,2024-03-05,,,\n"
                           "2,6,1,7,7,9.250,WrongNumber,0,trajectory_trial_2_target_6.csv,09:05:50,2024-03-05,1.57,x\n"
                           "2,6,2,7,,9.250,OK,0,trajectory_trial_2_2_target_6.csv,09:05:50,2024-03-05,1.57,y\n");
    d.write("strokes.csv", kStrokesHeader + "1,1,0,1,0\n1,1,1,2,1,note\n2,1,0,1,0\n2,1,1,2,1\n2,2,1,1,1\n");
    d.write("trajectory_trial_2_2_target_6.csv", kTrajHeader + "1,1,1,900.0,600.0,400.0,0.100,extra\n");
    std::ostringstream out;
    const auto ds = load_experiment(d.path(), std::nullopt, {}, out);
    EXPECT_EQ(ds.size(), 3u);
    const std::string warning = " has more fields than the header; the extra fields are ignored\n";
    const std::string console = out.str();
    EXPECT_NE(console.find("WARNING: line 3 in " + d.file("trials.csv") + warning), std::string::npos) << console;
    EXPECT_NE(console.find("WARNING: line 3 in " + d.file("strokes.csv") + warning), std::string::npos) << console;
    EXPECT_NE(console.find("WARNING: line 2 in " + d.file("trajectory_trial_2_2_target_6.csv") + warning),
              std::string::npos)
        << console;
    // The trajectory file of trial 1 is unchanged and has no row that is too long, so it must not
    // be named.
    EXPECT_EQ(console.find("trajectory_trial_1_target_5.csv has more"), std::string::npos) << console;
}

TEST(LoadExperiment, IndexRowsFarLargerThanTheirTextAreRefused)
{
    TempDir d;
    std::string header = kIndexHeader;
    header.pop_back();
    // Adds 200 columns with names of about 10,000 characters, 2 MB of header in total. The 200
    // rows below take 6 characters plus a line end or less, but if the rows each held all those
    // names they would need some 400 MB.
    for (int i = 0; i < 200; ++i)
        header += "," + std::to_string(i) + std::string(10000, 'c');
    std::string rows;
    for (int i = 0; i < 200; ++i)
        rows += "1,1,1\n";
    d.write("trials.csv", header + "\n" + rows);
    std::ostringstream out;
    try {
        load_experiment(d.path(), std::nullopt, {}, out);
        // Without this line a load that went through would leave the try block quietly and the
        // test would pass.
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot load " + d.file("trials.csv") + ": it would take more than 256 MB of memory");
    }
}

#ifndef _WIN32
// What a results folder from elsewhere can hold instead of its files: each is
// refused at once, without waiting on a pipe or reading outside the folder;
// links that stay inside, and a folder reached through a link, are fine.
TEST(LoadExperiment, SpecialFilesAndLinks)
{
    using penvora::testing::make_link;
    using penvora::testing::WatchedFifo;
    const std::string traj1 = "trajectory_trial_1_target_5.csv";
    struct Case {
        const char* what;
        const char* fifo; // a file of the folder made a named pipe
        const char* link; // what the first trial's trajectory file is made a link to
        const char* error; // the start of the message; empty when the folder loads
    } cases[] = {
        {"index is a named pipe", "trials.csv", nullptr, "Not a regular file: '"},
        {"strokes table is a named pipe", "strokes.csv", nullptr, "Not a regular file: '"},
        {"trajectory is a named pipe", "trajectory_trial_1_target_5.csv", nullptr, "Not a regular file: '"},
        {"trajectory links to a device", nullptr, "/dev/zero", "Refusing to read "},
        {"trajectory links out of the folder", nullptr, "../outside.csv", "Refusing to read "},
        {"trajectory links inside the folder", nullptr, "sub/t.csv", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder under test is a child of root, so that outside.csv and the link to the folder
        // can lie beside it and still be removed with it.
        TempDir root;
        const std::string folder = root.mkdir("c");
        TempDir sample;
        write_sample_folder(sample);
        // Copies the sample folder except for the file that is to become a pipe, since that name
        // must be free when the pipe is made.
        for (const auto& name : list_directory(sample.path()))
            if (!c.fifo || name != c.fifo)
                root.write("c/" + name, read_file(sample.file(name)));
        std::optional<WatchedFifo> fifo;
        if (c.fifo)
            fifo.emplace(join_path(folder, c.fifo));
        // The same valid samples are put outside the folder and in a subfolder of it. The two link
        // cases thus differ in where the link leads and not in content, so a refusal can only be
        // due to the place. The relative targets are resolved from the folder that holds the link.
        if (c.link) {
            const std::string traj = read_file(join_path(folder, traj1));
            root.write("outside.csv", traj);
            root.write("c/sub/t.csv", traj);
            std::remove(join_path(folder, traj1).c_str());
            make_link(c.link, join_path(folder, traj1));
        }
        make_link(folder, root.file("link"));
        // Each case runs twice, by the real path and through a link to the folder. A check that
        // compared paths without resolving the folder itself would refuse its own files in the
        // second run.
        for (const std::string& dir : {folder, root.file("link")}) {
            std::ostringstream out;
            std::string error = "(no error)";
            try {
                EXPECT_EQ(load_experiment(dir, std::nullopt, {}, out).size(), 3u);
            } catch (const Error& e) {
                error = e.what();
            }
            if (*c.error)
                EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            else
                EXPECT_EQ(error, "(no error)");
        }
        if (fifo) {
            // The error text alone would not show whether the pipe had been opened first. Opening
            // a pipe for reading can block until a writer comes, so the refusal has to happen
            // before that.
            EXPECT_FALSE(fifo->opened_by_reader());
        }
    }
    TempDir d;
    WatchedFifo index(d.file("trials.csv"));
    // The three other ways into the index meet the same pipe. The question whether this is a
    // results folder is answered with false, while the two functions that must return data throw.
    EXPECT_FALSE(is_encoder_results_directory(d.path()));
    EXPECT_THROW(load_coded_trials_nums(d.path()), IoError);
    EXPECT_THROW(traj_filenames(d.file("trials.csv"), 1), IoError);
    EXPECT_FALSE(index.opened_by_reader());
}
#endif

TEST(LoadExperiment, MissingTrajectoryFileIsFileNotFound)
{
    TempDir d;
    write_sample_folder(d);
    std::remove(d.file("trajectory_trial_2_target_6.csv").c_str());
    std::ostringstream out;
    EXPECT_THROW(load_experiment(d.path(), std::nullopt, {}, out), FileNotFoundError);
}

TEST(LoadExperiment, UndecodableBytesInStrokesTableAreSkipped)
{
    TempDir d;
    write_sample_folder(d);
    // The stroke number of the first row is "1" followed by a byte that is not UTF-8. Dropping the
    // byte leaves stroke 1, which matches the one sample written below. The index is stricter,
    // where such a byte is an error.
    d.write("strokes.csv", kStrokesHeader + "1,1,1,1\xFF,1\n2,1,1,2,1\n2,2,1,1,1\n");
    d.write("trajectory_trial_1_target_5.csv", kTrajHeader + "1,1,1,10.0,10.0,10.0,0.000\n");
    std::ostringstream out;
    const auto ds = load_experiment(d.path(), std::nullopt, {}, out);
    ASSERT_EQ(ds.size(), 3u);
    EXPECT_EQ(ds.trials()[0]->n_traj_points(), 1u);
}

TEST(LoadExperiment, DuplicateIndexRowsDoNotShareStrokes)
{
    TempDir d;
    write_sample_folder(d);
    // Both rows name the same trial and the same trajectory file, so they could easily end up with
    // the same stroke objects.
    d.write("trials.csv",
            kIndexHeader + "1,5,1,12,12,3.5,OK,0,trajectory_trial_1_target_5.csv,09:05:41,2024-03-05,\n"
                           "1,5,1,12,12,3.5,OK,0,trajectory_trial_1_target_5.csv,09:05:41,2024-03-05,\n");
    std::ostringstream out;
    CodedDataset ds = load_experiment(d.path(), std::nullopt, {}, out);
    ASSERT_EQ(ds.size(), 2u);
    for (const auto& t : ds.trials())
        t->mirror_in_place(true);
    // x starts at 100 and must be -100 in both trials. If they shared strokes, the second
    // mirroring would undo the first and both would read 100.
    for (const auto& t : ds.trials())
        EXPECT_EQ(t->strokes[1]->trajectory[0].x, -100);
}

TEST(CodedFolder, TrialNumbersAndResultsFolderTest)
{
    TempDir d;
    d.write("trials.csv", kIndexHeader + "3,5,1,12,12,3.5,OK,0,a.csv,x,y,\n\n3,5,2,12,12,3.5,OK,0,b.csv,x,y,\n"
                                         "1,5,1,12,12,3.5,OK,0,c.csv,x,y,\n");
    // One number is returned for each index row, in file order and with repeats, so trial 3 with
    // its two sub-trials appears twice. The named trajectory files do not exist here: these
    // functions read the index alone.
    EXPECT_EQ(load_coded_trials_nums(d.path()), (std::vector<std::int64_t>{3, 3, 1}));
    EXPECT_TRUE(is_encoder_results_directory(d.path()));
    EXPECT_EQ(traj_filenames(trial_index_filename(d.path()), 3), (std::vector<std::string>{"a.csv", "b.csv"}));
    EXPECT_EQ(traj_filenames(trial_index_filename(d.path()), 3, 2), (std::vector<std::string>{"b.csv"}));
    // An index that does not exist gives an empty list, whereas one that exists but lacks a needed
    // column throws, as shown further down.
    EXPECT_TRUE(traj_filenames(d.file("none.csv"), 3).empty());

    // The physical line counts here, blank line included.
    d.write("trials.csv", kIndexHeader + "3,5,1,12,12,3.5,OK,0,a.csv,x,y,\n\nz,5,1,12,12,3.5,OK,0,c.csv,x,y,\n");
    EXPECT_EQ(error_of([&] { load_coded_trials_nums(d.path()); }),
              "Invalid parameter trial_id in line 4 in " + trial_index_filename(d.path()) +
                  ": expecting a whole number, got \"z\"");

    // A raw session's index has only some of the columns.
    d.write("trials.csv", "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,"
                          "sound_file_length\n");
    EXPECT_FALSE(is_encoder_results_directory(d.path()));
    // load_coded_trials_nums asks for the full set of the encoder's columns, has_corrections
    // included, which load_experiment does without. traj_filenames asks for less, and of the same
    // header it misses only sub_trial_num.
    EXPECT_EQ(error_of([&] { load_coded_trials_nums(d.path()); }),
              "Invalid format for CSV file " + trial_index_filename(d.path()) +
                  ": the file does not contain the field/s sub_trial_num, response, has_corrections");
    EXPECT_EQ(error_of([&] { traj_filenames(trial_index_filename(d.path()), 1); }),
              "Invalid format for CSV file " + trial_index_filename(d.path()) +
                  ": the file does not contain the field/s sub_trial_num");

    // Column order does not matter; unreadable content is simply not a results folder.
    d.write("trials.csv", "date,sound_file_length,time_in_day,traj_file_name,has_corrections,rc,time_in_session,"
                          "response,target,sub_trial_num,target_id,trial_id,extra\n");
    EXPECT_TRUE(is_encoder_results_directory(d.path()));
    // The opening quote is not closed, so the header cannot be read as CSV. The answer must be
    // false and not an exception.
    d.write("trials.csv", "\"trial_id,");
    EXPECT_FALSE(is_encoder_results_directory(d.path()));
    d.write("trials.csv", "");
    EXPECT_FALSE(is_encoder_results_directory(d.path()));
}

TEST(CodedFolder, TrajectoryFileNamesByPattern)
{
    TempDir d;
    for (const char* name : {"trajectory_12.csv", "trajectory_12_part2.csv", "trajectory_3xcsv.bak", "trajectory_7csv",
                             "trajectory_trial_1_target_5.csv", "trajectory_.csv", "other_1.csv",
                             "trajectory_99999999999999999999.csv"})
        d.write(name, "");
    const auto found = _load_trajectory_filenames(d.path());
    // The part number defaults to 1. One character of any kind may stand before "csv" and more
    // text may follow, so "trajectory_3xcsv.bak" counts, but "trajectory_7csv" has no such
    // character and does not. The name with twenty nines matches in form, yet the number does not
    // fit 64 bits and the file is left out without an error.
    const std::map<std::pair<std::int64_t, std::int64_t>, std::string> expected = {
        {{12, 1}, "trajectory_12.csv"},
        {{12, 2}, "trajectory_12_part2.csv"},
        {{3, 1}, "trajectory_3xcsv.bak"},
    };
    EXPECT_EQ(found, expected);
}

TEST(CreateCharacters, WithoutResponseAssignsNoLetters)
{
    std::vector<StrokePtr> strokes = {std::make_shared<Stroke>(1, 0, false), std::make_shared<Stroke>(2, 1, true),
                                      std::make_shared<Stroke>(3, 2, true)};
    std::ostringstream out;
    // An absent response differs from one of the wrong length: the two characters get no letters
    // and no count is compared, so nothing is printed.
    const auto chars = _create_characters(strokes, 4, CellValue("x"), true, std::nullopt, out);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].pre_char_space.get(), strokes[0].get());
    EXPECT_FALSE(chars[0].character);
    EXPECT_EQ(out.str(), "");
}

// The loader reads the encoder's own trajectory files in a pass of its own
// and hands anything else to the general reader: samples, console lines and
// errors must be the general reader's for every text, plain or not.
TEST(LoadTrajectory, OwnFormatReadAsTheGeneralReaderReadsIt)
{
    // Has no line end of its own. The bodies begin with theirs, which allows for a CR LF header, a
    // header with one more column and a header that ends the file.
    const std::string h = "char_num,stroke,pen_down,x,y,pressure,time";
    const std::vector<std::string> bodies = {
        "\n0,1,0,121.0,891.0,0,1.477\n1,2,1,-3.5,.5,512.0,1.482\n1,2,1,5.,7,0,1.487\n",
        "\r\n0,1,0,121.0,891.0,0,1.477\r\n1,2,1,122.0,890.0,3,1.482\r\n",
        "\n0,1,0,1,2,3,0.100",                               // no line end after the last row
        "\n0,1,0,1,2,3,0.100\n\n0,1,0,1,2,3,0.105\n",         // a blank line
        "\n0,1,0,1,2,3,0.100\n\n",                           // a blank line at the end
        "\n0,1,0,1,2,3,0.100\r0,1,0,1,2,3,0.105\n",          // a lone CR
        "\n0,1,0,\"1\",2,3,0.100\n",                         // quotes
        "\n0,1,0,1e3,2,3,0.100\n0,1,0, 4 ,2,3,0.105\n",      // exponent, blanks
        "\n0,+1,0,1,2,3,0.100\n",                            // a signed stroke number
        "\n0,-1,0,1,2,3,0.100\n",
        "\n0,1234567890123456789,0,1,2,3,0.100\n",           // 19 digits
        "\n0,1,0,1234567890123456,2,3,0.100\n",              // 16 digits
        "\n0,1,0,0.1234567890123456789,2,3,0.100\n",
        "\n,1,,1,2,3,0.100\n",                               // empty columns not read
        "\nx,1,y,1,2,3,0.100\n",
        "\n0,1,0,1,2,3,0.100,extra\n",                       // a field past the header
        "\n0,1,0,1,2,3\n",                                   // a short row
        "\n0,1,0,,2,3,0.100\n",                              // an empty cell
        "\n0,1,0,1,2,3,abc\n",
        "\n0,1,0,1,2,3,nan\n",
        "\n0,1,0,1,2,3,0.1.0\n",
        "\n0,1,0,1,2,3,-\n",
        "\n0,1,0,1,2,3,.\n",
        "\n0,1,0,1,2,\xc3\xa9,0.100\n",                      // outside ASCII
        "\n0,1,0,1,2,\xff,0.100\n",                          // not UTF-8
        "\n",                                                // the header alone
        "",                                                  // not even its line end
        ",extra\n0,1,0,1,2,3,0.100,4\n",                     // another header
        "\n0,3,0,1,2,3,0.100\n0,1,0,4,5,6,0.105\n0,3,0,7,8,9,0.110\n", // strokes out of order
    };
    std::vector<std::string> texts;
    for (const auto& b : bodies)
        texts.push_back(h + b);
    texts.push_back("\xef\xbb\xbf" + h + "\n0,1,0,1,2,3,0.100\n"); // byte-order mark
    texts.push_back("stroke,x,y,pressure,time\n1,1,2,3,0.100\n");   // another column order
    texts.push_back("");

    TempDir d;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        d.write("t.csv", text);
        const std::string path = join_path(d.path(), "t.csv");
        // The general reader, and the samples it gives each stroke number.
        std::ostringstream general_out;
        std::string general_error;
        TrajPoints general;
        try {
            // The general reader sets the expectation, so no results are written out for the
            // texts. A change in its behaviour moves the expectation along with it, and this test
            // then checks agreement alone.
            general = _load_traj_points(CsvReader(text, path), general_out);
        } catch (const Error& e) {
            general_error = e.what();
        }
        // Groups the samples by stroke number in file order. In the body with strokes out of
        // order, stroke 3 gets its first and its last sample together although stroke 1 lies
        // between them.
        std::map<std::int64_t, std::vector<TrajectoryPoint>> by_stroke;
        for (size_t i = 0; i < general.points.size(); ++i)
            by_stroke[general.stroke_nums[i]].push_back(general.points[i]);
        std::vector<StrokePtr> strokes;
        for (const auto& [num, points] : by_stroke)
            strokes.push_back(std::make_shared<Stroke>(num, 1, true));
        // A text without samples, or one that failed, gives no stroke numbers. One stroke is made
        // up so that the loader still has a list to fill.
        if (strokes.empty())
            strokes.push_back(std::make_shared<Stroke>(1, 1, true));

        std::ostringstream out;
        std::string error;
        bool loaded = false;
        try {
            loaded = _load_trajectory(d.path(), "t.csv", strokes, out);
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, general_error);
        // After an error just the message is compared; what the strokes and the console hold by
        // then is left open.
        if (!general_error.empty())
            continue;
        EXPECT_EQ(loaded, !general.points.empty());
        if (general.points.empty()) {
            // Without samples the loader returns false and adds a line of its own after whatever
            // the general reader printed.
            EXPECT_EQ(out.str(), general_out.str() + "ERROR: No points in trajectory file " + path +
                                     ". Trajectory not loaded.\n");
            continue;
        }
        EXPECT_EQ(out.str(), general_out.str());
        for (const auto& s : strokes) {
            const auto& expected = by_stroke[s->stroke_num];
            ASSERT_EQ(s->trajectory.size(), expected.size()) << s->stroke_num;
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(s->trajectory[i], expected[i]) << s->stroke_num << " " << i;
                EXPECT_EQ(std::signbit(s->trajectory[i].x), std::signbit(expected[i].x));
            }
        }
    }
}

// Trials handed out one at a time, exactly as load_experiment loads them;
// with a failure handler, a trial whose file fails is handed to it and the
// next trial still comes; without one the failure ends the load.
TEST(VisitCodedTrials, OneTrialAtATimeAndFailuresPerTrial)
{
    TempDir d;
    write_sample_folder(d);
    std::ostringstream out1, out2;
    const auto ds = load_experiment(d.path(), std::nullopt, {}, out1);
    std::vector<CodedTrialPtr> visited;
    visit_coded_trials(d.path(), std::nullopt, {}, [&](CodedTrialPtr t) { visited.push_back(std::move(t)); }, out2);
    EXPECT_EQ(out1.str(), out2.str());
    ASSERT_EQ(visited.size(), ds.size());
    for (size_t i = 0; i < visited.size(); ++i) {
        EXPECT_EQ(visited[i]->trial_id, ds.trials()[i]->trial_id);
        EXPECT_EQ(visited[i]->sub_trial_num, ds.trials()[i]->sub_trial_num);
        // Compares the samples by value, since the two loads build separate trial objects.
        EXPECT_EQ(visited[i]->traj_points(), ds.trials()[i]->traj_points());
        EXPECT_EQ(visited[i]->characters.size(), ds.trials()[i]->characters.size());
    }

    // Trial 2's first sub-trial: a cell that is no number; its second: a missing file.
    d.write("trajectory_trial_2_target_6.csv", kTrajHeader + "1,2,1,700.0,six,400.0,0.000\n");
    delete_file(d.file("trajectory_trial_2_2_target_6.csv"));
    std::vector<std::pair<std::string, std::string>> failures;
    std::vector<std::int64_t> ids;
    std::ostringstream out3;
    // Trial 1 in block 4 gives 1 * 10 + 4 = 14, so the single number shows both that this trial
    // alone arrived and that the block was set. Both rows of trial 2 fail, and the second failure
    // is recorded, so the first one did not stop the visit.
    visit_coded_trials(
        d.path(), 4, {}, [&](CodedTrialPtr t) { ids.push_back(t->trial_id * 10 + *t->block); }, out3,
        [&](const IndexRow& row, const Error& e) {
            failures.emplace_back(row.at("trial_id").to_text() + "/" + row.at("sub_trial_num").to_text(), e.what());
        });
    EXPECT_EQ(ids, std::vector<std::int64_t>{14});
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].first, "2/1");
    EXPECT_EQ(failures[0].second, "Invalid value in line 2 in " + d.file("trajectory_trial_2_target_6.csv") +
                                      ": column y should be a number but its \"six\"");
    EXPECT_EQ(failures[1].first, "2/2");
    EXPECT_NE(failures[1].second.find("No such file or directory"), std::string::npos) << failures[1].second;

    std::ostringstream out4;
    // Without a handler the first failure in index order ends the load. That is the bad cell of
    // trial 2.1, a ValueError; the file that does not exist belongs to trial 2.2 and is not
    // reached.
    EXPECT_THROW(visit_coded_trials(d.path(), std::nullopt, {}, [](CodedTrialPtr) {}, out4), ValueError);
}
