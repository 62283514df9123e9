/*
 * Runs the encoder from the choice of folders to its last message with every answer scripted
 * beforehand, then checks what it asked, showed, printed and left on disk. A session test first
 * builds the folders on disk and queues its answers, since the run goes from start to end in one
 * call; afterwards it reads the recorded calls. The raw folder is answered before the results
 * folder, and what the results folder already holds decides which question, if any, comes next.
 * The later tests open the trial chooser and the question dialog directly through callbacks, and
 * check how a path is shortened to its last parts.
 */
#include "codingfixtures.h"

#include "encoder/expcoder.h"
#include "encoder/dataio/saving.h"
#include "penvora/errors.h"
#include "penvora/folderlock.h"
#include "penvora/utils.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QApplication>
#include <QPushButton>

#include <unistd.h>

using namespace codingfixtures;
using namespace penvora::testing;
using namespace penvora::encoder::expcoder;
using Kind = PromptCall::Kind;

namespace {

// A raw session of trials 1..10 in lab/subj04/raw and a results folder
// lab/subj04/coded holding the coding of some of them.
struct Folders {
    TempDir tmp;
    std::string raw, coded;

    explicit Folders(const std::vector<std::int64_t>& coded_ids = {})
    {
        // Built once and shared by every Folders; it is const, so one test cannot change the
        // trials another one sees.
        static const auto trials = small_session(12);
        raw = tmp.mkdir("lab/subj04/raw");
        coded = tmp.mkdir("lab/subj04/coded");
        // Only the first 10 of the 12 trials are recorded, so ids 11 and 12 can be coded without
        // existing in the raw session.
        synth::write_raw_folder(raw, std::vector<synth::SynthTrial>(trials.begin(), trials.begin() + 10));
        // Without ids the results folder exists but stays empty, and the encoder then has no
        // earlier coding to ask about.
        if (!coded_ids.empty())
            synth::write_coded_folder(coded, only(trials, coded_ids));
    }
};

// Holds one scripted encoder per test. Tests that run several cases declare a local ScriptedCoder
// of the same name, which hides this one, so that answers and recorded calls do not carry over
// from case to case.
class Session : public CodingTest {
protected:
    ScriptedCoder coder;

    // Chooses the two folders and runs the encoder.
    void run_session(const Folders& f)
    {
        // The two paths must be queued in this order, as the raw folder is asked for first. Yes/no
        // answers may already be queued at this point, and all window steps must be, because run()
        // plays the whole session.
        coder.prompt.answer_path(QString::fromStdString(f.raw));
        coder.prompt.answer_path(QString::fromStdString(f.coded));
        run(coder.ui());
    }
    // Reads the fixture's coder only; a test with a local coder has to ask that coder's own
    // prompt.
    std::vector<PromptCall> boxes(Kind kind) const { return coder.prompt.calls_of(kind); }
};

// Gives a braced list its type. Inside a gtest macro the parentheses also keep the commas of a
// list such as {3, 1, 3} from splitting the macro's arguments.
std::vector<std::int64_t> ids(std::initializer_list<std::int64_t> l)
{
    return l;
}

// The answers offered when trial 10, the last recorded one, is already coded. There is no next
// number to continue from, so the third option speaks of overriding instead.
const QStringList existing_coding_options = {"Quit PEncoder", "Delete any encoded trial and start over",
                                             "Go on (encoded trials will override previous encoding)"};

} // namespace

