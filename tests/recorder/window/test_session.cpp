// Sessions in the recorder window: starting, configuring, continuing, ending,
// quitting; the tablet check and the beep.

#include "support/recorderwindowtest.h"
#include "support/tempdir.h"

#include "recorder/window/startup.h"

#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace penvora;
using namespace penvora::recorder;
using penvora::testing::PromptCall;
using penvora::testing::RecorderHarness;
using penvora::testing::RecorderWindowTest;
using Kind = penvora::testing::PromptCall::Kind;

namespace {

// Shared test data. The test that needs it copies it into its own temporary directory and opens
// the copy, so the session never works on the original.
const std::string kWorkbook = PENVORA_TEST_DATA_DIR "/workbooks/xlsxwriter_targets.xlsx";
// Serves both as input for prepared folders and as the expected start of a saved index. The sound
// length is the last of nine columns, so a row without a sound ends in a comma.
const char* const kTrialsHeader =
    "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n";
// The space before the line break belongs to the text, since the dialog text is compared exactly.
const QString kInvalidFolder = QStringLiteral(
    "The chosen folder is not valid, or doesn't have write permissions \nwould you like to try another folder?");

// Informational boxes are recorded under a different kind on Windows than elsewhere. Tests that
// look for them filter by this constant, so the same expectations hold on each platform.
const Kind kInfo = is_windows() ? Kind::About : Kind::Plain;

class Session : public RecorderWindowTest {
protected:
    QString q(const std::string& s) { return QString::fromStdString(s); }
    // Paths here are relative to the results folder. Tests that prepare a session by hand write
    // the same files through dir, under "session/".
    std::string in_session(std::string_view name) const { return join_path(folder, name); }

    // Whether the controls show the idle state (no session).
    void expect_idle()
    {
        // Idle leaves just the two ways into a session open. The controls that act on a current
        // target or a running session must be off, and the loop streams the object name so that a
        // failure tells which button it was.
        EXPECT_TRUE(w().start_ssn_btn->isEnabled());
        EXPECT_TRUE(w().continue_ssn_btn->isEnabled());
        for (QWidget* off : std::initializer_list<QWidget*>{w().end_ssn_btn, w().next_btn, w().prv_btn, w().goto_btn,
                                                            w().reset_btn})
            EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
        EXPECT_FALSE(w().actionAddError->isEnabled());
    }
};

} // namespace

TEST_F(Session, StartingANewSessionFromAWorkbook)
{
    const std::string list = dir.file("list.xlsx");
    std::filesystem::copy_file(std::filesystem::u8path(kWorkbook), std::filesystem::u8path(list));
    expect_idle();
    // The two paths answer the file prompt and then the folder prompt, and the configuration
    // dialog is answered by the helper. The calls checked below follow that order.
    h.start_session(q(list), q(folder));

    const auto& calls = h.prompt.calls();
    // An exact count, so it also proves that an empty results folder brings up neither a question
    // nor a warning.
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].kind, kInfo);
    EXPECT_EQ(calls[0].title, "Starting a new session");
    EXPECT_EQ(calls[0].text, "In the first dialog, choose the targets file (excel or .csv File)\nIn the second "
                             "dialog, choose the results folder, where all the raw trajectories will be saved");
    EXPECT_EQ(calls[1].kind, Kind::OpenFile);
    EXPECT_EQ(calls[1].title, "Choose Targets file");
    EXPECT_EQ(calls[1].text, "XLSX files (*.xlsx);;XLS files (*.xls);;CSV files (*.csv);;");
    EXPECT_EQ(calls[1].initial, user_documents_folder());
    EXPECT_EQ(calls[2].kind, Kind::Directory);
    EXPECT_EQ(calls[2].title, "Select results directory");
    EXPECT_EQ(h.config_openings, 1);

    EXPECT_TRUE(w().session_started);
    EXPECT_EQ(w().windowTitle(), "Penvora Recorder   list.xlsx");
    EXPECT_EQ(w().stats_targetsname_label->text(),
              "<strong> Current targets file Path: </strong><div align=left>" + q(list) + "</div>");
    EXPECT_EQ(*w().targets_file_name, q(list));
    // The combo box joins id and text with a dash, while the text field shows the text alone.
    EXPECT_EQ(w().combobox_targets->itemText(0), "1-big cat");
    EXPECT_EQ(w().target_textedit->toPlainText(), "big cat");
    EXPECT_EQ(w().stats_total_label->text(), "Total targets: 4");
    // The negated "or" requires both buttons to be off. The line after it uses "and" to require
    // all three to be on.
    EXPECT_FALSE(w().start_ssn_btn->isEnabled() || w().continue_ssn_btn->isEnabled());
    EXPECT_TRUE(w().end_ssn_btn->isEnabled() && w().actionAddError->isEnabled() && w().next_btn->isEnabled());
    // The workbook converted into both copies.
    const std::string copy = read_file(in_session("Original_targets_file_copy.csv"));
    // The workbook's extra columns, when and flag, survive the conversion although a session needs
    // only target_id and target. Only the first line is cut out for the comparison.
    EXPECT_EQ(copy.substr(0, copy.find('\n')), "target_id,target,sound_file_name,when,flag");
    // No target is done yet, so both files start out identical. A later save rewrites the
    // remaining targets with three fixed columns, as the test for ending a session shows.
    EXPECT_EQ(read_file(in_session("remaining_targets.csv")), copy);
    // The beep, once the session is set up.
    EXPECT_EQ(h.audio.init_calls, 1);
    ASSERT_EQ(h.audio.plays.size(), 1U);
    EXPECT_EQ(h.audio.plays[0], w().files.beep_sound);
}

