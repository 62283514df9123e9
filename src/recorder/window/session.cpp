// Session-level actions of the recorder window: starting, continuing,
// configuring, ending a session and quitting.

#include "mainwindow.h"
#include "startup.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"
#include "penvora/version.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace penvora::recorder {

namespace {

const QString kTryAnotherFolder = QStringLiteral(
    "The chosen folder is not valid, or doesn't have write permissions \nwould you like to try another folder?");

// Tests whether files can be created in a folder: it must exist as a directory, be writable, and
// also be executable, which on Unix-like systems is the right to enter it. A path that doesn't
// exist fails at isDir(). Both folder dialogs use this test.
bool writable_folder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable() && info.isExecutable();
}

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

// ---------------------------------------------------------------- starting

void MainWindow::enter_session_controls()
{
    // Shared by the start and continue paths once the session is set up. Start and continue are
    // disabled here while end is enabled; reset_session() turns these back the other way.
    toggle_buttons(true);
    actionAddError->setEnabled(true);
    end_ssn_btn->setEnabled(true);
    start_ssn_btn->setEnabled(false);
    continue_ssn_btn->setEnabled(false);
}

// Runs the whole start of a session: targets file, results folder, configuration, first index and
// record, then the first target. If either choice is given up, the block is skipped and no session
// state is set up, but the audio output is still opened and the beep played.
void MainWindow::f_btn_start_ssn()
{
    clean_display();
    show_info_msg(QStringLiteral("Starting a new session"),
                  QStringLiteral("In the first dialog, choose the targets file (excel or .csv File)\nIn the second "
                                 "dialog, choose the results folder, where all the raw trajectories will be saved"));
    if (choose_targets_file(false) && pop_folder_selector(false)) {
        // Cleared first because OK in the configuration window sets it and makes the target copies
        // itself. A value left over from an earlier session would hide that the window was closed
        // by its frame, and the copies would be missed.
        cfg_confirmed_ = false;
        pop_config_menu();
        // Closed by its frame: the copies are still made, or the session could
        // never be continued from this folder.
        if (!cfg_confirmed_)
            create_dir_copy_targets();
        session_start_time = now_seconds();
        // Set after the configuration window has closed, so its OK handler doesn't yet try to save
        // a record for this session. The first save comes with the "start" event below.
        session_started = true;
        // The index from the start, so a folder left at any moment can be
        // continued; then the record, which says when the session began.
        unmatched_trials.clear();
        save_trials_file();
        // The record must exist before the event is recorded, since record_session_event() returns
        // without doing anything when there is none.
        session_record = dataio::SessionRecord{};
        session_record->started = clock.wall_now();
        record_failure_shown_ = false;
        record_session_event("start");
        enter_session_controls();
        stats_reset();
        stats_update();
        read_next_target();
        // By now allow_sound_play reflects the targets file's sound column, and OK in the
        // configuration window has cleared it if no sound folder was chosen.
        play_btn->setEnabled(allow_sound_play);
    }
    init_audio_output();
    play_beep();
}

// A missing output device is not an error for the session. It is written to the console once; the
// flag is left alone by reset_session(), so later sessions don't repeat the line.
void MainWindow::init_audio_output()
{
    if (!audio.init_output() && !audio_output_reported_) {
        console << "Recorder: no audio output device; sounds are not heard" << std::endl;
        audio_output_reported_ = true;
    }
}

// Loads the beep and plays it. A bad path gets its own message and ends here; a failed load and a
// failed playback are gathered into one optional and share the second message. None of these
// outcomes stops the caller.
void MainWindow::play_beep()
{
    const AudioPlayer::LoadResult loaded = audio.load(files.beep_sound);
    if (loaded.status == AudioPlayer::LoadStatus::BadPath) {
        console << "error " << loaded.message.toStdString() << std::endl;
        show_info_msg(QStringLiteral("Error!"),
                      QStringLiteral("Error when trying to access internal sound file (ERR-SND-BEEP-1)."));
        return;
    }
    std::optional<QString> failure;
    if (loaded.status == AudioPlayer::LoadStatus::Failed)
        failure = loaded.message;
    else
        failure = audio.play();
    if (failure) {
        console << "error " << failure->toStdString() << std::endl;
        show_info_msg(QStringLiteral("Error!"), QStringLiteral("Error when trying to play sound file. (ERR-SND-BEEP-2)"));
    }
}

