/*
 * Runs a whole encoding session: it asks for the raw folder and the results folder, locks the
 * second, decides which trials are already coded, and then shows the trials one by one until the
 * coder quits or the list ends. The order matters, as the lock must be held before the results
 * folder is repaired, read, emptied or written. The steps share the raw trials through pointers,
 * and each trial's processed flag carries the coder's decision about existing coding into the
 * loop. Whether a trial counts as coded is read from the folder, both at the start and for the
 * closing message.
 */
#include "session.h"

#include "encoder/dataio/codedfolder.h"
#include "encoder/dataio/folderchange.h"
#include "encoder/dataio/loader.h"
#include "encoder/dataio/saving.h"
#include "encoder/trialcoder/settings.h"
#include "penvora/errors.h"
#include "penvora/ui/qtprompt.h"
#include "penvora/ui/uiutils.h"
#include "penvora/utils.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

namespace penvora::encoder::expcoder {

namespace {

// This text and the next one each serve twice: as the message shown first on systems other than
// Windows, and as the title of the folder chooser.
const QString raw_folder_text = QStringLiteral("Select the raw-data folder (where PRecorder saved the handwriting)");
const QString results_folder_text = QStringLiteral("Select the encoded-data (results) folder");

// What the console gets of an error (C++ keeps no trace): its kind and text.
void print_error(std::ostream& err, const std::exception& e)
{
    // The first type that matches names the error, so a class derived from another one in this
    // list has to be tested before its base.
    const char* kind = dynamic_cast<const FileNotFoundError*>(&e) ? "FileNotFoundError"
                       : dynamic_cast<const IoError*>(&e)         ? "IoError"
                       : dynamic_cast<const ValueError*>(&e)      ? "ValueError"
                       : dynamic_cast<const ProgramError*>(&e)    ? "ProgramError"
                                                                  : "Error";
    err << kind << ": " << e.what() << std::endl;
}

std::string describe(const recorder::results::RawTrial& t)
{
    return "RawTrial(trial_id=" + std::to_string(t.trial_id) + ", target_id=" + t.target_id +
           ", stimulus=" + t.stimulus + ", n_traj_points=" + std::to_string(t.n_traj_points()) + ")";
}

std::vector<std::int64_t> sorted_distinct(std::vector<std::int64_t> nums)
{
    std::sort(nums.begin(), nums.end());
    // unique() drops only neighbours that are equal, so the sort has to come first: 3, 1, 3
    // becomes 1, 3. The callers also rely on the order, for back(), binary_search and the
    // comparison of whole lists.
    nums.erase(std::unique(nums.begin(), nums.end()), nums.end());
    return nums;
}

std::vector<std::int64_t> raw_trial_nums(const std::vector<RawTrialPtr>& trials)
{
    std::vector<std::int64_t> nums;
    for (const auto& t : trials)
        nums.push_back(t->trial_id);
    return sorted_distinct(std::move(nums));
}

// The coded trials, counted by parts, of the coding that loads
// (dataio::codings_that_load: a sub-trial whose save was cut short is coded
// again): a trial of the session is coded when its sub-trials that load hold
// all its samples (a split trial whose second part was never saved is not).
// Trials the session does not have count when any of their coding loads.
// Errors of reading the folder come out.
std::vector<std::int64_t> coded_trial_nums(const std::vector<RawTrialPtr>& trials, const std::string& coded_dir)
{
    // The same stream serves both calls below and is thrown away, so a trial that fails to load
    // shows up only as a number missing from the result.
    std::ostringstream ignored; // the loader's lines about trials that do not load
    const auto loading = dataio::codings_that_load(coded_dir, ignored);
    // The codings found to load are passed on as a filter, so that samples held by a coding that
    // does not load are not counted as covered.
    const std::set<std::pair<std::int64_t, std::int64_t>> keys(loading.begin(), loading.end());
    const auto saved = trialcoder::load_saved_codings(coded_dir, trials, ignored, &keys);
    std::vector<std::int64_t> nums;
    for (const auto& t : trials)
        if (const auto it = saved.find(t->trial_id); it != saved.end() && it->second.covers(t->n_traj_points()))
            nums.push_back(t->trial_id);
    // Sorted, as binary_search below needs. These extra numbers let the caller notice a results
    // folder that belongs to another session: with raw trials 1 to 3, a loading coding of trial 8
    // adds 8.
    const std::vector<std::int64_t> raw = raw_trial_nums(trials);
    for (const auto& key : loading)
        if (!std::binary_search(raw.begin(), raw.end(), key.first))
            nums.push_back(key.first);
    return sorted_distinct(std::move(nums));
}

// The folder holding `dir`, or `dir` itself for a root.
std::string parent_folder(const std::string& dir)
{
    // absolutePath() drops a trailing slash, which path() would otherwise take for the end of the
    // folder's name: "/data/s1/" becomes "/data/s1" and then "/data".
    return QFileInfo(QDir(QString::fromStdString(dir)).absolutePath()).path().toStdString();
}

// Lets the encoder's nested loops run after its windows close: left on, Qt
// ends every event loop, for good, when the last window closes.
class KeepRunningWhenWindowsClose {
public:
    KeepRunningWhenWindowsClose() : old_(QGuiApplication::quitOnLastWindowClosed())
    {
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    // Puts back the value found at the start, on an early return and on an exception too, so the
    // host application's own setting survives the session.
    ~KeepRunningWhenWindowsClose() { QGuiApplication::setQuitOnLastWindowClosed(old_); }
    // A copy would restore the setting a second time, and possibly too early, when it is
    // destroyed.
    KeepRunningWhenWindowsClose(const KeepRunningWhenWindowsClose&) = delete;
    KeepRunningWhenWindowsClose& operator=(const KeepRunningWhenWindowsClose&) = delete;

private:
    bool old_;
};

} // namespace

void run()
{
    // The application object must exist before any Qt window does, so this comes before the prompt
    // is made. The call repeated in the other run() serves callers that bring their own CoderUi.
    ensure_application();
    QtPrompt prompt;
    run(CoderUi(prompt));
}

// Each step that is cancelled or fails returns quietly, since the step itself has already told the
// coder why. Leaving this function releases the folder lock and restores Qt's quit setting, in
// that order.
void run(const CoderUi& ui)
{
    ensure_application();
    KeepRunningWhenWindowsClose keep_running;

    auto loaded = _load_raw_exp_ui(ui);
    if (!loaded)
        return;
    // Both references point into `loaded`, which therefore has to live until the session ends.
    RawDataset& raw_exp = loaded->first;
    const std::string& raw_dir = loaded->second;

    if (!is_windows())
        ui.prompt.information(nullptr, QStringLiteral("Select folder"), results_folder_text);
    // The chooser opens in the folder that holds the raw-data folder, so a results folder kept
    // beside it is one step away.
    const std::optional<std::string> out_dir = choose_directory(ui.prompt, results_folder_text, parent_folder(raw_dir));
    if (!out_dir)
        return;

    // One encoder per coded folder, for the whole session: two saving into
    // one folder would mix its tables.
    std::optional<FolderLock> lock;
    if (!_lock_coded_folder(*out_dir, lock, ui))
        return;

    // The session starts with no trial marked, whatever the loaded data says. Only the answer
    // "some" in _mark_processed_trials sets the flag again.
    for (const auto& t : raw_exp.trials())
        t->processed = false;
    if (!_mark_processed_trials(raw_exp, *out_dir, ui))
        return;

    // An answer that code_experiment does not know arrives here as well, as a ProgramError, and
    // ends the session with a message.
    try {
        code_experiment(raw_exp.trials(), *out_dir, ui);
    } catch (const std::exception& e) {
        // Every sub-trial saved before the error stays saved.
        print_error(*ui.err, e);
        ui.prompt.critical(nullptr, QStringLiteral("Error in PEncoder"), QString::fromUtf8(e.what()));
    }
}

// On true, `lock` holds the folder and the caller has to keep it for as long as it may write
// there. On false, the coder has seen the reason and `lock` is empty.
bool _lock_coded_folder(const std::string& coded_dir, std::optional<FolderLock>& lock, const CoderUi& ui)
{
    try {
        // Locks before it repairs: without the lock, a save that another running encoder is in the
        // middle of could look like an interrupted one and be changed under it.
        lock.emplace(coded_dir, "PEncoder");
        // What a save cut by a crash left is completed or cleaned up now.
        const std::vector<std::string> done = dataio::finish_interrupted_change(coded_dir);
        if (!done.empty())
            *ui.out << "Completed an interrupted save in " << coded_dir << ": " << join(done) << std::endl;
        return true;
    } catch (const FolderInUseError& e) {
        QString text = QStringLiteral("This encoded-data folder is in use by %1:\n%2\nOnly one encoder may save into "
                                      "a folder at a time, so this one stops without changing anything. Close the "
                                      "other one first, then start again.")
                           .arg(QString::fromStdString(e.holder() ? e.holder()->describe() : "another program"),
                                QString::fromStdString(coded_dir));
        // The advice to delete the lock file is given only when the holder could not be verified.
        // Deleting the lock of a running encoder would let two of them save into one folder.
        if (e.unverified())
            text += QStringLiteral("\nIf it is no longer running (its computer stopped, for instance), delete the "
                                   "file %1 and start again.")
                        .arg(QString::fromStdString(e.lock_path()));
        *ui.out << e.what() << std::endl;
        ui.prompt.critical(nullptr, QStringLiteral("Folder in use"), text);
    } catch (const std::exception& e) {
        print_error(*ui.err, e);
        ui.prompt.critical(nullptr, QStringLiteral("Error in PEncoder"),
                           QStringLiteral("The encoded-data folder cannot be used: %1").arg(QString::fromUtf8(e.what())));
    }
    // Needed when the lock was taken but finishing the interrupted save failed: the folder is
    // released, so that another start can try it.
    lock.reset();
    return false;
}

// An empty answer from the prompt counts as cancelled and gives an absent value. Without an
// initial folder the chooser opens in the home folder.
std::optional<std::string> choose_directory(Prompt& prompt, const QString& title,
                                            const std::optional<std::string>& initial_dir)
{
    const QString start = initial_dir ? QString::fromStdString(*initial_dir) : QDir::homePath();
    const QString chosen = prompt.get_existing_directory(nullptr, title, start);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.toStdString();
}

// Keeps asking until a folder loads or the coder cancels, which gives an absent value. A folder
// can fail twice, in the quick check of its form and in the actual loading; both failures show
// their message and lead back to the chooser.
std::optional<std::pair<RawDataset, std::string>> _load_raw_exp_ui(const CoderUi& ui)
{
    for (;;) {
        if (!is_windows())
            ui.prompt.information(nullptr, QStringLiteral("Select folder"), raw_folder_text);
        const std::optional<std::string> dir = choose_directory(ui.prompt, raw_folder_text, std::nullopt);
        if (!dir)
            return std::nullopt;

        if (const auto problem = recorder::results::is_invalid_data_directory(*dir)) {
            *ui.out << "Invalid raw-data directory: " << *problem << std::endl;
            ui.prompt.critical(nullptr, QStringLiteral("Invalid raw-data directory"), QString::fromStdString(*problem));
            continue;
        }
        try {
            return std::make_pair(recorder::results::load_experiment(*dir), *dir);
        } catch (const std::exception& e) {
            print_error(*ui.err, e);
            ui.prompt.critical(nullptr, QStringLiteral("Invalid raw-data folder"), QString::fromUtf8(e.what()));
        }
    }
}

bool _is_recorder_results_dir(const std::string& dir_name)
{
    // An encoder's folder is ruled out first, so it does not count as a recorder's folder even if
    // it would pass the recorder's check as well.
    if (dataio::is_encoder_results_directory(dir_name))
        return false;
    return !recorder::results::is_invalid_data_directory(dir_name);
}

// Decides whether the session may go on, and marks the trials it will pass over. It compares two
// sorted lists of distinct numbers, the session's trials and the coded ones. With raw trials 1 to
// 5: coded 1 to 5 means all are done, coded 1, 2, 5 means that some were skipped, coded up to 3
// means partly done, and a coded trial 8 means that the folders do not match, which stops the
// session.
bool _mark_processed_trials(const RawDataset& raw_exp, const std::string& coded_dir, const CoderUi& ui)
{
    const std::vector<RawTrialPtr> trials = raw_exp.trials();
    const std::vector<std::int64_t> raw_nums = raw_trial_nums(trials);

    std::error_code ec;
    // Without a trials index there is no coding to ask about, and the session goes on if it has
    // any trials. The error code keeps exists() from throwing; a check that fails reads as no
    // index.
    if (!std::filesystem::exists(std::filesystem::u8path(dataio::trial_index_filename(coded_dir)), ec))
        return !raw_nums.empty();

    // Has to come before anything that offers to delete files, so that a recorder's own data can
    // never be emptied as if it were old coding.
    if (_is_recorder_results_dir(coded_dir)) {
        ui.prompt.critical(nullptr, QStringLiteral("Invalid folder"),
                           QStringLiteral("The output directory you selected contains data from a PRecorder (not "
                                          "PEncoder) session. Please choose a separate directory for storing the "
                                          "encoded session."));
        return false;
    }

    std::vector<std::int64_t> coded_nums;
    try {
        coded_nums = coded_trial_nums(trials, coded_dir);
    } catch (const std::exception& e) {
        print_error(*ui.err, e);
        ui.prompt.critical(nullptr, QStringLiteral("Invalid target directory"),
                           QStringLiteral("Error: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    // An index from which no trial counts as coded leads to no question: all trials are shown.
    if (coded_nums.empty())
        return true;
    const std::int64_t last_coded = coded_nums.back();
    // With no raw trials this is 0, so any coded trial with a positive number counts as one too
    // many.
    const std::int64_t last_raw = raw_nums.empty() ? 0 : raw_nums.back();

    std::string answer;
    if (coded_nums == raw_nums) {
        answer = _ask_when_target_directory_contains_data(
            coded_dir,
            {QStringLiteral("The destination folder seems to contains the coding of all trials."),
             QStringLiteral("What would you like to do?")},
            ui);
        // Otherwise every trial is shown again and replaces its coding when accepted.
        return answer != "quit";
    }
    if (last_coded == last_raw) {
        answer = _ask_when_target_directory_contains_data(
            coded_dir,
            {QStringLiteral("The destination folder is not empty."),
             QStringLiteral("It looks as if the session was already encoded, but some trials were skipped.What "
                            "would you like to do?")},
            ui);
    } else if (last_coded > last_raw) {
        ui.prompt.critical(nullptr, QStringLiteral("Session was already coded"),
                           QStringLiteral("The encoded-data folder contains the coding of MORE trials than exist "
                                          "in the session. It could be that you have selected mismatching "
                                          "directories. Please verify and re-run PEncoder"));
        return false;
    } else {
        // Skipped means that the coded numbers are not the first ones of the session. With raw 1
        // to 5, coded 1, 2, 3 is an unbroken start, while coded 1, 3 differs at the second place.
        // The size test comes first because std::equal would read past the end of a shorter raw
        // list.
        const bool skipped = raw_nums.size() < coded_nums.size() ||
                             !std::equal(coded_nums.begin(), coded_nums.end(), raw_nums.begin());
        answer = _ask_when_session_partially_encoded(coded_dir, last_coded, skipped, ui);
    }
    if (answer == "quit")
        return false;
    // The answer "all" needs no marking: the folder has been emptied and the flags are still false
    // from the start of the session. After "some" with 1 and 3 coded, the loop shows 2 first and
    // passes over 3.
    if (answer == "some") {
        const std::set<std::int64_t> coded(coded_nums.begin(), coded_nums.end());
        for (const auto& t : trials)
            if (coded.count(t->trial_id))
                t->processed = true;
    }
    return true;
}

namespace {

QStringList existing_coding_options(const QString& go_on)
{
    // The order is fixed by the switches in both callers: 0 quits, 1 deletes, 2 goes on.
    return {QStringLiteral("Quit PEncoder"), QStringLiteral("Delete any encoded trial and start over"), go_on};
}

// The coder's second answer: confirm, then empty the folder. Absent when
// the coder said No; "all" once emptied, "quit" when it could not be.
std::optional<std::string> delete_all_coding(const std::string& coded_dir, const CoderUi& ui)
{
    if (!ui.prompt.question(nullptr, QStringLiteral("Delete a session"),
                            QStringLiteral("This will delete all your previous work. Are you sure?"), false))
        return std::nullopt;
    try {
        dataio::delete_all_files_from(coded_dir);
    } catch (const std::exception& e) {
        print_error(*ui.err, e);
        ui.prompt.critical(nullptr, QStringLiteral("Error in PEncoder"),
                           QStringLiteral("The encoded-data folder could not be emptied: %1\nWhat was not deleted "
                                          "is still there.")
                               .arg(QString::fromUtf8(e.what())));
        // A failed deletion may have removed part of the files, so the session ends here and does
        // not go on with a half-emptied folder.
        return "quit";
    }
    return "all";
}

} // namespace

// Returns "quit", "all" after the folder was emptied, or "some" to keep the coding. The caller
// supplies the question, as this serves both a fully coded session and one with skipped trials.
std::string _ask_when_target_directory_contains_data(const std::string& coded_dir, const QStringList& question,
                                                     const CoderUi& ui)
{
    const QStringList options =
        existing_coding_options(QStringLiteral("Go on (encoded trials will override previous encoding)"));
    for (;;) {
        switch (show_question(QStringLiteral("Target directory is not empty"), question, options, false,
                              ui.question)) {
        case 0:
            return "quit";
        case 1:
            if (auto answer = delete_all_coding(coded_dir, ui))
                return *answer;
            // Leaves only the switch: the coder declined the deletion, and the loop asks the
            // question again.
            break;
        case 2:
            return "some";
        default:
            ui.prompt.critical(nullptr, QStringLiteral("Error"), QStringLiteral("Error in program (ENC-ASK-01)"));
            throw ProgramError("Error in program (ENC-ASK-01)");
        }
    }
}

// Returns the same three strings as the function above. The last coded trial only shapes the
// wording: 1 gives "trial #1", and 3 gives "trials #1-3" with the offer to continue from trial 4.
std::string _ask_when_session_partially_encoded(const std::string& coded_dir, std::int64_t last_coded_trial,
                                                bool some_trials_skipped, const CoderUi& ui)
{
    QString middle = QStringLiteral("The encoded-data folder already contains coding for ");
    middle += last_coded_trial == 1 ? QStringLiteral("trial #1") : QStringLiteral("trials #1-%1").arg(last_coded_trial);
    if (some_trials_skipped)
        middle += QStringLiteral(", although some trials were skipped");
    middle += QLatin1Char('.');
    const QStringList question{QStringLiteral("Some of the trials in this session were already encoded."), middle,
                               QStringLiteral("What do you want to do?")};
    const QStringList options =
        existing_coding_options(QStringLiteral("Continue encoding from trial %1").arg(last_coded_trial + 1));
    for (;;) {
        switch (show_question(QStringLiteral("Target directory is not empty"), question, options, false,
                              ui.question)) {
        case 0:
            return "quit";
        case 1:
            if (auto answer = delete_all_coding(coded_dir, ui))
                return *answer;
            break;
        case 2:
            return "some";
        default:
            break; // closed without an answer: ask again
        }
    }
}

// Walks the list by position: each pass adds `step` to `pos`, and the answer from encode() sets
// the step for the next pass. Next is 1, back is -1, and a chosen trial is 0, since `pos` is then
// already on it. Quitting returns at once, without the closing message; running past the end leads
// to it.
void code_experiment(const std::vector<RawTrialPtr>& trials, const std::string& out_dir, const CoderUi& ui)
{
    // The settings are shown before the coder is built, and both work on ui.cycle.
    trialcoder::show_settings_screen(false, ui.cycle.settings);
    trialcoder::CodeSingleTrial coder(ui.prompt, out_dir, last_n_basenames(out_dir, 3), ui.cycle, *ui.out);

    // Signed, like `pos`, because the position starts at -1 and can step below 0. With an unsigned
    // count the comparison would turn -1 into a huge number and end the loop at once.
    const auto n = static_cast<std::ptrdiff_t>(trials.size());
    std::ptrdiff_t pos = -1;
    std::ptrdiff_t step = 1;
    bool show_anyway = false;
    for (;;) {
        pos += step;
        if (pos >= n)
            break;
        // The first trial is shown here even when it is processed. Otherwise, walking back over
        // processed trials would find nothing to show.
        if (pos < 0) {
            // Walked back past the first trial: stay there and show it.
            pos = 0;
        } else if (trials[pos]->processed && !show_anyway) {
            // `step` is unchanged, so processed trials are passed over in the direction of travel:
            // from trial 5, back goes to 3 when 4 is processed.
            continue;
        }
        const RawTrialPtr& trial = trials[pos];
        *ui.out << "trial is: " << describe(*trial) << std::endl;
        *ui.out << "Processing trial #" << pos + 1 << ", source: " << trial->source.value_or("null") << std::endl;

        const std::string rc = coder.encode(trial);
        if (rc == "quit") {
            return;
        } else if (rc == "next") {
            step = 1;
            show_anyway = false;
        } else if (rc == "prev") {
            if (pos > 0) {
                step = -1;
                show_anyway = false;
            }
        } else if (rc == "choose_trial") {
            // A cancelled dialog returns the current trial, so the same steps simply show it
            // again.
            const RawTrialPtr chosen = _open_choose_trial(trial, trials, ui.choose_trial);
            // Finds the position by pointer, which works because the result is either the current
            // trial or an element of this same list.
            pos = std::distance(trials.begin(), std::find(trials.begin(), trials.end(), chosen));
            step = 0;
            // An explicit choice also shows a processed trial. The flag holds until the coder
            // moves on or back.
            show_anyway = true;
        } else {
            throw ProgramError("Invalid RC " + rc);
        }
    }

    const QString where = QString::fromStdString(out_dir);
    // Reads the folder again and does not rely on the flags or on the walk, so trials passed over
    // without being coded lead to the second message.
    if (_all_trials_are_coded(out_dir, trials, ui))
        ui.prompt.information(nullptr, QStringLiteral("Finished encoding"),
                              QStringLiteral("Congratulations! You have finished encoding this session. The "
                                             "results are in\n") +
                                  where);
    else
        ui.prompt.information(nullptr, QStringLiteral("Finished encoding"),
                              QStringLiteral("You have finished encoding this session, but not all trials were "
                                             "encoded. The results are in\n") +
                                  where);
}

bool _all_trials_are_coded(const std::string& encoded_dir, const std::vector<RawTrialPtr>& raw_trials,
                           const CoderUi& ui)
{
    try {
        // Both lists are sorted and distinct, so they are equal only when the same trials are in
        // both. Coding for a trial outside the session also makes this false. A folder that cannot
        // be read is reported and counts as not complete.
        return coded_trial_nums(raw_trials, encoded_dir) == raw_trial_nums(raw_trials);
    } catch (const std::exception& e) {
        print_error(*ui.err, e);
        ui.prompt.critical(nullptr, QStringLiteral("Error reading the encoded trials"),
                           QStringLiteral("Error: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

// Joins the last n folder names of the path with "/": "/data/exp/s1" with n = 3 gives
// "data/exp/s1". A shorter path gives what it has, so "/s1" gives "s1", and n of 0 or less gives
// an empty text.
std::string last_n_basenames(const std::string& path, int n)
{
    if (n <= 0)
        return {};
    const QString given = QDir::cleanPath(QString::fromStdString(path));
    QStringList names{QFileInfo(given).fileName()};
    // The climb uses the absolute path, so a relative path also gets its parents' names: "s1"
    // opened from /data/exp gives the same "data/exp/s1".
    QString current = QDir(given).absolutePath();
    while (names.size() < n) {
        const QString parent = QFileInfo(current).path();
        const QString name = QFileInfo(parent).fileName();
        // At a root the parent is the folder itself or has no name. Without this stop, a path with
        // fewer than n names would keep the loop running for good.
        if (parent == current || name.isEmpty())
            break; // a root: no more names
        names.prepend(name);
        current = parent;
    }
    return names.join(QLatin1Char('/')).toStdString();
}

} // namespace penvora::encoder::expcoder