TEST_F(Session, DecliningTheTargetsFileStillBeeps)
{
    // Answers are queued before the click because the dialogs run inside it. A null path stands
    // for a cancelled file dialog, which leads to the question whether to try another file,
    // answered No here.
    h.prompt.answer_path(QString()); // cancelled
    h.prompt.answer_question(false);
    w().start_ssn_btn->click();
    const auto questions = h.prompt.calls_of(Kind::Question);
    ASSERT_EQ(questions.size(), 1U);
    EXPECT_EQ(questions[0].title, "Error");
    EXPECT_EQ(questions[0].text, "Load targets file in order to start the session \nwould you like to try another file?");
    EXPECT_EQ(questions[0].initial, "Yes");
    EXPECT_FALSE(w().session_started);
    EXPECT_EQ(h.config_openings, 0);
    expect_idle();
    EXPECT_EQ(h.audio.plays.size(), 1U);
}

TEST_F(Session, ATargetsFileWithoutItsColumnsIsRefused)
{
    // Neither required column is present: "id" is not accepted for "target_id", nor "word" for
    // "target".
    const std::string bad = dir.write("bad.csv", "id,word\n1,cat\n");
    const std::string good = dir.write("good.csv", "target_id,target\n1,cat\n");
    h.prompt.answer_path(q(bad));
    // Yes leads back to the file dialog, which then takes the good file. The folder prompt comes
    // only after a file has been accepted, so its answer is queued last.
    h.prompt.answer_question(true);
    h.prompt.answer_path(q(good));
    h.prompt.answer_path(q(folder));
    w().start_ssn_btn->click();
    const auto warnings = h.prompt.calls_of(Kind::Warning);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].title, "Wrong targets file format");
    EXPECT_EQ(warnings[0].text,
              "targets file must contain the following fields: 'target_id', 'target'.\nOptional field: 'sound_file_name'");
    EXPECT_FALSE(warnings[0].had_parent);
    EXPECT_TRUE(w().session_started);
    // The refused file must leave no trace: the stored name is that of the second choice.
    EXPECT_EQ(*w().targets_file_name, q(good));
}