// Repeats until a targets file loads or the user declines another try. For a continued session the
// path is not asked for: it is the copy of the original targets inside the results folder, so a
// retry reads that same file again. A cancelled file dialog gives an empty path and goes straight
// to the question.
bool MainWindow::choose_targets_file(bool continue_session)
{
    for (;;) {
        QString path;
        if (continue_session)
            path = QString::fromStdString(join_path(results_folder_path.value_or(QString()).toStdString(),
                                                    dataio::original_targets_copy_filename));
        else
            path = prompt.get_open_file_name(this, QStringLiteral("Choose Targets file"), user_documents_folder(),
                                             QStringLiteral("XLSX files (*.xlsx);;XLS files (*.xls);;CSV files (*.csv);;"));
        if (!path.isEmpty()) {
            try {
                // Must come before the label and window title are changed: it throws when the file
                // can't be used, and the display then keeps what it showed before.
                load_targets(path);
                stats_targetsname_label->setText(QStringLiteral("<strong> Current targets file Path: </strong><div "
                                                                "align=left>") +
                                                 path.toHtmlEscaped() + QStringLiteral("</div>"));
                setWindowTitle(title + QStringLiteral("   ") + QFileInfo(path).fileName());
                return true;
            } catch (const Error& e) {
                print_error(e);
            }
        }
        if (!prompt.question(this, QStringLiteral("Error"),
                             QStringLiteral("Load targets file in order to start the session \nwould you like to try "
                                            "another file?"),
                             true))
            return false;
    }
}

// Reads the file and replaces the target list. On an error it warns the user and then throws, so
// that choose_targets_file() can offer another try. The throw comes before any member is changed,
// so the former targets stay whole.
void MainWindow::load_targets(const QString& targets_file_path)
{
    dataio::LoadedTargets loaded = dataio::load_targets(targets_file_path.toStdString());
    if (loaded.error) {
        _warning(prompt, qs(loaded.error->title), qs(loaded.error->message));
        throw IoError(loaded.error->message);
    }
    // Taken without a check of its own: the list is relied on to be present whenever no error was
    // reported.
    targets = std::move(*loaded.targets);
    // Refilled in the order of the target list, so that an entry's position is also its target's
    // index. A target with id 3 and value 25 is shown as "3-25".
    combobox_targets->clear();
    for (const dataio::Target& target : targets)
        combobox_targets->addItem(QString::fromStdString(target.id + "-" + target.value));
    // The absolute path is kept because create_dir_copy_targets() reads the file again later, and
    // a relative one would depend on the working directory at that time.
    targets_file_name = QFileInfo(targets_file_path).absoluteFilePath();
    allow_sound_play = loaded.has_sound_column.value_or(false);
}

// Asks for the results folder until a usable one is chosen or the user gives up. A new session
// refuses a folder that already holds a recorded session and warns about other content; a
// continued session skips both checks, since its folder is expected to hold files.
// results_folder_path is set just before returning true, so giving up leaves the former value.
bool MainWindow::pop_folder_selector(bool continue_session)
{
    for (;;) {
        const QString chosen = QDir::toNativeSeparators(
            prompt.get_existing_directory(this, QStringLiteral("Select results directory"), user_documents_folder()));
        if (!chosen.isEmpty()) {
            const bool usable = writable_folder(chosen);
            const QFileInfo trials(chosen + QDir::separator() + qs(dataio::trials_csv_filename));
            // Extra text for the two messages below, left empty when no writable trials file is
            // found. It has no part in the decision, which rests on folder_holds_session().
            QString older_session;
            if (trials.isFile() && trials.isWritable())
                older_session = QStringLiteral("It already contains a '%1' file from an older session\n")
                                    .arg(qs(dataio::trials_csv_filename));
            const QDir dir(chosen);
            // Hidden and system entries count as content too, so a folder that looks empty in a
            // file browser can still bring up the warning.
            const bool not_empty =
                dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
            if (!continue_session && usable && dataio::folder_holds_session(chosen.toStdString())) {
                // A new session would mix its trials with the old ones and
                // replace the old index: the folder is left as it is.
                if (prompt.question(this, QStringLiteral("Folder is not empty"),
                                    QStringLiteral("Warning, The chosen folder is not empty \n ") + older_session +
                                        QStringLiteral("It holds a recorded session, which a new session must not "
                                                       "change.\nTo go on with that session, use 'continue session' "
                                                       "instead.\nWould you like to choose another folder?"),
                                    true))
                    continue;
                // Declining here ends the selection at once, without passing through the general
                // question at the end of the loop.
                return false;
            }
            // This only informs. After the message the folder is accepted if it is writable;
            // otherwise the question below follows.
            if (!continue_session && not_empty)
                prompt.warning(this, QStringLiteral("Folder is not empty"),
                               QStringLiteral("Warning, The chosen folder is not empty \n ") + older_session +
                                   QStringLiteral("Please make sure no old session files are stored in this folder "
                                                  "\notherwise, use 'continue session' option instead"));
            if (usable) {
                results_folder_path = chosen;
                return true;
            }
        }
        if (!prompt.question(this, QStringLiteral("Error"), kTryAnotherFolder, true))
            return false;
    }
}