// The question goes by the highest coded trial, the walk by the gaps. With 1, 2 and 4 coded the
// text says "#1-4" and offers to continue from 5, yet the first trial shown is 3, and skipping it
// passes over the coded 4 to reach 5.
TEST_F(Session, CodingThatIsAlreadyThereIsAskedAboutAndKept)
{
    // Each row: the coder answers the third option, skips the first trial
    // shown and quits at the second.
    const struct {
        std::vector<std::int64_t> coded;
        QStringList lines, options;
        // One entry per window: the trial that is skipped, then the one at which the coder quits.
        std::vector<std::int64_t> shown;
    } cases[] = {
        {ids({1, 2, 3, 4, 5}),
         {"Some of the trials in this session were already encoded.",
          "The encoded-data folder already contains coding for trials #1-5.", "What do you want to do?"},
         {"Quit PEncoder", "Delete any encoded trial and start over", "Continue encoding from trial 6"},
         {6, 7}},
        {ids({1, 2, 4}),
         {"Some of the trials in this session were already encoded.",
          "The encoded-data folder already contains coding for trials #1-4, although some trials were skipped.",
          "What do you want to do?"},
         {"Quit PEncoder", "Delete any encoded trial and start over", "Continue encoding from trial 5"},
         {3, 5}},
        {ids({1}),
         {"Some of the trials in this session were already encoded.",
          "The encoded-data folder already contains coding for trial #1.", "What do you want to do?"},
         {"Quit PEncoder", "Delete any encoded trial and start over", "Continue encoding from trial 2"},
         {2, 3}},
        {ids({1, 2, 10}),
         {"The destination folder is not empty.",
          "It looks as if the session was already encoded, but some trials were skipped.What would you like to do?"},
         existing_coding_options,
         {3, 4}},
        // Every trial coded: all are shown again from the first.
        {ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         {"The destination folder seems to contains the coding of all trials.", "What would you like to do?"},
         existing_coding_options,
         {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join(" ").toStdString());
        ScriptedCoder coder;
        Folders f(c.coded);
        // Taken after the folder is filled and before the run, so the comparison at the end covers
        // everything the encoder does to it.
        const auto before = folder_contents(f.coded);
        coder.prompt.answer_path(QString::fromStdString(f.raw));
        coder.prompt.answer_path(QString::fromStdString(f.coded));
        // Answers are zero-based positions in the options: 2 is the third, 0 is quitting.
        coder.questions = {answer(2)};
        coder.settings = {settings_ok()};
        // quit() is handed the prompt because quitting raises a yes/no question of its own, which
        // needs an answer too.
        coder.windows = {key("k"), quit(coder.prompt)};
        run(coder.ui());

        // ASSERT rather than EXPECT, because the lines below index the first question.
        ASSERT_EQ(coder.asked.size(), 1u);
        EXPECT_EQ(coder.asked[0].title, "Target directory is not empty");
        EXPECT_EQ(coder.asked[0].lines, c.lines);
        EXPECT_EQ(coder.asked[0].options, c.options);
        EXPECT_FALSE(coder.asked[0].in_one_line);
        EXPECT_EQ(coder.trials_shown(), c.shown);
        // Catches a session that ends early and so leaves scripted steps behind.
        EXPECT_TRUE(coder.all_steps_used());
        EXPECT_TRUE(coder.prompt.calls_of(Kind::Critical).empty());
        // Skipping and quitting write nothing.
        EXPECT_EQ(folder_contents(f.coded), before);
        EXPECT_NE(coder.out.str().find("Processing trial #" + std::to_string(c.shown[0]) + ", source: null"),
                  std::string::npos);
    }
}

TEST_F(Session, MoreCodedTrialsThanRecordedEndTheEncoder)
{
    // Two coded trials are fewer than the ten recorded, so it is not their count that matters
    // here: number 12 lies beyond the last recorded trial, 10.
    Folders f(ids({1, 12}));
    run_session(f);
    const auto critical = boxes(Kind::Critical);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, "Session was already coded");
    EXPECT_EQ(critical[0].text, "The encoded-data folder contains the coding of MORE trials than exist in the "
                                "session. It could be that you have selected mismatching directories. Please verify "
                                "and re-run PEncoder");
    // The session ends before a question or a trial appears.
    EXPECT_TRUE(coder.shown.empty());
    EXPECT_TRUE(coder.asked.empty());
}

TEST_F(Session, DeletingEarlierCodingAsksFirstAndStartsOver)
{
    Folders f(ids({1, 2, 3, 4, 5}));
    // Deletion is chosen twice because the first choice is refused at the confirmation, which
    // leads back to the same question.
    coder.questions = {answer(1), answer(1)};
    coder.prompt.answer_question(false); // No: the same question again
    coder.prompt.answer_question(true);
    coder.settings = {settings_ok()};
    coder.windows = {quit(coder.prompt)};
    run_session(f);

    ASSERT_EQ(coder.asked.size(), 2u);
    EXPECT_EQ(coder.asked[1].lines, coder.asked[0].lines);
    const auto questions = boxes(Kind::Question);
    ASSERT_EQ(questions.size(), 3u); // two deletions, then quitting
    // The third question box belongs to quitting and has a different text, so only the first two
    // are compared.
    for (int i : {0, 1}) {
        EXPECT_EQ(questions[i].title, "Delete a session");
        EXPECT_EQ(questions[i].text, "This will delete all your previous work. Are you sure?");
    }
    // Still empty at the end, since quitting at the first trial saves nothing.
    EXPECT_TRUE(folder_contents(f.coded).empty());
    // Trial 1 was coded before; it is shown because the walk restarts from an emptied folder.
    EXPECT_EQ(coder.trials_shown(), ids({1}));
}