TEST_F(Session, ChoosingTheSessionFolder)
{
    const std::string targets = dir.write("targets.csv", "target_id,target\n1,cat\n");
    // A file is no folder; a folder holding a session is offered back (see
    // NewSessionNeverWritesIntoAnOldSessionsFolder); a non-empty folder
    // without one is accepted after the warning.
    const std::string used = dir.mkdir("used");
    // The header alone, without a single trial, is enough for the folder to count as holding a
    // session.
    dir.write("used/trials.csv", kTrialsHeader);
    const std::string notes = dir.mkdir("notes");
    dir.write("notes/participant.txt", "left-handed\n");
    // The queue walks through three folder choices. The targets file is no folder, so it is
    // questioned; "used" holds an index, so it is questioned as well; "notes" is merely not empty,
    // so it is accepted with a warning and no question. That makes two questions and one warning.
    h.prompt.answer_path(q(targets));
    h.prompt.answer_path(q(targets));
    h.prompt.answer_question(true);
    h.prompt.answer_path(q(used));
    h.prompt.answer_question(true);
    h.prompt.answer_path(q(notes));
    w().start_ssn_btn->click();

    const auto questions = h.prompt.calls_of(Kind::Question);
    ASSERT_EQ(questions.size(), 2U);
    EXPECT_EQ(questions[0].text, kInvalidFolder);
    EXPECT_EQ(questions[1].title, "Folder is not empty");
    EXPECT_EQ(questions[1].text, "Warning, The chosen folder is not empty \n It already contains a 'trials.csv' file "
                                 "from an older session\nIt holds a recorded session, which a new session must not "
                                 "change.\nTo go on with that session, use 'continue session' instead.\nWould you "
                                 "like to choose another folder?");
    EXPECT_EQ(questions[1].initial, "Yes");
    const auto warnings = h.prompt.calls_of(Kind::Warning);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].title, "Folder is not empty");
    EXPECT_EQ(warnings[0].text, "Warning, The chosen folder is not empty \n Please make sure no old session files are "
                                "stored in this folder \notherwise, use 'continue session' option instead");
    EXPECT_TRUE(w().session_started);
    EXPECT_EQ(*w().results_folder_path, q(notes));
    // The refused folder's index must still be byte for byte what the test wrote, so checking a
    // folder must not create or truncate anything in it.
    EXPECT_EQ(read_file(join_path(used, "trials.csv")), kTrialsHeader);

    // Declined: no session.
    RecorderHarness other;
    // A second harness is needed because the first one now has a session running, which disables
    // its start button. Here the folder dialog is cancelled and the retry declined, so the
    // configuration dialog is never reached.
    other.prompt.answer_path(q(targets));
    other.prompt.answer_path(QString());
    other.prompt.answer_question(false);
    other.w().start_ssn_btn->click();
    EXPECT_FALSE(other.w().session_started);
    EXPECT_EQ(other.config_openings, 0);
}

TEST_F(Session, ConfigurationDialog)
{
    const std::string targets = dir.write("targets.csv", "target_id,target\n1,cat\n");
    // The configuration answer holds the error types, the cyclic choice, the sound folder and
    // whether the dialog is accepted; nullopt leaves a control as it is. The stray blanks and the
    // empty entry between the commas must vanish, leaving two types.
    h.start_session(q(targets), q(folder), {QStringLiteral(" Spelling, , Motor "), false, std::nullopt, true});
    ASSERT_TRUE(w().session_started);
    QDialog* dialog = w().cfg_window;
    EXPECT_EQ(dialog->windowTitle(), "Session configuration");
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    // The targets file has no sound column, so a sound folder would have no use: the label says so
    // and its button is disabled.
    EXPECT_EQ(w().cfg_sound_label->text(), "No 'sound_file_name' column in targets file. Sound playing is disabled");
    EXPECT_FALSE(w().cfg_sound_folder_btn->isEnabled());
    EXPECT_EQ(w().lineedit_error_types->placeholderText(), "Spelling, Motor, Incomplete");
    // The lookup by object name must return the very widget the member points to, so renaming one
    // without the other fails here.
    EXPECT_EQ(dialog->findChild<QLabel*>("label_chosen_folder"), w().label_chosen_folder);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("lineedit_error_types"), w().lineedit_error_types);
    // The answer switched this off. It is on again once a session has ended, so the check proves
    // that the choice was applied.
    EXPECT_FALSE(w().cyclic_remaining_targets);

    // Reads the combo box anew at each call, so the same helper can compare the list before and
    // after each further configuration.
    auto error_types = [&] {
        QStringList types;
        for (int i = 0; i < w().combobox_errortype->count(); ++i)
            types << w().combobox_errortype->itemText(i);
        return types;
    };
    EXPECT_EQ(error_types(), (QStringList{"Spelling", "Motor"}));

    // Opened again from the menu: the list shown once, the current choice checked.
    h.configs.push_back({});
    // An answer that sets nothing shows what the dialog offers by itself: the cleaned list, not
    // the text as typed. The combo box must still hold two entries, so the types may not be
    // appended a second time.
    w().sounds_settings->trigger();
    EXPECT_EQ(w().lineedit_error_types->text(), "Spelling, Motor");
    EXPECT_TRUE(w().cfg_cyclic_off_rb->isChecked());
    EXPECT_EQ(error_types(), (QStringList{"Spelling", "Motor"}));
    // The first configuration already wrote remaining_targets.csv. Opening the dialog again in the
    // same session finds that file and reports it just as for a continued session.
    EXPECT_NE(h.console.str().find("Recorder: Remaining_targets.csv file exists. Assuming this is a restored session\n"),
              std::string::npos);

    // With the error types cleared, the three types named by the placeholder come into force.
    h.configs.push_back({QString(), true, std::nullopt, true});
    w().pop_config_menu();
    EXPECT_EQ(error_types(), (QStringList{"Spelling", "Motor", "Incomplete"}));
    EXPECT_TRUE(w().cyclic_remaining_targets);

    // A folder that has gone: the dialog stays open and nothing is applied.
    std::filesystem::remove_all(std::filesystem::u8path(folder));
    h.configs.push_back({QStringLiteral("Other"), std::nullopt, std::nullopt, true});
    w().pop_config_menu();
    const auto about = h.prompt.calls_of(Kind::About);
    ASSERT_EQ(about.size(), 1U);
    EXPECT_EQ(about[0].title, "Configuration error");
    EXPECT_EQ(about[0].text, "Please choose another results folder");
    // "Other" was typed but must not appear: the results folder is checked before any of the
    // dialog's values take effect.
    EXPECT_EQ(error_types(), (QStringList{"Spelling", "Motor", "Incomplete"}));
}