// ---------------------------------------------------------------- configuration

void MainWindow::build_cfg_window()
{
    // Fills the empty configuration dialog. The widgets are children of cfg_window and are deleted
    // with it, so the member pointers are valid only as long as that dialog; reset_session()
    // replaces the dialog and nulls them together.
    cfg_window->setWindowTitle(QStringLiteral("Session configuration"));
    cfg_window->setWindowModality(Qt::ApplicationModal);
    cfg_window->setMinimumWidth(780);
    auto* layout = new QVBoxLayout(cfg_window);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(8);

    cfg_sound_label = new QLabel(cfg_window);
    layout->addWidget(cfg_sound_label);
    cfg_sound_folder_btn = new QPushButton(QStringLiteral("Choose folder with MP3 files"), cfg_window);
    cfg_sound_folder_btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Leaves room around the caption: a size hint of 180 by 24 gives a minimum of 212 by 32.
    cfg_sound_folder_btn->setMinimumSize(cfg_sound_folder_btn->sizeHint() + QSize(32, 8));
    connect(cfg_sound_folder_btn, &QPushButton::clicked, this, [this] { guarded([this] { pop_soundfiles_folder(); }); });
    layout->addWidget(cfg_sound_folder_btn);
    label_chosen_folder = new QLabel(QStringLiteral("Path: "), cfg_window);
    label_chosen_folder->setObjectName(QStringLiteral("label_chosen_folder"));
    // Plain text, so that a folder name containing markup characters is shown as it is and not
    // interpreted as rich text.
    label_chosen_folder->setTextFormat(Qt::PlainText);
    layout->addWidget(label_chosen_folder);
    layout->addSpacing(14);

    auto* completion = new QLabel(
        QStringLiteral("Which trials should be considered as completed (and not displayed again by default)?"), cfg_window);
    layout->addWidget(completion);
    auto* choices = new QHBoxLayout;
    cfg_cyclic_on_rb = new QRadioButton(QStringLiteral("Only trials that were coded as 'OK'."), cfg_window);
    cfg_cyclic_off_rb = new QRadioButton(QStringLiteral("Any trial that was presented and coded (including errors)"),
                                         cfg_window);
    // clicked is emitted for the user's action and not for setChecked(), so pop_config_menu() can
    // preselect a button without running these slots.
    connect(cfg_cyclic_on_rb, &QRadioButton::clicked, this, &MainWindow::cfg_set_cyclic_targets_on);
    connect(cfg_cyclic_off_rb, &QRadioButton::clicked, this, &MainWindow::cfg_set_cyclic_targets_off);
    choices->addWidget(cfg_cyclic_on_rb);
    choices->addStretch();
    choices->addWidget(cfg_cyclic_off_rb);
    layout->addLayout(choices);
    layout->addSpacing(6);

    auto* error_types = new QLabel(
        QStringLiteral("\nError tagging / rc codes: You can choose which types of errors will appear in the errors "
                       "list. \nInsert Error types, divided by commas(',') or leave empty to use default error types"),
        cfg_window);
    layout->addWidget(error_types);
    lineedit_error_types = new QLineEdit(cfg_window);
    lineedit_error_types->setObjectName(QStringLiteral("lineedit_error_types"));
    lineedit_error_types->setPlaceholderText(QStringLiteral("Spelling, Motor, Incomplete"));
    layout->addWidget(lineedit_error_types);

    cfg_ok_btn = new QPushButton(QStringLiteral("OK"), cfg_window);
    cfg_ok_btn->setDefault(true);
    cfg_ok_btn->setMinimumSize(120, 30);
    connect(cfg_ok_btn, &QPushButton::clicked, this, [this] { guarded([this] { check_cfg_before_exit(); }); });
    layout->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cfg_ok_btn);
    layout->addLayout(buttons);
}