// Closing the question, scripted as -1, has two outcomes. If the last recorded trial is already
// coded it is a program error; if the coding merely stops earlier, the question is put again.
TEST_F(Session, QuestionsClosedWithoutAnAnswer)
{
    {
        SCOPED_TRACE("the question about a folder with coding ends the encoder with an error");
        ScriptedCoder coder;
        // Trial 10 among the coded ones selects the question whose closing is an error.
        Folders f(ids({1, 2, 10}));
        coder.prompt.answer_path(QString::fromStdString(f.raw));
        coder.prompt.answer_path(QString::fromStdString(f.coded));
        coder.questions = {answer(-1)};
        // The error is both shown in a box and thrown out of the run, so the box is checked after
        // the exception is caught.
        EXPECT_THROW(run(coder.ui()), penvora::ProgramError);
        const auto critical = coder.prompt.calls_of(Kind::Critical);
        ASSERT_EQ(critical.size(), 1u);
        EXPECT_EQ(critical[0].title, "Error");
        EXPECT_EQ(critical[0].text, "Error in program (ENC-ASK-01)");
    }
    {
        SCOPED_TRACE("the question about a partly coded session is asked again");
        ScriptedCoder coder;
        Folders f(ids({1, 2}));
        coder.prompt.answer_path(QString::fromStdString(f.raw));
        coder.prompt.answer_path(QString::fromStdString(f.coded));
        // The first answer closes the question; the second, option 0, quits, which is why no trial
        // is shown.
        coder.questions = {answer(-1), answer(0)};
        run(coder.ui());
        EXPECT_EQ(coder.asked.size(), 2u);
        EXPECT_TRUE(coder.shown.empty());
        EXPECT_TRUE(coder.prompt.calls_of(Kind::Critical).empty());
    }
}

TEST_F(Session, AFolderThatCannotBeEmptiedIsReportedAndKeptAsItIs)
{
    Folders f(ids({1, 2}));
    // A subfolder among the coding files is what makes emptying the folder fail.
    f.tmp.mkdir("lab/subj04/coded/notes");
    coder.questions = {answer(1)};
    // The deletion has to be confirmed, or the encoder would return to the question without trying
    // to empty the folder.
    coder.prompt.answer_question(true);
    run_session(f);
    const auto critical = boxes(Kind::Critical);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, "Error in PEncoder");
    EXPECT_TRUE(critical[0].text.startsWith("The encoded-data folder could not be emptied: ")) << critical[0].text.toStdString();
    EXPECT_EQ(folder_contents(f.coded).count("notes"), 1u);
    // After the failure the session ends instead of going on with a folder that is only partly
    // understood.
    EXPECT_TRUE(coder.shown.empty());
}