TEST_F(Session, ASoundFolderEnablesPlayUntilTheSessionEnds)
{
    // The named sound file is never created and the sounds folder stays empty. Play is enabled all
    // the same, so it depends on the chosen folder and not on the file being there.
    const std::string targets = dir.write("targets.csv", "target_id,target,sound_file_name\n1,cat,cat.mp3\n");
    const std::string sounds = dir.mkdir("sounds");
    h.start_session(q(targets), q(folder), {std::nullopt, std::nullopt, q(sounds), true});
    EXPECT_EQ(w().cfg_sound_label->text(), "Sound files folder (not mandatory):");
    EXPECT_EQ(*w().sounds_folder_path, q(sounds));
    EXPECT_EQ(w().label_chosen_folder->text(), "Path: ");
    EXPECT_TRUE(w().play_btn->isEnabled());
    EXPECT_TRUE(h.prompt.calls_of(Kind::Question).empty());

    h.end_session();
    EXPECT_FALSE(w().sounds_folder_path);
    EXPECT_FALSE(w().play_btn->isEnabled());
    // The first folder now holds an index, so a new session there would be questioned. A separate
    // folder keeps this start free of further prompts.
    const std::string next_folder = dir.mkdir("next");
    h.start_session(q(targets), q(next_folder));
    EXPECT_FALSE(w().sounds_folder_path);
    h.hover({QPoint(100, 100)});
    EXPECT_TRUE(w().trial_started) << "without a sound folder the pen starts trials";
}

TEST_F(Session, ClosingTheConfigurationByItsFrameStillCopiesTheTargets)
{
    const std::string targets = dir.write("targets.csv", "target_id,target\n1,cat\n2,dog\n");
    // The final false closes the dialog without accepting it. "Motor" has been typed by then, so
    // an error list that stays empty proves the values are ignored while the session itself still
    // starts.
    h.start_session(q(targets), q(folder), {QStringLiteral("Motor"), std::nullopt, std::nullopt, false});
    EXPECT_TRUE(w().session_started);
    EXPECT_EQ(w().combobox_errortype->count(), 0) << "the error list is not touched";
    EXPECT_EQ(read_file(in_session("Original_targets_file_copy.csv")), read_file(targets));
    EXPECT_EQ(read_file(in_session("remaining_targets.csv")), read_file(targets));
}