// Brings the dialog in line with the current session and runs it. A null cfg_sound_label means
// that the widgets have not been built for this dialog yet, which is the case at first use and
// after reset_session().
void MainWindow::pop_config_menu()
{
    if (!cfg_sound_label)
        build_cfg_window();
    if (allow_sound_play) {
        cfg_sound_label->setText(QStringLiteral("Sound files folder (not mandatory):"));
        cfg_sound_folder_btn->setEnabled(true);
    } else {
        cfg_sound_label->setText(
            QStringLiteral("No 'sound_file_name' column in targets file. Sound playing is disabled"));
        cfg_sound_folder_btn->setEnabled(false);
    }
    (cyclic_remaining_targets ? cfg_cyclic_on_rb : cfg_cyclic_off_rb)->setChecked(true);
    // Puts the current error types back into the field, for example "Spelling, Motor", in the
    // comma-separated form that fill_combox_errors() splits again. With an empty list the field is
    // left as it is.
    if (combobox_errortype->count() > 0) {
        QStringList types;
        for (int i = 0; i < combobox_errortype->count(); ++i)
            types << combobox_errortype->itemText(i);
        lineedit_error_types->setText(types.join(QStringLiteral(", ")));
    }
    // The size has to be settled before the window is centred, because the position is worked out
    // from it. With an available area of 1920 by 1040 at the origin, the centre is (959, 519); a
    // dialog of 800 by 400 has its centre at (399, 199), so it is moved to (560, 320).
    cfg_window->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        cfg_window->move(screen->availableGeometry().center() - cfg_window->rect().center());
    run_dialog(*cfg_window);
}

// Takes effect as soon as a folder is accepted, without waiting for OK. Cancelling leaves the
// former sound folder in place. A cancelled dialog and an unusable folder lead to the same
// question.
bool MainWindow::pop_soundfiles_folder()
{
    for (;;) {
        const QString chosen = QDir::toNativeSeparators(
            prompt.get_existing_directory(cfg_window, QStringLiteral("Select sound files directory"), QString()));
        if (!chosen.isEmpty() && writable_folder(chosen)) {
            sounds_folder_path = chosen;
            label_chosen_folder->setText(QStringLiteral("Path: ") + chosen);
            return true;
        }
        if (!prompt.question(cfg_window, QStringLiteral("Error"), kTryAnotherFolder, true))
            return false;
    }
}

// With this on, a target is done when its code is "OK"; with it off, any code that isn't empty
// will do. The choice is held in memory here and reaches the disk when the session record is next
// saved.
void MainWindow::cfg_set_cyclic_targets_on()
{
    cyclic_remaining_targets = true;
}

void MainWindow::cfg_set_cyclic_targets_off()
{
    cyclic_remaining_targets = false;
}

// Handles OK. The results folder is checked again because it may have disappeared while the dialog
// was open; in that case the dialog stays open. Otherwise the error list is filled first, since
// the record saved at the end takes its error types from the combo box.
void MainWindow::check_cfg_before_exit()
{
    if (!results_folder_path || !QFileInfo(*results_folder_path).isDir()) {
        prompt.about(cfg_window, QStringLiteral("Configuration error"),
                     QStringLiteral("Please choose another results folder"));
        return;
    }
    fill_combox_errors();
    cfg_confirmed_ = true;
    cfg_window->accept();
    label_chosen_folder->setText(QStringLiteral("Path: "));
    create_dir_copy_targets();
    // Playback needs both a sound column in the targets file and a chosen folder. Without either
    // one allow_sound_play is cleared, so the callers that set the play button afterwards leave it
    // disabled.
    if (sounds_folder_path && allow_sound_play)
        play_btn->setEnabled(true);
    else
        allow_sound_play = false;
    // Error types and the completion choice are the session's own.
    if (session_started)
        save_session_record();
}