TEST_F(Session, ChoosingTheFolders)
{
    Folders f;
    TempDir other;
    const std::string no_index = other.mkdir("empty");
    // An index whose trajectory file is missing.
    const std::string broken = other.mkdir("broken");
    // The index itself is well formed, but it names t.csv, which is not written, so this folder
    // gets past the check for trials.csv and fails when its trials are loaded.
    other.write("broken/trials.csv", "trial_id,target_id,target,rc,time_in_session,time_in_day,date,"
                                     "sound_file_length,traj_file_name\n1,1,7,OK,1.0,10:00:00,2026-01-01,,t.csv\n");
    // Four answers for two folders: each of the first two is refused and the raw folder asked for
    // again, the third is accepted, and the null path cancels the choice of results folder.
    coder.prompt.answer_path(QString::fromStdString(no_index));
    coder.prompt.answer_path(QString::fromStdString(broken));
    coder.prompt.answer_path(QString::fromStdString(f.raw));
    coder.prompt.answer_path(QString()); // the results folder: cancelled
    run(coder.ui());

    const QString raw_text = "Select the raw-data folder (where PRecorder saved the handwriting)";
    const QString results_text = "Select the encoded-data (results) folder";
    std::vector<std::pair<Kind, QString>> expected;
    // Adds what one folder choice should record. Outside Windows an information box announces the
    // chooser, so the whole run makes 4 x 2 choices plus 2 errors = 10 calls; on Windows it makes
    // 4 + 2 = 6.
    const auto choose = [&](const QString& text) {
        if (!penvora::is_windows())
            expected.push_back({Kind::Information, text}); // titled "Select folder"
        expected.push_back({Kind::Directory, text});
    };
    choose(raw_text);
    expected.push_back({Kind::Critical, "Invalid raw-data directory"});
    choose(raw_text);
    expected.push_back({Kind::Critical, "Invalid raw-data folder"});
    choose(raw_text);
    choose(results_text);
    const auto& calls = coder.prompt.calls();
    // The lengths must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, expected[i].first);
        // The second half of an expected pair is the message of an information box but the title
        // of any other call.
        if (calls[i].kind == Kind::Information) {
            EXPECT_EQ(calls[i].title, "Select folder");
            EXPECT_EQ(calls[i].text, expected[i].second);
        } else {
            EXPECT_EQ(calls[i].title, expected[i].second);
        }
    }
    const auto critical = coder.prompt.calls_of(Kind::Critical);
    EXPECT_EQ(critical[0].text, "Invalid directory (it contains no 'trials.csv' file )");
    EXPECT_TRUE(critical[1].text.contains("t.csv")) << critical[1].text.toStdString();
    // The raw folder is looked for from home, the results beside the raw folder.
    const auto choosers = coder.prompt.calls_of(Kind::Directory);
    EXPECT_EQ(choosers[0].initial, QDir::homePath());
    // The raw folder is lab/subj04/raw, so the results chooser opens in its parent, lab/subj04.
    EXPECT_EQ(choosers.back().initial, QString::fromStdString(f.tmp.file("lab/subj04")));
    EXPECT_NE(coder.out.str().find("Invalid raw-data directory: Invalid directory (it contains no 'trials.csv' "
                                   "file )"),
              std::string::npos);
    EXPECT_TRUE(coder.shown.empty());
    EXPECT_TRUE(coder.settings.empty());
}

TEST_F(Session, ResultsFoldersThatCannotTakeTheCoding)
{
    {
        SCOPED_TRACE("a raw session");
        ScriptedCoder coder;
        Folders f;
        coder.prompt.answer_path(QString::fromStdString(f.raw));
        // The raw folder is given for both roles; its index is recognised as recorded data and
        // refused as a place for results.
        coder.prompt.answer_path(QString::fromStdString(f.raw));
        run(coder.ui());
        const auto critical = coder.prompt.calls_of(Kind::Critical);
        ASSERT_EQ(critical.size(), 1u);
        EXPECT_EQ(critical[0].title, "Invalid folder");
        EXPECT_EQ(critical[0].text, "The output directory you selected contains data from a PRecorder (not PEncoder) "
                                    "session. Please choose a separate directory for storing the encoded session.");
    }
    {
        SCOPED_TRACE("an index that cannot be read");
        ScriptedCoder coder;
        Folders f;
        // The header is complete but the trial id is the word "seven", so the row cannot be read
        // as a number. The message has to quote the word, so that the user can find the row.
        f.tmp.write("lab/subj04/coded/trials.csv",
                    "trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,has_corrections,"
                    "traj_file_name,time_in_day,date,sound_file_length\nseven,1,1,7,,1.0,OK,0,t.csv,,,0\n");
        coder.prompt.answer_path(QString::fromStdString(f.raw));
        coder.prompt.answer_path(QString::fromStdString(f.coded));
        run(coder.ui());
        const auto critical = coder.prompt.calls_of(Kind::Critical);
        ASSERT_EQ(critical.size(), 1u);
        EXPECT_EQ(critical[0].title, "Invalid target directory");
        EXPECT_TRUE(critical[0].text.startsWith("Error: ")) << critical[0].text.toStdString();
        EXPECT_TRUE(critical[0].text.contains("seven")) << critical[0].text.toStdString();
        EXPECT_TRUE(coder.shown.empty());
    }
}