TEST_F(Session, ContinuingRestoresCodesTrialsAndIds)
{
    std::filesystem::remove_all(std::filesystem::u8path(folder));
    // Target 1 is missing from the remaining file because it has an OK trial. The texts 7 and 7.0
    // are equal as numbers, so comparing them numerically could give target 4 the code of target
    // 2.
    dir.write("session/Original_targets_file_copy.csv", "target_id,target\n1,35\n2,7\n3,9\n4,7.0\n");
    dir.write("session/remaining_targets.csv", "target_id,target,sound_file_name\n2,7,\n3,9,\n4,7.0,\n");
    // Ids 3 and 4 are left out on purpose, and targets 1 and 2 each have two trials, so that both
    // the next id and the choice of a code have something to get wrong.
    dir.write("session/trials.csv", std::string(kTrialsHeader) +
                                        "1,1,35,OK,0.500,2024-03-01,10:00:00,trajectory_trial_1_target_1.csv,\n"
                                        "2,2,7,Motor,3.000,2024-03-01,10:00:03,trajectory_trial_2_target_2.csv,1.5\n"
                                        "5,1,35,Motor,9.250,2024-03-01,10:00:09,trajectory_trial_5_target_1.csv,\n"
                                        "6,2,7,Spelling,12.000,2024-03-01,10:00:12,trajectory_trial_6_target_2.csv,\n");
    h.continue_session(q(folder));

    ASSERT_TRUE(w().session_started);
    const auto infos = h.prompt.calls_of(kInfo);
    ASSERT_EQ(infos.size(), 1U);
    EXPECT_EQ(infos[0].title, "Continuing an existing session");
    EXPECT_EQ(infos[0].text, "Choose the an existing results folder");
    EXPECT_TRUE(h.prompt.calls_of(Kind::Warning).empty()) << "no warning about a folder in use";
    // The next id is the highest one plus one, 6 + 1 = 7. Counting the four rows would give 5,
    // which is already taken and would reuse the name of an existing trajectory file.
    EXPECT_EQ(w().trial_unique_id, 7);
    ASSERT_EQ(w().targets.size(), 4U);
    // Target 1 has OK in trial 1 and Motor in trial 5, and keeps OK. Target 2 has Motor and then
    // Spelling, so the later one counts.
    EXPECT_EQ(w().targets[0].rc_code, "OK") << "an OK trial wins over a later error";
    EXPECT_EQ(w().targets[1].rc_code, "Spelling") << "otherwise the last trial's code";
    EXPECT_EQ(w().targets[2].rc_code, "");
    EXPECT_EQ(w().targets[3].rc_code, "") << "rows match by target id and text";
    ASSERT_EQ(w().targets[1].trials.size(), 2U);
    // The first trial of target 2 is the only row with a sound length, so it shows that each
    // column reaches its field, the optional last one included.
    const dataio::Trial& restored = w().targets[1].trials[0];
    EXPECT_EQ(restored.id, 2);
    EXPECT_EQ(restored.target_id, "2");
    EXPECT_EQ(restored.rc_code, "Motor");
    EXPECT_EQ(restored.time_in_session, 3.0);
    EXPECT_EQ(restored.abs_time, "10:00:03");
    EXPECT_EQ(restored.sound_file_length, 1.5);
    // Targets are counted here, not trials: four rows give one OK and one error. A target with an
    // error still remains to be done, hence 4 - 1 = 3 remaining.
    EXPECT_EQ(w().stats_complete_label->text(), "Completed targets: 1 OK, 1 Error");
    EXPECT_EQ(w().stats_remaining_label->text(), "Remaining targets: 3");
    EXPECT_EQ(h.audio.init_calls, 1);
    EXPECT_TRUE(h.audio.plays.empty()) << "no beep";
    EXPECT_NE(h.console.str().find("Remaining_targets.csv file exists"), std::string::npos);
    EXPECT_EQ(w().curr_target_index, 1) << "on the first target not yet OK";

    // New trials go on above the old ids; the old rows stay as they were.
    h.hover({QPoint(100, 100)});
    h.click_ok();
    // Moving on closes the trial, and the index is read after that. The test that closes the
    // window by its frame covers a trial still open after OK.
    h.next();
    const std::string trials = read_file(in_session("trials.csv"));
    // The cut falls before the line break that precedes the new row, which is why the last
    // expected row has none.
    EXPECT_EQ(trials.substr(0, trials.find("\n7,")),
              std::string(kTrialsHeader) +
                  "1,1,35,OK,0.500,2024-03-01,10:00:00,trajectory_trial_1_target_1.csv,\n"
                  "2,2,7,Motor,3.000,2024-03-01,10:00:03,trajectory_trial_2_target_2.csv,1.5\n"
                  "5,1,35,Motor,9.250,2024-03-01,10:00:09,trajectory_trial_5_target_1.csv,\n"
                  "6,2,7,Spelling,12.000,2024-03-01,10:00:12,trajectory_trial_6_target_2.csv,");
    EXPECT_NE(trials.find("\n7,2,7,OK,"), std::string::npos) << trials;
    EXPECT_TRUE(path_exists(in_session("trajectory_trial_7_target_2.csv")));
}