// Turns the text field into the list of error types. Blanks around a type are dropped and empty
// pieces are skipped: "Spelling, , Motor " gives Spelling and Motor. The combo box is the one
// place the types are kept while the session runs.
void MainWindow::fill_combox_errors()
{
    const QString text = lineedit_error_types->text();
    QStringList types;
    // A field of blanks is as good as empty.
    if (text.trimmed().isEmpty()) {
        types << QStringLiteral("Spelling") << QStringLiteral("Motor") << QStringLiteral("Incomplete");
    } else {
        for (const QString& piece : text.split(QLatin1Char(',')))
            if (!piece.trimmed().isEmpty())
                types << piece.trimmed();
    }
    combobox_errortype->clear();
    combobox_errortype->addItems(types);
}

// Puts the targets files into the session folder, which is what makes the session continuable. An
// existing remaining-targets file marks a folder that has been through this already, and its
// progress must not be replaced by a fresh copy. A failed copy is reported but doesn't stop the
// session.
void MainWindow::create_dir_copy_targets()
{
    const std::string folder = results_folder_path.value_or(QString()).toStdString();
    if (path_exists(join_path(folder, dataio::remaining_targets_filename))) {
        console << "Recorder: Remaining_targets.csv file exists. Assuming this is a restored session" << std::endl;
        return;
    }
    if (!targets_file_name)
        return;
    try {
        dataio::copy_targets_file(targets_file_name->toStdString(), folder);
    } catch (const Error& e) {
        print_error(e);
        prompt.critical(this, QStringLiteral("Warning! file access error"),
                        QStringLiteral("Penvora couldn't copy the targets file into the session folder: %1\nThe "
                                       "session can go on, but it cannot be continued later from this folder.")
                            .arg(QString::fromStdString(e.what())));
    }
}

// ---------------------------------------------------------------- continuing

bool MainWindow::f_btn_continue_ssn()
{
    // Restores a session in dependent steps: the folder gives the targets copy, the targets are
    // needed to match the trials, and the trials help to work out the session's start. If the
    // targets can't be loaded, the loop returns to the folder choice; giving up there or after a
    // failed index returns false before the session is marked as started.
    clean_display();
    show_info_msg(QStringLiteral("Continuing an existing session"), QStringLiteral("Choose the an existing results folder"));
    dataio::RestoredTrials restored;
    for (;;) {
        if (!pop_folder_selector(true))
            return false;
        if (!choose_targets_file(true))
            continue;
        try {
            restored = load_trials_csv();
        } catch (const Error& e) {
            print_error(e);
            if (prompt.question(this, QStringLiteral("Error"),
                                QStringLiteral("Couldn't load %1\nWould you like to try another folder?")
                                    .arg(qs(dataio::trials_csv_filename)),
                                true))
                continue;
            return false;
        }
        break;
    }
    // Must precede the next two steps: the start time is taken from the record if it has one, and
    // the configuration window shows the error types and completion choice restored from it.
    restore_session_record();
    // The start is moved back so that time in session runs on from the earlier part. If the clock
    // function gives 1000 and 250 seconds have passed, the start becomes 750, and a trial made now
    // is at 250 seconds.
    session_start_time = now_seconds() - seconds_since_session_start(restored);
    pop_config_menu();
    session_started = true;

    const std::string folder = results_folder_path->toStdString();
    // Clears away partial trajectory files before recording resumes. A failure is written out and
    // otherwise ignored, as the session doesn't depend on this cleaning.
    try {
        for (const std::string& name : dataio::remove_stale_trajectory_partials(folder))
            console << "Recorder: removed " << name << ", left by an interrupted closing of its trial" << std::endl;
    } catch (const Error& e) {
        print_error(e);
    }
    // A session killed before its first save has no index yet.
    if (!restored.index_found)
        save_trials_file();
    // Recorded after the configuration window, so the save that comes with it also stores the
    // choices just made there.
    record_session_event("continue");

    enter_session_controls();
    stats_reset();
    stats_update();
    init_audio_output();
    show_first_target_not_done();
    play_btn->setEnabled(allow_sound_play);
    return true;
}