// Every move is made in one window, so shown has as many entries as moves. With 1, 2 and 4 coded,
// "k", "p", "q" gives 3, then 5 because 4 is passed over, then 3 again on the way back.
TEST_F(Session, TheWalkThroughTheTrials)
{
    const struct {
        const char* name;
        std::vector<std::int64_t> coded;
        std::vector<std::string> moves; // the key at each window; "g<n>" goes to trial n
        std::vector<std::int64_t> shown;
    } cases[] = {
        // Previous goes back to the nearest trial not coded.
        {"previous", ids({1, 2, 4}), {"k", "p", "q"}, {3, 5, 3}},
        // Previous on the first trial changes nothing: after forward moves
        // the walk goes on forward.
        {"previous on the first", {}, {"p", "q"}, {1, 2}},
        // Previous on the first trial after a go-to shows it again; then on.
        {"previous after go-to", {}, {"g1", "p", "k", "q"}, {1, 1, 1, 2}},
        // Walking back past the first trial stays at the first.
        {"back past the first", ids({1, 2}), {"p", "p", "k", "q"}, {3, 1, 1, 3}},
        // Going to a coded trial shows it; the walk then passes coded trials.
        {"go to", ids({1, 2, 4}), {"g2", "k", "q"}, {3, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCoder coder;
        Folders f(c.coded);
        coder.prompt.answer_path(QString::fromStdString(f.raw));
        coder.prompt.answer_path(QString::fromStdString(f.coded));
        // Without earlier coding no question is put, and a queued answer would be left over.
        if (!c.coded.empty())
            coder.questions = {answer(2)};
        coder.settings = {settings_ok()};
        for (const auto& m : c.moves) {
            // Going to a trial takes two steps: the key opens the chooser and the queued choice
            // answers it. "g2" yields the key "g" and the number 2.
            if (m[0] == 'g') {
                coder.windows.push_back(key("g"));
                coder.trial_choices.push_back(go_to(std::stoi(m.substr(1))));
            } else if (m == "q") {
                coder.windows.push_back(quit(coder.prompt));
            } else {
                coder.windows.push_back(key(QString::fromStdString(m)));
            }
        }
        run(coder.ui());
        EXPECT_EQ(coder.trials_shown(), c.shown);
        EXPECT_TRUE(coder.all_steps_used());
        // Up to two information boxes come from the two folder choices; a third would be the
        // message that the session is finished.
        EXPECT_TRUE(coder.prompt.calls_of(Kind::Information).size() <= 2u) << "no final message after quitting";
    }
}

TEST_F(Session, GoingToACodedTrialAndAcceptingItReplacesItsCoding)
{
    Folders f(ids({1, 2, 4}));
    // The rows of trials 1, 2 and 4 in saved order, read before the run rewrites them.
    const auto old_rows = saved_rows(f.coded);
    coder.questions = {answer(2)};
    coder.settings = {settings_ok()};
    // The three windows are trial 3, where the chooser is opened, trial 1, which is given an error
    // code, and trial 3 again, to which the walk returns.
    coder.windows = {key("g"), reject("TooConnected"), quit(coder.prompt)};
    coder.trial_choices = {[](ChooseTrialDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Choose trial");
        // The list holds all ten recorded trials, coded or not, in order, so item 0 is trial 1 and
        // item 2 is trial 3.
        EXPECT_EQ(d.trial_box->count(), 10);
        EXPECT_TRUE(d.trial_box->itemText(0).startsWith("1: "));
        EXPECT_TRUE(d.trial_box->itemText(0).endsWith(" (already encoded)"));
        EXPECT_FALSE(d.trial_box->itemText(2).endsWith(" (already encoded)"));
        EXPECT_TRUE(d.trial_box->currentText().startsWith("3: ")) << "the current trial is selected";
        // go_to(1) makes a step for the dialog; calling it here performs the choice after the
        // checks above.
        return go_to(1)(d);
    }};
    run_session(f);
    EXPECT_EQ(coder.trials_shown(), ids({3, 1, 3}));
    const auto rows = saved_rows(f.coded);
    ASSERT_EQ(rows.size(), 3u);
    // Re-saved rows move to the end; the trial was shown with its saved
    // response, which the error decision keeps.
    EXPECT_EQ(rows[0], old_rows[1]);
    EXPECT_EQ(rows[1], old_rows[2]);
    // Trial 1, sub-trial 1, now last. The extra parentheses keep the commas between the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(rows[2], (SavedRow{1, 1, "TooConnected", old_rows[0].response}));
}

TEST_F(Session, TheFinalMessageSaysWhetherEveryTrialIsCoded)
{
    const struct {
        const char* last_move;
        QString text;
    } cases[] = {
        {"accept", "Congratulations! You have finished encoding this session. The results are in\n"},
        {"skip", "You have finished encoding this session, but not all trials were encoded. The results are in\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_move);
        ScriptedCoder coder;
        // Coded in an earlier run: every trial but the last.
        Folders f(ids({1, 2, 3, 4, 5, 6, 7, 8, 9}));
        coder.prompt.answer_path(QString::fromStdString(f.raw));
        coder.prompt.answer_path(QString::fromStdString(f.coded));
        coder.questions = {answer(2)};
        coder.settings = {settings_ok()};
        // Only trial 10 is uncoded, so this single window ends the session, and its outcome alone
        // decides which message follows.
        coder.windows = {std::string(c.last_move) == "accept" ? accept_fitting(coder.prompt) : key("k")};
        run(coder.ui());
        EXPECT_EQ(coder.trials_shown(), ids({10}));
        const auto info = coder.prompt.calls_of(Kind::Information);
        ASSERT_FALSE(info.empty());
        // The final message is the last information box; those for the folder choices come before
        // it.
        EXPECT_EQ(info.back().title, "Finished encoding");
        EXPECT_EQ(info.back().text, c.text + QString::fromStdString(f.coded));
    }
}

TEST_F(Session, AnErrorWhileCodingIsShownAndEndsTheSession)
{
    Folders f;
    // The characters table cannot be written where a folder has its name.
    f.tmp.mkdir("lab/subj04/coded/characters.csv");
    coder.settings = {settings_ok()};
    coder.windows = {accept_fitting(coder.prompt)};
    run_session(f);
    const auto critical = boxes(Kind::Critical);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, "Error in PEncoder");
    // The file, the system's reason, and what became of the coding.
    EXPECT_EQ(critical[0].text, "Saving trial #1 (sub-trial 1) failed: [Errno 21] Is a directory: '" +
                                    QString::fromStdString(f.tmp.file("lab/subj04/coded/characters.csv")) +
                                    "'. The folder is unchanged: the trial's earlier coding, if it had one, is "
                                    "intact.");
    // The same text must reach the error stream, so a terminal or log keeps it after the box is
    // closed.
    EXPECT_NE(coder.err.str().find(critical[0].text.toStdString()), std::string::npos) << coder.err.str();
    EXPECT_TRUE(boxes(Kind::Information).size() <= 2u) << "no final message";
}

// Two encoders on one folder: the second is told who codes it and stops,
// leaving the folder as it was.
TEST_F(Session, AFolderThatAnotherEncoderCodesIsLeftAlone)
{
    Folders f(ids({1, 2}));
    const auto before = folder_contents(f.coded);
    {
        // This test plays the other encoder. The lock is held by the same process, which is why
        // the message is expected to carry this process's own number.
        const penvora::FolderLock other(f.coded, "PEncoder");
        // Taken again under the lock, so that what the lock itself may add to the folder is not
        // mistaken for a change made by the encoder.
        const auto locked = folder_contents(f.coded);
        run_session(f);
        const auto critical = boxes(Kind::Critical);
        ASSERT_EQ(critical.size(), 1u);
        EXPECT_EQ(critical[0].title, "Folder in use");
        const QString holder = QString("PEncoder (process %1 on ").arg(::getpid());
        EXPECT_TRUE(critical[0].text.startsWith("This encoded-data folder is in use by " + holder))
            << critical[0].text.toStdString();
        EXPECT_TRUE(critical[0].text.contains(QString::fromStdString(f.coded) + "\nOnly one encoder may save into a "
                                                                                "folder at a time, so this one stops "
                                                                                "without changing anything."))
            << critical[0].text.toStdString();
        EXPECT_TRUE(coder.asked.empty());
        EXPECT_TRUE(coder.shown.empty());
        EXPECT_EQ(folder_contents(f.coded), locked);
    }
    // Compared only after the block has ended and the other lock is released; neither encoder may
    // leave anything behind.
    EXPECT_EQ(folder_contents(f.coded), before);
}

// A trial whose save was cut short, as older versions could leave it (an
// index row whose strokes are missing), is not counted as coded: it is
// offered again. What a cut save left is cleaned up when coding starts.
TEST_F(Session, ATrialWhoseCodingDoesNotLoadIsCodedAgain)
{
    Folders f(ids({1, 2, 3, 4, 5}));
    // The call is pointed at strokes.csv, not at the index: trial 3 keeps its row in trials.csv
    // but has no strokes.
    penvora::encoder::dataio::remove_trial_from_index_file(f.tmp.file("lab/subj04/coded/strokes.csv"), 3);
    f.tmp.write("lab/subj04/coded/.trials.csv.new", "cut\n");
    f.tmp.write("lab/subj04/coded/.strokes.csv.partial", "cut\n");
    coder.questions = {answer(2)};
    coder.settings = {settings_ok()};
    coder.windows = {key("k"), quit(coder.prompt)};
    run_session(f);

    ASSERT_EQ(coder.asked.size(), 1u);
    // All five trials are still in the index, so the range runs to 5, but trial 3 counts as
    // skipped.
    EXPECT_EQ(coder.asked[0].lines[1],
              "The encoded-data folder already contains coding for trials #1-5, although some trials were skipped.");
    // Trial 3 comes first because its coding does not load; skipping it passes the coded 4 and 5
    // and reaches 6.
    EXPECT_EQ(coder.trials_shown(), ids({3, 6}));
    EXPECT_EQ(folder_contents(f.coded).count(".trials.csv.new"), 0u);
    EXPECT_EQ(folder_contents(f.coded).count(".strokes.csv.partial"), 0u);
    // The leftovers are listed in alphabetical order, not in the order in which they were written
    // above.
    EXPECT_NE(coder.out.str().find("Completed an interrupted save in " + f.coded +
                                   ": .strokes.csv.partial, .trials.csv.new"),
              std::string::npos)
        << coder.out.str();
}

TEST(ExpCoderDialogs, ChooseTrialWarnsAboutNumbersItCannotGoTo)
{
    std::vector<RawTrialPtr> trials;
    // The gaps between 3, 5 and 9 separate two refusals: 12 is outside the range, while 4 is
    // inside it but belongs to no trial.
    for (std::int64_t id : {3, 5, 9})
        trials.push_back(std::make_shared<penvora::recorder::results::RawTrial>(
            id, "1", "stim " + std::to_string(id), std::vector<penvora::TrajectoryPoint>{}));
    // This flag alone gives the entry of trial 3 its "(already encoded)" ending.
    trials[0]->processed = true;
    const struct {
        const char* typed;
        const char* warning; // null: accepted
        // Read for accepted input only; the refused rows hold 0 as a filler.
        std::int64_t chosen;
    } cases[] = {
        {"12", "Invalid trial number (choose a number between 3 and 9)", 0},
        {"2: stim", "Invalid trial number (choose a number between 3 and 9)", 0},
        {"4", "A trial with this number does not exist", 0},
        {"abc", "Invalid trial: please select a valid trial", 0},
        {"", "Invalid trial: please select a valid trial", 0},
        {"9", nullptr, 9},
        {"5: stim 5", nullptr, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new dialog per case, opened on trial 5, which is at index 1. The selection then starts
        // as null, and that is what a refused entry must leave.
        ChooseTrialDialog d(trials[1], trials);
        EXPECT_EQ(d.trial_box->currentIndex(), 1);
        EXPECT_EQ(d.trial_box->itemText(0), "3: stim 3 (already encoded)");
        EXPECT_EQ(d.trial_box->itemText(1), "5: stim 5");
        // Sets the text without picking an item, so the dialog has to work the number out itself:
        // "5: stim 5" gives 5, and "2: stim" is refused for its 2.
        d.trial_box->setEditText(QString::fromUtf8(c.typed));
        d.btn_ok->click();
        if (c.warning) {
            EXPECT_EQ(d.warning_label->text(), c.warning);
            EXPECT_NE(d.result(), QDialog::Accepted);
            EXPECT_EQ(d.selected_trial, nullptr);
        } else {
            EXPECT_EQ(d.result(), QDialog::Accepted);
            ASSERT_NE(d.selected_trial, nullptr);
            EXPECT_EQ(d.selected_trial->trial_id, c.chosen);
        }
    }
    // Cancelled: the current trial.
    EXPECT_EQ(_open_choose_trial(trials[1], trials, [](ChooseTrialDialog& d) {
                  d.btn_cancel->click();
                  // The callback takes the place of running the dialog, and its return value tells
                  // the caller whether a trial was accepted.
                  return d.result();
              }),
              trials[1]);
}

TEST(ExpCoderDialogs, ChooseTrialTakesATypedNumberWithOneReturn)
{
    std::vector<RawTrialPtr> trials;
    // The stimulus is the last digit of the id, so trial 12 is listed as "12: 2". Trials 1, 10 and
    // 11 begin with the same "1", so the completion has to change when the "2" is typed.
    for (std::int64_t id = 1; id <= 12; ++id)
        trials.push_back(std::make_shared<penvora::recorder::results::RawTrial>(
            id, "1", std::to_string(id % 10), std::vector<penvora::TrajectoryPoint>{}));
    ChooseTrialDialog d(trials[0], trials);
    // Shown, activated and focused first, since simulated keys are meant for a visible window with
    // the focus in its edit line.
    d.show();
    QApplication::setActiveWindow(&d);
    d.trial_box->setFocus();
    // With everything selected, the typed digits replace the text of the current trial instead of
    // being added to it.
    d.trial_box->lineEdit()->selectAll();
    // The box completes "12" to "12: 2" as it is typed; one Return goes there.
    QTest::keyClicks(d.trial_box->lineEdit(), "12");
    QTest::keyClick(d.trial_box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_NE(d.selected_trial, nullptr);
    EXPECT_EQ(d.selected_trial->trial_id, 12);
}

TEST(ExpCoderDialogs, QuestionsAnswerWithTheIndexOfTheButton)
{
    for (bool one_line : {true, false}) {
        SCOPED_TRACE(one_line);
        const int chosen = show_question("Title", QStringList{"Line one", "Line two"}, {"A", "B", "C"}, one_line,
                                         [&](QuestionDialog& d) {
                                             // Qt lays out the buttons when the dialog is shown;
                                             // without this the positions compared below would not
                                             // be the real ones.
                                             d.show();
                                             EXPECT_EQ(d.windowTitle(), "Title");
                                             EXPECT_EQ(d.question_labels.size(), 2u);
                                             EXPECT_EQ(d.question_labels[1]->text(), "Line two");
                                             const auto* a = d.answer_buttons[0];
                                             const auto* c = d.answer_buttons[2];
                                             // Equal heights mean the buttons stand in a row,
                                             // equal left edges that they stand in a column; each
                                             // layout must have one and not the other.
                                             EXPECT_EQ(a->y() == c->y(), one_line);
                                             EXPECT_EQ(a->x() == c->x(), !one_line);
                                             d.answer_buttons[1]->click();
                                             return d.result();
                                         });
        EXPECT_EQ(chosen, 1);
    }
    // Closed without a choice.
    EXPECT_EQ(show_question("Title", QString("One line"), {"A"}, true,
                            [](QuestionDialog& d) {
                                // Rejecting a QDialog gives the result 0, which is also the index
                                // of the first button, so a closed question has to come back as -1
                                // to be told apart from that answer.
                                d.reject();
                                return d.result();
                            }),
              -1);
}

// The path is made clean before its end is taken: a trailing slash adds no empty part, and
// "/data/../lab/./coded" becomes /lab/coded. A path with fewer than n parts gives all it has,
// without a leading slash.
TEST(ExpCoderNames, LastNBasenames)
{
    const struct {
        const char* path;
        int n;
        const char* expected;
    } cases[] = {
        {"/data/lab/subj04/coded", 3, "lab/subj04/coded"},
        {"/data/lab/subj04/coded/", 3, "lab/subj04/coded"},
        {"/data/lab/subj04/coded", 1, "coded"},
        {"/lab/coded", 3, "lab/coded"},
        {"/coded", 3, "coded"},
        {"/data/../lab/./coded", 3, "lab/coded"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(last_n_basenames(c.path, c.n), c.expected) << c.path;
    // A relative path is resolved against the working directory, so asking "coded" for two parts
    // puts that directory's name in front.
    const QString cwd_name = QDir(QDir::currentPath()).dirName();
    EXPECT_EQ(QString::fromStdString(last_n_basenames("coded", 2)), cwd_name + "/coded");
}