TEST_F(Session, ContinuingWithAnIndexHoldingItsHeaderOnly)
{
    dir.write("session/Original_targets_file_copy.csv", "target_id,target\n1,cat\n");
    // With no rows there is no highest id, so numbering starts at 1. The folder also lacks
    // remaining_targets.csv, and the session starts nevertheless.
    dir.write("session/trials.csv", kTrialsHeader);
    h.continue_session(q(folder));
    ASSERT_TRUE(w().session_started);
    EXPECT_EQ(w().trial_unique_id, 1);
}

TEST_F(Session, ContinuingAFolderThatIsNoSession)
{
    // No copy of the targets: asked for another file (the same copy again),
    // then back to the folder choice, declined.
    h.prompt.answer_path(q(folder));
    h.prompt.answer_question(true);
    h.prompt.answer_question(false);
    h.prompt.answer_path(QString());
    h.prompt.answer_question(false);
    EXPECT_FALSE(w().f_btn_continue_ssn());
    EXPECT_FALSE(w().session_started);

    // A copy and an index that cannot be read: the question names it.
    dir.write("session/Original_targets_file_copy.csv", "target_id,target\n1,cat\n");
    // This index lacks most of its columns, so it exists but cannot be loaded. The targets copy is
    // valid now, which takes the attempt past the point where the first one stopped.
    dir.write("session/trials.csv", "trial_id,target\n1,cat\n");
    // Drops the calls recorded by the first attempt, so the count below covers the second one
    // alone.
    h.prompt.clear();
    h.prompt.answer_path(q(folder));
    h.prompt.answer_question(false);
    EXPECT_FALSE(w().f_btn_continue_ssn());
    const auto questions = h.prompt.calls_of(Kind::Question);
    ASSERT_EQ(questions.size(), 1U);
    EXPECT_EQ(questions[0].text, "Couldn't load trials.csv\nWould you like to try another folder?");
    EXPECT_EQ(h.config_openings, 0);
    expect_idle();
}

TEST_F(Session, EndingASessionSavesAndReturnsToIdle)
{
    const std::string targets = dir.write("targets.csv", "target_id,target\n1,cat\n2,dog\n");
    h.start_session(q(targets), q(folder));
    w().rotate_btn->click();
    // The pen starts a trial that never gets a code. Ending the session must still save it, with
    // noValue in its rc column.
    h.hover({QPoint(100, 100)});
    // Kept only to compare addresses later: ending a session replaces the configuration dialog, so
    // a pointer held across it must not be used.
    QDialog* old_config = w().cfg_window;

    h.prompt.answer_question(false);
    w().end_ssn_btn->click();
    EXPECT_TRUE(w().session_started) << "No keeps the session";
    const auto asked = h.prompt.calls_of(Kind::Question);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].title, "Wait!");
    EXPECT_EQ(asked[0].text, "Are you sure you want to end this session? \n");
    EXPECT_EQ(asked[0].initial, "No");

    h.end_session();
    EXPECT_FALSE(w().session_started || w().trial_started || w().recording_on || w().skip_ok_targets);
    expect_idle();
    EXPECT_EQ(w().target_textedit->toPlainText(), "");
    EXPECT_EQ(w().combobox_targets->count(), 0);
    EXPECT_EQ(w().combobox_errortype->count(), 0);
    EXPECT_EQ(w().stats_targetsname_label->text(), "");
    EXPECT_EQ(w().stats_total_label->text(), "Total targets: 0");
    EXPECT_TRUE(w().targets.empty() && w().stats.empty());
    EXPECT_FALSE(w().targets_file_name || w().results_folder_path || w().current_active_trajectory);
    // Ids start over for the next session, and -1 means that no target is current.
    EXPECT_EQ(w().trial_unique_id, 1);
    EXPECT_EQ(w().curr_target_index, -1);
    EXPECT_TRUE(w().cyclic_remaining_targets);
    EXPECT_EQ(w().rotation_angle, 90) << "the display stays as it was";
    EXPECT_NE(w().cfg_window, old_config);
    // The date and time match the fake clock's starting wall time, which makes the whole row
    // predictable.
    EXPECT_EQ(read_file(in_session("trials.csv")),
              std::string(kTrialsHeader) + "1,1,cat,noValue,0.050,2024-03-05,09:05:41,trajectory_trial_1_target_1.csv,\n");
    // A trial without a code does not complete its target, so both targets remain. The save adds
    // the sound column although the source file had none.
    EXPECT_EQ(read_file(in_session("remaining_targets.csv")), "target_id,target,sound_file_name\n1,cat,\n2,dog,\n");
}