// Attaches the trials in the folder's index to the loaded targets. Old trials and codes are
// cleared first, so the targets hold nothing but what is restored. If reading throws,
// unmatched_trials and trial_unique_id keep their former values, because they are set afterwards.
dataio::RestoredTrials MainWindow::load_trials_csv()
{
    for (dataio::Target& target : targets) {
        target.trials.clear();
        target.rc_code.clear();
    }
    dataio::RestoredTrials restored =
        dataio::restore_trials(results_folder_path.value_or(QString()).toStdString(), targets, console);
    // Rows without a target are kept in the window, as the returned structure is local to the
    // caller while later index saves still need them. The source is cleared explicitly because a
    // moved-from vector has no guaranteed content.
    unmatched_trials = std::move(restored.unmatched);
    restored.unmatched.clear();
    if (!unmatched_trials.empty())
        console << "Recorder: " << unmatched_trials.size() << " rows of " << dataio::trials_csv_filename
                << " name no target of the targets file; they stay in the index" << std::endl;
    // Numbering goes on from the index, so new trials don't reuse the ids of restored ones.
    trial_unique_id = restored.next_trial_id;
    return restored;
}

// Ends in one of three states: the stored record with its settings applied, a new record when
// there was none or the unreadable one could be set aside, or no record when it couldn't. The new
// record still has no start time; seconds_since_session_start() fills that in.
void MainWindow::restore_session_record()
{
    const std::string folder = results_folder_path.value_or(QString()).toStdString();
    record_failure_shown_ = false;
    std::optional<dataio::SessionRecord> loaded;
    try {
        loaded = dataio::load_session_record(folder);
    } catch (const Error& e) {
        print_error(e);
        QString kept;
        try {
            kept = QStringLiteral("The unreadable record is kept as %1.")
                       .arg(QString::fromStdString(dataio::keep_unreadable_session_record(folder)));
        } catch (const Error& keep_error) {
            print_error(keep_error);
        }
        // The two-argument arg() replaces both places in one pass, so a percent sign and digit
        // inside the error text is not mistaken for a place to fill.
        prompt.warning(this, QStringLiteral("Session record"),
                       QStringLiteral("Penvora couldn't read the session record of this folder (%1):\n%2\nThe "
                                      "session goes on with the display rotation and error types as they are now.\n")
                               .arg(qs(dataio::session_record_filename), QString::fromStdString(e.what())) +
                           (kept.isEmpty() ? QStringLiteral("The record is left as it is, and this part of the "
                                                            "session is not added to it.")
                                           : kept));
        // An empty kept means that the unreadable file is still under its own name. With no record
        // in memory, save_session_record() returns early and so can't overwrite it.
        if (kept.isEmpty()) {
            session_record.reset();
            return;
        }
    }
    if (!loaded) {
        // A folder without a record (or with an unreadable one): a new record,
        // whose start is worked out from the index.
        session_record = dataio::SessionRecord{};
        return;
    }
    session_record = std::move(*loaded);
    // The stored angle wins over the present view. save_session_record() writes the view's angle
    // back into the record, so leaving them different would replace the angle the session was
    // recorded with.
    if (session_record->rotation_angle != rotation_angle) {
        console << "Recorder: the session's files are turned for a display rotation of "
                << session_record->rotation_angle << " degrees; the view is turned to it" << std::endl;
        set_rotation(session_record->rotation_angle);
    }
    combobox_errortype->clear();
    for (const std::string& type : session_record->error_types)
        combobox_errortype->addItem(QString::fromStdString(type));
    cyclic_remaining_targets = session_record->only_ok_completes;
}

// Gives the seconds from the session's start until now, from the record's start if it is valid and
// otherwise from the trials. A trial closed at 10:05:30 with 330 seconds in session points to
// 10:00:00; another closed at 10:10:00 with 590 points to 10:00:10. The earlier start is used, so
// at 11:00:00 the result is 3600. With no usable trial the estimate begins at 0.
double MainWindow::seconds_since_session_start(const dataio::RestoredTrials& restored)
{
    const QDateTime now = clock.wall_now();
    double elapsed = 0;
    if (session_record && session_record->started.isValid()) {
        elapsed = static_cast<double>(session_record->started.msecsTo(now)) / 1000.0;
    } else {
        // No record of the start: the earliest trial's closing time less its
        // time in session (late by that trial's length, a few seconds).
        std::optional<QDateTime> earliest;
        auto consider = [&](const dataio::Trial& trial) {
            const QDateTime closed(QDate::fromString(QString::fromStdString(trial.date), Qt::ISODate),
                                   QTime::fromString(QString::fromStdString(trial.abs_time), QStringLiteral("HH:mm:ss")));
            // Skips rows whose date or time can't be parsed, and times that are not finite,
            // negative or beyond 1e9 seconds. The upper limit also keeps the conversion to whole
            // milliseconds within a 64-bit integer.
            if (!closed.isValid() || !std::isfinite(trial.time_in_session) || trial.time_in_session < 0 ||
                trial.time_in_session > 1e9)
                return;
            const QDateTime start = closed.addMSecs(-static_cast<qint64>(trial.time_in_session * 1000));
            if (!earliest || start < *earliest)
                earliest = start;
        };
        for (const dataio::Target& target : targets)
            for (const dataio::Trial& trial : target.trials)
                consider(trial);
        for (const dataio::Trial& trial : unmatched_trials)
            consider(trial);
        if (earliest)
            elapsed = static_cast<double>(earliest->msecsTo(now)) / 1000.0;
    }
    // Never before a trial already in the index (a clock set back, a guess).
    elapsed = std::max(elapsed, restored.largest_time_in_session);
    // Completes a new record with the start that matches the corrected elapsed time. The
    // "continue" event then saves it, and the next continuation can read the start directly
    // instead of estimating it.
    if (session_record && !session_record->started.isValid())
        session_record->started = now.addMSecs(-static_cast<qint64>(elapsed * 1000));
    return elapsed;
}

// Finds where to resume. With the codes "OK", "Motor" and an empty one, the second target is shown
// if only "OK" completes a target, and the third if any code does.
void MainWindow::show_first_target_not_done()
{
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string& code = targets[i].rc_code;
        const bool done = code == "OK" || (!cyclic_remaining_targets && !code.empty());
        if (!done) {
            read_next_target(true, static_cast<int>(i));
            return;
        }
    }
    // Every target is done, so the position is put on the last one and read_next_target() decides
    // what follows. An empty list gives -1, the same value reset_session() uses for no current
    // target.
    curr_target_index = static_cast<int>(targets.size()) - 1;
    read_next_target();
}

// ---------------------------------------------------------------- the session record

dataio::TabletDescription MainWindow::tablet_description()
{
    // Collects the tablet's name, its axis ranges and the output size that goes with them. The
    // axes start zeroed, so no indeterminate value can reach the record.
    dataio::TabletDescription description;
    description.name = tablet.getTabletInfo();
    wintab::AXIS x{};
    wintab::AXIS y{};
    tablet.getTabletAxisInfo(x, y);
    description.x_min = x.axMin;
    description.x_max = x.axMax;
    description.y_min = y.axMin;
    description.y_max = y.axMax;
    description.output_width = wintab::X_AXIS_OUTPUT_RANGE_MAX;
    // The height is derived from both axis maxima; when no height can be worked out, the width's
    // range is used for it as well.
    description.output_height = wintab::output_extent_y(x.axMax, y.axMax).value_or(wintab::X_AXIS_OUTPUT_RANGE_MAX);
    return description;
}

// Adds a timestamped event and saves the whole record at once, so earlier events don't wait for
// the session to end. Start and continue also carry the program version, such as "1.4.2", and the
// tablet, as both may differ between sittings. A rotation event carries the angle in force when it
// is recorded. Without a record this does nothing.
void MainWindow::record_session_event(const std::string& event)
{
    if (!session_record)
        return;
    dataio::SessionEvent e;
    e.event = event;
    e.at = clock.wall_now();
    if (event == "start" || event == "continue") {
        const auto [major, minor, patch] = version();
        e.program_version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
        e.tablet = tablet_description();
    }
    if (event == "rotation")
        e.rotation_angle = rotation_angle;
    session_record->events.push_back(std::move(e));
    save_session_record();
}

// Copies the live settings into the record and writes it. The window's members and the error combo
// box are the source, so they must be up to date before the call. Needs both a record and a
// results folder.
void MainWindow::save_session_record()
{
    if (!session_record || !results_folder_path)
        return;
    session_record->rotation_angle = rotation_angle;
    session_record->only_ok_completes = cyclic_remaining_targets;
    // Rebuilt from the combo box at each save, or the types would pile up as duplicates.
    session_record->error_types.clear();
    for (int i = 0; i < combobox_errortype->count(); ++i)
        session_record->error_types.push_back(combobox_errortype->itemText(i).toStdString());
    try {
        dataio::save_session_record(results_folder_path->toStdString(), *session_record);
    } catch (const Error& e) {
        print_error(e);
        // Each failure is printed, but the dialog appears once per session, since the flag is
        // cleared when a session is started or restored. The events stay in memory, so a later
        // save that succeeds includes them.
        if (!record_failure_shown_) {
            record_failure_shown_ = true;
            prompt.critical(this, QStringLiteral("Warning! file access error"),
                            QStringLiteral("Penvora couldn't save the session record (%1): %2\nThe recording goes "
                                           "on; if the session is continued later, check its display rotation and "
                                           "error types.")
                                .arg(qs(dataio::session_record_filename), QString::fromStdString(e.what())));
        }
    }
}