TEST_F(Session, QuittingDuringATrialSavesIt)
{
    const std::string targets = dir.write("targets.csv", "target_id,target\n1,cat\n2,dog\n");
    h.start_session(q(targets), q(folder));
    h.hover({QPoint(100, 100)});
    ASSERT_TRUE(w().isVisible());

    h.prompt.answer_question(false);
    w().quit_btn->click();
    EXPECT_TRUE(w().isVisible());
    // The pen has already started a trial, but its row is not in the index yet; only the confirmed
    // quit below adds it.
    EXPECT_EQ(read_file(in_session("trials.csv")), kTrialsHeader) << "the index as the session began";

    h.prompt.answer_question(true);
    w().quit_btn->click();
    const auto asked = h.prompt.calls_of(Kind::Question);
    // The prompt keeps the declined question as well, so the second entry belongs to the confirmed
    // quit.
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[1].text, "Are you sure you want to quit? \n Opened session will be saved.");
    EXPECT_EQ(asked[1].initial, "No");
    EXPECT_FALSE(w().isVisible());
    EXPECT_FALSE(w().poll_timer->isActive());
    // Quitting must also release the tablet: the polling timer stops and the context is closed,
    // leaving a null handle.
    EXPECT_EQ(h.tablet.hctx, nullptr);
    EXPECT_NE(h.console.str().find("Wintab: Closing tablet context\n"), std::string::npos);
    EXPECT_NE(read_file(in_session("trials.csv")).find("\n1,1,cat,noValue,"), std::string::npos);
    EXPECT_EQ(read_file(in_session("remaining_targets.csv")), "target_id,target,sound_file_name\n1,cat,\n2,dog,\n");
}

TEST_F(Session, ClosingTheWindowByItsFrameAsksLikeQuit)
{
    const std::string targets = dir.write("targets.csv", "target_id,target\n1,cat\n");
    h.start_session(q(targets), q(folder));
    h.hover({QPoint(100, 100)});
    h.click_ok();

    h.prompt.answer_question(false);
    // QWidget::close() returns false when the close event is ignored, so the return value tells
    // whether the question stopped it.
    EXPECT_FALSE(w().close());
    EXPECT_TRUE(w().isVisible());
    EXPECT_TRUE(w().session_started);

    h.prompt.answer_question(true);
    EXPECT_TRUE(w().close());
    EXPECT_FALSE(w().isVisible());
    EXPECT_EQ(h.tablet.hctx, nullptr);
    EXPECT_NE(read_file(in_session("trials.csv")).find("\n1,1,cat,OK,"), std::string::npos)
        << "the open trial's row is not lost";
}

TEST_F(Session, TheBeepsFailures)
{
    const std::string targets = dir.write("targets.csv", "target_id,target\n1,cat\n");
    const QString beep = w().files.beep_sound;
    // Each case scripts one stage: loading fails in the first two and playing in the third, while
    // the last succeeds. A failed load and a failed play share one message; only a bad path has
    // its own.
    const struct {
        AudioPlayer::LoadResult load;
        std::optional<QString> play_failure;
        const char* message; // empty: none
    } cases[] = {
        {{AudioPlayer::LoadStatus::BadPath, "no path"}, std::nullopt,
         "Error when trying to access internal sound file (ERR-SND-BEEP-1)."},
        {{AudioPlayer::LoadStatus::Failed, "Resource not found."}, std::nullopt,
         "Error when trying to play sound file. (ERR-SND-BEEP-2)"},
        {{}, QStringLiteral("no sink"), "Error when trying to play sound file. (ERR-SND-BEEP-2)"},
        {{}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        h.prompt.clear();
        // Each round cancels the targets file, which beeps without starting a session. The start
        // button therefore stays enabled and one window can serve all four cases.
        h.audio.load_results[beep] = c.load;
        h.audio.play_failure = c.play_failure;
        h.audio.has_output = false;
        h.prompt.answer_path(QString());
        h.prompt.answer_question(false);
        w().start_ssn_btn->click();
        const auto infos = h.prompt.calls_of(kInfo);
        // The box that explains the start always comes first, so an error is the second one. An
        // empty message means that no further box may appear.
        ASSERT_EQ(infos.size(), *c.message ? 2U : 1U);
        if (*c.message) {
            EXPECT_EQ(infos[1].title, "Error!");
            EXPECT_EQ(infos[1].text, c.message);
        }
    }
    // No audio device: said once, then silence.
    const std::string console = h.console.str();
    const std::string line = "Recorder: no audio output device; sounds are not heard\n";
    EXPECT_NE(console.find(line), std::string::npos);
    // The first and last match being the same position proves that the line occurs once, although
    // all four rounds ran without an output device.
    EXPECT_EQ(console.find(line), console.rfind(line));
}

TEST(TabletCheck, ReportsWhatTheSystemLists)
{
    std::ostringstream console;
    // The device names come from a function, so a system with no tablet and one with a single
    // tablet can be set up side by side. Everything writes to the same stream, which each case
    // empties first.
    wintab::QtTabletLayer none([] { return std::vector<std::string>{}; }, console);
    wintab::QtTabletLayer one([] { return std::vector<std::string>{"Pen Tablet Pro"}; }, console);
    wintab::Wintab no_tablet(none, console), tablet(one, console);
    // Wraps a text in the function form the check expects. Only the pointer is captured, so the
    // argument must outlive the function, as string literals do.
    const auto listing = [](const char* text) { return [text] { return QString::fromLatin1(text); }; };

    // The host system is an argument, so each branch can be tested on any machine. Windows relies
    // on Wintab; Unix finds its tablet in the device listing even when Wintab has none; any other
    // system is refused even with a tablet in both.
    const struct {
        wintab::Wintab* wintab;
        HostSystem system;
        std::function<QString()> listing;
        bool found;
        const char* title;
        const char* console;
    } cases[] = {
        {&tablet, HostSystem::Windows, listing(""), true, "",
         "Wintab: Found 1 connected devices\nWintabW: Tablet Found: Pen Tablet Pro\n"},
        {&no_tablet, HostSystem::Windows, listing(""), false, "No Tablet Detected",
         "Wintab: Found 0 connected devices\nWintabW: No tablet is connected\n"},
        {&no_tablet, HostSystem::Unix, listing("N: Name=\"Wacom Intuos S Pen\"\n"), true, "", ""},
        {&no_tablet, HostSystem::Unix, listing("N: Name=\"USB Optical Mouse\"\n"), false, "No Tablet Detected", ""},
        {&tablet, HostSystem::Other, listing("WACOM"), false, "Unsupported system", ""},
    };
    for (const auto& c : cases) {
        penvora::testing::ScriptedPrompt prompt;
        console.str("");
        EXPECT_EQ(check_if_tablet_connected(*c.wintab, prompt, console, c.system, c.listing), c.found);
        EXPECT_EQ(console.str(), c.console);
        if (c.found) {
            // A tablet that was found must not bring up a box. Otherwise exactly one critical box
            // appears, without a parent window.
            EXPECT_TRUE(prompt.calls().empty());
            continue;
        }
        ASSERT_EQ(prompt.calls().size(), 1U);
        const PromptCall& box = prompt.calls()[0];
        EXPECT_EQ(box.kind, Kind::Critical);
        EXPECT_FALSE(box.had_parent);
        EXPECT_EQ(box.title, c.title);
    }

    penvora::testing::ScriptedPrompt prompt;
    // A second pass compares the full texts. All three calls share one prompt, so their order
    // gives the indexes below. The Windows text has a space after its last line break and the Unix
    // text does not.
    check_if_tablet_connected(no_tablet, prompt, console, HostSystem::Windows, listing(""));
    check_if_tablet_connected(no_tablet, prompt, console, HostSystem::Unix, listing(""));
    check_if_tablet_connected(no_tablet, prompt, console, HostSystem::Other, listing(""));
    ASSERT_EQ(prompt.calls().size(), 3U);
    EXPECT_EQ(prompt.calls()[0].text, "Could not verify a connection to a Wintab32 tablet.\nPlease make sure a tablet is "
                                      "connected.\n You may proceed, but unexpected errors may occur");
    EXPECT_EQ(prompt.calls()[1].text, "Could not verify a connection to a Wacom tablet.\nPlease make sure a tablet is "
                                      "connected.\nYou may proceed, but unexpected errors may occur");
    EXPECT_EQ(prompt.calls()[2].text, "Penvora can only run on Windows or Mac");
}