// ---------------------------------------------------------------- ending and quitting

void MainWindow::f_btn_end_ssn()
{
    if (prompt.question(this, QStringLiteral("Wait!"), QStringLiteral("Are you sure you want to end this session? \n"),
                        false))
        reset_session();
}

// Ends the session and returns the window to its starting state. The order matters: the open trial
// is closed and the end event recorded while the record, folder and error types still exist, then
// the files are saved, and only then are the data dropped.
void MainWindow::reset_session()
{
    if (trial_started)
        close_current_trial();
    if (session_started)
        record_session_event("end");
    set_recording_off();
    toggle_rb(false);
    session_started = false;

    target_textedit->clear();
    targetnum_textedit_value->clear();
    combobox_targets->clear();
    // Has to follow the "end" event above, whose save reads the error types from this box.
    combobox_errortype->clear();
    stats_targetsname_label->clear();

    toggle_buttons(false);
    reset_btn->setEnabled(false);
    actionAddError->setEnabled(false);
    end_ssn_btn->setEnabled(false);
    start_ssn_btn->setEnabled(true);
    continue_ssn_btn->setEnabled(true);
    play_btn->setEnabled(false);

    // The old dialog is deleted once control is back in the event loop, and its widgets go with
    // it. The pointers are nulled at once so that none is left dangling, and the null
    // cfg_sound_label makes pop_config_menu() build the new dialog.
    cfg_window->deleteLater();
    cfg_window = new QDialog(this);
    cfg_sound_label = nullptr;
    cfg_sound_folder_btn = nullptr;
    label_chosen_folder = nullptr;
    cfg_cyclic_on_rb = nullptr;
    cfg_cyclic_off_rb = nullptr;
    lineedit_error_types = nullptr;
    cfg_ok_btn = nullptr;

    // Both files are written from the targets and unmatched trials, so this must come before those
    // are cleared and before the results folder is forgotten.
    save_remaining_targets_file();
    save_trials_file();

    targets.clear();
    stats_update();

    unmatched_trials.clear();
    session_record.reset();
    targets_file_name.reset();
    current_active_trajectory.reset();
    results_folder_path.reset();
    sounds_folder_path.reset();
    // Back to the values a new session expects: trial ids count from 1, -1 stands for no current
    // target, and "OK" alone completes a target. f_btn_start_ssn() doesn't set these itself.
    trial_unique_id = 1;
    stats.clear();
    curr_target_index = -1;
    trial_started = false;
    skip_ok_targets = false;
    cyclic_remaining_targets = true;
}

// Asks and changes nothing; the closing work is in quit_confirmed(), to be called after a yes.
bool MainWindow::ask_quit()
{
    return prompt.question(this, QStringLiteral("Wait!"),
                           QStringLiteral("Are you sure you want to quit? \n Opened session will be saved."), false);
}

// Saves what is open and releases the tablet, without asking. An open trial is closed before the
// two files are written so that they include it, and the quit event follows while the session is
// still marked as started.
void MainWindow::quit_confirmed()
{
    if (trial_started) {
        close_current_trial();
        trial_started = false;
        save_trials_file();
        save_remaining_targets_file();
    }
    if (session_started)
        record_session_event("quit");
    // Polling stops before the tablet context is closed, so no timer tick can work with a closed
    // handle.
    poll_timer->stop();
    if (tablet.hctx) {
        tablet.CloseTabletContext(tablet.hctx);
        // Nulled so that a second call skips the close.
        tablet.hctx = nullptr;
    }
    // Set here, before f_btn_quit() calls close(), so the flag already stands when the close event
    // arrives.
    quitting_ = true;
}

void MainWindow::f_btn_quit()
{
    if (!ask_quit())
        return;
    quit_confirmed();
    close();
}

} // namespace penvora::recorder
